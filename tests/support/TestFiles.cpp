#include "support/TestFiles.h"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <system_error>

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TTestFolder::TTestFolder(const std::string& name)
    : path_(std::filesystem::temp_directory_path() / ("tolvay-" + name + "-" + std::to_string(::getpid()))) {
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
}

TTestFolder::~TTestFolder() {
  // A destructor must not throw: a folder that cannot be removed stays behind.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}
