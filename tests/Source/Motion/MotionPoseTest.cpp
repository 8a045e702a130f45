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

TMatrix3 Multiply(const TMatrix3& a, const TMatrix3& b)
{
  TMatrix3 product{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k)
        product[i][j] += a[i][k] * b[k][j];
  return product;
}

TMatrix3 Transposed(const TMatrix3& a)
{
  TMatrix3 t{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      t[i][j] = a[j][i];
  return t;
}

TMatrix3 BoneRotation(TSkeleton& skeleton, int bone)
{
  skeleton.RootBoneList().UpdateAbsoluteMatrices();
  const TMatrix44f& m = skeleton.FindBoneById(bone)->AbsoluteMatrix;
  TMatrix3 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      r[i][j] = m.m[i][j];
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

TPosed Posed(int motor, double value)
{
  TFigure figure;
  const TMotorEntry& row = MotorTable[static_cast<std::size_t>(motor)];
  const TMatrix3 rest = BoneRotation(figure.skeleton, row.Entry);
  HandleMotorValue(FigureTableMap(), static_cast<std::uint32_t>(motor), value, figure);
  return {Multiply(Transposed(rest), BoneRotation(figure.skeleton, row.Entry)), figure.position, figure.face};
}

// The reflection across the figure's left-right plane x = 0 (its left side is at +x).
constexpr std::array<double, 3> cReflection = {-1, 1, 1};

} // namespace

TEST(FigureMirror, EveryMotorsMirrorIsTheMirrorImageOnTheSkeleton)
{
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
          EXPECT_NEAR(mirrored.Turn[i][j], cReflection[i] * original.Turn[i][j] * cReflection[j], 1e-4) << i << "," << j;
      for (int axis = 0; axis < 3; ++axis)
        EXPECT_EQ(mirrored.Position[axis], static_cast<float>(cReflection[axis]) * original.Position[axis]) << "axis " << axis;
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
