#include "Platform/FileStream.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Platform/Errors.h"
#include "Platform/FileFolder.h"

namespace {

TFileStreamHook& Hook() {
  static TFileStreamHook hook;
  return hook;
}

bool FileExists(const std::string& fileName) {
  std::error_code error;
  const auto status = std::filesystem::status(ResolvedFileName(fileName), error);
  return !error && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

std::string WithoutFolder(const std::string& fileName) {
  const auto separator = fileName.find_last_of("/\\:");
  return separator == std::string::npos ? fileName : fileName.substr(separator + 1);
}

}  // namespace

void SetFileStreamHook(TFileStreamHook hook) { Hook() = std::move(hook); }

std::unique_ptr<std::iostream> CreateFileStream(const std::string& fileName, TFileStreamMode mode) {
  if (Hook()) return Hook()(fileName, mode);
  if (mode != fmCreate && !FileExists(fileName)) throw Exception("File not found: \"" + fileName + "\"");
  const auto openMode = mode == fmCreate ? std::ios::in | std::ios::out | std::ios::trunc | std::ios::binary
                                         : std::ios::in | std::ios::binary;
  auto stream = std::make_unique<std::fstream>();
  errno = 0;
  stream->open(ResolvedFileName(fileName), openMode);
  if (!stream->is_open()) throw EFOpenError(fileName, errno != 0 ? std::strerror(errno) : "Cannot open the file");
  return stream;
}

std::string_view StreamClassName(const std::ios& stream) {
  if (dynamic_cast<const std::fstream*>(&stream) != nullptr || dynamic_cast<const std::ifstream*>(&stream) != nullptr ||
      dynamic_cast<const std::ofstream*>(&stream) != nullptr)
    return "TFileStream";
  if (dynamic_cast<const std::stringstream*>(&stream) != nullptr ||
      dynamic_cast<const std::istringstream*>(&stream) != nullptr ||
      dynamic_cast<const std::ostringstream*>(&stream) != nullptr)
    return "TStringStream";
  return "TStream";
}

void TDataFile::SaveToStream(std::ostream& stream) {
  throw EAssertionFailed(
      "Export for " + std::string(ClassName()) + " to " + std::string(StreamClassName(stream)) + " not available.",
      SourceUnitName(__FILE__), __LINE__);
}

void TDataFile::LoadFromFile(const std::string& fileName) {
  SourceName = WithoutFolder(fileName);
  auto stream = CreateFileStream(fileName, fmOpenRead);
  LoadFromStream(*stream);
}

void TDataFile::SaveToFile(const std::string& fileName) {
  SourceName = WithoutFolder(fileName);
  auto stream = CreateFileStream(fileName, fmCreate);
  SaveToStream(*stream);
  FlushWrittenStream(*stream);
}

void FlushWrittenStream(std::ostream& stream) {
  // A full disk shows only here; a silently short file would lose the user's data.
  stream.flush();
  if (!stream) throw Exception("Stream write error");
}
