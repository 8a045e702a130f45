// The text rules of the SMD format: lines, fields, integers, reals, and the writer's reals.
#include <gtest/gtest.h>

#include <stdlib.h>  // strtold_l

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "FileFormats/SMD/GLFileSMD.h"
#include "Platform/Errors.h"
#include "support/Tolerance.h"

namespace {

using SMDText::TFieldList;

std::string Describe(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 32) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(c));
      out += escape;
    } else {
      out += c;
    }
  }
  return out;
}

TEST(SMDText, LinesSplitAtCrLfAndCrLfPairsAndEndAtNul) {
  struct TCase {
    std::string text;
    std::vector<std::string> lines;
  };
  const std::vector<TCase> cases = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},  // a final break adds no line
      {"a\n\n", {"a", ""}},
      {"\n", {""}},
      {"a\r\nb\rc\nd", {"a", "b", "c", "d"}},
      {"a\n\rb", {"a", "", "b"}},  // LF CR is two breaks
      {"a\r\r\nb", {"a", "", "b"}},
      {" x \t\r\n", {" x \t"}},  // blanks stay
      {std::string("a\nb\0c\nd", 7), {"a", "b"}},
      {std::string("\0a", 2), {}},
      {"a\r", {"a"}},
      {"\r\r\n\n", {"", "", ""}},
      {"long line without a break", {"long line without a break"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Describe(c.text));
    // Read whole, and in chunks of one or two bytes, so every break falls on a chunk border.
    for (size_t chunk : {size_t{1} << 20, size_t{1}, size_t{2}}) {
      SCOPED_TRACE(chunk);
      EXPECT_EQ(SMDText::SplitLines(c.text, chunk), c.lines);
    }
  }
}

TEST(SMDText, FieldsFollowBlanksQuotesAndCommas) {
  struct TCase {
    std::string line;
    std::vector<std::string> fields;
  };
  const std::vector<TCase> cases = {
      {"", {}},
      {" \t ", {}},
      {"  3 15.000000 -0.000003", {"3", "15.000000", "-0.000003"}},
      {"0 \"human02\" -1", {"0", "human02", "-1"}},
      {"1 \"Bip01 L Thigh\" 0", {"1", "Bip01 L Thigh", "0"}},
      {"\"a\"\"b\" c", {"a\"b", "c"}},  // a doubled quote stands for one
      {"\"\" x", {"", "x"}},            // two quotes: an empty field
      {"\"a,b c\"", {"a,b c"}},
      {"\"abc\"def", {"abc", "def"}},       // the quoted field ends at its quote
      {"1 \"open end", {"1", "open end"}},  // unclosed: the rest of the line
      {"\"x\"\"", {"x\""}},
      {"1,2", {"1", "2"}},
      {"1 , 2", {"1", "2"}},
      {"1,", {"1", ""}},         // a final comma adds one empty field
      {"1,,2", {"1", "", "2"}},  // two commas enclose an empty field
      {"1,,", {"1", "", ""}},
      {",", {"", ""}},
      {"a\x01"
       "b\x1f"
       "c",
       {"a", "b", "c"}},                    // control characters separate
      {"\xe9t\xe9 x", {"\xe9t\xe9", "x"}},  // bytes above 127 belong to fields
  };
  TFieldList fields;
  for (const TCase& c : cases) {
    SCOPED_TRACE(Describe(c.line));
    fields.Split(c.line);
    std::vector<std::string> got;
    for (int i = 0; i < fields.Count(); ++i) got.emplace_back(fields[i]);
    EXPECT_EQ(got, c.fields);
  }
}

TEST(SMDText, AMissingFieldIsTheListIndexError) {
  TFieldList fields;
  fields.Split("a b");
  for (int index : {2, 7, -1}) {
    SCOPED_TRACE(index);
    try {
      fields[index];
      ADD_FAILURE() << "no error";
    } catch (const EListError& error) {
      EXPECT_EQ(error.Message(), "List index out of bounds (" + std::to_string(index) + ")");
    }
  }
}

TEST(SMDText, IntegersAreDecimalWithinThirtyTwoBits) {
  const std::vector<std::pair<std::string, std::int32_t>> valid = {
      {"0", 0},
      {"-1", -1},
      {"+7", 7},
      {"007", 7},
      {"-0", 0},
      {"2147483647", 2147483647},
      {"-2147483648", std::numeric_limits<std::int32_t>::min()}};
  for (const auto& [text, value] : valid) {
    SCOPED_TRACE(text);
    EXPECT_EQ(SMDText::StrToInt(text), value);
  }
  for (std::string text : {"", "-", "+", "1.5", "1e3", " 1", "1 ", "0x10", "$10", "2147483648", "-2147483649",
                           "4000000000", "99999999999999999999", "end", "\"3\""}) {
    SCOPED_TRACE(text);
    try {
      SMDText::StrToInt(text);
      ADD_FAILURE() << "no error";
    } catch (const EConvertError& error) {
      EXPECT_EQ(error.Message(), "'" + text + "' is not a valid integer value");
    }
  }
}

// The definition of a real field: the decimal rounded to extended precision (glibc's strtold
// rounds correctly), then to single; the sign applied after.
float Reference(const std::string& unsignedText, bool negative) {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  const long double extended = strtold_l(unsignedText.c_str(), nullptr, c);
  const float single = static_cast<float>(extended);
  return negative ? -single : single;
}

TEST(SMDText, RealsReadAsTheirDecimalRoundedToExtendedThenSingle) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  constexpr float max = std::numeric_limits<float>::max();
  const std::vector<std::pair<std::string, float>> cases = {
      {"1.5", 1.5f},
      {"-2.25", -2.25f},
      {"+3", 3.0f},
      {"14", 14.0f},
      {".5", 0.5f},
      {"5.", 5.0f},
      {"1e3", 1000.0f},
      {"1E+3", 1000.0f},
      {"25e-2", 0.25f},
      {"1,5", 1.5f},     // a comma is a decimal mark
      {"1.5   ", 1.5f},  // trailing blanks
      {"0", 0.0f},
      {"0.000000", 0.0f},
      {"-0.000000", -0.0f},
      {"-0", -0.0f},
      {"-0e5", -0.0f},  // the sign of zero is kept
      {"1e-50", 0.0f},
      {"-1e-50", -0.0f},
      {"1e-400", 0.0f},
      // 2^24 + 1 lies halfway between two singles: ties to even.
      {"16777217", 16777216.0f},
      // Just above that midpoint, but within half an extended ulp of it: the extended value is
      // the midpoint itself, so it still goes to even (a direct rounding would give 16777218).
      {"16777217.000000000000000001", 16777216.0f},
      {"16777217.00000001", 16777218.0f},
      {"16777219", 16777220.0f},
      // Around the largest single: FLT_MAX; the midpoint M to 2^128 goes to infinity, and so do
      // M - 1 and M - 2^63 (half an extended ulp below M, a tie that extended rounds to M);
      // M - 2^64 is an extended value of its own and rounds to FLT_MAX.
      {"340282346638528859811704183484516925440", max},
      {"340282356779733661637539395458142568448", inf},
      {"340282356779733661637539395458142568447", inf},
      {"340282356779733661628316023421287792640", inf},
      {"340282356779733661619092651384433016832", max},
      {"1e39", inf},
      {"-1e39", -inf},
      {"1e400", inf},
      {"-1e99999", -inf},
  };
  for (const auto& [text, value] : cases) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(BitsEqual(SMDText::StrToFloat(text), value)) << SMDText::StrToFloat(text);
  }
}

TEST(SMDText, OtherTextReadsAsPositiveZero) {
  for (std::string text :
       {"",    "-",    "+",    ".",     "-.",  "e5",   "1e",  "1e+",      "1.2.3", "1,2.3", "--1",
        "+-1", " 1.5", "1.5x", "1.5\t", "inf", "-inf", "nan", "infinity", "0x1p3", "1_000", "\xb9"}) {
    SCOPED_TRACE(Describe(text));
    EXPECT_TRUE(BitsEqual(SMDText::StrToFloat(text), 0.0f));
  }
}

// Many decimals of the kinds writers produce, and long ones near single midpoints, against the
// definition.
TEST(SMDText, RealsMatchTheExtendedDefinitionOnGeneratedDecimals) {
  std::mt19937_64 random(20240611);
  char buffer[96];
  for (int i = 0; i < 200000; ++i) {
    const int kind = i % 4;
    std::string text;
    if (kind == 0) {
      std::snprintf(buffer, sizeof buffer, "%.6f",
                    std::ldexp(static_cast<double>(random() % 100000000), -static_cast<int>(random() % 30)));
      text = buffer;
    } else if (kind == 1) {
      std::snprintf(buffer, sizeof buffer, "%.4f",
                    static_cast<double>(static_cast<std::int64_t>(random() % 20000000) - 10000000) / 997.0);
      text = buffer;
    } else if (kind == 2) {
      // A single midpoint written out exactly, nudged in its last digits.
      const float f = std::ldexp(static_cast<float>(random() % (1u << 24)), static_cast<int>(random() % 40) - 20);
      const double midpoint = (static_cast<double>(f) + static_cast<double>(std::nextafter(f, 1e30f))) / 2;
      std::snprintf(buffer, sizeof buffer, "%.30e", midpoint);
      text = buffer;
      if (random() % 2) text[text.find('e') - 1] = static_cast<char>('0' + random() % 10);
    } else {
      std::snprintf(buffer, sizeof buffer, "%.9e",
                    std::ldexp(static_cast<double>(random() % 1000000007), static_cast<int>(random() % 260) - 160));
      text = buffer;
    }
    const bool negative = text[0] == '-';
    const std::string body = negative ? text.substr(1) : text;
    const float expected = Reference(body, negative);
    if (!BitsEqual(SMDText::StrToFloat(text), expected)) {
      ADD_FAILURE() << text;
      break;
    }
  }
}

// What a field read gives: the value's bits, or the error's message.
template <class Read>
std::string Outcome(Read read) {
  try {
    const auto value = read();
    std::uint32_t bits;
    if constexpr (std::is_same_v<decltype(value), const float>)
      std::memcpy(&bits, &value, sizeof bits);
    else
      bits = static_cast<std::uint32_t>(value);
    return std::to_string(bits);
  } catch (const Exception& error) {
    return error.Message();
  }
}

// TNumberFields must read every line it takes exactly as TFieldList with StrToFloat and
// StrToInt do: the same field count, the same bits, the same errors (a missing field too).
void ExpectSameAsSplitFields(const std::string& line) {
  SMDText::TNumberFields numbers;
  ASSERT_TRUE(numbers.Split(line));
  TFieldList fields;
  fields.Split(line);
  ASSERT_EQ(numbers.Count(), fields.Count());
  for (int i = -1; i <= fields.Count(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Outcome([&] { return numbers.Float(i); }), Outcome([&] { return SMDText::StrToFloat(fields[i]); }));
    EXPECT_EQ(Outcome([&] { return numbers.Int(i); }), Outcome([&] { return SMDText::StrToInt(fields[i]); }));
  }
}

TEST(SMDText, NumberFieldsReadAsTheSplitFieldsOnHardCases) {
  const std::vector<std::string> lines = {
      "",
      " \t ",
      "0 -20.123456 3.5 128.000000 0.987654 0.156434 0.000000 0.123456 0.500000",
      "3 1 2 3 0 0 1 0.5 0.5 2 3 0.25 4 0.75",
      // integers at and beyond the 32-bit range, signs and leading zeros
      "2147483647 -2147483648 2147483648 -2147483649 +7 007 -0 00000000002147483647 4000000000",
      "99999999999999999999 1234567890123456789 12345678901234567890 -",
      // midpoints, long mantissas, exponents and the largest single
      "16777217 16777217.000000000000000001 16777217.00000001 9007199254740993 9007199254740992",
      "340282356779733661637539395458142568448 340282346638528859811704183484516925440 1e39 -1e39",
      "1e3 1E+3 25e-2 1e-50 -1e-50 1e400 -1e99999 1e22 1e23 1e-22 1e-23 123456e-30 1e+00005 1e123456",
      "0.000001 .5 5. -0.000000 0.00000000000000000001 100000000000000000000 1.00000000000000000000",
      // text that is no plain number
      ". -. e5 1e 1e+ 1.2.3 --1 +-1 1.5x inf nan 0x1p3 1_000 1\"2 \xb9 \xe9t\xe9",
      // control characters and bytes above 127 separate and end fields as in TFieldList
      "1\t2\x01"
      "3\x1f"
      "4 \x7f"
      "5",
      "12345678 123456789 1234567.8 12345678.9 87654321.12345678",
  };
  for (const std::string& line : lines) {
    SCOPED_TRACE(Describe(line));
    ExpectSameAsSplitFields(line);
  }
}

TEST(SMDText, NumberFieldsLeaveQuotesCommasAndNulBytesToTheFieldList) {
  const std::vector<std::string> lines = {
      "1,2", "1 , 2", "1,", "\"a\" 1", "1 \"x\"", std::string("1\0 2", 4), std::string("\0", 1)};
  for (const std::string& line : lines) {
    SCOPED_TRACE(Describe(line));
    SMDText::TNumberFields numbers;
    EXPECT_FALSE(numbers.Split(line));
  }
}

TEST(SMDText, NumberFieldsMatchStrToFloatOnGeneratedDecimals) {
  std::mt19937_64 random(20261215);
  char buffer[96];
  std::string line;
  for (int i = 0; i < 100000; ++i) {
    const int kind = i % 4;
    const double sign = random() % 2 ? -1.0 : 1.0;
    if (kind == 0)
      std::snprintf(buffer, sizeof buffer, "%.6f",
                    sign * std::ldexp(static_cast<double>(random() % 100000000), -static_cast<int>(random() % 30)));
    else if (kind == 1)
      std::snprintf(buffer, sizeof buffer, "%.*f", static_cast<int>(random() % 12),
                    sign * static_cast<double>(random() % 2000000000) / 997.0);
    else if (kind == 2)
      std::snprintf(
          buffer, sizeof buffer, "%.*e", static_cast<int>(random() % 20),
          sign * std::ldexp(static_cast<double>(random() % 1000000007), static_cast<int>(random() % 200) - 100));
    else
      std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(random() % 10000000000) - 5000000000);
    line += buffer;
    line += ' ';
    if (line.size() < 1000) continue;
    SMDText::TNumberFields numbers;
    TFieldList fields;
    ASSERT_TRUE(numbers.Split(line));
    fields.Split(line);
    ASSERT_EQ(numbers.Count(), fields.Count());
    for (int f = 0; f < fields.Count(); ++f) {
      if (!BitsEqual(numbers.Float(f), SMDText::StrToFloat(fields[f]))) {
        ADD_FAILURE() << fields[f];
        return;
      }
    }
    line.clear();
  }
}

TEST(SMDText, RealsAreWrittenFixedWithAPeriod) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  // Value, decimals, text, and what the text reads back as.
  const std::vector<std::tuple<float, int, std::string, float>> cases = {
      {1.5f, 6, "1.500000", 1.5f},
      {-0.0f, 6, "-0.000000", -0.0f},
      {0.0f, 4, "0.0000", 0.0f},
      {-0.00001f, 4, "-0.0000", -0.0f},
      {243.521896f, 6, "243.521896", 243.521896f},
      {0.25f, 0, "0", 0.0f},  // ties to even, as printf does
      {1e20f, 4, "100000002004087734272.0000", 1e20f},
      {std::numeric_limits<float>::max(), 1, "340282346638528859811704183484516925440.0",
       std::numeric_limits<float>::max()},
      // Infinity as 2^128, which the reader rounds back to infinity.
      {inf, 4, "340282366920938463463374607431768211456.0000", inf},
      {-inf, 6, "-340282366920938463463374607431768211456.000000", -inf},
  };
  for (const auto& [value, precision, text, readBack] : cases) {
    SCOPED_TRACE(text);
    std::string out = "x";
    SMDText::AppendFixed(out, value, precision);
    EXPECT_EQ(out, "x" + text);
    EXPECT_TRUE(BitsEqual(SMDText::StrToFloat(text), readBack));
  }
}

}  // namespace
