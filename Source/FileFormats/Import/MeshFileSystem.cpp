/*
 * Answers assimp's file requests from memory: Open reads the whole file within the context's limit
 * and hands out a stream over a copy of its bytes.
 */
#include "FileFormats/Import/MeshFileSystem.h"

#include <assimp/MemoryIOWrapper.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "FileFormats/Import/ModelImport.h"
#include "Platform/Errors.h"
#include "Platform/RegularFile.h"

bool TMeshFileSystem::Exists(const char* fileName) const {
  std::error_code error;
  return std::filesystem::is_regular_file(context_.Resolve(fileName), error);
}

Assimp::IOStream* TMeshFileSystem::Open(const char* fileName, const char* mode) {
  if (std::strpbrk(mode, "wa+") != nullptr) return nullptr;
  try {
    const std::vector<std::uint8_t> bytes = ReadRegularFile(context_.Resolve(fileName), context_.MaxFileBytes);
    // The stream takes over this buffer and frees it with delete[], which is why it is a plain
    // array; Close then only deletes the stream.
    auto* buffer = new std::uint8_t[std::max<size_t>(bytes.size(), 1)];
    std::copy(bytes.begin(), bytes.end(), buffer);
    return new Assimp::MemoryIOStream(buffer, bytes.size(), true);
  } catch (const EFOpenError&) {
    return nullptr;
  }
}

void TMeshFileSystem::Close(Assimp::IOStream* stream) { delete stream; }
