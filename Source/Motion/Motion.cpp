/*
 * Turns motion text into keyframes and keyframes back into text. Reading goes line by line: the
 * header must come first, then each line is split into fields, checked and added to one motion,
 * which the reader hands out at the end. The first line that breaks a rule throws with its file
 * name and line number, so a caller gets a whole motion or none. Reading ensures that key times
 * strictly ascend and that a keyframe has at least one motor and none twice; writing makes no
 * checks of its own.
 */
#include "Motion/Motion.h"

#include <array>
#include <charconv>
#include <system_error>

#include "Recording/ShownText.h"
#include "Recording/TextFields.h"

namespace {

[[noreturn]] void Fail(const std::string& fileName, int line, const std::string& message) {
  EMotionError error(message);
  error.FileName = fileName;
  error.Line = line;
  throw error;
}

// A carriage return counts as a space: a name never ends in one, which a line break would eat.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The result is a view into the same characters, so it lives only as long as the text it came
// from.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

// Digits, optionally a '.' and more digits; nothing else (no sign, exponent, "inf" or "nan").
std::optional<double> ParseNumber(std::string_view text) {
  const std::size_t dot = text.find('.');
  const std::string_view whole = text.substr(0, dot);
  const std::string_view fraction = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
  const auto digits = [](std::string_view part) {
    if (part.empty()) return false;
    for (const char c : part)
      if (c < '0' || c > '9') return false;
    return true;
  };
  // Checked ahead of from_chars, which by itself would take "-1", "1e3" and "inf". Digits are
  // needed on both sides of a '.', so "5." and ".5" are refused.
  if (!digits(whole) || (dot != std::string_view::npos && !digits(fraction))) return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Whole milliseconds from digits only; the loop keeps out the '-' that from_chars accepts for a
// signed type. MotorKey uses it for motor numbers too. Leading zeros pass, so "007" is 7.
std::optional<std::int64_t> ParseTime(std::string_view text) {
  for (const char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size() || value > cMaxMotionMilliseconds)
    return std::nullopt;
  return value;
}

std::string Shown(std::string_view text) { return ShownText(text); }

std::string Number(double value) {
  // Fixed notation (the reader takes no exponent), as short as reads back the same; a value as
  // small as the least double takes some 330 digits.
  std::array<char, 400> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
  return std::string(buffer.data(), result.ptr);
}

// Reads one text once, since Read moves the motion out at the end. The text and the file name are
// held by view and reference and must outlive the reader.
class TReader {
public:
  TReader(std::string_view text, const std::string& fileName) : FText(text), FFileName(fileName) {}

  TMotion Read() {
    std::size_t position = 0;
    int lineNumber = 0;
    bool sawHeader = false;
    while (position < FText.size()) {
      std::size_t end = FText.find('\n', position);
      // The last line may lack its line break; position then ends up past the size and the loop
      // stops. A break at the very end adds no empty line.
      if (end == std::string_view::npos) end = FText.size();
      std::string_view line = FText.substr(position, end - position);
      position = end + 1;
      ++lineNumber;
      FLine = lineNumber;
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      const std::string_view content = Trimmed(line);
      // '#' starts a comment only as the first character of the content; in "model arm #2.txt" it
      // belongs to the name.
      if (content.empty() || content.front() == '#') continue;
      if (!sawHeader) {
        if (SplitFields(content) != std::vector<std::string_view>{"motion", "1"})
          Fail("expected 'motion 1' first, got '" + Shown(content) + "'");
        sawHeader = true;
        continue;
      }
      ReadLine(content);
    }
    if (!sawHeader) {
      FLine = lineNumber == 0 ? 1 : lineNumber;
      Fail("expected 'motion 1' first, got ''");
    }
    return std::move(FMotion);
  }

private:
  [[noreturn]] void Fail(const std::string& message) const { ::Fail(FFileName, FLine, message); }

  void ReadLine(std::string_view content) {
    const std::vector<std::string_view> words = SplitFields(content);
    const std::string_view word = words.front();
    if (word == "model" || word == "map") {
      std::string& target = word == "model" ? FMotion.Model : FMotion.Map;
      bool& seen = word == "model" ? FSawModel : FSawMap;
      if (seen) Fail("'" + std::string(word) + "' given twice");
      // model and map have to come before the keys, while loop may stand anywhere after the
      // header.
      if (!FMotion.Keys.empty()) Fail("'" + std::string(word) + "' after the first key");
      // Cut from the whole line and not from words, so spaces inside a file name survive: "model
      // my arm.txt" gives "my arm.txt".
      const std::string_view name = Trimmed(content.substr(word.size()));
      if (name.empty()) Fail("'" + std::string(word) + "' needs a file name");
      target = std::string(name);
      seen = true;
    } else if (word == "loop") {
      if (FMotion.Loop) Fail("'loop' given twice");
      if (words.size() != 3) Fail("expected loop START END, got '" + Shown(content) + "'");
      const std::int64_t start = Time(words[1]);
      const std::int64_t end = Time(words[2]);
      // A loop whose start equals its end is refused too. The end is not compared with the keys,
      // so it may lie after the last one.
      if (end <= start) Fail("loop end " + std::to_string(end) + " is not after its start " + std::to_string(start));
      FMotion.Loop = TMotionLoop{start, end};
    } else if (word == "key") {
      ReadKey(words);
    } else {
      Fail("unknown line '" + Shown(content) + "'");
    }
  }

  std::int64_t Time(std::string_view text) const {
    const auto time = ParseTime(text);
    if (!time) Fail("'" + Shown(text) + "' is not a time in ms (0 to 1000000000000)");
    return *time;
  }

  void ReadKey(const std::vector<std::string_view>& words) {
    if (words.size() < 2) Fail("expected 'key TIME MOTOR=VALUE ...', got 'key'");
    TKeyframe key;
    key.Milliseconds = Time(words[1]);
    // Equal times are refused as well, so one time has one keyframe and the keys can be searched
    // by time without sorting.
    if (!FMotion.Keys.empty() && key.Milliseconds <= FMotion.Keys.back().Milliseconds)
      Fail("time " + std::to_string(key.Milliseconds) + " is not after the key before (" +
           std::to_string(FMotion.Keys.back().Milliseconds) + ")");
    if (words.size() == 2) Fail("key at " + std::to_string(key.Milliseconds) + " sets no motor");
    std::array<bool, cMotionMotors> set{};
    key.Motors.reserve(words.size() - 2);
    for (std::size_t i = 2; i < words.size(); ++i) {
      const TMotorKey motor = MotorKey(words[i]);
      if (set[static_cast<std::size_t>(motor.Motor)])
        Fail("motor " + std::to_string(motor.Motor) + " is set twice in one key");
      set[static_cast<std::size_t>(motor.Motor)] = true;
      key.Motors.push_back(motor);
    }
    FMotion.Keys.push_back(std::move(key));
  }

  // MOTOR=VALUE or MOTOR=VALUE/INTERPOLATION.
  TMotorKey MotorKey(std::string_view word) const {
    const std::size_t equals = word.find('=');
    if (equals == std::string_view::npos || equals == 0 || equals + 1 == word.size())
      Fail("expected MOTOR=VALUE, got '" + Shown(word) + "'");
    const std::string_view motorText = word.substr(0, equals);
    std::string_view valueText = word.substr(equals + 1);
    std::string_view interpolationText;
    if (const std::size_t slash = valueText.find('/'); slash != std::string_view::npos) {
      interpolationText = valueText.substr(slash + 1);
      valueText = valueText.substr(0, slash);
    }
    TMotorKey key;
    const auto motor = ParseTime(motorText);
    // Compared as 64 bits before the cast to int; a large number such as 4294967299 would
    // otherwise wrap to motor 3.
    if (!motor || *motor >= cMotionMotors) Fail("motor '" + Shown(motorText) + "' is out of range (0 to 254)");
    key.Motor = static_cast<int>(*motor);
    const auto value = ParseNumber(valueText);
    if (!value || *value > cMaxMotionValue) Fail("value '" + Shown(valueText) + "' is out of range (0 to 254)");
    key.Value = *value;
    // A null view means there was no '/', and the key keeps the default, linear. "3=90/" gives a
    // view that is empty but not null, goes on, and is refused as an unknown interpolation.
    if (interpolationText.data() == nullptr) return key;
    if (interpolationText == "step") {
      key.Interpolation = TInterpolation::Step;
    } else if (interpolationText == "linear") {
      key.Interpolation = TInterpolation::Linear;
    } else if (interpolationText == "smooth") {
      key.Interpolation = TInterpolation::Smooth;
    } else if (interpolationText.substr(0, 5) == "ramp:") {
      const std::string_view speedText = interpolationText.substr(5);
      const auto speed = ParseNumber(speedText);
      // "ramp:" with nothing after it fails in ParseNumber; a speed of 0 is a valid number and is
      // caught by the second test.
      if (!speed || *speed <= 0 || *speed > cMaxRampSpeed)
        Fail("ramp speed '" + Shown(speedText) + "' is out of range (above 0 up to 100000 us per second)");
      key.Interpolation = TInterpolation::Ramp;
      key.Speed = *speed;
    } else {
      Fail("unknown interpolation '" + Shown(interpolationText) + "' (step, linear, smooth or ramp:SPEED)");
    }
    return key;
  }

  std::string_view FText;
  const std::string& FFileName;
  int FLine = 0;
  bool FSawModel = false;
  bool FSawMap = false;
  TMotion FMotion;
};

}  // namespace

TMotion ParseMotion(std::string_view text, const std::string& fileName) { return TReader(text, fileName).Read(); }

// Puts model and map ahead of the keys, where the reader wants them. Motor 3 at 90.5, ramping at
// 200 in a key at 500 ms, comes out as "key 500 3=90.5/ramp:200".
std::string WriteMotion(const TMotion& motion) {
  std::string out = "motion 1\n";
  if (!motion.Model.empty()) out += "model " + motion.Model + "\n";
  if (!motion.Map.empty()) out += "map " + motion.Map + "\n";
  if (motion.Loop) out += "loop " + std::to_string(motion.Loop->Start) + " " + std::to_string(motion.Loop->End) + "\n";
  for (const TKeyframe& key : motion.Keys) {
    out += "key ";
    out += std::to_string(key.Milliseconds);
    for (const TMotorKey& motor : key.Motors) {
      out += ' ';
      out += std::to_string(motor.Motor);
      out += '=';
      out += Number(motor.Value);
      switch (motor.Interpolation) {
        // The reader's default, so it is left unwritten.
        case TInterpolation::Linear: break;
        case TInterpolation::Step: out += "/step"; break;
        case TInterpolation::Smooth: out += "/smooth"; break;
        case TInterpolation::Ramp: out += "/ramp:" + Number(motor.Speed); break;
      }
    }
    out += '\n';
  }
  return out;
}

// Looks at the last keyframe only, which relies on ascending times; a loop that ends later does
// not count.
std::int64_t MotionLength(const TMotion& motion) { return motion.Keys.empty() ? 0 : motion.Keys.back().Milliseconds; }
