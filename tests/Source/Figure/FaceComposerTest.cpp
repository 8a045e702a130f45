#include "Figure/FaceComposer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <unistd.h>

#include "Motors/MotorDispatch.h"
#include "Platform/Errors.h"
#include "Platform/MaterialLibrary.h"
#include "Skeleton/Skeleton.h"
#include "support/FigureSkeleton.h"

namespace fs = std::filesystem;

namespace {

constexpr TColor32 cWhite{255, 255, 255, 255};
constexpr TColor32 cSkin{230, 180, 150, 255};
constexpr TColor32 cHole{0, 0, 0, 255};  // the base face's key colour
constexpr TColor32 cEyeBackground{200, 220, 255, 255};
constexpr TColor32 cPupil{20, 30, 40, 255};
constexpr TColor32 cOverlay{255, 0, 0, 255};
constexpr TColor32 cLayerKey{0, 255, 0, 255};  // key colour of the other layers

TColor32 MouthColour(int n) { return {static_cast<std::uint8_t>(40 * n), 100, 0, 255}; }
TColor32 EyeColour(int n) { return {0, 100, static_cast<std::uint8_t>(40 * n), 255}; }

// Makes a fresh directory current for the test's lifetime and goes back afterwards.
class CurrentDirectory {
public:
  CurrentDirectory() : previous_(fs::current_path()) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    path_ = fs::path(::testing::TempDir()) /
            (std::string("tolvay-") + info->test_suite_name() + "-" + info->name() + "-" + std::to_string(::getpid()));
    fs::remove_all(path_);
    fs::create_directories(path_);
    fs::current_path(path_);
  }
  ~CurrentDirectory() {
    fs::current_path(previous_);
    fs::remove_all(path_);
  }

private:
  fs::path previous_;
  fs::path path_;
};

TBitmap Filled(int width, int height, TColor32 colour) { return TBitmap(width, height, TPixelFormat::RGB8, colour); }

void Fill(TBitmap& bitmap, int x0, int y0, int x1, int y1, TColor32 colour) {
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) bitmap.SetPixel(x, y, colour);
}

// The 14 face layers, small and distinct enough to tell every layer apart in the result:
// - base face: skin, with a keyed hole over columns 0..119, rows 90..179 (and a stray pixel of
//   the key colour at (200, 20)); bottom-left pixel black, its key.
// - eye background 48 x 24 (drawn at (24, 120)); its bottom-left pixel green (key).
// - pupils 8 x 8, green, pupil pixels at (5, 5) and (1, 1).
// - overlay 16 x 8, green, one red pixel at (15, 0), so the base face turns red at (39, 120).
// - mouth n: 8 x 4 of its colour, bottom-left green; eyes n: 4 x 4 of its colour, bottom-left green.
void WriteFaceLayers() {
  TBitmap face = Filled(256, 256, cSkin);
  Fill(face, 0, 90, 120, 180, cHole);
  face.SetPixel(0, 255, cHole);
  face.SetPixel(200, 20, cHole);
  face.SaveToFile("tolvay102.bmp");

  TBitmap background = Filled(48, 24, cEyeBackground);
  background.SetPixel(0, 23, cLayerKey);
  background.SaveToFile("tolvay102yd.bmp");

  TBitmap pupils = Filled(8, 8, cLayerKey);
  pupils.SetPixel(5, 5, cPupil);
  pupils.SetPixel(1, 1, cPupil);
  pupils.SaveToFile("tolvay102yz.bmp");

  TBitmap overlay = Filled(16, 8, cLayerKey);
  overlay.SetPixel(15, 0, cOverlay);
  overlay.SaveToFile("tolvay102ym.bmp");

  for (int n = 1; n <= 5; ++n) {
    TBitmap mouth = Filled(8, 4, MouthColour(n));
    mouth.SetPixel(0, 3, cLayerKey);
    mouth.SaveToFile("tolvay102z" + std::to_string(n) + ".bmp");
    TBitmap eyes = Filled(4, 4, EyeColour(n));
    eyes.SetPixel(0, 3, cLayerKey);
    eyes.SaveToFile("tolvay102y" + std::to_string(n) + ".bmp");
  }
}

// A library like the one the model loader fills, counting the face texture's change notices.
struct FaceLibrary {
  FaceLibrary() {
    library.Materials.Add("tolvay101.bmp");
    face = &library.Materials.Add("tolvay102.bmp");
    face->Material.Texture().OnChange = [this] { ++changes; };
  }
  const TBitmap& Picture() { return face->Material.Texture().Image().Picture(); }

  TGLMaterialLibrary library;
  TGLLibMaterial* face = nullptr;
  int changes = 0;
};

std::string OpenFailure(const std::string& name) {
  return "Cannot open file \"" + name + "\". No such file or directory";
}

}  // namespace

// ---- Colour-keyed drawing

TEST(DrawColorKeyed, SkipsEveryPixelOfTheBottomLeftColour) {
  TBitmap surface = Filled(6, 4, cWhite);
  TBitmap layer = Filled(3, 2, cPupil);
  layer.SetPixel(0, 1, cLayerKey);       // the key
  layer.SetPixel(2, 0, cLayerKey);       // the same colour inside the layer is skipped too
  layer.SetPixel(1, 1, {0, 255, 0, 7});  // compared without alpha: also the key
  DrawColorKeyed(surface, layer, 2, 1);

  TBitmap expected = Filled(6, 4, cWhite);
  expected.SetPixel(2, 1, cPupil);
  expected.SetPixel(3, 1, cPupil);
  expected.SetPixel(4, 2, cPupil);
  EXPECT_TRUE(surface == expected);
}

TEST(DrawColorKeyed, ClipsAtEveryEdge) {
  // A 3 x 3 layer of distinct colours with its key in the bottom-left corner.
  TBitmap layer(3, 3, TPixelFormat::RGB8);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x)
      layer.SetPixel(x, y, {static_cast<std::uint8_t>(10 + x), static_cast<std::uint8_t>(20 + y), 5, 255});
  const TColor32 key = layer.Pixel(0, 2);
  constexpr std::int64_t cFar = std::numeric_limits<std::int64_t>::max() / 2;

  const struct {
    std::int64_t x, y;
  } positions[] = {
      {-1, -1}, {-2, 0}, {3, 3},    {4, 1},     {0, 3},    {-3, 0},    {5, 0},
      {0, -3},  {0, 4},  {cFar, 0}, {-cFar, 0}, {0, cFar}, {0, -cFar}, {std::numeric_limits<std::int32_t>::max(), 1}};
  for (const auto& p : positions) {
    SCOPED_TRACE(::testing::Message() << "at (" << p.x << ", " << p.y << ")");
    TBitmap surface = Filled(5, 4, cWhite);
    DrawColorKeyed(surface, layer, p.x, p.y);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 5; ++x) {
        const std::int64_t lx = x - p.x, ly = y - p.y;
        TColor32 expected = cWhite;
        if (lx >= 0 && lx < 3 && ly >= 0 && ly < 3) {
          const TColor32 source = layer.Pixel(static_cast<int>(lx), static_cast<int>(ly));
          if (!(source == key)) expected = source;
        }
        EXPECT_EQ(surface.Pixel(x, y), expected) << "pixel (" << x << ", " << y << ")";
      }
  }

  // The ends of the 64-bit range draw nothing and overflow nothing (found by the fuzzer).
  constexpr std::int64_t cMin = std::numeric_limits<std::int64_t>::min(),
                         cMax = std::numeric_limits<std::int64_t>::max();
  const struct { std::int64_t x, y; } ends[] = {{cMin, 0}, {cMax, 0}, {0, cMin}, {0, cMax}, {cMin, cMax}, {cMax, cMin}};
  for (const auto& p : ends) {
    SCOPED_TRACE(::testing::Message() << "at (" << p.x << ", " << p.y << ")");
    TBitmap surface = Filled(5, 4, cWhite);
    DrawColorKeyed(surface, layer, p.x, p.y);
    EXPECT_TRUE(surface == Filled(5, 4, cWhite));
  }
}

// ---- Composition

TEST(ComposeFace, FirstCompositionPaintsTheLayersOverWhite) {
  CurrentDirectory dir;
  WriteFaceLayers();
  FaceLibrary lib;
  TFaceComposer composer;
  EXPECT_TRUE(composer.Image1().Empty());

  EXPECT_TRUE(composer.ComposeFace(5, 1, 0, 0, &lib.library));
  const TBitmap& face = composer.Image1();
  ASSERT_EQ(face.Width(), 256);
  ASSERT_EQ(face.Height(), 256);

  const struct {
    int x, y;
    TColor32 colour;
    const char* what;
  } pixels[] = {
      {150, 10, cSkin, "base face"},
      {200, 20, cWhite, "key colour inside the base face"},
      {0, 255, cWhite, "the base face's key pixel itself"},
      {10, 100, cWhite, "hole with nothing below"},
      {75, 130, cWhite, "hole beside the eye background"},
      {60, 130, cEyeBackground, "eye background in the hole"},
      {24, 143, cWhite, "eye background's key pixel"},
      {29, 125, cPupil, "pupil at (24 + 5, 120 + 5)"},
      {25, 121, EyeColour(5), "eyes over the pupil at (24 + 1, 120 + 1)"},
      {39, 120, cOverlay, "overlay painted into the base face at (24 + 15, 120)"},
      {38, 120, cEyeBackground, "the overlay's key leaves the base face's hole"},
      {24, 120, EyeColour(5), "eyes 5"},
      {24, 123, cEyeBackground, "eyes' key pixel"},
      {32, 170, MouthColour(1), "mouth 1"},
      {39, 173, MouthColour(1), "mouth 1, far corner"},
      {32, 173, cWhite, "mouth's key pixel"},
      {40, 170, cWhite, "beside the mouth"},
      {150, 200, cSkin, "base face below the hole"},
  };
  for (const auto& p : pixels) {
    SCOPED_TRACE(p.what);
    EXPECT_EQ(face.Pixel(p.x, p.y), p.colour) << "pixel (" << p.x << ", " << p.y << ")";
  }

  // The texture of "tolvay102.bmp" received a copy and was told to rebuild; the other did not.
  EXPECT_TRUE(lib.Picture() == face);
  EXPECT_TRUE(lib.face->Material.Texture().IsChanged());
  EXPECT_EQ(lib.changes, 1);
  EXPECT_FALSE(lib.library.Materials[0].Material.HasTexture());
}

TEST(ComposeFace, MouthAndEyeNumbersPickTheirFiles) {
  CurrentDirectory dir;
  WriteFaceLayers();
  FaceLibrary lib;
  TFaceComposer composer;
  for (int mouth = 1; mouth <= 5; ++mouth)
    for (int eye = 1; eye <= 5; ++eye) {
      SCOPED_TRACE(::testing::Message() << "eye " << eye << " mouth " << mouth);
      ASSERT_TRUE(composer.ComposeFace(eye, mouth, 0, 0, &lib.library));
      EXPECT_EQ(lib.Picture().Pixel(33, 170), MouthColour(mouth));
      EXPECT_EQ(lib.Picture().Pixel(25, 120), EyeColour(eye));
    }
  EXPECT_EQ(lib.changes, 25);
  EXPECT_EQ(TFaceComposer::MouthFileName(3), "tolvay102z3.bmp");
  EXPECT_EQ(TFaceComposer::EyeFileName(5), "tolvay102y5.bmp");
}

TEST(ComposeFace, PupilsMoveWithTheShiftAndAreClipped) {
  CurrentDirectory dir;
  WriteFaceLayers();
  const struct {
    std::int32_t shiftX, shiftY;
    int x, y;  // where the pupil pixel (5, 5) lands
  } cases[] = {{14, 24, 43, 149}, {-14, -24, 15, 101}, {0, 50, 29, 175}, {-28, 0, 1, 125}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "shift (" << c.shiftX << ", " << c.shiftY << ")");
    TFaceComposer composer;
    composer.ComposeFace(5, 1, c.shiftX, c.shiftY, nullptr);
    EXPECT_EQ(composer.Image1().Pixel(c.x, c.y), cPupil);
    // The other pupil pixel sits 4 up and 4 left of it, unless clipped away.
    if (c.x - 4 >= 0) {
      EXPECT_EQ(composer.Image1().Pixel(c.x - 4, c.y - 4), cPupil);
    }
  }

  // Shifted wholly off the picture, by any amount: nothing of the pupils is drawn.
  TFaceComposer shifted, centred;
  shifted.ComposeFace(5, 1, 232, 0, nullptr);    // pupil layer at x 256
  centred.ComposeFace(5, 1, 0, -1000, nullptr);  // pupil layer far above
  EXPECT_TRUE(shifted.Image1() == centred.Image1());
  TFaceComposer extreme;
  extreme.ComposeFace(5, 1, std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::min(),
                      nullptr);
  EXPECT_TRUE(extreme.Image1() == centred.Image1());
}

TEST(ComposeFace, BuildsOnThePreviousPicture) {
  CurrentDirectory dir;
  WriteFaceLayers();
  FaceLibrary lib;
  TFaceComposer composer;
  ASSERT_TRUE(composer.ComposeFace(5, 1, 0, 0, &lib.library));
  const TBitmap centred = lib.Picture();

  // Inside the eye background: 0 → 10 → 0 gives the same picture again.
  ASSERT_TRUE(composer.ComposeFace(5, 1, 10, 0, &lib.library));
  EXPECT_FALSE(lib.Picture() == centred);
  EXPECT_EQ(lib.Picture().Pixel(39, 125), cPupil);
  ASSERT_TRUE(composer.ComposeFace(5, 1, 0, 0, &lib.library));
  EXPECT_TRUE(lib.Picture() == centred);

  // Outside the eye background a pupil drawn earlier stays in the hole.
  ASSERT_TRUE(composer.ComposeFace(5, 1, 14, 24, &lib.library));
  ASSERT_TRUE(composer.ComposeFace(5, 1, 0, 0, &lib.library));
  EXPECT_EQ(lib.Picture().Pixel(43, 149), cPupil);
  EXPECT_EQ(lib.Picture().Pixel(29, 125), cPupil);
  EXPECT_EQ(lib.changes, 5);
}

TEST(ComposeFace, NumbersOutsideOneToFiveDoNothing) {
  CurrentDirectory dir;  // no files at all: nothing may be loaded
  FaceLibrary lib;
  TFaceComposer composer;
  const std::array<std::int32_t, 2> cases[] = {
      {0, 1}, {6, 1}, {5, 0}, {5, 6}, {-4, 10}, {1, -1}, {std::numeric_limits<std::int32_t>::min(), 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "eye " << c[0] << " mouth " << c[1]);
    EXPECT_FALSE(composer.ComposeFace(c[0], c[1], 0, 0, &lib.library));
  }
  EXPECT_TRUE(composer.Image1().Empty());
  EXPECT_TRUE(lib.Picture().Empty());
  EXPECT_EQ(lib.changes, 0);
}

TEST(ComposeFace, AMissingLayerRaisesAndLeavesTheTextureAsItWas) {
  const char* files[] = {"tolvay102yd.bmp", "tolvay102yz.bmp", "tolvay102ym.bmp",
                         "tolvay102.bmp",   "tolvay102z2.bmp", "tolvay102y3.bmp"};
  for (const char* file : files) {
    SCOPED_TRACE(file);
    CurrentDirectory dir;
    WriteFaceLayers();
    FaceLibrary lib;
    TFaceComposer composer;
    ASSERT_TRUE(composer.ComposeFace(5, 1, 0, 0, &lib.library));
    const TBitmap before = lib.Picture();

    fs::remove(file);
    try {
      composer.ComposeFace(3, 2, 0, 0, &lib.library);
      ADD_FAILURE() << "no failure raised";
    } catch (const EFOpenError& e) {
      EXPECT_EQ(e.Message(), OpenFailure(file));
    }
    EXPECT_TRUE(lib.Picture() == before);
    EXPECT_EQ(lib.changes, 1);
  }
}

TEST(ComposeFace, ALayerThatDoesNotDecodeRaisesAndLeavesTheTextureAsItWas) {
  struct Case {
    const char* what;
    void (*spoil)(const fs::path& file);
    std::string message;  // with the file name appended or inserted
  };
  const std::string name = "tolvay102z2.bmp";
  const Case cases[] = {
      {"truncated", [](const fs::path& f) { fs::resize_file(f, fs::file_size(f) - 1); },
       "Bitmap data is truncated (" + name + ")"},
      {"empty", [](const fs::path& f) { fs::resize_file(f, 0); }, "Data is not a bitmap (" + name + ")"},
      {"not a bitmap", [](const fs::path& f) { std::ofstream(f) << "P3 1 1 255 0 0 0\n"; },
       "Data is not a bitmap (" + name + ")"},
      {"a folder",
       [](const fs::path& f) {
         fs::remove(f);
         fs::create_directory(f);
       },
       "Cannot open file \"" + name + "\". Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CurrentDirectory dir;
    WriteFaceLayers();
    FaceLibrary lib;
    TFaceComposer composer;
    ASSERT_TRUE(composer.ComposeFace(5, 1, 0, 0, &lib.library));
    const TBitmap before = lib.Picture();

    c.spoil(name);
    try {
      composer.ComposeFace(5, 2, 0, 0, &lib.library);
      ADD_FAILURE() << "no failure raised";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
    EXPECT_TRUE(lib.Picture() == before);
    EXPECT_EQ(lib.changes, 1);
    // The other mouths still compose.
    EXPECT_TRUE(composer.ComposeFace(5, 3, 0, 0, &lib.library));
    EXPECT_EQ(lib.Picture().Pixel(33, 170), MouthColour(3));
  }
}

TEST(ComposeFace, AfterAFailureAnotherNumberStillComposes) {
  CurrentDirectory dir;
  WriteFaceLayers();
  fs::remove("tolvay102z2.bmp");
  FaceLibrary lib;
  TFaceComposer composer;
  ASSERT_TRUE(composer.ComposeFace(5, 1, 0, 0, &lib.library));
  const TBitmap mouth1 = lib.Picture();
  EXPECT_THROW(composer.ComposeFace(5, 2, 7, 0, &lib.library), EFOpenError);
  EXPECT_TRUE(lib.Picture() == mouth1);
  ASSERT_TRUE(composer.ComposeFace(5, 1, 7, 0, &lib.library));
  EXPECT_EQ(lib.Picture().Pixel(36, 125), cPupil);
  EXPECT_EQ(lib.Picture().Pixel(33, 170), MouthColour(1));
  EXPECT_EQ(lib.changes, 2);
}

TEST(ComposeFace, AFirstCompositionThatFailsLeavesNoPicture) {
  CurrentDirectory dir;  // no files
  TFaceComposer composer;
  try {
    composer.ComposeFace(5, 1, 0, 0, nullptr);
    ADD_FAILURE() << "no failure raised";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message(), OpenFailure("tolvay102yd.bmp"));
  }
  EXPECT_TRUE(composer.Image1().Empty());
}

TEST(ComposeFace, WithoutTheFaceMaterialBuildsThePictureOnly) {
  CurrentDirectory dir;
  WriteFaceLayers();
  TGLMaterialLibrary library;
  library.Materials.Add("tolvay101.bmp");
  library.Materials.Add("Tolvay102.bmp");  // names compare with letter case
  TFaceComposer composer;
  EXPECT_FALSE(composer.ComposeFace(5, 1, 0, 0, &library));
  EXPECT_FALSE(composer.ComposeFace(5, 1, 0, 0, nullptr));
  EXPECT_EQ(composer.Image1().Pixel(24, 120), EyeColour(5));
  for (const auto& material : library.Materials) EXPECT_FALSE(material->Material.HasTexture()) << material->Name;
}

TEST(ComposeFace, ReadsLayersWithAnAlphaChannel) {
  CurrentDirectory dir;
  WriteFaceLayers();
  TBitmap eyes(4, 4, TPixelFormat::RGBA8, {1, 2, 3, 0});
  eyes.SetPixel(1, 0, {9, 8, 7, 0});
  eyes.SaveToFile("tolvay102y4.bmp");
  TFaceComposer composer;
  composer.ComposeFace(4, 1, 0, 0, nullptr);
  EXPECT_EQ(composer.Image1().Format(), TPixelFormat::RGB8);
  EXPECT_EQ(composer.Image1().Pixel(25, 120), (TColor32{9, 8, 7, 255}));
  EXPECT_EQ(composer.Image1().Pixel(24, 120), cEyeBackground);  // the key, alpha aside
}

// ---- Face motors driving a real composition

namespace {

// The window's part: skeleton, position, face numbers, and the composer with the library.
struct ComposingFigure : TMotorTarget {
  ComposingFigure() { BuildFigureSkeleton(skeleton); }
  TSkeleton& MotorSkeleton() override { return skeleton; }
  void SetActorPositionCoordinate(int, float) override {}
  std::int32_t& FaceNumber(TFaceField field) override { return numbers[field]; }
  void ComposeFace(std::int32_t eye, std::int32_t mouth, std::int32_t shiftX, std::int32_t shiftY) override {
    composer.ComposeFace(eye, mouth, shiftX, shiftY, &lib.library);
  }

  TSkeleton skeleton;
  std::array<std::int32_t, 4> numbers{5, 1, 0, 0};  // indexed by TFaceField
  TFaceComposer composer;
  FaceLibrary lib;
};

}  // namespace

TEST(FaceMotors, RecomposeTheTextureAndSurviveAMissingFile) {
  CurrentDirectory dir;
  WriteFaceLayers();
  fs::remove("tolvay102z2.bmp");
  ComposingFigure figure;
  figure.ComposeFace(5, 1, 0, 0);  // as at start-up
  const TBitmap startUp = figure.lib.Picture();

  HandleMotorCommand(25, 255, figure);
  EXPECT_EQ(figure.lib.Picture().Pixel(33, 170), MouthColour(5));
  HandleMotorCommand(25, 255, figure);
  EXPECT_EQ(figure.lib.changes, 2);

  // Mouth 2 is missing: the error names the file, the face stays, the number is stored.
  try {
    HandleMotorCommand(25, 160, figure);
    ADD_FAILURE() << "no failure raised";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message(), OpenFailure("tolvay102z2.bmp"));
  }
  EXPECT_EQ(figure.numbers[ffMouthNumber], 2);
  EXPECT_EQ(figure.lib.Picture().Pixel(33, 170), MouthColour(5));
  EXPECT_EQ(figure.lib.changes, 2);

  // Mouth 1 again composes and gives the start-up face back.
  HandleMotorCommand(25, 127, figure);
  EXPECT_EQ(figure.lib.changes, 3);
  EXPECT_TRUE(figure.lib.Picture() == startUp);

  // Eye 400 → −4: stored, nothing composed.
  HandleMotorCommand(24, 400, figure);
  EXPECT_EQ(figure.numbers[ffEyeNumber], -4);
  EXPECT_EQ(figure.lib.changes, 3);
}
