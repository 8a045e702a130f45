// Reading the files a test or the program under test has written, and folders to write them in.
#pragma once

#include <filesystem>
#include <string>

// The whole file as bytes ("" when it cannot be read).
std::string ReadFile(const std::filesystem::path& path);

// A folder of the test's own, "tolvay-NAME-PID" below the system's temporary folder: made
// empty when the object is made (whatever an earlier process of the same number left there) and
// removed with everything in it when the object goes, also when an assertion ends the test early.
class TTestFolder {
public:
  explicit TTestFolder(const std::string& name);
  ~TTestFolder();
  TTestFolder(const TTestFolder&) = delete;
  TTestFolder& operator=(const TTestFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

private:
  std::filesystem::path path_;
};
