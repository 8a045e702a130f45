#include "Motion/MotionPose.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "Motors/MotorDispatch.h"
#include "Motors/MotorMap.h"
#include "Skeleton/Skeleton.h"
#include "Skeleton/SkeletonJoint.h"

namespace {

// How near a whole value a rest value keys as that value: 0.001 of a step is under 0.00003 rad
// at the largest factor, far below what shows.
constexpr double cRestSnap = 0.001;

}  // namespace

TMirrorTable MirrorTableFor(const TMotorMap& map) {
  TMirrorTable table;
  for (int motor = 0; motor < cMapMotorCount; ++motor)
    if (map[motor].Mirror >= 0) table.Pair(motor, map[motor].Mirror, map[motor].MirrorSign);
  return table;
}

TKeyframe RestPoseKeyframe(const TMotorMap& map, TSkeleton& skeleton, std::int64_t milliseconds) {
  TKeyframe key{milliseconds, {}};
  if (skeleton.PoseFrames().Count() == 0) return key;
  // The rest pose in the skeleton for MotorValueOfPose to read, and then the pose as it was.
  std::unique_ptr<TSkeletonFrame> before;
  if (skeleton.HasCurrentPose()) {
    before = std::make_unique<TSkeletonFrame>();
    before->Assign(skeleton.CurrentPose());
  }
  std::vector<double> joints;
  for (TSkeletonJoint& joint : skeleton.Joints) {
    joints.push_back(joint.Value);
    joint.Value = ClampJointValue(joint, 0);
  }
  skeleton.SetCurrentPoseFrom(*skeleton.PoseFrames()[0]);
  for (int motor = 0; motor < cMapMotorCount; ++motor) {
    const TMappedMotor& mapped = map[motor];
    std::optional<double> value;
    if (mapped.JointIndex < 0 && mapped.Row.Action == maPosition)
      value = 127;
    else
      value = MotorValueOfPose(map, static_cast<std::uint32_t>(motor), skeleton);
    if (!value || !std::isfinite(*value)) continue;
    // A rest angle stored to a few decimals (the figure's 0.000002 rad) keys as the whole value.
    const double whole = std::round(*value);
    const double keyed = std::abs(*value - whole) < cRestSnap ? whole : *value;
    key.Motors.push_back({motor, std::clamp(keyed, 0.0, cMaxMotionValue) + 0.0, TInterpolation::Linear, 0});
  }
  for (std::size_t j = 0; j < joints.size(); ++j) skeleton.Joints[j].Value = joints[j];
  if (before) skeleton.SetCurrentPoseFrom(*before);
  return key;
}
