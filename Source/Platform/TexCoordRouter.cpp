#include "Platform/TexCoordRouter.h"

#include "Platform/GLExtensions.h"

std::uint32_t TTexCoordRouter::MappedUnits() const {
  const TGLExtensions& ext = GLExtensions();
  std::uint32_t usable = 1;
  if (ext.ARB_multitexture)
    usable = ext.MaxTextureUnits >= 32 ? ~std::uint32_t{0} : (std::uint32_t{1} << ext.MaxTextureUnits) - 1;
  return requested_ & ~reserved_ & usable;
}

void TTexCoordRouter::TexCoord2fv(const float* st) const {
  const std::uint32_t units = MappedUnits();
  if (units == 1) {
    glTexCoord2fv(st);
    return;
  }
  const TGLExtensions& ext = GLExtensions();
  for (int unit = 0; unit < 32; ++unit)
    if (units & Bit(unit)) ext.MultiTexCoord2fvARB(static_cast<GLenum>(GL_TEXTURE0_ARB + unit), st);
}

template <class F>
void TTexCoordRouter::ForEachClientUnit(F&& action) const {
  const std::uint32_t units = MappedUnits();
  if (units == 1) {
    action();
    return;
  }
  if (units == 0) return;
  const TGLExtensions& ext = GLExtensions();
  for (int unit = 0; unit < 32; ++unit) {
    if (units & Bit(unit)) {
      ext.ClientActiveTextureARB(static_cast<GLenum>(GL_TEXTURE0_ARB + unit));
      action();
    }
  }
  ext.ClientActiveTextureARB(GL_TEXTURE0_ARB);
}

void TTexCoordRouter::EnableTexCoordArray() const {
  ForEachClientUnit([] { glEnableClientState(GL_TEXTURE_COORD_ARRAY); });
}

void TTexCoordRouter::DisableTexCoordArray() const {
  ForEachClientUnit([] { glDisableClientState(GL_TEXTURE_COORD_ARRAY); });
}

void TTexCoordRouter::TexCoordPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) const {
  ForEachClientUnit([&] { glTexCoordPointer(size, type, stride, pointer); });
}
