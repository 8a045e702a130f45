#include "run/ApplicationStart.h"

#include <QAccessible>
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <xcb/xcb.h>

#include "Platform/HeapSettings.h"
#include "TolvayVersion.h"
#include "view/OpenGLDriverPreload.h"

namespace {

// Ends start-up with one line: what is missing, then the way out.
[[noreturn]] void NoDisplay(const std::string& missing,
                            const char* wayOut = "without one, run it as: xvfb-run -a tolvay") {
  std::fprintf(stderr, "tolvay: %s; %s\n", missing.c_str(), wayOut);
  std::exit(1);
}

// The viewer's window and its motor-command channel live on an X server through Qt's xcb
// platform. Checked before Qt starts, which would otherwise crash (another platform) or abort
// with advice about reinstalling (no display). Returns the connection, to be closed once Qt has
// its own: an X server whose last client leaves resets itself, and Qt's connection would wait
// for that (a few hundred ms on Xvfb, which usually has no other client).
xcb_connection_t* RequireX11Display() {
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  if (!platform.isEmpty() && platform != "xcb" && !platform.startsWith("xcb:"))
    NoDisplay("needs an X11 display, which QT_QPA_PLATFORM=" + platform.toStdString() + " does not give",
              "unset QT_QPA_PLATFORM, and without a display run it as: xvfb-run -a tolvay");
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') NoDisplay("needs an X11 display, but DISPLAY is not set");
  xcb_connection_t* connection = xcb_connect(display, nullptr);
  if (xcb_connection_has_error(connection) != 0) {
    xcb_disconnect(connection);
    NoDisplay(std::string("cannot open the X11 display '") + display + "'");
  }
  return connection;
}

}  // namespace

TApplicationStart::TApplicationStart(int& argc, char** argv, TRun run) {
  xcb_connection_t* const displayCheck = RequireX11Display();
  // The software renderer allocates and clears a fresh vertex buffer of some hundred kB for the
  // figure in every frame. Above the default threshold malloc maps such blocks from the kernel
  // and unmaps them on free, so each frame paid for faulting in and zeroing new pages (about
  // 0.4 ms); kept in the heap, the same memory serves the next frame.
  ApplyHeapSettings({.mmapThreshold = 64 << 20, .trimThreshold = 128 << 20});
  // The software renderer splits each frame among rasteriser threads, one per core by default.
  // A frame of the window's view is small: rasterising it on the drawing thread itself, which
  // waits for the frame anyway, costs less than handing it to other threads and waking them:
  // about 0.3 ms of CPU per frame less than one rasteriser thread, which itself took 0.6 ms less
  // than one per core. The pictures are the same. --play, which draws frames of any size as fast
  // as it can, and a value the user set keep theirs.
  if (run == rnViewer && qEnvironmentVariableIsEmpty("LP_NUM_THREADS")) qputenv("LP_NUM_THREADS", "0");
  // The motor commands come over X11: use the xcb platform.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb");
  // Lives until the process ends: destroying it unloads Mesa's driver, whose leftovers a leak
  // checker (asan preset) then reports without a name to suppress them by.
  new QApplication(argc, argv);
  // The accessibility bridge connects to the session bus, and without one the bus library
  // starts one by forking a helper (from its own thread, while the caller waits). A fork while
  // the loading thread is inside the dynamic loader leaves the child with the loader's state
  // half-changed, and the child can hang before it runs the helper, the caller waiting for it
  // without end. Made here, before the loading thread starts, instead of at the first widget
  // text.
  QAccessible::isActive();
  // The driver loads while the window is built. Not earlier: loading a library holds the
  // loader's lock, and Qt, which loads its platform plugin first, would wait for it.
  StartLoadingOpenGLDriver();
  xcb_disconnect(displayCheck);
  QApplication::setApplicationName(QStringLiteral("tolvay"));
  QApplication::setApplicationVersion(QString::fromLatin1(TolvayVersion));
}

TApplicationStart::~TApplicationStart() { FinishLoadingOpenGLDriver(); }
