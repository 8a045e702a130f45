#include "Platform/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "Platform/Errors.h"

namespace fs = std::filesystem;

namespace {

[[noreturn]] void FailWrite(const std::string& fileName, int error) {
  throw Exception("Cannot write file \"" + fileName + "\". " + std::strerror(error));
}

// Writes every byte and closes the descriptor; 0 or the error number.
int WriteAndClose(int descriptor, std::string_view bytes) {
  int error = 0;
  for (size_t written = 0; written < bytes.size();) {
    const ssize_t count = ::write(descriptor, bytes.data() + written, bytes.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      error = count < 0 ? errno : EIO;
      break;
    }
    written += static_cast<size_t>(count);
  }
  // A full disk may show only when the data reach it.
  if (error == 0 && ::fsync(descriptor) != 0 && errno != EINVAL) error = errno;
  if (::close(descriptor) != 0 && error == 0) error = errno;
  return error;
}

std::string FolderOf(const std::string& fileName) {
  const std::string folder = fs::path(fileName).parent_path().string();
  return folder.empty() ? "." : folder;
}

}  // namespace

std::string WriteFileWhole(const std::string& fileName, std::string_view bytes) {
  // A pipe, a terminal or a device (/dev/stdout, /dev/null) is written as it is: it has no
  // contents to keep, and replacing its name would replace the device.
  struct stat status {};
  if (::stat(fileName.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
    const int descriptor = ::open(fileName.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) return std::strerror(errno);
    if (::fstat(descriptor, &status) != 0 || S_ISREG(status.st_mode)) {
      ::close(descriptor);
      return "it changed into a file while it was opened";
    }
    const int error = WriteAndClose(descriptor, bytes);
    return error == 0 ? std::string() : std::strerror(error);
  }
  std::string temporary = FolderOf(fileName) + "/." + fs::path(fileName).filename().string() + ".XXXXXX";
  const int descriptor = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (descriptor < 0) return std::strerror(errno);
  // The mode a plain creation would give (0666 less the umask), not mkostemp's 0600.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(descriptor, 0666 & ~mask);
  int error = WriteAndClose(descriptor, bytes);
  if (error == 0 && ::rename(temporary.c_str(), fileName.c_str()) != 0) error = errno;
  if (error == 0) return {};
  ::unlink(temporary.c_str());
  return std::strerror(error);
}

std::string WriteNewFile(const std::string& fileName, std::string_view bytes) {
  const int descriptor = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (descriptor < 0) return std::strerror(errno);
  const int error = WriteAndClose(descriptor, bytes);
  if (error == 0) return {};
  ::unlink(fileName.c_str());
  return std::strerror(error);
}

TWholeFileFolder::TWholeFileFolder(const std::string& fileName) : fileName_(fileName) {
  // A device or a pipe at the name would be replaced by the file: refused.
  struct stat status {};
  if (::stat(fileName.c_str(), &status) == 0 && !S_ISREG(status.st_mode))
    throw Exception("Cannot write file \"" + fileName + "\". " +
                    (S_ISDIR(status.st_mode) ? std::strerror(EISDIR) : "not a regular file"));
  std::string folder = FolderOf(fileName) + "/.tolvay-XXXXXX";
  if (::mkdtemp(folder.data()) == nullptr) FailWrite(fileName, errno);
  folder_ = folder;
  temporary_ = folder_ + "/" + fs::path(fileName).filename().string();
}

TWholeFileFolder::~TWholeFileFolder() {
  std::error_code error;
  fs::remove_all(folder_, error);
}

std::string TWholeFileFolder::Commit() {
  const int descriptor = ::open(temporary_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (descriptor < 0) return std::strerror(errno);
  // Written by another program: on the disk before it replaces the target.
  const int synced = ::fsync(descriptor) == 0 || errno == EINVAL ? 0 : errno;
  ::close(descriptor);
  if (synced != 0) return std::strerror(synced);
  if (::rename(temporary_.c_str(), fileName_.c_str()) != 0) return std::strerror(errno);
  return {};
}
