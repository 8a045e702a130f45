#include "MotionDock.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

#include "CameraControls.h"
#include "CurvesView.h"
#include "MotionPlayer.h"
#include "MotionRows.h"
#include "Platform/Errors.h"
#include "Recording/Recording.h"
#include "TimelineView.h"
#include "Unit1.h"

namespace {

constexpr double Speeds[] = {0.25, 0.5, 1, 2, 4};

QString TimeText(double milliseconds) { return QStringLiteral("%1 s").arg(milliseconds / 1000, 0, 'f', 3); }

} // namespace

TMotionDock::TMotionDock(TFormQMTR001& form)
    : QFrame(&form), FForm(form), FPlayer(std::make_unique<TMotionPlayer>(form)), FLiveTimer(new QTimer(this))
{
  setObjectName(QStringLiteral("MotionDock"));
  setFrameShape(QFrame::StyledPanel);
  setAutoFillBackground(true);
  hide();

  TitleLabel = new QLabel(this);
  TitleLabel->setObjectName(QStringLiteral("MotionTitle"));
  QFont bold = TitleLabel->font();
  bold.setBold(true);
  TitleLabel->setFont(bold);
  PlayButton = new QPushButton(QStringLiteral("Play"), this);
  PlayButton->setObjectName(QStringLiteral("MotionPlay"));
  PlayButton->setToolTip(QStringLiteral("Play or pause (Space)"));
  LoopBox = new QCheckBox(QStringLiteral("Loop"), this);
  LoopBox->setObjectName(QStringLiteral("MotionLoop"));
  LoopBox->setChecked(true);
  SpeedBox = new QComboBox(this);
  SpeedBox->setObjectName(QStringLiteral("MotionSpeed"));
  SpeedBox->setToolTip(QStringLiteral("Speed"));
  for (const double speed : Speeds)
    SpeedBox->addItem(QStringLiteral("%1x").arg(speed), speed);
  SpeedBox->setCurrentIndex(2);
  TimeLabel = new QLabel(this);
  TimeLabel->setObjectName(QStringLiteral("MotionTime"));
  TimeLabel->setMinimumWidth(TimeLabel->fontMetrics().horizontalAdvance(QStringLiteral("0000.000 s / 0000.000 s")));
  auto* closeButton = new QPushButton(QStringLiteral("Close"), this);
  closeButton->setObjectName(QStringLiteral("MotionClose"));

  auto* bar = new QHBoxLayout;
  bar->setSpacing(4);
  bar->addWidget(TitleLabel);
  bar->addSpacing(8);
  bar->addWidget(PlayButton);
  bar->addWidget(LoopBox);
  bar->addWidget(SpeedBox);
  bar->addWidget(TimeLabel);
  bar->addStretch(1);
  bar->addWidget(closeButton);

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

  Timeline->SetMotion(&FMotion);
  Curves->SetMotion(&FMotion);
  FPlayer->SetMotion(&FMotion);
  FPlayer->OnTime = [this](double milliseconds) { TimeShown(milliseconds); };
  FPlayer->OnPlaying = [this](bool playing) { PlayButton->setText(playing ? QStringLiteral("Pause") : QStringLiteral("Play")); };
  Timeline->OnSeek = [this](double milliseconds) { FForm.Guarded([&] { FPlayer->Seek(std::round(milliseconds)); }); };
  Timeline->OnSelectionChanged = [this] { SelectionChanged(); };

  connect(PlayButton, &QPushButton::clicked, this,
          [this] { FForm.Guarded([this] { FPlayer->Playing() ? FPlayer->Pause() : FPlayer->Play(); }); });
  connect(LoopBox, &QCheckBox::toggled, this, [this](bool loop) { FPlayer->SetLoop(loop); });
  connect(SpeedBox, qOverload<int>(&QComboBox::currentIndexChanged), this,
          [this](int index) { FPlayer->SetSpeed(SpeedBox->itemData(index).toDouble()); });
  connect(closeButton, &QPushButton::clicked, this, [this] { ShowDock(false); });

  // The live curves are drawn again while values arrive, and once more when they stop.
  FLiveTimer->setInterval(33);
  connect(FLiveTimer, &QTimer::timeout, this, [this] {
    Curves->update();
    if (!Curves->ShowsLive())
      FLiveTimer->stop();
  });
  form.AddValueListener([this](std::int32_t motor, double value, std::int64_t milliseconds) { ValueApplied(motor, value, milliseconds); });
  // The rows follow the map of the model shown.
  form.ModelLoader().OnLoaded = [this, shown = form.ModelLoader().OnLoaded] {
    if (shown)
      shown();
    RowsChanged();
  };

  MotionChanged();
}

TMotionDock::~TMotionDock() = default;

const TMotion& TMotionDock::Motion() const { return FMotion; }

QString TMotionDock::FileName() const
{
  return FPath.isEmpty() ? QStringLiteral("untitled.motion") : QFileInfo(FPath).fileName();
}

QString TMotionDock::Title() const { return FileName(); }

void TMotionDock::UpdateTitle() { TitleLabel->setText(Title()); }

void TMotionDock::ShowDock(bool shown)
{
  if (shown == isVisible())
    return;
  setVisible(shown);
  // The view keeps its height: the window grows by the dock (unless it fills the screen), and
  // gets wide enough for the timeline beside the curves.
  if (!FForm.isMaximized() && !FForm.isFullScreen()) {
    int width = FForm.width();
    if (shown && width < WindowWidth) {
      FWidthBefore = width;
      width = WindowWidth;
    } else if (!shown && FWidthBefore) {
      width = *std::exchange(FWidthBefore, std::nullopt);
    }
    FForm.resize(width, FForm.height() + (shown ? DockHeight : -DockHeight));
  }
  FForm.LayOut();
  if (!shown)
    FPlayer->Pause();
}

bool TMotionDock::Open(const QString& path, bool loadItsModel, std::string* error)
{
  TMotion motion;
  try {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
      throw Exception("cannot read " + path.toStdString() + ": " + file.errorString().toStdString());
    // No further than the limit a recording has: a larger file (or an endless pipe) is refused.
    const QByteArray text = file.read(static_cast<qint64>(cMaxRecordingBytes) + 1);
    if (static_cast<std::size_t>(text.size()) > cMaxRecordingBytes)
      throw Exception("cannot read " + path.toStdString() + ": " + RecordingTooLargeMessage());
    motion = ParseMotion(std::string_view(text.constData(), static_cast<std::size_t>(text.size())), path.toStdString());
  } catch (const std::exception& failure) {
    if (error != nullptr)
      *error = LocatedMessage(failure);
    else
      FForm.ShowException(Exception(LocatedMessage(failure)));
    return false;
  }
  FPlayer->Pause();
  FMotion = std::move(motion);
  FPath = QFileInfo(path).absoluteFilePath();
  if (loadItsModel && (!FMotion.Model.empty() || !FMotion.Map.empty())) {
    const QDir folder = QFileInfo(FPath).absoluteDir();
    TModelFiles files;
    if (!FMotion.Model.empty())
      files.Model = QDir::cleanPath(folder.absoluteFilePath(QString::fromStdString(FMotion.Model)));
    if (!FMotion.Map.empty())
      files.MotorMap = QDir::cleanPath(folder.absoluteFilePath(QString::fromStdString(FMotion.Map)));
    FForm.ModelLoader().Open(files);
  }
  Timeline->SetSelection({});
  FPlayer->SetMotion(&FMotion);
  MotionChanged();
  ShowDock(true);
  FPlayer->Seek(0);
  return true;
}

void TMotionDock::MotionChanged()
{
  Timeline->SetMotion(&FMotion);
  Curves->MotionChanged();
  FPlayer->MotionChanged();
  RowsChanged();
  UpdateTitle();
  TimeShown(FPlayer->Time());
}

void TMotionDock::RowsChanged()
{
  const std::vector<int> motors = TMotionSampler(FMotion).Motors();
  Timeline->SetRows(MotionRows(FForm.MotorMap(), motors));
  SelectionChanged();
}

void TMotionDock::SelectionChanged()
{
  // The curves of the selected rows; without any, of the motors of the selected keys.
  std::set<int> motors = Timeline->SelectedRows();
  if (motors.empty())
    for (const TKeySpot& key : Timeline->Selection())
      motors.insert(key.Motor);
  Curves->SetMotors({motors.begin(), motors.end()});
}

void TMotionDock::TimeShown(double milliseconds)
{
  Timeline->SetTime(milliseconds);
  Curves->SetTime(milliseconds);
  TimeLabel->setText(TimeText(milliseconds) + QStringLiteral(" / ") + TimeText(static_cast<double>(MotionLength(FMotion))));
}

void TMotionDock::ValueApplied(int motor, double value, std::int64_t milliseconds)
{
  if (motor < 0 || motor >= cMotionMotors)
    return;
  FPose[static_cast<std::size_t>(motor)] = value;
  if (FPlayer->Applying())
    return;
  // From elsewhere: a host, the panel, the joints.
  FPlayer->ValueFromElsewhere(motor);
  const double at = milliseconds >= 0 ? static_cast<double>(milliseconds) : MonotonicMilliseconds();
  FLive.Add(motor, at, value, FTarget ? FTarget(motor) : std::nullopt);
  if (!FLiveTimer->isActive())
    FLiveTimer->start();
}

TMotionDock& InstallMotionDock(TFormQMTR001& form)
{
  auto* dock = new TMotionDock(form);
  form.MotionDock = dock;
  AddViewAction(form, *form.SceneViewer1, QStringLiteral("Motion editor"), Qt::Key_E,
                [dock] { dock->ShowDock(!dock->isVisible()); });
  return *dock;
}
