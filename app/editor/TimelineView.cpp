/*
 * Draws a motion's keys as a grid of motor rows over time and turns mouse input into seeks,
 * selections and key moves. FLines, built by SetRows, decides every vertical position; FStartMs
 * and FZoom decide the horizontal ones through PixelsPerMs, XOf and TimeAt, which painting and hit
 * testing share. A press picks a drag mode, moves update it and the release finishes it. The
 * motion is only read here: seeks and key moves go out through callbacks, and SetMotion drops
 * selected keys that no longer exist.
 */
#include "editor/TimelineView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QWheelEvent>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace {

// How near (pixels) a click must be to a key to hit it.
constexpr int KeyReach = 4;

// Ruler steps in ms: the smallest of these that leaves 60 pixels between labels.
constexpr double RulerSteps[] = {1,    2,    5,     10,    20,    50,     100,    200,    500,     1000,
                                 2000, 5000, 10000, 20000, 60000, 120000, 300000, 600000, 1800000, 3600000};

QString TimeLabel(double ms) {
  // Zero is written as "0 s"; 500 gives "500 ms" and 1500 gives "1.5 s".
  if (ms >= 1000 || ms == 0) return QStringLiteral("%1 s").arg(ms / 1000, 0, 'g', 6);
  return QStringLiteral("%1 ms").arg(ms, 0, 'g', 6);
}

constexpr int DiamondSize = 11;

// A key's mark: a diamond with an edge, drawn once per paint and copied to each key.
QPixmap Diamond(const QColor& edge, const QColor& fill) {
  QPixmap picture(DiamondSize, DiamondSize);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing, true);
  // The centre is 5.5 and the radius 4.5, which leaves a pixel on each side for the smoothed edge.
  const double c = DiamondSize / 2.0, r = 4.5;
  const QPointF corners[] = {{c - r, c}, {c, c - r}, {c + r, c}, {c, c + r}};
  painter.setPen(edge);
  painter.setBrush(fill);
  painter.drawConvexPolygon(corners, 4);
  return picture;
}

}  // namespace

TTimelineView::TTimelineView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("Timeline"));
  setFocusPolicy(Qt::StrongFocus);
  // Without tracking, move events arrive only while a button is held, which is all the drags need.
  setMouseTracking(false);
  setAutoFillBackground(true);
}

void TTimelineView::SetMotion(const TMotion* motion) {
  FMotion = motion;
  // Keys that are gone leave the selection.
  const TKeySelection all = AllKeys();
  TKeySelection kept;
  // Both sets are in the same sorted order, as set_intersection requires.
  std::set_intersection(FSelection.begin(), FSelection.end(), all.begin(), all.end(), std::inserter(kept, kept.end()));
  FSelection = std::move(kept);
  update();
}

void TTimelineView::SetRows(std::vector<TMotionRow> rows) {
  FRows = std::move(rows);
  FLines.clear();
  std::optional<TLimb> limb;
  // A header line goes in whenever the limb changes, so the rows must come grouped by limb or a
  // header would appear twice. A line's index here is also its place on screen, headers included.
  for (const TMotionRow& row : FRows) {
    if (row.Limb != limb) {
      limb = row.Limb;
      FLines.push_back({row.Limb, -1, QString::fromLatin1(LimbName(row.Limb))});
    }
    FLines.push_back(
        {std::nullopt, row.Motor, QStringLiteral("%1  %2").arg(row.Motor).arg(QString::fromStdString(row.Name))});
  }
  // The size hints depend on the number of lines, so the layout has to ask for them again.
  updateGeometry();
  update();
}

void TTimelineView::SetTime(double milliseconds) {
  if (milliseconds == FTime) return;
  // Zoomed in, a playhead that leaves the keys' area takes the view along (fitted, the view
  // holds the whole motion and stays).
  const double shown = (width() - NameWidth - 12) / PixelsPerMs();
  if (FZoom > 1 && (milliseconds < FStartMs || milliseconds > FStartMs + shown)) {
    // The playhead lands a tenth of the way in: with 1000 ms visible and a playhead at 5000, the
    // view starts at 4900.
    FStartMs = std::max(0.0, milliseconds - shown / 10);
    FTime = milliseconds;
    update();
    return;
  }
  // Only the old and the new playhead column need painting.
  const int before = XOf(FTime), after = XOf(milliseconds);
  FTime = milliseconds;
  // The margins cover the width of the playhead line on both sides, whichever way it moved.
  update(QRect(std::min(before, after) - 2, 0, std::abs(after - before) + 5, height()));
  update(QRect(NameWidth, 0, width() - NameWidth, RulerHeight));
}

void TTimelineView::SetSelection(TKeySelection selection) {
  FSelection = std::move(selection);
  update();
  // Called after the new selection is stored, so a listener reads the new state. It is also called
  // when the selection is the same as before.
  if (OnSelectionChanged) OnSelectionChanged();
}

void TTimelineView::SetSelectedRows(std::set<int> motors) {
  FSelectedRows = std::move(motors);
  update();
  // Row and key selections share one callback, so a listener has to look at both.
  if (OnSelectionChanged) OnSelectionChanged();
}

TKeySelection TTimelineView::AllKeys() const {
  TKeySelection all;
  if (FMotion == nullptr) return all;
  for (const TKeyframe& key : FMotion->Keys)
    for (const TMotorKey& motor : key.Motors) all.insert({key.Milliseconds, motor.Motor});
  return all;
}

double TTimelineView::Length() const {
  // At least a second, so that an empty or very short motion still gives a usable scale and
  // PixelsPerMs never divides by zero.
  return std::max<double>(1000, FMotion != nullptr ? static_cast<double>(MotionLength(*FMotion)) : 0);
}

double TTimelineView::PixelsPerMs() const {
  // The whole motion with some room after its last key, times the zoom.
  const int room = std::max(10, width() - NameWidth - 12);
  // With 1050 pixels of room, a 1000 ms motion takes one pixel per millisecond at zoom 1. The
  // extra 5% leaves space to place a key after the last one.
  return room / (Length() * 1.05) * FZoom;
}

int TTimelineView::XOf(double milliseconds) const {
  // Held to a range far beyond any screen, so that a time far off it still makes a sound int.
  const double x = std::clamp((milliseconds - FStartMs) * PixelsPerMs(), -1e6, 1e6);
  // Time FStartMs sits 4 pixels right of the name column, so a key there is not drawn right
  // against the dividing line. TimeAt takes off the same 4 pixels.
  return NameWidth + 4 + static_cast<int>(std::lround(x));
}

// The inverse of XOf, without rounding or limits: left of the start it can give a negative time,
// which callers that seek hold to 0.
double TTimelineView::TimeAt(int x) const { return FStartMs + (x - NameWidth - 4) / PixelsPerMs(); }

// Gives the middle of the motor's row, where its diamonds are centred, or nothing for a motor
// without a row.
std::optional<int> TTimelineView::RowY(int motor) const {
  for (std::size_t i = 0; i < FLines.size(); ++i)
    if (!FLines[i].Header && FLines[i].Motor == motor)
      return RulerHeight + static_cast<int>(i) * RowHeight + RowHeight / 2;
  return std::nullopt;
}

int TTimelineView::MotorAt(int y) const {
  // Tested before the cast, since a negative offset would become a huge or wrong index. Headers
  // and the space below the last row also give -1.
  if (y < RulerHeight) return -1;
  const auto line = static_cast<std::size_t>((y - RulerHeight) / RowHeight);
  return line < FLines.size() && !FLines[line].Header ? FLines[line].Motor : -1;
}

std::optional<TKeySpot> TTimelineView::KeyAt(const QPoint& at) const {
  const int motor = MotorAt(at.y());
  if (motor < 0 || FMotion == nullptr) return std::nullopt;
  std::optional<TKeySpot> nearest;
  // One more than the reach, so that a distance of exactly 4 pixels still hits. Later keys must be
  // strictly nearer, so of two equally near keys the earlier one wins.
  int best = KeyReach + 1;
  for (const TKeyframe& key : FMotion->Keys) {
    const int distance = std::abs(XOf(static_cast<double>(key.Milliseconds)) - at.x());
    if (distance >= best) continue;
    // A key time counts only if it sets the motor of the row clicked; the others at that time are
    // left alone.
    if (std::any_of(key.Motors.begin(), key.Motors.end(), [&](const TMotorKey& m) { return m.Motor == motor; })) {
      best = distance;
      nearest = TKeySpot{key.Milliseconds, motor};
    }
  }
  return nearest;
}

QSize TTimelineView::sizeHint() const { return {600, RulerHeight + static_cast<int>(FLines.size()) * RowHeight + 2}; }

// The minimum height is the full height of all lines, so a layout cannot squeeze rows out of view.
QSize TTimelineView::minimumSizeHint() const { return {NameWidth + 100, sizeHint().height()}; }

void TTimelineView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  update();
}

void TTimelineView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  const QRect dirty = event->rect();
  const QPalette& colours = palette();
  painter.fillRect(dirty, colours.base());

  // The rows: a header band per limb, alternate shading, the selected rows lit.
  std::array<int, cMotionMotors> rowOf{};
  rowOf.fill(-1);
  for (std::size_t i = 0; i < FLines.size(); ++i) {
    const TLine& line = FLines[i];
    const int y = RulerHeight + static_cast<int>(i) * RowHeight;
    // Lines outside the area to repaint are skipped, which keeps the playhead's narrow updates
    // cheap.
    if (y > dirty.bottom() || y + RowHeight < dirty.top()) continue;
    const QRect band(0, y, width(), RowHeight);
    if (line.Header) {
      painter.fillRect(band, colours.mid());
      painter.setPen(colours.color(QPalette::BrightText));
      QFont bold = font();
      bold.setBold(true);
      painter.setFont(bold);
      painter.drawText(band.adjusted(4, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, line.Name);
      painter.setFont(font());
      continue;
    }
    if (FSelectedRows.count(line.Motor) != 0)
      painter.fillRect(band, colours.highlight().color().lighter(170));
    else if (i % 2 == 0)
      painter.fillRect(band, colours.alternateBase());
    painter.setPen(colours.color(QPalette::Text));
    painter.drawText(QRect(4, y, NameWidth - 8, RowHeight), Qt::AlignVCenter | Qt::AlignLeft, line.Name);
  }
  // A loop of its own, because the one above skips lines outside the dirty area while a diamond
  // can reach into it from a neighbouring row.
  for (std::size_t i = 0; i < FLines.size(); ++i)
    if (!FLines[i].Header && FLines[i].Motor >= 0 && FLines[i].Motor < cMotionMotors)
      rowOf[static_cast<std::size_t>(FLines[i].Motor)] = RulerHeight + static_cast<int>(i) * RowHeight + RowHeight / 2;
  painter.setPen(colours.color(QPalette::Mid));
  painter.drawLine(NameWidth, 0, NameWidth, height());

  // The ruler.
  painter.fillRect(QRect(0, 0, width(), RulerHeight), colours.button());
  const double ppm = PixelsPerMs();
  // The largest step stands when none leaves 60 pixels. At 0.5 pixels per millisecond, 100 ms
  // would take 50 pixels, so 200 ms is chosen.
  double step = RulerSteps[std::size(RulerSteps) - 1];
  for (const double s : RulerSteps)
    if (s * ppm >= 60) {
      step = s;
      break;
    }
  painter.setPen(colours.color(QPalette::ButtonText));
  // The first whole step at or after the left edge: a view starting at 130 ms with steps of 100
  // has its first label at 200.
  const double first = std::max(0.0, std::ceil(FStartMs / step) * step);
  // Counted rather than accumulated, so that the labels stay on whole steps however far along.
  for (std::int64_t k = 0;; ++k) {
    const double t = first + static_cast<double>(k) * step;
    if (XOf(t) >= width()) break;
    const int x = XOf(t);
    painter.drawLine(x, RulerHeight - 6, x, RulerHeight);
    painter.drawText(QRect(x + 2, 0, 80, RulerHeight - 2), Qt::AlignLeft | Qt::AlignVCenter, TimeLabel(t));
  }
  if (FMotion != nullptr && FMotion->Loop) {
    // The loop's span as a band under the ruler's labels.
    const int from = XOf(static_cast<double>(FMotion->Loop->Start)), to = XOf(static_cast<double>(FMotion->Loop->End));
    // At least one pixel wide, so that a very short loop can still be seen.
    painter.fillRect(QRect(from, RulerHeight - 4, std::max(1, to - from), 3), QColor(40, 160, 60));
  }

  // The keys: a diamond each, filled when selected; those being dragged drawn where they go.
  // Keys closer than a pixel on a row are drawn once (a long motion fitted in the width has many).
  painter.setClipRect(QRect(NameWidth + 1, RulerHeight, width() - NameWidth - 1, height() - RulerHeight));
  // The shift in pixels of the keys being dragged. It is only a preview, as the motion keeps its
  // times until the release.
  const int moveBy = FDrag == TDrag::Move ? XOf(TimeAt(FNow.x())) - XOf(TimeAt(FPressed.x())) : 0;
  if (FMotion != nullptr) {
    const QPixmap plain = Diamond(colours.color(QPalette::Text), colours.color(QPalette::Button).darker(130));
    const QPixmap chosen = Diamond(colours.color(QPalette::Text), colours.color(QPalette::Highlight));
    std::array<int, cMotionMotors> lastX{}, lastSelected{};
    // A value no key can have, so the first key of each row is always drawn.
    lastX.fill(std::numeric_limits<int>::min());
    // Selected keys are drawn moveBy away from their own time, so the search widens by that much
    // to find those that move into the dirty area.
    const int reach = 8 + std::abs(moveBy);
    const auto first =
        std::lower_bound(FMotion->Keys.begin(), FMotion->Keys.end(), TimeAt(dirty.left() - reach),
                         [](const TKeyframe& key, double t) { return static_cast<double>(key.Milliseconds) < t; });
    for (auto key = first; key != FMotion->Keys.end(); ++key) {
      const int x = XOf(static_cast<double>(key->Milliseconds));
      if (x > dirty.right() + reach) break;
      for (const TMotorKey& motor : key->Motors) {
        const auto m = static_cast<std::size_t>(motor.Motor);
        const int y = motor.Motor < cMotionMotors ? rowOf[m] : -1;
        if (y < dirty.top() - 6 || y > dirty.bottom() + 6) continue;
        const bool selected = !FSelection.empty() && FSelection.count({key->Milliseconds, motor.Motor}) != 0;
        const int at = selected ? x + moveBy : x;
        // The selected state is compared too, so a selected key is still drawn over a plain one at
        // the same pixel.
        if (at == lastX[m] && static_cast<int>(selected) == lastSelected[m]) continue;
        lastX[m] = at;
        lastSelected[m] = selected;
        painter.drawPixmap(at - DiamondSize / 2, y - DiamondSize / 2, selected ? chosen : plain);
      }
    }
  }
  painter.setClipping(false);

  // The rubber band, and the playhead over everything.
  if (FDrag == TDrag::Band) {
    painter.setPen(QPen(colours.color(QPalette::Highlight), 1, Qt::DashLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRect(FPressed, FNow).normalized());
  }
  const int x = XOf(FTime);
  painter.setPen(QPen(QColor(220, 40, 40), 1));
  painter.drawLine(x, 0, x, height());
}

void TTimelineView::mousePressEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  FPressed = FNow = at;
  // Shift and Ctrl mean the same here. The state is kept from the press, so letting go of the key
  // during a band does not change whether it adds.
  FShiftPressed = (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)) != 0;
  if (event->button() == Qt::RightButton) {
    if (OnMenu) OnMenu(event->globalPosition().toPoint());
    return;
  }
  if (event->button() != Qt::LeftButton) return;
  // A press on the ruler seeks at once, and the moves that follow keep seeking.
  if (at.y() < RulerHeight && at.x() > NameWidth) {
    FDrag = TDrag::Scrub;
    if (OnSeek) OnSeek(std::max(0.0, TimeAt(at.x())));
    return;
  }
  if (at.x() < NameWidth) {
    const int motor = MotorAt(at.y());
    // Without a modifier the set starts empty, so a click on a header or below the rows clears the
    // row selection. With one, the clicked motor is toggled and the others stay.
    std::set<int> rows = FShiftPressed ? FSelectedRows : std::set<int>{};
    if (motor >= 0 && FShiftPressed && rows.count(motor) != 0)
      rows.erase(motor);
    else if (motor >= 0)
      rows.insert(motor);
    SetSelectedRows(std::move(rows));
    return;
  }
  if (const std::optional<TKeySpot> key = KeyAt(at)) {
    if (FShiftPressed) {
      TKeySelection selection = FSelection;
      // Erasing tells whether the key was selected; if it was not, it is added, which makes the
      // click a toggle.
      if (selection.erase(*key) == 0) selection.insert(*key);
      SetSelection(std::move(selection));
      // A key just toggled off must not start a drag, or the other selected keys would move with
      // the mouse.
      FDrag = FSelection.count(*key) != 0 ? TDrag::Move : TDrag::None;
    } else {
      // A key already selected leaves the selection as it is, so a whole group can be dragged by
      // any of its keys.
      if (FSelection.count(*key) == 0) SetSelection({*key});
      FDrag = TDrag::Move;
    }
    return;
  }
  // A press on empty space starts a band. Released in place without a modifier, it holds no key
  // and so clears the selection.
  FDrag = TDrag::Band;
  update();
}

void TTimelineView::mouseMoveEvent(QMouseEvent* event) {
  FNow = event->position().toPoint();
  switch (FDrag) {
    case TDrag::Scrub:
      if (OnSeek) OnSeek(std::max(0.0, TimeAt(FNow.x())));
      break;
    case TDrag::Move:
    case TDrag::Band: update(); break;
    case TDrag::None: break;
  }
}

void TTimelineView::mouseReleaseEvent(QMouseEvent* event) {
  FNow = event->position().toPoint();
  const TDrag drag = FDrag;
  // The mode is reset before the callbacks run, so that whatever they repaint no longer shows the
  // band or shifted keys.
  FDrag = TDrag::None;
  if (drag == TDrag::Band) {
    FinishBand(FShiftPressed);
  } else if (drag == TDrag::Move) {
    // The drag is measured as a time difference rounded to whole milliseconds: at 0.5 pixels per
    // millisecond, 10 pixels to the right move the keys by 20.
    const auto by = static_cast<std::int64_t>(std::llround(TimeAt(FNow.x()) - TimeAt(FPressed.x())));
    update();
    // A press and release on the spot gives 0 and is just a click, so no move is reported.
    if (by != 0 && !FSelection.empty() && OnMoveKeys) OnMoveKeys(FSelection, by);
  }
}

// Selects the keys whose centres lie within the band, edges included. Motors without a row have no
// position and are never taken.
void TTimelineView::FinishBand(bool add) {
  const QRect band = QRect(FPressed, FNow).normalized();
  TKeySelection selection = add ? FSelection : TKeySelection{};
  if (FMotion != nullptr)
    for (const TKeyframe& key : FMotion->Keys) {
      const int x = XOf(static_cast<double>(key.Milliseconds));
      if (x < band.left() || x > band.right()) continue;
      for (const TMotorKey& motor : key.Motors)
        if (const std::optional<int> y = RowY(motor.Motor); y && *y >= band.top() && *y <= band.bottom())
          selection.insert({key.Milliseconds, motor.Motor});
    }
  SetSelection(std::move(selection));
}

void TTimelineView::wheelEvent(QWheelEvent* event) {
  // The wheel zooms about the time under the mouse; with Shift it scrolls through time. The
  // view never starts before 0.
  const int x = static_cast<int>(event->position().x());
  // A usual wheel notch is 120 units and so one step. The horizontal delta is used when there is
  // no vertical one.
  const double steps = (event->angleDelta().y() != 0 ? event->angleDelta().y() : event->angleDelta().x()) / 120.0;
  if ((event->modifiers() & Qt::ShiftModifier) != 0) {
    // One notch scrolls by 60 pixels' worth of time at any zoom; a positive step goes back in
    // time.
    FStartMs = std::max(0.0, FStartMs - steps * 60 / PixelsPerMs());
  } else {
    // Read before the zoom changes, because TimeAt depends on it.
    const double under = TimeAt(x);
    // Each notch zooms by a quarter, so three give about 1.95 times. The clamp yields exactly 1 at
    // the lower end, which the comparison in the next step relies on.
    FZoom = std::clamp(FZoom * std::pow(1.25, steps), 1.0, 10000.0);
    // Solves TimeAt(x) for the start that keeps the same time under the mouse. At zoom 1 the whole
    // motion fits, so the view goes back to 0.
    FStartMs = FZoom == 1 ? 0 : std::max(0.0, under - (x - NameWidth - 4) / PixelsPerMs());
  }
  update();
  event->accept();
}
