// libFuzzer target for the joint-state decoder. Every state it gives has a name and a finite
// value, a bad entry is always shown, the text and JSON forms of the same states agree, and the
// states go onto a robot (limits, mimics) and a model's bones without a fault.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "Scene/Actor.h"
#include "Motors/JointStates.h"
#include "Skeleton/Skeleton.h"

namespace {

TGLActor& Robot() {
  static TGLActor* robot = [] {
    auto* actor = new TGLActor;
    actor->LoadModelFile(TOLVAY_SOURCE_DIR "/tests/Source/FileFormats/fixtures/robots/arm_description/urdf/arm.urdf");
    return actor;
  }();
  return *robot;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view datagram(reinterpret_cast<const char*>(data), size);
  TBadInput bad;
  const std::vector<TJointState> states = DecodeJointStates(datagram, bad);
  if (bad.Lines > 0 && bad.Last.empty()) std::abort();
  for (const TJointState& state : states)
    if (state.Name.empty() || !std::isfinite(state.Value)) std::abort();

  // The same states as lines read back the same, where their names can be written on a line.
  std::string lines;
  std::vector<TJointState> writable;
  for (const TJointState& state : states)
    if (state.Name.find_first_of(" \t\r\n") == std::string::npos && state.Name[0] != '#' && state.Name[0] != '{') {
      char value[64];
      std::snprintf(value, sizeof value, "%.17g", state.Value);
      lines += state.Name + " " + value + "\n";
      writable.push_back(state);
    }
  TBadInput none;
  if (DecodeJointStates(lines, none) != writable || none.Lines != 0) std::abort();

  TSkeleton& skeleton = Robot().MeshSkeleton();
  static const TJointStateTargets targets(skeleton);
  for (const TJointState& state : states) {
    TJointStateTargets::TChange change;
    targets.Apply(skeleton, state, change);
  }
  for (const TSkeletonJoint& joint : skeleton.Joints)
    if (!std::isfinite(joint.Value) || (joint.HasLimits && (joint.Value < joint.Lower || joint.Value > joint.Upper)))
      std::abort();
  skeleton.ApplyPendingPose();
  return 0;
}
