#pragma once
// The motion editor's timeline: a ruler of milliseconds over one row per motor (grouped by
// limb), each row showing the motor's keys, and the playhead. Clicking or dragging on the
// ruler moves the playhead; a click on a key selects it (Shift adds or removes it), a drag
// over empty room selects the keys in the rectangle, dragging selected keys moves them in
// time; a click on a row's name selects the row (Shift adds or removes it). The view changes
// nothing itself: it tells its owner through the On* callbacks.

#include <QWidget>

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "editor/MotionRows.h"
#include "Motion/Motion.h"

// One motor's key in a keyframe.
struct TKeySpot {
  std::int64_t Milliseconds = 0;
  int Motor = 0;
  auto operator<=>(const TKeySpot&) const = default;
};
using TKeySelection = std::set<TKeySpot>;

class TTimelineView : public QWidget {
public:
  explicit TTimelineView(QWidget* parent = nullptr);

  // What is shown; the motion must live while it is shown (the view keeps a pointer).
  void SetMotion(const TMotion* motion);
  void SetRows(std::vector<TMotionRow> rows);
  const std::vector<TMotionRow>& Rows() const { return FRows; }
  void SetTime(double milliseconds);
  double Time() const { return FTime; }

  const TKeySelection& Selection() const { return FSelection; }
  void SetSelection(TKeySelection selection);
  // Motors whose rows are selected, by motor number.
  const std::set<int>& SelectedRows() const { return FSelectedRows; }
  void SetSelectedRows(std::set<int> motors);
  // Every key of the motion (a motor's key in a keyframe) the rows show.
  TKeySelection AllKeys() const;

  // The playhead was moved on the ruler.
  std::function<void(double milliseconds)> OnSeek;
  // Selected keys were dragged by `milliseconds` (whole, never 0).
  std::function<void(const TKeySelection& keys, std::int64_t milliseconds)> OnMoveKeys;
  // The key or row selection changed.
  std::function<void()> OnSelectionChanged;
  // The right button asks for the edit menu at a global position.
  std::function<void(const QPoint& globalPosition)> OnMenu;

  // Geometry, for tests that click where things are: the x of a time, the middle y of a
  // motor's row (nullopt when it has none), the ruler's middle y.
  int XOf(double milliseconds) const;
  double TimeAt(int x) const;
  std::optional<int> RowY(int motor) const;
  int RulerY() const { return RulerHeight / 2; }

  static constexpr int NameWidth = 190;
  static constexpr int RulerHeight = 20;
  static constexpr int RowHeight = 16;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  // A line of the view: a limb's header or a motor's row.
  struct TLine {
    std::optional<TLimb> Header;
    int Motor = -1;
    QString Name;
  };
  enum class TDrag { None, Scrub, Move, Band };

  double Length() const;  // the span the view fits: the motion's length, at least a second
  double PixelsPerMs() const;
  std::optional<TKeySpot> KeyAt(const QPoint& at) const;
  int MotorAt(int y) const;  // -1 for none
  void FinishBand(bool add);

  const TMotion* FMotion = nullptr;
  std::vector<TMotionRow> FRows;
  std::vector<TLine> FLines;
  double FTime = 0;
  TKeySelection FSelection;
  std::set<int> FSelectedRows;
  double FZoom = 1;     // 1 fits the whole motion in the width
  double FStartMs = 0;  // the time at the left edge of the keys' area

  TDrag FDrag = TDrag::None;
  QPoint FPressed, FNow;
  bool FShiftPressed = false;
};
