// Writes <out-dir>/<name>.glsm for each SMD model given, skipping models that do not read:
// seeds for the archive reader's fuzz target, made fresh so none live in the repository.
#include <cstdio>
#include <filesystem>

#include "Scene/Actor.h"
#include "Platform/Errors.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_glsm_seeds <out-dir> <model.smd>...\n");
    return 2;
  }
  const std::filesystem::path out = argv[1];
  int written = 0;
  for (int i = 2; i < argc; ++i) {
    try {
      TGLActor actor;
      actor.LoadModelFile(argv[i]);
      actor.SaveModelFile((out / std::filesystem::path(argv[i]).stem()).string() + ".glsm");
      ++written;
    } catch (const Exception& e) {
      std::fprintf(stderr, "make_glsm_seeds: %s: %s\n", argv[i], e.Message().c_str());
    }
  }
  std::printf("make_glsm_seeds: %d archives\n", written);
  return 0;
}
