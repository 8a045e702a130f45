#include "OpenGLDriverPreload.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <thread>

namespace {
// Never destroyed: a joinable thread's destructor would end the process.
std::thread* Loader = nullptr;
}  // namespace

void StartLoadingOpenGLDriver() {
  Loader = new std::thread([] {
    // A display without a window system loads the same driver as the window's context. It is
    // kept for the process's life: ending it would unload the driver again.
    const auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr) return;
    const EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display != EGL_NO_DISPLAY) eglInitialize(display, nullptr, nullptr);
  });
}

void FinishLoadingOpenGLDriver() {
  if (Loader != nullptr && Loader->joinable()) Loader->join();
}
