// Textures of materials: a picture kept in memory and the OpenGL texture built from it.
#pragma once

#include <GL/gl.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "Platform/Bitmap.h"

struct TRenderContextInfo;
class TGLTexture;

enum TGLMinFilter : std::uint8_t {
  miNearest,
  miLinear,
  miNearestMipmapNearest,
  miLinearMipmapNearest,
  miNearestMipmapLinear,
  miLinearMipmapLinear
};
enum TGLMagFilter : std::uint8_t { maNearest, maLinear };
// How the texel combines with the fragment colour (glTexEnv's GL_DECAL, GL_MODULATE, ...).
enum TGLTextureMode : std::uint8_t { tmDecal, tmModulate, tmBlend, tmReplace };
// Which directions repeat; the others clamp to the edge texels.
enum TGLTextureWrap : std::uint8_t { twBoth, twNone, twVertical, twHorizontal };
// Where the texture's alpha comes from.
enum TGLTextureImageAlpha : std::uint8_t {
  tiaDefault,                // the picture's own alpha; opaque for pictures without one
  tiaAlphaFromIntensity,     // (r + g + b) / 3
  tiaSuperBlackTransparent,  // 0 for exactly black (0, 0, 0) pixels, 255 for all others
  tiaOpaque                  // 255
};

// The picture as RGBA8 with its alpha taken as the mode says.
TBitmap ApplyImageAlpha(const TBitmap& picture, TGLTextureImageAlpha alpha);

// The image kind that keeps its picture in memory. Replace or edit the picture, then call
// NotifyChange so the texture is rebuilt from it before it is next used.
class TGLPersistentImage {
public:
  static constexpr std::string_view ClassName = "TGLPersistentImage";

  explicit TGLPersistentImage(TGLTexture& owner) : owner_(owner) {}

  TBitmap& Picture() { return picture_; }
  const TBitmap& Picture() const { return picture_; }
  int Width() const { return picture_.Width(); }
  int Height() const { return picture_.Height(); }

  // Replaces the picture by a .bmp file and marks the image changed. A file that cannot be
  // opened raises ETexture "Could not open file: %s"; content that is not a usable bitmap
  // raises ETexture with the decoder's message. The picture is unchanged on failure.
  void LoadFromFile(const std::string& fileName);
  // Marks the image changed: its texture is rebuilt from the picture before its next use.
  void NotifyChange();

private:
  TGLTexture& owner_;
  TBitmap picture_;
};

// A 2D texture with its settings and image. The OpenGL texture is built lazily, in the context
// current at the first use, and released by DestroyHandles while that context is current
// (destroying the object makes no OpenGL call).
class TGLTexture {
public:
  TGLTexture() : image_(*this) {}
  TGLTexture(const TGLTexture&) = delete;
  TGLTexture& operator=(const TGLTexture&) = delete;

  // A disabled texture leaves texturing off when its material is applied. True on creation.
  bool Disabled() const { return disabled_; }
  void SetDisabled(bool disabled) { disabled_ = disabled; }
  TGLMinFilter MinFilter() const { return minFilter_; }
  void SetMinFilter(TGLMinFilter filter) { Change(minFilter_, filter); }
  TGLMagFilter MagFilter() const { return magFilter_; }
  void SetMagFilter(TGLMagFilter filter) { Change(magFilter_, filter); }
  TGLTextureMode TextureMode() const { return textureMode_; }
  void SetTextureMode(TGLTextureMode mode) { textureMode_ = mode; }
  TGLTextureWrap TextureWrap() const { return textureWrap_; }
  void SetTextureWrap(TGLTextureWrap wrap) { Change(textureWrap_, wrap); }
  TGLTextureImageAlpha ImageAlpha() const { return imageAlpha_; }
  void SetImageAlpha(TGLTextureImageAlpha alpha) { Change(imageAlpha_, alpha); }

  std::string_view ImageClassName() const { return TGLPersistentImage::ClassName; }
  TGLPersistentImage& Image() { return image_; }
  const TGLPersistentImage& Image() const { return image_; }

  GLenum Target() const { return GL_TEXTURE_2D; }
  // The OpenGL texture name; 0 until built.
  GLuint Handle() const { return handle_; }
  // True while the OpenGL texture must be (re)built from the picture before use.
  bool IsChanged() const { return changed_; }
  // Marks the texture for a rebuild and calls OnChange.
  void NotifyChange();
  // Called by NotifyChange, e.g. to ask the scene to redraw.
  std::function<void()> OnChange;

  // Builds the OpenGL texture from the picture when missing or changed (the current context is
  // used; the texture bound on the active unit is the same afterwards). Returns the handle,
  // 0 for an empty picture.
  GLuint PrepareHandle();
  // Texturing of unit 0 on with this texture and its mode; off when disabled or empty.
  void Apply(TRenderContextInfo& rc);
  // Texturing of unit 0 off.
  void Unapply(TRenderContextInfo& rc);
  // Deletes the OpenGL texture; it is built again at its next use.
  void DestroyHandles();

private:
  template <class T>
  void Change(T& field, T value) {
    if (field != value) {
      field = value;
      changed_ = true;
    }
  }

  bool disabled_ = true;
  TGLMinFilter minFilter_ = miLinearMipmapLinear;
  TGLMagFilter magFilter_ = maLinear;
  TGLTextureMode textureMode_ = tmDecal;
  TGLTextureWrap textureWrap_ = twBoth;
  TGLTextureImageAlpha imageAlpha_ = tiaDefault;
  TGLPersistentImage image_;
  GLuint handle_ = 0;
  bool changed_ = true;
};
