#include "support/OffscreenGL.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glext.h>

#include <cstring>
#include <stdexcept>

#include "Platform/GLExtensions.h"

#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace {

// Framebuffer objects are OpenGL 3.0; their entry points are resolved at run time.
struct TFramebufferFunctions {
  PFNGLGENFRAMEBUFFERSPROC GenFramebuffers = nullptr;
  PFNGLDELETEFRAMEBUFFERSPROC DeleteFramebuffers = nullptr;
  PFNGLBINDFRAMEBUFFERPROC BindFramebuffer = nullptr;
  PFNGLGENRENDERBUFFERSPROC GenRenderbuffers = nullptr;
  PFNGLDELETERENDERBUFFERSPROC DeleteRenderbuffers = nullptr;
  PFNGLBINDRENDERBUFFERPROC BindRenderbuffer = nullptr;
  PFNGLRENDERBUFFERSTORAGEPROC RenderbufferStorage = nullptr;
  PFNGLFRAMEBUFFERRENDERBUFFERPROC FramebufferRenderbuffer = nullptr;
  PFNGLCHECKFRAMEBUFFERSTATUSPROC CheckFramebufferStatus = nullptr;
};

template <class F>
void Load(F& function, const char* name) {
  function = reinterpret_cast<F>(eglGetProcAddress(name));
  if (!function) throw std::runtime_error(std::string("OffscreenGL: no entry point ") + name);
}

const TFramebufferFunctions& Framebuffers() {
  static const TFramebufferFunctions functions = [] {
    TFramebufferFunctions f;
    Load(f.GenFramebuffers, "glGenFramebuffers");
    Load(f.DeleteFramebuffers, "glDeleteFramebuffers");
    Load(f.BindFramebuffer, "glBindFramebuffer");
    Load(f.GenRenderbuffers, "glGenRenderbuffers");
    Load(f.DeleteRenderbuffers, "glDeleteRenderbuffers");
    Load(f.BindRenderbuffer, "glBindRenderbuffer");
    Load(f.RenderbufferStorage, "glRenderbufferStorage");
    Load(f.FramebufferRenderbuffer, "glFramebufferRenderbuffer");
    Load(f.CheckFramebufferStatus, "glCheckFramebufferStatus");
    return f;
  }();
  return functions;
}

[[noreturn]] void Fail(const std::string& step) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%04X", static_cast<unsigned>(eglGetError()));
  throw std::runtime_error("OffscreenGL: " + step + " failed (EGL error " + code + ")");
}

// The surfaceless display, initialised once for the process: terminating it would also end
// the contexts of other live TOffscreenGL objects.
EGLDisplay SurfacelessDisplay() {
  static EGLDisplay display = [] {
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) Fail("eglGetPlatformDisplayEXT lookup");
    EGLDisplay d = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (d == EGL_NO_DISPLAY) Fail("eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA)");
    EGLint major = 0, minor = 0;
    if (!eglInitialize(d, &major, &minor)) Fail("eglInitialize");
    return d;
  }();
  return display;
}

// An OpenGL config with exactly 8 bits per colour channel (the first one offered may have 10).
EGLConfig ExactRGBA8Config(EGLDisplay display) {
  // The surfaceless platform offers pbuffer configs only (the default asks for windows); the
  // context draws into its own framebuffer object, so no surface is ever made.
  const EGLint wanted[] = {EGL_SURFACE_TYPE,
                           EGL_PBUFFER_BIT,
                           EGL_RENDERABLE_TYPE,
                           EGL_OPENGL_BIT,
                           EGL_RED_SIZE,
                           8,
                           EGL_GREEN_SIZE,
                           8,
                           EGL_BLUE_SIZE,
                           8,
                           EGL_ALPHA_SIZE,
                           8,
                           EGL_NONE};
  EGLint count = 0;
  if (!eglChooseConfig(display, wanted, nullptr, 0, &count) || count == 0) Fail("eglChooseConfig");
  std::vector<EGLConfig> configs(static_cast<std::size_t>(count));
  eglChooseConfig(display, wanted, configs.data(), count, &count);
  for (EGLConfig config : configs) {
    EGLint r = 0, g = 0, b = 0, a = 0;
    eglGetConfigAttrib(display, config, EGL_RED_SIZE, &r);
    eglGetConfigAttrib(display, config, EGL_GREEN_SIZE, &g);
    eglGetConfigAttrib(display, config, EGL_BLUE_SIZE, &b);
    eglGetConfigAttrib(display, config, EGL_ALPHA_SIZE, &a);
    if (r == 8 && g == 8 && b == 8 && a == 8) return config;
  }
  throw std::runtime_error("OffscreenGL: no EGL config with exactly 8 bits per RGBA channel");
}

}  // namespace

TOffscreenGL::TOffscreenGL(int width, int height) : width_(width), height_(height) {
  if (width <= 0 || height <= 0) throw std::runtime_error("OffscreenGL: the size must be positive");
  EGLDisplay display = SurfacelessDisplay();
  display_ = display;
  if (!eglBindAPI(EGL_OPENGL_API)) Fail("eglBindAPI(EGL_OPENGL_API)");
  // No attributes: the driver's newest compatibility profile (4.5 with Mesa).
  EGLContext context = eglCreateContext(display, ExactRGBA8Config(display), EGL_NO_CONTEXT, nullptr);
  if (context == EGL_NO_CONTEXT) Fail("eglCreateContext");
  context_ = context;
  if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
    eglDestroyContext(display, context);
    Fail("eglMakeCurrent");
  }

  try {
    CreateFramebuffer();
  } catch (...) {
    Release();
    throw;
  }
  LoadGLExtensions([](const char* name) { return reinterpret_cast<TGLProcAddress>(eglGetProcAddress(name)); });
}

void TOffscreenGL::CreateFramebuffer() {
  const TFramebufferFunctions& fb = Framebuffers();
  fb.GenRenderbuffers(1, &colour_);
  fb.BindRenderbuffer(GL_RENDERBUFFER, colour_);
  fb.RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width_, height_);
  fb.GenRenderbuffers(1, &depthStencil_);
  fb.BindRenderbuffer(GL_RENDERBUFFER, depthStencil_);
  fb.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width_, height_);
  fb.BindRenderbuffer(GL_RENDERBUFFER, 0);
  fb.GenFramebuffers(1, &framebuffer_);
  fb.BindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  fb.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour_);
  fb.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthStencil_);
  const GLenum status = fb.CheckFramebufferStatus(GL_FRAMEBUFFER);
  if (status != GL_FRAMEBUFFER_COMPLETE)
    throw std::runtime_error("OffscreenGL: framebuffer incomplete (status " + std::to_string(status) + ")");
  glDrawBuffer(GL_COLOR_ATTACHMENT0);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glViewport(0, 0, width_, height_);
}

TOffscreenGL::~TOffscreenGL() { Release(); }

void TOffscreenGL::Release() {
  if (!context_) return;
  if (eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) && framebuffer_ != 0) {
    const TFramebufferFunctions& fb = Framebuffers();
    fb.BindFramebuffer(GL_FRAMEBUFFER, 0);
    fb.DeleteFramebuffers(1, &framebuffer_);
    fb.DeleteRenderbuffers(1, &colour_);
    fb.DeleteRenderbuffers(1, &depthStencil_);
  }
  eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroyContext(display_, context_);
  context_ = nullptr;
}

void TOffscreenGL::MakeCurrent() {
  if (!eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_)) Fail("eglMakeCurrent");
  Framebuffers().BindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
}

void TOffscreenGL::SetPixelProjection() const {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, width_, 0, height_, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

std::vector<std::uint8_t> TOffscreenGL::ReadPixels() const {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width_) * height_ * 4);
  GLint packAlignment = 4;
  glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glFinish();
  glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
  return pixels;
}

std::array<std::uint8_t, 4> TOffscreenGL::Pixel(int x, int y) const {
  std::array<std::uint8_t, 4> pixel{};
  if (x < 0 || y < 0 || x >= width_ || y >= height_)
    throw std::out_of_range("OffscreenGL: pixel outside the framebuffer");
  glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
  return pixel;
}

TBitmap TOffscreenGL::ReadBitmap() const {
  const std::vector<std::uint8_t> rows = ReadPixels();
  TBitmap bitmap(width_, height_, TPixelFormat::RGBA8);
  const std::size_t rowBytes = static_cast<std::size_t>(width_) * 4;
  for (int y = 0; y < height_; ++y)
    std::memcpy(bitmap.Row(height_ - 1 - y), rows.data() + static_cast<std::size_t>(y) * rowBytes, rowBytes);
  return bitmap;
}

void TOffscreenGL::SavePNG(const std::string& fileName) const {
  const TBitmap bitmap = ReadBitmap();
  std::FILE* file = std::fopen(fileName.c_str(), "wb");
  if (!file) throw std::runtime_error("OffscreenGL: cannot create " + fileName);
  auto write = [](void* context, void* data, int size) {
    std::fwrite(data, 1, static_cast<std::size_t>(size), static_cast<std::FILE*>(context));
  };
  const int ok = stbi_write_png_to_func(write, file, width_, height_, 4, bitmap.Pixels().data(), width_ * 4);
  std::fclose(file);
  if (!ok) throw std::runtime_error("OffscreenGL: cannot encode " + fileName);
}

std::string PixelText(const std::array<std::uint8_t, 4>& pixel) {
  return "(" + std::to_string(pixel[0]) + ", " + std::to_string(pixel[1]) + ", " + std::to_string(pixel[2]) + ", " +
         std::to_string(pixel[3]) + ")";
}
