/*
 * Ties the motion document, its player, the timeline and the curves together in a dock below the
 * model's view. Changes to the motion go through Edit, which runs them on FDocument and then has
 * MotionChanged refresh the other parts. The player, timeline and curves hold pointers to the
 * document's motion, so replacing the document means giving them the new one. In the other
 * direction, values applied to the model arrive in ValueApplied, which remembers the pose for
 * keying and passes values not set by the player to the live history and recording.
 */
#include "editor/MotionDock.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

#include "view/CameraControls.h"
#include "editor/CurvesView.h"
#include "editor/MotionPlayer.h"
#include "editor/MotionRows.h"
#include "Motion/MotionExport.h"
#include "Motion/MotionPose.h"
#include "Scene/Actor.h"
#include "motion/OffscreenView.h"
#include "motion/OutputFile.h"
#include "Platform/Errors.h"
#include "Platform/WholeFile.h"
#include "Recording/Recording.h"
#include "editor/TimelineView.h"
#include "Unit1.h"

namespace {

// The constructor selects index 2 as the starting speed, so the place of 1 in this list matters.
constexpr double Speeds[] = {0.25, 0.5, 1, 2, 4};

QString TimeText(double milliseconds) { return QStringLiteral("%1 s").arg(milliseconds / 1000, 0, 'f', 3); }

TKeySelection Spots(const std::vector<TKeyRef>& refs) {
  TKeySelection spots;
  for (const TKeyRef& ref : refs) spots.insert({ref.Milliseconds, ref.Motor});
  return spots;
}

}  // namespace

// The widgets and callbacks are made first and the motion is handed over last, because the closing
// MotionChanged fills the title, rows, curves and time label and needs them all to exist.
TMotionDock::TMotionDock(TFormQMTR001& form)
    : QFrame(&form),
      FForm(form),
      FPlayer(std::make_unique<TMotionPlayer>(form.CommandBus())),
      FDocument(std::make_unique<TMotionDocument>()),
      FLiveTimer(new QTimer(this)) {
  setObjectName(QStringLiteral("MotionDock"));
  setFrameShape(QFrame::StyledPanel);
  setAutoFillBackground(true);
  hide();
  // MayDiscard acts on the button returned here: Save and Discard by name, anything else as
  // Cancel.
  AskToSave = [this](const QString& question) {
    return QMessageBox::question(this, QStringLiteral("Motion editor"), question,
                                 QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
  };

  TitleLabel = new QLabel(this);
  TitleLabel->setObjectName(QStringLiteral("MotionTitle"));
  QFont bold = TitleLabel->font();
  bold.setBold(true);
  TitleLabel->setFont(bold);
  auto* menuButton = new QToolButton(this);
  menuButton->setObjectName(QStringLiteral("MotionMenu"));
  menuButton->setText(QStringLiteral("Motion"));
  menuButton->setPopupMode(QToolButton::InstantPopup);
  PlayButton = new QPushButton(QStringLiteral("Play"), this);
  PlayButton->setObjectName(QStringLiteral("MotionPlay"));
  PlayButton->setToolTip(QStringLiteral("Play or pause (Space)"));
  LoopBox = new QCheckBox(QStringLiteral("Loop"), this);
  LoopBox->setObjectName(QStringLiteral("MotionLoop"));
  LoopBox->setChecked(true);
  SpeedBox = new QComboBox(this);
  SpeedBox->setObjectName(QStringLiteral("MotionSpeed"));
  SpeedBox->setToolTip(QStringLiteral("Speed"));
  for (const double speed : Speeds) SpeedBox->addItem(QStringLiteral("%1x").arg(speed), speed);
  SpeedBox->setCurrentIndex(2);
  TimeLabel = new QLabel(this);
  TimeLabel->setObjectName(QStringLiteral("MotionTime"));
  // Room for the widest text expected, so the buttons to the right do not shift as the digits
  // change during play.
  TimeLabel->setMinimumWidth(TimeLabel->fontMetrics().horizontalAdvance(QStringLiteral("0000.000 s / 0000.000 s")));
  KeyButton = new QPushButton(QStringLiteral("Key"), this);
  KeyButton->setObjectName(QStringLiteral("MotionKey"));
  KeyButton->setToolTip(
      QStringLiteral("Key the pose the model holds at the playhead, for the selected rows or all (K)"));
  MirrorButton = new QPushButton(QStringLiteral("Mirror"), this);
  MirrorButton->setObjectName(QStringLiteral("MotionMirror"));
  MirrorButton->setToolTip(
      QStringLiteral("Mirror the selected keys to the other side; without any, the pose the model holds"));
  RecordButton = new QPushButton(QStringLiteral("Record"), this);
  RecordButton->setObjectName(QStringLiteral("MotionRecord"));
  RecordButton->setCheckable(true);
  RecordButton->setToolTip(
      QStringLiteral("Take what reaches the model from a host or the panel as keys from the playhead on"));
  auto* closeButton = new QPushButton(QStringLiteral("Close"), this);
  closeButton->setObjectName(QStringLiteral("MotionClose"));

  auto* bar = new QHBoxLayout;
  bar->setSpacing(4);
  bar->addWidget(TitleLabel);
  bar->addWidget(menuButton);
  bar->addSpacing(6);
  bar->addWidget(PlayButton);
  bar->addWidget(LoopBox);
  bar->addWidget(SpeedBox);
  bar->addWidget(TimeLabel);
  bar->addWidget(KeyButton);
  bar->addWidget(MirrorButton);
  bar->addWidget(RecordButton);
  bar->addStretch(1);
  bar->addWidget(closeButton);

  // Made without a parent: the scroll area's setWidget takes over the timeline, and the splitter's
  // addWidget takes over the curves.
  Timeline = new TTimelineView;
  FRowsArea = new QScrollArea;
  FRowsArea->setObjectName(QStringLiteral("MotionRows"));
  FRowsArea->setWidget(Timeline);
  FRowsArea->setWidgetResizable(true);
  FRowsArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Curves = new TCurvesView;
  Curves->SetLive(&FLive);
  auto* split = new QSplitter(Qt::Horizontal, this);
  split->addWidget(FRowsArea);
  split->addWidget(Curves);
  split->setStretchFactor(0, 3);
  split->setStretchFactor(1, 2);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 2, 4, 4);
  layout->setSpacing(2);
  layout->addLayout(bar);
  layout->addWidget(split, 1);

  // The actions: in the Motion menu and the timeline's right-click menu, their keys working
  // anywhere in the dock.
  auto* menu = new QMenu(this);
  menu->addAction(AddAction(QStringLiteral("Open..."), {}, [this] {
    const QString path =
        QFileDialog::getOpenFileName(this, QStringLiteral("Open motion"), {}, QStringLiteral("Motions (*.motion)"));
    // Open itself does not ask about unsaved changes, so the question has to come before it.
    // Asking after the file dialog means that cancelling the dialog raises no question.
    if (!path.isEmpty() && MayDiscard()) Open(path);
  }));
  menu->addAction(AddAction(QStringLiteral("Save"), QKeySequence::Save, [this] { Save(); }));
  menu->addAction(AddAction(QStringLiteral("Save As..."), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), [this] {
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save motion"), FileName(),
                                                      QStringLiteral("Motions (*.motion)"));
    if (!path.isEmpty()) SaveAs(path);
  }));
  menu->addAction(AddAction(QStringLiteral("Save frame..."), {}, [this] {
    const QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("Save the frame"), QStringLiteral("frame.png"), QStringLiteral("PNG pictures (*.png)"));
    if (!path.isEmpty()) SaveFrame(path);
  }));
  auto* edits = new QMenu(this);
  UndoAction = AddAction(QStringLiteral("Undo"), QKeySequence(Qt::CTRL | Qt::Key_Z), [this] { Undo(); });
  RedoAction = AddAction(QStringLiteral("Redo"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), [this] { Redo(); });
  // Both menus hold the same action objects, so the text and enabled state set in UpdateTitle show
  // in each of them.
  for (QMenu* m : {menu, edits}) {
    m->addSeparator();
    m->addAction(UndoAction);
    m->addAction(RedoAction);
  }
  QList<QAction*> keyActions = {
      AddAction(QStringLiteral("Key pose"), Qt::Key_K, [this] { KeyPose(); }),
      AddAction(QStringLiteral("Key rest pose"), {}, [this] { KeyRestPose(); }),
      AddAction(QStringLiteral("Copy"), QKeySequence::Copy, [this] { CopyKeys(); }),
      AddAction(QStringLiteral("Paste at playhead"), QKeySequence::Paste, [this] { PasteKeys(); }),
      AddAction(QStringLiteral("Delete keys"), QKeySequence::Delete, [this] { DeleteKeys(); }),
      AddAction(QStringLiteral("Mirror"), {}, [this] { Mirror(); }),
      AddAction(QStringLiteral("Select all keys"), QKeySequence::SelectAll,
                [this] { Timeline->SetSelection(Timeline->AllKeys()); }),
      AddAction(QStringLiteral("Loop the selected keys"), {}, [this] { LoopSelection(); }),
      AddAction(QStringLiteral("No loop"), {}, [this] { ClearLoop(); }),
  };
  auto* interpolation = new QMenu(QStringLiteral("Interpolation"), this);
  // The kind is copied into each action's lambda, as the list looped over here is gone by the time
  // an action is chosen.
  for (const auto& [name, how] : {std::pair{QStringLiteral("Step"), TInterpolation::Step},
                                  std::pair{QStringLiteral("Linear"), TInterpolation::Linear},
                                  std::pair{QStringLiteral("Smooth"), TInterpolation::Smooth},
                                  std::pair{QStringLiteral("Board's ramp"), TInterpolation::Ramp}})
    interpolation->addAction(name, this, [this, how = how] { SetInterpolation(how); });
  for (QMenu* m : {menu, edits}) {
    m->addSeparator();
    m->addActions(keyActions);
    m->addMenu(interpolation);
  }
  // Added to the dock but to no menu. It clicks the button, so the key and the mouse take the same
  // path.
  AddAction(QStringLiteral("Play or pause"), Qt::Key_Space, [this] { PlayButton->click(); });
  menuButton->setMenu(menu);
  Timeline->OnMenu = [edits](const QPoint& at) { edits->popup(at); };

  FPlayer->OnTime = [this](double milliseconds) { TimeShown(milliseconds); };
  FPlayer->OnPlaying = [this](bool playing) {
    PlayButton->setText(playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
  };
  // Keys lie at whole milliseconds, so the playhead is put on one too: a drag to 1234.4 seeks to
  // 1234.
  Timeline->OnSeek = [this](double milliseconds) { FForm.Guarded([&] { FPlayer->Seek(std::round(milliseconds)); }); };
  Timeline->OnSelectionChanged = [this] { SelectionChanged(); };
  // The moved keys have new times, so the old selection no longer names them. The document returns
  // where they ended up, and that is selected once Edit has refreshed the timeline.
  Timeline->OnMoveKeys = [this](const TKeySelection& keys, std::int64_t by) {
    std::vector<TKeyRef> refs;
    for (const TKeySpot& key : keys) refs.push_back({key.Milliseconds, key.Motor});
    std::vector<TKeyRef> moved;
    Edit([&] { moved = FDocument->MoveKeys(refs, by); });
    Select(moved);
  };

  connect(PlayButton, &QPushButton::clicked, this,
          [this] { FForm.Guarded([this] { FPlayer->Playing() ? FPlayer->Pause() : FPlayer->Play(); }); });
  connect(LoopBox, &QCheckBox::toggled, this, [this](bool loop) { FPlayer->SetLoop(loop); });
  connect(SpeedBox, qOverload<int>(&QComboBox::currentIndexChanged), this,
          [this](int index) { FPlayer->SetSpeed(SpeedBox->itemData(index).toDouble()); });
  connect(KeyButton, &QPushButton::clicked, this, [this] { KeyPose(); });
  connect(MirrorButton, &QPushButton::clicked, this, [this] { Mirror(); });
  // The button's state drives the recording: code elsewhere in the dock ends one by unchecking the
  // button.
  connect(RecordButton, &QPushButton::toggled, this, [this](bool on) { on ? StartRecording() : StopRecording(); });
  connect(closeButton, &QPushButton::clicked, this, [this] { ShowDock(false); });

  // The live curves are drawn again while values arrive, and once more when they stop.
  FLiveTimer->setInterval(33);
  connect(FLiveTimer, &QTimer::timeout, this, [this] {
    Curves->update();
    // ShowsLive turns false a full span after the last value, so the timer runs on that long to
    // let the live plot scroll. The repaint asked for just before then shows the motion again.
    if (!Curves->ShowsLive()) FLiveTimer->stop();
  });
  form.AddValueListener([this](std::int32_t motor, double value, std::int64_t milliseconds) {
    ValueApplied(motor, value, milliseconds);
  });
  // The rows follow the map of the model shown.
  form.ModelLoader().OnLoaded = [this, shown = form.ModelLoader().OnLoaded] {
    // The handler that was installed before is kept and runs first, instead of being replaced by
    // this one.
    if (shown) shown();
    RowsChanged();
  };
  // Closing the window with unsaved changes asks first.
  form.installEventFilter(this);

  FPlayer->SetMotion(&FDocument->Motion());
  Timeline->SetMotion(&FDocument->Motion());
  Curves->SetMotion(&FDocument->Motion());
  MotionChanged();
}

TMotionDock::~TMotionDock() = default;

QAction* TMotionDock::AddAction(const QString& text, const QKeySequence& key, std::function<void()> run) {
  auto* action = new QAction(text, this);
  action->setShortcut(key);
  // The shortcut works while the dock or a widget inside it has the focus. For that the action has
  // to belong to the dock itself, hence addAction below, even when a menu also holds it.
  action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  connect(action, &QAction::triggered, this, [this, run = std::move(run)] { FForm.Guarded(run); });
  addAction(action);
  return action;
}

QString TMotionDock::FileName() const {
  return FDocument->FileName().empty() ? QStringLiteral("untitled.motion")
                                       : QFileInfo(QString::fromStdString(FDocument->FileName())).fileName();
}

QString TMotionDock::Title() const { return FileName() + (FDocument->Modified() ? QStringLiteral("*") : QString()); }

void TMotionDock::UpdateTitle() {
  TitleLabel->setText(Title());
  // Appends the document's name for the edit, so the menu tells what would be undone; without a
  // name the plain word stays.
  const auto named = [](const QString& what, const std::string& name) {
    return name.empty() ? what : what + QLatin1Char(' ') + QString::fromStdString(name);
  };
  UndoAction->setText(named(QStringLiteral("Undo"), FDocument->UndoName()));
  UndoAction->setEnabled(FDocument->CanUndo());
  RedoAction->setText(named(QStringLiteral("Redo"), FDocument->RedoName()));
  RedoAction->setEnabled(FDocument->CanRedo());
}

bool TMotionDock::ShowDock(bool shown) {
  if (shown == isVisible()) return true;
  // Asked before anything changes, so a refusal leaves the dock open and the caller gets false.
  // Showing the dock, or asking for the state it is already in, raises no question.
  if (!shown && !MayDiscard()) return false;
  SetShown(shown);
  return true;
}

// Shows or hides without asking about unsaved changes; callers that hide the dock settle that
// first.
void TMotionDock::SetShown(bool shown) {
  setVisible(shown);
  // The view keeps its height: the window grows by the dock (unless it fills the screen), and
  // gets wide enough for the timeline beside the curves.
  if (!FForm.isMaximized() && !FForm.isFullScreen()) {
    int width = FForm.width();
    // A window narrower than WindowWidth is widened to it and its old width remembered. One
    // already wide enough leaves FWidthBefore unset, so closing the dock changes only the height.
    if (shown && width < WindowWidth) {
      FWidthBefore = width;
      width = WindowWidth;
    } else if (!shown && FWidthBefore) {
      // Taken and cleared in one step, so a later closing cannot bring back a width from an
      // earlier opening.
      width = *std::exchange(FWidthBefore, std::nullopt);
    }
    FForm.resize(width, FForm.height() + (shown ? DockHeight : -DockHeight));
  }
  FForm.LayOut();
  if (!shown) {
    FPlayer->Pause();
    // Unchecking emits toggled, which runs StopRecording, so a recording does not go on in a
    // hidden dock.
    RecordButton->setChecked(false);
  }
}

bool TMotionDock::MayDiscard() {
  if (!FDocument->Modified()) return true;
  switch (AskToSave(QStringLiteral("Save the changes to %1?").arg(FileName()))) {
    // Save gives false when its file dialog is cancelled or the file cannot be written, so the
    // changes are not dropped in those cases either.
    case QMessageBox::Save: return Save();
    case QMessageBox::Discard: return true;
    default: return false;
  }
}

bool TMotionDock::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &FForm && event->type() == QEvent::Close && isVisible()) {
    // Ignoring the event keeps the window open, and returning true keeps the event from the
    // window's own handling. When closing may go on, SetShown is called rather than ShowDock,
    // which would ask a second time after Discard, as the document still counts as modified.
    if (!MayDiscard()) {
      event->ignore();
      return true;
    }
    // The window's size is remembered without the dock, which the next run may not open.
    SetShown(false);
  }
  return QFrame::eventFilter(watched, event);
}

// Reads and parses into a separate document first, so a failure leaves the current motion as it
// was. The failure goes to `error` if the caller gave one, else to a message on screen. Unsaved
// changes are not asked about here.
bool TMotionDock::Open(const QString& path, bool loadItsModel, std::string* error) {
  std::unique_ptr<TMotionDocument> document;
  // The document keeps the absolute path, so a later Save finds the same file even if the working
  // directory has changed.
  const QString absolute = QFileInfo(path).absoluteFilePath();
  try {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
      throw Exception("cannot read " + path.toStdString() + ": " + file.errorString().toStdString());
    // No further than the limit a recording has: a larger file (or an endless pipe) is refused.
    const QByteArray text = file.read(static_cast<qint64>(cMaxRecordingBytes) + 1);
    // One byte more than the limit was asked for, which tells a file of exactly the allowed size
    // from a larger one.
    if (static_cast<std::size_t>(text.size()) > cMaxRecordingBytes)
      throw Exception("cannot read " + path.toStdString() + ": " + RecordingTooLargeMessage());
    document = std::make_unique<TMotionDocument>(
        ParseMotion(std::string_view(text.constData(), static_cast<std::size_t>(text.size())), path.toStdString()),
        absolute.toStdString());
  } catch (const std::exception& failure) {
    if (error != nullptr)
      *error = LocatedMessage(failure);
    else
      FForm.ShowException(Exception(LocatedMessage(failure)));
    return false;
  }
  FPlayer->Pause();
  // Done while the old document is still in place: unchecking Record turns what was recorded into
  // keys, and these must not land in the motion just opened.
  RecordButton->setChecked(false);
  // The old document is destroyed here, and with it the motion that the player, timeline and
  // curves still point to until the SetMotion calls below.
  FDocument = std::move(document);
  // These names were worked out for the previous document.
  FNamedFiles.reset();
  const TMotion& motion = FDocument->Motion();
  if (loadItsModel && (!motion.Model.empty() || !motion.Map.empty())) {
    // Names in the file are relative to its own folder: in /a/motions, ../models/m becomes
    // /a/models/m. An absolute name stays as it is, and a name that is missing leaves its field
    // empty.
    const QDir folder = QFileInfo(absolute).absoluteDir();
    TModelFiles files;
    if (!motion.Model.empty())
      files.Model = QDir::cleanPath(folder.absoluteFilePath(QString::fromStdString(motion.Model)));
    if (!motion.Map.empty())
      files.MotorMap = QDir::cleanPath(folder.absoluteFilePath(QString::fromStdString(motion.Map)));
    FForm.ModelLoader().Open(files);
  }
  FPlayer->SetMotion(&motion);
  Timeline->SetMotion(&motion);
  Curves->SetMotion(&motion);
  // The selection names keys by time and motor, which could by chance match keys of the new
  // motion.
  Timeline->SetSelection({});
  MotionChanged();
  ShowDock(true);
  FPlayer->Seek(0);
  return true;
}

bool TMotionDock::Save() {
  if (FDocument->FileName().empty()) {
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save motion"), FileName(),
                                                      QStringLiteral("Motions (*.motion)"));
    // A cancelled dialog counts as not saved, which makes MayDiscard hold back the closing or
    // opening that asked.
    return !path.isEmpty() && SaveAs(path);
  }
  return SaveAs(QString::fromStdString(FDocument->FileName()));
}

bool TMotionDock::SaveAs(const QString& path) {
  const QString absolute = QFileInfo(path).absoluteFilePath();
  // A new motion names the model and map it was made on, relative to its own folder, so that it
  // opens with them again (a file read keeps what it names, the figure's included).
  if (FDocument->FileName().empty() && !FNamedFiles) {
    const TModelFiles& files = FForm.ModelLoader().Files();
    const QDir folder = QFileInfo(absolute).absoluteDir();
    TMotion named;
    if (!files.Model.isEmpty()) named.Model = folder.relativeFilePath(files.Model).toStdString();
    if (!files.MotorMap.isEmpty()) named.Map = folder.relativeFilePath(files.MotorMap).toStdString();
    FNamedFiles = std::pair{named.Model, named.Map};
  }
  // The names go into this copy and not into the document's motion, which is why FNamedFiles is
  // kept for later saves. A motion that names a model or map itself is written with its own names.
  TMotion motion = FDocument->Motion();
  if (FNamedFiles && motion.Model.empty() && motion.Map.empty()) {
    std::tie(motion.Model, motion.Map) = *FNamedFiles;
    // A name the file cannot hold (a line break in it) is left out rather than written broken.
    try {
      // Written and read back just as a test; the result is dropped. If it fails, both names are
      // left out, even if one alone was at fault.
      ParseMotion(WriteMotion(motion));
    } catch (const EMotionError&) {
      motion.Model.clear();
      motion.Map.clear();
    }
  }
  // Whole or not at all: a full disk leaves the file as it was.
  if (const std::string reason = WriteFileWhole(QFile::encodeName(absolute).toStdString(), WriteMotion(motion));
      !reason.empty()) {
    FForm.ShowException(Exception("cannot write " + absolute.toStdString() + ": " + reason));
    return false;
  }
  // Reached only after the write succeeded, so a failed save leaves the document modified and
  // under its old name.
  FDocument->MarkSaved(absolute.toStdString());
  UpdateTitle();
  return true;
}

bool TMotionDock::SaveFrame(const QString& path) {
  QString error;
  const QImage frame = DrawViewOffscreen(FForm, FForm.SceneViewer1->size(), error);
  // An empty string means success in both steps, so a frame that could not be drawn is not written
  // and the first error is the one shown.
  if (error.isEmpty()) error = WritePng(frame, QFileInfo(path).absoluteFilePath());
  if (!error.isEmpty()) {
    FForm.ShowException(Exception("cannot save the frame to " + path.toStdString() + ": " + error.toStdString()));
    return false;
  }
  return true;
}

// The refresh follows even when the edit changed nothing. Callers that need a result let the edit
// fill a local variable and select from it afterwards, when the timeline is up to date.
void TMotionDock::Edit(const std::function<void()>& edit) {
  FForm.Guarded(edit);
  MotionChanged();
}

// The views and the player learn of the change before the rows are rebuilt, and the time is shown
// last because its label includes the motion's length, which an edit may have altered.
void TMotionDock::MotionChanged() {
  Timeline->SetMotion(&FDocument->Motion());
  Curves->MotionChanged();
  FPlayer->MotionChanged();
  RowsChanged();
  UpdateTitle();
  TimeShown(FPlayer->Time());
}

void TMotionDock::RowsChanged() {
  // The sampler is made just to list the motors the motion uses. The rows depend on the model's
  // map as well, so this also runs when a model is loaded.
  const std::vector<int> motors = TMotionSampler(FDocument->Motion()).Motors();
  Timeline->SetRows(MotionRows(FForm.MotorMap(), motors));
  SelectionChanged();
}

void TMotionDock::SelectionChanged() {
  // The curves of the selected rows; without any, of the motors of the selected keys; without
  // those, of every motor the motion sets.
  std::set<int> motors = Timeline->SelectedRows();
  if (motors.empty())
    for (const TKeySpot& key : Timeline->Selection()) motors.insert(key.Motor);
  if (motors.empty()) {
    const std::vector<int> all = TMotionSampler(FDocument->Motion()).Motors();
    motors.insert(all.begin(), all.end());
  }
  // The set has removed repeats and sorted the motors: three selected keys of motor 5 give one
  // curve, and the legend runs in motor order.
  Curves->SetMotors({motors.begin(), motors.end()});
}

void TMotionDock::Select(const std::vector<TKeyRef>& refs) { Timeline->SetSelection(Spots(refs)); }

std::vector<TKeyRef> TMotionDock::SelectedKeys() const {
  std::vector<TKeyRef> refs;
  for (const TKeySpot& key : Timeline->Selection()) refs.push_back({key.Milliseconds, key.Motor});
  return refs;
}

// The playhead can stand between milliseconds during play, while keys cannot: 1234.5 becomes 1235.
// Keying, pasting, looping and recording share this rounding.
std::int64_t TMotionDock::PlayheadMs() const { return static_cast<std::int64_t>(std::llround(FPlayer->Time())); }

void TMotionDock::TimeShown(double milliseconds) {
  Timeline->SetTime(milliseconds);
  Curves->SetTime(milliseconds);
  TimeLabel->setText(TimeText(milliseconds) + QStringLiteral(" / ") +
                     TimeText(static_cast<double>(MotionLength(FDocument->Motion()))));
}

void TMotionDock::KeyPose() {
  std::vector<TMotorKey> keys;
  for (const TMotionRow& row : Timeline->Rows()) {
    TMotorKey key;
    key.Motor = row.Motor;
    // FPose holds the last value applied to each motor, the player's included. A motor that has
    // had none is keyed at 127, the middle line of the curves view.
    key.Value = FPose[static_cast<std::size_t>(row.Motor)].value_or(127);
    keys.push_back(key);
  }
  SetKeysAtPlayhead(std::move(keys));
}

void TMotionDock::KeyRestPose() {
  SetKeysAtPlayhead(RestPoseKeyframe(FForm.MotorMap(), FForm.Actor1->MeshSkeleton()).Motors);
}

void TMotionDock::SetKeysAtPlayhead(std::vector<TMotorKey> keys) {
  const std::set<int>& rows = Timeline->SelectedRows();
  // Selected rows limit what is keyed: with keys for motors 1, 2 and 3 and row 2 selected, only
  // motor 2 remains. With no row selected all are kept.
  if (!rows.empty())
    keys.erase(
        std::remove_if(keys.begin(), keys.end(), [&](const TMotorKey& key) { return rows.count(key.Motor) == 0; }),
        keys.end());
  // Read once, so that the search for old keys, the edit and the new selection use the same time.
  const std::int64_t at = PlayheadMs();
  std::vector<TKeyRef> refs;
  for (TMotorKey& key : keys) {
    // A key set again keeps how it goes on to the next.
    if (const TMotorKey* old = FDocument->Find({at, key.Motor})) {
      key.Interpolation = old->Interpolation;
      key.Speed = old->Speed;
    }
    refs.push_back({at, key.Motor});
  }
  // The selected rows may match none of the keys; then the motion and the selection stay as they
  // are.
  if (keys.empty()) return;
  Edit([&] { FDocument->SetKeys(at, keys); });
  Select(refs);
}

void TMotionDock::Mirror() {
  const TMirrorTable table = MirrorTableFor(FForm.MotorMap());
  const std::vector<TKeyRef> selected = SelectedKeys();
  if (!selected.empty()) {
    std::vector<TKeyRef> written;
    Edit([&] { written = FDocument->Mirror(selected, table); });
    Select(written);
    return;
  }
  // The pose: every motor with a mirror takes its mirror's value, mirrored, at once.
  std::vector<std::pair<int, double>> mirrored;
  // The values are all read before the first is applied, because an applied value reported to
  // ValueApplied changes FPose. With motors 1 and 2 as a pair, setting 2 at once would make 1 take
  // the mirror of its own old value.
  for (int motor = 0; motor < cMotionMotors; ++motor) {
    const TMirrorTable::TEntry entry = table.Of(motor);
    // A negative motor number marks one without a mirror; nothing is applied for it.
    if (entry.Motor >= 0)
      mirrored.emplace_back(entry.Motor,
                            TMirrorTable::Mirrored(FPose[static_cast<std::size_t>(motor)].value_or(127), entry.Sign));
  }
  FForm.Guarded([&] {
    for (const auto& [motor, value] : mirrored) FForm.ApplyMotorValue(motor, value);
  });
}

void TMotionDock::CopyKeys() {
  const std::vector<TKeyRef> selected = SelectedKeys();
  // Copying with nothing selected keeps the earlier clip. Open does not clear it either, so keys
  // can be carried from one motion to another.
  if (!selected.empty()) FClip = FDocument->Copy(selected);
}

void TMotionDock::PasteKeys() {
  if (!FClip) return;
  std::vector<TKeyRef> pasted;
  Edit([&] { pasted = FDocument->Paste(*FClip, PlayheadMs()); });
  Select(pasted);
}

void TMotionDock::DeleteKeys() {
  const std::vector<TKeyRef> selected = SelectedKeys();
  if (selected.empty()) return;
  Edit([&] { FDocument->DeleteKeys(selected); });
  // The keys are gone, so the selection must not go on naming them.
  Timeline->SetSelection({});
}

void TMotionDock::Undo() {
  Edit([this] { FDocument->Undo(); });
}

void TMotionDock::Redo() {
  Edit([this] { FDocument->Redo(); });
}

void TMotionDock::SetInterpolation(TInterpolation interpolation) {
  const std::vector<TKeyRef> selected = SelectedKeys();
  // A ramp at the board's usual pace: 500 µs per second, a quarter of the travel in a second.
  Edit([&] { FDocument->SetInterpolation(selected, interpolation, 500); });
}

void TMotionDock::LoopSelection() {
  const TKeySelection& selected = Timeline->Selection();
  if (selected.empty()) return;
  // The selection is ordered by time, so its ends are the earliest and latest key: keys at 400 and
  // 1200 loop from 400 to 1200.
  std::int64_t from = selected.begin()->Milliseconds, to = selected.rbegin()->Milliseconds;
  // Keys at a single time loop between it and the playhead, on whichever side that is: a key at
  // 400 gives 400 to 1000 with the playhead at 1000, and 100 to 400 with it at 100. With the
  // playhead on the key there is no stretch to loop.
  if (from == to) from = std::min(from, PlayheadMs()), to = std::max(to, PlayheadMs());
  if (from == to) return;
  Edit([&] { FDocument->SetLoop(TMotionLoop{from, to}); });
}

void TMotionDock::ClearLoop() {
  Edit([&] { FDocument->SetLoop(std::nullopt); });
}

void TMotionDock::StartRecording() {
  FPlayer->Pause();
  // In whole ms, as the channels stamp values.
  FLive.StartRecording(std::floor(MonotonicMilliseconds()));
  // Called directly rather than by the button, this check emits toggled and runs the method once
  // more; the recording starts afresh, and the second run finds the button down and ends.
  if (!RecordButton->isChecked()) RecordButton->setChecked(true);
}

void TMotionDock::StopRecording() {
  if (!FLive.Recording()) return;
  // Called with the button still down, unchecking it runs this method a second time from within.
  // That inner call takes the recording and makes the keys; the outer one then gets an empty
  // recording and returns below.
  if (RecordButton->isChecked()) RecordButton->setChecked(false);
  const TMotionRecording recording = FLive.StopRecording();
  if (recording.Empty()) return;
  std::vector<TKeyRef> recorded;
  // Recorded times count from the start of the recording, so the playhead's time is passed along
  // to place the keys in the motion.
  Edit([&] { recorded = FDocument->AddRecorded(recording.Keys(RecordTolerance), PlayheadMs()); });
  Select(recorded);
}

void TMotionDock::ValueApplied(int motor, double value, std::int64_t milliseconds) {
  if (motor < 0 || motor >= cMotionMotors) return;
  // Stored before the player's own values are turned away, so that Key pose during or after play
  // takes the pose the model really holds.
  FPose[static_cast<std::size_t>(motor)] = value;
  // Values the player sets stop here; otherwise playing the motion would bring up the live plot
  // and be recorded as new input.
  if (FPlayer->Applying()) return;
  // From elsewhere: a host, the panel, the joints.
  FPlayer->ValueFromElsewhere(motor);
  // A negative time means the value came without a stamp, so it gets the present time on the same
  // clock.
  const double at = milliseconds >= 0 ? static_cast<double>(milliseconds) : MonotonicMilliseconds();
  // Without FTarget, or when it knows no target, the history uses the value itself, and the dashed
  // and solid lines coincide.
  FLive.Add(motor, at, value, FTarget ? FTarget(motor) : std::nullopt);
  if (!FLiveTimer->isActive()) FLiveTimer->start();
}

TMotionDock& InstallMotionDock(TFormQMTR001& form) {
  auto* dock = new TMotionDock(form);
  form.MotionDock = dock;
  // The action goes through ShowDock, so hiding the dock this way asks about unsaved changes too.
  // The form is the dock's parent and deletes it.
  AddViewAction(form, *form.SceneViewer1, QStringLiteral("Motion editor"), Qt::Key_E,
                [dock] { dock->ShowDock(!dock->isVisible()); });
  return *dock;
}
