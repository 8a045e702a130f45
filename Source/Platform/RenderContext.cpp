#include "Platform/RenderContext.h"

#include <atomic>
#include <cstring>

#include "Platform/GLExtensions.h"

namespace {

std::atomic<std::uint64_t> texturesDeleted{0};

constexpr GLenum StateEnum[GLStateCount] = {GL_ALPHA_TEST, GL_BLEND,    GL_COLOR_MATERIAL, GL_CULL_FACE,
                                            GL_DEPTH_TEST, GL_LIGHTING, GL_NORMALIZE,      GL_TEXTURE_2D};

bool SameVector(const TVector4f& a, const TVector4f& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void SetColor(GLenum face, GLenum what, const TVector4f& value, const TVector4f* known) {
  if (known && SameVector(*known, value)) return;
  glMaterialfv(face, what, &value.x);
}

bool UnitUsable(int unit) {
  const TGLExtensions& ext = GLExtensions();
  return unit == 0 || (unit > 0 && ext.ARB_multitexture && unit < ext.MaxTextureUnits);
}

// Runs action with the unit active, then makes the previously active unit active again.
template <class F>
void OnUnit(int unit, F&& action) {
  const TGLExtensions& ext = GLExtensions();
  GLint active = GL_TEXTURE0_ARB;
  if (ext.ARB_multitexture) glGetIntegerv(GL_ACTIVE_TEXTURE_ARB, &active);
  const GLenum wanted = static_cast<GLenum>(GL_TEXTURE0_ARB + unit);
  const bool switchUnit = static_cast<GLenum>(active) != wanted;
  if (switchUnit) ext.ActiveTextureARB(wanted);
  action();
  if (switchUnit) ext.ActiveTextureARB(static_cast<GLenum>(active));
}

}  // namespace

void NotifyTexturesDeleted() { ++texturesDeleted; }

bool TGLStateCache::IsEnabled(TGLState state) {
  if (enabled_[state] < 0) enabled_[state] = glIsEnabled(StateEnum[state]) ? 1 : 0;
  return enabled_[state] == 1;
}

void TGLStateCache::SetEnabled(TGLState state, bool enabled) {
  if (enabled_[state] == (enabled ? 1 : 0)) return;
  if (enabled)
    glEnable(StateEnum[state]);
  else
    glDisable(StateEnum[state]);
  enabled_[state] = enabled ? 1 : 0;
}

TGLFaceWinding TGLStateCache::FrontFace() {
  if (frontFace_ < 0) {
    GLint mode = GL_CCW;
    glGetIntegerv(GL_FRONT_FACE, &mode);
    frontFace_ = mode == GL_CW ? fwClockWise : fwCounterClockWise;
  }
  return static_cast<TGLFaceWinding>(frontFace_);
}

void TGLStateCache::SetFrontFace(TGLFaceWinding winding) {
  if (frontFace_ == winding) return;
  glFrontFace(winding == fwClockWise ? GL_CW : GL_CCW);
  frontFace_ = winding;
}

void TGLStateCache::InvertFrontFace() { SetFrontFace(FrontFace() == fwClockWise ? fwCounterClockWise : fwClockWise); }

void TGLStateCache::SetMaterialColors(GLenum face, const TGLMaterialColors& colors) {
  const bool front = face == GL_FRONT || face == GL_FRONT_AND_BACK;
  const bool back = face == GL_BACK || face == GL_FRONT_AND_BACK;
  for (int side = 0; side < 2; ++side) {
    if (!(side == 0 ? front : back)) continue;
    const GLenum glFace = side == 0 ? GL_FRONT : GL_BACK;
    const TGLMaterialColors* known = colorsKnown_[side] ? &colors_[side] : nullptr;
    SetColor(glFace, GL_EMISSION, colors.Emission, known ? &known->Emission : nullptr);
    SetColor(glFace, GL_AMBIENT, colors.Ambient, known ? &known->Ambient : nullptr);
    SetColor(glFace, GL_DIFFUSE, colors.Diffuse, known ? &known->Diffuse : nullptr);
    SetColor(glFace, GL_SPECULAR, colors.Specular, known ? &known->Specular : nullptr);
    if (!known || known->Shininess != colors.Shininess) glMaterialf(glFace, GL_SHININESS, colors.Shininess);
    colors_[side] = colors;
    colorsKnown_[side] = true;
  }
}

void TGLStateCache::ResetMaterialColors() {
  const TGLMaterialColors defaults;
  glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, &defaults.Emission.x);
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, &defaults.Ambient.x);
  glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, &defaults.Diffuse.x);
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, &defaults.Specular.x);
  glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, defaults.Shininess);
  colorsKnown_ = {false, false};
}

void TGLStateCache::ForgetBindingsIfTexturesDeleted() {
  const std::uint64_t deleted = texturesDeleted.load();
  if (deleted == texturesDeletedSeen_) return;
  binding2D_.fill(-1);
  texturesDeletedSeen_ = deleted;
}

void TGLStateCache::SetTextureBinding(int unit, GLenum target, GLuint handle) {
  if (!UnitUsable(unit)) return;
  ForgetBindingsIfTexturesDeleted();
  const bool cached = target == GL_TEXTURE_2D && unit < CachedUnits;
  if (cached && binding2D_[unit] == static_cast<std::int64_t>(handle)) return;
  OnUnit(unit, [&] { glBindTexture(target, handle); });
  if (cached) binding2D_[unit] = handle;
}

GLuint TGLStateCache::TextureBinding(int unit, GLenum target) {
  if (!UnitUsable(unit)) return 0;
  ForgetBindingsIfTexturesDeleted();
  const bool cached = target == GL_TEXTURE_2D && unit < CachedUnits;
  if (cached && binding2D_[unit] >= 0) return static_cast<GLuint>(binding2D_[unit]);
  GLenum query = GL_TEXTURE_BINDING_2D;
  if (target == GL_TEXTURE_1D)
    query = GL_TEXTURE_BINDING_1D;
  else if (target == GL_TEXTURE_3D)
    query = GL_TEXTURE_BINDING_3D;
  else if (target == GL_TEXTURE_CUBE_MAP)
    query = GL_TEXTURE_BINDING_CUBE_MAP;
  GLint bound = 0;
  OnUnit(unit, [&] { glGetIntegerv(query, &bound); });
  if (cached) binding2D_[unit] = bound;
  return static_cast<GLuint>(bound);
}

void TGLStateCache::Invalidate() {
  enabled_.fill(-1);
  frontFace_ = -1;
  colorsKnown_ = {false, false};
  binding2D_.fill(-1);
}
