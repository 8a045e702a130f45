#include "ServoBoard/ServoMotion.h"

#include <algorithm>
#include <cmath>

namespace {

// Distance covered while slowing from velocity v by a per tick until stopped:
// sum over j ≥ 1 of max(v − j·a, 0).
double StoppingDistance(double v, double a) {
  const double n = std::floor(v / a);
  return n * v - a * n * (n + 1) / 2;
}

}  // namespace

void TServoMotion::SetCalibration(int channel, const TServoCalibration& calibration) {
  TChannel& c = Channel(channel);
  const bool wasMoving = c.Current != c.Target;
  if (!c.Known) c.Current = c.Target = calibration.Neutral;
  c.Calibration = calibration;
  UpdateMoving(c, wasMoving);
}

void TServoMotion::UpdateMoving(TChannel& channel, bool wasMoving) {
  const bool moving = channel.Current != channel.Target;
  FMovingCount += static_cast<int>(moving) - static_cast<int>(wasMoving);
  if (!moving) {
    channel.Velocity = 0;
    channel.GroupTicks = 0;
  }
}

void TServoMotion::MarkChanged(int channel) {
  TChannel& c = Channel(channel);
  if (!c.Changed) {
    c.Changed = true;
    FChanged.push_back(channel);
  }
}

void TServoMotion::Jump(int channel, double pulse) {
  TChannel& c = Channel(channel);
  const bool wasMoving = c.Current != c.Target;
  const bool changed = c.Current != pulse || !c.Known;
  c.Current = c.Target = pulse;
  c.Known = true;
  UpdateMoving(c, wasMoving);
  if (changed) MarkChanged(channel);
}

void TServoMotion::SetPulse(int channel, double pulse) { Jump(channel, Channel(channel).Calibration.Clamp(pulse)); }

void TServoMotion::SetValue(int channel, double value) {
  TChannel& c = Channel(channel);
  const bool wasMoving = c.Current != c.Target;
  c.Current = c.Target = c.Calibration.PulseOf(value);
  c.Known = true;
  UpdateMoving(c, wasMoving);
}

void TServoMotion::SetTarget(int channel, double pulse) {
  TChannel& c = Channel(channel);
  pulse = c.Calibration.Clamp(pulse);
  if (!c.Known || (c.Speed == 0 && c.Acceleration == 0)) {
    Jump(channel, pulse);
    return;
  }
  const bool wasMoving = c.Current != c.Target;
  // A target on the other side stops the servo first (its velocity counts toward the old one).
  if (c.GroupTicks > 0 || (pulse - c.Current) * (c.Target - c.Current) <= 0) c.Velocity = 0;
  c.GroupTicks = 0;
  c.Target = pulse;
  UpdateMoving(c, wasMoving);
}

void TServoMotion::Stop(int channel) {
  TChannel& c = Channel(channel);
  const bool wasMoving = c.Current != c.Target;
  c.Target = c.Current;
  UpdateMoving(c, wasMoving);
}

void TServoMotion::Shift(int channel, double delta) {
  TChannel& c = Channel(channel);
  if (!c.Known || delta == 0) return;
  const bool wasMoving = c.Current != c.Target;
  const double current = c.Calibration.Clamp(c.Current + delta);
  c.Target = c.Calibration.Clamp(c.Target + delta);
  c.GroupStart += delta;
  if (current != c.Current) MarkChanged(channel);
  c.Current = current;
  UpdateMoving(c, wasMoving);
}

void TServoMotion::GoHome() {
  for (int channel = 0; channel < cChannels; ++channel)
    if (Channel(channel).Known) SetTarget(channel, Channel(channel).Calibration.Neutral);
}

void TServoMotion::GroupMove(std::span<const TGroupTarget> targets, int timeMs) {
  // The group's length: the time asked for, or what the slowest channel needs at its speed.
  double ticks = std::ceil(timeMs / 10.0);
  for (const TGroupTarget& target : targets) {
    const TChannel& c = Channel(target.Channel);
    if (c.Known && target.Speed > 0)
      ticks = std::max(ticks, std::ceil(std::abs(c.Calibration.Clamp(target.Pulse) - c.Current) * 100 / target.Speed));
  }
  for (const TGroupTarget& target : targets) {
    TChannel& c = Channel(target.Channel);
    const double pulse = c.Calibration.Clamp(target.Pulse);
    if (!c.Known || ticks < 1) {
      Jump(target.Channel, pulse);
      continue;
    }
    const bool wasMoving = c.Current != c.Target;
    c.Target = pulse;
    c.Velocity = 0;
    c.GroupStart = c.Current;
    c.GroupDone = 0;
    c.GroupTicks = static_cast<int>(std::min(ticks, 1e9));
    UpdateMoving(c, wasMoving);
  }
}

void TServoMotion::StepChannel(TChannel& c) {
  if (c.GroupTicks > 0) {
    ++c.GroupDone;
    c.Current =
        c.GroupDone >= c.GroupTicks ? c.Target : c.GroupStart + (c.Target - c.GroupStart) * c.GroupDone / c.GroupTicks;
    return;
  }
  const double distance = std::abs(c.Target - c.Current);
  const double limit = c.Speed > 0 ? c.Speed / 4.0 : distance;
  double step = limit;
  if (c.Acceleration > 0) {
    const double a = c.Acceleration / 32.0;
    const double v = c.Velocity;
    const double candidates[] = {std::min(v + a, limit), std::min(v, limit), std::min(std::max(v - a, a), limit)};
    step = candidates[2];
    for (const double candidate : candidates) {
      if (candidate > 0 && candidate + StoppingDistance(candidate, a) <= distance) {
        step = candidate;
        break;
      }
    }
    c.Velocity = step;
  }
  if (step >= distance)
    c.Current = c.Target;
  else
    c.Current += c.Target > c.Current ? step : -step;
}

void TServoMotion::Step() {
  if (FMovingCount == 0) return;
  for (int channel = 0; channel < cChannels; ++channel) {
    TChannel& c = Channel(channel);
    if (c.Current == c.Target) continue;
    StepChannel(c);
    MarkChanged(channel);
    UpdateMoving(c, true);
  }
}

void TServoMotion::TakeChanged(std::vector<TMotorValue>& values) {
  for (const int channel : FChanged) {
    TChannel& c = Channel(channel);
    c.Changed = false;
    values.push_back({channel, c.Calibration.ValueOf(c.Current)});
  }
  FChanged.clear();
}
