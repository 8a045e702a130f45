#include "Motors/MotorDispatch.h"

#include <cmath>
#include <numbers>

#include "Platform/Errors.h"
#include "Skeleton/Skeleton.h"
#include "Skeleton/SkeletonJoint.h"

namespace {

// An angle turned by a joint motor's value; the centre leaves it exactly as it is (a rest
// angle of -0 stays -0).
float TurnedFrom(float angle, int factor, double value) {
  const float turn = JointAngle(factor, value);
  return turn == 0 ? angle : angle + turn;
}

// The face number a face motor's value gives, from its nearest whole value.
bool SetFaceFromValue(TMotorTarget& target, TMotorAction action, double value) {
  std::int32_t whole = 0;
  if (!NearestWholeMotorValue(value, whole)) return false;
  switch (action) {
    case maPupilShiftX: return SetPupilShiftX(target, whole);
    case maPupilShiftY: return SetPupilShiftY(target, whole);
    case maEyeNumber: return SetEyeNumber(target, whole);
    case maMouthNumber: return SetMouthNumber(target, whole);
    default: return false;
  }
}

// What a motor does to the pose: a robot's joint, or a bone's angle counted from `base`
// (null: as a command counts it). False when it does not change the pose.
bool ChangePose(const TMotorMap& map, const TMappedMotor& mapped, double value, TSkeleton& skeleton,
                const TSkeletonFrame* base) {
  if (mapped.JointIndex >= 0)
    return SetJointValueInPose(skeleton, mapped.JointIndex, MotorValueToJointValue(mapped, value));
  const TMotorEntry& row = mapped.Row;
  if (row.Action != maJoint) return false;
  if (base != nullptr) {
    TOLVAY_ASSERT(row.Component >= 0 && row.Component <= 2);
    if (row.Entry < 0 || row.Entry >= base->BoneRotations.Count()) return false;
    return SetBoneAngle(skeleton, row.Entry, row.Component,
                        TurnedFrom(base->BoneRotations[row.Entry][row.Component], row.Factor, value));
  }
  if (map.RestRelative)
    return SetBoneAngle(skeleton, row.Entry, row.Component, TurnedFrom(mapped.RestAngle, row.Factor, value));
  return SetBoneAngle(skeleton, row.Entry, row.Component, JointAngle(row.Factor, value));
}

}  // namespace

const TMotorMap& FigureTableMap() {
  static const TMotorMap map = [] {
    TMotorMap table;
    for (int motor = 0; motor < cMotorCount; ++motor) {
      table[motor].Row = MotorTable[static_cast<std::size_t>(motor)];
      table[motor].Description = MotorDescription(static_cast<std::uint32_t>(motor));
      const TMotorMirror mirror = FigureMotorMirror(static_cast<std::uint32_t>(motor));
      table[motor].Mirror = mirror.Motor;
      table[motor].MirrorSign = mirror.Sign;
    }
    return table;
  }();
  return map;
}

bool IsWholeMotorValue(double value) {
  return value == std::floor(value) && value >= -2147483648.0 && value <= 2147483647.0;
}

bool NearestWholeMotorValue(double value, std::int32_t& whole) {
  if (!std::isfinite(value)) return false;
  double nearest = std::floor(value);
  const double fraction = value - nearest;  // exact: floor keeps the value's exponent or less
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(nearest, 2) != 0)) nearest += 1;
  if (!(nearest >= -2147483648.0 && nearest <= 2147483647.0)) return false;
  whole = static_cast<std::int32_t>(nearest);
  return true;
}

void HandleMotorValue(const TMotorMap& map, std::uint32_t motor, double value, TMotorTarget& target) {
  const TMappedMotor* mapped = map.Find(motor);
  if (mapped == nullptr || !std::isfinite(value)) return;
  if (ChangePose(map, *mapped, value, target.MotorSkeleton(), nullptr)) return;
  const TMotorEntry& row = mapped->Row;
  switch (row.Action) {
    case maNone:
    case maJoint: break;
    case maPosition:
      TOLVAY_ASSERT(row.Component >= 0 && row.Component <= 2);
      target.SetActorPositionCoordinate(row.Component, MotorValueToPosition(value, mapped->UnitsPerStep));
      break;
    case maPupilShiftX:
    case maPupilShiftY:
    case maEyeNumber:
    case maMouthNumber: SetFaceFromValue(target, row.Action, value); break;
  }
}

void HandleMotorCommand(const TMotorMap& map, std::uint32_t motor, std::int32_t value, TMotorTarget& target) {
  HandleMotorValue(map, motor, value, target);
  target.MotorSkeleton().ApplyPendingPose();
}

void HandleMotorCommand(std::uint32_t motor, std::int32_t value, TMotorTarget& target) {
  HandleMotorCommand(FigureTableMap(), motor, value, target);
}

bool SetBoneAngle(TSkeleton& skeleton, int entry, int component, float angle) {
  TOLVAY_ASSERT(component >= 0 && component <= 2);
  TSkeletonFrame& pose = skeleton.CurrentPose();
  // The table is fixed to the figure; a smaller model has no such entry and is left alone.
  if (entry < 0 || entry >= pose.BoneRotations.Count()) return false;
  TAffine3f rotation = pose.BoneRotations[entry];
  rotation[component] = angle;
  pose.BoneRotations[entry] = rotation;
  pose.InvalidateLocalMatrices();
  skeleton.RequestPoseApply();
  return true;
}

bool SetJointAngle(TSkeleton& skeleton, int entry, int component, int factor, std::int32_t value) {
  const bool changed = SetBoneAngle(skeleton, entry, component, JointAngle(factor, value));
  skeleton.ApplyPendingPose();
  return changed;
}

void SetActorCoordinate(TMotorTarget& target, int axis, std::int32_t value) {
  TOLVAY_ASSERT(axis >= 0 && axis <= 2);
  target.SetActorPositionCoordinate(axis, MotorValueToPosition(value));
}

bool SetFaceNumber(TMotorTarget& target, TFaceField field, std::int32_t value) {
  std::int32_t number = 0;
  switch (field) {
    case ffEyeNumber: number = EyeNumberFromValue(value); break;
    case ffMouthNumber: number = MouthNumberFromValue(value); break;
    case ffPupilShiftX: number = PupilShiftXFromValue(value); break;
    case ffPupilShiftY: number = PupilShiftYFromValue(value); break;
  }
  std::int32_t& stored = target.FaceNumber(field);
  if (stored == number) return false;  // a repeated value reloads no image
  stored = number;
  target.ComposeFace(target.FaceNumber(ffEyeNumber), target.FaceNumber(ffMouthNumber), target.FaceNumber(ffPupilShiftX),
                     target.FaceNumber(ffPupilShiftY));
  return true;
}

bool ApplyJointMotor(TSkeleton& skeleton, std::uint32_t motor, std::int32_t value) {
  const TMappedMotor* mapped = FigureTableMap().Find(motor);
  if (mapped == nullptr) return false;
  const bool changed = ChangePose(FigureTableMap(), *mapped, value, skeleton, nullptr);
  skeleton.ApplyPendingPose();
  return changed;
}

void PoseWithMotors(TSkeleton& skeleton, const TSkeletonFrame& frame, const TMotorMap& map, const TMotorValues& values,
                    TMotorPoseBase base) {
  skeleton.SetCurrentPoseFrom(frame);
  TSkeletonFrame& pose = skeleton.CurrentPose();
  pose.InvalidateLocalMatrices();
  skeleton.RequestPoseApply();
  for (int motor = 0; motor < cMapMotorCount; ++motor)
    if (const auto& value = values[static_cast<std::size_t>(motor)]; value && std::isfinite(*value))
      ChangePose(map, map[motor], *value, skeleton, base == mpbFrame ? &frame : nullptr);
}

std::optional<double> MotorValueOfPose(const TMotorMap& map, std::uint32_t motor, TSkeleton& skeleton) {
  const TMappedMotor* mapped = map.Find(motor);
  if (mapped == nullptr) return std::nullopt;
  if (mapped->JointIndex >= 0) {
    if (static_cast<std::size_t>(mapped->JointIndex) >= skeleton.Joints.size() || mapped->JointStep == 0)
      return std::nullopt;
    return 127 + (skeleton.Joints[static_cast<std::size_t>(mapped->JointIndex)].Value - mapped->JointCentre) /
                     mapped->JointStep;
  }
  const TMotorEntry& row = mapped->Row;
  if (row.Action != maJoint || row.Factor == 0) return std::nullopt;
  const TSkeletonFrame& pose = skeleton.CurrentPose();
  if (row.Entry < 0 || row.Entry >= pose.BoneRotations.Count()) return std::nullopt;
  const double base = map.RestRelative ? mapped->RestAngle : 0.0;
  return 127 + (pose.BoneRotations[row.Entry][row.Component] - base) / (row.Factor * (std::numbers::pi / 256));
}
