/*
 * Expands xacro markup into plain XML by walking the parsed source tree and building an output
 * tree beside it. Run parses the top file, expands the children of its root in a global scope,
 * then writes the output tree as text with one origin per line. Elements go through ExpandElement,
 * which copies ordinary ones and carries out the xacro ones; macro calls and includes lead back
 * into the same walk with another scope or file. Scopes, parsed documents and node origins live in
 * the expander until the end, because properties, macros and output refer to them by pointer.
 */
#include "FileFormats/XACRO/Xacro.h"

#include <tinyxml.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <unordered_map>

#include "FileFormats/Import/ModelImport.h"
#include "Platform/Errors.h"
#include "Platform/RegularFile.h"
#include "FileFormats/XACRO/XacroExpression.h"
#include "FileFormats/XACRO/XacroYaml.h"
#include "FileFormats/Import/XmlNesting.h"

namespace fs = std::filesystem;

namespace {

// Macro calls and elements nest at most this deep together, includes at most this deep.
constexpr int cMaxDepth = 1000;
constexpr int cMaxIncludeDepth = 50;

constexpr std::string_view cXacroNamespaces[] = {"http://www.ros.org/wiki/xacro", "http://ros.org/wiki/xacro",
                                                 "https://www.ros.org/wiki/xacro", "https://ros.org/wiki/xacro"};

// The match is exact, so a namespace with a trailing slash or other capitals is not recognised.
bool IsXacroNamespace(std::string_view uri) {
  for (std::string_view known : cXacroNamespaces)
    if (uri == known) return true;
  return false;
}

struct TScope;

// A property: text evaluated where it was defined the first time it is used, a value, or a
// block of elements made where it was defined.
struct TProperty {
  std::string Text;
  // Value may be read only when this is set; Resolve sets it after the first successful evaluation
  // of Text.
  bool HasValue = false;
  TXacroValue Value;
  // Set while Text is being evaluated, so a property that reaches itself through others is noticed
  // instead of recursing without end.
  bool Evaluating = false;
  std::shared_ptr<TiXmlElement> Block;  // its children are the block; null for a value
  // Not owned: it points into the expander's scopes_, which keeps scopes in place until the
  // expansion ends.
  TScope* Scope = nullptr;              // where Text is evaluated
  std::string File;
  int Line = 0;
};

struct TParameter {
  enum TKind { pkValue, pkBlock, pkContent };  // name, *name, **name
  std::string Name;
  TKind Kind = pkValue;
  // With no default, and no property taken from the caller, the parameter has to be given in the
  // call.
  std::optional<std::string> Default;
  bool FromCaller = false;  // ^: the caller's property of that name, if it has one
};

struct TMacro {
  std::string Name;
  std::vector<TParameter> Parameters;
  // Points into a parsed document that the expander keeps in documents_; the macro does not own
  // it.
  const TiXmlElement* Body = nullptr;
  std::string File;
};

// Names are looked up here first and then through Parent. The parent of a macro call's scope is
// the scope of the caller, not the one where the macro was defined.
struct TScope {
  TScope* Parent = nullptr;
  std::unordered_map<std::string, TProperty> Properties;
  std::unordered_map<std::string, std::shared_ptr<const TMacro>> Macros;
};

std::string Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last + 1 - first));
}

// Holds the state of one expansion. Counters, arguments, scopes and files add up during Run and
// are not reset, so another expansion needs a new object.
class TExpander {
public:
  explicit TExpander(const TXacroOptions& options) : options_(options), args_(options.Args) {}

  TXacroResult Run(const std::string& text, const std::string& fileName) {
    top_ = fileName;
    files_.push_back(fileName);
    // The top file counts as being expanded from the start, so a file that includes it again is
    // caught by the check in Include.
    includes_.push_back(Normal(fileName));
    const TiXmlDocument& document = Parse(text, fileName);
    const TiXmlElement* root = document.RootElement();
    if (root == nullptr) FailModel(fileName, 0, "no root element");
    TScope& global = NewScope(nullptr);
    global_ = &global;
    TiXmlDocument out;
    auto* robot = new TiXmlElement(root->ValueStr());
    out.LinkEndChild(robot);  // owned by the document
    origins_[robot] = {fileName, root->Row()};
    ExpandChildren(*root, *robot, global, fileName);
    // The root's attributes last: they may use arguments declared inside it.
    CopyAttributes(*root, *robot, global, fileName);

    TXacroResult result;
    result.Files = files_;
    Append("<?xml version=\"1.0\"?>\n", {fileName, root->Row()}, result);
    Write(*robot, 0, result);
    return result;
  }

private:
  // The name to open a file by: relative names below the options' folder.
  std::string Resolved(const std::string& path) const {
    // Applied just when a file or folder is touched or made absolute. Paths in messages and
    // origins keep the form they were given in.
    return options_.Folder.empty() || path.empty() || fs::path(path).is_absolute()
               ? path
               : (fs::path(options_.Folder) / path).string();
  }
  // ---- Failures ----

  [[noreturn]] void Fail(const std::string& file, int line, const std::string& message) const {
    std::string text = message;
    // Only the innermost macro call is named, even when several are open.
    if (!calls_.empty()) {
      const TCall& call = calls_.back();
      text += " (in macro \"" + call.Macro + "\" called at " + call.File + ":" + std::to_string(call.Line) + ")";
    }
    FailModel(file, line, text);
  }

  // Runs `step`, turning an expression's failure into one located at the element.
  template <typename F>
  auto Located(const std::string& file, int line, F&& step) -> decltype(step()) {
    // Other exceptions pass through, so a failure already raised with the file and line of a
    // property's definition keeps that place.
    try {
      return step();
    } catch (const EXacroExpression& error) {
      Fail(file, line, error.what());
    }
  }

  // ---- Files ----

  // The absolute form of a name (relative ones start in the options' folder).
  std::string Normal(const std::string& path) const {
    std::error_code error;
    const fs::path absolute = fs::absolute(Resolved(path), error);
    // Removing "." and ".." makes "parts/../arm.xacro" and "arm.xacro" equal, which the check for
    // circular includes relies on. This works on the text of the path and does not follow symbolic
    // links.
    return (error ? fs::path(path) : absolute).lexically_normal().string();
  }

  const TiXmlDocument& Parse(const std::string& text, const std::string& fileName) {
    // The XML reader recurses once per level: deeper texts are refused before it reads them.
    if (const int line = XmlLineNestedDeeperThan(text, cMaxXmlNesting))
      FailModel(fileName, line, "elements nested deeper than " + std::to_string(cMaxXmlNesting) + " levels");
    // The document is stored before it is parsed and stays until the expander is gone, because the
    // walk and the macro bodies point into its nodes. Adding to the end of a deque leaves
    // references to earlier documents valid.
    documents_.emplace_back();
    TiXmlDocument& document = documents_.back();
    // The XML reader steps over a whole UTF-8 sequence at its lead byte: NULs after the end keep
    // it inside the text.
    std::string padded = text;
    padded.append(4, '\0');
    document.Parse(padded.c_str());
    if (document.Error()) FailModel(fileName, document.ErrorRow(), std::string("broken XML: ") + document.ErrorDesc());
    return document;
  }

  // An included file: nullopt when there is none; raises when it is there and cannot be read
  // (not a regular file, larger than the limit).
  std::optional<std::string> ReadFile(const std::string& path, int line, const std::string& includer) const {
    // A reader given in the options replaces the disk altogether; the nullopt it returns means
    // that the file was not found.
    if (options_.ReadFile) return options_.ReadFile(path);
    std::error_code error;
    if (!fs::exists(Resolved(path), error)) return std::nullopt;
    try {
      const std::vector<std::uint8_t> bytes = ReadRegularFile(Resolved(path), options_.MaxFileBytes);
      return std::string(bytes.begin(), bytes.end());
    } catch (const EFOpenError& failure) {
      Fail(includer, line, failure.what());
    }
  }

  // The folder of package `name`: `name` below a package path or a package path called `name`;
  // by default the folders above the top file.
  std::string FindPackage(const std::string& name) const {
    // The name must be a single folder name, because it is joined to each search folder and
    // compared with the last part of its path.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
      throw EXacroExpression("bad package name \"" + name + "\"");
    std::vector<fs::path> folders;
    for (const std::string& folder : options_.PackagePaths) folders.emplace_back(folder);
    if (options_.PackagePaths.empty()) {
      std::error_code error;
      // For a top file /ws/src/arm/robot.xacro the folders searched are /ws/src/arm, /ws/src, /ws
      // and /, nearest first.
      fs::path above = fs::path(Normal(top_)).parent_path();
      while (!above.empty()) {
        folders.push_back(above);
        // The root folder is its own parent, so without this test the loop would not end.
        if (above == above.parent_path()) break;
        above = above.parent_path();
      }
    }
    std::string looked;
    for (const fs::path& folder : folders) {
      std::error_code error;
      // A path with a trailing slash has an empty last part. "/ws/arm/" becomes "/ws/arm" here, so
      // that it can match the package "arm" itself.
      const fs::path trimmed = folder.filename().empty() ? folder.parent_path() : folder;
      if (trimmed.filename() == name && fs::is_directory(Resolved(trimmed.string()), error))
        return Normal(trimmed.string());
      // Earlier folders win, and within one folder a match of its own name comes before a
      // subfolder of that name.
      if (fs::is_directory(Resolved((folder / name).string()), error)) return Normal((folder / name).string());
      looked += (looked.empty() ? "" : ", ") + (folder / name).lexically_normal().string();
    }
    throw EXacroExpression("package \"" + name + "\" not found (looked for " + (looked.empty() ? "nothing" : looked) +
                           "; give its folder's parent with --package-path)");
  }

  // ---- Scopes ----

  TScope& NewScope(TScope* parent) {
    // Scopes are not removed when a macro call ends, since properties keep raw pointers to them. A
    // deque lets more be added without moving those already there.
    scopes_.emplace_back();
    scopes_.back().Parent = parent;
    return scopes_.back();
  }

  // The innermost definition hides outer ones. The pointer stays valid while other properties are
  // added, because unordered_map does not move its elements.
  static TProperty* FindProperty(TScope& scope, const std::string& name) {
    for (TScope* at = &scope; at != nullptr; at = at->Parent)
      if (const auto found = at->Properties.find(name); found != at->Properties.end()) return &found->second;
    return nullptr;
  }

  static std::shared_ptr<const TMacro> FindMacro(TScope& scope, const std::string& name) {
    for (TScope* at = &scope; at != nullptr; at = at->Parent)
      if (const auto found = at->Macros.find(name); found != at->Macros.end()) return found->second;
    return nullptr;
  }

  // Evaluates a property on its first use and keeps the result, so later uses return the same
  // value even if names in its text have been redefined since.
  const TXacroValue& Resolve(TProperty& property, const std::string& name) {
    if (property.HasValue) return property.Value;
    if (property.Evaluating) FailModel(property.File, property.Line, "property \"" + name + "\" refers to itself");
    property.Evaluating = true;
    // Clears the mark on every way out, including an exception from the evaluation.
    struct TReset {
      bool& flag;
      ~TReset() { flag = false; }
    } reset{property.Evaluating};
    try {
      // The text is evaluated in the scope and file of the definition, not of the use, and the
      // failures below are reported at that place too.
      TXacroValue value = Evaluate(property.Text, *property.Scope, property.File);
      // A text result passes through XacroLiteral, just as Call does with given parameters, so a
      // value is treated alike whether it comes from a property or a call.
      property.Value = value.Kind == TXacroValue::xvText ? XacroLiteral(value.Text) : std::move(value);
    } catch (const EXacroExpression& error) {
      FailModel(property.File, property.Line, "property \"" + name + "\": " + error.what());
    }
    property.HasValue = true;
    return property.Value;
  }

  // The function returned holds a reference to the scope and looks names up when asked, so it sees
  // the properties that exist at that moment. An unknown name gives nullopt, while a block raises,
  // as it has no value.
  TXacroNames Names(TScope& scope) {
    return [this, &scope](const std::string& name) -> std::optional<TXacroValue> {
      TProperty* property = FindProperty(scope, name);
      if (property == nullptr) return std::nullopt;
      if (property->Block) throw EXacroExpression("property \"" + name + "\" is a block, not a value");
      return Resolve(*property, name);
    };
  }

  // load_yaml(FILE): the YAML file (relative to the file being expanded) as a value.
  TXacroFunctions Functions(const std::string& file) {
    // The function keeps a reference to `file`, so it must not outlive that string; the callers
    // here pass it straight to an evaluation.
    return [this, &file](const std::string& name, const std::vector<TXacroValue>& args) -> std::optional<TXacroValue> {
      if (name != "load_yaml") return std::nullopt;
      if (args.size() != 1 || args[0].Kind != TXacroValue::xvText)
        throw EXacroExpression("load_yaml() needs one file name");
      const fs::path given(args[0].Text);
      const std::string path = given.is_absolute() ? given.lexically_normal().string()
                                                   : (fs::path(file).parent_path() / given).lexically_normal().string();
      // Reported before the file is looked for, so the callback hears of missing files as well.
      // files_ gets the path only once the text was obtained.
      if (options_.OnInclude) options_.OnInclude(path);
      std::optional<std::string> text;
      if (options_.ReadFile) {
        text = options_.ReadFile(path);
      } else {
        std::error_code error;
        if (fs::exists(Resolved(path), error)) {
          try {
            const std::vector<std::uint8_t> bytes = ReadRegularFile(Resolved(path), options_.MaxFileBytes);
            text.emplace(bytes.begin(), bytes.end());
          } catch (const EFOpenError& failure) {
            throw EXacroExpression(failure.what());
          }
        }
      }
      if (!text) throw EXacroExpression("YAML file \"" + args[0].Text + "\" not found (looked for " + path + ")");
      files_.push_back(path);
      try {
        return ParseXacroYaml(*text);
      } catch (const EXacroExpression& error) {
        // The handlers further out add the place of the expression that called load_yaml, so the
        // YAML file has to be named in the message here.
        throw EXacroExpression(path + ": " + error.what());
      }
    };
  }

  // ---- Text ----

  // The end of the bracketed part opened at `open` ("${" or "$("): the index of its closing
  // bracket, quotes and nested brackets stepped over.
  static size_t Closing(const std::string& text, size_t open) {
    // The scan starts on the opening bracket itself, which brings the depth to 1. In "${f('}')}"
    // the brace at index 5 is inside quotes and skipped, and index 8 is returned. Brackets of the
    // other kind are not counted.
    const char opening = text[open + 1], closing = opening == '{' ? '}' : ')';
    int depth = 0;
    char quote = 0;
    for (size_t i = open + 1; i < text.size(); ++i) {
      const char c = text[i];
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '\'' || c == '"') {
        quote = c;
      } else if (c == opening) {
        ++depth;
      } else if (c == closing && --depth == 0) {
        return i;
      }
    }
    throw EXacroExpression(std::string("\"$") + opening + "\" without its closing \"" + closing + "\"");
  }

  // The text with every $(...) replaced by its value (for an expression that has them inside).
  std::string SubstituteArguments(const std::string& text, TScope& scope, const std::string& file) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '$' && i + 1 < text.size() && text[i + 1] == '(') {
        const size_t end = Closing(text, i);
        out += XacroValueText(Substitution(text.substr(i + 2, end - i - 2), scope, file));
        // Continues after the closing bracket. The value put in is not scanned again, so a "$("
        // inside it stays as text.
        i = end;
      } else {
        out += text[i];
      }
    }
    return out;
  }

  // $(WORD ...): arg, find, eval, env, optenv, dirname, cwd.
  TXacroValue Substitution(const std::string& inside, TScope& scope, const std::string& file) {
    // Inner parts are replaced before the command is split into words, so "$(find $(arg pkg))"
    // looks for the package that the argument names.
    const std::string command = Trimmed(SubstituteArguments(inside, scope, file));
    const size_t space = command.find_first_of(" \t\r\n");
    const std::string word = command.substr(0, space);
    // Without a blank there is no rest, and calling substr with npos as its start would throw.
    const std::string rest = space == std::string::npos ? std::string() : Trimmed(command.substr(space));
    if (word == "arg") {
      if (const auto found = args_.find(rest); found != args_.end()) return TXacroValue::OfText(found->second);
      throw EXacroExpression("argument \"" + rest + "\" is not given and has no default (give it with --xacro-arg " +
                             rest + ":=VALUE)");
    }
    if (word == "find") return TXacroValue::OfText(FindPackage(rest));
    // Unlike the other commands, which give text, eval passes on the value of the expression with
    // its own kind.
    if (word == "eval") return EvaluateXacroExpression(rest, Names(scope), Functions(file));
    if (word == "env" || word == "optenv") {
      const size_t gap = rest.find_first_of(" \t\r\n");
      const std::string name = rest.substr(0, gap);
      if (const char* value = std::getenv(name.c_str())) return TXacroValue::OfText(value);
      // Everything after the variable's name is the default: "$(optenv ROBOT arm v2)" gives "arm
      // v2" when ROBOT is not set, and "$(optenv ROBOT)" gives an empty text.
      if (word == "optenv")
        return TXacroValue::OfText(gap == std::string::npos ? std::string() : Trimmed(rest.substr(gap)));
      throw EXacroExpression("environment variable \"" + name + "\" is not set");
    }
    // This is the folder of the file the text belongs to, which inside an include or a macro body
    // can differ from the top file's.
    if (word == "dirname") return TXacroValue::OfText(fs::path(Normal(file)).parent_path().string());
    // Starts from the options' folder, or from the working directory of the process when that
    // folder is empty.
    if (word == "cwd") return TXacroValue::OfText(Normal("."));
    throw EXacroExpression("unknown substitution \"$(" + word + ")\"");
  }

  // A text with ${} and $() parts: a part alone gives its value as it is, otherwise the parts'
  // texts are joined. "$${" and "$$(" stand for "${" and "$(".
  TXacroValue Evaluate(const std::string& text, TScope& scope, const std::string& file) {
    if (text.find('$') == std::string::npos) return TXacroValue::OfText(text);
    std::string joined;
    std::optional<TXacroValue> only;
    int parts = 0;
    bool literal = false;
    for (size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      // Has to be tested before the next branch, or the second "$" would open an expression. For
      // "$${x}" this adds "${" and skips three characters, then "x}" follows as plain text, giving
      // "${x}".
      if (c == '$' && i + 2 < text.size() && text[i + 1] == '$' && (text[i + 2] == '{' || text[i + 2] == '(')) {
        joined += '$';
        joined += text[i + 2];
        i += 2;
        literal = true;
      } else if (c == '$' && i + 1 < text.size() && (text[i + 1] == '{' || text[i + 1] == '(')) {
        const size_t end = Closing(text, i);
        const std::string inside = text.substr(i + 2, end - i - 2);
        // The $(...) parts inside ${...} are put in as text first, so the expression is parsed
        // with their values already in it.
        TXacroValue value = text[i + 1] == '{' ? EvaluateXacroExpression(SubstituteArguments(inside, scope, file),
                                                                         Names(scope), Functions(file))
                                               : Substitution(inside, scope, file);
        joined += XacroValueText(value);
        if (++parts == 1) only = std::move(value);
        i = end;
      } else {
        joined += c;
        literal = true;
      }
      // Checked after each step, so one huge text is stopped while it grows, before Count gets to
      // see it.
      if (joined.size() > options_.MaxTextBytes) throw EXacroExpression("text too long");
    }
    // "${n}" alone keeps the kind of n, such as a list or a number, whereas "${n} " with a blank
    // after it becomes text. Conditions and parameters depend on this difference.
    if (parts == 1 && !literal) return *only;
    return TXacroValue::OfText(joined);
  }

  std::string EvaluateText(const std::string& text, TScope& scope, const std::string& file, int line) {
    return Located(file, line, [&] { return XacroValueText(Evaluate(text, scope, file)); });
  }

  // ---- Elements ----

  void Count(const std::string& file, int line, size_t textBytes) {
    // Text and comment nodes are counted here as well as elements. Macros that call others several
    // times multiply their output, and these two totals put a bound on it. Exactly MaxElements
    // nodes still pass.
    if (++elements_ > options_.MaxElements)
      Fail(file, line, "the expansion makes more than " + std::to_string(options_.MaxElements) + " elements");
    textBytes_ += textBytes;
    if (textBytes_ > options_.MaxTextBytes)
      Fail(file, line, "the expansion makes more than " + std::to_string(options_.MaxTextBytes) + " bytes of text");
  }

  // Counts one level of ExpandElement for as long as it lives. The counter belongs to the
  // expander, so macro bodies and includes add to the same depth, and a macro that calls itself
  // without end stops with a message rather than exhausting the stack.
  struct TDepth {
    TDepth(TExpander& expander, const std::string& file, int line) : depth(expander.depth_) {
      if (++depth > cMaxDepth)
        expander.Fail(file, line, "elements and macro calls nest deeper than " + std::to_string(cMaxDepth) + " levels");
    }
    ~TDepth() { --depth; }
    int& depth;
  };

  // The local name of an xacro element ("property" for xacro:property), or empty.
  static std::string XacroName(const std::string& name) {
    // The prefix is compared as written, without regard to the namespace declared for it.
    constexpr std::string_view prefix = "xacro:";
    return name.rfind(prefix, 0) == 0 ? name.substr(prefix.size()) : std::string();
  }

  void CopyAttributes(const TiXmlElement& from, TiXmlElement& to, TScope& scope, const std::string& file) {
    for (const TiXmlAttribute* attribute = from.FirstAttribute(); attribute != nullptr; attribute = attribute->Next()) {
      const std::string name = attribute->Name();
      // The declaration of the xacro namespace is dropped, because the xacro elements themselves
      // do not reach the output.
      if (name.rfind("xmlns:", 0) == 0 && IsXacroNamespace(attribute->ValueStr())) continue;
      const std::string value = EvaluateText(attribute->ValueStr(), scope, file, from.Row());
      textBytes_ += value.size();
      to.SetAttribute(name, value);
    }
  }

  // Expands the children in document order, which matters because properties, arguments and macros
  // defined by one child are there for the next. A single source element may add none, one or
  // several nodes to `out`.
  void ExpandChildren(const TiXmlNode& parent, TiXmlNode& out, TScope& scope, const std::string& file) {
    for (const TiXmlNode* node = parent.FirstChild(); node != nullptr; node = node->NextSibling()) {
      switch (node->Type()) {
        case TiXmlNode::TINYXML_ELEMENT: ExpandElement(*node->ToElement(), out, scope, file); break;
        case TiXmlNode::TINYXML_TEXT: {
          const std::string text = EvaluateText(node->ValueStr(), scope, file, node->Row());
          Count(file, node->Row(), text.size());
          auto* made = new TiXmlText(text);
          out.LinkEndChild(made);  // owned by out
          origins_[made] = {file, node->Row()};
          break;
        }
        case TiXmlNode::TINYXML_COMMENT: {
          Count(file, node->Row(), node->ValueStr().size());
          auto* made = new TiXmlComment(node->Value());
          out.LinkEndChild(made);
          origins_[made] = {file, node->Row()};
          break;
        }
        // Other nodes, such as an XML declaration, are left out; Run writes a declaration of its
        // own.
        default: break;
      }
    }
  }

  std::string Attribute(const TiXmlElement& element, const char* name, TScope& scope, const std::string& file,
                        bool required) {
    // Passing a std::string selects the TinyXML overload that returns a pointer to the text, null
    // when the attribute is missing. A present but empty attribute satisfies `required`, so
    // callers that need a name test for that themselves.
    const std::string* value = element.Attribute(std::string(name));
    if (value == nullptr) {
      if (required) Fail(file, element.Row(), element.ValueStr() + " needs the attribute \"" + name + "\"");
      return {};
    }
    return EvaluateText(*value, scope, file, element.Row());
  }

  void ExpandElement(const TiXmlElement& element, TiXmlNode& out, TScope& scope, const std::string& file) {
    const TDepth depth(*this, file, element.Row());
    const std::string xacro = XacroName(element.ValueStr());
    if (xacro.empty()) {
      Count(file, element.Row(), element.ValueStr().size());
      auto* made = new TiXmlElement(element.ValueStr());
      out.LinkEndChild(made);  // owned by out
      origins_[made] = {file, element.Row()};
      // The attributes are set before the children are expanded, so an xacro:attribute among the
      // children can replace one of them.
      CopyAttributes(element, *made, scope, file);
      ExpandChildren(element, *made, scope, file);
    } else if (xacro == "property") {
      DefineProperty(element, scope, file);
    } else if (xacro == "macro") {
      DefineMacro(element, scope, file);
    } else if (xacro == "include") {
      Include(element, out, scope, file);
    } else if (xacro == "if" || xacro == "unless") {
      const std::string* value = element.Attribute(std::string("value"));
      if (value == nullptr) Fail(file, element.Row(), element.ValueStr() + " needs the attribute \"value\"");
      // Evaluates to a value and not to text, so that XacroCondition sees the kind of the result.
      const TXacroValue result = Located(file, element.Row(), [&] { return Evaluate(*value, scope, file); });
      const std::optional<bool> condition = XacroCondition(result);
      if (!condition)
        Fail(file, element.Row(),
             element.ValueStr() + " value \"" + XacroValueText(result) + "\" is neither true nor false");
      // The branch not taken is never evaluated, so it may hold names that do not exist. The
      // branch taken gets no scope of its own: properties defined in it remain visible after the
      // element.
      if (*condition == (xacro == "if")) ExpandChildren(element, out, scope, file);
    } else if (xacro == "arg") {
      const std::string name = Attribute(element, "name", scope, file, true);
      // An argument from the options, or an earlier default, wins, and then this default is not
      // evaluated. Without a default nothing is stored, and a later $(arg) of that name fails.
      if (args_.count(name) == 0 && element.Attribute(std::string("default")) != nullptr)
        args_[name] = Attribute(element, "default", scope, file, false);
    } else if (xacro == "insert_block") {
      const std::string name = Attribute(element, "name", scope, file, true);
      const TProperty* block = FindProperty(scope, name);
      if (block == nullptr) Fail(file, element.Row(), "block \"" + name + "\" is not defined");
      if (!block->Block) Fail(file, element.Row(), "property \"" + name + "\" is a value, not a block");
      // The block was expanded when it was made, so just a copy is inserted and the same block can
      // be used many times.
      CopyBlock(*block->Block, out);
    } else if (xacro == "element") {
      const std::string* nameText = element.Attribute(std::string("xacro:name"));
      if (nameText == nullptr) Fail(file, element.Row(), "xacro:element needs the attribute \"xacro:name\"");
      const std::string name = EvaluateText(*nameText, scope, file, element.Row());
      if (name.empty()) Fail(file, element.Row(), "xacro:element has an empty name");
      Count(file, element.Row(), name.size());
      auto* made = new TiXmlElement(name);
      out.LinkEndChild(made);
      origins_[made] = {file, element.Row()};
      for (const TiXmlAttribute* attribute = element.FirstAttribute(); attribute != nullptr;
           attribute = attribute->Next())
        if (std::string_view(attribute->Name()) != "xacro:name")
          made->SetAttribute(attribute->Name(), EvaluateText(attribute->ValueStr(), scope, file, element.Row()));
      ExpandChildren(element, *made, scope, file);
    } else if (xacro == "attribute") {
      const std::string name = Attribute(element, "name", scope, file, true);
      const std::string value = Attribute(element, "value", scope, file, true);
      TiXmlElement* target = out.ToElement();
      if (target == nullptr || name.empty())
        Fail(file, element.Row(), "xacro:attribute needs an element to go on and a name");
      // The attribute goes on the output element that encloses this one, replacing any of the same
      // name. At the top of a macro body that is the element around the call.
      target->SetAttribute(name, value);
    } else if (xacro == "call") {
      Call(element, Attribute(element, "macro", scope, file, true), out, scope, file);
    } else {
      // Any other xacro name is taken as a macro call, so a misspelt keyword is reported as a
      // macro that is not defined.
      Call(element, xacro, out, scope, file);
    }
  }

  void DefineProperty(const TiXmlElement& element, TScope& scope, const std::string& file) {
    const std::string name = Attribute(element, "name", scope, file, true);
    if (name.empty()) Fail(file, element.Row(), "xacro:property has an empty name");
    TScope* target = &scope;
    if (const std::string* where = element.Attribute(std::string("scope"))) {
      // In the global scope, which has no parent, "parent" means the global scope itself.
      if (*where == "parent")
        target = scope.Parent != nullptr ? scope.Parent : global_;
      else if (*where == "global")
        target = global_;
      else if (*where != "local")
        Fail(file, element.Row(), "property \"" + name + "\": bad scope \"" + *where + "\" (local, parent or global)");
    }
    const std::string* value = element.Attribute(std::string("value"));
    const std::string* fallback = element.Attribute(std::string("default"));
    TProperty property;
    property.Scope = &scope;
    property.File = file;
    property.Line = element.Row();
    if (value != nullptr || fallback != nullptr) {
      // The search covers the target scope and those around it, so a default does not hide a
      // property defined further out.
      if (value == nullptr && FindProperty(*target, name) != nullptr) return;  // a default gives way
      property.Text = value != nullptr ? *value : *fallback;
      // The property is not stored yet while it is evaluated, so a macro can update an outer one
      // from its old value: with a global n of 3, value="${n + 1}" and scope="global" store 4.
      // Without a different target scope the text stays unevaluated until its first use.
      if (target != &scope) Resolve(property, name);  // its names are this scope's
    } else {
      property.Block = std::make_shared<TiXmlElement>("block");
      // Expanded here, in the defining scope, so names inside the block have the values of this
      // moment and not of the place of insertion.
      ExpandChildren(element, *property.Block, scope, file);
    }
    // Replaces an earlier property of that name in the target scope; those of other scopes are
    // left as they are.
    target->Properties.insert_or_assign(name, std::move(property));
  }

  // Splits the params attribute into declarations, in the order in which Call hands out blocks.
  // "x:=1 *pose name:='a b'" gives x with default 1, the block pose, and name with the default 'a
  // b', its blank protected by the quotes.
  std::vector<TParameter> Parameters(const TiXmlElement& element, const std::string& macro, const std::string& file) {
    const std::string* text = element.Attribute(std::string("params"));
    std::vector<TParameter> parameters;
    if (text == nullptr) return parameters;
    // Words apart from blanks, quotes kept together.
    std::vector<std::string> words;
    std::string word;
    char quote = 0;
    for (const char c : *text) {
      if (quote == 0 && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
        if (!word.empty()) words.push_back(word);
        word.clear();
        continue;
      }
      if (quote == 0 && (c == '\'' || c == '"'))
        quote = c;
      else if (c == quote)
        quote = 0;
      // Quotes are kept in the word, since the handling of defaults below still needs to see them.
      word += c;
    }
    if (!word.empty()) words.push_back(word);
    for (const std::string& w : words) {
      TParameter parameter;
      std::string_view rest = w;
      // The longer mark is tested first, because "**" also begins with "*".
      if (rest.rfind("**", 0) == 0) {
        parameter.Kind = TParameter::pkContent;
        rest.remove_prefix(2);
      } else if (rest.rfind('*', 0) == 0) {
        parameter.Kind = TParameter::pkBlock;
        rest.remove_prefix(1);
      }
      const size_t assign = rest.find(":=");
      parameter.Name = std::string(rest.substr(0, assign));
      if (assign != std::string_view::npos) {
        std::string fallback(rest.substr(assign + 2));
        if (fallback.rfind('^', 0) == 0) {
          parameter.FromCaller = true;
          // "^" alone makes the caller's property necessary when the call does not give the
          // parameter; "^|0.5" falls back to 0.5.
          if (fallback.rfind("^|", 0) == 0) parameter.Default = fallback.substr(2);
        } else {
          // A default in double quotes is its text without them; single quotes stay for the
          // value to be text.
          if (fallback.size() >= 2 && fallback.front() == '"' && fallback.back() == '"')
            fallback = fallback.substr(1, fallback.size() - 2);
          parameter.Default = fallback;
        }
      }
      const bool nameOk = !parameter.Name.empty() && parameter.Name.find_first_of("*:=$'\"") == std::string::npos;
      // Block parameters cannot have a default, so ":=" after a "*" name is refused.
      if (!nameOk || (parameter.Kind != TParameter::pkValue && assign != std::string_view::npos))
        Fail(file, element.Row(), "macro \"" + macro + "\": bad parameter \"" + w + "\"");
      for (const TParameter& other : parameters)
        if (other.Name == parameter.Name)
          Fail(file, element.Row(), "macro \"" + macro + "\": parameter \"" + parameter.Name + "\" is named twice");
      parameters.push_back(std::move(parameter));
    }
    return parameters;
  }

  void DefineMacro(const TiXmlElement& element, TScope& scope, const std::string& file) {
    const std::string name = Attribute(element, "name", scope, file, true);
    if (name.empty()) Fail(file, element.Row(), "xacro:macro has an empty name");
    auto macro = std::make_shared<TMacro>();
    // Inside an include with ns="arm" the macro "link" is stored as "arm.link", the name that
    // calls have to use.
    macro->Name = namespace_ + name;
    macro->Parameters = Parameters(element, macro->Name, file);
    // The body is not expanded here but at every call, with the values of that call.
    macro->Body = &element;
    // Kept so that relative includes, load_yaml and messages in the body refer to the file that
    // defines the macro, wherever it is called from.
    macro->File = file;
    scope.Macros.insert_or_assign(macro->Name, std::move(macro));
  }

  void Include(const TiXmlElement& element, TiXmlNode& out, TScope& scope, const std::string& file) {
    const std::string name = Attribute(element, "filename", scope, file, true);
    if (name.empty()) Fail(file, element.Row(), "xacro:include has an empty file name");
    const fs::path given(name);
    const std::string path = given.is_absolute() ? given.lexically_normal().string()
                                                 : (fs::path(file).parent_path() / given).lexically_normal().string();
    const std::string normal = Normal(path);
    // Only files still being expanded are compared, so including the same file twice in a row is
    // allowed and expands it twice.
    for (const std::string& including : includes_)
      if (including == normal) Fail(file, element.Row(), "\"" + name + "\" includes itself");
    // includes_ also holds the top file, so 50 nested includes pass below it and the 51st fails.
    if (static_cast<int>(includes_.size()) > cMaxIncludeDepth)
      Fail(file, element.Row(), "includes nest deeper than " + std::to_string(cMaxIncludeDepth) + " files");
    if (options_.OnInclude) options_.OnInclude(path);
    const std::optional<std::string> text = ReadFile(path, element.Row(), file);
    if (!text) Fail(file, element.Row(), "included file \"" + name + "\" not found (looked for " + path + ")");
    const TiXmlDocument& document = Parse(*text, path);
    files_.push_back(path);
    const TiXmlElement* root = document.RootElement();
    // An included file without a root element adds nothing, whereas Run refuses a top file like
    // that.
    if (root == nullptr) return;
    const std::string previous = namespace_;
    // Nested namespaces are joined: ns="a" and, within it, ns="b" give the prefix "a.b.". The old
    // prefix is put back afterwards.
    if (const std::string* ns = element.Attribute(std::string("ns")))
      namespace_ += EvaluateText(*ns, scope, file, element.Row()) + ".";
    includes_.push_back(normal);
    // The root element of the included file is dropped and its children take the place of the
    // include. They are expanded in the includer's scope, so their properties and macros remain
    // available to it.
    ExpandChildren(*root, out, scope, path);
    includes_.pop_back();
    namespace_ = previous;
  }

  // Elements are rebuilt one by one instead of cloned whole, so that every copied node gets its
  // origin and every copied element is counted against the limit.
  void CopyBlock(const TiXmlNode& from, TiXmlNode& out) {
    for (const TiXmlNode* node = from.FirstChild(); node != nullptr; node = node->NextSibling()) {
      TiXmlNode* copy = nullptr;
      if (const TiXmlElement* element = node->ToElement()) {
        Count(origins_[node].File, origins_[node].Line, 0);
        auto* made = new TiXmlElement(element->ValueStr());
        for (const TiXmlAttribute* attribute = element->FirstAttribute(); attribute != nullptr;
             attribute = attribute->Next())
          made->SetAttribute(attribute->Name(), attribute->ValueStr());
        copy = made;
        out.LinkEndChild(copy);
        CopyBlock(*element, *copy);
      } else {
        copy = node->Clone();
        out.LinkEndChild(copy);
      }
      // Adding the new key may rehash the map, but references to its elements stay valid, so the
      // origin can be copied directly.
      origins_[copy] = origins_[node];
    }
  }

  void Call(const TiXmlElement& element, const std::string& name, TiXmlNode& out, TScope& scope,
            const std::string& file) {
    // Holding the shared pointer keeps this macro alive even if its own body defines another macro
    // of the same name.
    const std::shared_ptr<const TMacro> macro = FindMacro(scope, name);
    if (macro == nullptr) Fail(file, element.Row(), "macro \"" + name + "\" is not defined");
    TScope& local = NewScope(&scope);
    std::vector<const TiXmlElement*> blocks;
    // Only child elements count as blocks; text and comments inside the call are ignored.
    for (const TiXmlElement* child = element.FirstChildElement(); child != nullptr; child = child->NextSiblingElement())
      blocks.push_back(child);
    size_t nextBlock = 0;
    // Binds the parameters in declared order. Block parameters take the next child element; value
    // parameters take the call's attribute, then the caller's property if marked with "^", then
    // the default.
    for (const TParameter& parameter : macro->Parameters) {
      TProperty property;
      // A default is evaluated in the scope of the call, on first use, so it can refer to other
      // parameters: with params="r d:=${2*r}" and r="3", d becomes 6.
      property.Scope = &local;
      property.File = file;
      property.Line = element.Row();
      if (parameter.Kind != TParameter::pkValue) {
        if (nextBlock >= blocks.size())
          Fail(file, element.Row(),
               "macro \"" + name + "\" needs a block for \"" + (parameter.Kind == TParameter::pkBlock ? "*" : "**") +
                   parameter.Name + "\"");
        const TiXmlElement& block = *blocks[nextBlock++];
        property.Block = std::make_shared<TiXmlElement>("block");
        // "*name" keeps the block element itself, while "**name" keeps just its children and drops
        // the tag around them. Both are expanded in the caller's scope, before the macro's body.
        if (parameter.Kind == TParameter::pkBlock)
          ExpandElement(block, *property.Block, scope, file);
        else
          ExpandChildren(block, *property.Block, scope, file);
      } else if (const std::string* given = element.Attribute(parameter.Name)) {
        // Evaluated at once in the caller's scope, so x="${x}" passes on the caller's x and does
        // not refer to itself.
        property.Value = Located(file, element.Row(), [&] { return Evaluate(*given, scope, file); });
        if (property.Value.Kind == TXacroValue::xvText) property.Value = XacroLiteral(property.Value.Text);
        property.HasValue = true;
      } else if (TProperty* outer = parameter.FromCaller ? FindProperty(scope, parameter.Name) : nullptr) {
        if (outer->Block)
          property.Block = outer->Block;
        else
          property.Value = Resolve(*outer, parameter.Name), property.HasValue = true;
      } else if (parameter.Default) {
        property.Text = *parameter.Default;
        // The text of a default stands in the macro's definition, so its errors and relative paths
        // belong to that file and not to the call's.
        property.File = macro->File;
        property.Line = macro->Body->Row();
      } else {
        Fail(file, element.Row(), "macro \"" + name + "\" needs the parameter \"" + parameter.Name + "\"");
      }
      local.Properties.insert_or_assign(parameter.Name, std::move(property));
    }
    const bool byCall = XacroName(element.ValueStr()) == "call";  // its "macro" attribute names the macro
    for (const TiXmlAttribute* attribute = element.FirstAttribute(); attribute != nullptr;
         attribute = attribute->Next()) {
      const std::string given = attribute->Name();
      bool known = byCall && given == "macro";
      // Block parameters do not count as known attributes, so trying to give one as an attribute
      // is an error.
      for (const TParameter& parameter : macro->Parameters)
        known = known || (parameter.Name == given && parameter.Kind == TParameter::pkValue);
      if (!known) Fail(file, element.Row(), "macro \"" + name + "\" has no parameter \"" + given + "\"");
    }
    if (nextBlock < blocks.size())
      Fail(file, blocks[nextBlock]->Row(),
           "macro \"" + name + "\" has no block parameter for <" + blocks[nextBlock]->ValueStr() + ">");
    // Recorded after the parameters are bound, so an error in an argument is reported as part of
    // the surrounding call, not of this one.
    calls_.push_back({name, file, element.Row()});
    // The body writes straight into the caller's output, so the macro leaves no element of its own
    // behind.
    ExpandChildren(*macro->Body, out, local, macro->File);
    calls_.pop_back();
  }

  // ---- Writing ----

  void Append(const std::string& text, const TXacroOrigin& origin, TXacroResult& result) {
    // Adds one origin for each newline, which keeps Origins[n - 1] the source of line n. A text
    // with line breaks inside therefore gives the same origin several times.
    result.Text += text;
    for (const char c : text)
      if (c == '\n') result.Origins.push_back(origin);
  }

  static std::string Escaped(const std::string& text, bool attribute) {
    std::string out;
    for (const char c : text) {
      switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += attribute ? "&quot;" : "\""; break;
        // An XML parser turns line breaks and tabs in attributes into blanks, so they are written
        // as character references to survive the next read.
        case '\n': out += attribute ? "&#10;" : "\n"; break;
        case '\t': out += attribute ? "&#9;" : "\t"; break;
        // A bare carriage return would be read back as a line feed, in text as well as in
        // attributes.
        case '\r': out += "&#13;"; break;
        default: out += c;
      }
    }
    return out;
  }

  // Writes a node at two blanks per level. Pieces end in a newline, so each output line belongs to
  // one node and takes its origin.
  void Write(const TiXmlNode& node, int level, TXacroResult& result) {
    const std::string indent(static_cast<size_t>(level) * 2, ' ');
    const TXacroOrigin& origin = origins_[&node];
    if (const TiXmlElement* element = node.ToElement()) {
      std::string head = indent + "<" + element->ValueStr();
      for (const TiXmlAttribute* attribute = element->FirstAttribute(); attribute != nullptr;
           attribute = attribute->Next())
        head += std::string(" ") + attribute->Name() + "=\"" + Escaped(attribute->ValueStr(), true) + "\"";
      const TiXmlNode* first = element->FirstChild();
      if (first == nullptr) {
        Append(head + "/>\n", origin, result);
      } else if (first->ToText() != nullptr && first->NextSibling() == nullptr) {
        Append(head + ">" + Escaped(first->ValueStr(), false) + "</" + element->ValueStr() + ">\n", origin, result);
      } else {
        Append(head + ">\n", origin, result);
        for (const TiXmlNode* child = first; child != nullptr; child = child->NextSibling())
          Write(*child, level + 1, result);
        // The closing tag has the origin of the opening one, as the end of the source element is
        // not recorded.
        Append(indent + "</" + element->ValueStr() + ">\n", origin, result);
      }
    } else if (node.ToText() != nullptr) {
      Append(indent + Escaped(node.ValueStr(), false) + "\n", origin, result);
    } else if (node.ToComment() != nullptr) {
      Append(indent + "<!--" + node.ValueStr() + "-->\n", origin, result);
    }
  }

  struct TCall {
    std::string Macro, File;
    int Line = 0;
  };

  // A reference, so the options must outlive the expander; ExpandXacro uses it within a single
  // call.
  const TXacroOptions& options_;
  // A copy of the given arguments, to which xacro:arg adds defaults without changing the caller's
  // options.
  std::map<std::string, std::string> args_;
  std::string top_;
  std::deque<TScope> scopes_;
  TScope* global_ = nullptr;
  std::deque<TiXmlDocument> documents_;
  // Keyed by the address of output nodes, including those in property blocks, so an entry makes
  // sense only while its node exists.
  std::unordered_map<const TiXmlNode*, TXacroOrigin> origins_;
  std::vector<std::string> files_;
  std::vector<std::string> includes_;  // the files being expanded, outermost first, normalised
  std::vector<TCall> calls_;
  std::string namespace_;  // "NS." inside an include with ns="NS"
  std::size_t elements_ = 0, textBytes_ = 0;
  int depth_ = 0;
};

}  // namespace

TXacroResult ExpandXacro(const std::string& text, const std::string& fileName, const TXacroOptions& options) {
  return TExpander(options).Run(text, fileName);
}

bool UsesXacro(const std::string& text) {
  // A plain search of the text, without parsing it: an xacro element or one of the known namespace
  // addresses is enough, even inside a comment.
  if (text.find("<xacro:") != std::string::npos) return true;
  for (std::string_view uri : cXacroNamespaces)
    if (text.find(uri) != std::string::npos) return true;
  return false;
}
