// The folder relative file names are read from: how names resolve, and that the readers open
// relative names there while the working directory stays where it is.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "Platform/Bitmap.h"
#include "Platform/Errors.h"
#include "Platform/FileFolder.h"
#include "Platform/FileStream.h"
#include "Platform/RegularFile.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;

TEST(FileFolder, RelativeNamesResolveBelowTheFolder) {
  struct TCase {
    const char* folder;
    const char* name;
    const char* resolved;
  } const cases[] = {
      {"", "skin.bmp", "skin.bmp"},
      {"/models/arm", "skin.bmp", "/models/arm/skin.bmp"},
      {"/models/arm/", "textures/skin.bmp", "/models/arm/textures/skin.bmp"},
      {"/models/arm", "../shared/skin.bmp", "/models/arm/../shared/skin.bmp"},
      {"/models/arm", "/elsewhere/skin.bmp", "/elsewhere/skin.bmp"},
      {"/models/arm", "", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.folder << " + " << c.name);
    const TFileFolderScope scope(c.folder);
    EXPECT_EQ(ResolvedFileName(c.name), c.resolved);
  }
  EXPECT_EQ(FileFolder(), "");
}

// Files named relative to the folder are read from it by every reader, and scopes nest.
TEST(FileFolder, ReadersOpenRelativeNamesInTheFolderNotTheWorkingDirectory) {
  const TTestFolder scratch("file-folder");
  const fs::path& folder = scratch.Path();
  fs::create_directories(folder / "inner");
  std::ofstream(folder / "note.txt") << "outer";
  std::ofstream(folder / "inner" / "note.txt") << "inner";
  TBitmap(2, 2, TPixelFormat::RGB8).SaveToFile((folder / "tiny.bmp").string());
  const fs::path workingDirectory = fs::current_path();
  {
    const TFileFolderScope outer(folder.string());
    const std::vector<std::uint8_t> bytes = ReadRegularFile("note.txt", 100);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "outer");
    EXPECT_EQ(TBitmap::LoadFromFile("tiny.bmp").Width(), 2);
    std::string text;
    *CreateFileStream("note.txt", fmOpenRead) >> text;
    EXPECT_EQ(text, "outer");
    {
      const TFileFolderScope inner((folder / "inner").string());
      const std::vector<std::uint8_t> innerBytes = ReadRegularFile("note.txt", 100);
      EXPECT_EQ(std::string(innerBytes.begin(), innerBytes.end()), "inner");
    }
    EXPECT_EQ(FileFolder(), folder.string());
    // Messages keep the name as given.
    try {
      ReadRegularFile("missing.txt", 100);
      ADD_FAILURE() << "no error";
    } catch (const EFOpenError& error) {
      EXPECT_NE(std::string(error.what()).find("\"missing.txt\""), std::string::npos) << error.what();
    }
  }
  EXPECT_EQ(fs::current_path(), workingDirectory);
  EXPECT_THROW(ReadRegularFile("note.txt", 100), EFOpenError);  // not in the working directory
}
