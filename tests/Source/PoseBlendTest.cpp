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
