#include "Motors/JointStates.h"

#include <charconv>
#include <cmath>
#include <optional>

#include "Motors/MotorDispatch.h"
#include "Skeleton/Skeleton.h"
#include "Skeleton/SkeletonBone.h"
#include "Skeleton/SkeletonJoint.h"

namespace {

void AddBad(TBadInput& bad, std::string_view text) {
  ++bad.Lines;
  bad.Last = ShowBadInput(text);
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A finite number written the whole way through `text`.
std::optional<double> ParseNumber(std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

// The JSON object of a JointState: a small reader that keeps "name" and "position" and skips the
// rest. Nesting deeper than cMaxDepth is refused, so no input recurses far.
class TJsonReader {
public:
  explicit TJsonReader(std::string_view text) : FText(text) {}

  struct TItem {
    bool IsString = false, IsNumber = false;
    std::string Text;  // the string, or the value's own text
    double Number = 0;
  };

  bool ReadObject(std::vector<TItem>& names, std::vector<TItem>& positions) {
    Skip();
    if (!Eat('{')) return false;
    Skip();
    if (Eat('}')) return AtEnd();
    for (;;) {
      std::string key;
      Skip();
      if (!ReadString(key)) return false;
      Skip();
      if (!Eat(':')) return false;
      Skip();
      if (key == "name" || key == "position") {
        std::vector<TItem>& into = key == "name" ? names : positions;
        into.clear();
        if (!ReadArray(into)) return false;
      } else if (!SkipValue(1)) {
        return false;
      }
      Skip();
      if (Eat('}')) return AtEnd();
      if (!Eat(',')) return false;
    }
  }

private:
  static constexpr int cMaxDepth = 32;

  bool AtEnd() {
    Skip();
    return FAt == FText.size();
  }
  void Skip() {
    while (FAt < FText.size() && IsBlank(FText[FAt])) ++FAt;
  }
  bool Eat(char c) {
    if (FAt < FText.size() && FText[FAt] == c) {
      ++FAt;
      return true;
    }
    return false;
  }

  bool ReadString(std::string& out) {
    if (!Eat('"')) return false;
    while (FAt < FText.size()) {
      const char c = FText[FAt++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (FAt >= FText.size()) return false;
      const char e = FText[FAt++];
      switch (e) {
        case '"':
        case '\\':
        case '/': out += e; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          if (FAt + 4 > FText.size()) return false;
          unsigned code = 0;
          const auto [end, error] = std::from_chars(FText.data() + FAt, FText.data() + FAt + 4, code, 16);
          if (error != std::errc{} || end != FText.data() + FAt + 4) return false;
          FAt += 4;
          // UTF-8 of the code unit (a surrogate half stays as it is: names are plain text).
          if (code < 0x80) {
            out += static_cast<char>(code);
          } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
          } else {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
          }
          break;
        }
        default: return false;
      }
    }
    return false;
  }

  // A number, true, false or null: the run of characters up to the next delimiter.
  std::string_view ReadWord() {
    const std::size_t start = FAt;
    while (FAt < FText.size() && !IsBlank(FText[FAt]) && FText[FAt] != ',' && FText[FAt] != ']' && FText[FAt] != '}')
      ++FAt;
    return FText.substr(start, FAt - start);
  }
  static bool IsWord(std::string_view word) {
    return word == "true" || word == "false" || word == "null" || (!word.empty() && ParseNumber(word).has_value());
  }

  bool ReadArray(std::vector<TItem>& items) {
    if (!Eat('[')) return false;
    Skip();
    if (Eat(']')) return true;
    for (;;) {
      Skip();
      TItem item;
      if (FAt < FText.size() && FText[FAt] == '"') {
        if (!ReadString(item.Text)) return false;
        item.IsString = true;
      } else if (FAt < FText.size() && (FText[FAt] == '[' || FText[FAt] == '{')) {
        const std::size_t start = FAt;
        if (!SkipValue(2)) return false;
        item.Text = std::string(FText.substr(start, FAt - start));
      } else {
        const std::string_view word = ReadWord();
        if (!IsWord(word) && word != "NaN" && word != "Infinity" && word != "-Infinity") return false;
        item.Text = std::string(word);
        if (const auto number = ParseNumber(word)) {
          item.IsNumber = true;
          item.Number = *number;
        }
      }
      items.push_back(std::move(item));
      Skip();
      if (Eat(']')) return true;
      if (!Eat(',')) return false;
    }
  }

  bool SkipValue(int depth) {
    if (depth > cMaxDepth) return false;
    Skip();
    if (FAt >= FText.size()) return false;
    const char c = FText[FAt];
    if (c == '"') {
      std::string ignored;
      return ReadString(ignored);
    }
    if (c == '[' || c == '{') {
      const char close = c == '[' ? ']' : '}';
      ++FAt;
      Skip();
      if (Eat(close)) return true;
      for (;;) {
        Skip();
        if (c == '{') {
          std::string ignored;
          if (!ReadString(ignored)) return false;
          Skip();
          if (!Eat(':')) return false;
        }
        if (!SkipValue(depth + 1)) return false;
        Skip();
        if (Eat(close)) return true;
        if (!Eat(',')) return false;
      }
    }
    return IsWord(ReadWord());
  }

  std::string_view FText;
  std::size_t FAt = 0;
};

void DecodeJson(std::string_view text, std::vector<TJointState>& states, TBadInput& bad) {
  std::vector<TJsonReader::TItem> names, positions;
  if (!TJsonReader(text).ReadObject(names, positions)) {
    AddBad(bad, text);
    return;
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    const TJsonReader::TItem& name = names[i];
    if (!name.IsString || name.Text.empty()) {
      AddBad(bad, name.IsString ? "\"\"" : name.Text);
    } else if (i >= positions.size()) {
      AddBad(bad, name.Text + " (no position)");
    } else if (!positions[i].IsNumber) {
      AddBad(bad, name.Text + " " + positions[i].Text);
    } else {
      states.push_back({name.Text, positions[i].Number});
    }
  }
  for (std::size_t i = names.size(); i < positions.size(); ++i) AddBad(bad, positions[i].Text + " (no name)");
}

void DecodeLines(std::string_view text, std::vector<TJointState>& states, TBadInput& bad) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::size_t at = 0;
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    if (at == line.size() || line[at] == '#') continue;
    const std::size_t nameEnd = line.find_first_of(" \t", at);
    std::size_t valueStart = nameEnd == std::string_view::npos ? line.size() : line.find_first_not_of(" \t", nameEnd);
    if (valueStart == std::string_view::npos) valueStart = line.size();
    std::size_t valueEnd = line.find_first_of(" \t", valueStart);
    if (valueEnd == std::string_view::npos) valueEnd = line.size();
    const bool trailing = line.find_first_not_of(" \t", valueEnd) != std::string_view::npos;
    const auto value = ParseNumber(line.substr(valueStart, valueEnd - valueStart));
    if (nameEnd == std::string_view::npos || !value || trailing) {
      AddBad(bad, line);
      continue;
    }
    states.push_back({std::string(line.substr(at, nameEnd - at)), *value});
  }
}

}  // namespace

std::vector<TJointState> DecodeJointStates(std::string_view datagram, TBadInput& bad) {
  std::vector<TJointState> states;
  if (datagram.size() > cMaxJointStateDatagram) {
    AddBad(bad, std::to_string(datagram.size()) + " bytes, over " + std::to_string(cMaxJointStateDatagram));
    return states;
  }
  const std::size_t first = datagram.find_first_not_of(" \t\r\n");
  if (first != std::string_view::npos && datagram[first] == '{')
    DecodeJson(datagram, states, bad);
  else
    DecodeLines(datagram, states, bad);
  return states;
}

TJointStateTargets::TJointStateTargets(const TSkeleton& skeleton) {
  static constexpr const char* axes[] = {".x", ".y", ".z"};
  std::vector<const TSkeletonBoneList*> stack{&skeleton.RootBoneList()};
  while (!stack.empty()) {
    const TSkeletonBoneList* list = stack.back();
    stack.pop_back();
    for (int i = list->Count() - 1; i >= 0; --i) stack.push_back(list->Items(i));
    if (const auto* bone = dynamic_cast<const TSkeletonBone*>(list))
      for (int c = 0; c < 3; ++c) FTargets.try_emplace(bone->Name + axes[c], TChange{-1, bone->Id, c});
  }
  for (std::size_t j = 0; j < skeleton.Joints.size(); ++j)
    FTargets[skeleton.Joints[j].Name] = TChange{static_cast<int>(j), -1, 0};
}

bool TJointStateTargets::Apply(TSkeleton& skeleton, const TJointState& state, TChange& change) const {
  const auto found = FTargets.find(state.Name);
  if (found == FTargets.end()) return false;
  change = found->second;
  if (change.JointIndex >= 0) return SetJointValueInPose(skeleton, change.JointIndex, state.Value);
  return SetBoneAngle(skeleton, change.Entry, change.Component, static_cast<float>(state.Value));
}
