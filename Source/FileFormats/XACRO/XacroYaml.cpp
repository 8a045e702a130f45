/*
 * Turns the first YAML document of a text into a TXacroValue tree in one forward pass over
 * libyaml's event stream. The reader holds a single current event, which Next releases and
 * replaces. Node expects the first event of its value to be current and returns with the last one
 * still current, so each loop steps on with Next itself. Errors leave as EXacroExpression with a
 * line number.
 */
#include "FileFormats/XACRO/XacroYaml.h"

#include <yaml.h>

#include <memory>
#include <numbers>

namespace {

// Collections nest at most this deep.
constexpr int cMaxDepth = 200;

class TYamlReader {
public:
  explicit TYamlReader(const std::string& text) {
    yaml_parser_initialize(&parser_);
    // libyaml keeps a pointer to the text and does not copy it, so the text must outlive the
    // reader.
    yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  }
  ~TYamlReader() {
    if (held_) yaml_event_delete(&event_);
    yaml_parser_delete(&parser_);
  }
  // A copy would make two destructors delete the same parser and event.
  TYamlReader(const TYamlReader&) = delete;
  TYamlReader& operator=(const TYamlReader&) = delete;

  TXacroValue Document() {
    Next();  // stream start
    Next();
    // Text that is empty or holds only comments has no document and gives None.
    if (event_.type == YAML_STREAM_END_EVENT) return {};
    Next();  // document start
    if (event_.type == YAML_DOCUMENT_END_EVENT) return {};
    return Node(0);
  }

private:
  [[noreturn]] void Fail(const std::string& message, size_t line) const {
    // libyaml counts lines from 0.
    throw EXacroExpression("YAML line " + std::to_string(line + 1) + ": " + message);
  }

  void Next() {
    if (held_) yaml_event_delete(&event_);
    // Cleared before parsing, since a failed parse throws and the destructor must not delete the
    // old event again.
    held_ = false;
    if (!yaml_parser_parse(&parser_, &event_))
      Fail(parser_.problem != nullptr ? parser_.problem : "cannot be read", parser_.problem_mark.line);
    held_ = true;
  }

  static std::string Text(const yaml_event_t& event) {
    return std::string(reinterpret_cast<const char*>(event.data.scalar.value), event.data.scalar.length);
  }

  TXacroValue Scalar() const {
    const std::string text = Text(event_);
    const std::string tag =
        event_.data.scalar.tag != nullptr ? reinterpret_cast<const char*>(event_.data.scalar.tag) : "";
    // Tested before the quoting style, so a quoted number is converted too: !degrees "90" gives
    // 1.5707963.
    if (tag == "!degrees" || tag == "!radians") {
      const TXacroValue number = XacroLiteral(text);
      if (number.Kind != TXacroValue::xvInt && number.Kind != TXacroValue::xvFloat)
        Fail(tag + " needs a number, not \"" + text + "\"", event_.start_mark.line);
      const double value = number.Kind == TXacroValue::xvInt ? static_cast<double>(number.Int) : number.Float;
      return TXacroValue::OfFloat(tag == "!degrees" ? value * (std::numbers::pi / 180) : value);
    }
    // Comes before the test for None, so "" and "null" in quotes stay text.
    if (event_.data.scalar.style != YAML_PLAIN_SCALAR_STYLE) return TXacroValue::OfText(text);
    if (text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL") return {};
    const TXacroValue literal = XacroLiteral(text);
    // Quotes are YAML's here: a plain 'x' is not a quoted text.
    if (literal.Kind == TXacroValue::xvText) return TXacroValue::OfText(text);
    return literal;
  }

  TXacroValue Node(int depth) {
    // Bounds the recursion; the document's outermost value has depth 0.
    if (depth > cMaxDepth) Fail("nested too deeply", event_.start_mark.line);
    switch (event_.type) {
      case YAML_SCALAR_EVENT: return Scalar();
      case YAML_ALIAS_EVENT: Fail("aliases are not read", event_.start_mark.line);
      case YAML_SEQUENCE_START_EVENT: {
        TXacroValue list;
        list.Kind = TXacroValue::xvList;
        for (Next(); event_.type != YAML_SEQUENCE_END_EVENT; Next()) list.List.push_back(Node(depth + 1));
        return list;
      }
      case YAML_MAPPING_START_EVENT: {
        TXacroValue dict;
        dict.Kind = TXacroValue::xvDict;
        for (Next(); event_.type != YAML_MAPPING_END_EVENT; Next()) {
          if (event_.type != YAML_SCALAR_EVENT) Fail("a key must be a scalar", event_.start_mark.line);
          // Copied out before Next frees the event. Keys skip Scalar, so 1 and "1" are the same
          // key.
          std::string key = Text(event_);
          Next();
          TXacroValue value = Node(depth + 1);
          // A key given twice keeps its place and takes the later value.
          bool replaced = false;
          for (size_t i = 0; i < dict.Keys.size(); ++i)
            if (dict.Keys[i] == key) dict.Values[i] = value, replaced = true;
          if (!replaced) {
            dict.Keys.push_back(std::move(key));
            dict.Values.push_back(std::move(value));
          }
        }
        return dict;
      }
      default: Fail("unexpected content", event_.start_mark.line);
    }
  }

  yaml_parser_t parser_;
  yaml_event_t event_{};
  bool held_ = false;
};

}  // namespace

TXacroValue ParseXacroYaml(const std::string& text) { return TYamlReader(text).Document(); }
