#pragma once
// Plays a motion into the window: at the playhead's time every motor the motion sets takes the
// sampler's value (fractions kept) through the form's ApplyMotorValue, the way every channel
// moves the model, so a played frame shows what `--play` renders for the same time. Plays at
// a speed (0.25 to 4 times), in a loop (the motion's loop markers, or the whole motion), or to
// the end.

#include <QElapsedTimer>
#include <QObject>

#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "Motion/Motion.h"
#include "Motion/MotionSampler.h"

class QTimer;
class TCommandBus;

// Applies the motion's values at `milliseconds` through the bus: each motor with a key at or before
// that time gets its sampled value. Motors whose value in `applied` is already that value are
// skipped (null `applied`: every motor is applied); `applied` is updated.
void ApplyMotionAt(TCommandBus& bus, const TMotionSampler& sampler, double milliseconds,
                   std::array<std::optional<double>, cMotionMotors>* applied = nullptr);

class TMotionPlayer : public QObject {
public:
  explicit TMotionPlayer(TCommandBus& bus, QObject* parent = nullptr);
  ~TMotionPlayer() override;

  // The motion played (it must live while it is set; null for none). Call MotionChanged after
  // every change to it.
  void SetMotion(const TMotion* motion);
  void MotionChanged();

  // Moves the playhead (0 or later, beyond the last key too) and shows the motion there.
  void Seek(double milliseconds);
  double Time() const { return FTime; }
  void Play();
  void Pause();
  bool Playing() const { return FPlaying; }
  void SetLoop(bool loop) { FLoop = loop; }
  bool Loop() const { return FLoop; }
  // 0.25 to 4.
  void SetSpeed(double speed);
  double Speed() const { return FSpeed; }

  // A value reached the model from elsewhere (a channel, the panel): the next time shown
  // applies that motor again even when the motion's value did not change.
  void ValueFromElsewhere(int motor);
  // Whether the values being applied come from this player (so listeners can tell them apart).
  bool Applying() const { return FApplying; }

  // After the playhead moved (playing or seeking) and the values were applied.
  std::function<void(double milliseconds)> OnTime;
  // Playing started or stopped (at the end of a motion played without a loop, too).
  std::function<void(bool playing)> OnPlaying;

private:
  void Tick();
  void Show();
  double Length() const;

  TCommandBus& FBus;
  const TMotion* FMotion = nullptr;
  std::unique_ptr<TMotionSampler> FSampler;
  std::array<std::optional<double>, cMotionMotors> FApplied{};
  QTimer* FTimer;
  QElapsedTimer FClock;
  double FTime = 0;
  double FElapsedAtStart = 0;  // the motion time played when the clock started (before looping)
  bool FPlaying = false;
  bool FLoop = true;
  double FSpeed = 1;
  bool FApplying = false;
};
