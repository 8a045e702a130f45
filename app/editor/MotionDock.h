#pragma once
// The motion editor: a dock below the view with a timeline of the motion's keys (a row per
// motor the map drives, grouped by limb), a curves view of the chosen motors, and the playhead
// with play, pause, loop and speed. `--motion FILE` opens it, and so does the view's menu.

#include <QFrame>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "LiveCurves.h"
#include "Motion/Motion.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class TCurvesView;
class TFormQMTR001;
class TMotionPlayer;
class TTimelineView;

class TMotionDock : public QFrame {
public:
  // The dock's height below the view.
  static constexpr int DockHeight = 280;
  // The narrowest window the dock leaves (the figure's window is narrower).
  static constexpr int WindowWidth = 960;

  // Made hidden, as a child of the form (which lays it out below the view and owns it).
  explicit TMotionDock(TFormQMTR001& form);
  ~TMotionDock() override;

  // Shows or hides the dock; the window grows by its height (and to a width the timeline can
  // use), and shrinks back when it hides.
  void ShowDock(bool shown);

  // Reads a motion file into the dock (shown), replacing the motion there. A file that cannot
  // be read is shown in the window's error box ("FILE:LINE: message") and changes nothing.
  // `loadItsModel`: the motion's model and map (relative to its folder) are loaded as well.
  // With `error`, the message goes there instead of the box.
  bool Open(const QString& path, bool loadItsModel = false, std::string* error = nullptr);
  // The motion's file name, as the title shows it ("walk.motion", or "untitled.motion").
  QString FileName() const;
  QString Title() const;
  const TMotion& Motion() const;

  // The parts, for the keyboard and for tests.
  TMotionPlayer& Player() { return *FPlayer; }
  TTimelineView* Timeline;
  TCurvesView* Curves;
  QLabel* TitleLabel;
  QPushButton* PlayButton;
  QCheckBox* LoopBox;
  QComboBox* SpeedBox;
  QLabel* TimeLabel;

  // The commanded target of a motor where a channel knows one (the servo board's, while it
  // ramps toward it), for the live curves; without it the value taken is the target.
  void SetTargetSource(std::function<std::optional<double>(int motor)> target) { FTarget = std::move(target); }

private:
  // After the motion or the map changed: the rows, the views and the title follow.
  void MotionChanged();
  void RowsChanged();
  void SelectionChanged();
  void TimeShown(double milliseconds);
  void ValueApplied(int motor, double value, std::int64_t milliseconds);
  void UpdateTitle();

  TFormQMTR001& FForm;
  std::unique_ptr<TMotionPlayer> FPlayer;
  TMotion FMotion;
  QString FPath;  // empty: not yet saved
  QScrollArea* FRowsArea;
  std::optional<int> FWidthBefore;  // the window's width before the dock widened it
  TLiveCurves FLive;
  QTimer* FLiveTimer;
  std::function<std::optional<double>(int motor)> FTarget;
  // The motor values the model holds now (the last applied), whatever applied them.
  std::array<std::optional<double>, cMotionMotors> FPose{};
};

// Makes the form's motion dock (hidden) and puts "Motion editor" (key E) in the view's menu.
TMotionDock& InstallMotionDock(TFormQMTR001& form);
