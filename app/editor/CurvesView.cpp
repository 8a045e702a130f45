/*
 * Paints motor values against time, choosing at each paint between the motion's curves and a live
 * plot of recent values. The setters store what they are given, and paintEvent draws from those
 * members. ShowsLive decides by the clock, so its answer can change with no setter called, and
 * whoever feeds the history has to keep asking for repaints. The motion's curves come from
 * FSampler, which MotionChanged rebuilds, so an edit has to be followed by that call.
 */
#include "editor/CurvesView.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "editor/LiveCurves.h"

// Steps of 137 degrees give motors 0, 1, 2 and 3 the hues 0, 137, 274 and 51. As 137 and 360 share
// no factor, a hue first comes back at motor 360.
QColor MotorColour(int motor) {
  // Hues far apart for neighbouring motors.
  return QColor::fromHsv((motor * 137) % 360, 200, 200);
}

TCurvesView::TCurvesView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("Curves"));
  setAutoFillBackground(true);
  setMinimumSize(160, 100);
}

TCurvesView::~TCurvesView() = default;

void TCurvesView::SetMotion(const TMotion* motion) {
  FMotion = motion;
  MotionChanged();
}

void TCurvesView::MotionChanged() {
  // Null without a motion; paintEvent tests the sampler before it reads FMotion's keys, so the two
  // have to be set and cleared together.
  FSampler = FMotion != nullptr ? std::make_unique<TMotionSampler>(*FMotion) : nullptr;
  update();
}

void TCurvesView::SetMotors(std::vector<int> motors) {
  FMotors = std::move(motors);
  update();
}

void TCurvesView::SetTime(double milliseconds) {
  if (FTime == milliseconds) return;
  FTime = milliseconds;
  // The live plot has no playhead, so a new time needs no repaint there; it is kept for the next
  // paint of the motion.
  if (!ShowsLive()) update();
}

bool TCurvesView::ShowsLive() const {
  return FLive != nullptr && FLive->Latest() && *FLive->Latest() >= MonotonicMilliseconds() - FLive->Span();
}

QRect TCurvesView::PlotArea() const { return rect().adjusted(30, 18, -6, -16); }

void TCurvesView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QPalette& colours = palette();
  painter.fillRect(rect(), colours.base());
  const QRect area = PlotArea();
  if (area.width() < 10 || area.height() < 10) return;
  const bool live = ShowsLive();
  const double now = live ? MonotonicMilliseconds() : 0;
  const double from = live ? now - FLive->Span() : 0;
  // A motion of 4000 ms gets an axis of 4200 ms, so its last key stands clear of the edge. The
  // floor of 1000 ms also keeps xOf from dividing by zero for an empty motion.
  const double span =
      live ? FLive->Span()
           : std::max<double>(1000, FMotion != nullptr ? static_cast<double>(MotionLength(*FMotion)) * 1.05 : 0);
  const auto xOf = [&](double t) { return area.left() + (t - from) / span * area.width(); };
  const auto yOf = [&](double value) { return area.bottom() - value / cMaxMotionValue * area.height(); };

  // Value lines at 0, 127 and 254; the time span along the bottom.
  painter.setPen(colours.color(QPalette::Mid));
  for (const double value : {0.0, 127.0, 254.0}) {
    const int y = static_cast<int>(std::lround(yOf(value)));
    painter.drawLine(area.left(), y, area.right(), y);
    painter.drawText(QRect(0, y - 8, area.left() - 3, 16), Qt::AlignRight | Qt::AlignVCenter, QString::number(value));
  }
  painter.setPen(colours.color(QPalette::Text));
  painter.drawText(QRect(area.left(), area.bottom() + 1, area.width(), 15), Qt::AlignLeft | Qt::AlignVCenter,
                   live ? QStringLiteral("live: commanded (dashed) and actual, last %1 s").arg(FLive->Span() / 1000)
                        : QStringLiteral("0 s"));
  if (!live)
    painter.drawText(QRect(area.left(), area.bottom() + 1, area.width(), 15), Qt::AlignRight | Qt::AlignVCenter,
                     QStringLiteral("%1 s").arg(span / 1000, 0, 'g', 4));

  if (FMotors.empty()) {
    painter.drawText(area, Qt::AlignCenter | Qt::TextWordWrap,
                     QStringLiteral("No keys yet: pose the model and press Key"));
    return;
  }
  // The legend: each motor's number in its colour.
  int legend = area.left();
  for (const int motor : FMotors) {
    painter.setPen(MotorColour(motor));
    const QString label = QString::number(motor);
    painter.drawText(QPoint(legend, 13), label);
    legend += painter.fontMetrics().horizontalAdvance(label) + 8;
    if (legend > width() - 20) break;
  }

  // Four pixels of slack, so that thick lines and key dots at the lowest and highest values are
  // not cut in half.
  painter.setClipRect(area.adjusted(-4, -4, 4, 4));
  // Plain lines: antialiased ones cost the software painter ten times as much, some 10 ms a
  // curve of a long motion, which a drag or an edit would wait for.
  painter.setRenderHint(QPainter::Antialiasing, false);
  for (const int motor : FMotors) {
    const QColor colour = MotorColour(motor);
    if (live) {
      const auto& points = FLive->Points(motor);
      if (points.empty()) continue;
      // Values hold until the next one: drawn as steps, so a jump shows as a jump.
      QPainterPath actual, target;
      for (std::size_t i = 0; i < points.size(); ++i) {
        const TLivePoint& p = points[i];
        const QPointF a(xOf(p.Milliseconds), yOf(p.Actual)), t(xOf(p.Milliseconds), yOf(p.Target));
        if (i == 0) {
          actual.moveTo(a);
          target.moveTo(t);
        } else {
          // First across at the old value, then up or down at the new time: 100 followed by 150 a
          // second later stays at 100 for that second.
          actual.lineTo(a.x(), actual.currentPosition().y());
          actual.lineTo(a);
          target.lineTo(t.x(), target.currentPosition().y());
          target.lineTo(t);
        }
      }
      // The last value still holds, so its line runs on to the present.
      actual.lineTo(xOf(now), actual.currentPosition().y());
      target.lineTo(xOf(now), target.currentPosition().y());
      painter.setPen(QPen(colour.lighter(130), 1, Qt::DashLine));
      painter.drawPath(target);
      painter.setPen(QPen(colour, 2));
      painter.drawPath(actual);
      continue;
    }
    if (!FSampler) continue;
    // Sampled every other pixel, in time order (cheap for the board's ramps).
    QPainterPath curve;
    bool started = false;
    for (int x = area.left(); x <= area.right() + 1; x += 2) {
      // The inverse of xOf. With 4200 ms over 300 pixels a step of two pixels is 28 ms, so a
      // shorter change can fall between two samples.
      const double t = from + (x - area.left()) * span / area.width();
      const std::optional<double> value = FSampler->Value(motor, t);
      if (!value) continue;
      if (!started)
        curve.moveTo(x, yOf(*value));
      else
        curve.lineTo(x, yOf(*value));
      started = true;
    }
    painter.setPen(QPen(colour, FMotors.size() <= 4 ? 2 : 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(curve);
    // The keys as dots; of keys closer than 3 pixels, the first.
    double lastX = -1e9;
    for (const TKeyframe& key : FMotion->Keys) {
      const double x = xOf(static_cast<double>(key.Milliseconds));
      // Relies on the keys being in time order. lastX moves only when a dot of this motor is
      // drawn: of dots at 100, 102 and 104, the second is skipped and the third drawn.
      if (x - lastX < 3) continue;
      for (const TMotorKey& m : key.Motors)
        if (m.Motor == motor) {
          painter.fillRect(QRect(static_cast<int>(x) - 2, static_cast<int>(yOf(m.Value)) - 2, 5, 5), colour);
          lastX = x;
        }
    }
  }
  painter.setRenderHint(QPainter::Antialiasing, false);
  if (!live) {
    const int x = static_cast<int>(std::lround(xOf(FTime)));
    painter.setPen(QPen(QColor(220, 40, 40), 1));
    painter.drawLine(x, area.top(), x, area.bottom());
  }
}
