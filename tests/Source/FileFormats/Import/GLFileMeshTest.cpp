// Files of one mesh read through assimp as a rigid model: STL, OBJ with its materials, PLY;
// one bone named after the file, the coordinates as written, a material per part, and clear
// errors for what assimp cannot read.
#include <gtest/gtest.h>

#include <sstream>

#include "Scene/Actor.h"
#include "Mesh/FaceGroup.h"
#include "Mesh/MeshObject.h"
#include "FileFormats/Import/ModelImport.h"
#include "Platform/Errors.h"
#include "Platform/MaterialLibrary.h"
#include "Skeleton/Skeleton.h"
#include "Skeleton/SkeletonBone.h"
#include "Skinning/SkeletonMeshObject.h"
#include "support/Tolerance.h"

namespace {

const TSkeletonMeshObject& Mesh(TGLActor& actor) {
  return dynamic_cast<const TSkeletonMeshObject&>(*actor.MeshObjectList().Items(0));
}

// Every file is one rigid mesh on one bone at the origin, its vertices where the file has them.
TEST(MeshFiles, OneMeshOnOneBoneAsTheFileWritesIt) {
  const struct {
    const char* file;
    int triangles;
    TAffine3f some;  // a vertex the file has
  } rows[] = {{"link1.stl", 1, {0, 3, 0}}, {"two-parts.obj", 2, {3, 0, 1}}, {"quad.ply", 2, {1, 1, 0}}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file);
    TGLActor actor;
    actor.LoadModelFile(std::string("fixtures/mesh/") + row.file);
    TSkeleton& skeleton = actor.MeshSkeleton();
    ASSERT_EQ(skeleton.RootBoneList().CountBones() - 1, 1);
    const std::string stem = std::string(row.file).substr(0, std::string(row.file).find('.'));
    EXPECT_EQ(skeleton.RootBoneList().Items(0)->Name, stem);
    EXPECT_EQ(skeleton.PoseFrames().Count(), 1);
    ASSERT_EQ(actor.MeshObjectList().Count(), 1);
    const TSkeletonMeshObject& mesh = Mesh(actor);
    int triangles = 0, found = 0;
    for (int g = 0; g < mesh.FaceGroupList().Count(); ++g)
      triangles +=
          dynamic_cast<const TFGVertexIndexList&>(*mesh.FaceGroupList().Items(g)).VertexIndexList().Count() / 3;
    EXPECT_EQ(triangles, row.triangles);
    for (int v = 0; v < mesh.VertexList().Count(); ++v) {
      EXPECT_EQ(mesh.BoneBindings(v)[0].BoneId, 0);
      if (BitsEqual(mesh.VertexList()[v], row.some)) ++found;
    }
    EXPECT_GE(found, 1);
  }
}

// The OBJ's two materials from its .mtl beside it: a face group and a colour each.
TEST(MeshFiles, EachPartKeepsItsOwnMaterial) {
  TGLMaterialLibrary library;
  TGLActor actor;
  actor.SetMaterialLibrary(&library);
  actor.LoadModelFile("fixtures/mesh/two-parts.obj");
  const TSkeletonMeshObject& mesh = Mesh(actor);
  ASSERT_EQ(mesh.FaceGroupList().Count(), 2);
  const struct {
    const char* material;
    TVector4f diffuse;
  } rows[] = {{"red", {1, 0, 0, 1}}, {"blue", {0, 0, 1, 1}}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.material);
    bool grouped = false;
    for (int g = 0; g < 2; ++g) grouped = grouped || mesh.FaceGroupList().Items(g)->MaterialLabel() == row.material;
    EXPECT_TRUE(grouped);
    const TGLLibMaterial* material = library.FindMaterial(row.material);
    ASSERT_NE(material, nullptr);
    const TVector4f& diffuse = material->Material.FrontProperties.Diffuse;
    EXPECT_EQ(diffuse.x, row.diffuse.x);
    EXPECT_EQ(diffuse.z, row.diffuse.z);
  }
  actor.SetMaterialLibrary(nullptr);
}

TEST(MeshFiles, WhatAssimpCannotReadIsAClearError) {
  const struct {
    const char* name;
    const char* text;
  } rows[] = {{"broken.stl", "solid x\nfacet normal 0 0 1\nouter loop\nvertex 0 0\n"},
              {"empty.obj", "# nothing\n"},
              {"broken.ply", "ply\nformat ascii 1.0\nelement vertex 99\nend_header\n1 2\n"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TGLActor actor;
    std::istringstream stream(row.text);
    try {
      actor.LoadModelStream(row.name, stream);
      FAIL() << "no error";
    } catch (const EInvalidVectorFile& error) {
      EXPECT_EQ(std::string(error.what()).rfind(std::string(row.name) + ": ", 0), 0u) << error.what();
    }
  }
}

}  // namespace
