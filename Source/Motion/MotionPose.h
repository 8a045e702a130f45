// A motion's keys from a model and its motor map: the map's mirror pairs as a mirror table, and
// the key of the model's rest pose.
#pragma once

#include <cstdint>

#include "Motion/Motion.h"
#include "Motion/MotionMirror.h"

class TMotorMap;
class TSkeleton;

// The map's mirror pairs (TMappedMotor::Mirror and MirrorSign): for the figure's map
// (BuiltInMotorMap, FigureTableMap) the figure's arms, legs and centre line.
TMirrorTable MirrorTableFor(const TMotorMap& map);

// One keyframe at `milliseconds` holding, for every motor of the map that drives a joint or a
// bone, the value that gives the model's rest pose (MotorValueOfPose with the bones as the
// model's first pose frame gives them and each joint at its zero held within its limits),
// clamped to 0..254, and a value within 0.001 of a whole one keyed as that (the figure's rest
// angles, stored to six decimals, key as 127); and every position motor at 127. Linear keys in motor order. The
// skeleton's current pose and joint values are as they were afterwards. No motor when the
// skeleton has no pose frame.
TKeyframe RestPoseKeyframe(const TMotorMap& map, TSkeleton& skeleton, std::int64_t milliseconds = 0);
