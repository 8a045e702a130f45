// The native mesh format "glsm", reached only through the registry: this file (and nothing else
// in this program) names the format's class, so these tests also show that the format library's
// self-registration survives linking.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>

#include <unistd.h>

#include "Scene/Actor.h"
#include "Scene/ActorAnimation.h"
#include "Mesh/FaceGroup.h"
#include "Platform/Archive.h"
#include "Platform/Errors.h"
#include "Skeleton/Skeleton.h"
#include "Skeleton/SkeletonBone.h"
#include "Skinning/SkeletonMeshObject.h"
#include "Scene/VectorFile.h"
#include "support/Tolerance.h"

namespace {

namespace fs = std::filesystem;

// Index of the last record registered for the extension, or -1.
int FindFormat(std::string_view extension) {
  const TVectorFileFormatsList& formats = MeshFileFormats();
  for (int i = formats.Count() - 1; i >= 0; --i)
    if (formats.Items(i).FileExtension == extension) return i;
  return -1;
}

TEST(GLSMFormat, IsRegisteredAsTheNativeMeshFormat) {
  const int index = FindFormat("glsm");
  ASSERT_GE(index, 0);
  const TVectorFileFormat* format = &MeshFileFormats().Items(index);
  EXPECT_EQ(format->FormatDescription, "Native Mesh");
  EXPECT_EQ(format->DescriptionResourceId, 0);
  EXPECT_EQ(MeshFileFormats().FindByFileName("model.GLSM"), format->ReaderClass);
  TGLBaseMesh mesh;
  const std::unique_ptr<TVectorFile> file = format->ReaderClass->Create(&mesh);
  EXPECT_EQ(file->ClassName(), "TGLGLSMVectorFile");
  EXPECT_EQ(file->SupportedOperations(), dfcRead | dfcWrite);
  EXPECT_EQ(file->OwnerMesh(), &mesh);
  // It comes before the SMD format, which registers after the mesh subsystem.
  const int smd = FindFormat("smd");
  if (smd >= 0) {
    EXPECT_LT(index, smd);
  }
}

// A mesh object list with a plain mesh object (vertices, normals, texture coordinates, a face
// group with a material) and a skinned mesh object bound to the skeleton.
void BuildModel(TGLBaseMesh& mesh) {
  auto* bone = new TSkeletonBone(&mesh.MeshSkeleton().RootBoneList());
  bone->Id = 0;
  auto* frame = new TSkeletonFrame(&mesh.MeshSkeleton().PoseFrames());
  frame->BonePositions.Add(0, 0, 0);
  frame->BoneRotations.Add(0, 0, 0);

  auto* plain = new TMeshObject(mesh.MeshObjects());
  plain->SetMeshName("plain");
  plain->SetDrawMode(mdmFaceGroups);
  for (const TAffine3f& v : {TAffine3f{1, 2, 3}, TAffine3f{-0.0f, 5.5f, 1e-30f}, TAffine3f{7, 8, 9}}) {
    plain->VertexList().Add(v);
    plain->NormalList().Add(0, 0, 1);
    plain->TexCoordList().Add(v.x / 10, v.y / 10, 0);
  }
  auto* group = new TFGVertexIndexList(plain->FaceGroupList());
  group->SetMaterialLabel("tolvay101.bmp");
  for (int i : {0, 1, 2}) group->AddVertexIndex(i);

  auto* skin = new TSkeletonMeshObject(mesh.MeshObjects());
  skin->SetMeshName("skin");
  skin->FindOrAddBoundVertex(0, {0, 1, 0}, {0, 0, 1});
  skin->FindOrAddBoundVertex(0, {1, 0, 0}, {0, 0, 1});
  mesh.MeshSkeleton().RootBoneList().UpdateAbsoluteMatrices();
  skin->PrepareBindSpace();
}

TEST(GLSMFormat, RoundTripOfTheMeshObjectList) {
  TGLBaseMesh source;
  BuildModel(source);
  std::ostringstream out;
  source.SaveModelStream("model.glsm", out);
  // The file is the mesh object list's archive and nothing else: no signature, no skeleton.
  EXPECT_EQ(out.str(), source.MeshObjects().SaveToString());

  TGLActor target;     // an actor keeps its own skeleton and animations: only mesh objects travel
  BuildModel(target);  // the skeleton the skinned mesh object binds to
  target.MeshObjects().ClearContent();
  target.Animations().AddAnimation().Name = "kept";
  std::istringstream in(out.str());
  target.AddModelStream("model.glsm", in);
  ASSERT_EQ(target.MeshObjects().Count(), 2);
  EXPECT_EQ(target.MeshObjects().SaveToString(), out.str());
  EXPECT_EQ(target.MeshObjects().Items(1)->ClassName(), "TSkeletonMeshObject");
  EXPECT_TRUE(BitsEqual(target.MeshObjects().Items(0)->VertexList()[1], TAffine3f{-0.0f, 5.5f, 1e-30f}));
  EXPECT_EQ(target.MeshObjects().Items(0)->FaceGroupList().Items(0)->MaterialLabel(), "tolvay101.bmp");
  EXPECT_EQ(target.MeshObjects().Items(0)->OwnerList(), &target.MeshObjects());
  EXPECT_EQ(target.Animations().Count(), 1);
  EXPECT_EQ(target.MeshSkeleton().PoseFrames().Count(), 1);
}

TEST(GLSMFormat, LoadReplacesEverythingButReadsOnlyMeshObjects) {
  TGLBaseMesh source;
  BuildModel(source);
  std::stringstream data;
  source.SaveModelStream("model.glsm", data);

  TGLActor actor;
  BuildModel(actor);
  actor.Animations().AddAnimation();
  actor.LoadModelStream("again.glsm", data);
  EXPECT_EQ(actor.MeshObjects().Count(), 2);
  EXPECT_EQ(actor.MeshSkeleton().RootBoneList().Count(), 0);  // the load emptied it; glsm has none
  EXPECT_EQ(actor.MeshSkeleton().PoseFrames().Count(), 0);
  EXPECT_EQ(actor.Animations().Count(), 0);
}

TEST(GLSMFormat, FilesRoundTrip) {
  const fs::path file = fs::temp_directory_path() / ("tolvay-glsm-" + std::to_string(::getpid()) + ".glsm");
  TGLBaseMesh source;
  BuildModel(source);
  source.SaveModelFile(file.string());
  TGLBaseMesh target;
  BuildModel(target);
  target.LoadModelFile(file.string());
  EXPECT_EQ(target.MeshObjects().SaveToString(), source.MeshObjects().SaveToString());
  fs::remove(file);
}

TEST(GLSMFormat, DamagedArchivesFailWithTheArchiveErrors) {
  TGLBaseMesh source;
  BuildModel(source);
  const std::string bytes = source.MeshObjects().SaveToString();
  struct Row {
    const char* name;
    std::string data;
  };
  TArchiveWriter badVersion;
  badVersion.WriteInteger(0);  // the persistent base's version
  badVersion.WriteInteger(9);  // the list's version
  const Row rows[] = {
      {"empty", ""},
      {"truncated", bytes.substr(0, bytes.size() / 2)},
      {"unknown list version", badVersion.Bytes()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TGLBaseMesh mesh;
    std::istringstream in(row.data);
    EXPECT_THROW(mesh.LoadModelStream("damaged.glsm", in), Exception);
  }
}

TEST(GLSMFormat, FaceGroupIndicesOutsideTheirListsAreRefusedAtLoad) {
  // One mesh object of three vertices, normals and texture coordinates, with one face group.
  struct Row {
    const char* name;
    std::function<void(TMeshObject&)> addGroup;
    const char* message;
  };
  const Row rows[] = {
      {"vertex index past the end",
       [](TMeshObject& m) {
         auto* g = new TFGVertexIndexList(m.FaceGroupList());
         for (int i : {0, 1, 3}) g->AddVertexIndex(i);
       },
       "List index out of bounds (3)"},
      {"negative vertex index",
       [](TMeshObject& m) {
         auto* g = new TFGIndexTexCoordList(m.FaceGroupList());
         for (int i : {0, -1, 2}) g->AddVertexIndex(i);
       },
       "List index out of bounds (-1)"},
      {"normal index past the end",
       [](TMeshObject& m) {
         auto* g = new TFGVertexNormalTexIndexList(m.FaceGroupList());
         g->AddCorner(0, 0, 0);
         g->AddCorner(1, 5, 1);
         g->AddCorner(2, 2, 2);
       },
       "List index out of bounds (5)"},
      {"texture coordinate index past the end",
       [](TMeshObject& m) {
         auto* g = new TFGVertexNormalTexIndexList(m.FaceGroupList());
         g->AddCorner(0, 0, 0);
         g->AddCorner(1, 1, 4);
         g->AddCorner(2, 2, 2);
       },
       "List index out of bounds (4)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TGLBaseMesh source;
    auto* mesh = new TMeshObject(source.MeshObjects());
    for (int i = 0; i < 3; ++i) {
      mesh->VertexList().Add(static_cast<float>(i), 0, 0);
      mesh->NormalList().Add(0, 0, 1);
      mesh->TexCoordList().Add(0, static_cast<float>(i), 0);
    }
    row.addGroup(*mesh);
    std::istringstream in(source.MeshObjects().SaveToString());
    TGLBaseMesh target;
    try {
      target.LoadModelStream("bad.glsm", in);
      ADD_FAILURE() << "no error";
    } catch (const EListError& e) {
      EXPECT_EQ(e.Message(), row.message);
    }
  }
}

// A skinned mesh object without rows claiming a huge number of bindings per vertex: its table
// takes no bytes, yet loading would make that many bind-space copies (found by the fuzzer as an
// out-of-memory). Without rows the width is held to a fixed bound.
TEST(GLSMFormat, AWidthWithoutRowsIsBounded) {
  TGLBaseMesh source;
  auto* skin = new TSkeletonMeshObject(source.MeshObjects());
  skin->SetBindingsPerVertex(1515870810);  // no rows: nothing is allocated for it
  std::istringstream in(source.MeshObjects().SaveToString());
  TGLBaseMesh mesh;
  try {
    mesh.LoadModelStream("wide.glsm", in);
    ADD_FAILURE() << "no error";
  } catch (const EReadError& e) {
    EXPECT_EQ(e.Message(), "Archive count 1515870810 exceeds 65536 bindings per vertex");
  }

  // Fewer columns without rows still load, even more than the archive has bytes.
  TGLBaseMesh narrow;
  (new TSkeletonMeshObject(narrow.MeshObjects()))->SetBindingsPerVertex(256);
  std::istringstream back(narrow.MeshObjects().SaveToString());
  TGLBaseMesh loaded;
  loaded.LoadModelStream("narrow.glsm", back);
  ASSERT_EQ(loaded.MeshObjects().Count(), 1);
  EXPECT_EQ(static_cast<TSkeletonMeshObject*>(loaded.MeshObjects().Items(0))->BindingsPerVertex(), 256);
}

}  // namespace
