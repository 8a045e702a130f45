// Helpers for the motion editor's tests: a drag with the mouse, and a motor's keys.
#pragma once

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <cstdint>
#include <utility>
#include <vector>

#include "Motion/Motion.h"

// Presses the left button at `from`, moves there to `to` with it held, and lets go.
inline void DragWithMouse(QWidget& widget, QPoint from, QPoint to) {
  QTest::mousePress(&widget, Qt::LeftButton, {}, from);
  QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&widget, &move);
  QTest::mouseRelease(&widget, Qt::LeftButton, {}, to);
}

// A motor's keys as (time, value), by time.
inline std::vector<std::pair<std::int64_t, double>> Track(const TMotion& motion, int motor) {
  std::vector<std::pair<std::int64_t, double>> keys;
  for (const TKeyframe& frame : motion.Keys)
    for (const TMotorKey& key : frame.Motors)
      if (key.Motor == motor) keys.emplace_back(frame.Milliseconds, key.Value);
  return keys;
}
