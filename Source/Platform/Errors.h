// The error kinds of the system. Every failure is an exception carrying its message text
// exactly as the system words it; nothing that a failed operation built is rolled back.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

// General error with a plain message; the base of every other kind.
class Exception : public std::runtime_error {
public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  std::string Message() const { return what(); }

  // Where in a text file the failure lies, when a reader knows it: the file name the caller
  // gave the load and the 1-based line; 0 for no line. The message text stays as it is.
  std::string FileName;
  int Line = 0;
  // What a reader adds to the message for people (what the text lacks); empty for nothing.
  std::string Detail;
};

// "FILE:LINE: message" when the failure carries a line (FILE left out when unnamed, as
// "LINE: message"), the plain message otherwise, as tools and the viewer print read errors;
// a detail follows as "message: detail".
std::string LocatedMessage(const std::exception& error);

// A model file or stream that cannot be read as its format demands.
class EInvalidVectorFile : public Exception {
public:
  using Exception::Exception;
};

// A texture or picture that cannot be loaded.
class ETexture : public Exception {
public:
  using Exception::Exception;
};

// A file that cannot be opened: "Cannot open file "%s". %s" with the name and the system's reason.
class EFOpenError : public Exception {
public:
  EFOpenError(std::string_view fileName, std::string_view reason);
};

// Picture data that cannot be decoded (not a bitmap, truncated, unsupported kind).
class EInvalidGraphic : public Exception {
public:
  using Exception::Exception;
};

// Text that is not a number: "'%s' is not a valid integer value" / "... floating point value".
class EConvertError : public Exception {
public:
  using Exception::Exception;
  static EConvertError InvalidInteger(std::string_view text);
  static EConvertError InvalidFloat(std::string_view text);
};

// "List index out of bounds (%d)".
class EListError : public Exception {
public:
  explicit EListError(long long index);
};

// "Invalid class typecast".
class EInvalidCast : public Exception {
public:
  EInvalidCast() : Exception("Invalid class typecast") {}
};

// An archive written by an unknown version of a class: "<class> : unknown archive version <n>".
class EFilerException : public Exception {
public:
  EFilerException(std::string_view className, int version);
  using Exception::Exception;
};

// Archive data that ends early or holds an impossible count.
class EReadError : public Exception {
public:
  using Exception::Exception;
};

// "%s (%s, line %d)" from the text ("Assertion failure" unless more specific), the source
// unit without leading folders or extension (e.g. Source\GLVectorFileObjects) and the line.
class EAssertionFailed : public Exception {
public:
  EAssertionFailed(std::string_view text, std::string_view unit, int line);
};

// The unit name of a source path in the form the assertion message shows: from the "Source"
// folder on, backslash-separated, without extension ("Source\Platform\VectorLists").
std::string SourceUnitName(std::string_view path);

// Raises EAssertionFailed for this source file and line when the condition is false.
#define TOLVAY_ASSERT(condition)                                                                       \
  do {                                                                                                 \
    if (!(condition)) throw EAssertionFailed("Assertion failure", SourceUnitName(__FILE__), __LINE__); \
  } while (false)
