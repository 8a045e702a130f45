// libFuzzer target for the xacro expander and its expressions. Any input must end in
// EInvalidVectorFile or an expansion that the URDF reader then reads or refuses with
// EInvalidVectorFile: never a crash, a hang, undefined behaviour or another kind of exception.
// Includes are read from memory only: the files "part.xacro" and "part.yaml" hold the input again.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "Scene/Actor.h"
#include "FileFormats/URDF/GLFileURDF.h"
#include "FileFormats/Import/ModelImport.h"
#include "Platform/Errors.h"
#include "FileFormats/XACRO/Xacro.h"

extern "C" const char* __lsan_default_suppressions() { return "leak:liburdfdom_model.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  TXacroOptions options;
  options.ReadFile = [&text](const std::string& path) -> std::optional<std::string> {
    if (path == "part.xacro" || path == "part.yaml") return text;
    return std::nullopt;
  };
  options.Args = {{"flag", "true"}, {"size", "2"}};
  // Small limits keep every run short; the limits themselves are what is tested.
  options.MaxElements = 20000;
  options.MaxTextBytes = 1 << 20;
  TXacroResult result;
  try {
    result = ExpandXacro(text, "robot.xacro", options);
  } catch (const EInvalidVectorFile&) {
    return 0;
  }
  TGLActor actor;
  actor.Import.OnWarning = [](const std::string&) {};
  std::istringstream urdf(result.Text);
  try {
    ReadURDFText(actor, "robot.xacro", urdf, actor.Import);
  } catch (const EInvalidVectorFile&) {}
  return 0;
}
