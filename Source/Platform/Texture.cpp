#include "Platform/Texture.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Platform/Errors.h"
#include "Platform/GLExtensions.h"
#include "Platform/RenderContext.h"

TBitmap ApplyImageAlpha(const TBitmap& picture, TGLTextureImageAlpha alpha) {
  TBitmap result = picture.ConvertedTo(TPixelFormat::RGBA8);
  if (alpha == tiaDefault) return result;
  for (std::uint8_t *p = result.Pixels().data(), *end = p + result.Pixels().size(); p != end; p += 4) {
    switch (alpha) {
      case tiaAlphaFromIntensity: p[3] = static_cast<std::uint8_t>((p[0] + p[1] + p[2]) / 3); break;
      case tiaSuperBlackTransparent: p[3] = (p[0] | p[1] | p[2]) == 0 ? 0 : 255; break;
      default: p[3] = 255; break;
    }
  }
  return result;
}

void TGLPersistentImage::LoadFromFile(const std::string& fileName) {
  try {
    picture_ = TBitmap::LoadFromFile(fileName);
  } catch (const EFOpenError&) {
    throw ETexture("Could not open file: " + fileName);
  } catch (const EInvalidGraphic& e) {
    throw ETexture(e.Message());
  }
  NotifyChange();
}

void TGLPersistentImage::NotifyChange() { owner_.NotifyChange(); }

void TGLTexture::NotifyChange() {
  changed_ = true;
  if (OnChange) OnChange();
}

namespace {

constexpr GLint MinFilterEnum[] = {GL_NEAREST,
                                   GL_LINEAR,
                                   GL_NEAREST_MIPMAP_NEAREST,
                                   GL_LINEAR_MIPMAP_NEAREST,
                                   GL_NEAREST_MIPMAP_LINEAR,
                                   GL_LINEAR_MIPMAP_LINEAR};
constexpr GLint TextureModeEnum[] = {GL_DECAL, GL_MODULATE, GL_BLEND, GL_REPLACE};

bool UsesMipmaps(TGLMinFilter filter) { return filter != miNearest && filter != miLinear; }

bool IsPowerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }

// The level below an RGBA level of width x height, both powers of two: each texel is the
// average of a 2 x 2 box (a side of 1 stays 1), taken across and then down, each half rounded
// up. That is the software renderer's own mipmap generation texel for texel; made here, it
// costs no shader compiled at start-up (about 50 ms of the first frame).
std::vector<std::uint8_t> HalvedLevel(const std::vector<std::uint8_t>& level, int width, int height) {
  const int w = std::max(width / 2, 1), h = std::max(height / 2, 1);
  const int dx = width > 1 ? 4 : 0, dy = height > 1 ? width * 4 : 0;
  std::vector<std::uint8_t> half(static_cast<std::size_t>(w) * h * 4);
  std::uint8_t* out = half.data();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::size_t row = static_cast<std::size_t>(y) * (height > 1 ? 2 : 1);
      const std::size_t column = static_cast<std::size_t>(x) * (width > 1 ? 2 : 1);
      const std::uint8_t* p = level.data() + (row * static_cast<std::size_t>(width) + column) * 4;
      for (int k = 0; k < 4; ++k, ++p) {
        const int top = (p[0] + p[dx] + 1) >> 1, bottom = (p[dy] + p[dy + dx] + 1) >> 1;
        *out++ = static_cast<std::uint8_t>((top + bottom + 1) >> 1);
      }
    }
  return half;
}

}  // namespace

GLuint TGLTexture::PrepareHandle() {
  const TBitmap& picture = image_.Picture();
  if (picture.Empty()) return 0;
  if (handle_ != 0 && !changed_) return handle_;

  // Pictures are stored top row first; OpenGL's first row is the bottom one (t = 0).
  const TBitmap rgba = ApplyImageAlpha(picture, imageAlpha_);
  const std::size_t rowBytes = static_cast<std::size_t>(rgba.Width()) * 4;
  std::vector<std::uint8_t> rows(rgba.Pixels().size());
  for (int y = 0; y < rgba.Height(); ++y)
    std::memcpy(rows.data() + static_cast<std::size_t>(rgba.Height() - 1 - y) * rowBytes, rgba.Row(y), rowBytes);

  GLint previous = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  if (handle_ == 0) glGenTextures(1, &handle_);
  glBindTexture(GL_TEXTURE_2D, handle_);

  const bool repeatS = textureWrap_ == twBoth || textureWrap_ == twHorizontal;
  const bool repeatT = textureWrap_ == twBoth || textureWrap_ == twVertical;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, repeatS ? GL_REPEAT : GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, repeatT ? GL_REPEAT : GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, magFilter_ == maNearest ? GL_NEAREST : GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, MinFilterEnum[minFilter_]);

  GLint unpackAlignment = 4;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpackAlignment);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, rgba.Width(), rgba.Height(), 0, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
  glPixelStorei(GL_UNPACK_ALIGNMENT, unpackAlignment);

  // Sides that are powers of two halve evenly: their levels are made here. Other sizes are
  // left to the driver; without its mipmap generation the base level alone keeps the texture
  // complete.
  const bool evenHalves = IsPowerOfTwo(rgba.Width()) && IsPowerOfTwo(rgba.Height());
  const bool mipmaps = UsesMipmaps(minFilter_) && (evenHalves || GLExtensions().GenerateMipmap);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, mipmaps ? 1000 : 0);
  if (mipmaps && evenHalves) {
    for (int level = 1, w = rgba.Width(), h = rgba.Height(); w > 1 || h > 1; ++level) {
      rows = HalvedLevel(rows, w, h);
      w = std::max(w / 2, 1), h = std::max(h / 2, 1);
      glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    }
  } else if (mipmaps) {
    GLExtensions().GenerateMipmap(GL_TEXTURE_2D);
  }

  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
  changed_ = false;
  return handle_;
}

void TGLTexture::Apply(TRenderContextInfo& rc) {
  const GLuint handle = disabled_ ? 0 : PrepareHandle();
  if (handle == 0) {
    rc.GLStates.Disable(stTexture2D);
    return;
  }
  rc.GLStates.SetTextureBinding(0, GL_TEXTURE_2D, handle);
  rc.GLStates.Enable(stTexture2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, TextureModeEnum[textureMode_]);
}

void TGLTexture::Unapply(TRenderContextInfo& rc) { rc.GLStates.Disable(stTexture2D); }

void TGLTexture::DestroyHandles() {
  if (handle_ == 0) return;
  glDeleteTextures(1, &handle_);
  handle_ = 0;
  changed_ = true;
  NotifyTexturesDeleted();
}
