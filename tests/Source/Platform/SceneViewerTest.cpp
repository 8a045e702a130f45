// The scene viewer: background, lights of the scene, drawing order, frame counting and the
// frame-rate meter.
#include <gtest/gtest.h>

#include "Platform/Camera.h"
#include "Platform/HUDSprite.h"
#include "Platform/LightSource.h"
#include "Platform/SceneViewer.h"
#include "support/OffscreenGL.h"

namespace {

using TPixel = std::array<std::uint8_t, 4>;

// A square of 40 x 40 units facing +Z, lit with a white material, or unlit in a flat colour.
class TPanel : public TGLBaseSceneObject {
public:
  explicit TPanel(bool lit, TVector4f colour = {1, 1, 1, 1}) : lit_(lit), colour_(colour) {
    IncludeStyle(osDrawDirectly);
  }
  void DrawGeometry(TRenderContextInfo& rc) override {
    rc.GLStates.SetEnabled(stLighting, lit_ && rc.GLStates.IsEnabled(stLighting));
    TGLMaterialColors white;
    white.Ambient = {0, 0, 0, 1};
    white.Diffuse = {1, 1, 1, 1};
    rc.GLStates.SetMaterialColors(GL_FRONT_AND_BACK, white);
    glColor4f(colour_.x, colour_.y, colour_.z, colour_.w);
    glNormal3f(0, 0, 1);
    glBegin(GL_QUADS);
    glVertex3f(-20, -20, 0);
    glVertex3f(20, -20, 0);
    glVertex3f(20, 20, 0);
    glVertex3f(-20, 20, 0);
    glEnd();
  }

private:
  bool lit_;
  TVector4f colour_;
};

struct TViewerScene {
  TScene scene;
  TGLCamera& camera = scene.Objects().AddNewChild<TGLCamera>();
  TSceneViewer viewer;

  TViewerScene() {
    camera.SetPosition({0, 0, 60});
    camera.SetDirection({0, 0, -1});  // no target: looks along its direction
    camera.DepthOfView = 500;
    viewer.Camera = &camera;
    viewer.BackgroundColor = {0, 0, 1, 1};
  }
};

constexpr TPixel Blue{0, 0, 255, 255};

}  // namespace

TEST(SceneViewer, WithoutCameraOnlyTheBackgroundIsDrawn) {
  TOffscreenGL gl(32, 24);
  TSceneViewer viewer;
  viewer.BackgroundColor = {0, 0, 1, 1};
  viewer.Render(32, 24);
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 32; ++x) ASSERT_EQ(gl.Pixel(x, y), Blue) << x << ", " << y;
  EXPECT_EQ(viewer.FramesRendered(), 1);
}

// The gradient runs from the background colour at the bottom row to the top colour at the top
// row, the same across each row, and lies behind the scene's objects. Each row's colour is the
// interpolation at its centre; one step of 8-bit rounding is allowed.
TEST(SceneViewer, GradientBackgroundFromBottomToTop) {
  TOffscreenGL gl(16, 64);
  TViewerScene s;
  s.viewer.BackgroundColor = {0, 0, 0, 1};
  s.viewer.BackgroundTopColor = {1, 0.5f, 0, 1};
  s.viewer.BackgroundGradient = true;
  s.viewer.Render(16, 64);
  for (int y = 0; y < 64; ++y) {
    const double share = (y + 0.5) / 64;  // gl.Pixel counts rows from the bottom
    const TPixel left = gl.Pixel(0, y);
    EXPECT_NEAR(left[0], 255 * share, 1) << y;
    EXPECT_NEAR(left[1], 127.5 * share, 1) << y;
    EXPECT_EQ(left[2], 0) << y;
    for (int x = 1; x < 16; ++x) ASSERT_EQ(gl.Pixel(x, y), left) << x << ", " << y;
  }
  // An unlit panel in front covers it.
  s.scene.Objects().AddNewChild<TPanel>(false, TVector4f{0, 1, 0, 1});
  s.viewer.Render(16, 64);
  EXPECT_EQ(gl.Pixel(8, 32), (TPixel{0, 255, 0, 255}));
}

// A lit panel facing the camera is dark without lights and bright with a light in front; a
// light that does not shine, or sits in a hidden branch, is left out.
TEST(SceneViewer, SwitchesOnTheScenesLights) {
  TOffscreenGL gl(64, 64);
  TViewerScene s;
  s.scene.Objects().AddNewChild<TPanel>(true);
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, std::array<float, 4>{0, 0, 0, 1}.data());

  s.viewer.Render(64, 64);
  EXPECT_EQ(gl.Pixel(32, 32), (TPixel{0, 0, 0, 255})) << "no light";

  TGLBaseSceneObject& group = s.scene.Objects().AddNewChild<TGLBaseSceneObject>();
  TGLLightSource& light = group.AddNewChild<TGLLightSource>();
  light.SetPosition({0, 0, 100000});  // far: the same angle at every vertex
  s.viewer.Render(64, 64);
  EXPECT_EQ(gl.Pixel(32, 32), (TPixel{255, 255, 255, 255})) << "light straight ahead";
  EXPECT_TRUE(glIsEnabled(GL_LIGHT0));

  light.Shining = false;
  s.viewer.Render(64, 64);
  EXPECT_EQ(gl.Pixel(32, 32), (TPixel{0, 0, 0, 255})) << "light off";
  EXPECT_FALSE(glIsEnabled(GL_LIGHT0));

  light.Shining = true;
  group.SetVisible(false);
  s.viewer.Render(64, 64);
  EXPECT_EQ(gl.Pixel(32, 32), (TPixel{0, 0, 0, 255})) << "light in a hidden branch";
}

// The first eight shining lights in tree order get OpenGL's eight lights; later ones are
// ignored. Told apart by their diffuse colour.
TEST(SceneViewer, EightLightsInTreeOrder) {
  TOffscreenGL gl(8, 8);
  TViewerScene s;
  for (int i = 0; i < 10; ++i) {
    TGLLightSource& light = s.scene.Objects().AddNewChild<TGLLightSource>();
    light.Diffuse = {static_cast<float>(i) / 16, 0, 0, 1};
    light.Shining = i != 2;
  }
  s.viewer.Render(8, 8);
  GLint maxLights = 0;
  glGetIntegerv(GL_MAX_LIGHTS, &maxLights);
  ASSERT_EQ(maxLights, 8);
  const int expected[8] = {0, 1, 3, 4, 5, 6, 7, 8};
  for (int i = 0; i < 8; ++i) {
    float diffuse[4] = {};
    glGetLightfv(GL_LIGHT0 + static_cast<GLenum>(i), GL_DIFFUSE, diffuse);
    EXPECT_EQ(diffuse[0], static_cast<float>(expected[i]) / 16) << "GL_LIGHT" << i;
  }
}

// Objects draw in tree order with depth testing: a far panel drawn after a near one stays
// hidden behind it; the background shows around them.
TEST(SceneViewer, DrawsObjectsInTreeOrderWithDepthTest) {
  TOffscreenGL gl(128, 128);
  TViewerScene s;
  // 160 and 260 units from the eye: about 94 and 58 pixels wide.
  s.scene.Objects().AddNewChild<TPanel>(false, TVector4f{1, 0, 0, 1}).SetPosition({0, 0, -100});
  s.scene.Objects().AddNewChild<TPanel>(false, TVector4f{0, 1, 0, 1}).SetPosition({0, 0, -200});
  s.viewer.Render(128, 128);
  EXPECT_EQ(gl.Pixel(64, 64), (TPixel{255, 0, 0, 255}));
  EXPECT_EQ(gl.Pixel(0, 0), Blue);

  s.viewer.DepthTest = false;
  s.viewer.Render(128, 128);
  EXPECT_EQ(gl.Pixel(64, 64), (TPixel{0, 255, 0, 255}));
  EXPECT_EQ(gl.Pixel(22, 64), (TPixel{255, 0, 0, 255}));  // the near panel around the far one
}

// Ticks of a counter of frequency 1000: frames × 1000 / (now − start of the first frame).
TEST(FrameRateMeter, AveragesOverTheFramesSinceTheLastReset) {
  TFrameRateMeter meter(1000);
  EXPECT_EQ(meter.MeasuredFrameRate(), 0);
  meter.FrameStarted(500);
  meter.FrameFinished(500);  // no time passed: the rate stays as it was
  EXPECT_EQ(meter.MeasuredFrameRate(), 0);
  EXPECT_EQ(meter.FrameCount(), 1);
  meter.FrameStarted(510);
  meter.FrameFinished(520);
  EXPECT_EQ(meter.MeasuredFrameRate(), 2 * 1000.0 / 20);
  meter.FrameStarted(600);
  meter.FrameFinished(1000);
  EXPECT_EQ(meter.MeasuredFrameRate(), 3 * 1000.0 / 500);

  meter.Reset();
  EXPECT_EQ(meter.MeasuredFrameRate(), 0);
  EXPECT_EQ(meter.FrameCount(), 0);
  meter.FrameStarted(2000);
  meter.FrameFinished(2004);
  EXPECT_EQ(meter.MeasuredFrameRate(), 1000.0 / 4);
}

TEST(SceneViewer, MeasuresTheFramesItDraws) {
  TOffscreenGL gl(16, 16);
  TViewerScene s;
  EXPECT_EQ(s.viewer.MeasuredFrameRate(), 0);
  for (int i = 0; i < 3; ++i) s.viewer.Render(16, 16);
  EXPECT_EQ(s.viewer.FramesRendered(), 3);
  EXPECT_GT(s.viewer.MeasuredFrameRate(), 0);
  s.viewer.ResetFrameRateMeter();
  EXPECT_EQ(s.viewer.MeasuredFrameRate(), 0);
  EXPECT_EQ(s.viewer.FramesRendered(), 3);
}

// Textures and display lists of every object, nested ones included, are released and rebuilt
// at the next frame.
TEST(SceneViewer, ReleasesTheScenesOpenGLResources) {
  TOffscreenGL gl(16, 16);
  TViewerScene s;
  TGLBaseSceneObject& group = s.scene.Objects().AddNewChild<TGLBaseSceneObject>();
  TGLHUDSprite& sprite = group.AddNewChild<TGLHUDSprite>();
  sprite.Material.Texture().SetDisabled(false);
  sprite.Material.Texture().Image().Picture() = TBitmap(4, 4, TPixelFormat::RGB8, {255, 0, 0, 255});
  s.viewer.Render(16, 16);
  EXPECT_NE(sprite.Material.Texture().Handle(), 0u);
  s.viewer.ReleaseGLResources();
  EXPECT_EQ(sprite.Material.Texture().Handle(), 0u);
  s.viewer.Render(16, 16);
  EXPECT_NE(sprite.Material.Texture().Handle(), 0u);
}
