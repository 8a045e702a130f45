// Entry point of test_app: creates the QApplication on X11 when a display can be opened;
// without one the tests skip themselves (TOLVAY_REQUIRE_X_DISPLAY).
#include "AppTest.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include "support/XDisplay.h"

bool PumpEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const QDeadlineTimer deadline(limit);
  QEventLoop loop;
  QTimer poll;
  poll.setInterval(5);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (done() || deadline.hasExpired()) loop.quit();
  });
  poll.start();
  if (!done()) loop.exec();
  return done();
}

// Read by LeakSanitizer in the asan preset (unused otherwise): D-Bus, which Qt's platform
// integration talks to, and fontconfig, which lays out the window's labels, keep buffers they
// never free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\nleak:libfontconfig.so\n"; }

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // The channel is X11's: never fall back to another platform plugin.
  qputenv("QT_QPA_PLATFORM", "xcb");
  // What the windows remember goes to a configuration folder of this run, never the user's
  // (the viewers the tests start inherit it).
  const QTemporaryDir configuration;
  qputenv("XDG_CONFIG_HOME", configuration.path().toLocal8Bit());
  if (XDisplayAvailable()) {
    // Lives until the process ends: destroying it would unload Mesa's driver, whose leftovers
    // the leak checker (asan preset) then reports without a name to suppress them by.
    static QApplication* application = new QApplication(argc, argv);
    (void)application;
  }
  return RUN_ALL_TESTS();
}
