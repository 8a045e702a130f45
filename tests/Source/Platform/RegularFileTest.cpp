// Reading what a model names: regular files whole, within their cap; folders, devices, FIFOs
// and links to them refused at once with the reason, a file grown past the cap refused too.
#include "Platform/RegularFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "Platform/Errors.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;

namespace {

std::string Error(const std::string& fileName, std::uint64_t maxBytes) {
  try {
    ReadRegularFile(fileName, maxBytes);
  } catch (const EFOpenError& error) {
    return error.Message();
  }
  return "no error";
}

TEST(RegularFile, OnlyRegularFilesWithinTheCapAreRead) {
  const TTestFolder scratch("regular-file");
  const fs::path& folder = scratch.Path();
  const std::string text = (folder / "text").string(), fifo = (folder / "fifo").string(),
                    toZero = (folder / "to-zero").string(), sparse = (folder / "sparse").string();
  std::ofstream(text, std::ios::binary) << "four";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", toZero);
  // 1 GiB and one byte, of which nothing is stored.
  std::ofstream(sparse, std::ios::binary).close();
  fs::resize_file(sparse, (std::uint64_t{1} << 30) + 1);
  const auto quoted = [](const std::string& name) { return "Cannot open file \"" + name + "\". "; };
  struct TRow {
    std::string name;
    std::uint64_t maxBytes;
    std::string message;
  } rows[] = {
      {text, 4, "no error"},
      {text, 3, quoted(text) + "larger than 3 bytes"},
      {(folder / "missing").string(), 100, quoted((folder / "missing").string()) + "No such file or directory"},
      {folder.string(), 100, quoted(folder.string()) + "Is a directory"},
      // Endless: read, it would run until memory ran out.
      {"/dev/zero", 100, quoted("/dev/zero") + "not a regular file"},
      {toZero, 100, quoted(toZero) + "not a regular file"},
      // Without a writer an open for reading waits for one: it must not.
      {fifo, 100, quoted(fifo) + "not a regular file"},
      {sparse, std::uint64_t{1} << 30, quoted(sparse) + "larger than 1073741824 bytes"},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Error(row.name, row.maxBytes), row.message);
  }
  EXPECT_EQ(ReadRegularFile(text, 4), (std::vector<std::uint8_t>{'f', 'o', 'u', 'r'}));
}

TEST(RegularFile, AFileGrownPastTheCapSinceTheOpenIsRefused) {
  const TTestFolder scratch("regular-file");
  const fs::path& folder = scratch.Path();
  const std::string name = (folder / "growing").string();
  std::ofstream(name, std::ios::binary) << "12";
  const TRegularFile file(name);
  EXPECT_EQ(file.Size(), 2u);
  std::ofstream(name, std::ios::binary | std::ios::app) << "345";
  EXPECT_EQ(file.ReadAll(5).size(), 5u);
  try {
    file.ReadAll(4);
    ADD_FAILURE() << "no error";
  } catch (const EFOpenError& error) {
    EXPECT_EQ(error.Message(), "Cannot open file \"" + name + "\". larger than 4 bytes");
  }
}

}  // namespace
