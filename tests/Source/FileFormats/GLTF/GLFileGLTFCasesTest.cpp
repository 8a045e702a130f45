// glTF files that each show one case of the node tree, scale, morphs, colours or influences,
// read and posed, against fixtures/gltf/cases.tsv: where every vertex must stand, worked out by
// make-cases.py's own evaluation of the same documents.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "Scene/Actor.h"
#include "Mesh/FaceGroup.h"
#include "FileFormats/GLTF/GLFileGLTF.h"
#include "Mesh/MeshObject.h"
#include "Platform/Errors.h"
#include "FileFormats/Import/ModelImport.h"
#include "Skeleton/Skeleton.h"
#include "Skeleton/SkeletonBone.h"
#include "Skinning/SkeletonMeshObject.h"
#include "support/Tolerance.h"

namespace {

struct TCase {
  std::string file;
  int frame, mesh, vertex;
  TAffine3f position;
};

std::vector<TCase> Cases() {
  std::ifstream in("fixtures/gltf/cases.tsv");
  std::vector<TCase> cases;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream row(line);
    TCase c;
    std::getline(row, c.file, '\t');
    row >> c.frame >> c.mesh >> c.vertex >> c.position.x >> c.position.y >> c.position.z;
    if (row) cases.push_back(c);
  }
  return cases;
}

// Single-precision matrices composed down a chain of up to four nodes, Euler angles and skinning
// sums: a few units in the 6th digit on coordinates of size up to 10.
constexpr float cTolerance = 2e-5f;

TEST(GLTFCases, EveryVertexStandsWhereTheDocumentPutsIt) {
  const std::vector<TCase> cases = Cases();
  ASSERT_FALSE(cases.empty());
  std::map<std::string, std::unique_ptr<TGLActor>> loaded;
  std::set<std::string> files;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.file + " frame " + std::to_string(c.frame) + " vertex " + std::to_string(c.vertex));
    auto& actor = loaded[c.file];
    if (actor == nullptr) {
      actor = std::make_unique<TGLActor>();
      actor->LoadModelFile("fixtures/gltf/" + c.file);
    }
    TSkeleton& skeleton = actor->MeshSkeleton();
    ASSERT_LT(c.frame, skeleton.PoseFrames().Count());
    skeleton.SetCurrentPoseFrom(*skeleton.PoseFrames().Items(c.frame));
    skeleton.ApplyPoseToMeshes(true);
    ASSERT_LT(c.mesh, actor->MeshObjectList().Count());
    const TMeshObject& mesh = *actor->MeshObjectList().Items(c.mesh);
    ASSERT_LT(c.vertex, mesh.VertexList().Count());
    EXPECT_TRUE(Near(mesh.VertexList()[c.vertex], c.position, cTolerance))
        << mesh.VertexList()[c.vertex].x << " " << mesh.VertexList()[c.vertex].y << " "
        << mesh.VertexList()[c.vertex].z;
    files.insert(c.file);
  }
  // Every fixture the generator writes is checked.
  for (const char* file : {"turned-armature.gltf", "scale-animation.gltf", "two-influence-sets.gltf", "morph.gltf",
                           "morph-skinned.gltf", "sparse.gltf", "colours-uv.gltf"})
    EXPECT_TRUE(files.count(file)) << file;
}

// Animated morph weights between two frames blend linearly, as the actor draws between frames,
// and a pose that carries no weights (one a program builds) shows the targets at rest.
TEST(GLTFCases, MorphWeightsBlendBetweenFramesAndRestWithoutThem) {
  std::map<std::pair<int, int>, TAffine3f> at;  // (frame, vertex) -> place, mesh object 0
  for (const TCase& c : Cases())
    if (c.file == "morph-skinned.gltf" && c.mesh == 0) at[{c.frame, c.vertex}] = c.position;
  ASSERT_TRUE(at.count({48, 3}) && at.count({78, 3}) && at.count({0, 3}));
  TGLActor actor;
  actor.LoadModelFile("fixtures/gltf/morph-skinned.gltf");
  TSkeleton& skeleton = actor.MeshSkeleton();
  const TMeshObject& mesh = *actor.MeshObjectList().Items(0);
  // The cubic animation's first and last frames: the bones stand at rest in both, so the
  // vertices move linearly with the weights.
  skeleton.LerpPose(48, 78, 0.5f);
  skeleton.ApplyPoseToMeshes(true);
  for (int v = 0; v < 4; ++v) {
    SCOPED_TRACE(v);
    const TAffine3f a = at[{48, v}], b = at[{78, v}];
    EXPECT_TRUE(Near(mesh.VertexList()[v], {(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2}, cTolerance));
  }
  skeleton.SetCurrentPoseFrom(*skeleton.PoseFrames().Items(78));
  skeleton.CurrentPose().MorphWeights.clear();
  skeleton.ApplyPoseToMeshes(true);
  for (int v = 0; v < 4; ++v) {
    SCOPED_TRACE(v);
    EXPECT_TRUE(Near(mesh.VertexList()[v], at[{0, v}], cTolerance));
  }
}

// What animated morph targets keep is limited: (2 targets + 1) x 6 vertices x 24 bytes fit
// in 432 bytes, not in 431. Many targets in a small file cannot take all memory.
TEST(GLTFCases, AnimatedMorphTargetsKeepAtMostTheirLimit) {
  for (const std::uint64_t limit : {std::uint64_t{431}, std::uint64_t{432}}) {
    SCOPED_TRACE(limit);
    TGLActor actor;
    TGLGLTFVectorFile reader(&actor);
    reader.SourceName = "fixtures/gltf/morph-skinned.gltf";
    reader.MaxMorphBytes = limit;
    std::ifstream in(reader.SourceName, std::ios::binary);
    std::string error = "none";
    try {
      reader.ReadModel(in);
    } catch (const EInvalidVectorFile& e) {
      error = e.what();
    }
    EXPECT_EQ(error, limit == 431
                         ? "fixtures/gltf/morph-skinned.gltf: the animated morph targets need more than 431 bytes"
                         : "none");
  }
}

// Eight influences in two sets are all kept, in their order.
TEST(GLTFCases, BothInfluenceSetsBindTheVertex) {
  TGLActor actor;
  actor.LoadModelFile("fixtures/gltf/two-influence-sets.gltf");
  const auto& mesh = dynamic_cast<const TSkeletonMeshObject&>(*actor.MeshObjectList().Items(0));
  ASSERT_EQ(mesh.BindingsPerVertex(), 8);
  const int bones[8] = {7, 6, 5, 4, 0, 1, 2, 3};  // vertex 3: JOINTS_0 (7, 6, 5, 4), JOINTS_1 (0, 1, 2, 3)
  for (size_t k = 0; k < 8; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(mesh.BoneBindings(3)[k].BoneId, bones[k]);
    EXPECT_EQ(mesh.BoneBindings(3)[k].BoneWeight, 0.125f);
  }
}

// Vertex colours (the factor times COLOR_0) and texture coordinates from the set and transform
// the material's texture names, against fixtures/gltf/attributes.tsv.
TEST(GLTFCases, ColoursAndTheTexturesCoordinateSetAndTransform) {
  std::ifstream in("fixtures/gltf/attributes.tsv");
  std::string line;
  int rows = 0;
  TGLActor actor;
  actor.LoadModelFile("fixtures/gltf/colours-uv.gltf");
  const TMeshObject& mesh = *actor.MeshObjectList().Items(0);
  while (std::getline(in, line)) {
    std::istringstream row(line);
    std::string file, kind;
    int mesh_index = 0, vertex = 0;
    std::getline(row, file, '\t');
    row >> mesh_index >> vertex >> kind;
    SCOPED_TRACE(line);
    ASSERT_EQ(file, "colours-uv.gltf");
    if (kind == "colour") {
      TVector4f expected;
      row >> expected.x >> expected.y >> expected.z >> expected.w;
      ASSERT_EQ(mesh.ColorList().Count(), 3);
      const TVector4f& colour = mesh.ColorList()[vertex];
      // Products of two singles rounded to 7 digits in the table.
      for (int c = 0; c < 4; ++c) EXPECT_NEAR((&colour.x)[c], (&expected.x)[c], 1e-6f) << c;
    } else {
      float s = 0, t = 0;
      row >> s >> t;
      ASSERT_EQ(mesh.TexCoordList().Count(), 3);
      // A rotation by a quarter turn in double, rounded to single.
      EXPECT_NEAR(mesh.TexCoordList()[vertex].x, s, 1e-6f);
      EXPECT_NEAR(mesh.TexCoordList()[vertex].y, t, 1e-6f);
    }
    ++rows;
  }
  EXPECT_EQ(rows, 6);
  // Its faces draw with the colours.
  EXPECT_NE(dynamic_cast<const TFGVertexColourNormalTexIndexList*>(mesh.FaceGroupList().Items(0)), nullptr);
}

// What a file has that is not read is named, the rest loads.
TEST(GLTFCases, WhatIsLeftOutIsNamed) {
  const struct {
    const char* file;
    std::vector<std::string> warnings;
  } rows[] = {
      {"morph-skinned.gltf", {}},
      {"colours-uv.gltf",
       {"fixtures/gltf/colours-uv.gltf: the glTF extension KHR_materials_emissive_strength is left out"}},
      {"sparse.gltf", {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file);
    std::vector<std::string> warnings;
    TGLActor actor;
    actor.Import.OnWarning = [&](const std::string& text) { warnings.push_back(text); };
    actor.LoadModelFile(std::string("fixtures/gltf/") + row.file);
    EXPECT_EQ(warnings, row.warnings);
  }
}

// The rest pose places the bones where the node tree puts them, the turned and scaled node
// above the skeleton included: the armature turns y to −z and scales by 0.01 at (2, 0, 0); the
// mid joint's scale (1, 2, 1) stretches the tip's offset to 2.
TEST(GLTFCases, TheRestPoseKeepsEveryNodeAboveTheSkeleton) {
  TGLActor actor;
  actor.LoadModelFile("fixtures/gltf/turned-armature.gltf");
  TSkeleton& skeleton = actor.MeshSkeleton();
  skeleton.SetCurrentPoseFrom(*skeleton.PoseFrames().Items(0));
  skeleton.RootBoneList().UpdateAbsoluteMatrices();
  const struct {
    const char* bone;
    TAffine3f origin;  // z-up
  } rows[] = {{"hip", {2, 0, 0}}, {"mid", {2, 0.01f, 0}}, {"tip", {2, 0.03f, 0}}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.bone);
    const TSkeletonBone* bone = skeleton.RootBoneList().FindBoneByName(row.bone);
    ASSERT_NE(bone, nullptr);
    const float* m = bone->AbsoluteMatrix.m[3];
    EXPECT_TRUE(Near(TAffine3f{m[0], m[1], m[2]}, row.origin, 1e-6f));
  }
  EXPECT_EQ(skeleton.PoseFrames().Items(0)->Name, "rest pose");
}

}  // namespace
