#include "Motion/MotionExport.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>

#include "ServoBoard/ServoMotion.h"
#include "Motion/MotionSampler.h"

namespace {

// The most times an export samples a motion at: a day of 20 ms steps is some four million.
constexpr std::int64_t cMaxExportTimes = 5'000'000;
// The longest SSC-32 move (T is 16 bits) and the pieces a longer straight line is cut into.
constexpr std::int64_t cMaxSsc32MoveMs = 65535;
constexpr std::int64_t cSsc32PieceMs = 60000;

struct TTrackKey {
  std::int64_t Milliseconds;
  TMotorKey Key;
};

// Each motor's keys, by motor.
std::vector<std::vector<TTrackKey>> Tracks(const TMotion& motion) {
  std::vector<std::vector<TTrackKey>> tracks(cMotionMotors);
  for (const TKeyframe& key : motion.Keys)
    for (const TMotorKey& motor : key.Motors)
      tracks[static_cast<std::size_t>(motor.Motor)].push_back({key.Milliseconds, motor});
  return tracks;
}

[[noreturn]] void Refuse(const std::string& message) { throw EMotionError(message); }

// Every key time, and every multiple of `periodMs` strictly inside a segment that moves
// between its keys (`curvesOnly`: a smooth one only); plus `extra`. Sorted, each once.
std::vector<std::int64_t> ExportTimes(const TMotion& motion, int periodMs, bool curvesOnly,
                                      std::initializer_list<std::int64_t> extra = {}) {
  if (periodMs < 1) Refuse("the export period must be at least 1 ms");
  const auto tracks = Tracks(motion);
  std::vector<std::int64_t> times(extra);
  std::int64_t count = 0;
  for (const TKeyframe& key : motion.Keys) times.push_back(key.Milliseconds);
  for (const auto& track : tracks) {
    for (std::size_t i = 0; i + 1 < track.size(); ++i) {
      const TInterpolation how = track[i].Key.Interpolation;
      if (how == TInterpolation::Step || track[i].Key.Value == track[i + 1].Key.Value) continue;
      std::int64_t step = periodMs;
      if (curvesOnly && how != TInterpolation::Smooth) {
        // An SSC-32 move takes at most 65535 ms: a longer straight line goes in pieces of a minute.
        if (how != TInterpolation::Linear || track[i + 1].Milliseconds - track[i].Milliseconds <= cMaxSsc32MoveMs)
          continue;
        step = cSsc32PieceMs;
      }
      const std::int64_t first = track[i].Milliseconds / step + 1;
      const std::int64_t last = (track[i + 1].Milliseconds - 1) / step;
      count += std::max<std::int64_t>(last - first + 1, 0);
      if (count > cMaxExportTimes)
        Refuse("the motion needs more than " + std::to_string(cMaxExportTimes) + " steps of " + std::to_string(step) +
               " ms");
      for (std::int64_t k = first; k <= last; ++k) times.push_back(k * step);
    }
  }
  std::sort(times.begin(), times.end());
  times.erase(std::unique(times.begin(), times.end()), times.end());
  return times;
}

const TServoCalibration cCalibration{};

long WholePulse(double value) { return std::lround(cCalibration.PulseOf(value)); }

void CheckMotors(const TMotion& motion, int limit, const std::string& what) {
  for (const TKeyframe& key : motion.Keys)
    for (const TMotorKey& motor : key.Motors)
      if (motor.Motor > limit)
        Refuse("motor " + std::to_string(motor.Motor) + " has no " + what + " (0 to " + std::to_string(limit) + ")");
}

// Times from `from` up to `to` (the end included when `withEnd`).
std::vector<std::int64_t> Between(const std::vector<std::int64_t>& times, std::int64_t from, std::int64_t to,
                                  bool withEnd) {
  std::vector<std::int64_t> part;
  for (const std::int64_t t : times)
    if (t >= from && (t < to || (withEnd && t == to))) part.push_back(t);
  return part;
}

}  // namespace

namespace {

// The commands of every motor whose value changed since it was last sent, at each time.
std::vector<TRecordedCommand> RecordingAt(const TMotion& motion, const std::vector<std::int64_t>& times) {
  const TMotionSampler sampler(motion);
  std::array<std::optional<double>, cMotionMotors> sent{};
  std::vector<TRecordedCommand> commands;
  for (const std::int64_t t : times) {
    for (const TMotorSample& sample : sampler.Sample(static_cast<double>(t))) {
      auto& last = sent[static_cast<std::size_t>(sample.Motor)];
      if (last == sample.Value) continue;
      last = sample.Value;
      TRecordedCommand command{t, sample.Motor, static_cast<std::int32_t>(std::nearbyint(sample.Value)), std::nullopt};
      if (command.Value != sample.Value) command.Fraction = sample.Value;
      commands.push_back(command);
    }
  }
  return commands;
}

}  // namespace

std::vector<TRecordedCommand> MotionToRecording(const TMotion& motion, int periodMs) {
  return RecordingAt(motion, ExportTimes(motion, periodMs, false));
}

std::vector<TRecordedCommand> MotionToFrameRecording(const TMotion& motion, int fps) {
  if (fps < 1 || fps > 1000) Refuse("the frame rate must be 1 to 1000 frames per second");
  const std::int64_t last = FrameOfCommand(MotionLength(motion), fps);
  if (last >= cMaxExportTimes) Refuse("the motion needs more than " + std::to_string(cMaxExportTimes) + " frames");
  std::vector<std::int64_t> times;
  for (std::int64_t k = 0; k <= last; ++k) times.push_back(k * 1000 / fps);
  std::vector<TRecordedCommand> commands = RecordingAt(motion, times);
  // The rendering lasts as long as the motion, even where nothing moves at its end.
  if (!commands.empty() && commands.back().Milliseconds < times.back()) {
    commands.push_back(commands.back());
    commands.back().Milliseconds = times.back();
  }
  return commands;
}

std::string MotionToSsc32(const TMotion& motion, int periodMs) {
  const auto tracks = Tracks(motion);
  const std::vector<std::int64_t> times = ExportTimes(motion, periodMs, true);
  const TMotionSampler sampler(motion);
  std::vector<std::size_t> next(cMotionMotors, 0);  // per motor, its first key after the time
  std::string out = "# SSC-32 group moves: TIME (ms) and the command to send then, ended by a carriage return\n";
  for (std::size_t i = 0; i < times.size(); ++i) {
    const std::int64_t t = times[i];
    std::string jumps, ramps, moves;
    for (int motor = 0; motor < cMotionMotors; ++motor) {
      const auto& track = tracks[static_cast<std::size_t>(motor)];
      std::size_t& k = next[static_cast<std::size_t>(motor)];
      const bool keyHere = k < track.size() && track[k].Milliseconds == t;
      if (keyHere) {
        // Set at once: a first key, after a step, or where a ramp may not have arrived.
        if (k == 0 || track[k - 1].Key.Interpolation == TInterpolation::Step ||
            track[k - 1].Key.Interpolation == TInterpolation::Ramp)
          jumps += "#" + std::to_string(motor) + "P" + std::to_string(WholePulse(track[k].Key.Value));
        ++k;
      }
      if (k == 0 || k >= track.size()) continue;  // before the first key or after the last: nothing moves
      const TTrackKey& from = track[k - 1];
      switch (from.Key.Interpolation) {
        case TInterpolation::Step: break;
        case TInterpolation::Ramp:
          if (keyHere)
            ramps += "\t#" + std::to_string(motor) + "P" + std::to_string(WholePulse(track[k].Key.Value)) + "S" +
                     std::to_string(std::max(1L, std::lround(from.Key.Speed))) + "\n";
          break;
        case TInterpolation::Linear:
        case TInterpolation::Smooth:
          if (i + 1 < times.size())
            moves += "#" + std::to_string(motor) + "P" +
                     std::to_string(WholePulse(*sampler.Value(motor, static_cast<double>(times[i + 1]))));
          break;
      }
    }
    const std::string time = std::to_string(t);
    if (!jumps.empty()) out += time + "\t" + jumps + "\n";
    for (std::size_t start = 0; start < ramps.size();) {
      const std::size_t end = ramps.find('\n', start) + 1;
      out += time + ramps.substr(start, end - start);
      start = end;
    }
    if (!moves.empty()) out += time + "\t" + moves + "T" + std::to_string(times[i + 1] - t) + "\n";
  }
  return out;
}

std::string MotionToMaestroScript(const TMotion& motion, int periodMs) {
  CheckMotors(motion, 23, "Maestro channel");
  const std::int64_t start = motion.Loop ? motion.Loop->Start : 0;
  const std::int64_t end = motion.Loop ? motion.Loop->End : MotionLength(motion);
  const std::vector<std::int64_t> times = ExportTimes(motion, periodMs, false, {0, start, end});
  const TMotionSampler sampler(motion);
  std::array<long, cMotionMotors> sent{};
  std::string out = "# Targets in quarter-microseconds, channel, servo; then the milliseconds to the next\n";
  const auto delay = [&out](std::int64_t ms) {
    for (; ms > 0; ms -= std::min<std::int64_t>(ms, 32767))
      out += "  " + std::to_string(std::min<std::int64_t>(ms, 32767)) + " delay\n";
  };
  const auto part = [&](const std::vector<std::int64_t>& part, std::int64_t until, bool all) {
    for (std::size_t i = 0; i < part.size(); ++i) {
      for (const TMotorSample& sample : sampler.Sample(static_cast<double>(part[i]))) {
        const long quarter = std::lround(cCalibration.PulseOf(sample.Value) * 4);
        if (!(all && i == 0) && sent[static_cast<std::size_t>(sample.Motor)] == quarter) continue;
        sent[static_cast<std::size_t>(sample.Motor)] = quarter;
        out += "  " + std::to_string(quarter) + " " + std::to_string(sample.Motor) + " servo\n";
      }
      delay((i + 1 < part.size() ? part[i + 1] : until) - part[i]);
    }
  };
  part(Between(times, 0, start, false), start, false);
  out += "begin\n";
  part(Between(times, start, end, !motion.Loop), end, true);
  out += "repeat\n";
  return out;
}

std::string MotionToArduinoSketch(const TMotion& motion, const std::string& name, int periodMs) {
  CheckMotors(motion, 69, "Arduino pin");
  const auto tracks = Tracks(motion);
  const TMotionSampler sampler(motion);
  std::vector<int> motors = sampler.Motors();
  const std::int64_t start = motion.Loop ? motion.Loop->Start : 0;
  const std::int64_t end = motion.Loop ? motion.Loop->End : MotionLength(motion);
  const std::vector<std::int64_t> times =
      Between(ExportTimes(motion, periodMs, false, {0, start, end}), 0, end, !motion.Loop);
  const auto loopFrame = static_cast<std::size_t>(std::find(times.begin(), times.end(), start) - times.begin());
  std::string pins, delays, pulses;
  for (std::size_t i = 0; i < motors.size(); ++i) pins += (i ? ", " : "") + std::to_string(motors[i]);
  for (std::size_t f = 0; f < times.size(); ++f) {
    delays += (f ? ", " : "") + std::to_string((f + 1 < times.size() ? times[f + 1] : end) - times[f]);
    pulses += "  {";
    for (std::size_t i = 0; i < motors.size(); ++i) {
      // Before its first key a servo holds the value of that key.
      const auto& track = tracks[static_cast<std::size_t>(motors[i])];
      const double value = sampler.Value(motors[i], static_cast<double>(times[f])).value_or(track.front().Key.Value);
      pulses += (i ? ", " : "") + std::to_string(WholePulse(value));
    }
    pulses += "},\n";
  }
  const std::string servos = std::to_string(motors.size());
  std::string out;
  out += "// " + name + " for the Servo library: " + servos + " servos, " + std::to_string(times.size()) + " frames.\n";
  out += "#include <Servo.h>\n\n";
  out += "const byte kServos = " + servos + ";\n";
  out += "// The pin of each servo: the motor's number; change them to match the wiring.\n";
  out += "const byte kPins[kServos] = {" + pins + "};\n";
  out += "const int kFrames = " + std::to_string(times.size()) + ";\n";
  out +=
      "const int kLoopFrame = " + std::to_string(loopFrame) + ";  // where the motion goes on after the last frame\n";
  out += "// Per frame: the milliseconds to the next frame, and each servo's pulse width (µs).\n";
  out += "const unsigned long kDelays[kFrames] PROGMEM = {" + delays + "};\n";
  out += "const unsigned int kPulses[kFrames][kServos] PROGMEM = {\n" + pulses + "};\n\n";
  out += "Servo servos[kServos];\n"
         "int frame = 0;\n\n"
         "void setup() {\n"
         "  for (byte i = 0; i < kServos; ++i)\n"
         "    servos[i].attach(kPins[i]);\n"
         "}\n\n"
         "void loop() {\n"
         "  for (byte i = 0; i < kServos; ++i)\n"
         "    servos[i].writeMicroseconds(pgm_read_word(&kPulses[frame][i]));\n"
         "  delay(pgm_read_dword(&kDelays[frame]));\n"
         "  frame = frame + 1 < kFrames ? frame + 1 : kLoopFrame;\n"
         "}\n";
  return out;
}

namespace {

// The slopes of lines from a point (at time 0, value 0) that stay within a tolerance of values
// held over stretches of time after it.
struct TSlopes {
  double Tolerance;
  double Low = -std::numeric_limits<double>::infinity();
  double High = std::numeric_limits<double>::infinity();

  // A value (relative to the point's) held from `from` to `to` ms after it.
  void Hold(double value, double from, double to) {
    for (const double t : {from, to})
      if (t > 0) {
        Low = std::max(Low, (value - Tolerance) / t);
        High = std::min(High, (value + Tolerance) / t);
      } else if (std::abs(value) > Tolerance) {
        Low = std::numeric_limits<double>::infinity();  // no line passes
      }
  }
  bool Contains(double slope) const { return slope >= Low && slope <= High; }
};

}  // namespace

TMotion RecordingToMotion(const std::vector<TRecordedCommand>& commands, double tolerance) {
  struct TPoint {
    std::int64_t Milliseconds;
    double Value;
  };
  std::vector<std::vector<TPoint>> points(cMotionMotors);
  for (const TRecordedCommand& command : commands) {
    if (command.Motor < 0 || command.Motor >= cMotionMotors) continue;
    auto& track = points[static_cast<std::size_t>(command.Motor)];
    const double value = std::clamp(command.Exact(), 0.0, cMaxMotionValue);
    if (!track.empty() && track.back().Milliseconds == command.Milliseconds)
      track.back().Value = value;  // the last of commands at one time is what holds
    else
      track.push_back({command.Milliseconds, value});
  }
  // Keys by time, each with its motors in increasing order.
  std::vector<std::pair<std::int64_t, TMotorKey>> keys;
  for (int motor = 0; motor < cMotionMotors; ++motor) {
    const auto& track = points[static_cast<std::size_t>(motor)];
    std::size_t k = 0;
    while (k < track.size()) {
      // The commands hold each value until the next: a line from k to e must stay within the
      // tolerance at both ends of every held stretch in between.
      const auto fits = [&](std::size_t e) {
        const double t0 = static_cast<double>(track[k].Milliseconds);
        const double span = static_cast<double>(track[e].Milliseconds) - t0;
        const auto line = [&](double t) {
          return track[k].Value + (track[e].Value - track[k].Value) * (t - t0) / span;
        };
        for (std::size_t j = k; j < e; ++j)
          if (std::abs(line(static_cast<double>(track[j].Milliseconds)) - track[j].Value) > tolerance ||
              std::abs(line(static_cast<double>(track[j + 1].Milliseconds)) - track[j].Value) > tolerance)
            return false;
        return true;
      };
      // A line from k to e within the tolerance has its slope inside the slopes that every held
      // stretch before e allows. Those narrow as e grows, so most ends are settled at once by two
      // such cones, one a hair inside the tolerance (surely fits) and one a hair outside (surely
      // not); only slopes between the two are worked out point by point, so that a long straight
      // stretch costs linear time and the result is what the points alone decide.
      const double margin = 1e-9 * (1 + std::abs(tolerance));
      const double t0 = static_cast<double>(track[k].Milliseconds);
      TSlopes inner{tolerance - margin}, outer{tolerance + margin};
      const auto within = [&](std::size_t e) {
        const double dt = static_cast<double>(track[e].Milliseconds) - t0;
        for (TSlopes* cone : {&inner, &outer})
          cone->Hold(track[e - 1].Value - track[k].Value, static_cast<double>(track[e - 1].Milliseconds) - t0, dt);
        const double slope = (track[e].Value - track[k].Value) / dt;
        if (inner.Contains(slope)) return true;
        if (!outer.Contains(slope)) return false;
        return fits(e);
      };
      std::size_t e = k + 1;
      while (e < track.size() && within(e)) ++e;
      TMotorKey key{motor, track[k].Value, TInterpolation::Linear, 0};
      if (e == k + 1) {
        // The next command jumps further than the tolerance (or there is none): hold.
        key.Interpolation = TInterpolation::Step;
      } else {
        --e;
      }
      if (e >= track.size())
        key.Interpolation = TInterpolation::Linear;  // the last key: how it goes on does not matter
      keys.push_back({track[k].Milliseconds, key});
      k = e;
    }
  }
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  TMotion motion;
  for (const auto& [time, key] : keys) {
    if (motion.Keys.empty() || motion.Keys.back().Milliseconds != time) motion.Keys.push_back({time, {}});
    motion.Keys.back().Motors.push_back(key);
  }
  return motion;
}
