#pragma once
// Texts embedded in the executable (Qt resources), found by name and type as the model loader
// asks for them.

#include <sstream>
#include <string>
#include <string_view>

// A read-only stream over the embedded resource `name` of type `type`. Resources are stored
// under ":/<TYPE>/<NAME>" in upper case; both are compared without regard to case. A resource
// that does not exist raises Exception "Resource <name> not found" (the name as requested).
class TResourceStream : public std::istringstream {
public:
  TResourceStream(std::string_view name, std::string_view type);

  // The resource's bytes; the same error when it does not exist.
  static std::string Contents(std::string_view name, std::string_view type);
};
