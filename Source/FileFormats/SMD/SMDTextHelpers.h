// Text helpers shared by the SMD reader, writer and number fields (internal to the format).
#pragma once

#include <charconv>
#include <string>
#include <string_view>

namespace SMDTextHelpers {

inline constexpr std::string_view cCRLF = "\r\n";

// NUL does not count as blank, though tabs and line breaks do. The unsigned parameter keeps bytes
// from 128 up from turning negative.
inline bool IsBlankChar(unsigned char c) { return c >= 1 && c <= 32; }

inline char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline bool SameTextAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

inline std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && IsBlankChar(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  return s;
}

inline std::string_view Trim(std::string_view s) {
  s = TrimLeft(s);
  while (!s.empty() && IsBlankChar(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Empty, blanks only, or a comment.
inline bool IsIgnorable(std::string_view line) { return Trim(line).empty() || line.starts_with("//"); }

// Pads on the left: 7 at width 3 becomes two spaces and "7", while a longer number such as -1234
// is written whole. Any 64-bit value takes at most 20 characters, so the buffer holds it. to_chars
// writes no terminating NUL, which is why the end comes from result.ptr.
inline void AppendInt(std::string& out, long long value, int width) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  for (auto length = result.ptr - buffer; length < width; ++length) out += ' ';
  out.append(buffer, result.ptr);
}

}  // namespace SMDTextHelpers
