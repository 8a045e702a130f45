/*
 * Turns the bytes of a mesh file into an assimp scene and copies that scene into OwnerMesh through
 * TSkinnedMeshBuilder. ReadModel first creates the single bone and its rest pose frame and brings
 * the absolute matrices up to date, because the builder's Finish prepares skinning from them. Each
 * assimp mesh that has normals then adds its vertices and triangles to one skinned mesh object,
 * with MaterialOf choosing the face group label the first time a material index turns up. Files
 * the mesh refers to are opened by assimp through TBesideFileSystem.
 */
#include "FileFormats/Import/GLFileMesh.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include "Scene/BaseMesh.h"
#include "FileFormats/Import/MeshFileSystem.h"
#include "FileFormats/Import/ModelImport.h"
#include "Skeleton/Skeleton.h"
#include "Skeleton/SkeletonBone.h"

namespace fs = std::filesystem;

namespace {

// The value itself does not matter; the initialiser runs for its side effect, registering one
// reader class for four extensions.
const bool registered = [] {
  RegisterMeshFileFormat<TGLMeshVectorFile>("stl", "STL mesh");
  RegisterMeshFileFormat<TGLMeshVectorFile>("obj", "Wavefront OBJ mesh");
  RegisterMeshFileFormat<TGLMeshVectorFile>("dae", "Collada mesh");
  RegisterMeshFileFormat<TGLMeshVectorFile>("ply", "PLY mesh");
  return true;
}();

// The files a mesh read from memory names (an OBJ's materials, pictures), looked for beside the
// mesh file: assimp names them relative to no folder.
class TBesideFileSystem : public TMeshFileSystem {
public:
  TBesideFileSystem(const TImportContext& context, std::string folder)
      : TMeshFileSystem(context), folder_(std::move(folder)) {}
  bool Exists(const char* fileName) const override { return TMeshFileSystem::Exists(Beside(fileName).c_str()); }
  Assimp::IOStream* Open(const char* fileName, const char* mode) override {
    return TMeshFileSystem::Open(Beside(fileName).c_str(), mode);
  }

private:
  // An absolute name, or an empty folder, leaves the name as it is; otherwise "part.mtl" with the
  // folder "meshes" becomes "meshes/part.mtl", which the base class then resolves through the
  // import context.
  std::string Beside(const char* fileName) const {
    const fs::path path(fileName);
    return path.is_absolute() || folder_.empty() ? path.string() : (fs::path(folder_) / path).string();
  }
  std::string folder_;
};

// The face group label of an assimp material, with the material provided: its texture file
// (beside the mesh) or its diffuse colour; assimp's stand-in material for parts without one is
// plain grey.
std::string MaterialOf(TGLBaseMesh& owner, const aiScene& scene, unsigned index, const std::string& folder) {
  std::array<float, 4> colour{0.8f, 0.8f, 0.8f, 1};
  // An index past the scene's materials still gets a usable label, with the grey set above.
  if (index >= scene.mNumMaterials) {
    ProvideColourMaterial(owner, "default", colour);
    return "default";
  }
  const aiMaterial& material = *scene.mMaterials[index];
  aiString name;
  std::string label = material.Get(AI_MATKEY_NAME, name) == AI_SUCCESS && name.length > 0
                          ? name.C_Str()
                          : "material " + std::to_string(index);
  aiColor4D diffuse;
  if (material.Get(AI_MATKEY_COLOR_DIFFUSE, diffuse) == AI_SUCCESS)
    colour = {diffuse.r, diffuse.g, diffuse.b, diffuse.a};
  aiString texture;
  // A name starting with '*' refers to a picture embedded in the scene, not to a file, so such a
  // material falls through to its diffuse colour.
  if (material.GetTexture(aiTextureType_DIFFUSE, 0, &texture) == AI_SUCCESS && texture.length > 0 &&
      texture.C_Str()[0] != '*') {
    // The normalised path serves as both label and file name: "a/../skin.png" and "skin.png" give
    // the same label, so their triangles land in one face group.
    const std::string file = (fs::path(folder) / texture.C_Str()).lexically_normal().string();
    ProvideTextureMaterial(owner, file, file, colour);
    return file;
  }
  ProvideColourMaterial(owner, label, colour);
  return label;
}

}  // namespace

void TGLMeshVectorFile::ReadModel(std::istream& stream) {
  TGLBaseMesh& owner = *OwnerMesh();
  const std::string bytes = ReadWholeStream(stream, SourceName, owner.Import.MaxFileBytes);
  TSkeleton& skeleton = owner.MeshSkeleton();
  if (skeleton.RootBoneList().Count() > 0 || skeleton.PoseFrames().Count() > 0)
    FailModel(SourceName, 0, "a mesh file cannot be added to a model that has bones");
  Assimp::Importer importer;
  const std::string folder = fs::path(SourceName).parent_path().string();
  importer.SetIOHandler(new TBesideFileSystem(owner.Import, folder));  // owned by the importer
  importer.SetPropertyBool(AI_CONFIG_IMPORT_COLLADA_IGNORE_UP_DIRECTION, true);
  // Takes effect through aiProcess_SortByPType below, which splits meshes by primitive type and
  // drops the point and line ones.
  importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
  const std::string extension = fs::path(SourceName).extension().string();
  // PreTransformVertices bakes the node transforms into the vertices, so the loop below can walk
  // the scene's meshes without visiting nodes. Bytes in memory carry no name, so the extension
  // goes along as the format hint, without its dot: ".stl" is passed as "stl". The scene belongs
  // to the importer and is gone with it.
  const aiScene* scene = importer.ReadFileFromMemory(
      bytes.data(), bytes.size(),
      aiProcess_Triangulate | aiProcess_GenNormals | aiProcess_PreTransformVertices | aiProcess_SortByPType,
      extension.empty() ? "" : extension.c_str() + 1);
  if (scene == nullptr) FailModel(SourceName, 0, importer.GetErrorString());

  auto* bone = new TSkeletonBone(&skeleton.RootBoneList());  // owned by the list
  bone->Id = 0;
  bone->Name = fs::path(SourceName).stem().string();
  skeleton.DropBoneIdCache();
  auto* frame = new TSkeletonFrame(&skeleton.PoseFrames());  // owned by the list
  frame->Name = "rest pose";
  frame->BonePositions.Add(0, 0, 0);
  frame->BoneRotations.Add(0, 0, 0);
  skeleton.SetCurrentPoseFrom(*frame);
  skeleton.RootBoneList().UpdateAbsoluteMatrices();

  TSkinnedMeshBuilder builder(owner, bone->Name);
  std::map<unsigned, std::string> labels;  // assimp material -> face group label
  const TBoneBinding binding{0, 1};
  int triangles = 0;
  for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
    const aiMesh& mesh = *scene->mMeshes[m];
    if (mesh.mNormals == nullptr) continue;
    auto [label, added] = labels.try_emplace(mesh.mMaterialIndex);
    if (added) label->second = MaterialOf(owner, *scene, mesh.mMaterialIndex, folder);
    // Face indices count from 0 within each assimp mesh, the builder's across all of them: after a
    // first mesh of 24 vertices, index 2 of the second becomes 26.
    const int base = builder.VertexCount();
    for (unsigned v = 0; v < mesh.mNumVertices; ++v) {
      const aiVector3D& p = mesh.mVertices[v];
      const aiVector3D& n = mesh.mNormals[v];
      const aiVector3D uv = mesh.mTextureCoords[0] != nullptr ? mesh.mTextureCoords[0][v] : aiVector3D();
      builder.AddVertex({p.x, p.y, p.z}, {n.x, n.y, n.z}, {uv.x, uv.y}, {&binding, 1});
    }
    for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
      const aiFace& face = mesh.mFaces[f];
      if (face.mNumIndices != 3 || face.mIndices[0] >= mesh.mNumVertices || face.mIndices[1] >= mesh.mNumVertices ||
          face.mIndices[2] >= mesh.mNumVertices)
        continue;
      builder.AddTriangle(label->second, base + static_cast<int>(face.mIndices[0]),
                          base + static_cast<int>(face.mIndices[1]), base + static_cast<int>(face.mIndices[2]));
      ++triangles;
    }
  }
  if (triangles == 0) FailModel(SourceName, 0, "no triangles");
  builder.Finish();
}
