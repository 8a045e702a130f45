// Recordings of motor commands: a text file of `MILLISECONDS MOTOR VALUE` lines (the time since
// recording started, then the command), after a `#` header line naming the program and the
// start time. Read and written here without any UI, so the viewer (which records and plays)
// and tolvay-send (which replays) agree on every detail.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// One recorded command.
struct TRecordedCommand {
  std::int64_t Milliseconds = 0;  // since the recording started, 0..cMaxRecordingMilliseconds
  std::int32_t Motor = 0;         // any 32-bit value, passed on as recorded
  std::int32_t Value = 0;         // the value, or its nearest whole value (ties to even) when it has a fraction
  std::optional<double> Fraction =
      std::nullopt;  // the value when it has a fraction (a step of a move on the servo port)
  bool operator==(const TRecordedCommand&) const = default;
  // The value as recorded, with its fraction.
  double Exact() const { return Fraction ? *Fraction : Value; }
};

// The latest time a recording may hold: about 31 years, so that time × frames per second
// never overflows 64 bits.
inline constexpr std::int64_t cMaxRecordingMilliseconds = 1'000'000'000'000;

// The largest recording the viewer plays and tolvay-send replays: 64 MiB, some five million
// commands, read whole and checked before the first is applied.
inline constexpr std::size_t cMaxRecordingBytes = std::size_t{64} << 20;
// What a recording larger than cMaxRecordingBytes is refused with.
std::string RecordingTooLargeMessage();

// A malformed line of a recording: the message, and the line's 1-based number.
class ERecordingError : public std::runtime_error {
public:
  ERecordingError(int line, const std::string& message) : std::runtime_error(message), Line(line) {}
  int Line;
};

// Reads a recording. Lines starting with '#' and blank lines are skipped; every other line is
// three decimal integers separated by spaces or tabs (a trailing '\r' is allowed); the value may
// instead be a decimal fraction ("143.25", within the 32-bit range). Times may
// not decrease from one line to the next. A malformed line raises ERecordingError with one of
// the messages, where <line> and <text> are shown as ShownText shows them (escaped, cut to 40
// characters):
//   "expected MILLISECONDS MOTOR VALUE, got '<line>'"
//   "'<text>' is not a valid integer value"
//   "time <t> is out of range (0 to 1000000000000 ms)"
//   "time <t> is earlier than the line before (<previous>)"
std::vector<TRecordedCommand> ParseRecording(std::string_view text);

// The header line, with its line break: "# <program> recording started <startTime>\n".
std::string RecordingHeader(std::string_view program, std::string_view startTime);
// One command line, with its line break: "<milliseconds> <motor> <value>\n"; a value with a
// fraction in the shortest form that reads back as the same double.
std::string RecordingLine(const TRecordedCommand& command);

// Playing a recording on a fixed clock of `fps` frames per second (fps ≥ 1): frame k shows
// every command whose time t satisfies t ≤ k × 1000 / fps, in exact integer arithmetic.
// The first frame that shows a command at time t: ceil(t × fps / 1000).
std::int64_t FrameOfCommand(std::int64_t milliseconds, int fps);
// Frames from the first (frame 0) to the one showing the last command; 1 for no commands.
std::int64_t FrameCount(const std::vector<TRecordedCommand>& commands, int fps);
