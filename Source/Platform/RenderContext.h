// The render context handed to everything that draws, and the OpenGL state cache it carries.
#pragma once

#include <GL/gl.h>

#include <array>
#include <cstdint>

#include "Platform/TexCoordRouter.h"
#include "Platform/VectorGeometry.h"

class TGLMaterialLibrary;

// Switches the cache tracks. The texturing switch is that of texture unit 0: code that selects
// another active unit selects unit 0 again before it uses the cache.
enum TGLState : std::uint8_t {
  stAlphaTest,
  stBlend,
  stColorMaterial,
  stCullFace,
  stDepthTest,
  stLighting,
  stNormalize,
  stTexture2D
};
inline constexpr int GLStateCount = 8;

// Winding of front faces seen on screen.
enum TGLFaceWinding : std::uint8_t { fwCounterClockWise, fwClockWise };

// Front and back material colours of OpenGL's lighting.
struct TGLMaterialColors {
  TVector4f Emission{0, 0, 0, 1};
  TVector4f Ambient{0.2f, 0.2f, 0.2f, 1};
  TVector4f Diffuse{0.8f, 0.8f, 0.8f, 1};
  TVector4f Specular{0, 0, 0, 1};
  float Shininess = 0;  // 0 to 128
};

// Remembers what it last set so repeated requests cost no OpenGL call. A value it has not set
// yet, or has been told to forget, is read from OpenGL (switches, winding) or set
// unconditionally (colours, bindings). glPopAttrib restores switches behind the cache's back:
// after code that pops state the cache changed, call Invalidate.
class TGLStateCache {
public:
  bool IsEnabled(TGLState state);
  void Enable(TGLState state) { SetEnabled(state, true); }
  void Disable(TGLState state) { SetEnabled(state, false); }
  void SetEnabled(TGLState state, bool enabled);

  TGLFaceWinding FrontFace();
  void SetFrontFace(TGLFaceWinding winding);
  // Swaps the front-face winding (used around meshes drawn with inverted normals).
  void InvertFrontFace();

  // face is GL_FRONT, GL_BACK or GL_FRONT_AND_BACK.
  void SetMaterialColors(GLenum face, const TGLMaterialColors& colors);
  // Front and back material colours back to OpenGL's defaults; the cached ones are forgotten.
  void ResetMaterialColors();

  // The texture bound to a target on a unit. Units above 0 need GL_ARB_multitexture (without it
  // they are skipped); the active texture unit is the same afterwards as before.
  void SetTextureBinding(int unit, GLenum target, GLuint handle);
  // The handle last bound through the cache, read from OpenGL when not known.
  GLuint TextureBinding(int unit, GLenum target);

  // Forgets every cached value.
  void Invalidate();

private:
  static constexpr int CachedUnits = 8;
  void ForgetBindingsIfTexturesDeleted();

  std::array<std::int8_t, GLStateCount> enabled_{-1, -1, -1, -1, -1, -1, -1, -1};  // -1 unknown
  std::int8_t frontFace_ = -1;
  std::array<bool, 2> colorsKnown_{false, false};  // front, back
  std::array<TGLMaterialColors, 2> colors_{};
  std::array<std::int64_t, CachedUnits> binding2D_{-1, -1, -1, -1, -1, -1, -1, -1};
  std::uint64_t texturesDeletedSeen_ = 0;
};

// Textures whose handles were deleted: every cache forgets its bindings, because OpenGL
// unbinds deleted textures and may hand the same names out again.
void NotifyTexturesDeleted();

// What the scene hands to everything it draws in one frame.
struct TRenderContextInfo {
  TRenderContextInfo() = default;
  TRenderContextInfo(const TRenderContextInfo&) = delete;
  TRenderContextInfo& operator=(const TRenderContextInfo&) = delete;

  // The library whose materials the face groups use in this drawing; none (null) for none.
  TGLMaterialLibrary* ActiveMaterialLibrary = nullptr;
  // The library whose materials' textures serve as lightmaps; none for none.
  TGLMaterialLibrary* ActiveLightmapLibrary = nullptr;
  // Shape-only pass: materials, normals, colours and texture coordinates are left out.
  bool SkipMaterials = false;
  // The viewer's back-face culling setting.
  bool BufferFaceCulling = true;
  // The geometry is being recorded into a display list.
  bool MergingIntoList = false;
  // Size of the viewport being drawn, in pixels.
  int ViewportWidth = 0;
  int ViewportHeight = 0;

  TGLStateCache GLStates;
  TGLStateCache& StateCache = GLStates;  // the same cache under the name the drawing code uses
  TTexCoordRouter TexCoordRouter;
};
