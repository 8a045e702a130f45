#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "Platform/Errors.h"
#include "Skeleton.h"
#include "support/Tolerance.h"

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

}  // namespace

TEST_F(PoseBlendTest, LerpPoseEndsCopyAndPositionsInterpolateLinearly) {
  AddFrame({{{0, 0, 0}, {0.1f, -0.0f, 0.3f}}, {{1, 1, 1}, {0, 0, 0}}});
  AddFrame({{{10, 0, 0}, {0, 0, cPI / 2}}, {{1, 1, 1}, {0, 0.2f, 0}}});
  const TSkeletonFrame& f0 = *skeleton.PoseFrames()[0];
  const TSkeletonFrame& f1 = *skeleton.PoseFrames()[1];

  skeleton.LerpPose(0, 1, 0);
  EXPECT_TRUE(BitsEqual(skeleton.CurrentPose().BoneRotations[0], f0.BoneRotations[0]));
  skeleton.LerpPose(0, 1, 1);
  EXPECT_TRUE(BitsEqual(skeleton.CurrentPose().BoneRotations[0], f1.BoneRotations[0]));
  skeleton.LerpPose(1, 1, 0.5f);
  EXPECT_TRUE(BitsEqual(skeleton.CurrentPose().BoneRotations[1], f1.BoneRotations[1]));

  skeleton.LerpPose(0, 1, 0.25f);
  const TSkeletonFrame& pose = skeleton.CurrentPose();
  EXPECT_TRUE(BitsEqual(pose.BonePositions[0], TAffine3f{2.5f, 0, 0}));
  EXPECT_TRUE(BitsEqual(pose.BoneRotations[0], EulerInterpolate(f0.BoneRotations[0], f1.BoneRotations[0], 0.25f)));
  EXPECT_EQ(pose.BoneQuaternions.Count(), 0);
  EXPECT_EQ(pose.Name, "");
  EXPECT_FALSE(pose.HasLocalMatrices());
}

TEST_F(PoseBlendTest, LerpPoseInQuaternionModeSlerps) {
  TSkeletonFrame& a = AddFrame({{{0, 0, 0}, {}}});
  TSkeletonFrame& b = AddFrame({{{0, 0, 0}, {}}});
  for (TSkeletonFrame* f : {&a, &b}) f->RotationKind = prkQuaternion;
  a.BoneQuaternions.Add({0, 0, 0, 1});
  b.BoneQuaternions.Add(QuaternionFromAngleAxis(90, {0, 0, 1}));
  skeleton.LerpPose(0, 1, 0.5f);
  const TSkeletonFrame& pose = skeleton.CurrentPose();
  EXPECT_EQ(pose.RotationKind, prkQuaternion);
  EXPECT_EQ(pose.BoneRotations.Count(), 0);
  EXPECT_TRUE(BitsEqual(pose.BoneQuaternions[0], QuaternionSlerp(a.BoneQuaternions[0], b.BoneQuaternions[0], 0.5f)));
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

TEST_F(PoseBlendTest, BlendPosesComposesQuaternions) {
  TSkeletonFrame& a = AddFrame({{{0, 0, 0}, {}}});
  a.RotationKind = prkQuaternion;
  a.BoneQuaternions.Add(QuaternionFromAngleAxis(30, {0, 0, 1}));
  TQuaternionList extra;
  extra.Add({0, 0, -0.5f, -0.8660254f});  // 60° about Z with a negative w: normalised and negated
  TPoseBlendEntry first{0, 0, 0, 1};
  TPoseBlendEntry second{0, 0, 0, 1, nullptr, nullptr, &extra};
  skeleton.BlendPoses({first, second});
  TQuaternion4f q = skeleton.CurrentPose().BoneQuaternions[0];
  TQuaternion4f firstPose = QuaternionSlerp(a.BoneQuaternions[0], a.BoneQuaternions[0], 0);
  TQuaternion4f expected = QuaternionMultiply(firstPose, QuaternionSlerp({}, extra[0], 1));
  EXPECT_TRUE(BitsEqual(q, expected));
  // 30° + 60° = 90° about Z (up to sign).
  EXPECT_NEAR(std::fabs(q.z), std::sqrt(0.5f), 1e-6f);
  EXPECT_NEAR(std::fabs(q.w), std::sqrt(0.5f), 1e-6f);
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
