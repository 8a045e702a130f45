// Expands robot descriptions written with xacro macros into plain URDF text: properties and
// property blocks, ${} expressions (XacroExpression.h), macros with parameters, defaults
// (:=, ^ and ^| to take a value from the caller) and *block / **content parameters,
// xacro:include with $(find PKG), xacro:arg with $(arg NAME), xacro:if and xacro:unless,
// $(eval ...), $(env ...), $(optenv ...), $(dirname), xacro:element and xacro:attribute, and
// load_yaml (XacroYaml.h) in expressions.
// Errors are EInvalidVectorFile "FILE:LINE: message", naming the macro or property and, inside
// a macro, where it was called.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct TXacroOptions {
  // The folder relative names are read from; the messages keep the names as written. Empty: the
  // working directory.
  std::string Folder;
  // Folders where $(find NAME) looks for NAME (a folder NAME below each, or the folder itself
  // when it is called NAME), in order. Empty: the folders above the top file, nearest first.
  std::vector<std::string> PackagePaths;
  // Values of xacro:arg arguments, replacing their defaults.
  std::map<std::string, std::string> Args;
  // Reads an included file: its bytes, or nullopt when it cannot be read. Empty: from disk.
  std::function<std::optional<std::string>(const std::string& path)> ReadFile;
  // Called with the path of each included file before it is read. Empty: nothing.
  std::function<void(const std::string& path)> OnInclude;
  // Each file read may be at most this large.
  std::uint64_t MaxFileBytes = std::uint64_t{1} << 30;
  // The expansion stops with an error beyond this many elements or bytes of text made.
  std::size_t MaxElements = std::size_t{1} << 20;
  std::size_t MaxTextBytes = std::size_t{1} << 28;
};

// Where a line of the expanded text came from: the file and line of the element written there.
struct TXacroOrigin {
  std::string File;
  int Line = 0;
};

struct TXacroResult {
  std::string Text;                   // the URDF, one element per line
  std::vector<TXacroOrigin> Origins;  // per line of Text, from its first line
  std::vector<std::string> Files;     // every file read: the top file, then the included ones
};

// Expands `text`, the contents of the file `fileName` (its folder is where relative includes
// start). Raises EInvalidVectorFile.
TXacroResult ExpandXacro(const std::string& text, const std::string& fileName, const TXacroOptions& options);

// Whether a robot description uses xacro (declares its namespace or has an xacro: element).
bool UsesXacro(const std::string& text);
