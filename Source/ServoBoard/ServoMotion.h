// The virtual servo board's channels over time: each channel has a target and a current
// position (pulse widths in µs) and moves toward its target in whole 10 ms ticks, as the boards
// do, so that tests step it exactly. Channel N drives motor N. Free of any UI.
//
// Per tick (Step):
// - no speed or acceleration limit: the position is at its target at once (no tick needed);
// - Maestro speed s (0.25 µs per 10 ms): the position moves s/4 µs toward the target;
// - Maestro acceleration a (0.25 µs per 10 ms per 80 ms): the velocity v (µs per tick) changes
//   by a/32 per tick; each tick takes the first of v + a/32, v, v − a/32 (capped by the speed
//   limit, and never below a/32) from which the channel can still stop at the target when it
//   slows by a/32 per tick, and moves that far (never past the target);
// - SSC-32 group move: every channel of the group moves on a straight line from where it was
//   and reaches its target after N ticks, N = ceil(max(T, slowest |Δ|/S) / 10 ms).
// The first move of a channel after start-up is immediate: the board does not know where the
// servo is. A channel's first position is its neutral (motor value 127).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

// How a channel's pulse width maps to a motor value, and the pulse widths it accepts.
struct TServoCalibration {
  double Neutral = 1500;  // µs at the rest angle (motor value 127)
  double Range = 476.25;  // µs from the neutral to motor value 0 or 254
  double Min = 500;       // targets below are raised to it (µs)
  double Max = 2500;      // targets above are lowered to it (µs)

  // 127 + 127 × (pw − Neutral) / Range: a fractional motor value.
  double ValueOf(double pulse) const { return 127 + 127 * (pulse - Neutral) / Range; }
  // Neutral + (value − 127) × Range / 127.
  double PulseOf(double value) const { return Neutral + (value - 127) * Range / 127; }
  double Clamp(double pulse) const { return pulse < Min ? Min : (pulse > Max ? Max : pulse); }
  bool operator==(const TServoCalibration&) const = default;
};

// A channel's motor value as the figure should take it.
struct TMotorValue {
  std::int32_t Motor = 0;
  double Value = 0;
  std::int64_t Milliseconds = 0;  // when the channel got there, on the board's clock (TServoBoard)
  bool operator==(const TMotorValue&) const = default;
};

// One channel of an SSC-32 group move.
struct TGroupTarget {
  int Channel = 0;
  double Pulse = 0;  // µs, before clamping
  double Speed = 0;  // µs per second, 0 for none
};

class TServoMotion {
public:
  static constexpr int cChannels = 255;

  void SetCalibration(int channel, const TServoCalibration& calibration);
  const TServoCalibration& Calibration(int channel) const { return Channel(channel).Calibration; }

  // A motor value set at once (Mini SSC, text lines, Firmata degrees, other channels): the
  // position jumps there, whatever the limits. Not reported by TakeChanged: the caller applies
  // the value itself.
  void SetValue(int channel, double value);
  // A pulse width set at once (Firmata), clamped to Min..Max, whatever the Maestro's speed and
  // acceleration; reported by TakeChanged.
  void SetPulse(int channel, double pulse);
  // A target in µs, clamped to Min..Max, reached under the channel's speed and acceleration.
  void SetTarget(int channel, double pulse);
  // Pulses off: the servo stays where it is.
  void Stop(int channel);
  // The position and the target moved by `delta` µs at once (clamped), as a changed pulse
  // offset does; nothing for a channel the board has not moved yet.
  void Shift(int channel, double delta);
  void SetSpeed(int channel, int speed) { Channel(channel).Speed = speed; }
  void SetAcceleration(int channel, int acceleration) { Channel(channel).Acceleration = acceleration; }
  // Every channel the board has moved back to its neutral, under its limits.
  void GoHome();
  // An SSC-32 group move; `timeMs` 0 for none.
  void GroupMove(std::span<const TGroupTarget> targets, int timeMs);

  // Where the channel is now, in µs.
  double Position(int channel) const { return Channel(channel).Current; }
  double Target(int channel) const { return Channel(channel).Target; }
  bool Moving() const { return FMovingCount > 0; }

  // One 10 ms tick.
  void Step();
  // Appends the motor value of every channel whose position changed since the last call (in
  // the order they first changed) and forgets them.
  void TakeChanged(std::vector<TMotorValue>& values);

private:
  struct TChannel {
    TServoCalibration Calibration;
    bool Known = false;  // the board has moved it since start-up
    double Current = 1500;
    double Target = 1500;
    double Velocity = 0;  // µs per tick toward the target (acceleration only)
    int Speed = 0;
    int Acceleration = 0;
    int GroupTicks = 0;  // an SSC-32 group move: its length in ticks, 0 for none
    int GroupDone = 0;
    double GroupStart = 0;
    bool Changed = false;
  };

  TChannel& Channel(int channel) { return FChannels[static_cast<std::size_t>(channel)]; }
  const TChannel& Channel(int channel) const { return FChannels[static_cast<std::size_t>(channel)]; }
  void Jump(int channel, double pulse);
  void MarkChanged(int channel);
  void UpdateMoving(TChannel& channel, bool wasMoving);
  void StepChannel(TChannel& channel);

  std::array<TChannel, cChannels> FChannels{};
  std::vector<int> FChanged;
  int FMovingCount = 0;
};
