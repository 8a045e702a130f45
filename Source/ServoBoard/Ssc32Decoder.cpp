#include "ServoBoard/Ssc32Decoder.h"

#include <cstdint>
#include <algorithm>
#include <optional>
#include <string>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

constexpr int cSsc32MaxOffset = 100;

// Reads the line left to right.
class TReader {
public:
  explicit TReader(std::string_view line) : FRest(line) {}

  bool AtEnd() {
    SkipBlanks();
    return FRest.empty();
  }

  // A run of letters, upper-cased; empty when none follows.
  std::string Word() {
    SkipBlanks();
    std::string word;
    while (!FRest.empty() && IsLetter(FRest.front())) {
      char c = FRest.front();
      word += c >= 'a' ? static_cast<char>(c - 'a' + 'A') : c;
      FRest.remove_prefix(1);
    }
    return word;
  }

  bool Take(char c) {
    SkipBlanks();
    if (FRest.empty() || FRest.front() != c) return false;
    FLast = c;
    FRest.remove_prefix(1);
    return true;
  }

  // The character the last successful Take took.
  char LastTaken() const { return FLast; }

  bool NextIs(char c) {
    SkipBlanks();
    return !FRest.empty() && FRest.front() == c;
  }

  // A number with an optional sign.
  std::optional<std::int32_t> SignedNumber() {
    const bool negative = Take('-');
    if (!negative) Take('+');
    const std::optional<std::int32_t> number = Number();
    if (!number) return std::nullopt;
    return negative ? -*number : *number;
  }

  // Whether the next two characters are these (either case).
  bool NextAre(char first, char second) {
    SkipBlanks();
    return FRest.size() >= 2 && Upper(FRest[0]) == first && Upper(FRest[1]) == second;
  }

  void Skip(std::size_t count) { FRest.remove_prefix(std::min(count, FRest.size())); }

  // Decimal digits only, at most 9 of them.
  std::optional<std::int32_t> Number() {
    SkipBlanks();
    std::int32_t value = 0;
    std::size_t digits = 0;
    while (!FRest.empty() && IsDigit(FRest.front())) {
      if (++digits > 9) return std::nullopt;
      value = value * 10 + (FRest.front() - '0');
      FRest.remove_prefix(1);
    }
    if (digits == 0) return std::nullopt;
    return value;
  }

private:
  void SkipBlanks() {
    while (!FRest.empty() && IsBlank(FRest.front())) FRest.remove_prefix(1);
  }

  std::string_view FRest;
  char FLast = 0;
};

std::optional<std::int32_t> Channel(TReader& reader) {
  const std::optional<std::int32_t> channel = reader.Number();
  if (!channel || *channel >= cSsc32Channels) return std::nullopt;
  return channel;
}

}  // namespace

bool TSsc32Decoder::Claims(std::string_view line) {
  if (line.empty()) return false;
  return IsLetter(line[0]) || (line[0] == '#' && line.size() > 1 && IsDigit(line[1]));
}

bool TSsc32Decoder::ParseLine(std::string_view line, std::vector<TBoardCommand>& commands) {
  TReader reader(line);
  std::vector<TBoardCommand> parsed;
  std::vector<TBoardCommand> group;
  std::optional<std::int32_t> time;
  while (!reader.AtEnd()) {
    if (reader.Take('#')) {
      const std::optional<std::int32_t> channel = Channel(reader);
      if (!channel) return false;
      std::optional<std::int32_t> pulse, speed, offset, output;
      // P, S, PO and H or L in any order, each at most once; one letter each (PO two), so
      // "P1500S500" reads as two
      while (!reader.AtEnd() && !reader.NextIs('#')) {
        if (reader.NextAre('P', 'O')) {
          reader.Skip(2);
          if (offset) return false;
          offset = reader.SignedNumber();
          if (!offset || *offset < -cSsc32MaxOffset || *offset > cSsc32MaxOffset) return false;
        } else if (reader.Take('H') || reader.Take('h') || reader.Take('L') || reader.Take('l')) {
          if (output) return false;
          output = reader.LastTaken() == 'H' || reader.LastTaken() == 'h' ? 1 : 0;
        } else if (reader.Take('P') || reader.Take('p')) {
          if (pulse) return false;
          pulse = reader.Number();
          if (!pulse) return false;
        } else if (reader.Take('S') || reader.Take('s')) {
          if (speed) return false;
          speed = reader.Number();
          if (!speed) return false;
        } else {
          break;
        }
      }
      if ((!pulse && speed) || (output && (pulse || offset)))
        return false;  // a speed without a pulse width; an output is no servo
      if (offset) parsed.push_back({boSscPulseOffset, *channel, *offset});
      if (output) parsed.push_back({boSscOutput, *channel, *output});
      if (pulse) group.push_back({boGroupTarget, *channel, *pulse, speed.value_or(0)});
      if (!pulse && !offset && !output) return false;
      continue;
    }
    const std::string word = reader.Word();
    if (word == "T") {
      if (time) return false;
      time = reader.Number();
      if (!time || *time > cSsc32MaxTime) return false;
    } else if (word == "Q") {
      parsed.push_back({boSscQueryMoving});
    } else if (word == "QP") {
      const std::optional<std::int32_t> channel = Channel(reader);
      if (!channel) return false;
      parsed.push_back({boSscQueryPulse, *channel});
    } else if (word == "VER") {
      parsed.push_back({boSscVersion});
    } else if (!word.empty() && word.size() <= 2 && word[0] >= 'A' && word[0] <= 'D' &&
               (word.size() == 1 || word[1] == 'L')) {
      parsed.push_back({boSscDigitalInput, word[0] - 'A', word.size() == 2 ? 1 : 0});
    } else if (word.size() == 2 && word[0] == 'V' && word[1] >= 'A' && word[1] <= 'H') {
      parsed.push_back({boSscAnalogInput, word[1] - 'A'});
    } else if (word == "STOP") {
      const std::optional<std::int32_t> channel = Channel(reader);
      if (!channel) return false;
      parsed.push_back({boSscStop, *channel});
    } else {
      return false;
    }
  }
  if (time && group.empty()) return false;  // a time without a move
  commands.insert(commands.end(), parsed.begin(), parsed.end());
  if (!group.empty()) {
    commands.insert(commands.end(), group.begin(), group.end());
    commands.push_back({boGroupEnd, time.value_or(0)});
  }
  return true;
}
