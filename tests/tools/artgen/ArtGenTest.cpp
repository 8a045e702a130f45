// The generator writes the committed assets again, byte for byte, and nothing else.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <set>
#include <stdexcept>

#include <stdlib.h>

#include "ArtGen.h"
#include "ArtworkFiles.h"

namespace fs = std::filesystem;

namespace {

// A fresh folder of its own under the system's temporary folder, removed again at the end.
class TTempFolder {
public:
  TTempFolder() {
    std::string pattern = (fs::temp_directory_path() / "artgen-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    path_ = pattern;
  }
  ~TTempFolder() { fs::remove_all(path_); }
  const fs::path& Path() const { return path_; }

private:
  fs::path path_;
};

std::uint32_t Le32(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint8_t>(bytes[at]) | static_cast<std::uint8_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint8_t>(bytes[at + 2]) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 3])) << 24;
}

}  // namespace

TEST(ArtGen, RegeneratingGivesTheCommittedFilesByteForByte) {
  TTempFolder folder;
  artgen::GenerateArtwork(folder.Path());
  for (const std::string& name : artgen::ArtworkFileNames()) {
    SCOPED_TRACE(name);
    const std::string made = ReadFile(folder.Path() / name);
    const std::string committed = ReadFile(AssetsFolder() / name);
    ASSERT_FALSE(made.empty());
    EXPECT_EQ(made.size(), committed.size());
    EXPECT_TRUE(made == committed) << "differs from assets/" << name << "; rerun artgen assets";
  }
}

TEST(ArtGen, AssetsHoldExactlyTheGeneratedFiles) {
  std::set<std::string> expected;
  for (const std::string& name : artgen::ArtworkFileNames()) expected.insert(name);
  std::set<std::string> present;
  for (const auto& entry : fs::directory_iterator(AssetsFolder())) present.insert(entry.path().filename().string());
  EXPECT_EQ(present, expected);
  // The model, its animation, two textures, 13 face layers besides the base face, the banner.
  EXPECT_EQ(expected.size(), 2u + 2u + 13u + 1u);
}

TEST(ArtGen, EveryPictureIsAnUncompressed24BitWindowsBitmap) {
  struct TSize {
    const char* Name;
    int Width, Height;
  };
  // Sizes that matter: the textures and the banner are fixed; layers must fit the face.
  const TSize fixed[] = {{"tolvay101.bmp", 256, 256}, {"tolvay102.bmp", 256, 256}, {"banner.bmp", 378, 128}};
  for (const std::string& name : artgen::ArtworkFileNames()) {
    if (!name.ends_with(".bmp")) continue;
    SCOPED_TRACE(name);
    const std::string bytes = ReadFile(AssetsFolder() / name);
    ASSERT_GE(bytes.size(), 54u);
    EXPECT_EQ(bytes.substr(0, 2), "BM");
    EXPECT_EQ(Le32(bytes, 2), bytes.size());
    EXPECT_EQ(static_cast<std::uint8_t>(bytes[28]) | static_cast<std::uint8_t>(bytes[29]) << 8, 24);  // bits per pixel
    EXPECT_EQ(Le32(bytes, 30), 0u);                                                                   // no compression
    const TBitmap picture = LoadAsset(name);
    for (const TSize& s : fixed)
      if (name == s.Name) {
        EXPECT_EQ(picture.Width(), s.Width);
        EXPECT_EQ(picture.Height(), s.Height);
      }
  }
}
