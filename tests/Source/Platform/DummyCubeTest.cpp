// The dummy cube: an invisible marker unless asked to show its outline.
#include <gtest/gtest.h>

#include "Platform/Camera.h"
#include "Platform/DummyCube.h"
#include "Platform/SceneViewer.h"
#include "support/OffscreenGL.h"

TEST(DummyCube, HalfExtentsAreHalfTheCubeSize) {
  TGLDummyCube cube;
  EXPECT_EQ(cube.CubeSize, 1);
  const TVector4f h = cube.UnscaledHalfExtents();
  EXPECT_EQ(h.x, 0.5f);
  EXPECT_EQ(h.y, 0.5f);
  EXPECT_EQ(h.z, 0.5f);
  EXPECT_EQ(h.w, 0);
  cube.CubeSize = 3;
  EXPECT_EQ(cube.UnscaledHalfExtents().x, 1.5f);
}

// At run time the marker draws nothing; with VisibleAtRunTime its twelve edges show.
TEST(DummyCube, DrawsItsOutlineOnlyWhenAskedTo) {
  TOffscreenGL gl(64, 64);
  TScene scene;
  TGLDummyCube& cube = scene.Objects().AddNewChild<TGLDummyCube>();
  cube.CubeSize = 20;
  TGLCamera& camera = scene.Objects().AddNewChild<TGLCamera>();
  camera.SetPosition({30, 30, 60});
  camera.SetTargetObject(&cube);
  TSceneViewer viewer;
  viewer.Camera = &camera;

  const auto whitePixels = [&] {
    int n = 0;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x)
        if (gl.Pixel(x, y) == std::array<std::uint8_t, 4>{255, 255, 255, 255}) ++n;
    return n;
  };
  viewer.Render(64, 64);
  EXPECT_EQ(whitePixels(), 0);
  cube.VisibleAtRunTime = true;
  cube.NotifyStructureChange();
  viewer.Render(64, 64);
  EXPECT_GT(whitePixels(), 50);
  // The outline's centre pixel is background: only edges are drawn.
  EXPECT_EQ(gl.Pixel(32, 32), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
}
