// What the readers of robot and character formats (URDF, glTF) share: their settings, the
// warnings they give for what they skip, the bounded reading of a stream, and the building of a
// rigidly or softly skinned mesh object with one face group per material.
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
#include "Skinning/SkeletonMeshObject.h"

class TGLBaseMesh;
#include "Platform/Bitmap.h"

// The decoded pictures of one model may take at most this many bytes in all (RGBA8): 512 MiB,
// two pictures of 8192 x 8192 or 32 of 2048 x 2048.
constexpr std::uint64_t cMaxPictureBytesInAll = std::uint64_t{512} << 20;

struct TModelImportSettings {
  // Folders searched for package://NAME/... paths (NAME/... below each, or ... below a folder
  // called NAME), in order. Empty: the folders above the URDF file, nearest first.
  std::vector<std::string> PackagePaths;
  // Called with "FILE:LINE: message" (or "FILE: message") for what a read leaves out while the
  // rest loads (a mesh not found, an unsupported feature). Empty: written to standard error.
  std::function<void(const std::string&)> OnWarning;
  // Called, after the warning, with the name as the file writes it of each mesh file that was
  // not found (once per place that names it). Empty: nothing more.
  std::function<void(const std::string&)> OnMissingMesh;
  // Called with the path of each further file a reader is about to read for a model (the
  // files an xacro description includes), as the reader names it. Empty: nothing.
  std::function<void(const std::string&)> OnFileRead;
  // Values of the arguments of robot descriptions with xacro macros (NAME:=VALUE), replacing
  // the defaults their xacro:arg elements give.
  std::map<std::string, std::string> XacroArgs;
  // Model files may be at most this large (the bytes of the file itself, not of what it names).
  std::uint64_t MaxFileBytes = std::uint64_t{1} << 30;
  // The decoded pictures of one model may take at most this many bytes in all; a picture past
  // it is refused from its header, before it is decoded.
  std::uint64_t MaxPictureBytes = cMaxPictureBytesInAll;
};

// The process-wide settings the readers consult.
TModelImportSettings& ModelImportSettings();

// The limits on what a model file may ask for, as a paragraph for the programs' help (lines of
// at most 80 characters, each ending in a line break); larger is refused with a message.
std::string ModelLimitsText();

// Passes a warning to ModelImportSettings().OnWarning, or writes it to standard error.
void ReportModelWarning(const std::string& message);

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
