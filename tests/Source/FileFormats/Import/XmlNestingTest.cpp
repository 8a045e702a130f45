// The nesting scan that guards the recursive XML readers: elements counted as they nest, and
// what only looks like an element (in comments, CDATA, attribute values, declarations) not.
#include <gtest/gtest.h>

#include <string>

#include "FileFormats/Import/XmlNesting.h"

namespace {

std::string Nested(int levels, const std::string& inner = "") {
  std::string text;
  for (int i = 0; i < levels; ++i) text += "<a>";
  text += inner;
  for (int i = 0; i < levels; ++i) text += "</a>";
  return text;
}

TEST(XmlNesting, TheFirstElementPastTheLimitIsFoundWithItsLine) {
  const std::string deep = "<?xml version=\"1.0\"?>\n<!DOCTYPE robot>\n" + Nested(3, "\n<b/>\n<c x='1'>\n<d/></c>");
  struct TRow {
    const char* name;
    std::string text;
    int limit;
    int line;
  } rows[] = {
      {"empty text", "", 1, 0},
      {"within the limit", deep, 5, 0},
      // <b/> and <c> are the fourth level (lines 4 and 5), <d/> the fifth (line 6).
      {"a self-closing element one past", deep, 4, 6},
      {"the first of a level one past", deep, 3, 4},
      {"self-closing elements side by side", "<a><b/><b/><b/></a>", 2, 0},
      {"siblings do not add up", "<a><b></b><b></b><b></b></a>", 2, 0},
      {"tags in a comment", "<a><!-- <b><b><b> --></a>", 1, 0},
      {"tags in CDATA", "<a><![CDATA[<b><b><b>]]></a>", 1, 0},
      {"tags in attribute values", "<a x=\"<b><b>\" y='<b>'></a>", 1, 0},
      {"a '>' in an attribute value", "<a x=\">\">\n<b></b></a>", 1, 2},
      {"a close tag in an attribute value does not lower the count", "<a x='</a></a>'><b><c>", 2, 1},
      {"a processing instruction", "<a><?pi x?><b></b></a>", 2, 0},
      {"a UTF-8 element name", "<a>\n<\xc3\xa9t\xc3\xa9></\xc3\xa9t\xc3\xa9></a>", 1, 2},
      {"unclosed elements count", "<a>\n<a>\n<a>", 2, 3},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(XmlLineNestedDeeperThan(row.text, row.limit), row.line);
  }
}

// 40,000 levels overflow a recursive reader's stack; the scan takes them in a loop.
TEST(XmlNesting, AVeryDeepTextIsScannedWithoutRecursion) {
  EXPECT_EQ(XmlLineNestedDeeperThan(Nested(40000), 256), 1);
  EXPECT_EQ(XmlLineNestedDeeperThan(Nested(40000), 40000), 0);
}

}  // namespace
