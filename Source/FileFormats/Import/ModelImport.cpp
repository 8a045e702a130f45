/*
 * Supplies the steps model readers share: reading a stream up to a limit, raising errors with a
 * file name, building a skinned mesh object and filling the material library. A
 * TSkinnedMeshBuilder puts its mesh object into the mesh's list on construction; vertices come
 * first, triangles refer to them by the index AddVertex returned, and Finish ends the work. The
 * material functions share one rule: a name already in the library is left alone, so the first
 * material of a name wins.
 */
#include "FileFormats/Import/ModelImport.h"

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <iostream>
#include <istream>

#include "Scene/BaseMesh.h"
#include "Platform/Bitmap.h"
#include "Platform/MaterialLibrary.h"
#include "Platform/RegularFile.h"
#include "FileFormats/GLTF/GLFileGLTF.h"
#include "Skeleton/SkeletonBone.h"
#include "FileFormats/Import/XmlNesting.h"

#include <fstream>
#include <memory>

std::string ModelLimitsText() {
  const auto mib = [](std::uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; };
  const std::string words = "Limits on what a model may ask for (more is refused with a message): model files " +
                            mib(TImportContext{}.MaxFileBytes) +
                            " each; what a model names (textures, pictures, buffers, meshes, "
                            "materials) is read only when it is a regular file, within the same size, bitmaps " +
                            mib(cMaxBitmapFileBytes) + "; " + std::to_string(cMaxBones) + " bones, nested at most " +
                            std::to_string(cMaxBoneDepth) + " deep; URDF and xacro elements nested at most " +
                            std::to_string(cMaxXmlNesting) + " deep; glTF data: URIs " + mib(cMaxDataUriBytes) +
                            " in all; pictures at most " + std::to_string(cMaxPictureSide) + " pixels a side and " +
                            mib(cMaxPictureBytesInAll) + " in all decoded.";
  // Wrapped at word boundaries.
  std::string text, line;
  // At the last word find gives npos, which min cuts to the text's size; start then lies one past
  // it and the loop ends.
  for (size_t start = 0; start < words.size();) {
    const size_t end = std::min(words.find(' ', start), words.size());
    const std::string word = words.substr(start, end - start);
    // The 1 is the joining blank: a line of 74 takes a word of 5 (80 in all), while a word of 6
    // starts a new line.
    if (!line.empty() && line.size() + 1 + word.size() > 80) {
      text += line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    start = end + 1;
  }
  return text + line + "\n";
}

std::string ReadWholeStream(std::istream& stream, const std::string& fileName, std::uint64_t limit) {
  std::string text;
  // A stream that knows its length (a file) is read in one piece into a string of that size,
  // not copied chunk by chunk into a growing one.
  const std::istream::pos_type start = stream.tellg();
  if (start != std::istream::pos_type(-1) && stream.seekg(0, std::ios::end)) {
    const std::istream::pos_type end = stream.tellg();
    stream.seekg(start);
    if (end != std::istream::pos_type(-1) && end >= start && stream) {
      const auto size = static_cast<std::uint64_t>(end - start);
      // Refused before the resize, so an oversized file costs no memory.
      if (size > limit) FailModel(fileName, 0, "larger than " + std::to_string(limit) + " bytes");
      text.resize(static_cast<size_t>(size));
      stream.read(text.data(), static_cast<std::streamsize>(size));
      text.resize(static_cast<size_t>(stream.gcount()));
      // Whatever came after the length seen (a file still growing) is read as before.
    }
  }
  // A failed seek or a short read leaves failbit set, which would keep the loop below from
  // running. Eofbit and badbit stay, so a stream that has really ended is not read again.
  stream.clear(stream.rdstate() & ~std::ios::failbit);
  std::array<char, 1 << 16> chunk;
  while (stream) {
    stream.read(chunk.data(), chunk.size());
    const auto got = static_cast<std::uint64_t>(stream.gcount());
    if (text.size() + got > limit) FailModel(fileName, 0, "larger than " + std::to_string(limit) + " bytes");
    text.append(chunk.data(), static_cast<size_t>(got));
  }
  return text;
}

void FailModel(const std::string& fileName, int line, const std::string& message) {
  if (line > 0) {
    EInvalidVectorFile error(message);
    error.FileName = fileName;
    error.Line = line;
    throw error;
  }
  EInvalidVectorFile error(fileName.empty() ? message : fileName + ": " + message);
  error.FileName = fileName;
  throw error;
}

TSkinnedMeshBuilder::TSkinnedMeshBuilder(TGLBaseMesh& mesh, const std::string& name)
    : owner_(mesh), mesh_(*new TSkeletonMeshObject(mesh.MeshObjects())) {  // owned by the list
  mesh_.SetDrawMode(mdmFaceGroups);
  mesh_.SetMeshName(name);
}

int TSkinnedMeshBuilder::AddVertex(const TAffine3f& position, const TAffine3f& normal, const TTexPoint& texCoord,
                                   std::span<const TBoneBinding> bindings, const TVector4f* colour) {
  row_.clear();
  for (const TBoneBinding& binding : bindings)
    if (binding.BoneWeight != 0) row_.push_back(binding);
  // Without this the vertex would follow no bone: the bindings {3, 0} and {5, 0} become {3, 1},
  // and no bindings at all become {0, 1}.
  if (row_.empty()) row_.push_back({bindings.empty() ? 0 : bindings[0].BoneId, 1});
  const int used = static_cast<int>(row_.size());
  if (used > width_) width_ = used;
  TVectorList& colours = mesh_.ColorList();
  // Keeps the colour list either empty or as long as the vertex list. If the fourth vertex is the
  // first with a colour, three whites are filled in before it; this has to run before the position
  // is added, or the count would be one too high.
  if (colour != nullptr || colours.Count() > 0) {
    while (colours.Count() < mesh_.VertexList().Count()) colours.Add(TVector4f{1, 1, 1, 1});
    colours.Add(colour != nullptr ? *colour : TVector4f{1, 1, 1, 1});
  }
  mesh_.VertexList().Add(position);
  mesh_.NormalList().Add(normal);
  mesh_.TexCoordList().Add({texCoord.s, texCoord.t, 0});
  mesh_.AddBoneBindings(row_);
  return mesh_.VertexList().Count() - 1;
}

void TSkinnedMeshBuilder::AddTriangle(const std::string& material, int a, int b, int c) {
  // The reference is to the map's own slot, null for a material not met before, so assigning the
  // new group stores it. The group's kind is settled here once: vertex colours must have begun
  // before the first triangle of a material for its group to send them.
  TFGVertexNormalTexIndexList*& group = groups_[material];
  if (group == nullptr) {
    // Owned by the groups; with vertex colours, a kind that sends them.
    group = mesh_.ColorList().Count() > 0 ? new TFGVertexColourNormalTexIndexList(mesh_.FaceGroupList())
                                          : new TFGVertexNormalTexIndexList(mesh_.FaceGroupList());
    group->SetPrimitive(fgpTriangles);
    group->SetMaterialLabel(material);
  }
  group->VertexIndexList().Add(a);
  group->VertexIndexList().Add(b);
  group->VertexIndexList().Add(c);
}

void TSkinnedMeshBuilder::Finish() {
  // After the deletion mesh_ refers to nothing, so neither Mesh nor VertexCount may be called on
  // such a builder any more.
  if (groups_.empty()) {
    delete &mesh_;  // leaves its list first
    return;
  }
  mesh_.PrepareBindSpace();
}

namespace {

// Ambient is a quarter of diffuse, so 0.8 gives 0.2, with alpha unchanged. The blending mode is
// touched only for alpha below 1.
void SetColour(TGLLibMaterial& material, const std::array<float, 4>& rgba) {
  TGLMaterialColors& colours = material.Material.FrontProperties;
  colours.Diffuse = {rgba[0], rgba[1], rgba[2], rgba[3]};
  colours.Ambient = {rgba[0] * 0.25f, rgba[1] * 0.25f, rgba[2] * 0.25f, rgba[3]};
  if (rgba[3] < 1) material.Material.BlendingMode = bmTransparency;
}

}  // namespace

void ProvideColourMaterial(TGLBaseMesh& mesh, const std::string& name, const std::array<float, 4>& rgba) {
  TGLMaterialLibrary* library = mesh.MaterialLibrary();
  if (library == nullptr || library->FindMaterial(name) != nullptr) return;
  SetColour(library->Materials.Add(name), rgba);
}

void ProvideTextureMaterial(TGLBaseMesh& mesh, const std::string& name, const std::string& fileName,
                            const std::array<float, 4>& colour) {
  TGLMaterialLibrary* library = mesh.MaterialLibrary();
  // Checked before reading, so a picture whose name is already in the library is not read and
  // decoded again.
  if (library == nullptr || library->FindMaterial(name) != nullptr) return;
  try {
    const TImportContext& context = mesh.Import;
    const std::vector<std::uint8_t> bytes = ReadRegularFile(context.Resolve(fileName), context.MaxFileBytes);
    // The library's pictures are limited in all, this one counted from its header.
    const auto [width, height] = PictureSize(bytes);
    // Four bytes a pixel, widened to 64 bits before multiplying: 1024 x 512 gives 2097152. Working
    // from the header lets a picture over the limit be refused before it is decoded.
    std::uint64_t used = std::uint64_t{4} * static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    for (const auto& material : library->Materials)
      if (material->Material.HasTexture()) used += material->Material.Texture().Image().Picture().Pixels().size();
    if (used > context.MaxPictureBytes)
      throw EInvalidGraphic("the model's pictures would take more than " + std::to_string(context.MaxPictureBytes) +
                            " bytes in all");
    ProvidePictureMaterial(mesh, name, DecodePicture(bytes), colour);
  } catch (const Exception& error) {
    if (!mesh.TolerateMissingTextures) throw ETexture(fileName + ": " + error.what());
    // An empty picture: the viewer names the texture as missing and draws the faces untextured.
    SetColour(library->CreateTextureMaterial(name, ""), colour);
  }
}

void ProvidePictureMaterial(TGLBaseMesh& mesh, const std::string& name, TBitmap picture,
                            const std::array<float, 4>& colour) {
  TGLMaterialLibrary* library = mesh.MaterialLibrary();
  if (library == nullptr || library->FindMaterial(name) != nullptr) return;
  TGLLibMaterial& material = library->CreateTextureMaterial(name, "");
  SetColour(material, colour);
  material.Material.Texture().Image().Picture() = std::move(picture);
  // The pixels were replaced through a reference, so the image has to be told of it.
  material.Material.Texture().Image().NotifyChange();
}
