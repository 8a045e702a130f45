// Joints between the bones of a skeleton, as robot descriptions (URDF) give them: a type, an
// axis, limits and an origin that places the child bone. SMD and glTF models have none. Also
// the small double-precision rotation helpers the model readers and the joints share.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/VectorGeometry.h"

class TSkeleton;

// A 3 x 3 rotation in double precision, acting on column vectors (v' = R v); row r, column c.
using TRotation3d = std::array<std::array<double, 3>, 3>;
using TVector3d = std::array<double, 3>;

TRotation3d RotationIdentity();
TRotation3d RotationMultiply(const TRotation3d& a, const TRotation3d& b);  // a b: b first, then a
TVector3d RotationApply(const TRotation3d& r, const TVector3d& v);
// Roll about x, then pitch about y, then yaw about z, all about the fixed axes: Rz Ry Rx.
TRotation3d RotationFromRPY(double roll, double pitch, double yaw);
// Turning by `angle` radians about the axis (not necessarily of unit length; zero: identity).
TRotation3d RotationFromAxisAngle(const TVector3d& axis, double angle);
// The rotation of the unit quaternion (x, y, z, w), normalised first (zero: identity).
TRotation3d RotationFromQuaternion(double x, double y, double z, double w);
// The pose-frame Euler angles (x, y, z in radians) whose local matrix is this rotation: the
// frames turn about x, then y, then z, about the fixed axes, which is the roll-pitch-yaw order.
TAffine3f RotationToPoseEuler(const TRotation3d& r);

enum TSkeletonJointType : std::uint8_t { sjtFixed, sjtRevolute, sjtContinuous, sjtPrismatic, sjtFloating, sjtPlanar };

// The type's name as robot descriptions write it ("revolute", ...).
const char* JointTypeName(TSkeletonJointType type);

struct TSkeletonJoint {
  std::string Name;
  TSkeletonJointType Type = sjtFixed;
  std::string ParentLink, ChildLink;  // link (bone) names
  int BoneId = 0;                     // the child link's bone: the pose entry the joint sets
  TVector3d OriginXYZ{};              // metres, in the parent link's frame
  TVector3d OriginRPY{};              // radians
  TVector3d Axis{1, 0, 0};            // unit axis in the joint's frame
  bool HasLimits = false;             // revolute and prismatic: Lower..Upper bound the value
  double Lower = 0, Upper = 0;        // radians (revolute) or metres (prismatic)
  int Mimic = -1;                     // index of the joint this one follows, or -1
  double MimicMultiplier = 1, MimicOffset = 0;
  int Line = 0;      // 1-based line of its element in the file; 0 unknown
  double Value = 0;  // current position: radians or metres, after clamping
};

// Turns or slides (revolute, continuous, prismatic) and is not a mimic.
bool IsDrivenJoint(const TSkeletonJoint& joint);

// The value within the joint's limits (revolute and prismatic with limits; others as given).
double ClampJointValue(const TSkeletonJoint& joint, double value);

// The pose entries (position and Euler angles) of the joint's child bone at that value.
void JointPoseEntries(const TSkeletonJoint& joint, double value, TAffine3f& position, TAffine3f& rotation);

// Sets joint `index` of the skeleton to the value (clamped) in the current pose, then every joint
// that mimics it (multiplier × value + offset, clamped), and requests the pose's application
// (TSkeleton::RequestPoseApply). False for an index outside the joints or a pose without the
// child's entry.
bool SetJointValueInPose(TSkeleton& skeleton, int index, double value);
// SetJointValueInPose, then the meshes re-skinned at once.
bool SetJointValue(TSkeleton& skeleton, int index, double value);
