/*
 * Turns a joint's value into the position and Euler angles that a pose frame stores for the
 * joint's child bone. SetJointValueInPose clamps the value, has JointPoseEntries combine it with
 * the joint's fixed origin, writes the result into the skeleton's current pose and carries the
 * clamped value on to the joints that mimic this one. The rotation helpers compute in double
 * precision, and values narrow to float only as they become pose entries. Posing is split in two:
 * changing entries only requests an application, and SetJointValue also carries it out.
 */
#include "Skeleton/SkeletonJoint.h"

#include <algorithm>
#include <cmath>

#include "Skeleton/Skeleton.h"

TRotation3d RotationIdentity() { return {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}; }

TRotation3d RotationMultiply(const TRotation3d& a, const TRotation3d& b) {
  TRotation3d m{};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m[r][c] = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c];
  return m;
}

TVector3d RotationApply(const TRotation3d& r, const TVector3d& v) {
  return {r[0][0] * v[0] + r[0][1] * v[1] + r[0][2] * v[2], r[1][0] * v[0] + r[1][1] * v[1] + r[1][2] * v[2],
          r[2][0] * v[0] + r[2][1] * v[1] + r[2][2] * v[2]};
}

TRotation3d RotationFromRPY(double roll, double pitch, double yaw) {
  const double cr = std::cos(roll), sr = std::sin(roll), cp = std::cos(pitch), sp = std::sin(pitch), cy = std::cos(yaw),
               sy = std::sin(yaw);
  const TRotation3d x{{{1, 0, 0}, {0, cr, -sr}, {0, sr, cr}}};
  const TRotation3d y{{{cp, 0, sp}, {0, 1, 0}, {-sp, 0, cp}}};
  const TRotation3d z{{{cy, -sy, 0}, {sy, cy, 0}, {0, 0, 1}}};
  return RotationMultiply(z, RotationMultiply(y, x));
}

TRotation3d RotationFromAxisAngle(const TVector3d& axis, double angle) {
  const double length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
  // Written as a negated comparison so that a NaN length is caught along with zero; the finite
  // test catches overflow. Either would otherwise spread NaN or a collapsed axis through the
  // matrix.
  if (!(length > 0) || !std::isfinite(length)) return RotationIdentity();
  const double x = axis[0] / length, y = axis[1] / length, z = axis[2] / length;
  const double c = std::cos(angle), s = std::sin(angle), t = 1 - c;
  return {{{t * x * x + c, t * x * y - s * z, t * x * z + s * y},
           {t * x * y + s * z, t * y * y + c, t * y * z - s * x},
           {t * x * z - s * y, t * y * z + s * x, t * z * z + c}}};
}

TRotation3d RotationFromQuaternion(double x, double y, double z, double w) {
  const double length = std::sqrt(x * x + y * y + z * z + w * w);
  if (!(length > 0) || !std::isfinite(length)) return RotationIdentity();
  // The matrix formula below holds for unit length only: (0, 0, 2, 2) becomes (0, 0, 0.707,
  // 0.707), a quarter turn about z.
  x /= length, y /= length, z /= length, w /= length;
  return {{{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
           {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
           {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}}};
}

TAffine3f RotationToPoseEuler(const TRotation3d& r) {
  // r = Rz(yaw) Ry(pitch) Rx(roll); at pitch ±90° only roll − yaw (or their sum) is defined,
  // and yaw is taken as 0.
  const double sinPitch = std::clamp(-r[2][0], -1.0, 1.0);
  // Rounding in a matrix product can leave the element slightly beyond 1, where asin would return
  // NaN, hence the clamp before it.
  const double pitch = std::asin(sinPitch);
  double roll, yaw;
  // Both atan2 pairs in this branch are scaled by cos(pitch), so close to the pole they would hold
  // little but rounding error.
  if (std::abs(sinPitch) < 1 - 1e-12) {
    roll = std::atan2(r[2][1], r[2][2]);
    yaw = std::atan2(r[1][0], r[0][0]);
  } else {
    // With yaw 0 the middle row is (0, cos roll, -sin roll), so roll absorbs the lost angle: at
    // pitch +90°, roll 0.5 and yaw 0.2 come back as roll 0.3 and yaw 0.
    roll = std::atan2(-r[1][2], r[1][1]);
    yaw = 0;
  }
  // + 0.0 turns a negative zero into zero, so that written frames show "0.000000".
  return {static_cast<float>(roll + 0.0), static_cast<float>(pitch + 0.0), static_cast<float>(yaw + 0.0)};
}

const char* JointTypeName(TSkeletonJointType type) {
  switch (type) {
    case sjtFixed: return "fixed";
    case sjtRevolute: return "revolute";
    case sjtContinuous: return "continuous";
    case sjtPrismatic: return "prismatic";
    case sjtFloating: return "floating";
    case sjtPlanar: return "planar";
  }
  return "fixed";
}

bool IsDrivenJoint(const TSkeletonJoint& joint) {
  return joint.Mimic < 0 && (joint.Type == sjtRevolute || joint.Type == sjtContinuous || joint.Type == sjtPrismatic);
}

double ClampJointValue(const TSkeletonJoint& joint, double value) {
  if (!std::isfinite(value)) value = 0;
  // std::clamp is undefined for reversed bounds, so limits with Lower above Upper, or NaN, are
  // ignored. A non-finite value has become 0 by now and is still limited: bounds 1 to 2 give 1.
  if (joint.HasLimits && (joint.Type == sjtRevolute || joint.Type == sjtPrismatic) && joint.Lower <= joint.Upper)
    value = std::clamp(value, joint.Lower, joint.Upper);
  return value;
}

void JointPoseEntries(const TSkeletonJoint& joint, double value, TAffine3f& position, TAffine3f& rotation) {
  const TRotation3d origin = RotationFromRPY(joint.OriginRPY[0], joint.OriginRPY[1], joint.OriginRPY[2]);
  TVector3d place = joint.OriginXYZ;
  TRotation3d turn = origin;
  switch (joint.Type) {
    case sjtRevolute:
    // The joint's turn is the right-hand factor because Axis is given in the joint's own frame,
    // inside the origin's rotation.
    case sjtContinuous: turn = RotationMultiply(origin, RotationFromAxisAngle(joint.Axis, value)); break;
    case sjtPrismatic: {
      // The slide is rotated into the parent's frame: with an origin yaw of 90°, axis x and value
      // 0.5 move the bone by 0.5 along y. Axis is not normalised here, so its length scales the
      // travel.
      const TVector3d slide =
          RotationApply(origin, {joint.Axis[0] * value, joint.Axis[1] * value, joint.Axis[2] * value});
      for (int i = 0; i < 3; ++i) place[i] += slide[i];
      break;
    }
    case sjtFixed:
    case sjtFloating:
    case sjtPlanar: break;
  }
  position = {static_cast<float>(place[0]), static_cast<float>(place[1]), static_cast<float>(place[2])};
  rotation = RotationToPoseEuler(turn);
}

bool SetJointValue(TSkeleton& skeleton, int index, double value) {
  const bool changed = SetJointValueInPose(skeleton, index, value);
  skeleton.ApplyPendingPose();
  return changed;
}

// Works through a growing queue, so followers of followers are reached too. A mimic joint may be
// set directly; the joint it follows is then left alone. Value is stored even for a joint whose
// bone has no pose entry, so a false result can still leave joint values changed.
bool SetJointValueInPose(TSkeleton& skeleton, int index, double value) {
  if (index < 0 || static_cast<size_t>(index) >= skeleton.Joints.size()) return false;
  TSkeletonFrame& pose = skeleton.CurrentPose();
  // The joint, then those that follow it; a mimic chain is at most as long as the joint list
  // (the reader refuses cycles).
  std::vector<std::pair<int, double>> pending{{index, value}};
  bool changed = false;
  for (size_t step = 0; step < pending.size() && step <= skeleton.Joints.size(); ++step) {
    // Copied out rather than referenced, since emplace_back below may reallocate the queue.
    const auto [at, wanted] = pending[step];
    TSkeletonJoint& joint = skeleton.Joints[static_cast<size_t>(at)];
    joint.Value = ClampJointValue(joint, wanted);
    if (joint.BoneId >= 0 && joint.BoneId < pose.BoneRotations.Count() && joint.BoneId < pose.BonePositions.Count()) {
      TAffine3f position, rotation;
      JointPoseEntries(joint, joint.Value, position, rotation);
      pose.BonePositions[joint.BoneId] = position;
      pose.BoneRotations[joint.BoneId] = rotation;
      changed = true;
    }
    for (size_t j = 0; j < skeleton.Joints.size(); ++j) {
      const TSkeletonJoint& follower = skeleton.Joints[j];
      // Followers take the clamped value: a wanted 1.5 limited to 1, with multiplier 2 and offset
      // 0.1, passes on 2.1, which the follower's own limits then bound.
      if (follower.Mimic == at)
        pending.emplace_back(static_cast<int>(j), follower.MimicMultiplier * joint.Value + follower.MimicOffset);
    }
  }
  if (!changed) return false;
  pose.InvalidateLocalMatrices();
  skeleton.RequestPoseApply();
  return true;
}
