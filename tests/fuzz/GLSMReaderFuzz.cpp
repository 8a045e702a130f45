// libFuzzer target for the binary archive reader, reached the way the programs reach it: through
// the mesh format registry by the ".glsm" extension. Any bytes must end in an archive error or a
// mesh object list; an accepted list must write itself back and read that again unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "Scene/Actor.h"
#include "Scene/BaseMesh.h"
#include "Platform/Errors.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TGLActor actor;
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  try {
    actor.LoadModelStream("fuzz.glsm", in);
  } catch (const Exception&) {
    return 0;
  }
  const std::string written = actor.MeshObjects().SaveToString();
  TGLBaseMesh again;
  std::istringstream back(written);
  try {
    again.LoadModelStream("again.glsm", back);
  } catch (const Exception&) {
    std::abort();  // what was written must read back
  }
  if (again.MeshObjects().SaveToString() != written) std::abort();
  return 0;
}
