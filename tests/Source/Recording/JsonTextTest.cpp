/*
 * Runs JsonString over a table of byte strings and checks both the exact quoted text and that a
 * JSON parser accepts it.
 */
#include "Recording/JsonText.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace {

struct TJsonCase {
  const char* Name;
  // A std::string, not a char pointer, because the control character case holds a zero byte: its
  // explicit length of 6 keeps the "\0z" at the end, which a plain literal would lose.
  std::string Text;
  std::string Expected;
};

}  // namespace

TEST(JsonText, QuotesAndEscapes) {
  const TJsonCase cases[] = {
      {"empty", "", R"("")"},
      {"plain", "shoulder_fr_r", R"("shoulder_fr_r")"},
      {"quote and backslash", R"(a"b\c)", R"("a\"b\\c")"},
      {"control characters", std::string("\t\n\x01\x1f\0z", 6), R"("\t\n\u0001\u001f\u0000z")"},
      {"DEL is not escaped", "\x7f", "\"\x7f\""},
      {"valid UTF-8 passes through", "\xc3\xa9t\xc3\xa9 \xe2\x82\xac", "\"\xc3\xa9t\xc3\xa9 \xe2\x82\xac\""},
      {"Latin-1", "caf\xe9", R"("caf\u00e9")"},
      {"one stray byte makes the whole text Latin-1", "\xc3\xa9\xff", R"("\u00c3\u00a9\u00ff")"},
      {"a cut UTF-8 sequence", "a\xe2\x82", R"("a\u00e2\u0082")"},
      {"Latin-1 and escapes together", "\"\xe9\t", R"("\"\u00e9\t")"},
  };
  for (const TJsonCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string json = JsonString(c.Text);
    EXPECT_EQ(json, c.Expected);
    // Always valid JSON, whatever the bytes.
    EXPECT_TRUE(nlohmann::json::accept(json));
  }
}
