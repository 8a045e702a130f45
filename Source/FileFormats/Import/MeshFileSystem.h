// The files assimp opens for a mesh (the mesh itself, the material and picture files it names)
// come through here: only regular files, opened without blocking, each at most the model size
// limit, relative names below the import context's folder, and nothing written.
#pragma once

#include <assimp/IOSystem.hpp>

#include "Scene/ImportContext.h"

class TMeshFileSystem : public Assimp::IOSystem {
public:
  // The context must outlive the file system.
  explicit TMeshFileSystem(const TImportContext& context) : context_(context) {}

  bool Exists(const char* fileName) const override;
  char getOsSeparator() const override { return '/'; }
  // The whole file in memory, or null (assimp's "cannot open") for what cannot be read.
  Assimp::IOStream* Open(const char* fileName, const char* mode) override;
  void Close(Assimp::IOStream* stream) override;

private:
  const TImportContext& context_;
};
