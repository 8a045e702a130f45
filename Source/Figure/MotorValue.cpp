/*
 * Carries out motor values that may have a fraction. HandleMotorValue passes whole values straight
 * to the integer HandleMotorCommand overloads. For the others it takes the row from the map or the
 * table, computes joint angles and positions in double, and rounds face values to a whole number
 * before handing them to the integer command.
 */
#include "Figure/MotorValue.h"

#include <cmath>
#include <numbers>

#include "Figure/MotorMap.h"
#include "Platform/Errors.h"
#include "Skeleton.h"

namespace {

// As SetJointAngle, with the angle already computed.
void SetJointTo(TSkeleton& skeleton, int entry, int component, float angle) {
  TOLVAY_ASSERT(component >= 0 && component <= 2);
  TSkeletonFrame& pose = skeleton.CurrentPose();
  if (entry < 0 || entry >= pose.BoneRotations.Count()) return;
  TAffine3f rotation = pose.BoneRotations[entry];
  rotation[component] = angle;
  pose.BoneRotations[entry] = rotation;
  pose.InvalidateLocalMatrices();
  skeleton.ApplyPoseToMeshes(true);
}

}  // namespace

float FractionalMotorValueToAngle(double value) {
  constexpr double halfPi = std::numbers::pi / 2;
  return static_cast<float>((value - 127) / 128.0 * halfPi);
}

bool IsWholeMotorValue(double value) {
  // NaN fails the first comparison, and infinity, which equals its own floor, fails the range. A
  // value that passes can therefore be cast to 32 bits.
  return value == std::floor(value) && value >= -2147483648.0 && value <= 2147483647.0;
}

void HandleMotorValue(const TMotorMap* map, std::uint32_t motor, double value, TMotorTarget& target) {
  if (IsWholeMotorValue(value)) {
    if (map != nullptr)
      HandleMotorCommand(*map, motor, static_cast<std::int32_t>(value), target);
    else
      HandleMotorCommand(motor, static_cast<std::int32_t>(value), target);
    return;
  }
  // Whole values too large for 32 bits are finite and carry on below with the fractional ones.
  if (!std::isfinite(value)) return;
  TMotorEntry row;
  double unitsPerStep = 2;
  if (map != nullptr) {
    const TMappedMotor* mapped = map->Find(motor);
    if (mapped == nullptr) return;
    row = mapped->Row;
    unitsPerStep = mapped->UnitsPerStep;
  } else {
    const TMotorEntry* found = FindMotor(motor);
    if (found == nullptr) return;
    row = *found;
  }
  switch (row.Action) {
    case maNone: break;
    case maJoint: {
      float angle = FractionalMotorValueToAngle(value);
      if (row.Factor < 0) angle = -angle;
      if (row.Factor == 2 || row.Factor == -2) angle = angle * 2.0f;
      SetJointTo(target.MotorSkeleton(), row.Entry, row.Component, angle);
      break;
    }
    case maPosition:
      TOLVAY_ASSERT(row.Component >= 0 && row.Component <= 2);
      // Rounded to single only at the end: 127.5 at 2 units per step gives 1.
      target.SetActorPositionCoordinate(row.Component, static_cast<float>(unitsPerStep * (value - 127)));
      break;
    case maPupilShiftX:
    case maPupilShiftY:
    case maEyeNumber:
    case maMouthNumber: {
      // Face pictures come in whole numbers: the nearest whole value, ties to even.
      double whole = std::floor(value);
      const double fraction = value - whole;
      // 128.5 stays at the even 128, while 129.5 moves up to 130.
      if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2) != 0)) whole += 1;
      // Tested before the cast, which is undefined outside the 32-bit range; such a face value is
      // dropped, not saturated.
      if (std::abs(whole) > 2147483647.0) return;
      if (map != nullptr)
        HandleMotorCommand(*map, motor, static_cast<std::int32_t>(whole), target);
      else
        HandleMotorCommand(motor, static_cast<std::int32_t>(whole), target);
      break;
    }
  }
}
