#include "Platform/MaterialLibrary.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Platform/Errors.h"

namespace {

std::filesystem::path TestDir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  auto dir = std::filesystem::path(::testing::TempDir()) /
             (std::string("tolvay-") + info->test_suite_name() + "-" + info->name());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

void ExpectTextureMaterialSettings(TGLLibMaterial& material) {
  ASSERT_TRUE(material.Material.HasTexture());
  const TGLTexture& texture = material.Material.Texture();
  EXPECT_FALSE(texture.Disabled());
  EXPECT_EQ(texture.MinFilter(), miLinearMipmapLinear);
  EXPECT_EQ(texture.MagFilter(), maLinear);
  EXPECT_EQ(texture.TextureMode(), tmModulate);
  EXPECT_EQ(texture.ImageClassName(), "TGLPersistentImage");
}

}  // namespace

TEST(MaterialLibrary, FindMaterialMatchesNamesExactly) {
  TGLMaterialLibrary library;
  library.Materials.Add("tolvay101.bmp");
  library.Materials.Add("Tolvay101.bmp");
  library.Materials.Add("");
  library.Materials.Add("tolvay101.bmp");  // a later duplicate is never found
  const struct {
    const char* name;
    int index;  // -1: none
  } cases[] = {{"tolvay101.bmp", 0},   {"Tolvay101.bmp", 1}, {"TOLVAY101.BMP", -1}, {"", 2},
               {"tolvay101.bmp ", -1}, {"tolvay101", -1},    {"tolvay102.bmp", -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TGLLibMaterial* found = library.FindMaterial(c.name);
    if (c.index < 0) {
      EXPECT_EQ(found, nullptr);
    } else {
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(found, &library.Materials[c.index]);
      EXPECT_EQ(found->Index(), c.index);
      EXPECT_EQ(found->Library(), &library);
    }
  }
  try {
    library.Materials[4];
    ADD_FAILURE() << "no error";
  } catch (const EListError& e) {
    EXPECT_EQ(e.Message(), "List index out of bounds (4)");
  }
}

TEST(MaterialLibrary, CreateTextureMaterialLoadsThePicture) {
  const auto dir = TestDir();
  const std::string file = (dir / "face.bmp").string();
  TBitmap picture(3, 2, TPixelFormat::RGB8, {10, 20, 30, 255});
  picture.SetPixel(2, 1, {200, 100, 50, 255});
  picture.SaveToFile(file);

  TGLMaterialLibrary library;
  TGLLibMaterial& material = library.CreateTextureMaterial("face", file);
  EXPECT_EQ(library.Materials.Count(), 1);
  EXPECT_EQ(library.FindMaterial("face"), &material);
  ExpectTextureMaterialSettings(material);
  EXPECT_TRUE(material.Material.Texture().Image().Picture() == picture);
  EXPECT_TRUE(material.Material.Texture().IsChanged());

  // No file name: the material exists without a picture and nothing is opened.
  TGLLibMaterial& blank = library.CreateTextureMaterial("null.bmp", "");
  ExpectTextureMaterialSettings(blank);
  EXPECT_TRUE(blank.Material.Texture().Image().Picture().Empty());
  EXPECT_EQ(library.Materials.Count(), 2);
}

TEST(MaterialLibrary, CreateTextureMaterialFailsAfterAppending) {
  const auto dir = TestDir();
  const std::string notBitmap = (dir / "notes.bmp").string();
  std::ofstream(notBitmap) << "plain text";
  const struct {
    std::string file;
    std::string message;
  } cases[] = {
      {"tolvay-no-such-texture.bmp", "Could not open file: tolvay-no-such-texture.bmp"},
      {(dir / "absent.bmp").string(), "Could not open file: " + (dir / "absent.bmp").string()},
      {notBitmap, "Data is not a bitmap (" + notBitmap + ")"},
  };
  TGLMaterialLibrary library;
  int expectedCount = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    try {
      library.CreateTextureMaterial(c.file, c.file);
      ADD_FAILURE() << "no error";
    } catch (const ETexture& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
    ++expectedCount;
    EXPECT_EQ(library.Materials.Count(), expectedCount);
    TGLLibMaterial* material = library.FindMaterial(c.file);
    ASSERT_NE(material, nullptr);
    ExpectTextureMaterialSettings(*material);
    EXPECT_TRUE(material->Material.Texture().Image().Picture().Empty());
  }
}

TEST(MaterialLibrary, TellsRegisteredClientsWhenItGoesAway) {
  int first = 0, second = 0;
  {
    TGLMaterialLibrary library;
    library.AddFreeNotification(&first, [&] { ++first; });
    library.AddFreeNotification(&second, [&] { ++second; });
    library.AddFreeNotification(&first, [&] { first += 10; });  // replaces the first registration
    library.RemoveFreeNotification(&second);
  }
  EXPECT_EQ(first, 10);
  EXPECT_EQ(second, 0);
}

TEST(Texture, ImageAlphaModes) {
  TBitmap picture(5, 1, TPixelFormat::RGBA8);
  const TColor32 pixels[] = {{0, 0, 0, 200}, {1, 0, 0, 50}, {0, 0, 1, 0}, {30, 60, 91, 9}, {255, 255, 255, 100}};
  for (int x = 0; x < 5; ++x) picture.SetPixel(x, 0, pixels[x]);
  const struct {
    TGLTextureImageAlpha mode;
    std::uint8_t alpha[5];
  } cases[] = {
      {tiaDefault, {200, 50, 0, 9, 100}},
      {tiaOpaque, {255, 255, 255, 255, 255}},
      {tiaSuperBlackTransparent, {0, 255, 255, 255, 255}},
      {tiaAlphaFromIntensity, {0, 0, 0, 60, 255}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    const TBitmap result = ApplyImageAlpha(picture, c.mode);
    ASSERT_EQ(result.Format(), TPixelFormat::RGBA8);
    for (int x = 0; x < 5; ++x) {
      const TColor32 expected{pixels[x].r, pixels[x].g, pixels[x].b, c.alpha[x]};
      EXPECT_EQ(result.Pixel(x, 0), expected) << "pixel " << x;
    }
  }
  // A picture without alpha is opaque by default.
  EXPECT_EQ(ApplyImageAlpha(TBitmap(1, 1, TPixelFormat::RGB8, {0, 0, 0, 0}), tiaDefault).Pixel(0, 0),
            (TColor32{0, 0, 0, 255}));
}

TEST(Texture, MarkingTheImageChangedCallsOnChange) {
  TGLTexture texture;
  int notified = 0;
  texture.OnChange = [&] { ++notified; };
  texture.Image().NotifyChange();
  texture.Image().NotifyChange();
  EXPECT_EQ(notified, 2);
}
