#include "OpenGLDriverPreload.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <thread>

namespace {
// Never destroyed: a joinable thread's destructor would end the process.
std::thread* Loader = nullptr;
// The display that keeps the driver loaded; written by the loading thread before it ends.
EGLDisplay Display = EGL_NO_DISPLAY;
}  // namespace

void StartLoadingOpenGLDriver() {
  Loader = new std::thread([] {
    // A display without a window system loads the same driver as the window's context. It is
    // kept for the process's life: ending it would unload the driver again.
    const auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr) return;
    const EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display != EGL_NO_DISPLAY && eglInitialize(display, nullptr, nullptr)) Display = display;
  });
}

void FinishLoadingOpenGLDriver() {
  if (Loader != nullptr && Loader->joinable()) Loader->join();
}

void ReleaseOpenGLDriver() {
  FinishLoadingOpenGLDriver();
  // An initialised display that is never terminated keeps the driver's screen: at exit the EGL
  // library frees its own record of the display but not the driver's data hanging from it.
  if (Display != EGL_NO_DISPLAY) eglTerminate(Display);
  Display = EGL_NO_DISPLAY;
}
