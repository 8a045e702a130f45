// The expressions of xacro descriptions: Python's arithmetic and number printing, which the
// descriptions' numbers rely on, names, functions, conditions and the exact errors.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "FileFormats/XACRO/XacroExpression.h"

namespace {

// A few properties as a description defines them: numbers, text and a truth value.
std::optional<TXacroValue> Names(const std::string& name) {
  // Built on the first call and only read afterwards, so no row can change what another row sees.
  // The table lacks "height" and "undefined" because rows below need names that are not defined.
  static const std::map<std::string, TXacroValue> table = {{"width", TXacroValue::OfFloat(0.3)},
                                                           {"count", TXacroValue::OfInt(4)},
                                                           {"side", TXacroValue::OfText("left")},
                                                           {"flag", TXacroValue::OfBool(true)}};
  const auto found = table.find(name);
  // An empty result means the name is unknown, and the evaluator makes its own message of it:
  // "height * 2" has to end in property "height" is not defined. "pi" also gets an empty result
  // here and still has a value, so such constants do not depend on this table.
  if (found == table.end()) return std::nullopt;
  return found->second;
}

// Folds a value and a failure into one string, so that a row needs just one expected text. Only
// EXacroExpression is turned into text; another exception type leaves the function and fails the
// whole test.
std::string Shown(const std::string& expression) {
  try {
    return XacroValueText(EvaluateXacroExpression(expression, Names));
  } catch (const EXacroExpression& error) {
    return std::string("error: ") + error.what();
  }
}

// Each value as Python 3 prints the same expression (worked out with its rules: / is a real
// division, // and % round down, reals print with the shortest digits that read back).
TEST(XacroExpression, ValuesAreThoseOfPython) {
  // Rows worth tracing: -7 // 2 is -3.5 rounded down to -4, and -7 % 3 is -7 - 3 * -3 = 2, so the
  // remainder takes the divisor's sign. Powers group from the right, 2 ** 3 ** 2 being 2 ** 9 =
  // 512, and bind tighter than a leading minus, so -2 ** 2 is -4. A half rounds to the even
  // neighbour: 2.5 gives 2 and 3.5 gives 4.
  const struct {
    const char* expression;
    // Being text, it checks the kind of number as well: 6 / 3 has to show "2.0", a real, where a
    // whole number would show "2".
    const char* shown;
  } rows[] = {
      {"1 + 2", "3"},
      {"7 / 2", "3.5"},
      {"6 / 3", "2.0"},
      {"7 // 2", "3"},
      {"-7 // 2", "-4"},
      {"-7 % 3", "2"},
      {"7 % -3", "-2"},
      {"-7.5 // 2", "-4.0"},
      {"5.5 % -2", "-0.5"},
      {"2 ** 10", "1024"},
      {"2 ** -1", "0.5"},
      {"2 ** 3 ** 2", "512"},
      {"-2 ** 2", "-4"},
      {"0.1 + 0.2", "0.30000000000000004"},
      {"0.6 * 2 / 3", "0.39999999999999997"},
      {"1e-5", "1e-05"},
      {"0.0001", "0.0001"},
      {"123456789.0 * 1e8", "1.23456789e+16"},
      {"1e16 / 10", "1000000000000000.0"},
      {"100000.0", "100000.0"},
      {"-0.0", "-0.0"},
      {"pi", "3.141592653589793"},
      {"pi / 2", "1.5707963267948966"},
      {"radians(-30)", "-0.5235987755982988"},
      {"degrees(pi)", "180.0"},
      {"math.sin(pi / 6)", "0.49999999999999994"},
      {"cos(0)", "1.0"},
      {"atan2(1, 1)", "0.7853981633974483"},
      {"sqrt(2)", "1.4142135623730951"},
      {"log(e)", "1.0"},
      {"floor(-0.5)", "-1"},
      {"ceil(0.2)", "1"},
      {"round(2.5)", "2"},
      {"round(3.5)", "4"},
      {"round(0.125, 2)", "0.12"},
      {"abs(-3)", "3"},
      {"min(3, 1.5, 2)", "1.5"},
      {"max([1, 7, 3])", "7"},
      {"int(' 42 ')", "42"},
      {"int(-2.7)", "-2"},
      {"float('1.5')", "1.5"},
      {"str(width) + 'm'", "0.3m"},
      {"width * count", "1.2"},
      {"count / 2", "2.0"},
      {"side + '_wheel'", "left_wheel"},
      {"'ab' * 3", "ababab"},
      {"len(side)", "4"},
      {"side[0]", "l"},
      {"[1, 2][-1]", "2"},
      {"True + 1", "2"},
      {"1 < 2 < 3", "True"},
      {"3 > 2 > 2", "False"},
      {"1 == 1.0", "True"},
      {"'1' == 1", "False"},
      {"'ef' in 'left'", "True"},
      {"2 not in [1, 3]", "True"},
      {"not flag", "False"},
      {"flag and count", "4"},
      {"0 or side", "left"},
      {"'front' if count > 2 else 'rear'", "front"},
      {"'front' if count > 9 else 'rear'", "rear"},
      {"1 if flag else undefined", "1"},  // the branch not taken is not evaluated
      {"false or true", "True"},
      {"None", "None"},
      {"[1, 'a']", "[1, 'a']"},
      {"inf", "inf"},
      {"-inf < -1e308", "True"},
      {"side.upper() + 'X'.lower()", "LEFTx"},
      {"'  a b '.strip()", "a b"},
      {"'  a b '.rstrip()", "  a b"},
      {"side.startswith('le') and not side.endswith('x')", "True"},
      {"'a-b-c'.replace('-', '_')", "a_b_c"},
      {"'0 0 1'.split()", "['0', '0', '1']"},
      {"'a,,b'.split(',')", "['a', '', 'b']"},
      {"float('0.1 0.2'.split()[1]) * 2", "0.4"},
  };
  for (const auto& row : rows) {
    // The rows share one EXPECT line, so without this trace a failure would not say which
    // expression it came from.
    SCOPED_TRACE(row.expression);
    EXPECT_EQ(Shown(row.expression), row.shown);
  }
}

TEST(XacroExpression, MistakesAreNamed) {
  // Whole numbers are held to a signed 64-bit range: 9223372036854775807 is the largest, and
  // adding 1 has to be reported instead of wrapping round. Reals have another limit and another
  // message, 10.0 ** 400 being beyond the largest double, about 1.8e308.
  const struct {
    // A std::string and not a pointer, because the last row builds its 300 brackets at run time; a
    // pointer into that temporary would dangle once the table is made.
    std::string expression;
    const char* message;
  } rows[] = {
      {"height * 2", "property \"height\" is not defined"},
      {"1 / 0", "division by zero"},
      {"1 // 0", "division by zero"},
      {"1 % 0.0", "modulo by zero"},
      {"sqrt(-1)", "math domain error"},
      {"log(0)", "math domain error"},
      {"exp(1000)", "math range error"},
      {"10.0 ** 400", "math range error"},
      {"0 ** -1", "zero to a negative power"},
      {"(-8) ** 0.5", "a negative number to a fractional power"},
      {"2 ** 64", "whole number too large"},
      {"9223372036854775807 + 1", "whole number too large"},
      {"sin()", "sin() takes 1 arguments, not 0"},
      {"frobnicate(1)", "unknown function \"frobnicate\""},
      {"side - 1", "\"-\" cannot take text and a whole number"},
      {"'a' < 1", "\"<\" cannot compare text with a whole number"},
      {"int('x')", "int() cannot make a whole number of text \"x\""},
      {"'a' * 2000000", "text too long"},
      {"(1 + 2", "expected \")\" but found end of the expression"},
      {"1 + ", "unexpected end of the expression"},
      {"1 2", "unexpected \"2\""},
      {"1.2.3", "bad number \"1.2.3\""},
      {"'open", "text without its closing quote"},
      {"a = 1", "unexpected \"=\""},
      {"1 if flag", "expected \"else\" but found end of the expression"},
      {"side[9]", "index 9 out of range"},
      {"width(1)", "unknown function \"width\""},
      {"3(1)", "only functions can be called"},
      {"side.title()", "text has no method \"title\""},
      {"count.lower()", "a whole number has no method \"lower\""},
      {"side.startswith(1)", "startswith() needs text, not a whole number"},
      {std::string(300, '('), "expression nested too deeply"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.expression);
    // The whole message has to match, so a change of wording in the evaluator needs the same
    // change in this table.
    EXPECT_EQ(Shown(row.expression), std::string("error: ") + row.message);
  }
}

// A property's text becomes a number, a truth value or text, as the descriptions' values are
// used; conditions take truth values, numbers and their texts only.
TEST(XacroExpression, LiteralsAndConditions) {
  // The kind stands beside the text because different values can print alike: 12 and '12' both
  // show "12", but the quotes make the second one text. Spaces around a number are ignored, "+-1"
  // is no number, and "TRUE" stays text although "true" and "False" are truth values.
  const struct {
    const char* text;
    TXacroValue::TKind kind;
    const char* shown;
  } literals[] = {
      {"12", TXacroValue::xvInt, "12"},        {"-3", TXacroValue::xvInt, "-3"},
      {"0.5", TXacroValue::xvFloat, "0.5"},    {"1e3", TXacroValue::xvFloat, "1000.0"},
      {" 2 ", TXacroValue::xvInt, "2"},        {"true", TXacroValue::xvBool, "True"},
      {"False", TXacroValue::xvBool, "False"}, {"'12'", TXacroValue::xvText, "12"},
      {"0 0 1", TXacroValue::xvText, "0 0 1"}, {"+-1", TXacroValue::xvText, "+-1"},
      {"", TXacroValue::xvText, ""},           {"TRUE", TXacroValue::xvText, "TRUE"},
  };
  for (const auto& row : literals) {
    SCOPED_TRACE(row.text);
    const TXacroValue value = XacroLiteral(row.text);
    // Checked apart from the text, which alone could not tell the whole number 12 from the text
    // "12".
    EXPECT_EQ(value.Kind, row.kind);
    EXPECT_EQ(XacroValueText(value), row.shown);
  }
  // An empty optional equals neither true nor false, so these comparisons check both that there is
  // an answer and which one it is.
  EXPECT_EQ(XacroCondition(TXacroValue::OfText("true")), true);
  EXPECT_EQ(XacroCondition(TXacroValue::OfText("0")), false);
  // A number other than zero counts as true, even one below 1 that would become 0 if cut to a
  // whole number.
  EXPECT_EQ(XacroCondition(TXacroValue::OfFloat(0.5)), true);
  // No answer differs from false: the caller can then report the value, as the expander does for
  // an xacro:if whose value is "maybe".
  EXPECT_EQ(XacroCondition(TXacroValue::OfText("yes")), std::nullopt);
  EXPECT_EQ(XacroCondition(TXacroValue{}), std::nullopt);
}

}  // namespace
