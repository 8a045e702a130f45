// Library materials drawn on a real offscreen OpenGL context.
#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <random>
#include <tuple>
#include <vector>

#include "Platform/GLExtensions.h"
#include "Platform/MaterialLibrary.h"
#include "support/OffscreenGL.h"

namespace {

using TPixel = std::array<std::uint8_t, 4>;

constexpr int Size = 64;
constexpr TColor32 Red{200, 30, 40, 255}, Green{20, 180, 60, 255}, Blue{10, 20, 230, 255}, Grey{120, 121, 122, 255};

TPixel Rgba(TColor32 c) { return {c.r, c.g, c.b, c.a}; }

// A Size x Size picture made of four quadrants (picture coordinates, y downwards).
TBitmap Quadrants(TColor32 topLeft, TColor32 topRight, TColor32 bottomLeft, TColor32 bottomRight) {
  TBitmap picture(Size, Size, TPixelFormat::RGB8);
  for (int y = 0; y < Size; ++y)
    for (int x = 0; x < Size; ++x)
      picture.SetPixel(x, y,
                       y < Size / 2 ? (x < Size / 2 ? topLeft : topRight) : (x < Size / 2 ? bottomLeft : bottomRight));
  return picture;
}

// A material that draws everything twice, counting its applications.
class TTwoPassMaterial : public TGLLibMaterial {
public:
  using TGLLibMaterial::TGLLibMaterial;
  int Applications = 0;

  void ApplyMaterial(TRenderContextInfo& rc) override {
    ++Applications;
    passesLeft_ = 2;
    TGLLibMaterial::ApplyMaterial(rc);
  }
  bool UnapplyMaterial(TRenderContextInfo& rc) override {
    if (--passesLeft_ > 0) return true;
    return TGLLibMaterial::UnapplyMaterial(rc);
  }

private:
  int passesLeft_ = 0;
};

class MaterialDrawing : public ::testing::Test {
protected:
  void SetUp() override {
    gl.SetPixelProjection();
    glDisable(GL_LIGHTING);
    glColor4f(1, 1, 1, 1);
    Clear({0, 0, 0, 255});
  }

  static void Clear(TColor32 c) {
    glClearColor(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }

  // The whole framebuffer, texture coordinate (0, 0) at the bottom-left corner.
  void DrawQuad() {
    const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    glBegin(GL_QUADS);
    for (const auto& st : corners) {
      rc.TexCoordRouter.TexCoord2fv(st);
      glVertex2f(st[0] * Size, st[1] * Size);
    }
    glEnd();
  }

  // Window pixels in the middle of the four quadrants, in picture order (top-left, top-right,
  // bottom-left, bottom-right); window y grows upwards.
  std::array<TPixel, 4> QuadrantPixels() const {
    return {gl.Pixel(16, 48), gl.Pixel(48, 48), gl.Pixel(16, 16), gl.Pixel(48, 16)};
  }

  void ExpectQuadrants(TColor32 topLeft, TColor32 topRight, TColor32 bottomLeft, TColor32 bottomRight) const {
    const std::array<TPixel, 4> expected{Rgba(topLeft), Rgba(topRight), Rgba(bottomLeft), Rgba(bottomRight)};
    const std::array<TPixel, 4> seen = QuadrantPixels();
    for (int q = 0; q < 4; ++q) EXPECT_EQ(seen[q], expected[q]) << "quadrant " << q << ": " << PixelText(seen[q]);
  }

  TOffscreenGL gl{Size, Size};
  TRenderContextInfo rc;
  TGLMaterialLibrary library;
};

}  // namespace

// Drawing with white and lighting off, tmModulate leaves each texel unchanged, and texel
// centres meet pixel centres, so the exact texel colours are expected.
TEST_F(MaterialDrawing, TexturedQuadShowsThePictureUpright) {
  const auto file = std::filesystem::path(::testing::TempDir()) / "tolvay-material-quadrants.bmp";
  Quadrants(Red, Green, Blue, Grey).SaveToFile(file.string());
  TGLLibMaterial& material = library.CreateTextureMaterial("quadrants", file.string());
  std::filesystem::remove(file);

  material.PrepareMaterial();
  EXPECT_NE(material.Material.Texture().Handle(), 0u);
  material.ApplyMaterial(rc);
  EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
  DrawQuad();
  EXPECT_FALSE(material.UnapplyMaterial(rc));
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  ExpectQuadrants(Red, Green, Blue, Grey);
}

// The drawing code feeds texture coordinates from three-float entries with a 12-byte stride.
TEST_F(MaterialDrawing, TextureCoordinateArrayThroughTheRouter) {
  TGLLibMaterial& material = library.CreateTextureMaterial("quadrants", "");
  material.Material.Texture().Image().Picture() = Quadrants(Red, Green, Blue, Grey);
  material.Material.Texture().Image().NotifyChange();

  const float vertices[4][3] = {{0, 0, 0}, {Size, 0, 0}, {Size, Size, 0}, {0, Size, 0}};
  const float texCoords[4][3] = {{0, 0, 9}, {1, 0, 9}, {1, 1, 9}, {0, 1, 9}};
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(3, GL_FLOAT, 0, vertices);
  rc.TexCoordRouter.EnableTexCoordArray();
  rc.TexCoordRouter.TexCoordPointer(2, GL_FLOAT, 12, texCoords);
  material.ApplyMaterial(rc);
  glDrawArrays(GL_QUADS, 0, 4);
  material.UnapplyMaterial(rc);
  rc.TexCoordRouter.DisableTexCoordArray();
  glDisableClientState(GL_VERTEX_ARRAY);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  ExpectQuadrants(Red, Green, Blue, Grey);
}

TEST_F(MaterialDrawing, ChangedPictureShowsAtTheNextDrawing) {
  TGLLibMaterial& material = library.CreateTextureMaterial("face", "");
  TGLPersistentImage& image = material.Material.Texture().Image();
  auto draw = [&] {
    Clear({0, 0, 0, 255});
    material.ApplyMaterial(rc);
    DrawQuad();
    material.UnapplyMaterial(rc);
  };
  image.Picture() = Quadrants(Red, Red, Red, Red);
  image.NotifyChange();
  draw();
  ExpectQuadrants(Red, Red, Red, Red);
  const GLuint handle = material.Material.Texture().Handle();

  // Editing the picture alone does not touch the OpenGL texture...
  image.Picture() = Quadrants(Green, Blue, Grey, Red);
  draw();
  ExpectQuadrants(Red, Red, Red, Red);
  // ...marking it changed rebuilds it, in the same texture object.
  image.NotifyChange();
  draw();
  ExpectQuadrants(Green, Blue, Grey, Red);
  EXPECT_EQ(material.Material.Texture().Handle(), handle);
  EXPECT_FALSE(material.Material.Texture().IsChanged());
}

// Additive blending of 60 twice over black gives 120 when both passes draw.
TEST_F(MaterialDrawing, TwoPassMaterialDrawsTwicePerApplication) {
  auto& material = static_cast<TTwoPassMaterial&>(library.Materials.Add(std::make_unique<TTwoPassMaterial>("glow")));
  material.Material.BlendingMode = bmAdditive;
  glColor4ub(60, 0, 0, 255);
  int draws = 0;
  material.ApplyMaterial(rc);
  do {
    DrawQuad();
    ++draws;
  } while (material.UnapplyMaterial(rc));
  EXPECT_EQ(material.Applications, 1);
  EXPECT_EQ(draws, 2);
  EXPECT_EQ(gl.Pixel(32, 32), (TPixel{120, 0, 0, 255}));
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
}

// The banner's settings: black pixels let the background through, all others replace it.
TEST_F(MaterialDrawing, SuperBlackPixelsAreTransparent) {
  TGLLibMaterial& material = library.Materials.Add("banner");
  material.Material.BlendingMode = bmTransparency;
  TGLTexture& texture = material.Material.Texture();
  texture.SetDisabled(false);
  texture.SetTextureMode(tmReplace);
  texture.SetTextureWrap(twNone);
  texture.SetImageAlpha(tiaSuperBlackTransparent);
  constexpr TColor32 black{0, 0, 0, 255}, nearBlack{0, 0, 1, 255}, white{255, 255, 255, 255};
  texture.Image().Picture() = Quadrants(black, nearBlack, white, Red);

  const TColor32 background{0, 90, 0, 255};
  Clear(background);
  glColor4ub(7, 7, 7, 7);  // tmReplace ignores the current colour
  material.ApplyMaterial(rc);
  DrawQuad();
  material.UnapplyMaterial(rc);
  ExpectQuadrants(background, nearBlack, white, Red);
}

TEST_F(MaterialDrawing, MipmappedTextureDrawsWithoutMipmapGeneration) {
  TGLExtensions withoutMipmaps = GLExtensions();
  withoutMipmaps.GenerateMipmap = nullptr;
  TExtensionsOverride absent(withoutMipmaps);

  TGLLibMaterial& material = library.CreateTextureMaterial("plain", "");
  material.Material.Texture().Image().Picture() = Quadrants(Red, Green, Blue, Grey);
  ASSERT_EQ(material.Material.Texture().MinFilter(), miLinearMipmapLinear);
  material.ApplyMaterial(rc);
  DrawQuad();
  material.UnapplyMaterial(rc);
  ExpectQuadrants(Red, Green, Blue, Grey);
}

// The levels below the base are made by the texture itself for sides that are powers of two:
// texel for texel what the driver's own mipmap generation makes from the same base level.
// Other sizes still get their levels, from the driver.
TEST_F(MaterialDrawing, MipmapLevelsAreTheDriversOwn) {
  const auto levelOf = [](GLuint texture, int level) {
    glBindTexture(GL_TEXTURE_2D, texture);
    GLint width = 0, height = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &height);
    std::vector<std::uint8_t> texels(static_cast<std::size_t>(width) * height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    if (!texels.empty()) glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    return std::make_tuple(width, height, texels);
  };
  std::mt19937 random(7);
  const std::vector<std::pair<int, int>> sizes = {{64, 64}, {32, 8}, {4, 32}, {1, 16}, {8, 1}, {2, 2}, {6, 10}};
  for (const auto& [width, height] : sizes) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    TGLLibMaterial& material =
        library.CreateTextureMaterial("m" + std::to_string(width) + "x" + std::to_string(height), "");
    TGLTexture& texture = material.Material.Texture();
    TBitmap picture(width, height, TPixelFormat::RGBA8);
    for (std::uint8_t& byte : picture.Pixels()) byte = static_cast<std::uint8_t>(random());
    texture.Image().Picture() = picture;
    ASSERT_EQ(texture.MinFilter(), miLinearMipmapLinear);
    const GLuint ours = texture.PrepareHandle();

    GLuint driver = 0;
    glGenTextures(1, &driver);
    const auto base = std::get<2>(levelOf(ours, 0));
    glBindTexture(GL_TEXTURE_2D, driver);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, base.data());
    GLExtensions().GenerateMipmap(GL_TEXTURE_2D);
    const int levels = 1 + static_cast<int>(std::bit_width(static_cast<unsigned>(std::max(width, height))) - 1);
    for (int level = 1; level < levels; ++level) {
      SCOPED_TRACE(level);
      const auto [w, h, texels] = levelOf(ours, level);
      EXPECT_EQ(w, std::max(width >> level, 1));
      EXPECT_EQ(h, std::max(height >> level, 1));
      EXPECT_TRUE(texels == std::get<2>(levelOf(driver, level)));
    }
    glDeleteTextures(1, &driver);
  }
}

TEST_F(MaterialDrawing, TexturingIsOffForDisabledOrEmptyTextures) {
  TGLLibMaterial& material = library.CreateTextureMaterial("t", "");
  TGLTexture& texture = material.Material.Texture();
  const struct {
    const char* what;
    bool disabled;
    bool withPicture;
    bool texturing;
  } cases[] = {{"empty", false, false, false}, {"disabled", true, true, false}, {"enabled", false, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    texture.SetDisabled(c.disabled);
    texture.Image().Picture() = c.withPicture ? Quadrants(Red, Red, Red, Red) : TBitmap();
    texture.Image().NotifyChange();
    material.ApplyMaterial(rc);
    EXPECT_EQ(glIsEnabled(GL_TEXTURE_2D) == GL_TRUE, c.texturing);
    material.UnapplyMaterial(rc);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  }
}

TEST_F(MaterialDrawing, SettingsThatShapeTheTextureObjectRebuildIt) {
  TGLTexture& texture = library.CreateTextureMaterial("t", "").Material.Texture();
  texture.Image().Picture() = Quadrants(Red, Red, Red, Red);
  const struct {
    const char* what;
    std::function<void()> change;
    bool rebuild;
  } cases[] = {
      {"same min filter", [&] { texture.SetMinFilter(miLinearMipmapLinear); }, false},
      {"texture mode", [&] { texture.SetTextureMode(tmReplace); }, false},
      {"disabled", [&] { texture.SetDisabled(true); }, false},
      {"min filter", [&] { texture.SetMinFilter(miNearest); }, true},
      {"mag filter", [&] { texture.SetMagFilter(maNearest); }, true},
      {"wrap", [&] { texture.SetTextureWrap(twNone); }, true},
      {"image alpha", [&] { texture.SetImageAlpha(tiaOpaque); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(texture.PrepareHandle(), 0u);
    ASSERT_FALSE(texture.IsChanged());
    c.change();
    EXPECT_EQ(texture.IsChanged(), c.rebuild);
  }
}

// OpenGL unbinds a deleted texture and may hand its name out again (Mesa does not, other
// drivers do): after releasing handles the state cache must not believe the old name bound.
TEST_F(MaterialDrawing, ReleasedTexturesAreForgottenByTheStateCache) {
  TGLLibMaterial& first = library.CreateTextureMaterial("first", "");
  first.Material.Texture().Image().Picture() = Quadrants(Red, Red, Red, Red);
  first.ApplyMaterial(rc);
  first.UnapplyMaterial(rc);
  const GLuint released = first.Material.Texture().Handle();
  ASSERT_EQ(rc.GLStates.TextureBinding(0, GL_TEXTURE_2D), released);
  library.DestroyHandles();
  EXPECT_EQ(first.Material.Texture().Handle(), 0u);
  EXPECT_FALSE(glIsTexture(released));
  EXPECT_EQ(rc.GLStates.TextureBinding(0, GL_TEXTURE_2D), 0u);

  // Both draw again: the first one from a rebuilt texture.
  TGLLibMaterial& second = library.CreateTextureMaterial("second", "");
  second.Material.Texture().Image().Picture() = Quadrants(Green, Green, Green, Green);
  for (TGLLibMaterial* material : {&second, &first}) {
    material->ApplyMaterial(rc);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), material->Material.Texture().Handle());
    DrawQuad();
    material->UnapplyMaterial(rc);
  }
  ExpectQuadrants(Red, Red, Red, Red);
}
