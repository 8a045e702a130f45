#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "Scene/BaseMesh.h"
#include "Platform/Errors.h"
#include "Skeleton/Skeleton.h"
#include "Skeleton/SkeletonBone.h"
#include "Skinning/SkeletonMeshObject.h"
#include "support/FigureSkeleton.h"
#include "support/Tolerance.h"

// Found by argument-dependent lookup, so they live beside TBoneBinding in the global namespace.
static bool operator==(const TBoneBinding& a, const TBoneBinding& b) {
  return a.BoneId == b.BoneId && BitsEqual(a.BoneWeight, b.BoneWeight);
}
static void PrintTo(const TBoneBinding& b, std::ostream* os) { *os << "(" << b.BoneId << ", " << b.BoneWeight << ")"; }

namespace {

// Values that went through a handful of single-precision operations on coordinates up to a few
// hundred units: a few ulps of 256 (about 3e-5) each.
constexpr float cRounding = 2e-4f;

std::vector<TBoneBinding> Row(const TSkeletonMeshObject& skin, int row) {
  auto span = skin.BoneBindings(row);
  return {span.begin(), span.end()};
}

// A base mesh with `boneCount` top-level bones of ids 0..boneCount-1, one pose frame holding the
// given rotations and positions, and one skinned mesh object.
struct SkinnedMesh {
  explicit SkinnedMesh(int boneCount) {
    for (int id = 0; id < boneCount; ++id) {
      auto* bone = new TSkeletonBone(&mesh.MeshSkeleton().RootBoneList());
      bone->Id = id;
    }
    frame = new TSkeletonFrame(&mesh.MeshSkeleton().PoseFrames());
    frame->BonePositions.SetCount(boneCount);
    frame->BoneRotations.SetCount(boneCount);
    skin = new TSkeletonMeshObject(mesh.MeshObjects());
  }

  // Absolute matrices of the current pose (frame 0 on first use), then the bind-space copies.
  void PrepareAtCurrentPose() {
    mesh.MeshSkeleton().RootBoneList().UpdateAbsoluteMatrices();
    skin->PrepareBindSpace();
  }

  void Pose(int id, TAffine3f rotation, TAffine3f position) {
    TSkeletonFrame& pose = mesh.MeshSkeleton().CurrentPose();
    pose.BoneRotations[id] = rotation;
    pose.BonePositions[id] = position;
    pose.InvalidateLocalMatrices();
  }

  const TMatrix44f& Absolute(int id) { return mesh.MeshSkeleton().FindBoneById(id)->AbsoluteMatrix; }

  TGLBaseMesh mesh;
  TSkeletonFrame* frame;
  TSkeletonMeshObject* skin;
};

}  // namespace

// ---- Binding table

TEST(SkeletonMeshObjectBindings, AddBoneBindingOnEmptyMeshStartsOneColumn) {
  TSkeletonMeshObject skin;
  EXPECT_TRUE(skin.BindingTableAbsent());
  skin.AddBoneBinding(7, 0.5f);
  EXPECT_EQ(skin.BindingsPerVertex(), 1);
  EXPECT_EQ(skin.BoundVertexCount(), 1);
  EXPECT_EQ(Row(skin, 0), (std::vector<TBoneBinding>{{7, 0.5f}}));
}

TEST(SkeletonMeshObjectBindings, WideningKeepsFirstEntriesAndZeroFills) {
  TSkeletonMeshObject skin;
  skin.AddBoneBinding(1, 1.0f);
  skin.AddBoneBinding(2, 0.25f);
  const TBoneBinding three[] = {{4, 0.5f}, {5, 0.25f}, {6, 0.25f}};
  skin.AddBoneBindings(three);
  ASSERT_EQ(skin.BindingsPerVertex(), 3);
  ASSERT_EQ(skin.BoundVertexCount(), 3);
  EXPECT_EQ(Row(skin, 0), (std::vector<TBoneBinding>{{1, 1.0f}, {0, 0.0f}, {0, 0.0f}}));
  EXPECT_EQ(Row(skin, 1), (std::vector<TBoneBinding>{{2, 0.25f}, {0, 0.0f}, {0, 0.0f}}));
  EXPECT_EQ(Row(skin, 2), (std::vector<TBoneBinding>(std::begin(three), std::end(three))));

  // A shorter array fills the first entries of a new row only; the width stays.
  const TBoneBinding one[] = {{9, 1.0f}};
  skin.AddBoneBindings(one);
  EXPECT_EQ(skin.BindingsPerVertex(), 3);
  EXPECT_EQ(Row(skin, 3), (std::vector<TBoneBinding>{{9, 1.0f}, {0, 0.0f}, {0, 0.0f}}));
  // AddBoneBinding on a wide table writes the first entry of a new row.
  skin.AddBoneBinding(8, 0.75f);
  EXPECT_EQ(Row(skin, 4), (std::vector<TBoneBinding>{{8, 0.75f}, {0, 0.0f}, {0, 0.0f}}));
}

TEST(SkeletonMeshObjectBindings, RelayingKeepsTheOverlap) {
  TSkeletonMeshObject skin;
  const TBoneBinding a[] = {{1, 0.5f}, {2, 0.5f}};
  const TBoneBinding b[] = {{3, 0.25f}, {4, 0.75f}};
  const TBoneBinding c[] = {{5, 1.0f}, {6, 2.0f}};
  skin.AddBoneBindings(a);
  skin.AddBoneBindings(b);
  skin.AddBoneBindings(c);

  skin.SetBindingsPerVertex(1);  // narrower: each row keeps its first entry
  EXPECT_EQ(Row(skin, 2), (std::vector<TBoneBinding>{{5, 1.0f}}));
  skin.SetBindingsPerVertex(2);  // wider again: the dropped entries come back as zeros
  EXPECT_EQ(Row(skin, 0), (std::vector<TBoneBinding>{{1, 0.5f}, {0, 0.0f}}));

  skin.SetBoundVertexCount(1);  // fewer rows: the first ones stay
  skin.SetBoundVertexCount(3);  // more rows: zero-filled
  EXPECT_EQ(Row(skin, 0), (std::vector<TBoneBinding>{{1, 0.5f}, {0, 0.0f}}));
  EXPECT_EQ(Row(skin, 1), (std::vector<TBoneBinding>{{0, 0.0f}, {0, 0.0f}}));
  EXPECT_EQ(Row(skin, 2), (std::vector<TBoneBinding>{{0, 0.0f}, {0, 0.0f}}));

  skin.SetBindingsPerVertex(0);  // either dimension 0: no table
  EXPECT_TRUE(skin.BindingTableAbsent());
  EXPECT_EQ(skin.BoundVertexCount(), 3);
  skin.SetBindingsPerVertex(2);
  EXPECT_EQ(Row(skin, 0), (std::vector<TBoneBinding>{{0, 0.0f}, {0, 0.0f}}));
}

TEST(SkeletonMeshObjectBindings, ClearContentEmptiesEverything) {
  SkinnedMesh m(1);
  m.skin->FindOrAddBoundVertex(0, {1, 2, 3}, {0, 0, 1});
  m.PrepareAtCurrentPose();
  ASSERT_EQ(m.skin->BindSpaceMeshCount(), 1);
  m.skin->ClearContent();
  EXPECT_EQ(m.skin->BoundVertexCount(), 0);
  EXPECT_EQ(m.skin->BindingsPerVertex(), 0);
  EXPECT_TRUE(m.skin->BindingTableAbsent());
  EXPECT_EQ(m.skin->BindSpaceMeshCount(), 0);
  EXPECT_EQ(m.skin->VertexList().Count(), 0);
  // Found vertices from before are gone: the same corner is added afresh.
  EXPECT_EQ(m.skin->FindOrAddBoundVertex(0, {1, 2, 3}, {0, 0, 1}), 0);
  EXPECT_EQ(m.skin->VertexList().Count(), 1);
}

// ---- FindOrAddBoundVertex

TEST(SkeletonMeshObjectFind, SameCornerTwiceAddsOnce) {
  TSkeletonMeshObject skin;
  EXPECT_EQ(skin.FindOrAddBoundVertex(3, {0, 2, 3}, {0, 0, 1}), 0);
  EXPECT_EQ(skin.FindOrAddBoundVertex(3, {0, 2, 3}, {0, 0, 1}), 0);
  EXPECT_EQ(skin.VertexList().Count(), 1);
  EXPECT_EQ(skin.NormalList().Count(), 1);
  EXPECT_EQ(skin.BoundVertexCount(), 1);
  EXPECT_EQ(Row(skin, 0), (std::vector<TBoneBinding>{{3, 1.0f}}));

  struct Case {
    const char* what;
    int bone;
    TAffine3f position, normal;
  };
  const Case differing[] = {
      {"negative zero in the normal", 3, {0, 2, 3}, {-0.0f, 0, 1}},
      {"negative zero in the position", 3, {-0.0f, 2, 3}, {0, 0, 1}},
      {"another bone", 4, {0, 2, 3}, {0, 0, 1}},
      {"a position one ulp away", 3, {0, std::nextafter(2.0f, 3.0f), 3}, {0, 0, 1}},
  };
  int expected = 1;
  for (const Case& c : differing) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(skin.FindOrAddBoundVertex(c.bone, c.position, c.normal), expected);
    EXPECT_EQ(skin.FindOrAddBoundVertex(c.bone, c.position, c.normal), expected);
    ++expected;
  }
  EXPECT_EQ(skin.VertexList().Count(), 5);
}

TEST(SkeletonMeshObjectFind, FirstMatchWinsAndWeightIsNotCompared) {
  TSkeletonMeshObject skin;
  // Two identical vertices bound to bone 2 with weight 0.5, made without the lookup.
  for (int i = 0; i < 2; ++i) {
    skin.AddBoneBinding(2, 0.5f);
    skin.VertexList().Add(4, 5, 6);
    skin.NormalList().Add(1, 0, 0);
  }
  EXPECT_EQ(skin.FindOrAddBoundVertex(2, {4, 5, 6}, {1, 0, 0}), 0);
  EXPECT_EQ(skin.VertexList().Count(), 2);
  // A vertex appended behind the lookup's back is found too.
  skin.AddBoneBinding(5, 1.0f);
  skin.VertexList().Add(7, 7, 7);
  skin.NormalList().Add(0, 1, 0);
  EXPECT_EQ(skin.FindOrAddBoundVertex(5, {7, 7, 7}, {0, 1, 0}), 2);
}

TEST(SkeletonMeshObjectFind, ReplacedPositionsAreLookedUpAsTheyAreNow) {
  // Two vertices, indexed by a first lookup; then the positions are replaced wholesale by
  // (5, 0, 0) twice, keeping the count. The first match is then vertex 0, not vertex 1 which
  // the old positions pointed at, and the old position of vertex 0 is new again.
  const TAffine3f normal{0, 0, 1};
  TAffineVectorList replacement;
  replacement.Add(5, 0, 0);
  replacement.Add(5, 0, 0);
  const struct {
    const char* name;
    std::function<void(TSkeletonMeshObject&)> replace;
  } rows[] = {
      {"AssignVertices", [&](TSkeletonMeshObject& skin) { skin.AssignVertices(replacement); }},
      {"ApplyMorphTarget",
       [&](TSkeletonMeshObject& skin) {
         auto* target = new TMeshMorphTarget(skin.MorphTargetList());
         target->VertexList().Assign(replacement);
         skin.ApplyMorphTarget(0);
       }},
      {"BlendMorphTargets",
       [&](TSkeletonMeshObject& skin) {
         for (int i = 0; i < 2; ++i) new TMeshMorphTarget(skin.MorphTargetList());
         skin.MorphTargetList().Items(0)->VertexList().Assign(replacement);
         skin.MorphTargetList().Items(1)->VertexList().Assign(replacement);
         skin.BlendMorphTargets(0, 1, 0.5f);
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TSkeletonMeshObject skin;
    ASSERT_EQ(skin.FindOrAddBoundVertex(0, {1, 0, 0}, normal), 0);
    ASSERT_EQ(skin.FindOrAddBoundVertex(0, {5, 0, 0}, normal), 1);
    row.replace(skin);
    ASSERT_TRUE(BitsEqual(skin.VertexList()[0], TAffine3f{5, 0, 0}));
    EXPECT_EQ(skin.FindOrAddBoundVertex(0, {5, 0, 0}, normal), 0);
    EXPECT_EQ(skin.FindOrAddBoundVertex(0, {1, 0, 0}, normal), 2);
    EXPECT_EQ(skin.VertexList().Count(), 3);
  }
}

TEST(SkeletonMeshObjectFind, ArrayFormComparesEntriesOfTheArrayOnly) {
  TSkeletonMeshObject skin;
  const TBoneBinding pair[] = {{1, 0.25f}, {2, 0.75f}};
  EXPECT_EQ(skin.FindOrAddBoundVertex(pair, {1, 1, 1}, {0, 0, 1}), 0);
  EXPECT_EQ(skin.BindingsPerVertex(), 2);

  struct Case {
    const char* what;
    std::vector<TBoneBinding> bindings;
    int expected;
  };
  const Case cases[] = {
      {"the same pair", {{1, 0.25f}, {2, 0.75f}}, 0},
      {"the first entry only: the second is not compared", {{1, 0.25f}}, 0},
      {"another weight", {{1, 0.25f}, {2, 0.5f}}, 1},
      {"the entries swapped", {{2, 0.75f}, {1, 0.25f}}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(skin.FindOrAddBoundVertex(c.bindings, {1, 1, 1}, {0, 0, 1}), c.expected);
  }
  // Weight -0.0 matches a stored 0.0.
  const TBoneBinding zero[] = {{3, 0.0f}, {0, 0.0f}};
  const TBoneBinding negativeZero[] = {{3, -0.0f}};
  int added = skin.FindOrAddBoundVertex(zero, {2, 2, 2}, {0, 0, 1});
  EXPECT_EQ(skin.FindOrAddBoundVertex(negativeZero, {2, 2, 2}, {0, 0, 1}), added);

  // With two or more columns the single form looks for (bone, 1.0) in the first entry.
  const TBoneBinding full[] = {{6, 1.0f}, {7, 0.5f}};
  int wide = skin.FindOrAddBoundVertex(full, {3, 3, 3}, {0, 0, 1});
  EXPECT_EQ(skin.FindOrAddBoundVertex(6, {3, 3, 3}, {0, 0, 1}), wide);
  const TBoneBinding half[] = {{8, 0.5f}};
  int halfWeight = skin.FindOrAddBoundVertex(half, {4, 4, 4}, {0, 0, 1});
  EXPECT_NE(skin.FindOrAddBoundVertex(8, {4, 4, 4}, {0, 0, 1}), halfWeight);
}

TEST(SkeletonMeshObjectFind, ArrayLongerThanTheRowsComparesMissingEntriesAsZero) {
  TSkeletonMeshObject skin;
  EXPECT_EQ(skin.FindOrAddBoundVertex(3, {1, 1, 1}, {0, 0, 1}), 0);
  // Row 0 is (3, 1) and one column wide; the array's second entry meets what widening would
  // put there, (0, 0.0).
  const TBoneBinding padded[] = {{3, 1.0f}, {0, 0.0f}};
  EXPECT_EQ(skin.FindOrAddBoundVertex(padded, {1, 1, 1}, {0, 0, 1}), 0);
  EXPECT_EQ(skin.BindingsPerVertex(), 1);
  const TBoneBinding other[] = {{3, 1.0f}, {5, 0.5f}};
  EXPECT_EQ(skin.FindOrAddBoundVertex(other, {1, 1, 1}, {0, 0, 1}), 1);
  EXPECT_EQ(skin.BindingsPerVertex(), 2);
  EXPECT_EQ(Row(skin, 0), (std::vector<TBoneBinding>{{3, 1.0f}, {0, 0.0f}}));
}

// A 200,000-triangle grid read corner by corner, as a model reader does: each grid point is
// shared by up to six triangles and must come back as one vertex. A quadratic lookup would
// need some 10^10 comparisons here.
TEST(SkeletonMeshObjectFind, LargeModelDeduplicatesEveryCorner) {
  constexpr int cells = 317;  // 2 × 317² = 200,978 triangles
  TSkeletonMeshObject skin;
  auto point = [](int x, int y) { return TAffine3f{static_cast<float>(x), static_cast<float>(y), 0}; };
  auto bone = [](int x, int y) { return (x / 8 + y / 8) % 27; };
  std::vector<int> gridIndex((cells + 1) * (cells + 1), -1);
  int corners = 0;
  for (int y = 0; y < cells; ++y) {
    for (int x = 0; x < cells; ++x) {
      const int quad[6][2] = {{x, y}, {x + 1, y}, {x + 1, y + 1}, {x, y}, {x + 1, y + 1}, {x, y + 1}};
      for (const auto& c : quad) {
        int index = skin.FindOrAddBoundVertex(bone(c[0], c[1]), point(c[0], c[1]), {0, 0, 1});
        int& expected = gridIndex[c[1] * (cells + 1) + c[0]];
        if (expected < 0) expected = skin.VertexList().Count() - 1;
        ASSERT_EQ(index, expected);
        ++corners;
      }
    }
  }
  EXPECT_EQ(corners, 6 * cells * cells);
  EXPECT_EQ(skin.VertexList().Count(), (cells + 1) * (cells + 1));
  EXPECT_EQ(skin.BoundVertexCount(), (cells + 1) * (cells + 1));
}

// ---- Skinning

TEST(SkeletonMeshObjectSkinning, UnchangedPoseReproducesTheFilePositions) {
  TGLBaseMesh mesh;
  BuildFigureSkeleton(mesh.MeshSkeleton());
  auto* skin = new TSkeletonMeshObject(mesh.MeshObjects());
  std::mt19937 random(7);
  std::uniform_real_distribution<float> coordinate(-200.0f, 200.0f);
  for (int i = 0; i < 300; ++i) {
    TAffine3f normal = VectorNormalize({coordinate(random), coordinate(random), coordinate(random)});
    skin->FindOrAddBoundVertex(i % 27, {coordinate(random), coordinate(random), coordinate(random)}, normal);
  }
  const TAffineVectorList vertices = skin->VertexList(), normals = skin->NormalList();
  mesh.MeshSkeleton().RootBoneList().UpdateAbsoluteMatrices();
  skin->PrepareBindSpace();
  mesh.MeshSkeleton().ApplyPoseToMeshes(false);
  for (int i = 0; i < vertices.Count(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(Near(skin->VertexList()[i], vertices[i], cRounding));
    EXPECT_TRUE(Near(skin->NormalList()[i], normals[i], 1e-5f));
  }
}

TEST(SkeletonMeshObjectSkinning, TranslatedBoneMovesItsVerticesByTheDifference) {
  SkinnedMesh m(2);
  const TAffine3f t{10, 20, 30}, d{1.5f, -2, 0.25f};
  m.frame->BonePositions[1] = t;
  m.skin->FindOrAddBoundVertex(1, {11, 21, 31}, {0, 0.6f, 0.8f});
  m.PrepareAtCurrentPose();
  m.Pose(1, {0, 0, 0}, VectorAdd(t, d));
  m.mesh.MeshSkeleton().ApplyPoseToMeshes(false);
  EXPECT_TRUE(Near(m.skin->VertexList()[0], {12.5f, 19, 31.25f}, cRounding));
  EXPECT_TRUE(BitsEqual(m.skin->NormalList()[0], TAffine3f{0, 0.6f, 0.8f}));
}

TEST(SkeletonMeshObjectSkinning, QuarterTurnAboutZTakesXToY) {
  SkinnedMesh m(1);
  m.skin->FindOrAddBoundVertex(0, {1, 0, 0}, {1, 0, 0});
  m.PrepareAtCurrentPose();  // identity bind pose: the bind-space copy is the vertex itself
  EXPECT_TRUE(BitsEqual(m.skin->BindSpaceMesh(0).VertexList()[0], TAffine3f{1, 0, 0}));
  m.Pose(0, {0, 0, cPI / 2}, {0, 0, 0});
  m.mesh.MeshSkeleton().ApplyPoseToMeshes(false);
  EXPECT_TRUE(Near(m.skin->VertexList()[0], {0, 1, 0}, 1e-6f));
  EXPECT_TRUE(Near(m.skin->NormalList()[0], {0, 1, 0}, 1e-6f));
}

TEST(SkeletonMeshObjectSkinning, WeightedBindingsAreSummedUnnormalised) {
  SkinnedMesh m(3);
  m.frame->BonePositions[1] = {5, 0, 0};
  m.frame->BoneRotations[2] = {0.3f, 0, 0};
  const TBoneBinding blend[] = {{1, 0.25f}, {2, 0.75f}};
  // The second column of this vertex names bone 40, which does not exist: weight 0 means it is
  // never looked up (looking it up would fail with the list index error).
  const TBoneBinding halfAndNothing[] = {{1, 0.5f}, {40, 0.0f}};
  m.skin->FindOrAddBoundVertex(blend, {1, 2, 3}, {0, 1, 0});
  m.skin->FindOrAddBoundVertex(halfAndNothing, {4, 5, 6}, {0, 0, 1});
  m.PrepareAtCurrentPose();
  m.Pose(1, {0, 0, 0.7f}, {6, 1, 0});
  m.Pose(2, {0.3f, 0.2f, 0}, {0, 0, 2});
  m.mesh.MeshSkeleton().ApplyPoseToMeshes(false);

  // The same formula spelt out: each bone-space copy through its bone, scaled, summed from zero.
  const TMatrix44f& a1 = m.Absolute(1);
  const TMatrix44f& a2 = m.Absolute(2);
  const TBaseMeshObject& b0 = m.skin->BindSpaceMesh(0);
  const TBaseMeshObject& b1 = m.skin->BindSpaceMesh(1);
  TAffine3f v0 = VectorAdd(VectorAdd({}, VectorScale(VectorTransformPoint(b0.VertexList()[0], a1), 0.25f)),
                           VectorScale(VectorTransformPoint(b1.VertexList()[0], a2), 0.75f));
  TAffine3f n0 = VectorAdd(VectorAdd({}, VectorScale(VectorTransformDirection(b0.NormalList()[0], a1), 0.25f)),
                           VectorScale(VectorTransformDirection(b1.NormalList()[0], a2), 0.75f));
  EXPECT_TRUE(BitsEqual(m.skin->VertexList()[0], v0));
  EXPECT_TRUE(BitsEqual(m.skin->NormalList()[0], n0));
  // Half of the first transform, not renormalised to the whole of it.
  TAffine3f v1 = VectorAdd({}, VectorScale(VectorTransformPoint(b0.VertexList()[1], a1), 0.5f));
  EXPECT_TRUE(BitsEqual(m.skin->VertexList()[1], v1));
  EXPECT_TRUE(Near(VectorScale(m.skin->VertexList()[1], 2), VectorTransformPoint(b0.VertexList()[1], a1), 1e-5f));
}

TEST(SkeletonMeshObjectSkinning, SingleBindingFollowsFullyWhateverItsWeight) {
  SkinnedMesh m(1);
  m.skin->AddBoneBinding(0, 0.5f);
  m.skin->VertexList().Add(2, 0, 0);
  m.skin->NormalList().Add(1, 0, 0);
  m.PrepareAtCurrentPose();
  m.Pose(0, {0, 0, 0}, {0, 3, 0});
  m.mesh.MeshSkeleton().ApplyPoseToMeshes(false);
  EXPECT_TRUE(BitsEqual(m.skin->VertexList()[0], TAffine3f{2, 3, 0}));
}

TEST(SkeletonMeshObjectSkinning, NormalsAreNormalisedOnlyWhenAsked) {
  for (int columns : {1, 2}) {
    SCOPED_TRACE(columns);
    SkinnedMesh m(1);
    const TBoneBinding bindings[] = {{0, 1.0f}, {0, 0.0f}};
    m.skin->FindOrAddBoundVertex(std::span(bindings, columns), {1, 1, 1}, {0, 3, 4});
    m.skin->FindOrAddBoundVertex(std::span(bindings, columns), {2, 2, 2}, {0, 0, 0});
    m.PrepareAtCurrentPose();
    m.mesh.MeshSkeleton().ApplyPoseToMeshes(false);
    EXPECT_TRUE(BitsEqual(m.skin->NormalList()[0], TAffine3f{0, 3, 4}));
    m.mesh.MeshSkeleton().ApplyPoseToMeshes(true);
    EXPECT_TRUE(BitsEqual(m.skin->NormalList()[0], TAffine3f{0, 0.6f, 0.8f}));
    // A zero-length normal has no direction: it stays zero rather than becoming NaN.
    EXPECT_TRUE(BitsEqual(m.skin->NormalList()[1], TAffine3f{0, 0, 0}));
  }
}

// The vectorised kernels give the bits of the plain formula: every vertex through its bone's
// matrix with VectorTransformPoint / VectorTransformDirection, then VectorNormalize.
TEST(SkeletonMeshObjectSkinning, ResultsAreTheBitsOfThePlainFormula) {
  TGLBaseMesh mesh;
  BuildFigureSkeleton(mesh.MeshSkeleton());
  auto* skin = new TSkeletonMeshObject(mesh.MeshObjects());
  std::mt19937 random(11);
  std::uniform_real_distribution<float> coordinate(-150.0f, 150.0f);
  std::uniform_int_distribution<int> boneOf(0, 26), runLength(1, 40);
  while (skin->VertexList().Count() < 5000) {
    const int bone = boneOf(random);
    for (int k = runLength(random); k > 0; --k) {
      skin->FindOrAddBoundVertex(bone, {coordinate(random), coordinate(random), coordinate(random)},
                                 {coordinate(random), coordinate(random), coordinate(random)});
    }
  }
  mesh.MeshSkeleton().RootBoneList().UpdateAbsoluteMatrices();
  skin->PrepareBindSpace();
  TSkeletonFrame& pose = mesh.MeshSkeleton().CurrentPose();
  for (int id = 0; id < 27; ++id) pose.BoneRotations[id] = VectorAdd(pose.BoneRotations[id], {0.1f * id, -0.05f, 0.3f});
  pose.InvalidateLocalMatrices();

  // Twice: with the bind space laid out by bone, then vertex by vertex once a binding changed
  // (written back unchanged here) has made that layout stale.
  for (int round = 0; round < 4; ++round) {
    const bool normalize = round % 2 == 1;
    SCOPED_TRACE(testing::Message() << "round " << round);
    if (round == 2) skin->SetBoneBinding(0, 0, skin->BoneBindings(0)[0]);
    mesh.MeshSkeleton().ApplyPoseToMeshes(normalize);
    const TBaseMeshObject& bindSpace = skin->BindSpaceMesh(0);
    for (int i = 0; i < skin->VertexList().Count(); ++i) {
      const TMatrix44f& matrix = mesh.MeshSkeleton().FindBoneById(skin->BoneBindings(i)[0].BoneId)->AbsoluteMatrix;
      TAffine3f normal = VectorTransformDirection(bindSpace.NormalList()[i], matrix);
      if (normalize) normal = VectorNormalize(normal);
      ASSERT_TRUE(BitsEqual(skin->VertexList()[i], VectorTransformPoint(bindSpace.VertexList()[i], matrix))) << i;
      ASSERT_TRUE(BitsEqual(skin->NormalList()[i], normal)) << i;
    }
  }
}

// Every instruction set the processor has (the portable one among them), and the vertex-by-vertex
// code that runs once the layout is stale, give the bits of the plain formula: per column the
// bone's VectorTransformPoint / VectorTransformDirection scaled by the weight and summed from
// zero, a zero weight skipped, then VectorNormalize. Vertex counts are no multiple of any chunk
// width; some normals are zero, some weights 0 or negative; more bones than a 16-lane kernel
// keeps in two registers take its gathering path. The largest meshes are skinned in pieces
// shared between threads.
TEST(SkeletonMeshObjectSkinning, EveryInstructionSetGivesThePlainFormulasBits) {
  struct Case {
    int bones, bindings, vertices;
  };
  const Case cases[] = {{27, 1, 3001}, {27, 3, 3001},  {40, 1, 2003},  {40, 3, 2003}, {27, 2, 7},
                        {3, 1, 1},     {27, 1, 70001}, {27, 3, 30001}, {40, 1, 70001}};
  const std::vector<TSkinningPath> paths = TSkeletonMeshObject::SupportedSkinningPaths();
  ASSERT_FALSE(paths.empty());
  EXPECT_EQ(paths.front(), TSkinningPath::Sse);
  EXPECT_EQ(TSkeletonMeshObject::SkinningPath(),
            paths.back() == TSkinningPath::Avx512 ? TSkinningPath::Avx512 : TSkinningPath::Sse);
  struct Restore {
    TSkinningPath path = TSkeletonMeshObject::SkinningPath();
    ~Restore() { TSkeletonMeshObject::SetSkinningPath(path); }
  } restore;

  // The same model each time, prepared with the path chosen at that moment.
  auto build = [](const Case& c) {
    auto m = std::make_unique<SkinnedMesh>(c.bones);
    std::mt19937 random(static_cast<unsigned>(c.bones * 100 + c.bindings));
    std::uniform_real_distribution<float> coordinate(-150.0f, 150.0f), weight(-0.5f, 1.5f);
    std::uniform_int_distribution<int> boneOf(0, c.bones - 1), runLength(1, 40), tenth(0, 9);
    for (int id = 0; id < c.bones; ++id) m->frame->BonePositions[id] = {coordinate(random), 0, coordinate(random)};
    std::vector<TBoneBinding> row(static_cast<size_t>(c.bindings));
    while (m->skin->VertexList().Count() < c.vertices) {
      const int bone = boneOf(random);
      for (int k = runLength(random); k > 0 && m->skin->VertexList().Count() < c.vertices; --k) {
        for (auto& binding : row) binding = {boneOf(random), tenth(random) == 0 ? 0.0f : weight(random)};
        row[0].BoneId = bone;
        if (c.bindings == 1) {
          m->skin->AddBoneBinding(bone, 1.0f);
        } else {
          m->skin->AddBoneBindings(row);
        }
        m->skin->VertexList().Add(coordinate(random), coordinate(random), coordinate(random));
        m->skin->NormalList().Add(
            tenth(random) == 0 ? TAffine3f{} : TAffine3f{coordinate(random), coordinate(random), coordinate(random)});
      }
    }
    m->PrepareAtCurrentPose();
    for (int id = 0; id < c.bones; ++id) m->Pose(id, {0.1f * id, -0.05f, 0.3f}, {coordinate(random), 1, 2});
    m->mesh.MeshSkeleton().RootBoneList().UpdateAbsoluteMatrices();
    return m;
  };

  for (const Case& c : cases) {
    // Each set, then the vertex-by-vertex code (a binding written back unchanged makes the
    // layout stale).
    for (size_t p = 0; p <= paths.size(); ++p) {
      TSkeletonMeshObject::SetSkinningPath(paths[std::min(p, paths.size() - 1)]);
      auto m = build(c);
      if (p == paths.size()) m->skin->SetBoneBinding(0, 0, m->skin->BoneBindings(0)[0]);
      for (const bool normalize : {false, true}) {
        SCOPED_TRACE(testing::Message() << c.bones << " bones, " << c.bindings << " bindings, " << c.vertices
                                        << " vertices, normalise " << normalize << ", path " << p);
        m->skin->ApplyBonesToMesh(normalize);
        for (int i = 0; i < c.vertices; ++i) {
          TAffine3f vertex{}, normal{};
          std::span<const TBoneBinding> bindings = m->skin->BoneBindings(i);
          for (int k = 0; k < c.bindings; ++k) {
            const TBoneBinding& b = bindings[static_cast<size_t>(k)];
            if (c.bindings > 1 && b.BoneWeight == 0) continue;
            const TMatrix44f& matrix = m->Absolute(b.BoneId);
            const TAffine3f point = VectorTransformPoint(m->skin->BindSpaceMesh(k).VertexList()[i], matrix);
            const TAffine3f direction = VectorTransformDirection(m->skin->BindSpaceMesh(k).NormalList()[i], matrix);
            vertex = c.bindings == 1 ? point : VectorAdd(vertex, VectorScale(point, b.BoneWeight));
            normal = c.bindings == 1 ? direction : VectorAdd(normal, VectorScale(direction, b.BoneWeight));
          }
          if (normalize) normal = VectorNormalize(normal);
          ASSERT_TRUE(BitsEqual(m->skin->VertexList()[i], vertex)) << i;
          ASSERT_TRUE(BitsEqual(m->skin->NormalList()[i], normal)) << i;
        }
      }
    }
  }
}

TEST(SkeletonMeshObjectSkinning, BindingChangedAfterPrepareIsFollowed) {
  SkinnedMesh m(2);
  m.skin->FindOrAddBoundVertex(0, {1, 2, 3}, {0, 0, 1});
  m.skin->FindOrAddBoundVertex(0, {4, 5, 6}, {0, 0, 1});
  m.PrepareAtCurrentPose();
  m.Pose(1, {0, 0, 0}, {10, 0, 0});
  m.skin->SetBoneBinding(1, 0, {1, 1.0f});
  m.mesh.MeshSkeleton().ApplyPoseToMeshes(false);
  EXPECT_TRUE(BitsEqual(m.skin->VertexList()[0], TAffine3f{1, 2, 3}));
  EXPECT_TRUE(BitsEqual(m.skin->VertexList()[1], TAffine3f{14, 5, 6}));
}

TEST(SkeletonMeshObjectSkinning, PrepareBindSpaceUsesInverseBindMatrices) {
  SkinnedMesh m(1);
  m.frame->BonePositions[0] = {1, 2, 3};
  m.frame->BoneRotations[0] = {0, 0, cPI / 2};
  m.skin->FindOrAddBoundVertex(0, {1, 3, 3}, {0, 1, 0});
  const TAffineVectorList fileVertices = m.skin->VertexList();
  m.PrepareAtCurrentPose();
  const TMatrix44f& bind = m.Absolute(0);
  TMatrix44f rotation = bind;
  rotation.m[3][0] = rotation.m[3][1] = rotation.m[3][2] = 0;
  EXPECT_TRUE(BitsEqual(m.skin->BindSpaceMesh(0).VertexList()[0], VectorTransformPoint({1, 3, 3}, MatrixInvert(bind))));
  EXPECT_TRUE(
      BitsEqual(m.skin->BindSpaceMesh(0).NormalList()[0], VectorTransformDirection({0, 1, 0}, MatrixInvert(rotation))));
  EXPECT_TRUE(Near(m.skin->BindSpaceMesh(0).VertexList()[0], {1, 0, 0}, 1e-6f));
  // The mesh's own lists keep the file's positions until the first skinning.
  EXPECT_TRUE(BitsEqual(m.skin->VertexList()[0], fileVertices[0]));
}

// Of two bones with one id, the bind space follows the first in depth-first order: here the
// child of the first top-level bone, not the later top-level bone. Ids near each other and ids
// far apart are looked up in different ways; both give that bone.
TEST(SkeletonMeshObjectSkinning, BindSpaceTakesTheFirstBoneOfAnIdInTreeOrder) {
  for (const int id : {3, 5000}) {
    SCOPED_TRACE(id);
    TGLBaseMesh mesh;
    TSkeletonRootBoneList& roots = mesh.MeshSkeleton().RootBoneList();
    auto* first = new TSkeletonBone(&roots);
    first->Id = 0;
    (new TSkeletonBone(first))->Id = id;   // (1, 2, 0) after its parent's move
    (new TSkeletonBone(&roots))->Id = id;  // (0, 2, 0)
    auto* frame = new TSkeletonFrame(&mesh.MeshSkeleton().PoseFrames());
    frame->BonePositions.SetCount(id + 1);
    frame->BoneRotations.SetCount(id + 1);
    frame->BonePositions[0] = {1, 0, 0};
    frame->BonePositions[id] = {0, 2, 0};
    auto* skin = new TSkeletonMeshObject(mesh.MeshObjects());
    skin->FindOrAddBoundVertex(id, {5, 5, 5}, {0, 0, 1});
    roots.UpdateAbsoluteMatrices();
    skin->PrepareBindSpace();
    EXPECT_TRUE(BitsEqual(skin->BindSpaceMesh(0).VertexList()[0], TAffine3f{4, 3, 5}));
  }
}

TEST(SkeletonMeshObjectSkinning, WithoutBindSpaceFailsBeforeChangingAnything) {
  SkinnedMesh m(1);
  m.skin->FindOrAddBoundVertex(0, {1, 2, 3}, {0, 0, 1});
  m.mesh.MeshSkeleton().RootBoneList().UpdateAbsoluteMatrices();
  try {
    m.mesh.MeshSkeleton().ApplyPoseToMeshes(true);
    FAIL();
  } catch (const EListError& e) {
    EXPECT_EQ(e.Message(), "List index out of bounds (0)");
  }
  EXPECT_TRUE(BitsEqual(m.skin->VertexList()[0], TAffine3f{1, 2, 3}));
}

TEST(SkeletonMeshObjectSkinning, BonesThatDoNotExist) {
  // Ids 0 and 2 exist; id 1 is inside the skeleton's id table but has no bone; id 5 is beyond it.
  SkinnedMesh m(1);
  auto* bone2 = new TSkeletonBone(&m.mesh.MeshSkeleton().RootBoneList());
  bone2->Id = 2;
  m.frame->BonePositions.SetCount(3);
  m.frame->BoneRotations.SetCount(3);
  m.skin->FindOrAddBoundVertex(1, {1, 2, 3}, {0, 0, 1});
  m.PrepareAtCurrentPose();
  m.Pose(0, {0, 0, 0}, {5, 5, 5});
  m.mesh.MeshSkeleton().ApplyPoseToMeshes(false);
  // A missing bone counts as the identity both ways: the vertex stays where the file put it.
  EXPECT_TRUE(BitsEqual(m.skin->VertexList()[0], TAffine3f{1, 2, 3}));

  m.skin->SetBoneBinding(0, 0, {5, 1.0f});
  try {
    m.mesh.MeshSkeleton().ApplyPoseToMeshes(false);
    FAIL();
  } catch (const EListError& e) {
    EXPECT_EQ(e.Message(), "List index out of bounds (5)");
  }
}

TEST(SkeletonMeshObjectSkinning, ListsOutOfStepWithTheBindSpaceAreRejected) {
  SkinnedMesh m(1);
  m.skin->FindOrAddBoundVertex(0, {1, 2, 3}, {0, 0, 1});
  m.PrepareAtCurrentPose();
  m.skin->VertexList().Add(9, 9, 9);  // one vertex more than the bind space knows
  EXPECT_THROW(m.mesh.MeshSkeleton().ApplyPoseToMeshes(false), EAssertionFailed);
  // The bind space needs a row per vertex.
  m.skin->NormalList().Add(0, 0, 1);
  EXPECT_THROW(m.skin->PrepareBindSpace(), EAssertionFailed);
}

TEST(SkeletonMeshObjectSkinning, OnlySkinnedMeshObjectsFollowThePose) {
  SkinnedMesh m(1);
  auto* plain = new TMeshObject(m.mesh.MeshObjects());
  plain->VertexList().Add(1, 1, 1);
  m.skin->FindOrAddBoundVertex(0, {1, 1, 1}, {0, 0, 1});
  m.PrepareAtCurrentPose();
  m.Pose(0, {0, 0, 0}, {1, 0, 0});
  m.mesh.MeshSkeleton().ApplyPoseToMeshes(false);
  EXPECT_TRUE(BitsEqual(m.skin->VertexList()[0], TAffine3f{2, 1, 1}));
  EXPECT_TRUE(BitsEqual(plain->VertexList()[0], TAffine3f{1, 1, 1}));
}

// ---- Archive

TEST(SkeletonMeshObjectArchive, RoundTripAndBindSpacePreparedByTheList) {
  SkinnedMesh m(2);
  m.frame->BonePositions[1] = {0, 0, 4};
  m.skin->SetMeshName("figure");
  const TBoneBinding pair[] = {{1, 0.5f}, {0, 0.5f}};
  m.skin->FindOrAddBoundVertex(pair, {1, 2, 3}, {0, 0, 1});
  m.skin->FindOrAddBoundVertex(1, {4, 5, 6}, {0, 1, 0});
  m.mesh.MeshSkeleton().RootBoneList().UpdateAbsoluteMatrices();
  const std::string bytes = m.mesh.MeshObjects().SaveToString();

  SkinnedMesh other(2);
  other.frame->BonePositions[1] = {0, 0, 4};
  other.mesh.MeshSkeleton().RootBoneList().UpdateAbsoluteMatrices();
  other.mesh.MeshObjects().LoadFromString(bytes);
  ASSERT_EQ(other.mesh.MeshObjects().Count(), 1);
  auto* read = dynamic_cast<TSkeletonMeshObject*>(other.mesh.MeshObjects().Items(0));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->OwnerList(), &other.mesh.MeshObjects());
  EXPECT_EQ(read->MeshName(), "figure");
  EXPECT_EQ(read->BoundVertexCount(), 2);
  EXPECT_EQ(read->BindingsPerVertex(), 2);
  EXPECT_EQ(Row(*read, 0), (std::vector<TBoneBinding>{{1, 0.5f}, {0, 0.5f}}));
  EXPECT_EQ(Row(*read, 1), (std::vector<TBoneBinding>{{1, 1.0f}, {0, 0.0f}}));
  // The list prepared the bind space at the skeleton's current matrices.
  ASSERT_EQ(read->BindSpaceMeshCount(), 2);
  EXPECT_TRUE(BitsEqual(read->BindSpaceMesh(0).VertexList()[1], TAffine3f{4, 5, 2}));
  EXPECT_EQ(read->SaveToString(), m.skin->SaveToString());
}

TEST(SkeletonMeshObjectArchive, UnknownVersionAndImpossibleCounts) {
  TSkeletonMeshObject skin;
  skin.AddBoneBinding(3, 1.0f);
  skin.VertexList().Add(1, 1, 1);
  skin.NormalList().Add(0, 0, 1);
  const std::string good = skin.SaveToString();
  // The class's own part is the last 4 × 3 + 8 bytes: version, rows, width, one binding.
  const size_t versionAt = good.size() - 20;
  auto withInteger = [&](size_t at, int32_t value) {
    std::string bytes = good;
    std::memcpy(bytes.data() + at, &value, 4);
    return bytes;
  };
  for (int version : {1, -1}) {
    SCOPED_TRACE(version);
    TSkeletonMeshObject read;
    try {
      read.LoadFromString(withInteger(versionAt, version));
      FAIL();
    } catch (const EFilerException& e) {
      EXPECT_EQ(e.Message(), "TSkeletonMeshObject : unknown archive version " + std::to_string(version));
    }
  }
  TSkeletonMeshObject read;
  EXPECT_THROW(read.LoadFromString(withInteger(versionAt + 4, 1000000)), EReadError);  // rows beyond the bytes
  EXPECT_THROW(read.LoadFromString(withInteger(versionAt + 8, -1)), EReadError);       // negative width
}
