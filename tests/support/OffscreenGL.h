// A real OpenGL context for drawing tests, without any window system: Mesa's EGL surfaceless
// platform, a compatibility context (legacy OpenGL works) and a framebuffer object of the
// requested size with an 8-bit RGBA colour buffer and a 24-bit depth, 8-bit stencil buffer.
#pragma once

#include <GL/gl.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Bitmap.h"
#include "Platform/GLExtensions.h"

class TOffscreenGL {
public:
  // Creates the context, makes it current with the framebuffer bound and the viewport covering
  // it, and loads the OpenGL extensions. Raises std::runtime_error with the failing step.
  TOffscreenGL(int width, int height);
  // Releases the framebuffer and the context; afterwards no context is current.
  ~TOffscreenGL();
  TOffscreenGL(const TOffscreenGL&) = delete;
  TOffscreenGL& operator=(const TOffscreenGL&) = delete;

  // The reading and drawing helpers below act on the current context: call MakeCurrent first
  // when several TOffscreenGL objects are alive.
  int Width() const { return width_; }
  int Height() const { return height_; }
  void MakeCurrent();
  // Projection and model-view so that vertex (x, y) lands on window pixel corner (x, y):
  // glOrtho over the framebuffer, depth range -1 to 1.
  void SetPixelProjection() const;

  // The framebuffer's pixels as RGBA8 rows, bottom row first (OpenGL window coordinates).
  std::vector<std::uint8_t> ReadPixels() const;
  // One pixel in window coordinates (x to the right, y upwards from the bottom row).
  std::array<std::uint8_t, 4> Pixel(int x, int y) const;
  // The framebuffer as a picture, top row first.
  TBitmap ReadBitmap() const;
  // Writes the framebuffer to a PNG file, for looking at a failing test.
  void SavePNG(const std::string& fileName) const;

private:
  void CreateFramebuffer();
  void Release();

  int width_;
  int height_;
  void* display_ = nullptr;  // EGLDisplay
  void* context_ = nullptr;  // EGLContext
  GLuint framebuffer_ = 0;
  GLuint colour_ = 0;
  GLuint depthStencil_ = 0;
};

// Printable form of a pixel for test messages.
std::string PixelText(const std::array<std::uint8_t, 4>& pixel);

// Draws as if the context had only the given extensions while the object lives, then puts the
// detected set back.
class TExtensionsOverride {
public:
  explicit TExtensionsOverride(const TGLExtensions& replacement) : saved_(ReplaceGLExtensions(replacement)) {}
  ~TExtensionsOverride() { ReplaceGLExtensions(saved_); }
  TExtensionsOverride(const TExtensionsOverride&) = delete;
  TExtensionsOverride& operator=(const TExtensionsOverride&) = delete;

private:
  TGLExtensions saved_;
};
