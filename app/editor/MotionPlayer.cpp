/*
 * Moves a playhead through a motion and sends the sampled motor values to the command bus. A timer
 * tick or a Seek sets FTime, then Show samples the motion there, applies what changed and reports
 * the time through OnTime. Playing time is read from a clock and not counted in ticks, so a late
 * tick skips ahead but does not slow the motion. FApplied remembers the last value sent per motor;
 * MotionChanged clears it and rebuilds the sampler, but shows nothing until the next Show.
 */
#include "editor/MotionPlayer.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

#include "model/CommandBus.h"

void ApplyMotionAt(TCommandBus& bus, const TMotionSampler& sampler, double milliseconds,
                   std::array<std::optional<double>, cMotionMotors>* applied) {
  for (const TMotorSample& sample : sampler.Sample(milliseconds)) {
    if (applied != nullptr) {
      auto& last = (*applied)[static_cast<std::size_t>(sample.Motor)];
      // A motor that holds its value is sent once, not again on every tick.
      if (last == sample.Value) continue;
      last = sample.Value;
    }
    bus.ApplyMotorValue(sample.Motor, sample.Value);
  }
}

TMotionPlayer::TMotionPlayer(TCommandBus& bus, QObject* parent) : QObject(parent), FBus(bus), FTimer(new QTimer(this)) {
  // About a display's refresh: the view draws once per tick at most, whatever the rate asked.
  FTimer->setTimerType(Qt::PreciseTimer);
  FTimer->setInterval(16);
  connect(FTimer, &QTimer::timeout, this, [this] { FBus.Guarded([this] { Tick(); }); });
}

TMotionPlayer::~TMotionPlayer() = default;

void TMotionPlayer::SetMotion(const TMotion* motion) {
  Pause();
  FMotion = motion;
  FTime = 0;
  MotionChanged();
}

void TMotionPlayer::MotionChanged() {
  FSampler = FMotion != nullptr ? std::make_unique<TMotionSampler>(*FMotion) : nullptr;
  FApplied.fill(std::nullopt);
}

double TMotionPlayer::Length() const { return FMotion != nullptr ? static_cast<double>(MotionLength(*FMotion)) : 0; }

void TMotionPlayer::Seek(double milliseconds) {
  // Beyond the last key too: a new key goes there.
  FTime = std::clamp(milliseconds, 0.0, static_cast<double>(cMaxMotionMilliseconds));
  if (FPlaying) {
    // The clock is rebased on the new time, or the next tick would jump back to where the earlier
    // run had got to.
    FElapsedAtStart = FTime;
    FClock.restart();
  }
  Show();
}

void TMotionPlayer::Play() {
  if (FPlaying || FMotion == nullptr || FMotion->Keys.empty()) return;
  // Played to its end without a loop: from the start again.
  if (!FLoop && FTime >= Length()) FTime = 0;
  FPlaying = true;
  FElapsedAtStart = FTime;
  FClock.start();
  FTimer->start();
  Show();
  if (OnPlaying) OnPlaying(true);
}

void TMotionPlayer::Pause() {
  if (!FPlaying) return;
  FPlaying = false;
  FTimer->stop();
  if (OnPlaying) OnPlaying(false);
}

void TMotionPlayer::SetSpeed(double speed) {
  speed = std::clamp(speed, 0.25, 4.0);
  // Time run so far is banked at the old speed: started at 1000 ms, 500 ms of clock at speed 2
  // gives 2000 ms, so the playhead does not jump.
  if (FPlaying) {
    // The clock starts again here, so the new speed counts from now on.
    FElapsedAtStart = FElapsedAtStart + static_cast<double>(FClock.nsecsElapsed()) / 1e6 * FSpeed;
    FClock.restart();
  }
  FSpeed = speed;
}

void TMotionPlayer::ValueFromElsewhere(int motor) {
  if (!FApplying && motor >= 0 && motor < cMotionMotors) FApplied[static_cast<std::size_t>(motor)] = std::nullopt;
}

void TMotionPlayer::Tick() {
  if (!FPlaying || FMotion == nullptr) return;
  const double elapsed = FElapsedAtStart + static_cast<double>(FClock.nsecsElapsed()) / 1e6 * FSpeed;
  const double length = Length();
  bool ended = false;
  if (!FLoop) {
    FTime = std::min(elapsed, length);
    ended = elapsed >= length;
  } else if (FMotion->Loop) {
    FTime = LoopedTime(*FMotion, elapsed);
  } else {
    FTime = length > 0 ? std::fmod(elapsed, length) : 0;
  }
  Show();
  // Pausing after Show lets the last values be applied, and OnTime be called, before
  // OnPlaying(false).
  if (ended) Pause();
}

void TMotionPlayer::Show() {
  if (FSampler) {
    FApplying = true;
    try {
      ApplyMotionAt(FBus, *FSampler, FTime, &FApplied);
    } catch (...) {
      // Left set, the flag would make ValueFromElsewhere ignore every later value from outside.
      FApplying = false;
      throw;
    }
    FApplying = false;
  }
  if (OnTime) OnTime(FTime);
}
