#include "Platform/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Platform/Errors.h"
#include "Platform/FileFolder.h"

TRegularFile::TRegularFile(const std::string& fileName) : fileName_(fileName) {
  // O_NONBLOCK: opening a FIFO without a writer returns at once instead of waiting for one.
  descriptor_ = ::open(ResolvedFileName(fileName).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor_ < 0) throw EFOpenError(fileName, std::strerror(errno));
  struct stat status {};
  const int statResult = ::fstat(descriptor_, &status);
  const int statError = errno;
  if (statResult != 0 || !S_ISREG(status.st_mode)) {
    ::close(descriptor_);
    if (statResult != 0) throw EFOpenError(fileName, std::strerror(statError));
    throw EFOpenError(fileName, S_ISDIR(status.st_mode) ? std::strerror(EISDIR) : "not a regular file");
  }
  size_ = static_cast<std::uint64_t>(status.st_size);
}

TRegularFile::~TRegularFile() { ::close(descriptor_); }

void TRegularFile::ReadPieces(std::uint64_t maxBytes,
                              const std::function<void(std::span<const std::uint8_t>)>& take) const {
  const auto tooLarge = [&] { return EFOpenError(fileName_, "larger than " + std::to_string(maxBytes) + " bytes"); };
  if (size_ > maxBytes) throw tooLarge();
  std::uint8_t piece[65536];
  for (std::uint64_t read = 0;;) {
    const ssize_t got = ::pread(descriptor_, piece, sizeof piece, static_cast<off_t>(read));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw EFOpenError(fileName_, std::strerror(errno));
    if (got == 0) return;
    read += static_cast<std::uint64_t>(got);
    if (read > maxBytes) throw tooLarge();  // grown since the open
    take({piece, static_cast<size_t>(got)});
  }
}

std::vector<std::uint8_t> TRegularFile::ReadAll(std::uint64_t maxBytes) const {
  std::vector<std::uint8_t> bytes;
  if (size_ <= maxBytes) bytes.reserve(static_cast<size_t>(size_));
  ReadPieces(maxBytes,
             [&](std::span<const std::uint8_t> piece) { bytes.insert(bytes.end(), piece.begin(), piece.end()); });
  return bytes;
}

std::vector<std::uint8_t> ReadRegularFile(const std::string& fileName, std::uint64_t maxBytes) {
  return TRegularFile(fileName).ReadAll(maxBytes);
}
