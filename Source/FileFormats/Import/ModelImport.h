// What the readers of robot and character formats (URDF, glTF) share: the textures they provide
// (read through the mesh's import context, TGLBaseMesh::Import), the bounded reading of a
// stream, and the building of a rigidly or softly skinned mesh object with one face group per
// material.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Errors.h"
#include "Scene/ImportContext.h"
#include "Skinning/SkeletonMeshObject.h"

class TGLBaseMesh;
#include "Platform/Bitmap.h"

// The limits on what a model file may ask for, as a paragraph for the programs' help (lines of
// at most 80 characters, each ending in a line break); larger is refused with a message.
std::string ModelLimitsText();

// The rest of the stream; EInvalidVectorFile "FILE: larger than N bytes" past the limit.
std::string ReadWholeStream(std::istream& stream, const std::string& fileName, std::uint64_t limit);

// An error in a model file: "FILE:LINE: message" through LocatedMessage when the line is known
// (line > 0), otherwise the message itself reads "FILE: message".
[[noreturn]] void FailModel(const std::string& fileName, int line, const std::string& message);

// Builds one skinned mesh object: vertices with their bindings, triangles grouped by material.
class TSkinnedMeshBuilder {
public:
  // Creates the mesh object in the mesh's list, drawn by face groups.
  TSkinnedMeshBuilder(TGLBaseMesh& mesh, const std::string& name);

  // Appends a vertex (model space at the bind pose) with its influences, as many as given;
  // entries of weight 0 are dropped, an all-zero row binds to the first entry's bone. With a
  // colour (RGBA 0..1) the mesh object gets vertex colours; vertices added without one then
  // are white.
  int AddVertex(const TAffine3f& position, const TAffine3f& normal, const TTexPoint& texCoord,
                std::span<const TBoneBinding> bindings, const TVector4f* colour = nullptr);
  // Appends a triangle of three vertex indexes to the face group of the material.
  void AddTriangle(const std::string& material, int a, int b, int c);
  int VertexCount() const { return mesh_.VertexList().Count(); }

  // Skinning is prepared for the skeleton's current absolute matrices. A builder without any
  // triangle removes its mesh object.
  void Finish();

  TSkeletonMeshObject& Mesh() { return mesh_; }

private:
  TGLBaseMesh& owner_;
  TSkeletonMeshObject& mesh_;
  std::map<std::string, TFGVertexNormalTexIndexList*> groups_;
  int width_ = 1;                  // bindings per vertex
  std::vector<TBoneBinding> row_;  // the vertex being added's bindings
};

// Materials in the mesh's library (nothing without a library). Names are the face groups' labels.
// A colour material: the diffuse colour RGBA 0..1 (blended when alpha < 1). Kept when present.
void ProvideColourMaterial(TGLBaseMesh& mesh, const std::string& name, const std::array<float, 4>& rgba);
// A texture material from a picture file (PNG, JPEG, BMP, TGA; through DecodePicture); a file that cannot be read is an
// error unless the mesh tolerates missing textures. `colour` modulates it.
void ProvideTextureMaterial(TGLBaseMesh& mesh, const std::string& name, const std::string& fileName,
                            const std::array<float, 4>& colour);
// A texture material from decoded RGBA8 pixels, top row first.
void ProvidePictureMaterial(TGLBaseMesh& mesh, const std::string& name, TBitmap picture,
                            const std::array<float, 4>& colour);
