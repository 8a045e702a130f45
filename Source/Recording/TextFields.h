// The fields of one line of command text, shared by the readers of recordings, motions and
// tolvay-send's command lines so that they split a line alike.
#pragma once

#include <cstddef>
#include <limits>
#include <string_view>
#include <vector>

// Spaces, tabs and a carriage return (which a CR LF line ending leaves at the end of a line).
inline constexpr std::string_view cFieldBlanks = " \t\r";

// The line's fields, split at runs of `blanks`; at most `limit` of them, so that a reader that
// knows how many a line may hold can ask for one more and need not split a line of millions.
inline std::vector<std::string_view> SplitFields(std::string_view line,
                                                 std::size_t limit = std::numeric_limits<std::size_t>::max(),
                                                 std::string_view blanks = cFieldBlanks) {
  std::vector<std::string_view> fields;
  std::size_t start = line.find_first_not_of(blanks);
  while (start != std::string_view::npos && fields.size() < limit) {
    const std::size_t end = line.find_first_of(blanks, start);
    fields.push_back(line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = line.find_first_not_of(blanks, end);
  }
  return fields;
}
