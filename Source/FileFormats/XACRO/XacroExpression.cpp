/*
 * Evaluates a Python-like expression in three passes: Tokens cuts the source into tokens, TParser
 * turns them into a tree of TNode by recursive descent, and Evaluate walks that tree to a
 * TXacroValue. Errors found on the way leave through Fail as an EXacroExpression, so no pass
 * returns a partial result. Names and calls are offered to the caller's lookups first and fall
 * back to the built-in constants and functions. XacroLiteral and XacroValueText convert between
 * text and values; the evaluator uses them too, so number spelling and str() follow the same rules
 * as the public functions.
 */
#include "FileFormats/XACRO/XacroExpression.h"

#include <algorithm>
#include <cctype>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <numbers>

// The four makers set Kind and the one field that belongs to it. The other fields keep their
// defaults, so a reader must look at Kind before it uses a field.
TXacroValue TXacroValue::OfBool(bool value) {
  TXacroValue v;
  v.Kind = xvBool;
  v.Bool = value;
  return v;
}
TXacroValue TXacroValue::OfInt(long long value) {
  TXacroValue v;
  v.Kind = xvInt;
  v.Int = value;
  return v;
}
TXacroValue TXacroValue::OfFloat(double value) {
  TXacroValue v;
  v.Kind = xvFloat;
  v.Float = value;
  return v;
}
// Keys and Values run in parallel, so the position of a key is also that of its value. The search
// is linear and the first match wins. The pointer goes into this object and lasts only while
// Values is left unchanged; an absent key gives nullptr.
const TXacroValue* TXacroValue::Find(const std::string& key) const {
  for (size_t i = 0; i < Keys.size(); ++i)
    if (Keys[i] == key) return &Values[i];
  return nullptr;
}

TXacroValue TXacroValue::OfText(std::string value) {
  TXacroValue v;
  v.Kind = xvText;
  v.Text = std::move(value);
  return v;
}

namespace {

// Text made by * and + stays below this, so that an expression cannot ask for gigabytes.
constexpr size_t cMaxText = size_t{1} << 20;
// Brackets and operators nest at most this deep.
constexpr int cMaxDepth = 200;

// Being noreturn, this may stand as the last statement of a function that returns a value, as it
// does in Atom, Call and Method.
[[noreturn]] void Fail(const std::string& message) { throw EXacroExpression(message); }

// ---- Tokens ----

struct TToken {
  enum TKind { tkEnd, tkNumber, tkText, tkName, tkOperator };
  // tkEnd is the default so that an empty initializer makes the closing token.
  TKind Kind = tkEnd;
  std::string Text;  // the number's or name's spelling, the text's value, the operator
};

// The result ends with exactly one tkEnd token, even for empty source. The parser depends on it to
// stop and to look ahead without testing the size.
std::vector<TToken> Tokens(std::string_view source) {
  std::vector<TToken> tokens;
  size_t i = 0;
  // The cast matters: the cctype functions are undefined for a negative char, which a byte above
  // 127 can be.
  const auto isNameStart = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; };
  const auto isNameChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  while (i < source.size()) {
    const char c = source[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      ++i;
    } else if (std::isdigit(static_cast<unsigned char>(c)) ||
               (c == '.' && i + 1 < source.size() && std::isdigit(static_cast<unsigned char>(source[i + 1])))) {
      // The run takes digits and points in any mix, so 1.2.3 becomes one token here. Atom refuses
      // it later, when XacroLiteral cannot read it as a number.
      const size_t start = i;
      while (i < source.size() && (std::isdigit(static_cast<unsigned char>(source[i])) || source[i] == '.')) ++i;
      // An exponent is taken only when a digit follows the e and its optional sign. For 1e-5, j
      // steps over the minus and finds the 5; for 2e nothing is taken, i stays on the e and the
      // check below reports a bad number.
      if (i < source.size() && (source[i] == 'e' || source[i] == 'E')) {
        size_t j = i + 1;
        if (j < source.size() && (source[j] == '+' || source[j] == '-')) ++j;
        if (j < source.size() && std::isdigit(static_cast<unsigned char>(source[j]))) {
          i = j;
          while (i < source.size() && std::isdigit(static_cast<unsigned char>(source[i]))) ++i;
        }
      }
      // A number that runs straight into a letter, digit or underscore is an error, so 3x is not
      // read as 3 followed by the name x.
      if (i < source.size() && isNameChar(source[i]))
        Fail("bad number \"" + std::string(source.substr(start, i + 1 - start)) + "\"");
      tokens.push_back({TToken::tkNumber, std::string(source.substr(start, i - start))});
    } else if (isNameStart(c)) {
      const size_t start = i;
      while (i < source.size() && isNameChar(source[i])) ++i;
      tokens.push_back({TToken::tkName, std::string(source.substr(start, i - start))});
    } else if (c == '\'' || c == '"') {
      std::string text;
      ++i;
      while (true) {
        if (i >= source.size()) Fail("text without its closing quote");
        const char d = source[i++];
        if (d == c) break;
        // The bound keeps the read of the escaped character inside the source. A backslash at the
        // very end is added as plain text, and the next turn reports the missing quote.
        if (d == '\\' && i < source.size()) {
          const char e = source[i++];
          switch (e) {
            case 'n': text += '\n'; break;
            case 't': text += '\t'; break;
            case '\\':
            case '\'':
            case '"': text += e; break;
            // An unknown escape keeps its backslash, so '\d' gives two characters.
            default:
              text += '\\';
              text += e;
              break;
          }
        } else {
          text += d;
        }
      }
      tokens.push_back({TToken::tkText, text});
    } else {
      // Two-character operators are tried against the source before the single character is
      // accepted, otherwise <= would come out as < and then a stray =.
      static constexpr std::array<std::string_view, 8> pairs = {"**", "//", "==", "!=", "<=", ">=", "<>", "->"};
      std::string op(1, c);
      for (std::string_view pair : pairs)
        if (source.substr(i, 2) == pair) op = pair;
      if (op == "<>" || op == "->") op = std::string(1, c);
      // The characters ! and = are in the list only because they begin != and ==; alone they are
      // refused.
      if (std::string_view("()[],.+-*/%<>!=").find(op[0]) == std::string_view::npos || op == "!" || op == "=")
        Fail("unexpected \"" + op + "\"");
      tokens.push_back({TToken::tkOperator, op});
      i += op.size();
    }
  }
  // The closing tkEnd token.
  tokens.push_back({});
  return tokens;
}

// ---- Syntax tree ----

struct TNode {
  // The kind decides which of the fields below are filled and how Evaluate reads Parts.
  enum TKind {
    nkValue,
    nkName,
    nkNegate,
    nkPlus,
    nkBinary,
    nkCompare,
    nkNot,
    nkAnd,
    nkOr,
    nkIf,
    nkCall,
    nkMethod,
    nkIndex,
    nkList
  };
  TKind Kind = nkValue;
  TXacroValue Value;                   // nkValue
  std::string Name;                    // nkName, nkCall, nkMethod: the name; nkBinary: the operator
  std::vector<std::string> Operators;  // nkCompare: between the operands
  // Evaluate reads these by position. nkIf holds condition, value, alternative; nkIndex holds
  // container, index; nkMethod holds the object and then its arguments; nkCall holds arguments
  // only; nkCompare holds one operand more than it has Operators.
  std::vector<std::unique_ptr<TNode>> Parts;
};
using TNodePtr = std::unique_ptr<TNode>;

TNodePtr Node(TNode::TKind kind) {
  auto node = std::make_unique<TNode>();
  node->Kind = kind;
  return node;
}

// One method stands for each level of precedence, from Test, which binds loosest, down to Atom. A
// method starts with the cursor on its first token and leaves it just past its last one, so
// methods can be chained without passing positions around.
class TParser {
public:
  explicit TParser(std::vector<TToken> tokens) : tokens_(std::move(tokens)) {}

  // Test stops at the first token it cannot use. Without the check for the end, 1 2 would quietly
  // evaluate to 1.
  TNodePtr Whole() {
    TNodePtr node = Test();
    if (Peek().Kind != TToken::tkEnd) Fail("unexpected " + Shown(Peek()));
    return node;
  }

private:
  // The cursor moves only after a token other than tkEnd has been matched, so this index stays
  // inside tokens_.
  const TToken& Peek() const { return tokens_[at_]; }
  bool IsOperator(std::string_view op) const { return Peek().Kind == TToken::tkOperator && Peek().Text == op; }
  bool IsKeyword(std::string_view word) const { return Peek().Kind == TToken::tkName && Peek().Text == word; }
  static std::string Shown(const TToken& token) {
    switch (token.Kind) {
      case TToken::tkEnd: return "end of the expression";
      case TToken::tkText: return "text";
      default: return "\"" + token.Text + "\"";
    }
  }
  void Expect(std::string_view op) {
    if (!IsOperator(op)) Fail("expected \"" + std::string(op) + "\" but found " + Shown(Peek()));
    ++at_;
  }

  // Each level of the grammar goes through here, so nesting is bounded.
  struct TDepth {
    // The guard counts up for as long as the calling method runs and down when it returns. Test,
    // NotTest, Factor and Atom each hold one, so a pair of brackets costs four levels: a number
    // inside 49 pairs reaches 4 * 50 = 200 and passes, one more pair fails. If this constructor
    // throws, the destructor does not run and the count stays raised, which is harmless only
    // because the exception ends the parse.
    explicit TDepth(int& depth) : depth_(depth) {
      if (++depth_ > cMaxDepth) Fail("expression nested too deeply");
    }
    ~TDepth() { --depth_; }
    int& depth_;
  };

  // Handles "value if condition else alternative". The value comes first in the source, so it is
  // parsed before it is known whether a conditional follows at all.
  TNodePtr Test() {
    TDepth depth(depth_);
    TNodePtr value = OrTest();
    if (!IsKeyword("if")) return value;
    ++at_;
    TNodePtr condition = OrTest();
    if (!IsKeyword("else")) Fail("expected \"else\" but found " + Shown(Peek()));
    ++at_;
    // Recursing here groups to the right: a if x else b if y else c takes the second conditional
    // as the alternative of the first. The condition is only an OrTest, so a conditional placed
    // there needs brackets.
    TNodePtr otherwise = Test();
    // The condition goes in first, unlike in the source, because Evaluate must decide on it before
    // it touches either branch.
    TNodePtr node = Node(TNode::nkIf);
    node->Parts.push_back(std::move(condition));
    node->Parts.push_back(std::move(value));
    node->Parts.push_back(std::move(otherwise));
    return node;
  }

  // The loop makes the tree lean left: a or b or c becomes (a or b) or c. AndTest is called for
  // both sides, which is what makes "and" bind tighter than "or".
  TNodePtr OrTest() {
    TNodePtr left = AndTest();
    while (IsKeyword("or")) {
      ++at_;
      TNodePtr node = Node(TNode::nkOr);
      node->Parts.push_back(std::move(left));
      node->Parts.push_back(AndTest());
      left = std::move(node);
    }
    return left;
  }

  TNodePtr AndTest() {
    TNodePtr left = NotTest();
    while (IsKeyword("and")) {
      ++at_;
      TNodePtr node = Node(TNode::nkAnd);
      node->Parts.push_back(std::move(left));
      node->Parts.push_back(NotTest());
      left = std::move(node);
    }
    return left;
  }

  // Because the operand ends in Comparison, not a == b means not (a == b). The recursion lets
  // "not" be repeated.
  TNodePtr NotTest() {
    TDepth depth(depth_);
    if (!IsKeyword("not")) return Comparison();
    ++at_;
    TNodePtr node = Node(TNode::nkNot);
    node->Parts.push_back(NotTest());
    return node;
  }

  // The comparison operator at the cursor ("" for none), stepped over.
  std::string TakeComparison() {
    // The order of this list does not matter: tokens are compared whole, so "<" does not match the
    // token "<=".
    for (std::string_view op : {"==", "!=", "<", "<=", ">", ">="})
      if (IsOperator(op)) {
        ++at_;
        return std::string(op);
      }
    if (IsKeyword("in")) {
      ++at_;
      return "in";
    }
    // "not in" arrives as two name tokens. Looking one ahead stays in range, since a name token is
    // always followed by at least tkEnd.
    if (IsKeyword("not") && tokens_[at_ + 1].Kind == TToken::tkName && tokens_[at_ + 1].Text == "in") {
      at_ += 2;
      return "not in";
    }
    return {};
  }

  // A chain stays in one node instead of nesting: 1 < 2 < 3 gives Parts 1, 2, 3 and Operators <,
  // <. Nested pairs would compare the truth value of 1 < 2 with 3.
  TNodePtr Comparison() {
    TNodePtr first = Sum();
    std::string op = TakeComparison();
    if (op.empty()) return first;
    TNodePtr node = Node(TNode::nkCompare);
    node->Parts.push_back(std::move(first));
    while (!op.empty()) {
      node->Operators.push_back(op);
      node->Parts.push_back(Sum());
      op = TakeComparison();
    }
    return node;
  }

  TNodePtr Binary(TNodePtr left, const std::string& op, TNodePtr right) {
    TNodePtr node = Node(TNode::nkBinary);
    node->Name = op;
    node->Parts.push_back(std::move(left));
    node->Parts.push_back(std::move(right));
    return node;
  }

  // Looping instead of recursing groups to the left, so 10 - 3 - 2 is (10 - 3) - 2 = 5.
  TNodePtr Sum() {
    TNodePtr left = Term();
    while (IsOperator("+") || IsOperator("-")) {
      const std::string op = tokens_[at_++].Text;
      // C++ does not fix the order in which these arguments are evaluated. That does no harm, as
      // Term() moves the cursor but does not touch left, and op was copied beforehand.
      left = Binary(std::move(left), op, Term());
    }
    return left;
  }

  TNodePtr Term() {
    TNodePtr left = Factor();
    while (IsOperator("*") || IsOperator("/") || IsOperator("//") || IsOperator("%")) {
      const std::string op = tokens_[at_++].Text;
      left = Binary(std::move(left), op, Factor());
    }
    return left;
  }

  // A sign binds looser than a power on its right, so -2**2 is -(2**2) = -4. The exponent is a
  // Factor again and may carry its own sign, as in 2**-1.
  TNodePtr Factor() {
    TDepth depth(depth_);
    if (IsOperator("-") || IsOperator("+")) {
      const bool negate = tokens_[at_++].Text == "-";
      TNodePtr node = Node(negate ? TNode::nkNegate : TNode::nkPlus);
      node->Parts.push_back(Factor());
      return node;
    }
    TNodePtr base = Primary();
    if (!IsOperator("**")) return base;
    ++at_;
    return Binary(std::move(base), "**", Factor());  // right to left: 2**3**2 is 2**9
  }

  // Applies calls, indexes and dots to an atom for as long as they follow, each wrapping or
  // changing the node built so far; a.b[0] indexes the result of a.b. The order of the branches
  // matters, as several of them start with the same dot.
  TNodePtr Primary() {
    TNodePtr node = Atom();
    while (true) {
      if (IsOperator("(")) {
        if (node->Kind != TNode::nkName) Fail("only functions can be called");
        ++at_;
        // The name node is turned into the call in place and keeps its Name. Since it is then no
        // longer a name, f(1)(2) is refused by the check above.
        node->Kind = TNode::nkCall;
        // After a comma the closing bracket is tested again, so f(1,) is accepted, and f() has no
        // arguments. The method call and the list below work the same way.
        while (!IsOperator(")")) {
          node->Parts.push_back(Test());
          if (!IsOperator(",")) break;
          ++at_;
        }
        Expect(")");
      } else if (IsOperator("[")) {
        ++at_;
        TNodePtr index = Node(TNode::nkIndex);
        index->Parts.push_back(std::move(node));
        index->Parts.push_back(Test());
        Expect("]");
        node = std::move(index);
      } else if (IsOperator(".") && node->Kind == TNode::nkName && (node->Name == "math" || node->Name == "xacro") &&
                 tokens_[at_ + 1].Kind == TToken::tkName) {
        // The node remains a name, so the next turn can still make it a call. This branch has to
        // come before the method branch, which would take math.sin(x) for a method of a value
        // named math. With the prefix gone, math.pi is looked up just like pi, and the caller's
        // names are asked first.
        node->Name = tokens_[at_ + 1].Text;  // math.sin is sin
        at_ += 2;
      } else if (IsOperator(".") && tokens_[at_ + 1].Kind == TToken::tkName &&
                 tokens_[at_ + 2].Kind == TToken::tkOperator && tokens_[at_ + 2].Text == "(") {
        // x.method(...): the object first, then the arguments.
        TNodePtr method = Node(TNode::nkMethod);
        method->Name = tokens_[at_ + 1].Text;
        method->Parts.push_back(std::move(node));
        // Steps over the dot, the name and the opening bracket, so the name has to be read before
        // this.
        at_ += 3;
        while (!IsOperator(")")) {
          method->Parts.push_back(Test());
          if (!IsOperator(",")) break;
          ++at_;
        }
        Expect(")");
        node = std::move(method);
      } else if (IsOperator(".") && tokens_[at_ + 1].Kind == TToken::tkName) {
        // d.key is d['key']
        TNodePtr index = Node(TNode::nkIndex);
        index->Parts.push_back(std::move(node));
        // The name after the dot becomes a text constant and is not looked up. Atom's keyword
        // check does not run here, so a key such as in or for can be written after the dot.
        TNodePtr key = Node(TNode::nkValue);
        key->Value = TXacroValue::OfText(tokens_[at_ + 1].Text);
        index->Parts.push_back(std::move(key));
        node = std::move(index);
        at_ += 2;
      } else {
        return node;
      }
    }
  }

  TNodePtr Atom() {
    TDepth depth(depth_);
    const TToken token = Peek();
    switch (token.Kind) {
      case TToken::tkNumber: {
        ++at_;
        TNodePtr node = Node(TNode::nkValue);
        // XacroLiteral decides between whole and real: 2 becomes an xvInt, 2.0 and 2e0 an xvFloat.
        node->Value = XacroLiteral(token.Text);
        if (node->Value.Kind == TXacroValue::xvText) Fail("bad number \"" + token.Text + "\"");
        return node;
      }
      case TToken::tkText: {
        ++at_;
        TNodePtr node = Node(TNode::nkValue);
        node->Value = TXacroValue::OfText(token.Text);
        return node;
      }
      case TToken::tkName: {
        // These words cannot be names. is, lambda and for have no grammar here but are refused as
        // well, which gives a clear error instead of an undefined property.
        for (std::string_view word : {"and", "or", "not", "if", "else", "in", "is", "lambda", "for"})
          if (token.Text == word) Fail("unexpected \"" + token.Text + "\"");
        ++at_;
        TNodePtr node = Node(TNode::nkName);
        node->Name = token.Text;
        return node;
      }
      case TToken::tkOperator:
        if (token.Text == "(") {
          ++at_;
          // Brackets leave no node of their own; the shape of the tree carries the grouping. (1 <
          // 2) < 3 therefore compares a truth value with 3 and is not a chain.
          TNodePtr inner = Test();
          Expect(")");
          return inner;
        }
        if (token.Text == "[") {
          ++at_;
          TNodePtr list = Node(TNode::nkList);
          while (!IsOperator("]")) {
            list->Parts.push_back(Test());
            if (!IsOperator(",")) break;
            ++at_;
          }
          Expect("]");
          return list;
        }
        break;
      case TToken::tkEnd: break;
    }
    Fail("unexpected " + Shown(token));
  }

  std::vector<TToken> tokens_;
  // Index of the next token to be read.
  size_t at_ = 0;
  // Levels now open, changed only through TDepth.
  int depth_ = 0;
};

// ---- Evaluation ----

bool IsNumber(const TXacroValue& v) {
  // Truth values count as numbers, as in Python: True + 1 is 2.
  return v.Kind == TXacroValue::xvInt || v.Kind == TXacroValue::xvFloat || v.Kind == TXacroValue::xvBool;
}
bool IsWhole(const TXacroValue& v) { return v.Kind == TXacroValue::xvInt || v.Kind == TXacroValue::xvBool; }
// For kinds other than xvInt and xvBool this just hands back the Int field, so the result means
// something only where IsWhole holds.
long long WholeOf(const TXacroValue& v) { return v.Kind == TXacroValue::xvBool ? (v.Bool ? 1 : 0) : v.Int; }
// The caller must have checked IsNumber. Whole numbers beyond 2 to the 53rd can lose their lowest
// digits in the conversion, which is why callers stay with WholeOf when both sides are whole.
double RealOf(const TXacroValue& v) {
  return v.Kind == TXacroValue::xvFloat ? v.Float : static_cast<double>(WholeOf(v));
}

const char* KindName(const TXacroValue& v) {
  switch (v.Kind) {
    case TXacroValue::xvNone: return "None";
    case TXacroValue::xvBool: return "a truth value";
    case TXacroValue::xvInt: return "a whole number";
    case TXacroValue::xvFloat: return "a real number";
    case TXacroValue::xvText: return "text";
    case TXacroValue::xvList: return "a list";
    case TXacroValue::xvDict: return "a dictionary";
  }
  return "?";
}

// Follows Python, so text is true when it is not empty: 'false' and '0' are both true here.
// XacroCondition reads such text by its content instead, and the two are not interchangeable.
bool Truth(const TXacroValue& v) {
  switch (v.Kind) {
    case TXacroValue::xvNone: return false;
    case TXacroValue::xvBool: return v.Bool;
    case TXacroValue::xvInt: return v.Int != 0;
    case TXacroValue::xvFloat: return v.Float != 0;
    case TXacroValue::xvText: return !v.Text.empty();
    case TXacroValue::xvList: return !v.List.empty();
    case TXacroValue::xvDict: return !v.Keys.empty();
  }
  return false;
}

TXacroValue Real(double value) { return TXacroValue::OfFloat(value); }

// x op y for whole numbers, an error where the result does not fit.
template <typename F>
long long Checked(F operation, long long x, long long y) {
  long long result = 0;
  // The operation reports overflow by returning true; what it then left in result is not used.
  if (operation(x, y, &result)) Fail("whole number too large");
  return result;
}
// These built-ins of GCC and Clang return true on overflow, where plain signed arithmetic would be
// undefined. The three wrappers exist because a built-in cannot be passed as a function.
bool Add(long long x, long long y, long long* r) { return __builtin_add_overflow(x, y, r); }
bool Subtract(long long x, long long y, long long* r) { return __builtin_sub_overflow(x, y, r); }
bool Multiply(long long x, long long y, long long* r) { return __builtin_mul_overflow(x, y, r); }

TXacroValue Repeat(const std::string& text, long long times) {
  if (times <= 0) return TXacroValue::OfText("");
  // The count is clamped before multiplying so that the product cannot wrap around. For three
  // characters and a billion repeats it tests 3 * 1048577, which is already over the limit.
  if (text.size() * static_cast<unsigned long long>(std::min<long long>(times, cMaxText + 1)) > cMaxText)
    Fail("text too long");
  std::string out;
  for (long long i = 0; i < times; ++i) out += text;
  return TXacroValue::OfText(out);
}

// Numbers are compared by value across kinds, so 1 == 1.0 and True == 1. Other values of different
// kinds are unequal, not an error, which lets "in" search a mixed list.
bool Equal(const TXacroValue& a, const TXacroValue& b) {
  if (IsNumber(a) && IsNumber(b)) {
    if (IsWhole(a) && IsWhole(b)) return WholeOf(a) == WholeOf(b);
    return RealOf(a) == RealOf(b);
  }
  if (a.Kind != b.Kind) return false;
  switch (a.Kind) {
    case TXacroValue::xvNone: return true;
    case TXacroValue::xvText: return a.Text == b.Text;
    case TXacroValue::xvList:
      if (a.List.size() != b.List.size()) return false;
      for (size_t i = 0; i < a.List.size(); ++i)
        if (!Equal(a.List[i], b.List[i])) return false;
      return true;
    case TXacroValue::xvDict:
      if (a.Keys.size() != b.Keys.size()) return false;
      for (size_t i = 0; i < a.Keys.size(); ++i) {
        // The order of the keys does not count. With the sizes equal, finding each key of a in b
        // is enough as long as keys do not repeat.
        const TXacroValue* found = b.Find(a.Keys[i]);
        if (found == nullptr || !Equal(a.Values[i], *found)) return false;
      }
      return true;
    default: return false;
  }
}

// Equality and membership are settled first because they accept mixed kinds. The ordering
// operators need two numbers or two texts and fail on anything else.
bool Compare(const TXacroValue& a, const std::string& op, const TXacroValue& b) {
  if (op == "==") return Equal(a, b);
  if (op == "!=") return !Equal(a, b);
  if (op == "in" || op == "not in") {
    bool found = false;
    if (b.Kind == TXacroValue::xvText && a.Kind == TXacroValue::xvText)
      found = b.Text.find(a.Text) != std::string::npos;
    else if (b.Kind == TXacroValue::xvList)
      found = std::any_of(b.List.begin(), b.List.end(), [&](const TXacroValue& item) { return Equal(a, item); });
    else if (b.Kind == TXacroValue::xvDict && a.Kind == TXacroValue::xvText)
      found = b.Find(a.Text) != nullptr;
    else
      Fail(std::string("\"in\" needs text in text or a list, not ") + KindName(a) + " in " + KindName(b));
    return op == "in" ? found : !found;
  }
  // Order becomes -1, 0 or 1, and the operator is applied to it at the end. NaN has no order and
  // leaves early with false; left at 0 it would make <= and >= true.
  int order = 0;
  if (IsNumber(a) && IsNumber(b)) {
    if (IsWhole(a) && IsWhole(b))
      order = WholeOf(a) < WholeOf(b) ? -1 : WholeOf(a) > WholeOf(b) ? 1 : 0;
    else if (std::isnan(RealOf(a)) || std::isnan(RealOf(b)))
      return false;
    else
      order = RealOf(a) < RealOf(b) ? -1 : RealOf(a) > RealOf(b) ? 1 : 0;
  } else if (a.Kind == TXacroValue::xvText && b.Kind == TXacroValue::xvText) {
    // Text is ordered by its bytes, so 'Z' comes before 'a'.
    order = a.Text.compare(b.Text) < 0 ? -1 : a.Text == b.Text ? 0 : 1;
  } else {
    Fail("\"" + op + "\" cannot compare " + KindName(a) + " with " + KindName(b));
  }
  if (op == "<") return order < 0;
  if (op == "<=") return order <= 0;
  if (op == ">") return order > 0;
  // Only >= is left, since the parser produces no other comparison.
  return order >= 0;
}

// Text and lists are dealt with first, so that whatever reaches the number check is either numeric
// or an error. Two whole operands give a whole result, except for / and negative powers; one real
// operand makes the result real.
TXacroValue Arithmetic(const std::string& op, const TXacroValue& a, const TXacroValue& b) {
  if (op == "+") {
    if (a.Kind == TXacroValue::xvText && b.Kind == TXacroValue::xvText) {
      if (a.Text.size() + b.Text.size() > cMaxText) Fail("text too long");
      return TXacroValue::OfText(a.Text + b.Text);
    }
    if (a.Kind == TXacroValue::xvList && b.Kind == TXacroValue::xvList) {
      TXacroValue list = a;
      list.List.insert(list.List.end(), b.List.begin(), b.List.end());
      return list;
    }
  }
  if (op == "*") {
    if (a.Kind == TXacroValue::xvText && IsWhole(b)) return Repeat(a.Text, WholeOf(b));
    if (IsWhole(a) && b.Kind == TXacroValue::xvText) return Repeat(b.Text, WholeOf(a));
  }
  if (!IsNumber(a) || !IsNumber(b))
    Fail("\"" + op + "\" cannot take " + std::string(KindName(a)) + " and " + KindName(b));
  const bool whole = IsWhole(a) && IsWhole(b);
  // x and y are meaningful only when whole is true; p and q hold for both cases.
  const long long x = WholeOf(a), y = WholeOf(b);
  const double p = RealOf(a), q = RealOf(b);
  if (op == "+") return whole ? TXacroValue::OfInt(Checked(Add, x, y)) : Real(p + q);
  if (op == "-") return whole ? TXacroValue::OfInt(Checked(Subtract, x, y)) : Real(p - q);
  if (op == "*") return whole ? TXacroValue::OfInt(Checked(Multiply, x, y)) : Real(p * q);
  if (op == "/") {
    // Division gives a real even for whole operands: 7 / 2 is 3.5 and 4 / 2 is 2.0.
    if (q == 0) Fail("division by zero");
    return Real(p / q);
  }
  if (op == "//" || op == "%") {
    if (q == 0) Fail(op == "//" ? "division by zero" : "modulo by zero");
    if (whole) {
      // The one quotient that does not fit in a long long. C++ leaves both / and % undefined for
      // it, so it must be caught before the next line.
      if (x == std::numeric_limits<long long>::min() && y == -1) Fail("whole number too large");
      // C++ rounds the quotient toward zero, Python downward. For -7 and 2 this gives -3 and -1;
      // the signs of rest and divisor differ, so the next line makes them -4 and 1, and -4 * 2 + 1
      // is -7 again.
      long long quotient = x / y, rest = x % y;
      if (rest != 0 && ((rest < 0) != (y < 0))) --quotient, rest += y;
      return TXacroValue::OfInt(op == "//" ? quotient : rest);
    }
    // Python's way: the remainder takes the divisor's sign, the quotient is the whole number
    // nearest to (p - remainder) / q.
    double rest = std::fmod(p, q);
    // For -7.5 and 2.0, fmod gives -1.5 and this gives -3. The correction below then makes the
    // remainder 0.5 and the quotient -4.
    double quotient = (p - rest) / q;
    if (rest != 0 && ((rest < 0) != (q < 0))) {
      rest += q;
      quotient -= 1;
    }
    // fmod gives a zero the sign of p. Taking the sign of q instead makes -4.0 % 2.0 come out as
    // 0.0 and not -0.0.
    if (rest == 0) rest = std::copysign(0.0, q);
    // The quotient should be whole already, but rounding can leave it a hair below, where floor
    // would drop a full unit; the next line puts that back. This double hides the truth value of
    // the same name declared above.
    double whole = std::floor(quotient);
    if (quotient - whole > 0.5) whole += 1;
    return Real(op == "//" ? whole : rest);
  }
  // **
  if (whole && y >= 0) {
    // Raises by repeated squaring, with each product checked. For 3**5: e = 5 gives result 3 and
    // base 9, e = 2 gives base 81, e = 1 gives result 243. A zero exponent skips the loop and
    // yields 1.
    long long result = 1, base = x;
    for (long long e = y; e > 0; e >>= 1) {
      if (e & 1) result = Checked(Multiply, result, base);
      // The base is squared only when another turn will use it. Without the test 2**32 would fail,
      // because its last turn would square 2**32 and overflow although the result fits.
      if (e > 1) base = Checked(Multiply, base, base);
    }
    return TXacroValue::OfInt(result);
  }
  // Whole numbers with a negative exponent arrive here too, so 2**-1 is the real 0.5. This case
  // and the next are caught first because std::pow would answer with infinity or NaN.
  if (p == 0 && q < 0) Fail("zero to a negative power");
  if (p < 0 && q != std::floor(q)) Fail("a negative number to a fractional power");
  const double power = std::pow(p, q);
  if (std::isinf(power) && std::isfinite(p) && std::isfinite(q)) Fail("math range error");
  return Real(power);
}

TXacroValue Evaluate(const TNode& node, const TXacroNames& names, const TXacroFunctions& functions);

double RealArgument(const std::string& function, const TXacroValue& v) {
  if (!IsNumber(v)) Fail(function + "() needs a number, not " + KindName(v));
  return RealOf(v);
}

// A math function's result: a non-finite one from finite arguments is outside its domain or
// range, as in Python.
TXacroValue MathResult(double result, std::initializer_list<double> arguments) {
  if (!std::isfinite(result) &&
      std::all_of(arguments.begin(), arguments.end(), [](double a) { return std::isfinite(a); }))
    Fail(std::isnan(result) ? "math domain error" : "math range error");
  return TXacroValue::OfFloat(result);
}

TXacroValue WholeFromReal(double value) {
  if (!std::isfinite(value)) Fail("cannot make a whole number of " + XacroValueText(TXacroValue::OfFloat(value)));
  // Converting a double outside the range of long long is undefined in C++. The limit is set a
  // little below 2 to the 63rd, about 9.223e18.
  if (!(value >= -9.2e18 && value <= 9.2e18)) Fail("whole number too large");
  return TXacroValue::OfInt(static_cast<long long>(value));
}

// The built-in functions, with arguments already evaluated. Evaluate comes here only after the
// caller's own functions have declined the name.
TXacroValue Call(const std::string& name, const std::vector<TXacroValue>& args) {
  // Has to run before args is indexed, since nothing else checks its size.
  const auto count = [&](size_t low, size_t high) {
    if (args.size() < low || args.size() > high)
      Fail(name + "() takes " +
           (low == high ? std::to_string(low) : std::to_string(low) + " to " + std::to_string(high)) +
           " arguments, not " + std::to_string(args.size()));
  };
  using TUnary = double (*)(double);
  // The lambdas pick the double overload, as the std functions are overloaded and have no single
  // address. log10 and log2 turn 0 into NaN so that MathResult reports a domain error; the true
  // result, minus infinity, would be reported as a range error.
  static const std::array<std::pair<std::string_view, TUnary>, 19> unary = {{
      {"sin", [](double x) { return std::sin(x); }},
      {"cos", [](double x) { return std::cos(x); }},
      {"tan", [](double x) { return std::tan(x); }},
      {"asin", [](double x) { return std::asin(x); }},
      {"acos", [](double x) { return std::acos(x); }},
      {"atan", [](double x) { return std::atan(x); }},
      {"sinh", [](double x) { return std::sinh(x); }},
      {"cosh", [](double x) { return std::cosh(x); }},
      {"tanh", [](double x) { return std::tanh(x); }},
      {"asinh", [](double x) { return std::asinh(x); }},
      {"acosh", [](double x) { return std::acosh(x); }},
      {"atanh", [](double x) { return std::atanh(x); }},
      {"exp", [](double x) { return std::exp(x); }},
      {"sqrt", [](double x) { return std::sqrt(x); }},
      {"log10", [](double x) { return x == 0 ? NAN : std::log10(x); }},
      {"log2", [](double x) { return x == 0 ? NAN : std::log2(x); }},
      {"fabs", [](double x) { return std::fabs(x); }},
      {"radians", [](double x) { return x * (std::numbers::pi / 180); }},
      {"degrees", [](double x) { return x * (180 / std::numbers::pi); }},
  }};
  for (const auto& [function, apply] : unary)
    if (name == function) {
      count(1, 1);
      const double x = RealArgument(name, args[0]);
      return MathResult(apply(x), {x});
    }
  if (name == "log") {
    count(1, 2);
    const double x = RealArgument(name, args[0]);
    // Tested ahead of std::log, whose minus infinity for 0 would otherwise count as a range error.
    if (x <= 0) Fail("math domain error");
    if (args.size() == 1) return MathResult(std::log(x), {x});
    const double base = RealArgument(name, args[1]);
    // Base 1 has the logarithm 0, by which the line below would divide.
    if (base <= 0 || base == 1) Fail("math domain error");
    return MathResult(std::log(x) / std::log(base), {x, base});
  }
  if (name == "atan2" || name == "hypot" || name == "fmod" || name == "copysign" || name == "pow") {
    count(2, 2);
    const double x = RealArgument(name, args[0]), y = RealArgument(name, args[1]);
    // The first argument is the y coordinate, as in C and Python, despite its name here: atan2(1,
    // 0) is a quarter turn.
    if (name == "atan2") return MathResult(std::atan2(x, y), {x, y});
    if (name == "hypot") return MathResult(std::hypot(x, y), {x, y});
    if (name == "copysign") return MathResult(std::copysign(x, y), {x, y});
    // Keeps the sign of the first argument, unlike the % operator: fmod(-7, 2) is -1.0 while -7 %
    // 2 is 1.
    if (name == "fmod") {
      if (y == 0) Fail("math domain error");
      return MathResult(std::fmod(x, y), {x, y});
    }
    if (x == 0 && y < 0) Fail("math domain error");
    // The result is real even for whole arguments: pow(2, 3) is 8.0 while 2**3 is 8.
    return MathResult(std::pow(x, y), {x, y});
  }
  if (name == "floor" || name == "ceil" || name == "trunc") {
    count(1, 1);
    // Whole arguments skip the trip through double and stay exact; True becomes 1.
    if (IsWhole(args[0])) return TXacroValue::OfInt(WholeOf(args[0]));
    const double x = RealArgument(name, args[0]);
    return WholeFromReal(name == "floor" ? std::floor(x) : name == "ceil" ? std::ceil(x) : std::trunc(x));
  }
  if (name == "isnan" || name == "isinf" || name == "isfinite") {
    count(1, 1);
    const double x = RealArgument(name, args[0]);
    return TXacroValue::OfBool(name == "isnan" ? std::isnan(x) : name == "isinf" ? std::isinf(x) : std::isfinite(x));
  }
  if (name == "abs") {
    count(1, 1);
    if (IsWhole(args[0])) {
      const long long x = WholeOf(args[0]);
      // The lowest long long has no positive counterpart, so negating it would overflow.
      if (x == std::numeric_limits<long long>::min()) Fail("whole number too large");
      return TXacroValue::OfInt(x < 0 ? -x : x);
    }
    return TXacroValue::OfFloat(std::fabs(RealArgument(name, args[0])));
  }
  if (name == "min" || name == "max") {
    // A single list is searched for its items; otherwise the arguments themselves are compared. A
    // single value that is not a list is simply returned.
    const std::vector<TXacroValue>& items =
        args.size() == 1 && args[0].Kind == TXacroValue::xvList ? args[0].List : args;
    if (items.empty()) Fail(name + "() needs at least one value");
    // Only a strictly better item replaces the best, so the first of equals stays: max(1, 1.0) is
    // the whole 1. Kinds that cannot be ordered fail inside Compare.
    const TXacroValue* best = &items[0];
    for (const TXacroValue& item : items)
      if (Compare(item, name == "min" ? "<" : ">", *best)) best = &item;
    return *best;
  }
  if (name == "round") {
    count(1, 2);
    const double x = RealArgument(name, args[0]);
    if (args.size() == 1) {
      if (IsWhole(args[0])) return TXacroValue::OfInt(WholeOf(args[0]));
      return WholeFromReal(std::nearbyint(x));  // halves to even, as Python rounds
    }
    if (!IsWhole(args[1])) Fail("round() needs a whole number of places");
    // Clamped so that the cast to int further down stays in range, however large the number asked
    // for.
    const long long places = std::clamp<long long>(WholeOf(args[1]), -400, 400);
    // A whole number has no decimals to round away and keeps its kind. round(1234, -2) goes on and
    // comes out as the real 1200.0.
    if (IsWhole(args[0]) && places >= 0) return TXacroValue::OfInt(WholeOf(args[0]));
    // Through the decimal text, so that halves are judged on the value written.
    char buffer[512];
    if (places >= 0) {
      // A value of several hundred digits with 300 places does not fit the buffer. snprintf then
      // cuts off decimals only, and these are zeros for a double of that size, so strtod still
      // reads the same value.
      std::snprintf(buffer, sizeof buffer, "%.*f", static_cast<int>(std::min<long long>(places, 300)), x);
      return TXacroValue::OfFloat(std::strtod(buffer, nullptr));
    }
    const double scale = std::pow(10.0, static_cast<double>(-places));
    return TXacroValue::OfFloat(std::nearbyint(x / scale) * scale);
  }
  if (name == "int") {
    count(1, 1);
    if (IsWhole(args[0])) return TXacroValue::OfInt(WholeOf(args[0]));
    if (args[0].Kind == TXacroValue::xvFloat) return WholeFromReal(std::trunc(args[0].Float));
    if (args[0].Kind == TXacroValue::xvText) {
      // Only text that spells a whole number will do: int(' 42 ') is 42 and int('3.7') fails,
      // although int(3.7) is 3.
      const TXacroValue literal = XacroLiteral(args[0].Text);
      if (literal.Kind == TXacroValue::xvInt) return literal;
    }
    Fail("int() cannot make a whole number of " + std::string(KindName(args[0])) + " \"" + XacroValueText(args[0]) +
         "\"");
  }
  if (name == "float") {
    count(1, 1);
    if (IsNumber(args[0])) return TXacroValue::OfFloat(RealOf(args[0]));
    if (args[0].Kind == TXacroValue::xvText) {
      // Text reading as a truth value is refused, so float('true') fails while float(True) is 1.0.
      const TXacroValue literal = XacroLiteral(args[0].Text);
      if (literal.Kind == TXacroValue::xvInt || literal.Kind == TXacroValue::xvFloat)
        return TXacroValue::OfFloat(RealOf(literal));
    }
    Fail("float() cannot make a real number of " + std::string(KindName(args[0])) + " \"" + XacroValueText(args[0]) +
         "\"");
  }
  if (name == "str") {
    count(1, 1);
    return TXacroValue::OfText(XacroValueText(args[0]));
  }
  if (name == "bool") {
    count(1, 1);
    return TXacroValue::OfBool(Truth(args[0]));
  }
  if (name == "len") {
    count(1, 1);
    // Counts bytes, so a character that takes several bytes in UTF-8 counts more than once.
    // Indexing and the text methods work on bytes as well.
    if (args[0].Kind == TXacroValue::xvText) return TXacroValue::OfInt(static_cast<long long>(args[0].Text.size()));
    if (args[0].Kind == TXacroValue::xvList) return TXacroValue::OfInt(static_cast<long long>(args[0].List.size()));
    Fail(std::string("len() needs text or a list, not ") + KindName(args[0]));
  }
  Fail("unknown function \"" + name + "\"");
}

// The text methods and a dictionary's get, keys and values, as Python has them.
TXacroValue Method(const TXacroValue& object, const std::string& name, const std::vector<TXacroValue>& args) {
  const auto count = [&](size_t low, size_t high) {
    if (args.size() < low || args.size() > high)
      Fail(name + "() takes " + std::to_string(low) + " to " + std::to_string(high) + " arguments");
  };
  // Reads args[i] without checking that it exists, so count must have been called with a high
  // enough minimum.
  const auto text = [&](size_t i) -> const std::string& {
    if (args[i].Kind != TXacroValue::xvText) Fail(name + "() needs text, not " + std::string(KindName(args[i])));
    return args[i].Text;
  };
  if (object.Kind == TXacroValue::xvDict) {
    if (name == "get") {
      count(1, 2);
      if (const TXacroValue* found = object.Find(text(0))) return *found;
      // A missing key is no error here, unlike with d['key']: the result is the second argument
      // or, without one, a default value.
      return args.size() == 2 ? args[1] : TXacroValue{};
    }
    if (name == "keys" || name == "values") {
      count(0, 0);
      // Keys and values are listed in stored order, so the two lists match item by item.
      TXacroValue list;
      list.Kind = TXacroValue::xvList;
      if (name == "keys")
        for (const std::string& key : object.Keys) list.List.push_back(TXacroValue::OfText(key));
      else
        list.List = object.Values;
      return list;
    }
  }
  if (object.Kind == TXacroValue::xvText) {
    const std::string& self = object.Text;
    if (name == "lower" || name == "upper") {
      count(0, 0);
      std::string out = self;
      for (char& c : out)
        c = static_cast<char>(name == "lower" ? std::tolower(static_cast<unsigned char>(c))
                                              : std::toupper(static_cast<unsigned char>(c)));
      return TXacroValue::OfText(out);
    }
    if (name == "strip" || name == "lstrip" || name == "rstrip") {
      count(0, 0);
      // Each side that is not to be stripped gets the end of the text as its bound. For ' ab '
      // strip finds first = 1 and last = 2 and cuts out two characters. Text of blanks alone gives
      // npos on one side, and both sides are tested for it. The test of first also comes before
      // size() - 1 can wrap around on empty text.
      const size_t first = name == "rstrip" ? 0 : self.find_first_not_of(" \t\r\n");
      if (first == std::string::npos) return TXacroValue::OfText("");
      const size_t last = name == "lstrip" ? self.size() - 1 : self.find_last_not_of(" \t\r\n");
      return TXacroValue::OfText(last == std::string::npos ? std::string() : self.substr(first, last + 1 - first));
    }
    if (name == "startswith" || name == "endswith") {
      count(1, 1);
      const std::string& part = text(0);
      // The sizes are compared first; for a longer part the subtraction below would wrap around.
      const bool found = part.size() <= self.size() &&
                         (name == "startswith" ? self.compare(0, part.size(), part) == 0
                                               : self.compare(self.size() - part.size(), part.size(), part) == 0);
      return TXacroValue::OfBool(found);
    }
    if (name == "replace") {
      count(2, 2);
      const std::string& from = text(0);
      const std::string& to = text(1);
      // Empty text is found at every position, so the loop below would not move forward.
      if (from.empty()) Fail("replace() of empty text");
      std::string out;
      // Searches the original text, not the output, so replaced parts are not searched again:
      // 'aaa'.replace('aa', 'b') appends b, moves to position 2 and appends the last a, giving
      // 'ba'.
      for (size_t at = 0;;) {
        const size_t next = self.find(from, at);
        out += self.substr(at, next == std::string::npos ? std::string::npos : next - at);
        if (next == std::string::npos) break;
        out += to;
        // Checked within the loop so that growth stops soon after the limit, not once the whole
        // result is built.
        if (out.size() > cMaxText) Fail("text too long");
        at = next + from.size();
      }
      return TXacroValue::OfText(out);
    }
    if (name == "split") {
      count(0, 1);
      TXacroValue list;
      list.Kind = TXacroValue::xvList;
      // Without a separator a run of blanks counts as one gap and blanks at the ends yield
      // nothing, so there are no empty pieces. With a separator each occurrence cuts:
      // 'a,,b'.split(',') gives 'a', '' and 'b'.
      if (args.empty()) {
        for (size_t at = self.find_first_not_of(" \t\r\n"); at != std::string::npos;) {
          const size_t end = self.find_first_of(" \t\r\n", at);
          list.List.push_back(
              TXacroValue::OfText(self.substr(at, end == std::string::npos ? std::string::npos : end - at)));
          at = end == std::string::npos ? end : self.find_first_not_of(" \t\r\n", end);
        }
        return list;
      }
      const std::string& separator = text(0);
      if (separator.empty()) Fail("split() with an empty separator");
      for (size_t at = 0;;) {
        const size_t next = self.find(separator, at);
        list.List.push_back(
            TXacroValue::OfText(self.substr(at, next == std::string::npos ? std::string::npos : next - at)));
        if (next == std::string::npos) break;
        at = next + separator.size();
      }
      return list;
    }
  }
  Fail(std::string(KindName(object)) + " has no method \"" + name + "\"");
}

// Asked only after the caller's names, so a property called pi or e replaces the constant.
std::optional<TXacroValue> Constant(const std::string& name) {
  if (name == "pi") return TXacroValue::OfFloat(std::numbers::pi);
  if (name == "e") return TXacroValue::OfFloat(std::numbers::e);
  if (name == "tau") return TXacroValue::OfFloat(2 * std::numbers::pi);
  if (name == "inf") return TXacroValue::OfFloat(INFINITY);
  if (name == "nan") return TXacroValue::OfFloat(NAN);
  // Descriptions write $(arg flag) inside expressions, so true and false are read as well.
  if (name == "True" || name == "true") return TXacroValue::OfBool(true);
  if (name == "False" || name == "false") return TXacroValue::OfBool(false);
  if (name == "None") return TXacroValue{};
  return std::nullopt;
}

// Recurses over the tree and returns values, not references into it. Operands are evaluated only
// where a case asks for them, which is how and, or, conditionals and comparison chains leave parts
// out.
TXacroValue Evaluate(const TNode& node, const TXacroNames& names, const TXacroFunctions& functions) {
  const auto evaluate = [&](const TNode& part) { return Evaluate(part, names, functions); };
  switch (node.Kind) {
    case TNode::nkValue: return node.Value;
    case TNode::nkName: {
      // A lookup that is not set is skipped; one that returns nothing passes the name on to
      // Constant.
      if (names)
        if (std::optional<TXacroValue> value = names(node.Name)) return *value;
      if (std::optional<TXacroValue> value = Constant(node.Name)) return *value;
      Fail("property \"" + node.Name + "\" is not defined");
    }
    case TNode::nkNegate: {
      const TXacroValue v = evaluate(*node.Parts[0]);
      if (!IsNumber(v)) Fail(std::string("\"-\" cannot take ") + KindName(v));
      if (IsWhole(v)) {
        // Negating the lowest long long would overflow, as in abs().
        if (WholeOf(v) == std::numeric_limits<long long>::min()) Fail("whole number too large");
        return TXacroValue::OfInt(-WholeOf(v));
      }
      return TXacroValue::OfFloat(-v.Float);
    }
    case TNode::nkPlus: {
      const TXacroValue v = evaluate(*node.Parts[0]);
      if (!IsNumber(v)) Fail(std::string("\"+\" cannot take ") + KindName(v));
      // Plus is not quite without effect: it turns True into the whole number 1.
      return IsWhole(v) ? TXacroValue::OfInt(WholeOf(v)) : v;
    }
    // Both operands are always evaluated, but C++ does not fix which goes first, so lookups must
    // not depend on the order.
    case TNode::nkBinary: return Arithmetic(node.Name, evaluate(*node.Parts[0]), evaluate(*node.Parts[1]));
    case TNode::nkCompare: {
      TXacroValue left = evaluate(*node.Parts[0]);
      for (size_t i = 0; i < node.Operators.size(); ++i) {
        // Each right operand becomes the next left one, so the middle of a < b < c is evaluated
        // once. The first false comparison ends the chain and later operands are not evaluated.
        TXacroValue right = evaluate(*node.Parts[i + 1]);
        if (!Compare(left, node.Operators[i], right)) return TXacroValue::OfBool(false);
        left = std::move(right);
      }
      return TXacroValue::OfBool(true);
    }
    case TNode::nkNot: return TXacroValue::OfBool(!Truth(evaluate(*node.Parts[0])));
    // Yields one of the operands, not a truth value: 0 and 5 is 0, 2 and 5 is 5. The right side is
    // evaluated only if the left is true; "or" mirrors this, so 0 or 5 is 5.
    case TNode::nkAnd: {
      TXacroValue left = evaluate(*node.Parts[0]);
      return Truth(left) ? evaluate(*node.Parts[1]) : left;
    }
    case TNode::nkOr: {
      TXacroValue left = evaluate(*node.Parts[0]);
      return Truth(left) ? left : evaluate(*node.Parts[1]);
    }
    // Only the chosen branch is evaluated, so 1 / n if n else 0 does not divide by zero.
    case TNode::nkIf: return Truth(evaluate(*node.Parts[0])) ? evaluate(*node.Parts[1]) : evaluate(*node.Parts[2]);
    case TNode::nkCall: {
      std::vector<TXacroValue> args;
      for (const TNodePtr& part : node.Parts) args.push_back(evaluate(*part));
      // The caller's functions get the first say and can replace a built-in one. Returning nothing
      // hands the call to the built-ins.
      if (functions)
        if (std::optional<TXacroValue> value = functions(node.Name, args)) return *value;
      return Call(node.Name, args);
    }
    case TNode::nkMethod: {
      const TXacroValue object = evaluate(*node.Parts[0]);
      std::vector<TXacroValue> args;
      for (size_t i = 1; i < node.Parts.size(); ++i) args.push_back(evaluate(*node.Parts[i]));
      return Method(object, node.Name, args);
    }
    case TNode::nkIndex: {
      const TXacroValue container = evaluate(*node.Parts[0]);
      const TXacroValue index = evaluate(*node.Parts[1]);
      if (container.Kind == TXacroValue::xvDict) {
        if (index.Kind != TXacroValue::xvText)
          Fail(std::string("a dictionary's key must be text, not ") + KindName(index));
        if (const TXacroValue* value = container.Find(index.Text)) return *value;
        Fail("key \"" + index.Text + "\" is not in the dictionary");
      }
      if (!IsWhole(index)) Fail(std::string("an index must be a whole number, not ") + KindName(index));
      // The -1 marks a value that cannot be indexed; an empty list has size 0 and fails on the
      // range instead.
      const long long size = container.Kind == TXacroValue::xvText   ? static_cast<long long>(container.Text.size())
                             : container.Kind == TXacroValue::xvList ? static_cast<long long>(container.List.size())
                                                                     : -1;
      if (size < 0) Fail(std::string("cannot index ") + KindName(container));
      long long at = WholeOf(index);
      // Negative indexes count from the end: with size 3, -1 becomes 2, while -4 becomes -1 and is
      // out of range. The message shows the index as it was written.
      if (at < 0) at += size;
      if (at < 0 || at >= size) Fail("index " + std::to_string(WholeOf(index)) + " out of range");
      if (container.Kind == TXacroValue::xvText)
        return TXacroValue::OfText(std::string(1, container.Text[static_cast<size_t>(at)]));
      return container.List[static_cast<size_t>(at)];
    }
    case TNode::nkList: {
      TXacroValue list;
      list.Kind = TXacroValue::xvList;
      for (const TNodePtr& part : node.Parts) list.List.push_back(evaluate(*part));
      return list;
    }
  }
  Fail("bad expression");
}

// Python's repr of a real: the shortest digits that read back, fixed between 1e-4 and 1e16.
std::string RealText(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  std::array<char, 64> buffer{};
  // Called without a precision, to_chars writes the shortest digits that read back to the same
  // value. The scientific form always has one digit before the point, so digits and exponent can
  // be split off and laid out again: 1234.5 arrives as 1.2345e+03.
  const auto end =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific).ptr;
  const std::string text(buffer.data(), end);
  const size_t mark = text.find('e');
  std::string digits;
  bool negative = false;
  for (size_t i = 0; i < mark; ++i) {
    if (text[i] == '-')
      negative = true;
    else if (text[i] != '.')
      digits += text[i];
  }
  int exponent = 0;
  // from_chars takes a minus but not a plus, so a plus is stepped over.
  std::from_chars(text.data() + mark + (text[mark + 1] == '+' ? 2 : 1), text.data() + text.size(), exponent);
  std::string out = negative ? "-" : "";
  // With digits 12345 and exponent 3 the point goes after four digits: 1234.5. Digits 12 and
  // exponent 3 are padded to 1200.0, and digits 123 with exponent -3 get two zeros in front:
  // 0.00123. The .0 keeps a real apart from a whole number in the text.
  if (exponent >= -4 && exponent < 16) {
    if (exponent < 0) {
      out += "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
    } else if (static_cast<size_t>(exponent) + 1 >= digits.size()) {
      out += digits + std::string(static_cast<size_t>(exponent) + 1 - digits.size(), '0') + ".0";
    } else {
      out +=
          digits.substr(0, static_cast<size_t>(exponent) + 1) + "." + digits.substr(static_cast<size_t>(exponent) + 1);
    }
    return out;
  }
  out += digits.substr(0, 1);
  if (digits.size() > 1) out += "." + digits.substr(1);
  char tail[16];
  // The exponent has a sign and at least two digits, as in 1.5e-07.
  std::snprintf(tail, sizeof tail, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
  return out + tail;
}

}  // namespace

TXacroValue EvaluateXacroExpression(std::string_view expression, const TXacroNames& names,
                                    const TXacroFunctions& functions) {
  // The whole expression is parsed before anything is evaluated, so a syntax error anywhere is
  // reported before a lookup is called.
  TParser parser(Tokens(expression));
  const TNodePtr tree = parser.Whole();
  return Evaluate(*tree, names, functions);
}

// Text by itself is written bare, but inside a list or dictionary it gets quotes, so str('a') is a
// while str(['a']) is ['a']. Nested lists and dictionaries recurse.
std::string XacroValueText(const TXacroValue& value) {
  switch (value.Kind) {
    case TXacroValue::xvNone: return "None";
    case TXacroValue::xvBool: return value.Bool ? "True" : "False";
    case TXacroValue::xvInt: return std::to_string(value.Int);
    case TXacroValue::xvFloat: return RealText(value.Float);
    case TXacroValue::xvText: return value.Text;
    case TXacroValue::xvList: {
      std::string out = "[";
      for (size_t i = 0; i < value.List.size(); ++i) {
        if (i > 0) out += ", ";
        const TXacroValue& item = value.List[i];
        out += item.Kind == TXacroValue::xvText ? "'" + item.Text + "'" : XacroValueText(item);
      }
      return out + "]";
    }
    case TXacroValue::xvDict: {
      std::string out = "{";
      for (size_t i = 0; i < value.Keys.size(); ++i) {
        if (i > 0) out += ", ";
        const TXacroValue& item = value.Values[i];
        out += "'" + value.Keys[i] +
               "': " + (item.Kind == TXacroValue::xvText ? "'" + item.Text + "'" : XacroValueText(item));
      }
      return out + "}";
    }
  }
  return {};
}

// Tries the readings from strictest to loosest: quoted text, whole number, real, truth value. What
// fits none comes back unchanged as text, blanks included, so this function reports no errors and
// callers look at Kind.
TXacroValue XacroLiteral(const std::string& text) {
  // The size test keeps a lone quote from counting as both the opening and the closing one.
  // Quoting is how a number can be kept as text: '5' in quotes does not become 5.
  if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'')
    return TXacroValue::OfText(text.substr(1, text.size() - 2));
  // Surrounding blanks are allowed around a number, as Python's int() and float() allow them.
  size_t first = text.find_first_not_of(" \t\n\r"), last = text.find_last_not_of(" \t\n\r");
  if (first != std::string::npos) {
    std::string_view body(text.data() + first, last + 1 - first);
    std::string_view digits = body;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
    // Needed because a leading plus is dropped further down: without this, +-5 would be read as
    // -5.
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) return TXacroValue::OfText(text);
    const bool allDigits =
        !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (allDigits) {
      long long value = 0;
      // from_chars does not accept a leading plus but does read a minus, so only the plus is
      // removed.
      const std::string_view unsignedBody = body[0] == '+' ? body.substr(1) : body;
      const auto [end, error] = std::from_chars(unsignedBody.data(), unsignedBody.data() + unsignedBody.size(), value);
      if (error == std::errc() && end == unsignedBody.data() + unsignedBody.size()) return TXacroValue::OfInt(value);
      double real = 0;
      std::from_chars(unsignedBody.data(), unsignedBody.data() + unsignedBody.size(), real);
      return TXacroValue::OfFloat(real);  // too long for a whole number here
    }
    // A real: digits with a point or an exponent, or inf/nan, as float() reads them.
    const bool numeric = !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) {
      // This only filters characters. Whether they form a number is settled by from_chars having
      // to reach the end, so 1-2 and 1.2.3 pass here and still end up as text.
      return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
    });
    std::string lower(digits);
    // Lowered for the comparison only, as from_chars itself reads inf and nan in either case.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (numeric || lower == "inf" || lower == "infinity" || lower == "nan") {
      const std::string_view unsignedBody = body[0] == '+' ? body.substr(1) : body;
      double real = 0;
      const auto [end, error] = std::from_chars(unsignedBody.data(), unsignedBody.data() + unsignedBody.size(), real);
      if ((error == std::errc() || error == std::errc::result_out_of_range) &&
          end == unsignedBody.data() + unsignedBody.size() &&
          std::any_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }) == numeric)
        return TXacroValue::OfFloat(real);
    }
  }
  // Compared with the full text, so unlike a number a truth value may not have blanks around it.
  if (text == "true" || text == "True") return TXacroValue::OfBool(true);
  if (text == "false" || text == "False") return TXacroValue::OfBool(false);
  return TXacroValue::OfText(text);
}

// Gives the truth of a condition, or nothing where the value has no clear one: None, lists,
// dictionaries and text that is neither a number nor a truth value. The caller decides what to do
// then.
std::optional<bool> XacroCondition(const TXacroValue& value) {
  switch (value.Kind) {
    case TXacroValue::xvBool: return value.Bool;
    case TXacroValue::xvInt: return value.Int != 0;
    case TXacroValue::xvFloat: return value.Float != 0;
    case TXacroValue::xvText: {
      const TXacroValue literal = XacroLiteral(value.Text);
      // The text '0' or 'false' is read by its content and gives false. This recurses once at
      // most, since the literal is known not to be text.
      if (literal.Kind != TXacroValue::xvText) return XacroCondition(literal);
      return std::nullopt;
    }
    default: return std::nullopt;
  }
}
