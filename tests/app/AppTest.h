#pragma once
// Helpers for tests of the viewer's window parts: they need a QApplication on X11.

#include <QCoreApplication>

#include <gtest/gtest.h>

#include "support/WaitUntil.h"

#include <chrono>
#include <functional>

// Skips the current test when no X display could be opened (the suite normally runs on Xvfb).
#define TOLVAY_REQUIRE_X_DISPLAY()                                                          \
  do {                                                                                      \
    if (QCoreApplication::instance() == nullptr)                                            \
      GTEST_SKIP() << "No X display (DISPLAY unset or unreachable); run under xvfb-run -a"; \
  } while (false)

// Runs the Qt event loop until done() holds or the limit passes; returns done().
// The limit only keeps a broken run from hanging: it is generous and never measures speed.
bool PumpEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(120));
