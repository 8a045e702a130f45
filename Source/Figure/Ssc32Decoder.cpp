#include "Figure/Ssc32Decoder.h"

#include <cstdint>
#include <optional>
#include <string>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Reads the line left to right.
class TReader {
public:
  explicit TReader(std::string_view line) : FRest(line) {}

  bool AtEnd()
  {
    SkipBlanks();
    return FRest.empty();
  }

  // A run of letters, upper-cased; empty when none follows.
  std::string Word()
  {
    SkipBlanks();
    std::string word;
    while (!FRest.empty() && IsLetter(FRest.front())) {
      char c = FRest.front();
      word += c >= 'a' ? static_cast<char>(c - 'a' + 'A') : c;
      FRest.remove_prefix(1);
    }
    return word;
  }

  bool Take(char c)
  {
    SkipBlanks();
    if (FRest.empty() || FRest.front() != c)
      return false;
    FRest.remove_prefix(1);
    return true;
  }

  bool NextIs(char c)
  {
    SkipBlanks();
    return !FRest.empty() && FRest.front() == c;
  }

  // Decimal digits only, at most 9 of them.
  std::optional<std::int32_t> Number()
  {
    SkipBlanks();
    std::int32_t value = 0;
    std::size_t digits = 0;
    while (!FRest.empty() && IsDigit(FRest.front())) {
      if (++digits > 9)
        return std::nullopt;
      value = value * 10 + (FRest.front() - '0');
      FRest.remove_prefix(1);
    }
    if (digits == 0)
      return std::nullopt;
    return value;
  }

private:
  void SkipBlanks()
  {
    while (!FRest.empty() && IsBlank(FRest.front()))
      FRest.remove_prefix(1);
  }

  std::string_view FRest;
};

std::optional<std::int32_t> Channel(TReader& reader)
{
  const std::optional<std::int32_t> channel = reader.Number();
  if (!channel || *channel >= cSsc32Channels)
    return std::nullopt;
  return channel;
}

} // namespace

bool TSsc32Decoder::Claims(std::string_view line)
{
  if (line.empty())
    return false;
  return IsLetter(line[0]) || (line[0] == '#' && line.size() > 1 && IsDigit(line[1]));
}

bool TSsc32Decoder::ParseLine(std::string_view line, std::vector<TBoardCommand>& commands)
{
  TReader reader(line);
  std::vector<TBoardCommand> parsed;
  std::vector<TBoardCommand> group;
  std::optional<std::int32_t> time;
  while (!reader.AtEnd()) {
    if (reader.Take('#')) {
      const std::optional<std::int32_t> channel = Channel(reader);
      if (!channel)
        return false;
      std::optional<std::int32_t> pulse, speed;
      // P and S in either order, each at most once; one letter each, so "P1500S500" reads as two
      while (!reader.AtEnd() && !reader.NextIs('#')) {
        if (reader.Take('P') || reader.Take('p')) {
          if (pulse)
            return false;
          pulse = reader.Number();
          if (!pulse)
            return false;
        } else if (reader.Take('S') || reader.Take('s')) {
          if (speed)
            return false;
          speed = reader.Number();
          if (!speed)
            return false;
        } else {
          break;
        }
      }
      if (!pulse)
        return false;
      group.push_back({boGroupTarget, *channel, *pulse, speed.value_or(0)});
      continue;
    }
    const std::string word = reader.Word();
    if (word == "T") {
      if (time)
        return false;
      time = reader.Number();
      if (!time || *time > cSsc32MaxTime)
        return false;
    } else if (word == "Q") {
      parsed.push_back({boSscQueryMoving});
    } else if (word == "QP") {
      const std::optional<std::int32_t> channel = Channel(reader);
      if (!channel)
        return false;
      parsed.push_back({boSscQueryPulse, *channel});
    } else if (word == "VER") {
      parsed.push_back({boSscVersion});
    } else if (word == "STOP") {
      const std::optional<std::int32_t> channel = Channel(reader);
      if (!channel)
        return false;
      parsed.push_back({boSscStop, *channel});
    } else {
      return false;
    }
  }
  if (time && group.empty())
    return false; // a time without a move
  commands.insert(commands.end(), parsed.begin(), parsed.end());
  if (!group.empty()) {
    commands.insert(commands.end(), group.begin(), group.end());
    commands.push_back({boGroupEnd, time.value_or(0)});
  }
  return true;
}
