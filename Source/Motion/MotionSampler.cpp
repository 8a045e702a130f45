#include "Motion/MotionSampler.h"

#include <algorithm>
#include <cmath>

struct TMotionSampler::TRamp {
  TServoMotion Board;
  std::size_t Segment = 0;  // the key the ramp starts at
  std::int64_t Ticks = -1;  // ticks stepped since then; -1 for none started
};

TMotionSampler::TMotionSampler(const TMotion& motion) : FTracks(cMotionMotors) {
  for (const TKeyframe& key : motion.Keys)
    for (const TMotorKey& motor : key.Motors)
      FTracks[static_cast<std::size_t>(motor.Motor)].Keys.push_back({key.Milliseconds, motor});
  for (int motor = 0; motor < cMotionMotors; ++motor)
    if (!FTracks[static_cast<std::size_t>(motor)].Keys.empty()) FMotors.push_back(motor);
}

TMotionSampler::~TMotionSampler() = default;

std::optional<double> TMotionSampler::Value(int motor, double milliseconds) const {
  if (motor < 0 || motor >= cMotionMotors) return std::nullopt;
  const TTrack& track = FTracks[static_cast<std::size_t>(motor)];
  const auto next =
      std::upper_bound(track.Keys.begin(), track.Keys.end(), milliseconds,
                       [](double t, const TTrackKey& key) { return t < static_cast<double>(key.Milliseconds); });
  if (next == track.Keys.begin()) return std::nullopt;
  const TTrackKey& from = *(next - 1);
  if (next == track.Keys.end() || milliseconds == static_cast<double>(from.Milliseconds)) return from.Key.Value;
  const double a = from.Key.Value;
  const double b = next->Key.Value;
  const double u = (milliseconds - static_cast<double>(from.Milliseconds)) /
                   static_cast<double>(next->Milliseconds - from.Milliseconds);
  switch (from.Key.Interpolation) {
    case TInterpolation::Step: return a;
    case TInterpolation::Linear: return a + (b - a) * u;
    case TInterpolation::Smooth: return a + (b - a) * (u * u * (3 - 2 * u));
    case TInterpolation::Ramp: break;
  }
  // The board gets b as the target of a move at the key's speed, then ticks every 10 ms.
  auto& ramp = const_cast<TTrack&>(track).Ramp;
  if (!ramp) ramp = std::make_unique<TRamp>();
  const std::size_t segment = static_cast<std::size_t>(next - track.Keys.begin()) - 1;
  const auto ticks =
      static_cast<std::int64_t>(std::floor((milliseconds - static_cast<double>(from.Milliseconds)) / 10));
  TServoMotion& board = ramp->Board;
  if (ramp->Segment != segment || ramp->Ticks < 0 || ramp->Ticks > ticks) {
    board.SetValue(motor, a);
    const TGroupTarget target{motor, board.Calibration(motor).PulseOf(b), from.Key.Speed};
    board.GroupMove({&target, 1}, 0);
    ramp->Segment = segment;
    ramp->Ticks = 0;
  }
  while (ramp->Ticks < ticks && board.Moving()) {
    board.Step();
    ++ramp->Ticks;
  }
  if (!board.Moving()) {
    ramp->Ticks = std::max(ramp->Ticks, ticks);  // arrived: later times need no more ticks
    return b;                                    // the pulse of b exactly, whose value may round off in the last bit
  }
  if (ramp->Ticks == 0) return a;
  return board.Calibration(motor).ValueOf(board.Position(motor));
}

std::vector<TMotorSample> TMotionSampler::Sample(double milliseconds) const {
  std::vector<TMotorSample> samples;
  samples.reserve(FMotors.size());
  for (const int motor : FMotors)
    if (const auto value = Value(motor, milliseconds)) samples.push_back({motor, *value});
  return samples;
}

double LoopedTime(const TMotion& motion, double elapsed) {
  if (!motion.Loop || elapsed < static_cast<double>(motion.Loop->End)) return elapsed;
  const auto start = static_cast<double>(motion.Loop->Start);
  return start + std::fmod(elapsed - start, static_cast<double>(motion.Loop->End) - start);
}
