// libFuzzer target for the glTF reader (tinygltf and the reader's own checks): text glTF or
// binary glb by the first bytes. Any input must end in EInvalidVectorFile or a model: never a
// crash, a leak, undefined behaviour or another kind of exception. A model read is drawn in each
// of its frames, so the skinning meets whatever bindings and poses the reader made.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "Scene/Actor.h"
#include "FileFormats/GLTF/GLFileGLTF.h"
#include "FileFormats/Import/ModelImport.h"
#include "Platform/Errors.h"
#include "Skeleton/Skeleton.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TGLActor actor;
  actor.Import.OnWarning = [](const std::string&) {};
  actor.Import.MaxFileBytes = 1 << 20;
  TGLGLTFVectorFile reader(&actor);
  reader.SourceName = "fuzz.gltf";
  reader.MaxFrameBytes = 1 << 22;
  reader.MaxMorphBytes = 1 << 22;
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  try {
    reader.ReadModel(in);
  } catch (const EInvalidVectorFile&) {
    return 0;
  }
  TSkeleton& skeleton = actor.MeshSkeleton();
  for (int frame = 0; frame < skeleton.PoseFrames().Count() && frame < 64; ++frame) {
    skeleton.SetCurrentPoseFrom(*skeleton.PoseFrames().Items(frame));
    skeleton.ApplyPoseToMeshes(true);
  }
  return 0;
}
