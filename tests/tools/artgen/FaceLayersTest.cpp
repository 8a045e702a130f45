// The base face and its 13 layers: colour keys, shapes, and the faces they compose into
// through the viewer's own composition.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "ArtworkFiles.h"
#include "Figure/FaceComposer.h"

namespace {

// A layer file and where the composition draws it (pupils at no shift).
struct TLayerPlace {
  std::string Name;
  int X, Y;
};

std::vector<TLayerPlace> Layers() {
  std::vector<TLayerPlace> layers = {
      {"tolvay102yd.bmp", 24, 120}, {"tolvay102yz.bmp", 24, 120}, {"tolvay102ym.bmp", 24, 120}};
  for (int n = 1; n <= 5; ++n) layers.push_back({"tolvay102y" + std::to_string(n) + ".bmp", 24, 120});
  for (int n = 1; n <= 5; ++n) layers.push_back({"tolvay102z" + std::to_string(n) + ".bmp", 32, 170});
  return layers;
}

bool IsKey(const TBitmap& picture, int x, int y) {
  const TColor32 p = picture.Pixel(x, y), k = picture.BottomLeftPixel();
  return p.r == k.r && p.g == k.g && p.b == k.b;
}

int PaintedCount(const TBitmap& picture) {
  int n = 0;
  for (int y = 0; y < picture.Height(); ++y)
    for (int x = 0; x < picture.Width(); ++x) n += IsKey(picture, x, y) ? 0 : 1;
  return n;
}

// Face pixels of the base face's eye windows (its key-coloured pixels but the corner).
std::vector<std::pair<int, int>> EyeWindows() {
  const TBitmap base = LoadAsset("tolvay102.bmp");
  std::vector<std::pair<int, int>> window;
  for (int y = 0; y < base.Height(); ++y)
    for (int x = 0; x < base.Width(); ++x)
      if (IsKey(base, x, y) && !(x == 0 && y == base.Height() - 1)) window.push_back({x, y});
  return window;
}

// True when layer, drawn at (lx, ly), paints face pixel (x, y).
bool Paints(const TBitmap& layer, int lx, int ly, int x, int y) {
  const int u = x - lx, v = y - ly;
  return u >= 0 && v >= 0 && u < layer.Width() && v < layer.Height() && !IsKey(layer, u, v);
}

// Makes the assets folder the current directory, as the viewer runs in its own folder.
class TInAssets {
public:
  TInAssets() : previous_(std::filesystem::current_path()) { std::filesystem::current_path(AssetsFolder()); }
  ~TInAssets() { std::filesystem::current_path(previous_); }

private:
  std::filesystem::path previous_;
};

}  // namespace

TEST(FaceLayers, EveryLayerFitsTheFaceAndDrawsSomething) {
  const TBitmap base = LoadAsset("tolvay102.bmp");
  ASSERT_EQ(base.Width(), 256);
  ASSERT_EQ(base.Height(), 256);
  for (const TLayerPlace& l : Layers()) {
    SCOPED_TRACE(l.Name);
    const TBitmap layer = LoadAsset(l.Name);
    EXPECT_LE(l.X + layer.Width(), 256);
    EXPECT_LE(l.Y + layer.Height(), 256);
    EXPECT_GT(PaintedCount(layer), 0);
    EXPECT_GT(layer.Width() * layer.Height() - PaintedCount(layer), 0);
  }
}

// A layer's key colour (its bottom-left pixel) must appear only where the layer draws nothing.
// For a layer that means: every key pixel connects to the layer's border through key pixels, so
// no drawn shape has a key-coloured hole.
TEST(FaceLayers, KeyColourLiesOnlyOutsideEachLayersDrawing) {
  for (const TLayerPlace& l : Layers()) {
    SCOPED_TRACE(l.Name);
    const TBitmap layer = LoadAsset(l.Name);
    const int w = layer.Width(), h = layer.Height();
    std::vector<bool> outside(static_cast<std::size_t>(w) * h, false);
    std::vector<std::pair<int, int>> stack;
    for (int x = 0; x < w; ++x) stack.insert(stack.end(), {{x, 0}, {x, h - 1}});
    for (int y = 0; y < h; ++y) stack.insert(stack.end(), {{0, y}, {w - 1, y}});
    while (!stack.empty()) {
      const auto [x, y] = stack.back();
      stack.pop_back();
      if (x < 0 || y < 0 || x >= w || y >= h || outside[y * w + x] || !IsKey(layer, x, y)) continue;
      outside[y * w + x] = true;
      stack.insert(stack.end(), {{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}});
    }
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (IsKey(layer, x, y)) {
          ASSERT_TRUE(outside[y * w + x]) << "key pixel inside the drawing at " << x << ", " << y;
        }
  }
}

// The base face's key marks its eye windows and nothing else (and the corner that holds it);
// the eye background covers every window pixel, so neither the white of the first
// composition nor a pupil drawn at an earlier shift can show there.
TEST(FaceLayers, BaseFaceKeyIsTheEyeWindowsAndTheEyeBackgroundFillsThem) {
  const auto window = EyeWindows();
  const TBitmap background = LoadAsset("tolvay102yd.bmp");
  int left = 0, right = 0;
  for (const auto& [x, y] : window) {
    ASSERT_TRUE(x >= 24 && x < 24 + background.Width() && y >= 120 && y < 120 + background.Height()) << x << ", " << y;
    ASSERT_TRUE(Paints(background, 24, 120, x, y)) << x << ", " << y;
    (x < 128 ? left : right) += 1;
  }
  // Two round windows of the same size, one each side of the middle.
  EXPECT_GT(left, 1000);
  EXPECT_EQ(left, right);
}

TEST(FaceLayers, PupilsShowThroughBothWindowsAtEveryShift) {
  const auto window = EyeWindows();
  const TBitmap pupils = LoadAsset("tolvay102yz.bmp"), overlay = LoadAsset("tolvay102ym.bmp"),
                rest = LoadAsset("tolvay102y5.bmp");
  for (int sx : {-14, 0, 14})
    for (int sy : {-24, 0, 24}) {
      SCOPED_TRACE(std::to_string(sx) + ", " + std::to_string(sy));
      int left = 0, right = 0;
      for (const auto& [x, y] : window)
        if (Paints(pupils, 24 + sx, 120 + sy, x, y) && !Paints(overlay, 24, 120, x, y) && !Paints(rest, 24, 120, x, y))
          (x < 128 ? left : right) += 1;
      EXPECT_GT(left, 20);
      EXPECT_GT(right, 20);
    }
}

TEST(FaceLayers, FiveDifferentEyeShapesCloseFromRestToShut) {
  const auto window = EyeWindows();
  std::vector<TBitmap> eyes;
  std::vector<int> covered;
  for (int n = 1; n <= 5; ++n) {
    eyes.push_back(LoadAsset("tolvay102y" + std::to_string(n) + ".bmp"));
    int c = 0;
    for (const auto& [x, y] : window) c += Paints(eyes.back(), 24, 120, x, y) ? 1 : 0;
    covered.push_back(c);
  }
  for (int a = 0; a < 5; ++a)
    for (int b = a + 1; b < 5; ++b) EXPECT_FALSE(eyes[a] == eyes[b]) << "eyes " << a + 1 << " and " << b + 1;
  // 5 is the rest shape, mostly open; each lower number closes further; 1 is shut.
  EXPECT_LT(covered[4], static_cast<int>(window.size()) / 5);
  for (int n = 4; n >= 1; --n) EXPECT_GT(covered[n - 1], covered[n]) << "eye " << n;
  EXPECT_EQ(covered[0], static_cast<int>(window.size()));
}

TEST(FaceLayers, FiveDifferentMouthsOpenFromRestToWidest) {
  std::vector<TBitmap> mouths;
  for (int n = 1; n <= 5; ++n) mouths.push_back(LoadAsset("tolvay102z" + std::to_string(n) + ".bmp"));
  for (int a = 0; a < 5; ++a)
    for (int b = a + 1; b < 5; ++b) EXPECT_FALSE(mouths[a] == mouths[b]) << "mouths " << a + 1 << " and " << b + 1;
  for (int n = 2; n <= 5; ++n) EXPECT_GT(PaintedCount(mouths[n - 1]), PaintedCount(mouths[n - 2])) << "mouth " << n;
}

// Through the viewer's composition: every face it can show leaves nothing of the white
// starting picture visible, and a pupil shift leaves no trace once the pupils come back.
TEST(FaceLayers, EveryComposedFaceIsWhollyPaintedAndPupilsLeaveNoTrace) {
  TInAssets inAssets;
  for (int eye = 1; eye <= 5; ++eye)
    for (int mouth = 1; mouth <= 5; ++mouth) {
      SCOPED_TRACE("eye " + std::to_string(eye) + " mouth " + std::to_string(mouth));
      TFaceComposer fresh;
      fresh.ComposeFace(eye, mouth, 0, 0, nullptr);
      const TBitmap& face = fresh.Image1();
      ASSERT_EQ(face.Width(), 256);
      for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
          if (!(x == 0 && y == 255)) {
            ASSERT_NE(face.Pixel(x, y), (TColor32{255, 255, 255, 255})) << x << ", " << y;
          }
      if (eye != 5 || mouth != 1) continue;
      TFaceComposer moved;
      for (int sx : {-14, 0, 14})
        for (int sy : {-24, 0, 24}) moved.ComposeFace(eye, mouth, sx, sy, nullptr);
      moved.ComposeFace(eye, mouth, 0, 0, nullptr);
      EXPECT_TRUE(moved.Image1() == face);
    }
}
