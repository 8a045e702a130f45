// The HUD sprite: a picture in screen pixels over the 3D image, black as transparent.
#include <gtest/gtest.h>

#include "Platform/Camera.h"
#include "Platform/HUDSprite.h"
#include "Platform/SceneViewer.h"
#include "support/OffscreenGL.h"

namespace {

using TPixel = std::array<std::uint8_t, 4>;

constexpr TColor32 Red{200, 30, 40, 255}, Green{20, 180, 60, 255}, Yellow{230, 220, 10, 255}, Black{0, 0, 0, 255};
constexpr TPixel Blue{0, 0, 255, 255}, White{255, 255, 255, 255};

TPixel Rgba(TColor32 c) { return {c.r, c.g, c.b, c.a}; }

// A w x h picture in four quadrants (picture coordinates, y downwards).
TBitmap Quadrants(int w, int h, TColor32 topLeft, TColor32 topRight, TColor32 bottomLeft, TColor32 bottomRight) {
  TBitmap picture(w, h, TPixelFormat::RGB8);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      picture.SetPixel(x, y, y < h / 2 ? (x < w / 2 ? topLeft : topRight) : (x < w / 2 ? bottomLeft : bottomRight));
  return picture;
}

// An unlit white square of 40 x 40 units facing the camera at depth z.
class TWhiteSquare : public TGLBaseSceneObject {
public:
  TWhiteSquare() { IncludeStyle(osDrawDirectly); }
  void DrawGeometry(TRenderContextInfo& rc) override {
    rc.GLStates.Disable(stLighting);
    rc.GLStates.Disable(stTexture2D);
    glColor3f(1, 1, 1);
    glBegin(GL_QUADS);
    glVertex3f(-20, -20, 0);
    glVertex3f(20, -20, 0);
    glVertex3f(20, 20, 0);
    glVertex3f(-20, 20, 0);
    glEnd();
  }
};

// The window's banner settings: 378 x 128 centred at (190, 66) in a 408 x 377 viewport,
// transparency blending, replace mode, no wrapping, black transparent.
class HUDSprite : public testing::Test {
protected:
  static constexpr int W = 408, H = 377;

  HUDSprite() {
    camera.SetPosition({0, 0, 60});
    camera.SetDirection({0, 0, -1});  // no target: looks along its direction
    camera.DepthOfView = 500;
    viewer.Camera = &camera;
    viewer.BackgroundColor = {0, 0, 1, 1};
  }

  TGLHUDSprite& AddSprite(const TBitmap& picture) {
    TGLHUDSprite& sprite = scene.Objects().AddNewChild<TGLHUDSprite>();
    sprite.Width = 378;
    sprite.Height = 128;
    sprite.SetPosition({190, 66, 0});
    sprite.Material.BlendingMode = bmTransparency;
    TGLTexture& texture = sprite.Material.Texture();
    texture.SetDisabled(false);
    texture.SetTextureMode(tmReplace);
    texture.SetTextureWrap(twNone);
    texture.SetImageAlpha(tiaSuperBlackTransparent);
    texture.SetMinFilter(miNearest);
    texture.SetMagFilter(maNearest);
    texture.Image().Picture() = picture;
    texture.Image().NotifyChange();
    return sprite;
  }

  // A pixel given in viewport coordinates with y downwards.
  TPixel At(int x, int yDown) const { return gl.Pixel(x, H - 1 - yDown); }

  TOffscreenGL gl{W, H};
  TScene scene;
  TGLCamera& camera = scene.Objects().AddNewChild<TGLCamera>();
  TSceneViewer viewer;
};

}  // namespace

// The picture lands upright on pixels 1..378 x 2..129 (centre 190, 66; half-size 189, 64).
TEST_F(HUDSprite, PictureUprightAtItsPixelRectangle) {
  AddSprite(Quadrants(378, 128, Red, Green, Yellow, Green));
  viewer.Render(W, H);
  EXPECT_EQ(At(50, 30), Rgba(Red));
  EXPECT_EQ(At(300, 30), Rgba(Green));
  EXPECT_EQ(At(50, 100), Rgba(Yellow));
  // Edges: first and last covered columns and rows.
  EXPECT_EQ(At(0, 30), Blue);
  EXPECT_EQ(At(1, 30), Rgba(Red));
  EXPECT_EQ(At(378, 30), Rgba(Green));
  EXPECT_EQ(At(379, 30), Blue);
  EXPECT_EQ(At(50, 1), Blue);
  EXPECT_EQ(At(50, 2), Rgba(Red));
  EXPECT_EQ(At(50, 129), Rgba(Yellow));
  EXPECT_EQ(At(50, 130), Blue);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Exactly black pixels are transparent; a nearly black one is drawn.
TEST_F(HUDSprite, BlackIsTransparent) {
  AddSprite(Quadrants(378, 128, Black, TColor32{1, 0, 0, 255}, Red, Black));
  viewer.Render(W, H);
  EXPECT_EQ(At(50, 30), Blue);
  EXPECT_EQ(At(300, 30), (TPixel{1, 0, 0, 255}));
  EXPECT_EQ(At(50, 100), Rgba(Red));
  EXPECT_EQ(At(300, 100), Blue);
}

// Drawn without depth test it covers a nearer object drawn before it; writing no depth, it
// does not hide an object drawn after it.
TEST_F(HUDSprite, CoversTheImageWithoutDepth) {
  scene.Objects().AddNewChild<TWhiteSquare>().SetPosition({0, 0, 50});  // 10 units before the eye
  AddSprite(Quadrants(378, 128, Red, Red, Red, Red));
  viewer.Render(W, H);
  EXPECT_EQ(At(190, 66), Rgba(Red)) << "sprite over the nearer square";
  EXPECT_EQ(At(190, 250), White) << "square below the sprite";

  scene.Objects().Children(1).SetVisible(false);  // the near square
  // Far behind, after the sprite in the tree, and large enough to fill the view.
  TGLBaseSceneObject& farSquare = scene.Objects().AddNewChild<TWhiteSquare>();
  farSquare.SetPosition({0, 0, -400});
  farSquare.SetScale({20, 20, 1});
  viewer.Render(W, H);
  EXPECT_EQ(At(204, 188), White) << "far square drawn after the sprite";
  EXPECT_EQ(At(204, 66), White) << "far square over the sprite";
}

TEST_F(HUDSprite, MirrorsAndSize) {
  TGLHUDSprite& sprite = AddSprite(Quadrants(378, 128, Red, Green, Yellow, Green));
  sprite.MirrorU = true;
  viewer.Render(W, H);
  EXPECT_EQ(At(50, 30), Rgba(Green));
  EXPECT_EQ(At(300, 30), Rgba(Red));

  sprite.MirrorU = false;
  sprite.MirrorV = true;
  viewer.Render(W, H);
  EXPECT_EQ(At(50, 30), Rgba(Yellow));
  EXPECT_EQ(At(50, 100), Rgba(Red));

  sprite.MirrorV = false;
  sprite.Width = 100;
  sprite.Height = 50;
  sprite.SetPosition({100, 100, 0});
  viewer.Render(W, H);
  EXPECT_EQ(At(50, 75), Rgba(Red));
  EXPECT_EQ(At(49, 75), Blue);
  EXPECT_EQ(At(149, 124), Rgba(Green));
  EXPECT_EQ(At(150, 124), Blue);
}

// A quarter turn counter-clockwise on screen: the picture's top-left corner ends bottom-left.
TEST_F(HUDSprite, Rotation) {
  TGLHUDSprite& sprite = AddSprite(Quadrants(100, 100, Red, Green, Yellow, Black));
  sprite.Width = 100;
  sprite.Height = 100;
  sprite.SetPosition({200, 200, 0});
  sprite.Rotation = 90;
  viewer.Render(W, H);
  EXPECT_EQ(At(175, 225), Rgba(Red));
  EXPECT_EQ(At(175, 175), Rgba(Green));
  EXPECT_EQ(At(225, 225), Rgba(Yellow));
}
