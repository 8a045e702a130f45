// Entry point of test_app: creates the QApplication on X11 when a display can be opened;
// without one the tests skip themselves (TOLVAY_REQUIRE_X_DISPLAY).
#include "AppTest.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <X11/Xlib.h>

#include <memory>

bool PumpEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
  const QDeadlineTimer deadline(limit);
  QEventLoop loop;
  QTimer poll;
  poll.setInterval(5);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (done() || deadline.hasExpired())
      loop.quit();
  });
  poll.start();
  if (!done())
    loop.exec();
  return done();
}

int main(int argc, char** argv)
{
  testing::InitGoogleTest(&argc, argv);
  // The channel is X11's: never fall back to another platform plugin.
  qputenv("QT_QPA_PLATFORM", "xcb");
  std::unique_ptr<QApplication> application;
  if (Display* display = XOpenDisplay(nullptr)) {
    XCloseDisplay(display);
    application = std::make_unique<QApplication>(argc, argv);
  }
  return RUN_ALL_TESTS();
}
