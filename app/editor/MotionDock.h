#pragma once
// The motion editor: a dock below the view with a timeline of the motion's keys (a row per
// motor the map drives, grouped by limb), a curves view of the chosen motors, and the playhead
// with play, pause, loop and speed. "Key" stores the pose the model holds now at the playhead,
// keys are selected, moved, copied, pasted, deleted and mirrored, every edit undoes, and
// "Record" takes what a host sends as keys. `--motion FILE` opens it, and so does the view's
// menu.

#include <QFrame>
#include <QMessageBox>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "editor/LiveCurves.h"
#include "Motion/MotionDocument.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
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
  // How far (motor steps) recorded values may stray from the straight lines between the keys
  // "Record" keeps.
  static constexpr double RecordTolerance = 2;

  // Made hidden, as a child of the form (which lays it out below the view and owns it), with a
  // new, empty motion.
  explicit TMotionDock(TFormQMTR001& form);
  ~TMotionDock() override;

  // Shows or hides the dock; the window grows by its height (and to a width the timeline can
  // use), and shrinks back when it hides. Hiding asks first about unsaved changes (Cancel keeps
  // it shown: false).
  bool ShowDock(bool shown);

  // Reads a motion file into the dock (shown), replacing the motion there. A file that cannot
  // be read is shown in the window's error box ("FILE:LINE: message") and changes nothing.
  // `loadItsModel`: the motion's model and map (relative to its folder) are loaded as well.
  // With `error`, the message goes there instead of the box.
  bool Open(const QString& path, bool loadItsModel = false, std::string* error = nullptr);
  // Writes the motion to its file (Save As for a new one); to `path` with SaveAs. A failure is
  // shown in the error box and leaves the motion unsaved: false.
  bool Save();
  bool SaveAs(const QString& path);
  // The frame of the view at the playhead as a PNG, drawn as --play draws its frames, at the
  // view's size.
  bool SaveFrame(const QString& path);

  // The motion's file name, as the title shows it ("walk.motion", "untitled.motion"), and the
  // title ("walk.motion*" while unsaved).
  QString FileName() const;
  QString Title() const;
  const TMotion& Motion() const { return FDocument->Motion(); }
  const TMotionDocument& Document() const { return *FDocument; }

  // The edits, as the buttons, keys and menus do them.
  // "Key": the pose the model holds now (the value each motor was last given, 127 for one never
  // given) at the playhead, for the selected rows' motors, or all rows' without a selection.
  void KeyPose();
  // "Key rest pose": the model's rest pose through its map (each joint or bone at the value that
  // gives its rest, positions at 127) at the playhead, for the selected rows' motors or all.
  void KeyRestPose();
  // The keys of `keys` at the playhead for the selected rows' motors (all without a selection),
  // as one "Key" edit; those keys become the selection.
  void SetKeysAtPlayhead(std::vector<TMotorKey> keys);
  // "Mirror": the selected keys to the other side; without selected keys, the pose the model
  // holds now, given to the model (through the motor pipeline) mirrored.
  void Mirror();
  void CopyKeys();
  void PasteKeys();  // at the playhead
  void DeleteKeys();
  void Undo();
  void Redo();
  void SetInterpolation(TInterpolation interpolation);
  // "Loop": the loop markers around the selected keys' times (from the first to the last; from
  // the playhead when only one time is selected), or none.
  void LoopSelection();
  void ClearLoop();
  // "Record": from Start to Stop, the values that reach the model from elsewhere (any channel,
  // the panel, the joints) become keys from the playhead on, thinned, as one undo step.
  void StartRecording();
  void StopRecording();

  // The parts, for the keyboard and for tests.
  TMotionPlayer& Player() { return *FPlayer; }
  TTimelineView* Timeline;
  TCurvesView* Curves;
  QLabel* TitleLabel;
  QPushButton* PlayButton;
  QCheckBox* LoopBox;
  QComboBox* SpeedBox;
  QLabel* TimeLabel;
  QPushButton* KeyButton;
  QPushButton* MirrorButton;
  QPushButton* RecordButton;
  QAction* UndoAction;
  QAction* RedoAction;

  // The commanded target of a motor where a channel knows one (the servo board's, while it
  // ramps toward it), for the live curves; without it the value taken is the target.
  void SetTargetSource(std::function<std::optional<double>(int motor)> target) { FTarget = std::move(target); }
  // What reached the model from elsewhere over the last seconds, as the live curves show it.
  const TLiveCurves& Live() const { return FLive; }
  // Asks whether to save unsaved changes before they would be lost (a message box; tests
  // answer it themselves): Save, Discard or Cancel.
  std::function<QMessageBox::StandardButton(const QString& question)> AskToSave;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  QAction* AddAction(const QString& text, const QKeySequence& key, std::function<void()> run);
  // Runs an edit of the document (failures shown in the error box), then the views follow.
  void Edit(const std::function<void()>& edit);
  // After the motion, the map or the selection changed: the rows, the views and the title follow.
  void MotionChanged();
  void RowsChanged();
  void SelectionChanged();
  void Select(const std::vector<TKeyRef>& refs);
  std::vector<TKeyRef> SelectedKeys() const;
  void TimeShown(double milliseconds);
  void ValueApplied(int motor, double value, std::int64_t milliseconds);
  void UpdateTitle();
  std::int64_t PlayheadMs() const;
  // Shows or hides the dock, the window growing or shrinking with it, asking nothing.
  void SetShown(bool shown);
  // Whether unsaved changes may go: saved, discarded or none (false: the user cancelled).
  bool MayDiscard();

  TFormQMTR001& FForm;
  std::unique_ptr<TMotionPlayer> FPlayer;
  std::unique_ptr<TMotionDocument> FDocument;
  std::optional<TMotionClip> FClip;
  // The model and map (relative to the file) a new motion named when it was first saved.
  std::optional<std::pair<std::string, std::string>> FNamedFiles;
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
