// The figure's mirror pairs posed on its real skeleton, mirror edits with them, and the keys of a
// model's rest pose.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "Motion/MotionDocument.h"
#include "Motion/MotionPose.h"
#include "Motors/MotorDispatch.h"
#include "Motors/MotorMap.h"
#include "Skeleton/Skeleton.h"
#include "Skeleton/SkeletonBone.h"
#include "Skeleton/SkeletonJoint.h"
#include "support/FigureSkeleton.h"

namespace {

using TMatrix3 = std::array<std::array<double, 3>, 3>;

TMatrix3 Multiply(const TMatrix3& a, const TMatrix3& b) {
  TMatrix3 product{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) product[i][j] += a[i][k] * b[k][j];
  return product;
}

TMatrix3 Transposed(const TMatrix3& a) {
  TMatrix3 t{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) t[i][j] = a[j][i];
  return t;
}

TMatrix3 BoneRotation(TSkeleton& skeleton, int bone) {
  skeleton.RootBoneList().UpdateAbsoluteMatrices();
  const TMatrix44f& m = skeleton.FindBoneById(bone)->AbsoluteMatrix;
  TMatrix3 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = m.m[i][j];
  return r;
}

// What the figure's motors change: its skeleton, its position and its face numbers.
struct TFigure : TMotorTarget {
  TFigure() { BuildFigureSkeleton(skeleton); }
  TSkeleton& MotorSkeleton() override { return skeleton; }
  void SetActorPositionCoordinate(int axis, float coordinate) override { position[axis] = coordinate; }
  std::int32_t& FaceNumber(TFaceField field) override { return face[field]; }
  void ComposeFace(std::int32_t, std::int32_t, std::int32_t, std::int32_t) override {}

  TSkeleton skeleton;
  TAffine3f position{};
  std::array<std::int32_t, 4> face{5, 1, 0, 0};  // by TFaceField
};

// One motor of the figure at a value: the turn in model space it gives its bone from the rest
// pose, the position and the face.
struct TPosed {
  TMatrix3 Turn{};
  TAffine3f Position{};
  std::array<std::int32_t, 4> Face{};
};

TPosed Posed(int motor, double value) {
  TFigure figure;
  const TMotorEntry& row = MotorTable[static_cast<std::size_t>(motor)];
  const TMatrix3 rest = BoneRotation(figure.skeleton, row.Entry);
  HandleMotorValue(FigureTableMap(), static_cast<std::uint32_t>(motor), value, figure);
  return {Multiply(Transposed(rest), BoneRotation(figure.skeleton, row.Entry)), figure.position, figure.face};
}

std::vector<std::array<float, 3>> Angles(const TSkeletonFrame& frame) {
  std::vector<std::array<float, 3>> angles;
  for (int i = 0; i < frame.BoneRotations.Count(); ++i)
    angles.push_back({frame.BoneRotations[i][0], frame.BoneRotations[i][1], frame.BoneRotations[i][2]});
  return angles;
}

// The reflection across the figure's left-right plane x = 0 (its left side is at +x).
constexpr std::array<double, 3> cReflection = {-1, 1, 1};

}  // namespace

TEST(FigureMirror, EveryMotorsMirrorIsTheMirrorImageOnTheSkeleton) {
  // Each motor posed alone, and its mirror (itself, copied, where the table names none) posed at
  // the mirrored value: the mirror's turn is the original's reflected (R -> M R M), its position
  // reflected, and its face the same with the pupils' left and right swapped. The turns match to
  // 1e-4, what the single-precision rest angles (1.570796 for pi/2) and matrices leave.
  const TMirrorTable table = MirrorTableFor(FigureTableMap());
  for (int motor = 0; motor < cMotorCount; ++motor) {
    const TMirrorTable::TEntry entry = table.Of(motor);
    const int mirror = entry.Motor < 0 ? motor : entry.Motor;
    EXPECT_EQ(table.Of(mirror).Motor, entry.Motor < 0 ? -1 : motor) << "motor " << motor << ": pairs both ways";
    for (const double value : {0.0, 40.0, 101.25, 170.0, 254.0}) {
      SCOPED_TRACE(::testing::Message() << "motor " << motor << " (mirror " << mirror << ") at " << value);
      const TPosed original = Posed(motor, value);
      const TPosed mirrored = Posed(mirror, TMirrorTable::Mirrored(value, entry.Sign));
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
          EXPECT_NEAR(mirrored.Turn[i][j], cReflection[i] * original.Turn[i][j] * cReflection[j], 1e-4)
              << i << "," << j;
      for (int axis = 0; axis < 3; ++axis)
        EXPECT_EQ(mirrored.Position[axis], static_cast<float>(cReflection[axis]) * original.Position[axis])
            << "axis " << axis;
      EXPECT_EQ(mirrored.Face[ffPupilShiftX], -original.Face[ffPupilShiftX]);
      EXPECT_EQ(mirrored.Face[ffPupilShiftY], original.Face[ffPupilShiftY]);
      EXPECT_EQ(mirrored.Face[ffEyeNumber], original.Face[ffEyeNumber]);
      EXPECT_EQ(mirrored.Face[ffMouthNumber], original.Face[ffMouthNumber]);
    }
  }
  // The map the window builds for the figure carries the same pairs.
  TSkeleton skeleton;
  BuildFigureSkeleton(skeleton);
  EXPECT_EQ(MirrorTableFor(BuiltInMotorMap(skeleton)), table);
}

TEST(FigureMirror, MirrorEditsCopyToTheOtherSideAndSwapPairs) {
  const TMirrorTable table = MirrorTableFor(FigureTableMap());
  const TMotion start = ParseMotion("motion 1\n"
                                    "key 0 1=150/smooth 9=100 0=60/ramp:300 4=100 3=7\n"
                                    "key 500 5=200/step\n");
  const struct {
    const char* Name;
    std::vector<TKeyRef> Refs;
    const char* Expected;
    std::vector<TKeyRef> Written;
  } cases[] = {
      {"one side copied with its sign and interpolation: the left arm's new key after the others",
       {{0, 0}},
       "motion 1\nkey 0 1=150/smooth 9=100 0=60/ramp:300 4=100 3=7 8=194/ramp:300\nkey 500 5=200/step\n",
       {{0, 8}}},
      {"a pair in the selection swaps, each from the other's original",
       {{0, 1}, {0, 9}},
       "motion 1\nkey 0 1=100 9=150/smooth 0=60/ramp:300 4=100 3=7\nkey 500 5=200/step\n",
       {{0, 1}, {0, 9}}},
      {"a turn about the centre line turns the other way in place; a motor without a mirror is left",
       {{0, 4}, {0, 3}},
       "motion 1\nkey 0 1=150/smooth 9=100 0=60/ramp:300 4=154 3=7\nkey 500 5=200/step\n",
       {{0, 4}}},
      {"a leg at another time replaces nothing else",
       {{500, 5}},
       "motion 1\nkey 0 1=150/smooth 9=100 0=60/ramp:300 4=100 3=7\nkey 500 5=200/step 13=54/step\n",
       {{500, 13}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TMotionDocument document(start);
    EXPECT_EQ(document.Mirror(c.Refs, table), c.Written);
    EXPECT_EQ(WriteMotion(document.Motion()), c.Expected);
    EXPECT_EQ(document.UndoName(), "Mirror");
    document.Undo();
    EXPECT_EQ(document.Motion(), start);
  }
}

TEST(RestPoseKeyframe, KeysTheFiguresRestPoseAndPositionsAtTheCentre) {
  TFigure figure;
  const TMotorMap map = BuiltInMotorMap(figure.skeleton);
  HandleMotorValue(map, 1, 200, figure);  // a pose that is not the rest pose, which stays
  const std::vector<std::array<float, 3>> posed = Angles(figure.skeleton.CurrentPose());
  const TKeyframe key = RestPoseKeyframe(map, figure.skeleton, 250);
  EXPECT_EQ(key.Milliseconds, 250);
  std::vector<int> motors;
  for (const TMotorKey& motor : key.Motors) {
    motors.push_back(motor.Motor);
    EXPECT_EQ(motor.Interpolation, TInterpolation::Linear);
    EXPECT_EQ(motor.Value, 127) << "motor " << motor.Motor;  // the figure rests at the centre
  }
  // Every joint motor and the three positions; not motor 3 (unused) nor the face.
  EXPECT_EQ(motors, (std::vector<int>{0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21}));
  EXPECT_EQ(Angles(figure.skeleton.CurrentPose()), posed);

  // Played on a figure posed elsewhere, the key gives back the rest angles (those the model file
  // stores as 0.000001 to 0.000003 rad come back as 0) and the position at the origin.
  TFigure played;
  for (int motor = 0; motor < cMotorCount; ++motor)
    HandleMotorValue(map, static_cast<std::uint32_t>(motor), 30, played);
  for (const TMotorKey& motor : key.Motors)
    HandleMotorValue(map, static_cast<std::uint32_t>(motor.Motor), motor.Value, played);
  const TSkeletonFrame& rest = *played.skeleton.PoseFrames()[0];
  for (int i = 0; i < rest.BoneRotations.Count(); ++i)
    for (int axis = 0; axis < 3; ++axis)
      EXPECT_NEAR(played.skeleton.CurrentPose().BoneRotations[i][axis], rest.BoneRotations[i][axis], 1e-5)
          << "bone " << i;
  for (int axis = 0; axis < 3; ++axis) EXPECT_EQ(played.position[axis], 0.0f);
}

TEST(RestPoseKeyframe, KeysAJointAtItsZeroHeldWithinItsLimits) {
  TFigure figure;
  for (const double lower : {0.25, 0.255}) {
    TSkeletonJoint joint;
    joint.Name = "knee";
    joint.Type = sjtRevolute;
    joint.BoneId = 6;
    joint.HasLimits = true;
    joint.Lower = lower;
    joint.Upper = 1.25;
    joint.Value = 0.75;
    figure.skeleton.Joints.push_back(joint);
  }
  TMotorMap map;
  for (int motor : {2, 3}) {
    map[motor].JointIndex = motor - 2;
    map[motor].JointStep = 0.01;
    map[motor].JointCentre = 0.5;
  }
  const TKeyframe key = RestPoseKeyframe(map, figure.skeleton);
  ASSERT_EQ(key.Motors.size(), 2u);
  EXPECT_EQ(key.Motors[0].Motor, 2);
  EXPECT_EQ(key.Motors[0].Value, 102);  // 25 steps below the centre, whole though 0.01 is inexact
  EXPECT_EQ(key.Motors[1].Motor, 3);
  EXPECT_NEAR(key.Motors[1].Value, 102.5, 1e-9);  // a rest between two steps keeps its fraction
  for (const TSkeletonJoint& joint : figure.skeleton.Joints) EXPECT_EQ(joint.Value, 0.75);  // as they were
}
