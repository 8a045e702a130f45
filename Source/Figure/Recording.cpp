#include "Figure/Recording.h"

#include "Figure/DecimalInteger.h"
#include "Figure/ShownText.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The line's fields, split at runs of blanks; at most `limit`, as one more than a line may hold
// already makes it malformed (a line of millions of fields is not split whole).
std::vector<std::string_view> Fields(std::string_view line, std::size_t limit)
{
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (i < line.size() && fields.size() < limit) {
    while (i < line.size() && IsBlank(line[i]))
      ++i;
    const std::size_t start = i;
    while (i < line.size() && !IsBlank(line[i]))
      ++i;
    if (i > start)
      fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

[[noreturn]] void Fail(int line, const std::string& message) { throw ERecordingError(line, message); }

// A decimal integer with an optional sign and nothing else.
template <class T>
T Integer(std::string_view text, int line)
{
  const std::optional<T> value = ParseDecimal<T>(text);
  if (!value)
    Fail(line, "'" + ShownText(text) + "' is not a valid integer value");
  return *value;
}

} // namespace

std::vector<TRecordedCommand> ParseRecording(std::string_view text)
{
  std::vector<TRecordedCommand> commands;
  int lineNumber = 0;
  std::int64_t previous = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++lineNumber;
    if (line.starts_with('#'))
      continue;
    const std::vector<std::string_view> fields = Fields(line, 4);
    if (fields.empty())
      continue;
    if (fields.size() != 3) {
      std::string_view shown = line;
      while (!shown.empty() && IsBlank(shown.back()))
        shown.remove_suffix(1);
      Fail(lineNumber, "expected MILLISECONDS MOTOR VALUE, got '" + ShownText(shown) + "'");
    }
    TRecordedCommand command;
    command.Milliseconds = Integer<std::int64_t>(fields[0], lineNumber);
    command.Motor = Integer<std::int32_t>(fields[1], lineNumber);
    command.Value = Integer<std::int32_t>(fields[2], lineNumber);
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

std::string RecordingHeader(std::string_view program, std::string_view startTime)
{
  return "# " + std::string(program) + " recording started " + std::string(startTime) + "\n";
}

std::string RecordingLine(const TRecordedCommand& command)
{
  return std::to_string(command.Milliseconds) + " " + std::to_string(command.Motor) + " " +
         std::to_string(command.Value) + "\n";
}

std::int64_t FrameOfCommand(std::int64_t milliseconds, int fps)
{
  return (milliseconds * fps + 999) / 1000;
}

std::int64_t FrameCount(const std::vector<TRecordedCommand>& commands, int fps)
{
  return commands.empty() ? 1 : FrameOfCommand(commands.back().Milliseconds, fps) + 1;
}
