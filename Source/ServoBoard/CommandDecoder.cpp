#include "ServoBoard/CommandDecoder.h"

#include "Recording/DecimalInteger.h"
#include "Recording/ShownText.h"

#include <algorithm>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::optional<std::int32_t> ParseInteger(std::string_view text) { return ParseDecimal<std::int32_t>(text); }

// Splits off the next blank-separated field; empty when none is left.
std::string_view NextField(std::string_view& rest) {
  std::size_t start = 0;
  while (start < rest.size() && IsBlank(rest[start])) ++start;
  std::size_t end = start;
  while (end < rest.size() && !IsBlank(rest[end])) ++end;
  const std::string_view field = rest.substr(start, end - start);
  rest.remove_prefix(end);
  return field;
}

std::string_view AsText(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

TLineKind ParseCommandLine(std::string_view line, TMotorCommand& command) {
  if (line.size() > cMaxCommandLine) return lkBad;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (const std::size_t comment = line.find('#'); comment != std::string_view::npos) line = line.substr(0, comment);
  const std::string_view motor = NextField(line);
  if (motor.empty()) return lkSkip;
  const std::string_view value = NextField(line);
  if (!NextField(line).empty()) return lkBad;
  const std::optional<std::int32_t> motorNumber = ParseInteger(motor);
  const std::optional<std::int32_t> valueNumber = ParseInteger(value);
  if (!motorNumber || !valueNumber) return lkBad;
  command = {*motorNumber, *valueNumber};
  return lkCommand;
}

std::string ShowBadInput(std::string_view bytes) { return ShownText(bytes); }

std::optional<std::vector<TMotorCommand>> DecodeDatagram(std::span<const std::uint8_t> datagram,
                                                         std::string& badShown) {
  std::vector<TMotorCommand> commands;
  if (datagram.empty()) return commands;
  if (datagram.front() == cServoSync) {
    commands.reserve(datagram.size() / 3);
    for (std::size_t i = 0; i < datagram.size(); i += 3) {
      const std::span<const std::uint8_t> frame = datagram.subspan(i, std::min<std::size_t>(3, datagram.size() - i));
      if (frame.size() != 3 || frame[0] != cServoSync || frame[1] == cServoSync || frame[2] == cServoSync) {
        badShown = ShowBadInput(AsText(frame));
        return std::nullopt;
      }
      commands.push_back({frame[1], frame[2]});
    }
    return commands;
  }
  std::string_view rest = AsText(datagram);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    TMotorCommand command;
    const TLineKind kind = line.find('\xFF') == std::string_view::npos ? ParseCommandLine(line, command) : lkBad;
    if (kind == lkBad) {
      badShown = ShowBadInput(line);
      return std::nullopt;
    }
    if (kind == lkCommand) commands.push_back(command);
  }
  return commands;
}
