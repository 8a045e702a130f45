#include "AnimationBar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

#include <algorithm>

#include "Scene/ActorAnimation.h"
#include "Motors/MotorDispatch.h"
#include "Skeleton/Skeleton.h"
#include "Platform/Scene.h"
#include "Scene/Actor.h"
#include "model/CommandBus.h"
#include "model/ModelLoader.h"

namespace {

// Equal names in any letter case (ASCII), as the actor finds animations.
bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

TAnimationBar::TAnimationBar(TCommandBus& bus, TModelLoader& loader, TGLActor& actor, TScene& scene, QWidget& panel,
                             bool showForFigure)
    : QFrame(&panel),
      FBus(bus),
      FLoader(loader),
      FActor(actor),
      FScene(scene),
      FPanel(panel),
      FShowForFigure(showForFigure),
      FTimer(new QTimer(this)) {
  setObjectName(QStringLiteral("AnimationBar"));
  setAutoFillBackground(true);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(4, 2, 4, 2);
  row->setSpacing(4);

  Animations = new QComboBox(this);
  Animations->setObjectName(QStringLiteral("Animations"));
  Animations->setMinimumContentsLength(8);
  Animations->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  Animations->setToolTip(QStringLiteral("Animation"));
  PlayButton = new QPushButton(QStringLiteral("Play"), this);
  PlayButton->setObjectName(QStringLiteral("PlayButton"));
  Timeline = new QSlider(Qt::Horizontal, this);
  Timeline->setObjectName(QStringLiteral("Timeline"));
  Timeline->setToolTip(QStringLiteral("Timeline: drag to a frame"));
  FrameLabel = new QLabel(this);
  FrameLabel->setObjectName(QStringLiteral("FrameLabel"));
  FrameLabel->setMinimumWidth(FrameLabel->fontMetrics().horizontalAdvance(QStringLiteral("0000/0000 00.00 s")));
  LoopBox = new QCheckBox(QStringLiteral("Loop"), this);
  LoopBox->setObjectName(QStringLiteral("LoopBox"));
  LoopBox->setChecked(true);
  SpeedBox = new QDoubleSpinBox(this);
  SpeedBox->setObjectName(QStringLiteral("SpeedBox"));
  SpeedBox->setRange(0.1, 10);
  SpeedBox->setSingleStep(0.25);
  SpeedBox->setValue(1);
  SpeedBox->setSuffix(QStringLiteral("x"));
  SpeedBox->setToolTip(QStringLiteral("Speed"));
  row->addWidget(Animations);
  row->addWidget(PlayButton);
  row->addWidget(Timeline, 1);
  row->addWidget(FrameLabel);
  row->addWidget(LoopBox);
  row->addWidget(SpeedBox);

  FTimer->setInterval(15);
  connect(FTimer, &QTimer::timeout, this, [this] { FBus.Guarded([this] { Tick(); }); });
  connect(Animations, qOverload<int>(&QComboBox::activated), this,
          [this](int index) { FBus.Guarded([&] { SelectAnimation(index); }); });
  connect(PlayButton, &QPushButton::clicked, this,
          [this] { FBus.Guarded([this] { FPlayback.Playing() ? Pause() : Play(); }); });
  connect(Timeline, &QSlider::valueChanged, this, [this](int value) {
    if (!FUpdating) FBus.Guarded([&] { SeekFrame(value); });
  });
  connect(LoopBox, &QCheckBox::toggled, this, [this](bool loop) { FPlayback.Loop = loop; });
  connect(SpeedBox, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
          [this](double speed) { FPlayback.Speed = speed; });
  // Motor commands are added to the animated pose (after the model loader has kept the value).
  bus.AddValueListener([this](std::int32_t, double, std::int64_t) {
    if (FAnimation >= 0) FBus.Guarded([this] { ShowFrame(); });
  });

  panel.installEventFilter(this);
  setGeometry(panel.rect());
  ModelChanged();
}

bool TAnimationBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &FPanel && event->type() == QEvent::Resize) setGeometry(FPanel.rect());
  return QFrame::eventFilter(watched, event);
}

void TAnimationBar::ModelChanged() {
  const TActorAnimations& animations = FActor.Animations();
  const QString shown = AnimationName();
  Animations->clear();
  Animations->addItem(QStringLiteral("(none)"));
  for (int i = 0; i < animations.Count(); ++i) Animations->addItem(QString::fromStdString(animations[i].Name));
  setVisible(FShowForFigure || !FLoader.IsBuiltInFigure());
  FAnimation = -1;
  if (shown.isEmpty() || !ShowAnimation(shown.toStdString(), FPlayback.FrameInAnimation(), FPlayback.Playing())) {
    FPlayback.SetRange(0, 0);
    FTimer->stop();
    UpdateControls();
  }
}

bool TAnimationBar::ShowAnimation(const std::string& name, int frame, bool play) {
  const TActorAnimations& animations = FActor.Animations();
  const int frames = FActor.MeshSkeleton().PoseFrames().Count();
  for (int i = 0; i < animations.Count(); ++i) {
    const TActorAnimation& animation = animations[i];
    if (!SameName(animation.Name, name) || animation.StartFrame() < 0 || animation.EndFrame() >= frames) continue;
    FAnimation = i;
    FPlayback.SetRange(animation.StartFrame(), animation.EndFrame());
    FPlayback.Loop = LoopBox->isChecked();
    FPlayback.Speed = SpeedBox->value();
    FPlayback.Seek(animation.StartFrame() + std::max(frame, 0));
    if (play)
      Play();
    else
      Pause();
    ShowFrame();
    return true;
  }
  return false;
}

void TAnimationBar::StopShowing() {
  FTimer->stop();
  const bool wasShown = FAnimation >= 0;
  FAnimation = -1;
  FPlayback.SetRange(0, 0);
  UpdateControls();
  if (!wasShown) return;
  // The first frame again, with the motors applied as commands apply them.
  TSkeleton& skeleton = FActor.MeshSkeleton();
  if (skeleton.PoseFrames().Count() == 0) return;
  PoseWithMotors(skeleton, *skeleton.PoseFrames()[0], FLoader.MotorMap(), FLoader.MotorValues(), mpbCommands);
  FScene.NotifyChange();
}

void TAnimationBar::Play() {
  if (FAnimation < 0) return;
  FPlayback.Play();
  FClock.start();
  FTimer->start();
  UpdateControls();
}

void TAnimationBar::Pause() {
  FPlayback.Pause();
  FTimer->stop();
  UpdateControls();
}

void TAnimationBar::SeekFrame(int frame) {
  if (FAnimation < 0) return;
  FPlayback.Seek(FPlayback.First() + frame);
  FClock.start();
  ShowFrame();
}

QString TAnimationBar::AnimationName() const {
  if (FAnimation < 0 || FAnimation >= FActor.Animations().Count()) return {};
  return QString::fromStdString(FActor.Animations()[FAnimation].Name);
}

QStringList TAnimationBar::AnimationNames() const {
  QStringList names;
  for (int i = 1; i < Animations->count(); ++i) names << Animations->itemText(i);
  return names;
}

void TAnimationBar::SelectAnimation(int index) {
  if (index <= 0)
    StopShowing();
  else
    ShowAnimation(Animations->itemText(index).toStdString(), 0, true);
}

void TAnimationBar::Tick() {
  const double seconds = static_cast<double>(FClock.nsecsElapsed()) / 1e9;
  FClock.start();
  if (FPlayback.Advance(seconds)) ShowFrame();
  if (!FPlayback.Playing()) Pause();
}

void TAnimationBar::ShowFrame() {
  TSkeleton& skeleton = FActor.MeshSkeleton();
  const int frame = FPlayback.Frame();
  if (FAnimation < 0 || frame < 0 || frame >= skeleton.PoseFrames().Count()) return;
  PoseWithMotors(skeleton, *skeleton.PoseFrames()[frame], FLoader.MotorMap(), FLoader.MotorValues(), mpbFrame);
  FScene.NotifyChange();
  UpdateControls();
}

void TAnimationBar::UpdateControls() {
  FUpdating = true;
  const bool shown = FAnimation >= 0;
  Animations->setCurrentIndex(shown ? FAnimation + 1 : 0);
  PlayButton->setEnabled(shown);
  PlayButton->setText(FPlayback.Playing() ? QStringLiteral("Pause") : QStringLiteral("Play"));
  Timeline->setEnabled(shown);
  Timeline->setRange(0, FPlayback.FrameCount() - 1);
  Timeline->setValue(FPlayback.FrameInAnimation());
  FrameLabel->setText(shown ? QStringLiteral("%1/%2 %3 s")
                                  .arg(FPlayback.FrameInAnimation())
                                  .arg(FPlayback.FrameCount() - 1)
                                  .arg(QLocale().toString(FPlayback.Seconds(), 'f', 2))
                            : QString());
  FUpdating = false;
}
