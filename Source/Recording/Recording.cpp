/*
 * Turns recording text into commands and commands back into text. ParseRecording takes the text a
 * line at a time, splits it into fields, converts them and checks the times; the first bad line
 * ends the reading through Fail, so a caller gets a complete list or an ERecordingError. The frame
 * arithmetic at the end leans on the parser's checks: times are not negative, stay within the
 * limit and do not decrease.
 */
#include "Recording/Recording.h"

#include "Recording/DecimalInteger.h"
#include "Recording/ShownText.h"
#include "Recording/TextFields.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace {

bool IsBlank(char c) { return cFieldBlanks.find(c) != std::string_view::npos; }

[[noreturn]] void Fail(int line, const std::string& message) { throw ERecordingError(line, message); }

// A decimal integer with an optional sign and nothing else.
template <class T>
T Integer(std::string_view text, int line) {
  const std::optional<T> value = ParseDecimal<T>(text);
  if (!value) Fail(line, "'" + ShownText(text) + "' is not a valid integer value");
  return *value;
}

// A value: a decimal integer, or a decimal fraction (digits, a point, digits, an optional sign)
// within the 32-bit range; a fraction that is whole counts as the integer.
void ReadValue(std::string_view text, int line, TRecordedCommand& command) {
  // Without a point the text takes the integer path, so a whole number beyond 32 bits is refused
  // there, with the integer message.
  const std::size_t point = text.find('.');
  if (point == std::string_view::npos) {
    command.Value = Integer<std::int32_t>(text, line);
    return;
  }
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
  // The point's place once the sign is gone: in "-143.25" it moves from 4 to 3, leaving "143" and
  // "25" to check.
  const std::size_t at = point - (text.size() - digits.size());
  const auto allDigits = [](std::string_view part) {
    return !part.empty() && part.find_first_not_of("0123456789") == std::string_view::npos;
  };
  double value = 0;
  // from_chars alone would also take "5." and ".5", so both sides of the point must be digits
  // before it is asked.
  const bool wellFormed =
      allDigits(digits.substr(0, at)) && allDigits(digits.substr(at + 1)) &&
      std::from_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::fixed).ptr ==
          digits.data() + digits.size();
  if (text.front() == '-') value = -value;
  if (!wellFormed || !(value >= -2147483648.0 && value <= 2147483647.0))
    Fail(line, "'" + ShownText(text) + "' is not a valid value");
  double whole = std::floor(value);
  const double fraction = value - whole;
  // "7.0" leaves Fraction empty, so it equals a command read from "7" and is written back as "7".
  if (fraction == 0) {
    command.Value = static_cast<std::int32_t>(value);
    return;
  }
  // Ties go to the even neighbour: 2.5 stays at 2, 3.5 becomes 4, and -2.5, whose floor is -3,
  // becomes -2.
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2) != 0)) whole += 1;
  command.Value = static_cast<std::int32_t>(std::min(whole, 2147483647.0));
  command.Fraction = value;
}

}  // namespace

std::string RecordingTooLargeMessage() {
  return "larger than " + std::to_string(cMaxRecordingBytes) + " bytes (64 MiB), the most a recording may hold";
}

std::vector<TRecordedCommand> ParseRecording(std::string_view text) {
  std::vector<TRecordedCommand> commands;
  // At most a command a line: room for them all at once, rather than doubling past them.
  commands.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  int lineNumber = 0;
  std::int64_t previous = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Counted before any line is skipped, so that errors name the line's place in the whole text.
    ++lineNumber;
    if (line.starts_with('#')) continue;
    // At most four fields: one more than a line may hold already makes it malformed.
    const std::vector<std::string_view> fields = SplitFields(line, 4);
    if (fields.empty()) continue;
    if (fields.size() != 3) {
      // Trailing blanks go first, or a CR LF ending would show up in the message as \x0d.
      std::string_view shown = line;
      while (!shown.empty() && IsBlank(shown.back())) shown.remove_suffix(1);
      Fail(lineNumber, "expected MILLISECONDS MOTOR VALUE, got '" + ShownText(shown) + "'");
    }
    TRecordedCommand command;
    command.Milliseconds = Integer<std::int64_t>(fields[0], lineNumber);
    command.Motor = Integer<std::int32_t>(fields[1], lineNumber);
    ReadValue(fields[2], lineNumber, command);
    if (command.Milliseconds < 0 || command.Milliseconds > cMaxRecordingMilliseconds)
      Fail(lineNumber, "time " + std::to_string(command.Milliseconds) + " is out of range (0 to " +
                           std::to_string(cMaxRecordingMilliseconds) + " ms)");
    if (command.Milliseconds < previous)
      Fail(lineNumber, "time " + std::to_string(command.Milliseconds) + " is earlier than the line before (" +
                           std::to_string(previous) + ")");
    previous = command.Milliseconds;
    commands.push_back(command);
  }
  return commands;
}

std::string RecordingHeader(std::string_view program, std::string_view startTime) {
  return "# " + std::string(program) + " recording started " + std::string(startTime) + "\n";
}

std::string RecordingLine(const TRecordedCommand& command) {
  std::string value = std::to_string(command.Value);
  if (command.Fraction) {
    std::array<char, 512> buffer{};  // the longest fraction of a double below 2^31 fits
    const auto written =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), *command.Fraction, std::chars_format::fixed);
    value.assign(buffer.data(), written.ptr);
  }
  return std::to_string(command.Milliseconds) + " " + std::to_string(command.Motor) + " " + value + "\n";
}

// Adding 999 before the division rounds up: at 30 fps, 33 ms gives 1989 / 1000 = 1 and 34 ms gives
// 2019 / 1000 = 2.
std::int64_t FrameOfCommand(std::int64_t milliseconds, int fps) { return (milliseconds * fps + 999) / 1000; }

// The last command is the latest only because times do not decrease. Frame 0 adds one: 1000 ms at
// 30 fps is frame 30, so 31 frames.
std::int64_t FrameCount(const std::vector<TRecordedCommand>& commands, int fps) {
  return commands.empty() ? 1 : FrameOfCommand(commands.back().Milliseconds, fps) + 1;
}
