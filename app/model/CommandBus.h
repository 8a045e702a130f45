#pragma once
// The one way in for every motor command, whatever carried it (X11, a serial port, UDP, the
// panel, a recording, the motion editor): each is carried out through the motor map in use on
// the model's skeleton, position and face, then told to whoever listens (the panel follows the
// figure, the recorder writes, the servo port follows what the figure took).

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "Motors/JointStates.h"
#include "Motors/MotorMap.h"
#include "Motors/MotorTable.h"

class TScene;

class TCommandBus {
public:
  using TCommandListener = std::function<void(std::int32_t motor, std::int32_t value)>;
  using TValueListener = std::function<void(std::int32_t motor, double value, std::int64_t milliseconds)>;
  using TErrorHandler = std::function<void(const std::exception& error)>;

  // `target` takes what the motors do; `scene` is told when the pose changed, so the meshes are
  // skinned once before the next frame is drawn; `motorMap` gives the map in use; `showError`
  // shows a failure of a command, which then still counts as applied. All outlive the bus.
  TCommandBus(TMotorTarget& target, TScene& scene, std::function<const TMotorMap&()> motorMap, TErrorHandler showError);
  ~TCommandBus();
  TCommandBus(const TCommandBus&) = delete;
  TCommandBus& operator=(const TCommandBus&) = delete;

  // ApplyMotorValue with the whole value.
  void ApplyMotorCommand(std::int32_t motor, std::int32_t value);
  // A motor value, whole or with a fraction (the servo port's pulse widths and moves): counted,
  // carried out through the motor map (unmapped motors change nothing; the meshes are skinned
  // once before the next frame is drawn or anything reads them), then the command listeners get
  // its nearest whole value and the value listeners the value exactly, with `milliseconds`: the
  // CLOCK_MONOTONIC time the value belongs to (a step of a move), or -1 for now; finally
  // OnCommandHandled.
  void ApplyMotorValue(std::int32_t motor, double value, std::int64_t milliseconds = -1);
  // Joint states by name (a robot program's joints in radians or metres, a model's bones as
  // NAME.x|y|z): each is set in the pose (joints within their limits, mimics following), then
  // every motor of the map that drives a joint or bone is told to the listeners with the value
  // that gives its pose now, so the panel, the recorder and a reload follow; commands and joint
  // states may be mixed, the last one wins. Names the model lacks are counted in `bad`.
  void ApplyJointStates(const std::vector<TJointState>& states, TBadInput& bad);
  // Carries out a value through `map` and nothing more: not counted, no listener told (a reload
  // putting back where the motors were). A failure is shown.
  void Replay(const TMotorMap& map, std::int32_t motor, double value);

  // Called after each command is handled, in the order they were added.
  void AddCommandListener(TCommandListener listener) { FCommandListeners.push_back(std::move(listener)); }
  void AddValueListener(TValueListener listener) { FValueListeners.push_back(std::move(listener)); }
  // Called after each command with the number received so far.
  std::function<void(std::int64_t commandsReceived)> OnCommandHandled;

  // Puts `handler` in the place of what shows a failure, and returns what was there (--play
  // names the command that failed).
  TErrorHandler ExchangeErrorHandler(TErrorHandler handler) { return std::exchange(FShowError, std::move(handler)); }
  // Runs `action` as a command runs: a failure is shown, and what called it goes on.
  void Guarded(const std::function<void()>& action);
  // Shows a failure as a command's is shown.
  void ShowError(const std::exception& error) { FShowError(error); }

  // The model shown changed: joint-state names are looked up on its skeleton from now on.
  void ModelChanged() { FJointTargets.reset(); }

  // Motor commands received so far through ApplyMotorCommand and ApplyMotorValue (whatever
  // their outcome).
  std::int64_t CommandsReceived() const { return FCommandsReceived; }
  const TMotorMap& MotorMap() const { return FMotorMap(); }
  TMotorTarget& Target() { return FTarget; }

private:
  // Tells the listeners of a value that was applied (CLOCK_MONOTONIC milliseconds or -1 for now).
  void Notify(std::int32_t motor, double value, std::int64_t milliseconds);

  TMotorTarget& FTarget;
  TScene& FScene;
  std::function<const TMotorMap&()> FMotorMap;
  TErrorHandler FShowError;
  std::int64_t FCommandsReceived = 0;
  std::vector<TCommandListener> FCommandListeners;
  std::vector<TValueListener> FValueListeners;
  std::unique_ptr<TJointStateTargets> FJointTargets;  // the shown model's names; made when first needed
};
