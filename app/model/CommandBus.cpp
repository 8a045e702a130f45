/*
 * Turns motor values and named joint states into changes of the target's pose, then reports them
 * through one shared notification step. A motor value goes through the motor map first and is
 * reported as given. Joint states go the other way: the pose is set first, and the map is then
 * read backwards to find the motor values to report. Replay stops after the pose change, so its
 * caller tells the scene.
 */
#include "model/CommandBus.h"

#include <algorithm>
#include <utility>

#include "Motors/MotorDispatch.h"
#include "Platform/Scene.h"
#include "Skeleton/Skeleton.h"

TCommandBus::TCommandBus(TMotorTarget& target, TScene& scene, std::function<const TMotorMap&()> motorMap,
                         TErrorHandler showError)
    : FTarget(target), FScene(scene), FMotorMap(std::move(motorMap)), FShowError(std::move(showError)) {}

TCommandBus::~TCommandBus() = default;

// Only exceptions derived from std::exception stop here; others pass through to the caller.
void TCommandBus::Guarded(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& error) {
    FShowError(error);
  }
}

void TCommandBus::ApplyMotorCommand(std::int32_t motor, std::int32_t value) { ApplyMotorValue(motor, value, -1); }

void TCommandBus::ApplyMotorValue(std::int32_t motor, double value, std::int64_t milliseconds) {
  ++FCommandsReceived;
  // A negative motor wraps to a large unsigned number here (-1 becomes 4294967295), while the
  // listeners below still get it signed. After a failure the code goes on, so they are told of
  // that value too.
  Guarded([&] { ::HandleMotorValue(MotorMap(), static_cast<std::uint32_t>(motor), value, FTarget); });
  // The meshes are skinned once before the next frame is drawn, however many commands arrive first.
  if (FTarget.MotorSkeleton().PoseApplyPending()) FScene.NotifyChange();
  Notify(motor, value, milliseconds);
}

void TCommandBus::Replay(const TMotorMap& map, std::int32_t motor, double value) {
  Guarded([&] { ::HandleMotorValue(map, static_cast<std::uint32_t>(motor), value, FTarget); });
}

void TCommandBus::Notify(std::int32_t motor, double value, std::int64_t milliseconds) {
  std::int32_t whole = 0;
  // A value the rounding refuses is clamped by its sign: 3e9 becomes 2147483647 and -3e9 becomes
  // -2147483648.
  if (!NearestWholeMotorValue(value, whole)) whole = value > 0 ? 2147483647 : -2147483647 - 1;
  for (const TCommandListener& listener : FCommandListeners) listener(motor, whole);
  for (const TValueListener& listener : FValueListeners) listener(motor, value, milliseconds);
  if (OnCommandHandled) OnCommandHandled(FCommandsReceived);
}

void TCommandBus::ApplyJointStates(const std::vector<TJointState>& states, TBadInput& bad) {
  TSkeleton& skeleton = FTarget.MotorSkeleton();
  // Built on first use and kept until ModelChanged drops it, since its names belong to one
  // skeleton.
  if (!FJointTargets) FJointTargets = std::make_unique<TJointStateTargets>(skeleton);
  std::vector<TJointStateTargets::TChange> changes;
  for (const TJointState& state : states) {
    TJointStateTargets::TChange change;
    if (FJointTargets->Apply(skeleton, state, change)) {
      changes.push_back(change);
    } else {
      ++bad.Lines;
      bad.Last = "unknown name " + ShowBadInput(state.Name);
    }
  }
  if (changes.empty()) return;
  FScene.NotifyChange();
  // Where each motor of a joint or bone that was set is now, as the motor value that puts it there.
  const TMotorMap& map = MotorMap();
  // Runs after all states are set, so a joint named twice is reported once per motor, with its
  // final pose. FCommandsReceived stays as it was.
  for (int motor = 0; motor < cMapMotorCount; ++motor) {
    const TMappedMotor& mapped = map[motor];
    const bool touched = std::any_of(changes.begin(), changes.end(), [&](const TJointStateTargets::TChange& change) {
      // A motor with a joint index matches by joint; otherwise both bone entry and component must
      // agree, so setting a bone's x leaves its y motor unreported.
      return mapped.JointIndex >= 0 ? change.JointIndex == mapped.JointIndex
                                    : mapped.Row.Action == maJoint && change.Entry == mapped.Row.Entry &&
                                          change.Component == mapped.Row.Component;
    });
    if (touched)
      if (const auto value = MotorValueOfPose(map, static_cast<std::uint32_t>(motor), skeleton))
        Notify(motor, *value, -1);
  }
}
