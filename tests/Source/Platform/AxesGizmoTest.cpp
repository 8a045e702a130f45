// The axes sign: where its three lines point for a view, whatever the scale, and what it draws
// into its corner of a frame.
#include <gtest/gtest.h>

#include "Platform/AxesGizmo.h"
#include "Platform/Camera.h"
#include "Platform/SceneViewer.h"
#include "support/OffscreenGL.h"

// Each axis of the model-view matrix's rotation, 0.8 long in the square; a scaled matrix gives
// the same ends. Exact for these matrices of ±1, 0 and powers of two.
TEST(AxesGizmo, AxisEndsFollowTheViewsRotationOnly) {
  struct TCase {
    const char* name;
    TMatrix44f modelView;
    TAffine3f x, y, z;
  } const cases[] = {
      {"identity", IdentityHmgMatrix, {0.8f, 0, 0}, {0, 0.8f, 0}, {0, 0, 0.8f}},
      {"z up, seen from the front",
       {{{1, 0, 0, 0}, {0, 0, -1, 0}, {0, 1, 0, 0}, {5, 6, -70, 1}}},
       {0.8f, 0, 0},
       {0, 0, -0.8f},
       {0, 0.8f, 0}},
      {"scaled by 4",
       {{{4, 0, 0, 0}, {0, 4, 0, 0}, {0, 0, 4, 0}, {0, 0, -9, 1}}},
       {0.8f, 0, 0},
       {0, 0.8f, 0},
       {0, 0, 0.8f}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TAffine3f ends[3];
    TGLAxesGizmo::AxisEnds(c.modelView, ends);
    EXPECT_TRUE(SameBits(ends[0], c.x));
    EXPECT_TRUE(SameBits(ends[1], c.y));
    EXPECT_TRUE(SameBits(ends[2], c.z));
  }
}

// Drawn in its square at the bottom left: the x axis in red to the right, the y axis in green
// upwards when seen straight on; nothing outside the square.
TEST(AxesGizmo, DrawsColouredAxesInItsCorner) {
  TOffscreenGL gl(120, 100);
  TScene scene;
  TGLCamera& camera = scene.Objects().AddNewChild<TGLCamera>();
  camera.SetPosition({0, 0, 50});
  camera.SetDirection({0, 0, -1});
  TGLAxesGizmo& gizmo = scene.Objects().AddNewChild<TGLAxesGizmo>();
  gizmo.PixelSize = 60;
  gizmo.Margin = 4;
  TSceneViewer viewer;
  viewer.Camera = &camera;
  viewer.BackgroundColor = {0, 0, 0, 1};
  viewer.Render(120, 100);
  // The square's centre is at 34, 34 (rows from the bottom); the axes reach 0.8 of its half.
  const auto red = [](const std::array<std::uint8_t, 4>& p) { return p[0] > 150 && p[1] < 100 && p[2] < 100; };
  const auto green = [](const std::array<std::uint8_t, 4>& p) { return p[1] > 150 && p[0] < 150 && p[2] < 100; };
  EXPECT_TRUE(red(gl.Pixel(50, 34)) || red(gl.Pixel(50, 33)));
  EXPECT_TRUE(green(gl.Pixel(34, 50)) || green(gl.Pixel(33, 50)));
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 120; ++x)
      if (x >= 64 || y >= 64) {
        ASSERT_EQ(gl.Pixel(x, y), (std::array<std::uint8_t, 4>{0, 0, 0, 255})) << x << ", " << y;
      }
}
