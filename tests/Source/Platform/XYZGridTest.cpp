// The XYZ grid: samples of each axis, the lines of the chosen parts, drawing.
#include <gtest/gtest.h>

#include <cmath>

#include <algorithm>
#include <vector>

#include "Platform/Camera.h"
#include "Platform/SceneViewer.h"
#include "Platform/XYZGrid.h"
#include "support/OffscreenGL.h"

TEST(XYZGrid, SamplesOfAScale) {
  struct TCase {
    TGLSamplingScale scale;
    std::vector<float> samples;
  } const cases[] = {
      {{-12, 12, 4}, {-12, -8, -4, 0, 4, 8, 12}},
      {{0, 0, 1}, {0}},
      {{-1, 1, 0.5f}, {-1, -0.5f, 0, 0.5f, 1}},
      {{0, 10, 4}, {0, 4, 8}},  // Max is not a sample when the range is no whole number of steps
      {{5, -5, 1}, {5}},        // Max below Min
      {{0, 10, 0}, {0}},        // no step
      {{0, 10, -1}, {0}},       // negative step
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.scale.Min << " to " << c.scale.Max << " step " << c.scale.Step);
    EXPECT_EQ(c.scale.Samples(), c.samples);
  }
  // Counted, not accumulated: 0.1 steps reach 1 exactly with eleven samples.
  const std::vector<float> tenths = TGLSamplingScale{0, 1, 0.1f}.Samples();
  ASSERT_EQ(tenths.size(), 11u);
  EXPECT_NEAR(tenths.back(), 1.0f, 1e-6f);
}

// The floor of the window: X from −12 to 12 step 4, Z from −20 to 20 step 4, parts X and Z:
// 11 lines along X (one per Z sample) and 7 along Z (one per X sample), all at y = 0.
TEST(XYZGrid, FloorLinesOfPartsXAndZ) {
  TGLXYZGrid grid;
  grid.XSamplingScale = {-12, 12, 4};
  grid.YSamplingScale = {0, 0, 1};
  grid.ZSamplingScale = {-20, 20, 4};
  grid.Parts = gpX | gpZ;
  const std::vector<TAffine3f> v = grid.LineVertices();
  ASSERT_EQ(v.size(), 2u * (11 + 7));
  for (std::size_t i = 0; i < v.size(); i += 2) {
    SCOPED_TRACE(i / 2);
    EXPECT_EQ(v[i].y, 0);
    EXPECT_EQ(v[i + 1].y, 0);
    if (i < 22) {  // along X at z = −20, −16, ...
      EXPECT_EQ(v[i].x, -12);
      EXPECT_EQ(v[i + 1].x, 12);
      EXPECT_EQ(v[i].z, v[i + 1].z);
      EXPECT_EQ(v[i].z, -20 + 4 * static_cast<float>(i / 2));
    } else {  // along Z at x = −12, −8, ...
      EXPECT_EQ(v[i].z, -20);
      EXPECT_EQ(v[i + 1].z, 20);
      EXPECT_EQ(v[i].x, -12 + 4 * static_cast<float>((i - 22) / 2));
    }
  }
}

TEST(XYZGrid, LineCountsOfOtherParts) {
  struct TCase {
    std::uint8_t parts;
    std::size_t lines;
  } const cases[] = {
      {0, 0},
      {gpX, 1},            // one line along X at the other axes' Min
      {gpX | gpY, 3 + 2},  // X lines per Y sample, Y lines per X sample
      {gpX | gpY | gpZ, 3 * 4 + 2 * 4 + 2 * 3},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.parts));
    TGLXYZGrid grid;
    grid.XSamplingScale = {0, 1, 1};  // 2 samples
    grid.YSamplingScale = {0, 2, 1};  // 3 samples
    grid.ZSamplingScale = {0, 3, 1};  // 4 samples
    grid.Parts = c.parts;
    EXPECT_EQ(grid.LineVertices().size(), 2 * c.lines);
  }
}

// Drawn unlit in its line colour under its placement; hidden, it draws nothing.
TEST(XYZGrid, DrawsItsLinesInTheLineColour) {
  TOffscreenGL gl(128, 128);
  TScene scene;
  TGLCamera& camera = scene.Objects().AddNewChild<TGLCamera>();
  camera.SetPosition({0, 60, 0});
  camera.SetDirection({0, -1, 0});  // straight down at the floor
  camera.SetUp({0, 0, -1});
  camera.DepthOfView = 500;
  TGLXYZGrid& grid = scene.Objects().AddNewChild<TGLXYZGrid>();
  grid.SetPosition({0, -18, 0});
  grid.LineColor = {0.502f, 0.502f, 0.502f, 1};
  grid.XSamplingScale = {-12, 12, 4};
  grid.YSamplingScale = {0, 0, 1};
  grid.ZSamplingScale = {-20, 20, 4};
  grid.Parts = gpX | gpZ;
  TSceneViewer viewer;
  viewer.Camera = &camera;
  viewer.Render(128, 128);

  const auto count = [&] {
    int grey = 0;
    for (int y = 0; y < 128; ++y)
      for (int x = 0; x < 128; ++x)
        if (gl.Pixel(x, y) == std::array<std::uint8_t, 4>{128, 128, 128, 255}) ++grey;
    return grey;
  };
  EXPECT_GT(count(), 500);
  grid.SetVisible(false);
  viewer.Render(128, 128);
  EXPECT_EQ(count(), 0);
}

// Round spacings: 1, 2 or 5 times a power of ten, at least five to the extent. Powers of ten
// exactly at the edge keep their decade, though log10 may round them either way.
TEST(XYZGrid, RoundGridStepForTheExtent) {
  struct TCase {
    double extent, step;
  } const cases[] = {
      {1, 0.2},        {0.3, 0.05},      {1.8, 0.2}, {2.5, 0.5}, {5, 1}, {9.99, 1}, {10, 2},       {50, 10},
      {0.001, 0.0002}, {1e-3 * 5, 1e-3}, {123, 20},  {1e6, 2e5}, {0, 0}, {-1, 0},   {INFINITY, 0}, {NAN, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.extent);
    EXPECT_DOUBLE_EQ(RoundGridStep(c.extent), c.step);
    if (c.step > 0) {
      EXPECT_GE(c.extent / RoundGridStep(c.extent), 5 - 1e-9);
    }
  }
}
