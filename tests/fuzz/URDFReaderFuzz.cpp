// libFuzzer target for the URDF reader (urdfdom, TinyXML and the reader's own checks), and for
// the marking of Collada parts without a material on the same bytes. Any input
// must end in EInvalidVectorFile or a robot: never a crash, a leak, undefined behaviour or
// another kind of exception. A robot read is posed through every joint, limits and mimics
// included.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "Scene/Actor.h"
#include "FileFormats/Import/ColladaParts.h"
#include "FileFormats/URDF/GLFileURDF.h"
#include "FileFormats/Import/ModelImport.h"
#include "Platform/Errors.h"
#include "Skeleton/Skeleton.h"

// urdfdom leaves the links and joints of a robot it refuses (a missing link, a cycle) behind,
// inside the library; leaks of our own code are still reported.
extern "C" const char* __lsan_default_suppressions() { return "leak:liburdfdom_model.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The same bytes as a Collada mesh whose parts may lack materials.
  (void)MarkColladaPartsWithoutMaterial(std::string(reinterpret_cast<const char*>(data), size));
  TGLActor actor;
  actor.Import.OnWarning = [](const std::string&) {};
  TGLURDFVectorFile reader(&actor);
  reader.SourceName = "fuzz.urdf";
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  try {
    reader.ReadModel(in);
  } catch (const EInvalidVectorFile&) {
    return 0;
  }
  TSkeleton& skeleton = actor.MeshSkeleton();
  for (size_t j = 0; j < skeleton.Joints.size(); ++j)
    for (double value : {-1e9, -0.5, 0.25, 1e9}) SetJointValue(skeleton, static_cast<int>(j), value);
  return 0;
}
