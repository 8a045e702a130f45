/*
 * Checks SplitFields with a table of lines, limits and blank sets, comparing the returned fields
 * with the expected ones by content. A run of blanks counts as one separator, blanks at either end
 * make no empty field, and the split stops once the limit is reached.
 */
#include "Recording/TextFields.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace {

using TFields = std::vector<std::string_view>;
// The largest size_t, more fields than a line can hold, so the whole line is split.
constexpr std::size_t cAll = std::numeric_limits<std::size_t>::max();

struct TSplitCase {
  const char* Name;
  // A std::string with its own length, so that a row can hold a NUL byte.
  std::string Line;
  std::size_t Limit;
  std::string_view Blanks;
  TFields Expected;
};

}  // namespace

TEST(TextFields, SplitsAtRunsOfBlanks) {
  const TSplitCase cases[] = {
      {"empty", "", cAll, cFieldBlanks, {}},
      {"blanks only", " \t\r \t", cAll, cFieldBlanks, {}},
      {"one field", "motion", cAll, cFieldBlanks, {"motion"}},
      {"blanks around and between", "\t 12  3\t\t255 \r", cAll, cFieldBlanks, {"12", "3", "255"}},
      {"CR LF's CR ends the last field", "1 191\r", cAll, cFieldBlanks, {"1", "191"}},
      {"a CR inside a line separates too", "1\r191", cAll, cFieldBlanks, {"1", "191"}},
      {"other bytes are field bytes",
       std::string("a\0b \xff\x0b", 6),
       cAll,
       cFieldBlanks,
       {std::string_view("a\0b", 3), "\xff\x0b"}},
      {"the limit stops the split", "1 2 3 4 5 6", 4, cFieldBlanks, {"1", "2", "3", "4"}},
      {"a limit above the count", "1 2", 4, cFieldBlanks, {"1", "2"}},
      {"limit zero", "1 2", 0, cFieldBlanks, {}},
      {"blanks of the caller's choice", "1\v2\f3\n4", cAll, " \t\r\v\f", {"1", "2", "3\n4"}},
      {"the default blanks keep \\v and \\f", "1\v2\f3", cAll, cFieldBlanks, {"1\v2\f3"}},
  };
  for (const TSplitCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(SplitFields(c.Line, c.Limit, c.Blanks), c.Expected);
  }
}
