#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Archive.h"
#include "Platform/Errors.h"
#include "Skeleton/Skeleton.h"
#include "Skeleton/SkeletonBone.h"
#include "Skeleton/SkeletonOwner.h"
#include "support/FigureSkeleton.h"
#include "support/ListArchive.h"
#include "support/Tolerance.h"

namespace {

class FigureSkeletonTest : public ::testing::Test {
protected:
  void SetUp() override { BuildFigureSkeleton(skeleton); }
  TSkeleton skeleton;
};

TMatrix44f EulerMatrix(float rx, float ry, float rz) {
  return MatrixMultiply(MatrixMultiply(CreateRotationMatrixX(rx), CreateRotationMatrixY(ry)),
                        CreateRotationMatrixZ(rz));
}

// A skeleton with one frame whose single bone has the given rotation and position.
TSkeletonFrame& SingleBoneFrame(TSkeleton& skeleton, TAffine3f rotation, TAffine3f position) {
  auto* bone = new TSkeletonBone(&skeleton.RootBoneList());
  bone->Id = 0;
  auto* frame = new TSkeletonFrame(&skeleton.PoseFrames());
  frame->BoneRotations.Add(rotation);
  frame->BonePositions.Add(position);
  return *frame;
}

}  // namespace

TEST_F(FigureSkeletonTest, CountsAndLookups) {
  EXPECT_EQ(skeleton.RootBoneList().CountBones(), 28);
  EXPECT_EQ(skeleton.RootBoneList().Count(), 2);  // "human02" and "root" are both top-level
  EXPECT_EQ(TSkeletonRootBoneList().CountBones(), 1);
  for (const FigureBoneRow& row : FigureBoneTable()) {
    SCOPED_TRACE(row.name);
    TSkeletonBone* byId = skeleton.FindBoneById(row.id);
    ASSERT_NE(byId, nullptr);
    EXPECT_EQ(byId->Name, row.name);
    EXPECT_EQ(skeleton.RootBoneList().FindBoneById(row.id), byId);
    EXPECT_EQ(skeleton.RootBoneList().FindBoneByName(row.name), byId);
    EXPECT_EQ(byId->OwnerSkeleton, &skeleton);
    if (row.parent >= 0) {
      EXPECT_EQ(byId->ParentList, skeleton.FindBoneById(row.parent));
    }
  }
  EXPECT_EQ(skeleton.RootBoneList().FindBoneByName("Neck_TT"), nullptr);
  EXPECT_EQ(skeleton.RootBoneList().FindBoneById(99), nullptr);
  for (int id : {27, -1}) {
    try {
      skeleton.FindBoneById(id);
      FAIL() << id;
    } catch (const EListError& e) {
      EXPECT_EQ(e.Message(), "List index out of bounds (" + std::to_string(id) + ")");
    }
  }
}

TEST_F(FigureSkeletonTest, AbsoluteOriginsFollowTheBoneTree) {
  skeleton.RootBoneList().UpdateAbsoluteMatrices();
  // The table's values are rounded to six decimals (π/2 as 1.570796), so the joints land
  // within a thousandth of a unit of their round positions.
  struct Expected {
    int id;
    TAffine3f origin;
  };
  const Expected joints[] = {
      {4, {50, 0, -15}},      {5, {50, 0, -20}},    {6, {50, 0, -75}},     {7, {50, 0, -160}},
      {12, {-50, 0, -160}},   {15, {0, 0, 62.5f}},  {17, {140, 0, 62.5f}}, {18, {190, 0, 62.5f}},
      {22, {-190, 0, 62.5f}}, {25, {0, 0, 108.5f}}, {26, {0, 0, 208.5f}},
  };
  for (const Expected& joint : joints) {
    SCOPED_TRACE(joint.id);
    const float* row = skeleton.FindBoneById(joint.id)->AbsoluteMatrix.m[3];
    EXPECT_TRUE(Near({row[0], row[1], row[2]}, joint.origin, 1e-3f));
  }
  EXPECT_TRUE(MatrixBitsEqual(skeleton.RootBoneList().AbsoluteMatrix, IdentityHmgMatrix));
}

TEST(Skeleton, LocalMatricesAreExact) {
  {
    TSkeleton skeleton;
    TSkeletonFrame& frame = SingleBoneFrame(skeleton, {0, -0.0f, 0}, {1.5f, -2, 3});
    TMatrix44f expected = IdentityHmgMatrix;
    expected.m[3][0] = 1.5f;
    expected.m[3][1] = -2;
    expected.m[3][2] = 3;
    EXPECT_TRUE(MatrixBitsEqual(frame.LocalMatrices()[0], expected));
  }
  {
    TSkeleton skeleton;
    TSkeletonFrame& frame = SingleBoneFrame(skeleton, {cPI / 2, 0, 0}, {0, 0, 0});
    TAffine3f turned = VectorTransformPoint({0, 1, 0}, frame.LocalMatrices()[0]);
    EXPECT_TRUE(BitsEqual(turned, TAffine3f{0, static_cast<float>(std::cos(cPI / 2)), 1}));
  }
  {
    // All three angles: X first, then Y, then Z (not the reverse).
    TSkeleton skeleton;
    TSkeletonFrame& frame = SingleBoneFrame(skeleton, {0.3f, -0.8f, 2.1f}, {4, 5, 6});
    TMatrix44f expected = EulerMatrix(0.3f, -0.8f, 2.1f);
    expected.m[3][0] = 4;
    expected.m[3][1] = 5;
    expected.m[3][2] = 6;
    EXPECT_TRUE(MatrixBitsEqual(frame.LocalMatrices()[0], expected));
    TMatrix44f reversed = MatrixMultiply(MatrixMultiply(CreateRotationMatrixZ(2.1f), CreateRotationMatrixY(-0.8f)),
                                         CreateRotationMatrixX(0.3f));
    EXPECT_GT(std::fabs(reversed.m[0][1] - expected.m[0][1]), 0.1f);
  }
  {
    // A zero quaternion normalises to the identity rotation.
    TSkeleton skeleton;
    TSkeletonFrame& frame = SingleBoneFrame(skeleton, {}, {7, 8, 9});
    frame.RotationKind = prkQuaternion;
    frame.BoneQuaternions.Add({0, 0, 0, 0});
    frame.InvalidateLocalMatrices();
    TMatrix44f expected = CreateTranslationMatrix({7, 8, 9});
    EXPECT_TRUE(MatrixBitsEqual(frame.LocalMatrices()[0], expected));
  }
}

TEST(Skeleton, AbsoluteMatrixMultipliesLocalOnTheLeft) {
  TSkeleton skeleton;
  auto* parent = new TSkeletonBone(&skeleton.RootBoneList());
  auto* child = new TSkeletonBone(parent);
  parent->Id = 0;
  child->Id = 1;
  auto* frame = new TSkeletonFrame(&skeleton.PoseFrames());
  frame->BoneRotations.Add(0, 0, 0.5f);
  frame->BonePositions.Add(1, 2, 3);
  frame->BoneRotations.Add(0.25f, 0, 0);
  frame->BonePositions.Add(10, 0, 0);
  skeleton.RootBoneList().UpdateAbsoluteMatrices();
  const TMatrix44f* local = skeleton.CurrentPose().LocalMatrices();
  EXPECT_TRUE(MatrixBitsEqual(parent->AbsoluteMatrix, local[0]));
  EXPECT_TRUE(MatrixBitsEqual(child->AbsoluteMatrix, MatrixMultiply(local[1], local[0])));

  // Pure translations add up.
  skeleton.CurrentPose().BoneRotations[0] = {};
  skeleton.CurrentPose().BoneRotations[1] = {};
  skeleton.CurrentPose().InvalidateLocalMatrices();
  skeleton.RootBoneList().UpdateAbsoluteMatrices();
  EXPECT_TRUE(
      BitsEqual(TAffine3f{child->AbsoluteMatrix.m[3][0], child->AbsoluteMatrix.m[3][1], child->AbsoluteMatrix.m[3][2]},
                TAffine3f{11, 2, 3}));
}

TEST_F(FigureSkeletonTest, CurrentPoseIsACopyOfFrameZero) {
  TSkeletonFrame& frame0 = *skeleton.PoseFrames()[0];
  EXPECT_FALSE(skeleton.HasCurrentPose());
  TSkeletonFrame& pose = skeleton.CurrentPose();
  EXPECT_NE(&pose, &frame0);
  EXPECT_EQ(pose.OwnerFrameList, nullptr);
  EXPECT_EQ(pose.Name, frame0.Name);
  EXPECT_FALSE(pose.HasLocalMatrices());
  ASSERT_EQ(pose.BoneRotations.Count(), 28);
  EXPECT_TRUE(BitsEqual(pose.BoneRotations[2], frame0.BoneRotations[2]));
  EXPECT_TRUE(BitsEqual(pose.BoneRotations[0].y, -0.0f));

  pose.BoneRotations[19].x = 1.0f;
  EXPECT_EQ(frame0.BoneRotations[19].x, 0.0f);
  skeleton.SetCurrentPoseFrom(frame0);
  EXPECT_EQ(skeleton.CurrentPose().BoneRotations[19].x, 0.0f);
}

TEST_F(FigureSkeletonTest, EditsNeedInvalidateLocalMatrices) {
  TSkeletonBone& arm = *skeleton.FindBoneById(19);
  skeleton.RootBoneList().UpdateAbsoluteMatrices();
  const TMatrix44f rest = arm.AbsoluteMatrix;

  skeleton.CurrentPose().BoneRotations[19].x = cPI / 2;
  skeleton.RootBoneList().UpdateAbsoluteMatrices();
  EXPECT_TRUE(MatrixBitsEqual(arm.AbsoluteMatrix, rest));  // the old cache is still in force

  skeleton.CurrentPose().InvalidateLocalMatrices();
  skeleton.RootBoneList().UpdateAbsoluteMatrices();
  EXPECT_FALSE(MatrixBitsEqual(arm.AbsoluteMatrix, rest));
}

TEST(Skeleton, IdTableRules) {
  TSkeleton skeleton;
  auto* first = new TSkeletonBone(&skeleton.RootBoneList());
  auto* second = new TSkeletonBone(first);
  first->Id = 3;
  second->Id = 3;
  // The walk meets the parent first; the table keeps the later bone.
  EXPECT_EQ(skeleton.RootBoneList().FindBoneById(3), first);
  EXPECT_EQ(skeleton.FindBoneById(3), second);
  EXPECT_EQ(skeleton.FindBoneById(1), nullptr);

  // Bones added after the table was built stay unknown to it until ClearSkeleton.
  auto* late = new TSkeletonBone(&skeleton.RootBoneList());
  late->Id = 2;
  EXPECT_EQ(skeleton.FindBoneById(2), nullptr);
  EXPECT_THROW(skeleton.FindBoneById(5), EListError);
  skeleton.ClearSkeleton();
  EXPECT_EQ(skeleton.RootBoneList().Count(), 0);
  EXPECT_THROW(skeleton.FindBoneById(0), EListError);
}

TEST(Skeleton, OwnershipLinks) {
  TSkeleton skeleton;
  auto* parent = new TSkeletonBone(&skeleton.RootBoneList());
  auto* child = new TSkeletonBone(parent);
  EXPECT_EQ(child->OwnerSkeleton, &skeleton);
  EXPECT_EQ(child->DisplayColor, 0xFFFFFFFFu);
  delete child;  // leaves its parent's children
  EXPECT_EQ(parent->Count(), 0);

  auto* frame = new TSkeletonFrame(&skeleton.PoseFrames());
  auto* second = new TSkeletonFrame(&skeleton.PoseFrames());
  EXPECT_EQ(skeleton.PoseFrames().IndexOf(second), 1);
  delete frame;
  EXPECT_EQ(skeleton.PoseFrames().IndexOf(second), 0);

  new TSkeletonBone(parent);
  parent->Id = 4;
  parent->Name = "arm";
  parent->Clean();
  EXPECT_EQ(parent->Id, 0);
  EXPECT_EQ(parent->Name, "");
  EXPECT_EQ(parent->Count(), 0);
}

TEST(Skeleton, CurrentPoseWithoutFramesFails) {
  TSkeleton skeleton;
  EXPECT_THROW(skeleton.CurrentPose(), EListError);
}

TEST_F(FigureSkeletonTest, ArchiveRoundTrip) {
  skeleton.FindBoneById(5)->DisplayColor = 0x80FF0000u;
  auto* quaternionFrame = new TSkeletonFrame(&skeleton.PoseFrames());
  quaternionFrame->RotationKind = prkQuaternion;
  quaternionFrame->BonePositions.Add(1, 2, 3);
  quaternionFrame->BoneQuaternions.Add({0.5f, 0.5f, 0.5f, 0.5f});

  TSkeleton copy;
  copy.LoadFromString(skeleton.SaveToString());
  EXPECT_EQ(copy.SaveToString(), skeleton.SaveToString());
  EXPECT_EQ(copy.RootBoneList().CountBones(), 28);
  TSkeletonBone* bone = copy.FindBoneById(5);
  EXPECT_EQ(bone->Name, "lf_bk_up_leg");
  EXPECT_EQ(bone->DisplayColor, 0x80FF0000u);
  EXPECT_EQ(bone->OwnerSkeleton, &copy);
  EXPECT_EQ(bone->ParentList, copy.FindBoneById(4));
  ASSERT_EQ(copy.PoseFrames().Count(), 2);
  EXPECT_EQ(copy.PoseFrames()[1]->OwnerFrameList, &copy.PoseFrames());
  EXPECT_EQ(copy.PoseFrames()[1]->RotationKind, prkQuaternion);
  EXPECT_TRUE(BitsEqual(copy.PoseFrames()[0]->BoneRotations[0].y, -0.0f));
}

TEST(Skeleton, VersionZeroFrameKeepsQuaternionsAndKind) {
  TSkeletonFrame frame;
  frame.RotationKind = prkQuaternion;
  frame.BoneQuaternions.Add({1, 0, 0, 0});
  TArchiveWriter writer;
  writer.WriteInteger(0);  // base part
  writer.WriteInteger(0);  // version 0: name and two lists only
  writer.WriteString("old");
  TAffineVectorList positions;
  positions.Add(1, 1, 1);
  positions.WriteToFiler(writer);
  positions.WriteToFiler(writer);
  frame.LoadFromString(writer.Bytes());
  EXPECT_EQ(frame.Name, "old");
  EXPECT_EQ(frame.BoneRotations.Count(), 1);
  EXPECT_EQ(frame.BoneQuaternions.Count(), 1);
  EXPECT_EQ(frame.RotationKind, prkQuaternion);
}

TEST(Skeleton, UnknownArchiveVersions) {
  // Each class's own version sits right after the parts of its base classes.
  struct Case {
    std::function<std::unique_ptr<TPersistentObject>()> make;
    std::vector<int32_t> prefix;  // the base parts as integers
    const char* message;
    int32_t version = 2;  // the first version the class does not know
  };
  const Case cases[] = {
      {[] { return std::make_unique<TSkeletonFrame>(); }, {0}, "TSkeletonFrame : unknown archive version 4", 4},
      {[] { return std::make_unique<TSkeleton>(); }, {0}, "TSkeleton : unknown archive version 2"},
      {[] { return std::make_unique<TSkeletonBoneList>(); },
       {0, 0, 0},
       "TSkeletonBoneList : unknown archive version 2"},
      {[] { return std::make_unique<TSkeletonRootBoneList>(); },
       {0, 0, 0, 0},
       "TSkeletonRootBoneList : unknown archive version 2"},
      {[] { return std::make_unique<TSkeletonBone>(); }, {0, 0, 0, 0}, "TSkeletonBone : unknown archive version 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    TArchiveWriter writer;
    for (int32_t v : c.prefix) writer.WriteInteger(v);
    writer.WriteInteger(c.version);
    auto object = c.make();
    try {
      object->LoadFromString(writer.Bytes());
      FAIL();
    } catch (const EFilerException& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(Skeleton, BoneListAcceptsOnlyBones) {
  TPersistentObjectList frames;
  frames.Add(new TSkeletonFrame());
  std::string bytes = frames.SaveToString();
  TSkeletonBoneList bones;
  EXPECT_THROW(bones.LoadFromString(bytes), EInvalidCast);
}

TEST(Skeleton, FrameArchiveMatchesTheDocumentedExample) {
  TSkeletonFrame frame;
  frame.Name = "a";
  frame.BonePositions.Add(1, 2, 3);
  frame.BoneRotations.Add(0, 0, 0);
  const unsigned char expected[] = {0, 0, 0, 0, 1, 0, 0,    0,    1, 0, 0, 0,    'a',                 //
                                    1, 0, 0, 0, 0, 0, 0x80, 0x3f, 0, 0, 0, 0x40, 0,   0, 0x40, 0x40,  //
                                    1, 0, 0, 0, 0, 0, 0,    0,    0, 0, 0, 0,    0,   0, 0,    0,     //
                                    0, 0, 0, 0, 0, 0, 0,    0};
  EXPECT_EQ(frame.SaveToString(), std::string(reinterpret_cast<const char*>(expected), sizeof expected));
}

// A skeleton owner that records what the skeleton asks of it: each request to bring the meshes
// to the bones, with the flag and a bone's absolute matrix as it was at that moment.
class TRecordingOwner : public TSkeletonOwner {
public:
  explicit TRecordingOwner(bool hasMeshes) : hasMeshes_(hasMeshes) { BuildFigureSkeleton(skeleton); }
  TSkeleton& MeshSkeleton() override { return skeleton; }
  bool HasMeshesToPose() const override { return hasMeshes_; }
  void ApplyPoseToMeshObjects(bool normalizeNormals) override {
    requests.push_back({normalizeNormals, skeleton.FindBoneById(26)->AbsoluteMatrix});
  }

  struct TRequest {
    bool normalizeNormals;
    TMatrix44f boneMatrix;
  };
  TSkeleton skeleton{this};
  std::vector<TRequest> requests;

private:
  bool hasMeshes_;
};

TEST(Skeleton, ApplyPoseToMeshesWithoutMeshObjectsComputesNothing) {
  TRecordingOwner owner(false);
  EXPECT_EQ(owner.skeleton.OwnerMesh, &owner);
  owner.skeleton.ApplyPoseToMeshes(true);
  EXPECT_TRUE(owner.requests.empty());
  EXPECT_FALSE(owner.skeleton.HasCurrentPose());
  EXPECT_TRUE(MatrixBitsEqual(owner.skeleton.FindBoneById(26)->AbsoluteMatrix, IdentityHmgMatrix));
}

TEST(Skeleton, ApplyPoseToMeshesAsksTheOwnerOnceTheAbsoluteMatricesAreComputed) {
  TRecordingOwner owner(true);
  TSkeleton& skeleton = owner.skeleton;
  skeleton.ApplyPoseToMeshes(false);
  ASSERT_EQ(owner.requests.size(), 1u);
  EXPECT_FALSE(owner.requests[0].normalizeNormals);
  const TMatrix44f posed = skeleton.FindBoneById(26)->AbsoluteMatrix;
  EXPECT_FALSE(MatrixBitsEqual(posed, IdentityHmgMatrix));
  EXPECT_TRUE(MatrixBitsEqual(owner.requests[0].boneMatrix, posed));

  // A requested application runs once, with normals normalised; a second call finds none.
  EXPECT_FALSE(skeleton.ApplyPendingPose());
  skeleton.RequestPoseApply();
  EXPECT_TRUE(skeleton.ApplyPendingPose());
  EXPECT_FALSE(skeleton.ApplyPendingPose());
  ASSERT_EQ(owner.requests.size(), 2u);
  EXPECT_TRUE(owner.requests[1].normalizeNormals);
}

TEST(Skeleton, CopyPoseFromTakesTheOtherCurrentPose) {
  TSkeleton source, target;
  BuildFigureSkeleton(source);
  BuildFigureSkeleton(target);
  source.CurrentPose().BoneRotations[19].x = 1.25f;
  target.CurrentPose().LocalMatrices();
  target.CopyPoseFrom(source);
  EXPECT_EQ(target.CurrentPose().BoneRotations[19].x, 1.25f);
  EXPECT_FALSE(target.CurrentPose().HasLocalMatrices());
  EXPECT_EQ(target.PoseFrames()[0]->BoneRotations[19].x, 0.0f);
}

TEST_F(FigureSkeletonTest, RebuiltLocalMatricesEqualAFreshBuild) {
  // The rebuild after an edit takes unchanged bones' matrices from the discarded cache; every
  // matrix must still be exactly what a frame that never had a cache computes.
  TSkeletonFrame& pose = skeleton.CurrentPose();
  pose.LocalMatrices();
  pose.BoneRotations[19].x = 0.75f;
  pose.BonePositions[24].z = 3;
  pose.InvalidateLocalMatrices();
  EXPECT_FALSE(pose.HasLocalMatrices());
  const TMatrix44f* rebuilt = pose.LocalMatrices();
  TSkeletonFrame fresh;
  fresh.Assign(pose);
  ASSERT_EQ(fresh.LocalMatrixCount(), pose.LocalMatrixCount());
  for (int i = 0; i < pose.LocalMatrixCount(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(MatrixBitsEqual(rebuilt[i], fresh.LocalMatrices()[i]));
  }
  // Switching the rotation kind rebuilds everything from the quaternions.
  pose.RotationKind = prkQuaternion;
  pose.BoneQuaternions.SetCount(pose.BoneRotations.Count());
  for (int i = 0; i < pose.BoneQuaternions.Count(); ++i) pose.BoneQuaternions[i] = {0, 0, 0, 1};
  pose.InvalidateLocalMatrices();
  EXPECT_TRUE(MatrixBitsEqual(pose.LocalMatrices()[19], CreateTranslationMatrix(pose.BonePositions[19])));
}

// A bone's scale acts along its own axes before its rotation, and so reaches its children's
// positions; a frame without scales is the rigid frame it always was.
TEST(Skeleton, ScalesActAlongTheBonesOwnAxesAndReachItsChildren) {
  TSkeleton skeleton;
  auto* parent = new TSkeletonBone(&skeleton.RootBoneList());
  auto* child = new TSkeletonBone(parent);
  parent->Id = 0;
  child->Id = 1;
  auto* frame = new TSkeletonFrame(&skeleton.PoseFrames());
  frame->BoneRotations.Add(0, 0, 0.5f);
  frame->BonePositions.Add(1, 2, 3);
  frame->BoneRotations.Add(0, 0, 0);
  frame->BonePositions.Add(4, 0, 0);
  const TMatrix44f rigid = frame->LocalMatrices()[0];
  frame->BoneScales.Add(2, 3, 5);  // bone 1 is past the list: scale 1
  frame->InvalidateLocalMatrices();
  skeleton.RootBoneList().UpdateAbsoluteMatrices();
  TMatrix44f expected = MatrixMultiply(CreateScaleMatrix({2, 3, 5}), rigid);
  EXPECT_TRUE(MatrixBitsEqual(parent->AbsoluteMatrix, expected));
  // The child's (4, 0, 0) is stretched to (8, 0, 0) in the parent's turned frame.
  const TAffine3f origin{child->AbsoluteMatrix.m[3][0], child->AbsoluteMatrix.m[3][1], child->AbsoluteMatrix.m[3][2]};
  EXPECT_TRUE(BitsEqual(origin, VectorTransformPoint({8, 0, 0}, rigid)));

  // A rebuild after only a scale changed does not keep the old matrix.
  skeleton.CurrentPose().LocalMatrices();
  skeleton.CurrentPose().BoneScales[0] = {1, 1, 1};
  skeleton.CurrentPose().InvalidateLocalMatrices();
  EXPECT_TRUE(MatrixBitsEqual(skeleton.CurrentPose().LocalMatrices()[0], rigid));
}

TEST(Skeleton, ScalesSurviveTheArchiveAndInterpolate) {
  TSkeleton skeleton;
  auto* bone = new TSkeletonBone(&skeleton.RootBoneList());
  bone->Id = 0;
  auto* rigid = new TSkeletonFrame(&skeleton.PoseFrames());
  rigid->BonePositions.Add(0, 0, 0);
  rigid->BoneRotations.Add(0, 0, 0);
  auto* scaled = new TSkeletonFrame(&skeleton.PoseFrames());
  scaled->BonePositions.Add(0, 0, 0);
  scaled->BoneRotations.Add(0, 0, 0);
  scaled->BoneScales.Add(3, 5, 0.5f);

  TSkeletonFrame copy;
  copy.LoadFromString(scaled->SaveToString());
  ASSERT_EQ(copy.BoneScales.Count(), 1);
  EXPECT_TRUE(BitsEqual(copy.BoneScales[0], TAffine3f{3, 5, 0.5f}));
  EXPECT_EQ(scaled->SaveToString().substr(4, 4), std::string("\2\0\0\0", 4));
  EXPECT_EQ(rigid->SaveToString().substr(4, 4), std::string("\1\0\0\0", 4));
  // Reading a rigid frame into a scaled one drops the old scales.
  copy.LoadFromString(rigid->SaveToString());
  EXPECT_EQ(copy.BoneScales.Count(), 0);

  // Halfway from the rigid frame (scale 1) to the scaled one; two rigid frames stay rigid.
  skeleton.LerpPose(0, 1, 0.5f);
  ASSERT_EQ(skeleton.CurrentPose().BoneScales.Count(), 1);
  EXPECT_TRUE(BitsEqual(skeleton.CurrentPose().BoneScales[0], TAffine3f{2, 3, 0.75f}));
  skeleton.BlendPoses({{1, 0, 0.5f}, {0, 0, 0}});
  EXPECT_TRUE(BitsEqual(skeleton.CurrentPose().BoneScales[0], TAffine3f{2, 3, 0.75f}));
  skeleton.LerpPose(0, 0, 0.5f);
  EXPECT_EQ(skeleton.CurrentPose().BoneScales.Count(), 0);
}

// Morph weights go through the archive (and so through copies) bit for bit, version 3 only
// where a frame has them, and blend between frames: linearly, a channel only one frame has
// keeping its weight, the first entry's frames alone when poses are blended.
TEST(Skeleton, FramesKeepAndBlendTheirMorphWeights) {
  TSkeleton skeleton;
  auto* bone = new TSkeletonBone(&skeleton.RootBoneList());
  bone->Id = 0;
  auto* plain = new TSkeletonFrame(&skeleton.PoseFrames());
  plain->BonePositions.Add(0, 0, 0);
  plain->BoneRotations.Add(0, 0, 0);
  auto* first = new TSkeletonFrame(&skeleton.PoseFrames());
  first->BonePositions.Add(0, 0, 0);
  first->BoneRotations.Add(0, 0, 0);
  first->MorphWeights = {0.1f, -2, 0.75f};
  auto* second = new TSkeletonFrame(&skeleton.PoseFrames());
  second->BonePositions.Add(0, 0, 0);
  second->BoneRotations.Add(0, 0, 0);
  second->MorphWeights = {1, 2};

  TSkeletonFrame copy;
  copy.LoadFromString(first->SaveToString());
  EXPECT_EQ(copy.MorphWeights, first->MorphWeights);
  EXPECT_EQ(copy.BoneScales.Count(), 0);
  EXPECT_EQ(first->SaveToString().substr(4, 4), std::string("\3\0\0\0", 4));
  EXPECT_EQ(plain->SaveToString().substr(4, 4), std::string("\1\0\0\0", 4));
  copy.LoadFromString(plain->SaveToString());
  EXPECT_TRUE(copy.MorphWeights.empty());

  skeleton.LerpPose(1, 2, 0.5f);
  EXPECT_EQ(skeleton.CurrentPose().MorphWeights, (std::vector<float>{0.1f + 0.5f * (1 - 0.1f), 0, 0.75f}));
  skeleton.LerpPose(1, 2, 1);
  EXPECT_EQ(skeleton.CurrentPose().MorphWeights, (std::vector<float>{1, 2, 0.75f}));
  skeleton.BlendPoses({{2, 1, 0.25f}, {0, 0, 0}});
  EXPECT_EQ(skeleton.CurrentPose().MorphWeights,
            (std::vector<float>{1 + 0.25f * (0.1f - 1), 2 + 0.25f * (-2 - 2), 0.75f}));
  skeleton.LerpPose(0, 0, 0.5f);
  EXPECT_TRUE(skeleton.CurrentPose().MorphWeights.empty());
}

// Pose blending: LerpPose and BlendPoses.

namespace {

// A skeleton with frames of two bones each, built from (position, rotation) pairs.
class PoseBlendTest : public ::testing::Test {
protected:
  TSkeletonFrame& AddFrame(std::initializer_list<std::pair<TAffine3f, TAffine3f>> bones) {
    auto* frame = new TSkeletonFrame(&skeleton.PoseFrames());
    for (const auto& [position, rotation] : bones) {
      frame->BonePositions.Add(position);
      frame->BoneRotations.Add(rotation);
    }
    return *frame;
  }
  TSkeleton skeleton;
};

// Quaternions within 1e-6 per component: the single-precision arccosine, sines and square
// roots of slerp and normalisation on the way.
::testing::AssertionResult QuaternionNear(const TQuaternion4f& a, const TQuaternion4f& b) {
  if (std::fabs(a.x - b.x) <= 1e-6f && std::fabs(a.y - b.y) <= 1e-6f && std::fabs(a.z - b.z) <= 1e-6f &&
      std::fabs(a.w - b.w) <= 1e-6f)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ", " << a.w << ") vs (" << b.x
                                       << ", " << b.y << ", " << b.z << ", " << b.w << ")";
}

}  // namespace

// Tolerance for rotations that pass through single-precision quaternions and matrices.
constexpr float kAngleTolerance = 2e-6f;

TEST_F(PoseBlendTest, LerpPoseEndsCopyAndPositionsInterpolateLinearly) {
  AddFrame({{{0, 0, 0}, {0, -0.0f, 0.3f}}, {{1, 1, 1}, {0, 0, 0}}});
  AddFrame({{{10, 0, 0}, {0, 0, cPI / 2}}, {{1, 1, 1}, {0, 0.2f, 0}}});
  const TSkeletonFrame& f0 = *skeleton.PoseFrames()[0];
  const TSkeletonFrame& f1 = *skeleton.PoseFrames()[1];

  skeleton.LerpPose(0, 1, 0);
  EXPECT_TRUE(BitsEqual(skeleton.CurrentPose().BoneRotations[0], f0.BoneRotations[0]));
  skeleton.LerpPose(0, 1, 1);
  EXPECT_TRUE(BitsEqual(skeleton.CurrentPose().BoneRotations[0], f1.BoneRotations[0]));
  skeleton.LerpPose(1, 1, 0.5f);
  EXPECT_TRUE(BitsEqual(skeleton.CurrentPose().BoneRotations[1], f1.BoneRotations[1]));

  // Turns about one axis interpolate their angle: 0.3 + t·(π/2 − 0.3) about Z, t·0.2 about Y.
  struct Case {
    float t;
    TAffine3f position, rotation0, rotation1;
  };
  const Case cases[] = {
      {0.25f, {2.5f, 0, 0}, {0, 0, 0.61769908f}, {0, 0.05f, 0}},
      {0.75f, {7.5f, 0, 0}, {0, 0, 1.25309725f}, {0, 0.15f, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    skeleton.LerpPose(0, 1, c.t);
    const TSkeletonFrame& pose = skeleton.CurrentPose();
    EXPECT_TRUE(BitsEqual(pose.BonePositions[0], c.position));
    EXPECT_TRUE(Near(pose.BoneRotations[0], c.rotation0, kAngleTolerance));
    EXPECT_TRUE(Near(pose.BoneRotations[1], c.rotation1, kAngleTolerance));
    EXPECT_EQ(pose.BoneQuaternions.Count(), 0);
    EXPECT_EQ(pose.Name, "");
    EXPECT_FALSE(pose.HasLocalMatrices());
  }
}

TEST_F(PoseBlendTest, LerpPoseInQuaternionModeSlerps) {
  TSkeletonFrame& a = AddFrame({{{0, 0, 0}, {}}});
  TSkeletonFrame& b = AddFrame({{{0, 0, 0}, {}}});
  for (TSkeletonFrame* f : {&a, &b}) f->RotationKind = prkQuaternion;
  a.BoneQuaternions.Add({0, 0, 0, 1});
  b.BoneQuaternions.Add({0, 0, 0.70710677f, 0.70710677f});  // 90° about Z
  // t of the way from no turn to 90° about Z: (0, 0, sin h, cos h) with h = t · 45°.
  struct Case {
    float t;
    TQuaternion4f expected;
  };
  const Case cases[] = {
      {0.25f, {0, 0, 0.19509032f, 0.98078528f}},
      {0.5f, {0, 0, 0.38268343f, 0.92387953f}},
      {0.75f, {0, 0, 0.55557023f, 0.83146961f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    skeleton.LerpPose(0, 1, c.t);
    const TSkeletonFrame& pose = skeleton.CurrentPose();
    EXPECT_EQ(pose.RotationKind, prkQuaternion);
    EXPECT_EQ(pose.BoneRotations.Count(), 0);
    EXPECT_TRUE(QuaternionNear(pose.BoneQuaternions[0], c.expected));
  }
}

TEST_F(PoseBlendTest, BlendPosesWithoutEntriesRaisesTheAssertion) {
  AddFrame({{{1, 2, 3}, {}}});
  try {
    skeleton.BlendPoses({});
    FAIL();
  } catch (const EAssertionFailed& e) {
    EXPECT_STREQ(e.what(), "Assertion failure (Source\\GLVectorFileObjects, line 3003)");
  }
  EXPECT_FALSE(skeleton.HasCurrentPose());
}

TEST_F(PoseBlendTest, BlendPosesAddsFurtherEntriesAtFullStrength) {
  AddFrame({{{2, 4, 6}, {0.25f, 0, 0}}});
  AddFrame({{{2, 4, 6}, {0.25f, 0, 0}}});

  // One entry is LerpPose, even with weight 0.
  TPoseBlendEntry only{0, 1, 0.5f, 0};
  skeleton.BlendPoses({only});
  EXPECT_TRUE(BitsEqual(skeleton.CurrentPose().BonePositions[0], TAffine3f{2, 4, 6}));

  // Two identical entries double positions and angles.
  TPoseBlendEntry e{0, 1, 0, 1};
  skeleton.BlendPoses({e, e});
  EXPECT_TRUE(BitsEqual(skeleton.CurrentPose().BonePositions[0], TAffine3f{4, 8, 12}));
  EXPECT_TRUE(BitsEqual(skeleton.CurrentPose().BoneRotations[0], TAffine3f{0.5f, 0, 0}));

  // A first weight of 0.5 halves the first entry's positions, not its rotations; the
  // weight of later entries is not used.
  TPoseBlendEntry half{0, 0, 0, 0.5f};
  TPoseBlendEntry ignoredWeight{0, 0, 0, 0};
  skeleton.BlendPoses({half, ignoredWeight});
  EXPECT_TRUE(BitsEqual(skeleton.CurrentPose().BonePositions[0], TAffine3f{3, 6, 9}));
  EXPECT_TRUE(BitsEqual(skeleton.CurrentPose().BoneRotations[0], TAffine3f{0.5f, 0, 0}));

  // Overrides replace the further entry's interpolation; they may be longer.
  TAffineVectorList positions, rotations;
  positions.Add(1, 1, 1);
  positions.Add(9, 9, 9);
  rotations.Add(0, 0.5f, 0);
  TPoseBlendEntry overriding{0, 1, 0, 1, &positions, &rotations, nullptr};
  skeleton.BlendPoses({e, overriding});
  EXPECT_TRUE(BitsEqual(skeleton.CurrentPose().BonePositions[0], TAffine3f{3, 5, 7}));
  EXPECT_TRUE(BitsEqual(skeleton.CurrentPose().BoneRotations[0], TAffine3f{0.25f, 0.5f, 0}));
}

TEST_F(PoseBlendTest, EachFurtherEntryInterpolatesItsOwnFramesByItsOwnAmount) {
  // Positions along different axes and turns about Z only, so every share is plain to see.
  AddFrame({{{0, 0, 0}, {0, 0, 0}}});
  AddFrame({{{8, 0, 0}, {0, 0, 0.4f}}});
  AddFrame({{{0, 16, 0}, {0, 0, 0.8f}}});
  // Frame 0 → 1 by 0.25: position (2, 0, 0), angle 0.1.
  // Frame 0 → 2 by 0.75: position (0, 12, 0), angle 0.6.
  // Frame 2 → 1 by 0.5:  position (4, 8, 0), angle 0.6.
  skeleton.BlendPoses({{0, 1, 0.25f, 1}, {0, 2, 0.75f, 1}, {2, 1, 0.5f, 0.5f}});
  const TSkeletonFrame& pose = skeleton.CurrentPose();
  EXPECT_TRUE(BitsEqual(pose.BonePositions[0], TAffine3f{6, 20, 0}));
  EXPECT_TRUE(Near(pose.BoneRotations[0], TAffine3f{0, 0, 1.3f}, kAngleTolerance));
}

TEST_F(PoseBlendTest, BlendPosesComposesQuaternionsFirstEntryFirst) {
  // 90° about X, then further turns about Z: X and Z do not commute, so the order shows.
  const float h = 0.70710677f;  // √½
  TSkeletonFrame& aboutX = AddFrame({{{0, 0, 0}, {}}});
  TSkeletonFrame& none = AddFrame({{{0, 0, 0}, {}}});
  TSkeletonFrame& aboutZ = AddFrame({{{0, 0, 0}, {}}});
  for (TSkeletonFrame* f : {&aboutX, &none, &aboutZ}) f->RotationKind = prkQuaternion;
  aboutX.BoneQuaternions.Add({h, 0, 0, h});
  none.BoneQuaternions.Add({0, 0, 0, 1});
  aboutZ.BoneQuaternions.Add({0, 0, h, h});

  // An override of 90° about Z, unnormalised and with a negative w: it is normalised and
  // negated to (0, 0, √½, √½) first. (√½, 0, 0, √½) · (0, 0, √½, √½) = (½, −½, ½, ½);
  // the other order would give (½, ½, ½, ½).
  TQuaternionList turnAboutZ;
  turnAboutZ.Add({0, 0, -2, -2});
  skeleton.BlendPoses({{0, 0, 0, 1}, {0, 0, 0, 1, nullptr, nullptr, &turnAboutZ}});
  EXPECT_TRUE(QuaternionNear(skeleton.CurrentPose().BoneQuaternions[0], {0.5f, -0.5f, 0.5f, 0.5f}));

  // A further entry from no turn towards 90° about Z by 0.25 is 22.5° about Z,
  // (0, 0, sin 11.25°, cos 11.25°); composed after the first entry's quarter turn about X:
  // (√½·cos 11.25°, −√½·sin 11.25°, √½·sin 11.25°, √½·cos 11.25°).
  skeleton.BlendPoses({{0, 0, 0, 1}, {1, 2, 0.25f, 1}});
  EXPECT_TRUE(
      QuaternionNear(skeleton.CurrentPose().BoneQuaternions[0], {0.69351992f, -0.13794969f, 0.13794969f, 0.69351992f}));
}

TEST_F(PoseBlendTest, MismatchedFramesAndFrameNumbersFail) {
  AddFrame({{{0, 0, 0}, {}}});
  AddFrame({{{0, 0, 0}, {}}, {{0, 0, 0}, {}}});
  EXPECT_THROW(skeleton.LerpPose(0, 1, 0.5f), EAssertionFailed);
  // The failed call has already replaced the current pose: nothing is rolled back.
  EXPECT_TRUE(skeleton.HasCurrentPose());
  try {
    skeleton.LerpPose(0, 7, 0.5f);
    FAIL();
  } catch (const EListError& e) {
    EXPECT_STREQ(e.what(), "List index out of bounds (7)");
  }
}

// A list archive with an empty entry (a nameless class): the skeleton's lists reach every item,
// so they refuse it while reading.
TEST(MeshArchiveEmptyEntry, SkeletonListsRefuseIt) {
  ExpectListsRefuseAnEmptyEntry<TSkeletonBoneList, TSkeletonFrameList>();
}

TEST(MeshArchiveEmptyEntry, AFrameListKeepsTheFramesBeforeTheEmptyEntryAndNoNull) {
  TSkeletonFrame frame;
  frame.BonePositions.Add(1, 2, 3);
  frame.BoneRotations.Add(0, 0, 0);
  const std::string frameBytes = frame.SaveToString();
  TArchiveWriter writer;
  writer.WriteInteger(0);
  writer.WriteInteger(0);
  writer.WriteInteger(2);
  writer.WriteString("TSkeletonFrame");
  writer.WriteBytes(frameBytes.data(), frameBytes.size());
  writer.WriteString("");

  TSkeleton skeleton;
  EXPECT_THROW(skeleton.PoseFrames().LoadFromString(writer.Bytes()), EInvalidCast);
  ASSERT_EQ(skeleton.PoseFrames().Count(), 1);
  ASSERT_NE(skeleton.PoseFrames()[0], nullptr);
  EXPECT_EQ(skeleton.PoseFrames()[0]->OwnerFrameList, &skeleton.PoseFrames());
  // The current pose is built from the frame that was read whole.
  EXPECT_EQ(skeleton.CurrentPose().BonePositions.Count(), 1);
}
