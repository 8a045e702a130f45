/*
 * Walks the text once with a TScanner and keeps the nesting depth as a plain counter: a start tag
 * that does not close itself adds one, an end tag takes one away. Comments and CDATA sections are
 * skipped whole, so tags written inside them do not count.
 */
#include "FileFormats/Import/XmlNesting.h"

#include <cstddef>

namespace {

class TScanner {
public:
  explicit TScanner(std::string_view text) : text_(text) {}

  bool AtEnd() const { return at_ >= text_.size(); }
  // Gives a NUL past the end, so callers can look ahead without a bounds check.
  char Peek(size_t ahead = 0) const { return at_ + ahead < text_.size() ? text_[at_ + ahead] : '\0'; }
  bool StartsWith(std::string_view s) const { return text_.substr(at_).starts_with(s); }
  int Line() const { return line_; }

  void Advance(size_t count = 1) {
    for (; count > 0 && at_ < text_.size(); --count) {
      if (text_[at_] == '\n') ++line_;
      ++at_;
    }
  }
  // Steps past the next `end`, or to the end of the text.
  void SkipPast(std::string_view end) {
    const size_t found = text_.find(end, at_);
    Advance(found == std::string_view::npos ? text_.size() - at_ : found - at_ + end.size());
  }

private:
  std::string_view text_;
  size_t at_ = 0;
  int line_ = 1;
};

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// Bytes from 0x80 up belong to UTF-8 sequences, which start names too.
bool StartsName(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' || u >= 0x80;
}

// Past a start tag's '<': true when the tag closes itself ("/>").
bool SkipStartTag(TScanner& scan) {
  bool selfClosing = false;
  while (!scan.AtEnd()) {
    const char c = scan.Peek();
    if (c == '>') {
      scan.Advance();
      return selfClosing;
    }
    // True only while the slash is the last character seen, so a slash earlier in the tag does not
    // count as closing it.
    selfClosing = c == '/';
    // A quoted value is skipped whole, because a '>' in it would otherwise end the tag early.
    if (c == '=') {
      scan.Advance();
      while (IsSpace(scan.Peek())) scan.Advance();
      const char quote = scan.Peek();
      if (quote == '"' || quote == '\'') {
        scan.Advance();
        scan.SkipPast(std::string_view(&quote, 1));
      }
      continue;
    }
    scan.Advance();
  }
  return false;
}

}  // namespace

int XmlLineNestedDeeperThan(std::string_view text, int limit) {
  TScanner scan(text);
  int depth = 0;
  while (!scan.AtEnd()) {
    if (scan.Peek() != '<') {
      scan.Advance();
      continue;
    }
    if (scan.StartsWith("<!--")) {
      scan.SkipPast("-->");
    } else if (scan.StartsWith("<![CDATA[")) {
      scan.SkipPast("]]>");
    } else if (scan.Peek(1) == '/') {
      scan.SkipPast(">");
      if (depth > 0) --depth;
    } else if (StartsName(scan.Peek(1))) {
      const int line = scan.Line();
      scan.Advance();
      // With a limit of 2, an element met at depth 2 is refused, since 2 + 1 > 2. A self-closing
      // element is tested as well, though it does not raise the depth.
      if (depth + 1 > limit) return line;
      if (!SkipStartTag(scan)) ++depth;
    } else {
      scan.SkipPast(">");  // a declaration, a processing instruction, a document type
    }
  }
  return 0;
}
