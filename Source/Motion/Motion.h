// A motion: keyframes of motor values in time, read from and written to a `.motion` text file
// (docs/motion.md). Each key sets some motors to a value 0..254 (whole or fractional) at a time
// in milliseconds, and says per motor how it goes on to that motor's next key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Errors.h"

// How a motor goes from one key to its next key.
enum class TInterpolation : std::uint8_t {
  Step,    // holds the key's value, then jumps to the next one at its time
  Linear,  // a straight line to the next key's value
  Smooth,  // eases out of the key and into the next (3u² − 2u³ of the way at fraction u)
  Ramp,    // the servo board's ramp toward the next key's value at a speed (µs per second)
};

// One motor's value in a key.
struct TMotorKey {
  int Motor = 0;       // 0..254
  double Value = 127;  // 0..254
  TInterpolation Interpolation = TInterpolation::Linear;
  double Speed = 0;  // Ramp: µs per second, above 0 up to cMaxRampSpeed
  bool operator==(const TMotorKey&) const = default;
};

// The motors a key sets at its time.
struct TKeyframe {
  std::int64_t Milliseconds = 0;
  std::vector<TMotorKey> Motors;  // each motor at most once, in the order written
  bool operator==(const TKeyframe&) const = default;
};

// Play from Start to End, then again from Start, for as long as the motion plays.
struct TMotionLoop {
  std::int64_t Start = 0;
  std::int64_t End = 0;  // after Start
  bool operator==(const TMotionLoop&) const = default;
};

struct TMotion {
  std::string Model;  // the model file, as written (relative to the motion's folder); "" for the figure
  std::string Map;    // the motor map file, as written; "" for none
  std::optional<TMotionLoop> Loop;
  std::vector<TKeyframe> Keys;  // times strictly increasing
  bool operator==(const TMotion&) const = default;
};

inline constexpr int cMotionMotors = 255;  // motors 0..254
inline constexpr double cMaxMotionValue = 254;
inline constexpr double cMaxRampSpeed = 100000;                            // µs per second
inline constexpr std::int64_t cMaxMotionMilliseconds = 1'000'000'000'000;  // as recordings

// A motion file that cannot be read: the message, with the file name and line in FileName and
// Line (LocatedMessage prints "FILE:LINE: message").
class EMotionError : public Exception {
public:
  using Exception::Exception;
};

// Reads a motion. `fileName` only names the file in errors. Messages (outside text shown as
// ShownText shows it):
//   "expected 'motion 1' first, got '<text>'"
//   "unknown line '<text>'"
//   "'<word>' given twice"                        (model, map, loop)
//   "'<word>' after the first key"                (model, map)
//   "'<word>' needs a file name"                  (model, map)
//   "expected loop START END, got '<text>'"
//   "loop end <e> is not after its start <s>"
//   "'<text>' is not a time in ms (0 to 1000000000000)"
//   "expected 'key TIME MOTOR=VALUE ...', got 'key'"
//   "time <t> is not after the key before (<previous>)"
//   "key at <t> sets no motor"
//   "expected MOTOR=VALUE, got '<text>'"
//   "motor '<text>' is out of range (0 to 254)"
//   "value '<text>' is out of range (0 to 254)"
//   "motor <m> is set twice in one key"
//   "unknown interpolation '<text>' (step, linear, smooth or ramp:SPEED)"
//   "ramp speed '<text>' is out of range (above 0 up to 100000 us per second)"
TMotion ParseMotion(std::string_view text, const std::string& fileName = "");

// The motion as a file that ParseMotion reads back as the same motion, values and speeds in the
// shortest form that reads back as the same double.
std::string WriteMotion(const TMotion& motion);

// The last key's time, 0 for none.
std::int64_t MotionLength(const TMotion& motion);
