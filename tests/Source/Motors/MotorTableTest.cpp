/*
 * Checks how a motor number and value become joint angles, positions and face numbers, and what
 * each command changes on a figure. The pure mappings come first, with 127 as the centre value;
 * later tests send commands to a recording target and compare pose, position, face numbers and
 * compositions with expected results. The last group calls the joint functions directly, covering
 * re-skinning, missing entries or frames and the motor descriptions. Most float checks compare
 * bits rather than using a tolerance, so a change in rounding or in the order of arithmetic can
 * fail them. Tests build their own figure or skeleton, so no pose carries over between them.
 */
#include "Motors/MotorDispatch.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "Scene/BaseMesh.h"
#include "Platform/Errors.h"
#include "Skeleton/Skeleton.h"
#include "Skeleton/SkeletonBone.h"
#include "Skinning/SkeletonMeshObject.h"
#include "support/FigureSkeleton.h"
#include "support/Tolerance.h"

namespace {

// Both ends of the value range are used because v − 127 does not fit in 32 bits for cMin.
constexpr std::int32_t cMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t cMax = std::numeric_limits<std::int32_t>::max();

// The angles the motors produce, as singles.
const float cHalfPi = static_cast<float>(std::numbers::pi / 2);  // 1.5707964
// Angle of value 191 at factor 1: (191 − 127) / 128 is one half, and half of π/2 is π/4.
const float cQuarterPi = static_cast<float>(std::numbers::pi / 4);
constexpr float cZeroValueAngle = 1.5585245f;  // |MotorValueToAngle(0)|: 127/128 of π/2

// The figure as the window presents it to the motors: its skeleton (inside a base mesh, so
// re-skinning has meshes to act on), its position and its four face numbers; every composition
// is recorded with its arguments.
struct Figure : TMotorTarget {
  Figure() { BuildFigureSkeleton(mesh.MeshSkeleton()); }

  TSkeleton& MotorSkeleton() override { return mesh.MeshSkeleton(); }
  void SetActorPositionCoordinate(int axis, float coordinate) override { position[axis] = coordinate; }
  // Hands out a reference, so a new number written through it lands in the fields below, where the
  // tests read it back.
  std::int32_t& FaceNumber(TFaceField field) override {
    switch (field) {
      case ffEyeNumber: return EyeNumber;
      case ffMouthNumber: return MouthNumber;
      case ffPupilShiftX: return PupilShiftX;
      case ffPupilShiftY: return PupilShiftY;
    }
    // Reached only for a field value outside the four cases, where there is no number to refer to.
    throw Exception("no such face field");
  }
  void ComposeFace(std::int32_t eye, std::int32_t mouth, std::int32_t shiftX, std::int32_t shiftY) override {
    // The call is recorded before the forced failure, so a composition that throws still counts in
    // the list.
    composed.push_back({eye, mouth, shiftX, shiftY});
    if (failCompose) throw EFOpenError("tolvay102z2.bmp", "No such file or directory");
  }

  // Returns a copy, so a rest angle taken before a command keeps its old value after the pose has
  // changed.
  TAffine3f Rotation(int entry) { return mesh.MeshSkeleton().CurrentPose().BoneRotations[entry]; }
  // Copies the entire rotation list out of the pose, giving a snapshot that later commands cannot
  // alter.
  std::vector<TAffine3f> Rotations() {
    const TAffineVectorList& list = mesh.MeshSkeleton().CurrentPose().BoneRotations;
    return {list.List(), list.List() + list.Count()};
  }

  TGLBaseMesh mesh;
  TAffine3f position;
  // These starting numbers are what value 127 maps to (eye 5, mouth 1, no pupil shift), so a
  // centred face motor finds nothing to change on a new figure.
  std::int32_t EyeNumber = 5, MouthNumber = 1, PupilShiftX = 0, PupilShiftY = 0;
  std::vector<std::array<std::int32_t, 4>> composed;
  bool failCompose = false;
};

::testing::AssertionResult SameRotations(const std::vector<TAffine3f>& a, const std::vector<TAffine3f>& b) {
  // The sizes are compared first because the loop below indexes both vectors with the bounds of
  // the first.
  if (a.size() != b.size()) return ::testing::AssertionFailure() << a.size() << " vs " << b.size() << " entries";
  for (size_t i = 0; i < a.size(); ++i)
    if (!BitsEqual(a[i], b[i])) return ::testing::AssertionFailure() << "entry " << i << " differs";
  return ::testing::AssertionSuccess();
}

}  // namespace

// ---- Mappings

TEST(MotorValueToAngle, MapsAroundTheCentreInStepsOfPiOver256) {
  // Value 0 lies 127 steps below the centre and 255 lies 128 steps above it, so only 255 reaches a
  // full π/2; the matching negative angle needs value −1.
  const struct {
    std::int32_t value;
    float angle;
  } cases[] = {
      {127, 0.0f},
      {255, 1.5707964f},
      {0, -cZeroValueAngle},
      {191, cQuarterPi},
      {63, -cQuarterPi},
      {383, 3.1415927f},  // linear beyond 255: π before any factor
      {-1, -1.5707964f},
      {128, static_cast<float>(std::numbers::pi / 256)},
      // Extremes stay linear (no wrap-around): (v − 127) / 128 × π/2 rounded to single.
      {cMax, 26353588.0f},
      {cMin, -26353590.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_TRUE(BitsEqual(MotorValueToAngle(c.value), c.angle)) << MotorValueToAngle(c.value);
  }
  // Ties the decimal literal used in the table to the constant computed from std::numbers.
  EXPECT_TRUE(BitsEqual(MotorValueToAngle(255), cHalfPi));
}

TEST(JointAngle, NegatesForNegativeFactorsAndDoublesForMagnitudeTwo) {
  // A factor scales the angle and may flip its sign: value 191 gives π/4, which factor +2 turns
  // into π/2. The zeros at the centre are signed, because the comparison looks at bits and −0.0
  // differs from 0.0 there.
  const struct {
    int factor;
    std::int32_t value;
    float angle;
  } cases[] = {
      {+1, 255, 1.5707964f},     {-1, 255, -1.5707964f},   {+2, 255, 3.1415927f},     {-2, 255, -3.1415927f},
      {+1, 0, -cZeroValueAngle}, {-1, 0, cZeroValueAngle}, {+2, 191, 2 * cQuarterPi}, {+1, 127, 0.0f},
      {+2, 127, 0.0f},           {-1, 127, -0.0f},  // negating the centre's zero
      {-2, 127, -0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "factor " << c.factor << " value " << c.value);
    EXPECT_TRUE(BitsEqual(JointAngle(c.factor, c.value), c.angle)) << JointAngle(c.factor, c.value);
  }
  // Doubling a single is exact, so twice the rounded π/2 is the same number as π rounded to
  // single.
  EXPECT_TRUE(BitsEqual(JointAngle(2, 255), static_cast<float>(std::numbers::pi)));
}

TEST(MotorValueToPosition, IsTwiceTheOffsetFromTheCentre) {
  // For cMin the exact result is −4294967550. Singles of that size lie 512 apart, so it rounds to
  // −4294967296; for cMax the result 4294967040 is itself a single and stays exact.
  const struct {
    std::int32_t value;
    float position;
  } cases[] = {
      {127, 0.0f},
      {0, -254.0f},
      {255, 256.0f},
      {128, 2.0f},
      {-1, -256.0f},
      {1000, 1746.0f},
      // 2 × (v − 127) without 32-bit overflow, rounded to single.
      {cMax, 4294967040.0f},
      {cMin, -4294967296.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_TRUE(BitsEqual(MotorValueToPosition(c.value), c.position)) << MotorValueToPosition(c.value);
  }
}

TEST(RoundTiesToEven, RoundsHalvesToTheEvenNeighbour) {
  // Some rows catch the shortcut of adding 0.5 and taking the floor: in single precision
  // 0.49999997 + 0.5 becomes 1, and 8388609 + 0.5 becomes 8388610. 2147483520 is the largest
  // single below 2^31, so it is the last value before saturation.
  const struct {
    float value;
    std::int32_t rounded;
  } cases[] = {
      {0.5f, 0},
      {1.5f, 2},
      {2.5f, 2},
      {3.5f, 4},
      {-0.5f, 0},
      {-1.5f, -2},
      {-2.5f, -2},
      {-5.5f, -6},
      {5.5f, 6},
      {-9.5f, -10},
      {9.5f, 10},
      {0.0f, 0},
      {-0.0f, 0},
      {0.49999997f, 0},
      {0.50000006f, 1},
      {2.4999998f, 2},
      {2.5000002f, 3},
      {-2.5000002f, -3},
      {8388609.0f, 8388609},
      {16777216.0f, 16777216},
      {2147483520.0f, 2147483520},
      {-2147483648.0f, cMin},
      // Beyond the 32-bit range the result saturates; NaN gives 0.
      {2147483648.0f, cMax},
      {1e20f, cMax},
      {-1e20f, cMin},
      {std::numeric_limits<float>::infinity(), cMax},
      {-std::numeric_limits<float>::infinity(), cMin},
      {std::numeric_limits<float>::quiet_NaN(), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(RoundTiesToEven(c.value), c.rounded);
  }
}

TEST(FaceNumberMappings, EyeAndMouthFallIntoBandsOfTheDistanceFromTheCentre) {
  // Bands of |v − 127|: the middle one is wider because 2.5 rounds to 2 and 3.5 to 4.
  const struct {
    // Both ends of a band are inclusive. Eye and mouth move in opposite directions by the same
    // rounded step, distance / 32: distance 48 gives 1.5, rounded to 2, so eye 5 − 2 = 3 and mouth
    // 1 + 2 = 3.
    int from, to;
    std::int32_t eye, mouth;
  } bands[] = {{0, 16, 5, 1}, {17, 47, 4, 2}, {48, 80, 3, 3}, {81, 111, 2, 4}, {112, 128, 1, 5}};
  int checked = 0;
  for (std::int32_t value = 0; value <= 255; ++value) {
    SCOPED_TRACE(value);
    // Over 0 to 255 the distance runs from 0 to 128, and only value 255 reaches 128.
    const int distance = std::abs(value - 127);
    int rows = 0;
    for (const auto& band : bands) {
      if (distance < band.from || distance > band.to) continue;
      ++rows;
      EXPECT_EQ(EyeNumberFromValue(value), band.eye);
      EXPECT_EQ(MouthNumberFromValue(value), band.mouth);
    }
    // Without this count, a gap between bands would skip the checks above unnoticed; an overlap
    // would show up as two rows.
    EXPECT_EQ(rows, 1);
    checked += rows;
  }
  EXPECT_EQ(checked, 256);
}

TEST(FaceNumberMappings, GiveTheStatedNumbersIncludingTiesAndExtremes) {
  // Nothing is clamped: value 400 is 273 steps from the centre, 273 / 32 rounds to 9, and the eye
  // number becomes 5 − 9 = −4. For cMin the quotient 67108867.97 becomes 67108864 as a single,
  // which gives mouth 67108865.
  const struct {
    std::int32_t value;
    std::int32_t shiftX, shiftY, eye, mouth;
  } cases[] = {
      {127, 0, 0, 5, 1},
      {0, -14, -24, 1, 5},
      {255, 14, 24, 1, 5},
      {77, -6, -10, 3, 3},  // products −5.5 and −9.5
      {177, 6, 10, 3, 3},   // products 5.5 and 9.5
      {254, 14, 24, 1, 5},  // same distance as 0: same eye and mouth
      {111, -2, -3, 5, 1},  // distance 16: 0.5 rounds to 0
      {143, 2, 3, 5, 1},
      {47, -9, -15, 3, 3},   // distance 80: 2.5 rounds to 2
      {15, -12, -21, 1, 5},  // distance 112: 3.5 rounds to 4
      {400, 30, 52, -4, 10},
      {-1, -14, -24, 1, 5},
      // Linear over the whole 32-bit range, each product rounded to single first.
      {cMax, 236223184, 408021856, -67108855, 67108861},
      {cMin, -236223216, -408021920, -67108859, 67108865},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(PupilShiftXFromValue(c.value), c.shiftX);
    EXPECT_EQ(PupilShiftYFromValue(c.value), c.shiftY);
    EXPECT_EQ(EyeNumberFromValue(c.value), c.eye);
    EXPECT_EQ(MouthNumberFromValue(c.value), c.mouth);
  }
}

// ---- The motor table through HandleMotorCommand

TEST(HandleMotorCommand, EachJointMotorWritesOnlyItsEntryAndComponent) {
  // Motor, entry (bone id), component (0 x, 1 y, 2 z), factor.
  const struct {
    std::uint32_t motor;
    int entry, component, factor;
  } joints[] = {
      {0, 21, 1, -1}, {1, 20, 2, +2}, {2, 19, 0, +2}, {4, 13, 1, +1},  {5, 11, 1, +1},  {6, 10, 2, +1},
      {7, 8, 0, +1},  {8, 17, 1, +1}, {9, 16, 2, -2}, {10, 15, 0, +2}, {11, 13, 2, +1}, {12, 13, 0, -1},
      {13, 6, 1, -1}, {14, 5, 2, +1}, {15, 3, 0, +1}, {19, 1, 0, +2},  {20, 1, 1, +2},  {21, 1, 2, +2},
  };
  // Counts the joint rows of the real table, so a joint motor added there without a row in this
  // list fails the test.
  int jointMotors = 0;
  for (const TMotorEntry& row : MotorTable) jointMotors += row.Action == maJoint;
  EXPECT_EQ(jointMotors, static_cast<int>(std::size(joints)));

  for (const auto& j : joints) {
    SCOPED_TRACE(::testing::Message() << "motor " << j.motor);
    Figure figure;
    std::vector<TAffine3f> expected = figure.Rotations();
    // Stops the test here if the size is wrong, since the next lines write into this vector by
    // entry number.
    ASSERT_EQ(expected.size(), 28u);
    const float quarter = j.factor < 0 ? -cQuarterPi : cQuarterPi;
    // The expected pose is the rest pose with one component replaced. Motor 9 with factor −2, for
    // example, expects −π/4 × 2 = −π/2 in z of entry 16.
    expected[static_cast<size_t>(j.entry)][j.component] = std::abs(j.factor) == 2 ? quarter * 2 : quarter;

    HandleMotorCommand(j.motor, 191, figure);
    // Comparing the complete pose also catches a command that writes a second entry or another
    // component.
    EXPECT_TRUE(SameRotations(figure.Rotations(), expected));
    EXPECT_TRUE(BitsEqual(figure.position, TAffine3f{}));
    EXPECT_TRUE(figure.composed.empty());
  }
}

TEST(HandleMotorCommand, Motor2At255SetsRtFrRootXToPi) {
  Figure figure;
  const TAffine3f rest = figure.Rotation(19);
  HandleMotorCommand(2, 255, figure);
  const TAffine3f turned = figure.Rotation(19);
  EXPECT_TRUE(BitsEqual(turned.x, 3.1415927f));
  EXPECT_TRUE(BitsEqual(turned.y, rest.y));
  EXPECT_TRUE(BitsEqual(turned.z, rest.z));

  // The centre value writes an angle of 0 into x rather than skipping the write, so the π set
  // before is gone while y and z keep their rest angles.
  HandleMotorCommand(2, 127, figure);
  EXPECT_TRUE(BitsEqual(figure.Rotation(19), TAffine3f{0.0f, rest.y, rest.z}));
}

TEST(HandleMotorCommand, Motor0SetsRtFrDownLegYWithNegativeFactor) {
  const struct {
    std::int32_t value;
    float y;
  } cases[] = {{255, -1.5707964f}, {0, 1.5585245f}};
  // The factor −1 swaps the signs: 255 maps to +π/2 and is stored as −π/2, while 0 maps to
  // −127/128 of π/2 and is stored as a positive angle.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    Figure figure;
    const TAffine3f rest = figure.Rotation(21);
    HandleMotorCommand(0, c.value, figure);
    EXPECT_TRUE(BitsEqual(figure.Rotation(21), TAffine3f{rest.x, c.y, rest.z}));
  }
}

TEST(HandleMotorCommand, Motors12And4DriveTwoAxesOfTheSameBone) {
  Figure figure;
  const TAffine3f rest = figure.Rotation(13);
  HandleMotorCommand(12, 255, figure);
  // Must leave the x angle written by motor 12 in place, since both motors share entry 13 but not
  // the component.
  HandleMotorCommand(4, 0, figure);
  EXPECT_TRUE(BitsEqual(figure.Rotation(13), TAffine3f{-1.5707964f, -1.5585245f, rest.z}));
}

TEST(HandleMotorCommand, AnglesAreAbsoluteAndOnlyTheLastValueCounts) {
  Figure figure;
  HandleMotorCommand(7, 200, figure);
  // Sent twice on purpose: if commands added to the current angle, the result would be twice the
  // angle of 200.
  HandleMotorCommand(7, 200, figure);
  EXPECT_TRUE(BitsEqual(figure.Rotation(8).x, MotorValueToAngle(200)));
  HandleMotorCommand(7, 191, figure);
  EXPECT_TRUE(BitsEqual(figure.Rotation(8).x, cQuarterPi));
}

TEST(HandleMotorCommand, PositionMotorsSetOneCoordinate) {
  const struct {
    std::uint32_t motor;
    std::int32_t value;
    TAffine3f position;
  } cases[] = {
      {16, 0, {-254, 0, 0}}, {16, 255, {256, 0, 0}}, {16, 127, {0, 0, 0}},
      {17, 0, {0, -254, 0}}, {18, 255, {0, 0, 256}}, {18, cMin, {0, 0, -4294967296.0f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "motor " << c.motor << " value " << c.value);
    Figure figure;
    const std::vector<TAffine3f> pose = figure.Rotations();
    HandleMotorCommand(c.motor, c.value, figure);
    EXPECT_TRUE(BitsEqual(figure.position, c.position));
    // Position motors act on the target alone and leave the skeleton's pose untouched.
    EXPECT_TRUE(SameRotations(figure.Rotations(), pose));
  }

  // One figure takes all three commands here, to show that each coordinate is kept on its own: x
  // returns to 0 while y stays at 256.
  Figure figure;
  HandleMotorCommand(16, 0, figure);
  HandleMotorCommand(17, 255, figure);
  HandleMotorCommand(16, 127, figure);
  EXPECT_TRUE(BitsEqual(figure.position, TAffine3f{0, 256, 0}));
}

TEST(HandleMotorCommand, EyeMotorRecomposesOnlyWhenTheNumberChanges) {
  const struct {
    std::int32_t value;
    std::int32_t eye;
  } cases[] = {{111, 5}, {143, 5}, {110, 4}, {47, 3}, {15, 1}, {400, -4}};
  // 111 and 110 sit on either side of a band edge: distance 16 still gives eye 5, the starting
  // number, while distance 17 gives 4.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    Figure figure;
    HandleMotorCommand(24, c.value, figure);
    EXPECT_EQ(figure.EyeNumber, c.eye);
    // A recomposition is expected only when the eye differs from its starting 5, and it must carry
    // the unchanged mouth and shifts along.
    const std::vector<std::array<std::int32_t, 4>> expected =
        c.eye == 5 ? std::vector<std::array<std::int32_t, 4>>{}
                   : std::vector<std::array<std::int32_t, 4>>{{c.eye, 1, 0, 0}};
    EXPECT_EQ(figure.composed, expected);
  }
}

TEST(HandleMotorCommand, MouthMotorRecomposesOnceForANewNumber) {
  Figure figure;
  HandleMotorCommand(25, 127, figure);
  EXPECT_EQ(figure.MouthNumber, 1);
  EXPECT_TRUE(figure.composed.empty());

  // Distance 128 gives mouth 5 and triggers the single composition; the next two commands map to 5
  // again and compose nothing.
  HandleMotorCommand(25, 255, figure);
  HandleMotorCommand(25, 255, figure);
  HandleMotorCommand(25, 0, figure);  // same distance, same number
  EXPECT_EQ(figure.MouthNumber, 5);
  EXPECT_EQ(figure.composed, (std::vector<std::array<std::int32_t, 4>>{{5, 5, 0, 0}}));
}

TEST(HandleMotorCommand, PupilMotorsComposeWithAllFourCurrentNumbers) {
  Figure figure;
  HandleMotorCommand(22, 77, figure);
  EXPECT_EQ(figure.PupilShiftX, -6);
  HandleMotorCommand(23, 177, figure);
  EXPECT_EQ(figure.PupilShiftY, 10);
  HandleMotorCommand(24, 0, figure);
  HandleMotorCommand(22, 78, figure);  // −5.39 rounds to −5
  // Each row shows the numbers left by the commands so far, so an earlier pupil shift is still
  // there when the eye or the other shift changes.
  EXPECT_EQ(figure.composed,
            (std::vector<std::array<std::int32_t, 4>>{{5, 1, -6, 0}, {5, 1, -6, 10}, {1, 1, -6, 10}, {1, 1, -5, 10}}));
}

TEST(HandleMotorCommand, AFailedCompositionKeepsTheNewNumberAndPropagates) {
  Figure figure;
  figure.failCompose = true;
  try {
    // Value 160 is 33 steps from the centre, 33 / 32 rounds to 1, and the mouth number becomes 2,
    // which differs from the starting 1 and so forces a composition.
    HandleMotorCommand(25, 160, figure);
    ADD_FAILURE() << "no failure raised";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message(), "Cannot open file \"tolvay102z2.bmp\". No such file or directory");
  }
  // The number is stored before the composition runs, so it remains even though the exception
  // leaves the command.
  EXPECT_EQ(figure.MouthNumber, 2);
  // The same value again finds the number stored and loads nothing.
  HandleMotorCommand(25, 160, figure);
  // The list holds only the failed call. The repeated command did not throw although failCompose
  // is still set, because it never reached ComposeFace.
  EXPECT_EQ(figure.composed.size(), 1u);
}

TEST(HandleMotorCommand, Motor3AndNumbersAbove25ChangeNothing) {
  // Includes numbers with the top bit set, which would be negative as signed integers and would
  // pass a signed check against the upper limit.
  const std::uint32_t motors[] = {3, 26, 27, 1000, static_cast<std::uint32_t>(-1), 0x80000000u, 0xFFFFFFE6u};
  const std::int32_t values[] = {0, 127, 255, cMin, cMax};
  for (std::uint32_t motor : motors) {
    for (std::int32_t value : values) {
      SCOPED_TRACE(::testing::Message() << "motor " << motor << " value " << value);
      Figure figure;
      const std::vector<TAffine3f> pose = figure.Rotations();
      EXPECT_NO_THROW(HandleMotorCommand(motor, value, figure));
      EXPECT_TRUE(SameRotations(figure.Rotations(), pose));
      EXPECT_TRUE(BitsEqual(figure.position, TAffine3f{}));
      EXPECT_EQ((std::array{figure.EyeNumber, figure.MouthNumber, figure.PupilShiftX, figure.PupilShiftY}),
                (std::array<std::int32_t, 4>{5, 1, 0, 0}));
      EXPECT_TRUE(figure.composed.empty());
    }
  }
  // The two cases differ inside: motor 3 has a row whose action is maNone, while 26 has no row and
  // gives a null pointer that callers must test.
  EXPECT_EQ(FindMotor(3)->Action, maNone);
  EXPECT_EQ(FindMotor(26), nullptr);
}

TEST(HandleMotorCommand, ExtremeValuesFollowTheFormulas) {
  for (std::int32_t value : {cMin, cMax}) {
    SCOPED_TRACE(value);
    Figure figure;
    // Motors run in ascending order on one figure; no later joint motor writes the same entry and
    // component, so each result can be checked at the end.
    for (std::uint32_t motor = 0; motor < cMotorCount; ++motor) HandleMotorCommand(motor, value, figure);
    EXPECT_TRUE(BitsEqual(figure.Rotation(19).x, MotorValueToAngle(value) * 2));
    EXPECT_TRUE(BitsEqual(figure.Rotation(21).y, -MotorValueToAngle(value)));
    EXPECT_TRUE(BitsEqual(figure.position, TAffine3f{MotorValueToPosition(value), MotorValueToPosition(value),
                                                     MotorValueToPosition(value)}));
    EXPECT_EQ((std::array{figure.EyeNumber, figure.MouthNumber, figure.PupilShiftX, figure.PupilShiftY}),
              (std::array{EyeNumberFromValue(value), MouthNumberFromValue(value), PupilShiftXFromValue(value),
                          PupilShiftYFromValue(value)}));
    // Each of the four face motors moves its number away from the starting value once, hence four
    // compositions.
    EXPECT_EQ(figure.composed.size(), 4u);
  }
}

// ---- The pose edit and the re-skinning

TEST(SetJointAngle, ReskinsTheMeshesAtOnceAndValue127RestoresTheRestPose) {
  // A skinned mesh with one vertex on each bone below "rt_fr_root" and one on "up_body".
  Figure figure;
  auto* skin = new TSkeletonMeshObject(figure.mesh.MeshObjects());
  // The order fixes the vertex indices used below: 0 to 3 are on bones that turn with entry 19,
  // and index 4 is on bone 14, which does not.
  for (int bone : {19, 20, 21, 22, 14}) skin->FindOrAddBoundVertex(bone, {static_cast<float>(bone), 10, 5}, {0, 0, 1});
  TSkeleton& skeleton = figure.mesh.MeshSkeleton();
  // Absolute matrices and bind space are prepared while the skeleton is still at rest. The
  // reference figure goes through the same steps in the same order, so a difference in vertices
  // can come only from the edit.
  skeleton.RootBoneList().UpdateAbsoluteMatrices();
  skin->PrepareBindSpace();
  skeleton.ApplyPoseToMeshes(true);
  // These are copies taken after the first skinning pass, so they hold skinned rest positions and
  // stay fixed when the mesh is skinned again.
  const TAffineVectorList restVertices = skin->VertexList();
  const TAffineVectorList restNormals = skin->NormalList();

  // The same edit made by hand on a second figure gives the same vertices, bit for bit.
  Figure reference;
  auto* referenceSkin = new TSkeletonMeshObject(reference.mesh.MeshObjects());
  for (int bone : {19, 20, 21, 22, 14})
    referenceSkin->FindOrAddBoundVertex(bone, {static_cast<float>(bone), 10, 5}, {0, 0, 1});
  reference.mesh.MeshSkeleton().RootBoneList().UpdateAbsoluteMatrices();
  referenceSkin->PrepareBindSpace();
  reference.mesh.MeshSkeleton().ApplyPoseToMeshes(true);
  TSkeletonFrame& pose = reference.mesh.MeshSkeleton().CurrentPose();
  // Equals the edit under test: value 191 gives π/4, and factor 2 makes it π/2.
  pose.BoneRotations[19].x = cHalfPi;
  // Writing straight into the rotation list leaves matrices built from the old angles behind, so
  // they have to be dropped before the pose is applied again.
  pose.InvalidateLocalMatrices();
  reference.mesh.MeshSkeleton().ApplyPoseToMeshes(true);

  // No ApplyPoseToMeshes follows this call; the comparisons below pass only if SetJointAngle
  // re-skins by itself.
  EXPECT_TRUE(SetJointAngle(skeleton, 19, 0, 2, 191));
  for (int i = 0; i < skin->VertexList().Count(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(BitsEqual(skin->VertexList()[i], referenceSkin->VertexList()[i]));
    EXPECT_TRUE(BitsEqual(skin->NormalList()[i], referenceSkin->NormalList()[i]));
  }
  // The bones below the turned one moved; the vertex on "up_body" did not.
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(Near(skin->VertexList()[i], restVertices[i], 1e-3f)) << i;
  // Checked by bits, since a bone outside the turned branch must give exactly the same result as
  // at rest.
  EXPECT_TRUE(BitsEqual(skin->VertexList()[4], restVertices[4]));

  // Rest x of "rt_fr_root" is 0, so the centre value puts every vertex back exactly.
  HandleMotorCommand(2, 127, figure);
  for (int i = 0; i < skin->VertexList().Count(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(BitsEqual(skin->VertexList()[i], restVertices[i]));
    EXPECT_TRUE(BitsEqual(skin->NormalList()[i], restNormals[i]));
  }
}

TEST(SetJointAngle, LeavesAPoseWithoutThatEntryUntouched) {
  // A model smaller than the figure: ten entries, so motor 7 (entry 8) works and motor 2
  // (entry 19) has nothing to turn.
  TSkeleton skeleton;
  // The frame is created into the skeleton's own frame list, which gives CurrentPose something to
  // return.
  auto* frame = new TSkeletonFrame(&skeleton.PoseFrames());
  frame->BoneRotations.SetCount(10);
  frame->BonePositions.SetCount(10);
  const TAffineVectorList before = skeleton.CurrentPose().BoneRotations;

  EXPECT_FALSE(ApplyJointMotor(skeleton, 2, 255));
  // −1 and 10 are the nearest numbers outside the valid entries 0 to 9; both must be refused
  // without growing the list.
  EXPECT_FALSE(SetJointAngle(skeleton, -1, 0, 1, 255));
  EXPECT_FALSE(SetJointAngle(skeleton, 10, 0, 1, 255));
  EXPECT_EQ(skeleton.CurrentPose().BoneRotations.Count(), 10);
  EXPECT_EQ(std::memcmp(skeleton.CurrentPose().BoneRotations.List(), before.List(), 10 * sizeof(TAffine3f)), 0);

  // Motor 7 drives x of entry 8 with factor +1, so 255 stores π/2, and the other two angles stay
  // at the zero they had.
  EXPECT_TRUE(ApplyJointMotor(skeleton, 7, 255));
  EXPECT_TRUE(BitsEqual(skeleton.CurrentPose().BoneRotations[8], TAffine3f{1.5707964f, 0, 0}));
}

TEST(SetJointAngle, WithoutAnyPoseFrameRaisesTheListIndexError) {
  TSkeleton skeleton;
  try {
    // A skeleton without frames is not reported as false, unlike a missing entry: asking for the
    // pose throws before any entry can be checked.
    ApplyJointMotor(skeleton, 2, 255);
    ADD_FAILURE() << "no failure raised";
  } catch (const EListError& e) {
    EXPECT_EQ(e.Message(), "List index out of bounds (0)");
  }
}

TEST(ApplyJointMotor, MovesJointsOnlyAndReportsIt) {
  Figure figure;
  TSkeleton& skeleton = figure.mesh.MeshSkeleton();
  const std::vector<TAffine3f> pose = figure.Rotations();
  // Covers the unused motor 3, the position motors 16 to 18, the face motors 22 to 25 and two
  // numbers past the table.
  for (std::uint32_t motor : {3u, 16u, 17u, 18u, 22u, 23u, 24u, 25u, 26u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(motor);
    EXPECT_FALSE(ApplyJointMotor(skeleton, motor, 0));
  }
  EXPECT_TRUE(SameRotations(figure.Rotations(), pose));
  // Motor 21 drives z of entry 1 with factor +2, so 255 gives twice π/2.
  EXPECT_TRUE(ApplyJointMotor(skeleton, 21, 255));
  EXPECT_TRUE(BitsEqual(figure.Rotation(1).z, 3.1415927f));
}

TEST(SetJointAngle, ComponentOutsideXYZIsAnAssertion) {
  Figure figure;
  // 3 is the first number past z and −1 the last before x. A wrong component throws, whereas an
  // entry the pose lacks only makes the call return false.
  EXPECT_THROW(SetJointAngle(figure.mesh.MeshSkeleton(), 19, 3, 1, 0), EAssertionFailed);
  EXPECT_THROW(SetActorCoordinate(figure, -1, 0), EAssertionFailed);
}

// The words people read must agree with what the table does: the limb from the bone's name
// (*_fr_* arms, *_bk_* legs, lf/rt the side), the axis from the component.
TEST(MotorDescription, NamesTheLimbSideAndAxisTheTableDrives) {
  Figure figure;
  for (std::uint32_t motor = 0; motor < cMotorCount; ++motor) {
    SCOPED_TRACE(motor);
    const std::string text = MotorDescription(motor);
    const TMotorEntry& row = MotorTable[motor];
    if (row.Action == maJoint) {
      // Row.Entry serves both as bone id and as index into the pose rotations, so the bone found
      // here is the one the motor turns.
      const std::string bone = figure.MotorSkeleton().FindBoneById(row.Entry)->Name;
      const char* axis[] = {"about x", "about y", "about z"};
      EXPECT_NE(text.find(axis[row.Component]), std::string::npos);
      if (bone.find("_fr_") != std::string::npos) {
        EXPECT_NE(text.find(" arm"), std::string::npos);
      }
      if (bone.find("_bk_") != std::string::npos) {
        EXPECT_NE(text.find(" leg"), std::string::npos);
      }
      // Searching backwards from position 0 can match only at the very start, which makes this a
      // prefix test; the text must then begin with the side as well.
      if (bone.rfind("rt_", 0) == 0) {
        EXPECT_EQ(text.rfind("right ", 0), 0u);
      }
      if (bone.rfind("lf_", 0) == 0) {
        EXPECT_EQ(text.rfind("left ", 0), 0u);
      }
    } else if (row.Action == maPosition) {
      // The component picks the letter, so motor 17 with component 1 must read "figure position
      // Y".
      EXPECT_EQ(text, std::string("figure position ") + "XYZ"[row.Component]);
    }
  }
  EXPECT_STREQ(MotorDescription(3), "unused");
  // Numbers past the table get the same text as the unused motor 3, so callers need no range check
  // before asking for a description.
  EXPECT_STREQ(MotorDescription(26), "unused");
  EXPECT_STREQ(MotorDescription(25), "mouth");
}
