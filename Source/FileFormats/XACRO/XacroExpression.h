// The expressions of robot-description macros, as written between "${" and "}": numbers, text,
// True and False, names of properties, arithmetic (+ - * / // % ** and signs), comparisons (==
// != < <= > >=, in, not in, chained), not/and/or, "x if c else y", indexing (lists, text, and
// dictionaries by key or as d.key), calls of math and conversion functions (sin, radians,
// sqrt, min, int, str, ...; also as math.NAME and xacro.NAME) and of text methods (lower,
// upper, strip, startswith, endswith, replace, split) and a dictionary's get, keys and values. They
// follow Python's rules, whose arithmetic the descriptions assume: / always gives a real, //
// and % round towards minus infinity, True counts as 1, and reals print as Python prints them.
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// A value of an expression.
struct TXacroValue {
  enum TKind { xvNone, xvBool, xvInt, xvFloat, xvText, xvList, xvDict };
  TKind Kind = xvNone;
  bool Bool = false;
  long long Int = 0;
  double Float = 0;
  std::string Text;
  std::vector<TXacroValue> List;    // xvList
  std::vector<std::string> Keys;    // xvDict: keys in the order written,
  std::vector<TXacroValue> Values;  // and the value of each

  // The value of the key in a dictionary, or null.
  const TXacroValue* Find(const std::string& key) const;

  static TXacroValue OfBool(bool value);
  static TXacroValue OfInt(long long value);
  static TXacroValue OfFloat(double value);
  static TXacroValue OfText(std::string value);
};

// An expression that cannot be evaluated: the message says what is wrong ("division by zero",
// "property \"w\" is not defined", "unexpected \")\"").
class EXacroExpression : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The value of a name, or nullopt for one that is not defined. May raise for a name whose
// definition cannot be evaluated.
using TXacroNames = std::function<std::optional<TXacroValue>(const std::string& name)>;

// Functions beyond the built-in ones (load_yaml, which reads files): the value, or nullopt for
// a name that is no such function. May raise EXacroExpression.
using TXacroFunctions =
    std::function<std::optional<TXacroValue>(const std::string& name, const std::vector<TXacroValue>& args)>;

// Evaluates the expression; names other than the built-in constants (pi, e, tau, inf, nan, True,
// False, None, and true and false as $(arg) gives them) and functions are looked up through `names` first. Raises EXacroExpression.
TXacroValue EvaluateXacroExpression(std::string_view expression, const TXacroNames& names,
                                    const TXacroFunctions& functions = {});

// The value as text, as Python's str() writes it: 3, 0.5, 1.5707963267948966, 1e-05, True.
std::string XacroValueText(const TXacroValue& value);

// A property's text as a value: a whole number, a real, true/false (any case of the first letter)
// as a truth value, text in single quotes without them, anything else as text.
TXacroValue XacroLiteral(const std::string& text);

// Whether the value counts as true where a condition is asked for (xacro:if): truth values,
// numbers (non-zero is true) and the texts true/false/1/0; nullopt for anything else.
std::optional<bool> XacroCondition(const TXacroValue& value);
