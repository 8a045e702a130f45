// The figure's 26 motors: which joint, position axis or face number each one drives, and the
// mappings from a motor value (0..255 in use, 127 the centre) to an angle, a coordinate or a
// face number. Free of any UI so the viewer, the model tool and the benchmarks share them.
// What a command does with them is carried out in one place, Motors/MotorDispatch.h.
//
// Every mapping accepts any 32-bit value and stays linear in it: differences such as v − 127
// are taken in 64-bit arithmetic, so extreme values neither overflow nor wrap around.
#pragma once

#include <array>
#include <cstdint>

class TSkeleton;

// What a motor drives.
enum TMotorAction : std::uint8_t {
  maNone,         // a valid motor number that changes nothing (motor 3)
  maJoint,        // one Euler angle of one entry of the current pose
  maPosition,     // one coordinate of the figure's position
  maPupilShiftX,  // the face numbers
  maPupilShiftY,
  maEyeNumber,
  maMouthNumber
};

// One row of the motor table.
struct TMotorEntry {
  TMotorAction Action = maNone;
  int Entry = 0;      // maJoint: index into the current pose's BoneRotations (the bone id)
  int Component = 0;  // maJoint: rotation component 0 x, 1 y, 2 z; maPosition: axis 0 X, 1 Y, 2 Z
  int Factor = 0;     // maJoint: −2, −1, +1 or +2, the multiplier of MotorValueToAngle
};

inline constexpr int cMotorCount = 26;

// Indexed by motor number 0..25.
inline constexpr std::array<TMotorEntry, cMotorCount> MotorTable = {{
    {maJoint, 21, 1, -1},      // 0  rt_fr_down_leg y
    {maJoint, 20, 2, +2},      // 1  rt_fr_up_leg z
    {maJoint, 19, 0, +2},      // 2  rt_fr_root x
    {maNone, 0, 0, 0},         // 3
    {maJoint, 13, 1, +1},      // 4  up_body_root y
    {maJoint, 11, 1, +1},      // 5  rt_bk_down_leg y
    {maJoint, 10, 2, +1},      // 6  rt_bk_up_leg z
    {maJoint, 8, 0, +1},       // 7  rt_bk_root x
    {maJoint, 17, 1, +1},      // 8  lf_fr_down_leg y
    {maJoint, 16, 2, -2},      // 9  lf_fr_up_leg z
    {maJoint, 15, 0, +2},      // 10 lf_fr_root x
    {maJoint, 13, 2, +1},      // 11 up_body_root z
    {maJoint, 13, 0, -1},      // 12 up_body_root x
    {maJoint, 6, 1, -1},       // 13 lf_bk_down_leg y
    {maJoint, 5, 2, +1},       // 14 lf_bk_up_leg z
    {maJoint, 3, 0, +1},       // 15 lf_bk_root x
    {maPosition, 0, 0, 0},     // 16 X
    {maPosition, 0, 1, 0},     // 17 Y
    {maPosition, 0, 2, 0},     // 18 Z
    {maJoint, 1, 0, +2},       // 19 root x
    {maJoint, 1, 1, +2},       // 20 root y
    {maJoint, 1, 2, +2},       // 21 root z
    {maPupilShiftX, 0, 0, 0},  // 22
    {maPupilShiftY, 0, 0, 0},  // 23
    {maEyeNumber, 0, 0, 0},    // 24
    {maMouthNumber, 0, 0, 0},  // 25
}};

// The table row of a motor, or null for a number above 25 (negative numbers passed as unsigned
// land there too).
const TMotorEntry* FindMotor(std::uint32_t motor);

// What a motor of the figure drives, in plain words for people ("right arm, upper, about z",
// "figure position X", "mouth"); "unused" for motor 3 and for numbers above 25. The arms are
// the bones named *_fr_*, the legs *_bk_*.
const char* MotorDescription(std::uint32_t motor);

// The figure's mirror of a motor: the motor that drives the same joint on the other side of its
// left-right plane (model X, the left side at +X), and Sign −1 where the value is mirrored about
// 127 (v → 254 − v) for the turn to be the mirror image, +1 where it is copied. The right arm
// (0, 1, 2) pairs with the left arm (8, 9, 10) and the right leg (5, 6, 7) with the left leg
// (13, 14, 15); the turns about the centre line (upper body about y and z, whole figure about y
// and z), position X and the pupils' left/right mirror themselves with sign −1. Motor -1 for the
// rest, which a mirror leaves as they are, and for numbers above 25.
struct TMotorMirror {
  int Motor = -1;
  int Sign = 1;
};
TMotorMirror FigureMotorMirror(std::uint32_t motor);

// (v − 127) / 128 × π/2, computed in double with a full-precision π/2 and rounded to single:
// 127 → 0, 255 → π/2, 0 → −1.5585245. A value with a fraction follows the same formula; a
// whole one gives the same bits either way (v − 127 is exact in double).
float MotorValueToAngle(double value);
inline float MotorValueToAngle(std::int32_t value) { return MotorValueToAngle(static_cast<double>(value)); }

// MotorValueToAngle(value), negated for a negative factor and doubled for a factor of
// magnitude 2 (in single precision, where doubling is exact).
float JointAngle(int factor, double value);

// 2 × (v − 127) as a single: 127 → 0, 0 → −254, 255 → 256.
float MotorValueToPosition(std::int32_t value);

// Rounds to the nearest integer, ties to even (0.5 → 0, 1.5 → 2, 2.5 → 2, −5.5 → −6),
// whatever the floating-point environment. Values beyond the 32-bit range saturate; NaN gives 0.
std::int32_t RoundTiesToEven(float value);

// The face numbers a face motor value gives. Each product is rounded to single first, then to
// an integer with ties to even.
std::int32_t PupilShiftXFromValue(std::int32_t value);  // round((v − 127) × 0.11)
std::int32_t PupilShiftYFromValue(std::int32_t value);  // round((v − 127) × 0.19)
std::int32_t EyeNumberFromValue(std::int32_t value);    // 5 − round(|v − 127| × 0.03125)
std::int32_t MouthNumberFromValue(std::int32_t value);  // round(|v − 127| × 0.03125) + 1

// The four face numbers of the figure.
enum TFaceField : std::uint8_t { ffEyeNumber, ffMouthNumber, ffPupilShiftX, ffPupilShiftY };

// What motor commands act on; implemented by the main window.
class TMotorTarget {
public:
  virtual ~TMotorTarget() = default;

  // The skeleton whose current pose the joint motors edit.
  virtual TSkeleton& MotorSkeleton() = 0;
  // Sets one coordinate (0 X, 1 Y, 2 Z) of the figure's position, keeping the other two.
  virtual void SetActorPositionCoordinate(int axis, float coordinate) = 0;
  // The stored face number (initially eye 5, mouth 1, shifts 0).
  virtual std::int32_t& FaceNumber(TFaceField field) = 0;
  // Recomposes the face picture from the four numbers.
  virtual void ComposeFace(std::int32_t eye, std::int32_t mouth, std::int32_t shiftX, std::int32_t shiftY) = 0;
};

// A target that is a skeleton alone (a model read for its joints, a pose worked out apart from
// any window): the joint motors edit its current pose, the face numbers are kept but show
// nothing and the position motors change nothing.
class TSkeletonMotorTarget : public TMotorTarget {
public:
  explicit TSkeletonMotorTarget(TSkeleton& skeleton) : skeleton_(skeleton) {}

  TSkeleton& MotorSkeleton() override { return skeleton_; }
  void SetActorPositionCoordinate(int, float) override {}
  std::int32_t& FaceNumber(TFaceField field) override { return faces_[field]; }
  void ComposeFace(std::int32_t, std::int32_t, std::int32_t, std::int32_t) override {}

private:
  TSkeleton& skeleton_;
  std::int32_t faces_[4] = {5, 1, 0, 0};  // by TFaceField
};
