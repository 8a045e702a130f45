// The OpenGL state cache, texture-coordinate routing and extension detection on a real
// offscreen context.
#include "Platform/RenderContext.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Platform/GLExtensions.h"
#include "Platform/MaterialLibrary.h"
#include "support/OffscreenGL.h"

namespace {

using TPixel = std::array<std::uint8_t, 4>;

GLint GetInteger(GLenum what) {
  GLint value = 0;
  glGetIntegerv(what, &value);
  return value;
}

class RenderContext : public ::testing::Test {
protected:
  void SetUp() override {
    gl.SetPixelProjection();
    glDisable(GL_LIGHTING);
  }

  // A triangle wound clockwise on screen; true when it covered its inner pixel.
  bool ClockwiseTriangleDrawn() {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor3ub(255, 255, 255);
    glBegin(GL_TRIANGLES);
    glVertex2f(8, 8);
    glVertex2f(8, 56);
    glVertex2f(56, 8);
    glEnd();
    return gl.Pixel(20, 20)[0] == 255;
  }

  TOffscreenGL gl{64, 64};
  TRenderContextInfo rc;
};

}  // namespace

TEST_F(RenderContext, CullingAndFrontFaceFollowTheCache) {
  TGLStateCache& cache = rc.StateCache;
  EXPECT_EQ(&cache, &rc.GLStates);
  const struct {
    const char* step;
    std::function<void()> action;
    bool culling;
    GLenum frontFace;
    bool drawn;
  } steps[] = {
      {"initial", [] {}, false, GL_CCW, true},
      {"enable culling", [&] { cache.Enable(stCullFace); }, true, GL_CCW, false},
      {"invert front face", [&] { cache.InvertFrontFace(); }, true, GL_CW, true},
      {"invert again", [&] { cache.InvertFrontFace(); }, true, GL_CCW, false},
      {"clockwise front", [&] { cache.SetFrontFace(fwClockWise); }, true, GL_CW, true},
      {"disable culling", [&] { cache.Disable(stCullFace); }, false, GL_CW, true},
      {"restore winding", [&] { cache.SetFrontFace(fwCounterClockWise); }, false, GL_CCW, true},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.step);
    s.action();
    EXPECT_EQ(cache.IsEnabled(stCullFace), s.culling);
    EXPECT_EQ(glIsEnabled(GL_CULL_FACE) == GL_TRUE, s.culling);
    EXPECT_EQ(GetInteger(GL_FRONT_FACE), static_cast<GLint>(s.frontFace));
    EXPECT_EQ(cache.FrontFace(), s.frontFace == GL_CW ? fwClockWise : fwCounterClockWise);
    EXPECT_EQ(ClockwiseTriangleDrawn(), s.drawn);
  }
}

TEST_F(RenderContext, CacheSkipsKnownStatesUntilInvalidated) {
  TGLStateCache& cache = rc.GLStates;
  cache.Enable(stCullFace);
  glDisable(GL_CULL_FACE);  // behind the cache's back
  cache.Enable(stCullFace);
  EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
  cache.Invalidate();
  EXPECT_FALSE(cache.IsEnabled(stCullFace));  // read from OpenGL again
  cache.Enable(stCullFace);
  EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
}

TEST_F(RenderContext, MaterialFaceCullingSetting) {
  const struct {
    TFaceCulling setting;
    bool bufferCulling;
    bool culling;
  } cases[] = {
      {fcBufferDefault, true, true}, {fcBufferDefault, false, false}, {fcCull, false, true}, {fcNoCull, true, false}};
  TGLMaterial material;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.setting) << " buffer " << c.bufferCulling);
    rc.GLStates.SetEnabled(stCullFace, !c.culling);
    rc.BufferFaceCulling = c.bufferCulling;
    material.FaceCulling = c.setting;
    material.Apply(rc);
    EXPECT_EQ(glIsEnabled(GL_CULL_FACE) == GL_TRUE, c.culling);
    material.Unapply(rc);
  }
}

TEST_F(RenderContext, ResetMaterialColorsRestoresDefaultsAndForgets) {
  TGLMaterialColors colors;
  colors.Ambient = {0.1f, 0.2f, 0.3f, 1};
  colors.Diffuse = {0.5f, 0.25f, 0.125f, 0.5f};
  colors.Emission = {0.75f, 0, 0, 1};
  colors.Specular = {1, 1, 0, 1};
  colors.Shininess = 64;
  auto read = [](GLenum face) {
    TGLMaterialColors c;
    glGetMaterialfv(face, GL_AMBIENT, &c.Ambient.x);
    glGetMaterialfv(face, GL_DIFFUSE, &c.Diffuse.x);
    glGetMaterialfv(face, GL_EMISSION, &c.Emission.x);
    glGetMaterialfv(face, GL_SPECULAR, &c.Specular.x);
    glGetMaterialfv(face, GL_SHININESS, &c.Shininess);
    return c;
  };
  auto same = [](const TGLMaterialColors& a, const TGLMaterialColors& b) { return std::memcmp(&a, &b, sizeof a) == 0; };

  rc.GLStates.SetMaterialColors(GL_FRONT_AND_BACK, colors);
  EXPECT_TRUE(same(read(GL_FRONT), colors));
  EXPECT_TRUE(same(read(GL_BACK), colors));
  rc.GLStates.ResetMaterialColors();
  EXPECT_TRUE(same(read(GL_FRONT), TGLMaterialColors{}));
  EXPECT_TRUE(same(read(GL_BACK), TGLMaterialColors{}));
  // The cache forgot what it had set, so setting the same colours again reaches OpenGL.
  rc.GLStates.SetMaterialColors(GL_FRONT, colors);
  EXPECT_TRUE(same(read(GL_FRONT), colors));
  EXPECT_TRUE(same(read(GL_BACK), TGLMaterialColors{}));
}

TEST_F(RenderContext, TextureBindingPerUnitKeepsTheActiveUnit) {
  const TGLExtensions& ext = GLExtensions();
  ASSERT_TRUE(ext.ARB_multitexture);
  GLuint textures[3];
  glGenTextures(3, textures);
  TGLStateCache& cache = rc.GLStates;

  cache.SetTextureBinding(0, GL_TEXTURE_2D, textures[0]);
  cache.SetTextureBinding(1, GL_TEXTURE_2D, textures[1]);
  EXPECT_EQ(GetInteger(GL_ACTIVE_TEXTURE_ARB), GL_TEXTURE0_ARB);
  EXPECT_EQ(GetInteger(GL_TEXTURE_BINDING_2D), static_cast<GLint>(textures[0]));
  ext.ActiveTextureARB(GL_TEXTURE1_ARB);
  EXPECT_EQ(GetInteger(GL_TEXTURE_BINDING_2D), static_cast<GLint>(textures[1]));
  // Binding on unit 1 while unit 1 is active (as the lightmap code does) leaves it active.
  cache.SetTextureBinding(1, GL_TEXTURE_2D, textures[2]);
  EXPECT_EQ(GetInteger(GL_ACTIVE_TEXTURE_ARB), GL_TEXTURE1_ARB);
  EXPECT_EQ(GetInteger(GL_TEXTURE_BINDING_2D), static_cast<GLint>(textures[2]));
  ext.ActiveTextureARB(GL_TEXTURE0_ARB);
  EXPECT_EQ(cache.TextureBinding(1, GL_TEXTURE_2D), textures[2]);
  EXPECT_EQ(GetInteger(GL_TEXTURE_BINDING_2D), static_cast<GLint>(textures[0]));

  {
    // Without GL_ARB_multitexture units above 0 are skipped.
    TExtensionsOverride none{TGLExtensions{}};
    cache.Invalidate();
    cache.SetTextureBinding(1, GL_TEXTURE_2D, textures[0]);
    EXPECT_EQ(cache.TextureBinding(1, GL_TEXTURE_2D), 0u);
  }
  ext.ActiveTextureARB(GL_TEXTURE1_ARB);
  EXPECT_EQ(GetInteger(GL_TEXTURE_BINDING_2D), static_cast<GLint>(textures[2]));
  ext.ActiveTextureARB(GL_TEXTURE0_ARB);
  glDeleteTextures(3, textures);
}

TEST_F(RenderContext, RouterSendsCoordinatesToTheMappedUnits) {
  const TGLExtensions& ext = GLExtensions();
  ASSERT_GE(ext.MaxTextureUnits, 3);
  const struct {
    const char* what;
    std::uint32_t mapped;
    int reserved;  // -1: none
    bool multitexture;
    std::uint32_t expected;
  } cases[] = {
      {"default", 1, -1, true, 0b001},
      {"units 0 and 1", 0b011, -1, true, 0b011},
      {"unit 1 reserved", 0b011, 1, true, 0b001},
      {"units 1 and 2", 0b110, -1, true, 0b110},
      {"no multitexture", 0b011, -1, false, 0b001},
      {"none", 0, -1, true, 0b000},
  };
  const float st[2] = {0.25f, 0.75f};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TTexCoordRouter router;
    router.MapToUnits(c.mapped);
    if (c.reserved >= 0) router.ReserveUnit(c.reserved);
    for (int unit = 0; unit < 3; ++unit) ext.MultiTexCoord2fvARB(GL_TEXTURE0_ARB + unit, std::array{0.0f, 0.0f}.data());
    {
      TExtensionsOverride extensions(c.multitexture ? ext : TGLExtensions{});
      EXPECT_EQ(router.MappedUnits(), c.expected);
      router.TexCoord2fv(st);
      router.EnableTexCoordArray();
      router.TexCoordPointer(2, GL_FLOAT, 12, st);
    }
    for (int unit = 0; unit < 3; ++unit) {
      SCOPED_TRACE(unit);
      const bool fed = (c.expected >> unit) & 1;
      ext.ActiveTextureARB(GL_TEXTURE0_ARB + unit);
      ext.ClientActiveTextureARB(GL_TEXTURE0_ARB + unit);
      float current[4];
      glGetFloatv(GL_CURRENT_TEXTURE_COORDS, current);
      EXPECT_EQ(current[0], fed ? 0.25f : 0.0f);
      EXPECT_EQ(current[1], fed ? 0.75f : 0.0f);
      EXPECT_EQ(glIsEnabled(GL_TEXTURE_COORD_ARRAY) == GL_TRUE, fed);
      EXPECT_EQ(GetInteger(GL_TEXTURE_COORD_ARRAY_STRIDE), fed ? 12 : 0);
      glDisableClientState(GL_TEXTURE_COORD_ARRAY);
      glTexCoordPointer(4, GL_FLOAT, 0, nullptr);
    }
    ext.ActiveTextureARB(GL_TEXTURE0_ARB);
    ext.ClientActiveTextureARB(GL_TEXTURE0_ARB);
  }
}

TEST_F(RenderContext, RouterLeavesClientUnitZeroActive) {
  const TGLExtensions& ext = GLExtensions();
  TTexCoordRouter router;
  router.MapToUnits(0b11);
  router.EnableTexCoordArray();
  EXPECT_EQ(GetInteger(GL_CLIENT_ACTIVE_TEXTURE_ARB), GL_TEXTURE0_ARB);
  EXPECT_TRUE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
  router.ReserveUnit(1);
  EXPECT_TRUE(router.IsReserved(1));
  router.DisableTexCoordArray();  // unit 1 is refused while reserved
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
  ext.ClientActiveTextureARB(GL_TEXTURE1_ARB);
  EXPECT_TRUE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
  ext.ClientActiveTextureARB(GL_TEXTURE0_ARB);
  router.ReleaseUnit(1);
  router.DisableTexCoordArray();
  ext.ClientActiveTextureARB(GL_TEXTURE1_ARB);
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
  ext.ClientActiveTextureARB(GL_TEXTURE0_ARB);
}

TEST_F(RenderContext, MesaReportsTheExtensionsWithTheirEntryPoints) {
  const TGLExtensions& ext = GLExtensions();
  EXPECT_TRUE(ext.ARB_multitexture);
  EXPECT_NE(ext.ActiveTextureARB, nullptr);
  EXPECT_NE(ext.ClientActiveTextureARB, nullptr);
  EXPECT_NE(ext.MultiTexCoord2fvARB, nullptr);
  EXPECT_GE(ext.MaxTextureUnits, 2);
  EXPECT_TRUE(ext.EXT_compiled_vertex_array);
  EXPECT_NE(ext.LockArraysEXT, nullptr);
  EXPECT_NE(ext.UnlockArraysEXT, nullptr);
  EXPECT_NE(ext.GenerateMipmap, nullptr);

  // Locked arrays draw like unlocked ones.
  const float vertices[3][2] = {{8, 8}, {56, 8}, {8, 56}};
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glColor3ub(255, 255, 255);
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(2, GL_FLOAT, 0, vertices);
  ext.LockArraysEXT(0, 3);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  ext.UnlockArraysEXT();
  glDisableClientState(GL_VERTEX_ARRAY);
  EXPECT_EQ(gl.Pixel(20, 20), (TPixel{255, 255, 255, 255}));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(GLExtensionList, MatchesWholeNamesOnly) {
  const struct {
    const char* list;
    const char* name;
    bool found;
  } cases[] = {
      {"GL_ARB_multitexture", "GL_ARB_multitexture", true},
      {"GL_A GL_ARB_multitexture GL_B", "GL_ARB_multitexture", true},
      {"GL_ARB_multitexture_extra GL_B", "GL_ARB_multitexture", false},
      {"GL_XARB_multitexture", "GL_ARB_multitexture", false},
      {"GL_ARB_multitexture_x GL_ARB_multitexture", "GL_ARB_multitexture", true},
      {"", "GL_ARB_multitexture", false},
      {"GL_A", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.list << "\" / " << c.name);
    EXPECT_EQ(ExtensionListHas(c.list, c.name), c.found);
  }
}

TEST(OffscreenGL, ReadsBackWhatWasDrawn) {
  TOffscreenGL gl(5, 3);
  gl.SetPixelProjection();
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glColor3ub(255, 128, 0);
  glBegin(GL_QUADS);  // the bottom row only
  glVertex2f(0, 0);
  glVertex2f(5, 0);
  glVertex2f(5, 1);
  glVertex2f(0, 1);
  glEnd();
  const std::vector<std::uint8_t> rows = gl.ReadPixels();
  ASSERT_EQ(rows.size(), 5u * 3 * 4);
  EXPECT_EQ((TPixel{rows[0], rows[1], rows[2], rows[3]}), (TPixel{255, 128, 0, 255}));
  EXPECT_EQ((TPixel{rows[20], rows[21], rows[22], rows[23]}), (TPixel{0, 0, 255, 255}));
  const TBitmap picture = gl.ReadBitmap();
  EXPECT_EQ(picture.BottomLeftPixel(), (TColor32{255, 128, 0, 255}));
  EXPECT_EQ(picture.Pixel(4, 0), (TColor32{0, 0, 255, 255}));
  EXPECT_EQ(GetInteger(GL_RED_BITS), 8);
  EXPECT_EQ(GetInteger(GL_DEPTH_BITS), 24);
}
