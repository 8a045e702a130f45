#include "Platform/Errors.h"

#include <algorithm>

EConvertError EConvertError::InvalidInteger(std::string_view text) {
  return EConvertError("'" + std::string(text) + "' is not a valid integer value");
}

EConvertError EConvertError::InvalidFloat(std::string_view text) {
  return EConvertError("'" + std::string(text) + "' is not a valid floating point value");
}

EFOpenError::EFOpenError(std::string_view fileName, std::string_view reason)
    : Exception("Cannot open file \"" + std::string(fileName) + "\". " + std::string(reason)) {}

EListError::EListError(long long index) : Exception("List index out of bounds (" + std::to_string(index) + ")") {}

EFilerException::EFilerException(std::string_view className, int version)
    : Exception(std::string(className) + " : unknown archive version " + std::to_string(version)) {}

EAssertionFailed::EAssertionFailed(std::string_view text, std::string_view unit, int line)
    : Exception(std::string(text) + " (" + std::string(unit) + ", line " + std::to_string(line) + ")") {}

std::string SourceUnitName(std::string_view path) {
  std::string unit(path);
  std::replace(unit.begin(), unit.end(), '/', '\\');
  // Keep the path from its last "Source" folder on; otherwise just the file name.
  if (auto at = unit.rfind("Source\\"); at != std::string::npos) {
    unit.erase(0, at);
  } else if (auto slash = unit.rfind('\\'); slash != std::string::npos) {
    unit.erase(0, slash + 1);
  }
  if (auto dot = unit.rfind('.'); dot != std::string::npos && unit.find('\\', dot) == std::string::npos) {
    unit.erase(dot);
  }
  return unit;
}

std::string LocatedMessage(const std::exception& error) {
  const auto* located = dynamic_cast<const Exception*>(&error);
  if (located == nullptr) return error.what();
  const std::string message =
      located->Detail.empty() ? std::string(error.what()) : error.what() + (": " + located->Detail);
  if (located->Line <= 0) return message;
  std::string prefix = located->FileName.empty() ? std::string() : located->FileName + ":";
  return prefix + std::to_string(located->Line) + ": " + message;
}
