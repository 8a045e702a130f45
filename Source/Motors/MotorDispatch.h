// The one place where a motor command becomes a change of the model: (motor, value), the value
// whole or with a fraction and from any source, through a motor map into a bone's angle (set
// outright as the figure's table does, or turned from the bone's rest angle), a joint of a robot
// description, a coordinate of the model's position or a face number.
//
// A whole value gives exactly the bits the integer formulas of the motor table give (v − 127 is
// exact in double); a value with a fraction follows the same formulas, and face numbers take the
// nearest whole value (ties to even).
//
// Re-skinning is separate from the pose edit: HandleMotorValue only edits the pose and marks it
// (TSkeleton::RequestPoseApply), and the meshes are skinned once, before they are drawn or read
// (TSkeleton::ApplyPendingPose). Skinning depends on the pose alone, so the vertices are the same
// bits whether the meshes were skinned after every command or once after the last.
#pragma once

#include <cstdint>
#include <optional>

#include "Motors/MotorMap.h"
#include "Motors/MotorTable.h"

class TSkeleton;
class TSkeletonFrame;

// The built-in figure's table as a map (descriptions and mirrors, no bone names): what
// HandleMotorCommand without a map uses.
const TMotorMap& FigureTableMap();

// Whether the value is whole and fits 32 bits.
bool IsWholeMotorValue(double value);

// The nearest whole value, ties to even; false when the value is not finite or the nearest whole
// value lies outside the 32-bit range.
bool NearestWholeMotorValue(double value, std::int32_t& whole);

// Carries out one motor value through the map. Motors above 254 (negative ones read unsigned)
// and unused ones change nothing, nor do values that are not finite. Joint changes edit the
// current pose and request its application (RequestPoseApply); the caller skins with
// ApplyPendingPose before the meshes are drawn or read. Failures (a face picture that cannot be
// read) propagate; a face number already stored keeps its new value.
void HandleMotorValue(const TMotorMap& map, std::uint32_t motor, double value, TMotorTarget& target);

// HandleMotorValue with a whole value, then the meshes skinned at once: the figure's command as
// the table describes it.
void HandleMotorCommand(const TMotorMap& map, std::uint32_t motor, std::int32_t value, TMotorTarget& target);
// Through the figure's table (FigureTableMap).
void HandleMotorCommand(std::uint32_t motor, std::int32_t value, TMotorTarget& target);

// The pose edit every joint motor ends in: component `component` (0 x, 1 y, 2 z, else the
// assertion error) of entry `entry` of the skeleton's current pose set to `angle`, the pose's
// local matrices invalidated and its application requested. CurrentPose is created from frame 0
// when absent (the list index error without any frame). False, with nothing read or written,
// when the pose has no such entry (a model with fewer bones than the table names).
bool SetBoneAngle(TSkeleton& skeleton, int entry, int component, float angle);

// SetBoneAngle with JointAngle(factor, value), then the meshes skinned at once.
bool SetJointAngle(TSkeleton& skeleton, int entry, int component, int factor, std::int32_t value);

// Sets coordinate `axis` (0..2, else the assertion error) of the model to MotorValueToPosition(value).
void SetActorCoordinate(TMotorTarget& target, int axis, std::int32_t value);

// Computes the face number for the value; when it differs from the stored one, stores it and
// calls ComposeFace with the four stored numbers. Returns whether it changed. When ComposeFace
// fails, the new number stays stored and the failure propagates.
bool SetFaceNumber(TMotorTarget& target, TFaceField field, std::int32_t value);
inline bool SetPupilShiftX(TMotorTarget& target, std::int32_t value) {
  return SetFaceNumber(target, ffPupilShiftX, value);
}
inline bool SetPupilShiftY(TMotorTarget& target, std::int32_t value) {
  return SetFaceNumber(target, ffPupilShiftY, value);
}
inline bool SetEyeNumber(TMotorTarget& target, std::int32_t value) { return SetFaceNumber(target, ffEyeNumber, value); }
inline bool SetMouthNumber(TMotorTarget& target, std::int32_t value) {
  return SetFaceNumber(target, ffMouthNumber, value);
}

// Only what changes the pose, for programs without a window: a motor of the figure's table that
// drives a joint, carried out and skinned at once; SetBoneAngle's result. Every other motor
// changes nothing (false).
bool ApplyJointMotor(TSkeleton& skeleton, std::uint32_t motor, std::int32_t value);

// How PoseWithMotors counts a bone motor's angle.
enum TMotorPoseBase : std::uint8_t {
  mpbCommands,  // as commands do: set outright (the figure) or from the rest angle (a rest-relative map)
  mpbFrame      // added to the frame's angle (an animation under motor commands; 127 leaves the frame's angle)
};

// Sets the skeleton's current pose to `frame`, then carries out every motor value that changes
// the pose (bones and joints; positions and faces stay as they are) and requests the pose's
// application. For the animation bar's frames (mpbFrame) and its "(none)" (the first frame,
// mpbCommands).
void PoseWithMotors(TSkeleton& skeleton, const TSkeletonFrame& frame, const TMotorMap& map, const TMotorValues& values,
                    TMotorPoseBase base);

// The value of `motor` that gives the current pose's joint value or bone angle: the inverse of
// HandleMotorValue for a motor that drives a joint or a bone, for showing where a joint is that
// was set by name. None for other motors, a step of zero or a pose without the entry.
std::optional<double> MotorValueOfPose(const TMotorMap& map, std::uint32_t motor, TSkeleton& skeleton);
