#include "Unit1.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

#include "AnimationBar.h"
#include "BoneList.h"
#include "CameraControls.h"
#include "Motors/MotorDispatch.h"
#include "Image.h"
#include "MotorChannel.h"
#include "ModelStage.h"
#include "MotionDock.h"
#include "MotorPanel.h"
#include "PictureFolder.h"
#include "Platform/Errors.h"
#include "Platform/FileFolder.h"
#include "ResourceStream.h"
#include "Skeleton/Skeleton.h"
#include "Skeleton/SkeletonBone.h"
#include "SpinEdit.h"
#include "ViewerSettings.h"

namespace {

// Design size of the client area and the fixed parts of the layout.
constexpr int ClientWidth = 515;
constexpr int ClientHeight = 418;
constexpr int Panel1Width = 107;
constexpr int Panel2Height = 41;

QFont PixelFont(const QString& family, int pixelSize, bool bold = false) {
  QFont font(family);
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  return font;
}

// The user's locale without digit grouping, as the captions and edits format numbers.
QLocale UserLocale() {
  QLocale locale;
  locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
  return locale;
}

// A rotation angle as the inspection edits show it: two decimals ("0.00"); −0 shows as 0.
QString AngleText(float angle) {
  const double value = angle == 0 ? 0.0 : static_cast<double>(angle);
  return UserLocale().toString(value, 'f', 2);
}

// Text of an inspection edit as a single: the locale's decimal separator, surrounding spaces
// allowed; EConvertError "'%s' is not a valid floating point value" otherwise.
float EditValue(const QLineEdit& edit) {
  const QString text = edit.text();
  bool ok = false;
  const double value = UserLocale().toDouble(text.trimmed(), &ok);
  if (!ok) throw EConvertError::InvalidFloat(text.toStdString());
  return static_cast<float>(value);
}

// The pose entry an inspection index addresses; EListError when the pose has none.
void CheckPoseEntry(const TSkeletonFrame& pose, int index) {
  if (index < 0 || index >= pose.BoneRotations.Count()) throw EListError(index);
}

}  // namespace

QString ErrorBoxText(const QString& message) {
  if (!message.isEmpty() && message.back() > QLatin1Char('.')) return message + QLatin1Char('.');
  return message;
}

TFormQMTR001::TFormQMTR001(const TFormOptions& options, QWidget* parent)
    : QWidget(parent), OnException(options.OnException) {
  setObjectName(QStringLiteral("FormQMTR001"));
  setWindowTitle(QStringLiteral("FormQMTR001"));
  setFont(PixelFont(QStringLiteral("MS Sans Serif"), 11));
  move(237, 105);
  resize(ClientWidth, ClientHeight);

  CreateControls();
  CreateScene();
  FBus = std::make_unique<TCommandBus>(
      *this, Scene1, [this]() -> const TMotorMap& { return MotorMap(); },
      [this](const std::exception& error) { ShowException(error); });
  LayOut();

  if (options.Inspect)
    for (QWidget* control :
         std::initializer_list<QWidget*>{CheckBox1, SpinEdit1, Label2, Edit2, Edit3, Edit4, Button1, Label3})
      control->show();
  // The overlay follows its box from the start, ticked as the box is.
  if (options.Inspect) Actor1->SetOverlaySkeleton(CheckBox1->isChecked());

  // Handlers are attached after the stored settings, so none runs while they are applied.
  SceneViewer1->OnMouseDown = [this](Qt::MouseButton button, TShiftState shift, int x, int y) {
    Guarded([&] { SceneViewer1MouseDown(button, shift, x, y); });
  };
  SceneViewer1->OnMouseMove = [this](TShiftState shift, int x, int y) {
    Guarded([&] { SceneViewer1MouseMove(shift, x, y); });
  };
  Actor1->OnFrameChanged = [this](TComponent*) { Actor1FrameChanged(); };
  Actor1->OnEndFrameReached = [this](TComponent*) { Actor1EndFrameReached(); };
  connect(Timer1, &QTimer::timeout, this, [this] { Guarded([this] { Timer1Timer(); }); });
  GLCadencer1.OnProgress = [this](TGLCadencer&, double, double) { GLCadencer1Progress(); };
  connect(CheckBox1, &QCheckBox::toggled, this, [this] { Guarded([this] { CheckBox1Click(); }); });
  SpinEdit1->OnChange = [this] { Guarded([this] { SpinEdit1Change(); }); };
  connect(Button1, &QPushButton::clicked, this, [this] { Guarded([this] { Button1Click(); }); });
  Scene1.OnChange = [this] { SceneViewer1->RequestFrame(); };

  MotorPanel = new TMotorPanel(
      *this, [this](std::int32_t motor, std::int32_t value) { ApplyMotorCommand(motor, value); },
      [](int motor) { return QString::fromUtf8(MotorDescription(static_cast<std::uint32_t>(motor))); });
  FBus->AddCommandListener([this](std::int32_t motor, std::int32_t value) { MotorPanel->Follow(motor, value); });
  CameraControls = new TCameraControls(*SceneViewer1, *GLCamera1, *DummyCube1, *Actor1);
  AddViewAction(*this, *SceneViewer1, QStringLiteral("Motor panel"), Qt::Key_M,
                [this] { MotorPanel->setVisible(!MotorPanel->isVisible()); });
  ModelStage = new TModelStage(*this, options.Banner);
  // A user's model has its own start view and framing.
  AddViewAction(*this, *SceneViewer1, QStringLiteral("Reset camera"), Qt::Key_R, [this] {
    if (ModelStage->Active())
      ModelStage->ResetCamera();
    else
      CameraControls->Reset();
  });
  AddViewAction(*this, *SceneViewer1, QStringLiteral("Frame figure"), Qt::Key_F, [this] {
    if (ModelStage->Active())
      ModelStage->FrameModel();
    else
      CameraControls->FrameFigure();
  });
  Settings = new TViewerSettings(*this, options.MotorPanel);

  if (options.MotorChannel) {
    Guarded([this] {
      FMotorChannel =
          std::make_unique<TMotorChannel>(*this, [this](int motor, int value) { ApplyMotorCommand(motor, value); });
    });
  }

  Guarded([this, &options] { FormCreate(!options.ModelFollows); });
  FModelLoader = std::make_unique<TModelLoader>(
      TModelLoader::TParts{*this, *SceneViewer1, dynamic_cast<TViewerActor&>(*Actor1), Scene1, *FBus, *ModelStage});
  // A failed load with no model shown leaves the figure on screen: it is loaded then.
  FModelLoader->OnFigureNeeded = [this] { Guarded([this] { LoadFigure(); }); };
  // The panel names the motors as the map in use does.
  // A robot's joint motor shows its joint's position too, in degrees (or metres when it slides).
  const auto describeByMap = [this](int motor) {
    const TMappedMotor& mapped = FModelLoader->MotorMap()[motor];
    QString text = QString::fromStdString(mapped.Description);
    const auto& joints = Actor1->MeshSkeleton().Joints;
    if (mapped.JointIndex >= 0 && static_cast<std::size_t>(mapped.JointIndex) < joints.size()) {
      const double value = joints[static_cast<std::size_t>(mapped.JointIndex)].Value;
      text += mapped.JointSlides
                  ? QStringLiteral(": %1 mm").arg(QLocale().toString(value * 1000, 'f', 1))
                  : QStringLiteral(": %1°").arg(QLocale().toString(value * 180 / 3.14159265358979323846, 'f', 1));
    }
    return text;
  };
  MotorPanel->SetDescriptions(describeByMap);
  AnimationBar = new TAnimationBar(*FBus, *FModelLoader, *Actor1, Scene1, *Panel2, options.AnimationBar);
  BoneList = new TBoneList(*Panel1, *SpinEdit1, *Actor1);
  BoneList->setVisible(options.Inspect);
  FModelLoader->OnLoaded = [this, describeByMap] {
    FBus->ModelChanged();  // joint states name the model now shown
    MotorPanel->SetDescriptions(describeByMap);
    AnimationBar->ModelChanged();
    BoneList->Refill();
    UpdateCaption();
    if (!FModelLoader->IsBuiltInFigure()) {
      Settings->ModelOpened(FModelLoader->ShownModel());
      ModelStage->ModelLoaded();
    }
  };
  FBus->AddCommandListener([this](std::int32_t motor, std::int32_t) {
    if (motor >= 0 && motor < cMotorCount && FModelLoader->MotorMap()[motor].JointIndex >= 0)
      MotorPanel->DescriptionsChanged();
  });

  Timer1->start();
  FCadencerTimer->start(std::max(GLCadencer1.SleepLength, 0));  // every step waits SleepLength first
}

TFormQMTR001::~TFormQMTR001() {
  // They watch the form's widgets, which send events while the form's base class takes them
  // down, when this class is gone.
  delete Settings;
  Settings = nullptr;
  delete ModelStage;
  ModelStage = nullptr;
  FMotorChannel.reset();
  Scene1.OnChange = nullptr;
  // Textures and display lists belong to the viewport's context: released while both live.
  SceneViewer1->Detach();
}

void TFormQMTR001::CreateControls() {
  SceneViewer1 = new TSceneViewerWidget(this);
  SceneViewer1->setObjectName(QStringLiteral("SceneViewer1"));

  Timer1 = new QTimer(this);
  Timer1->setInterval(1000);
  FCadencerTimer = new QTimer(this);
  FCadencerTimer->setSingleShot(true);
  connect(FCadencerTimer, &QTimer::timeout, this, [this] { StepCadencer(); });

  Panel1 = new QFrame(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFrameShape(QFrame::NoFrame);
  Panel1->setFont(PixelFont(QStringLiteral("Arial"), 13));

  CheckBox1 = new QCheckBox(QStringLiteral("Skeleton"), Panel1);
  CheckBox1->setGeometry(16, 240, 81, 17);
  CheckBox1->setChecked(true);
  CheckBox1->hide();

  Label1 = new QLabel(QStringLiteral("\r\nTolvay"), Panel1);
  Label1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  Label1->setFont(PixelFont(QStringLiteral("Arial"), 13, true));

  Panel2 = new QFrame(this);
  Panel2->setObjectName(QStringLiteral("Panel2"));
  Panel2->setFrameShape(QFrame::NoFrame);

  const QFont editFont = PixelFont(QStringLiteral("Arial"), 12);
  SpinEdit1 = new TSpinEdit(Panel1);
  SpinEdit1->setGeometry(16, 272, 50, 24);
  SpinEdit1->setFont(editFont);
  SpinEdit1->SetLimits(0, 0);
  SpinEdit1->setValue(0);
  SpinEdit1->hide();

  // Labels size themselves to their caption (38 x 16 and 32 x 13 in the layout's own font).
  Label2 = new QLabel(QStringLiteral("Label2"), Panel1);
  Label2->setGeometry(16, 304, 38, 16);
  Label2->adjustSize();
  Label2->hide();

  const auto makeEdit = [&](int top) {
    auto* edit = new QLineEdit(QStringLiteral("Edit2"), Panel1);
    edit->setGeometry(16, top, 80, 23);
    edit->setFont(editFont);
    edit->hide();
    return edit;
  };
  Edit2 = makeEdit(136);
  Edit4 = makeEdit(200);
  Edit3 = makeEdit(168);

  Label3 = new QLabel(QStringLiteral("Label3"), Panel2);
  Label3->setGeometry(320, 16, 32, 13);
  Label3->adjustSize();
  Label3->hide();

  Button1 = new QPushButton(QStringLiteral("Button1"), Panel1);
  Button1->setGeometry(16, 328, 75, 25);
  Button1->hide();

  const auto makeImage = [&](bool transparent) {
    auto* image = new TImage(Panel1);
    image->setGeometry(0, 0, 256, 256);
    image->Transparent = transparent;
    image->hide();
    return image;
  };
  Image1 = makeImage(false);
  Image2 = makeImage(true);
  Image3 = makeImage(true);
  Image1->SetPicture(&FFaceComposer.Image1());
  Image2->SetPicture(&FFaceComposer.Image2());
  Image3->SetPicture(&FFaceComposer.Image3());

  setTabOrder(CheckBox1, SpinEdit1);
  setTabOrder(SpinEdit1, Edit2);
  setTabOrder(Edit2, Edit4);
  setTabOrder(Edit4, Edit3);
  setTabOrder(Edit3, Button1);
}

void TFormQMTR001::CreateScene() {
  // The banner picture is part of the window's layout, embedded with it.
  Guarded([this] { FScene.LoadBanner(); });

  TSceneViewer& viewer = SceneViewer1->Viewer();
  viewer.Camera = GLCamera1;
  viewer.BackgroundColor = {0, 0, 1, 1};  // clBlue
}

void TFormQMTR001::LayOut() {
  // The bottom strip takes the full width, the side panel the right edge above it, the
  // viewport the rest: 408 x 377 at the design size.
  const int w = width(), h = height();
  const int strip = std::min(Panel2Height, h);
  const int panel = std::min(Panel1Width, w);
  Panel2->setGeometry(0, h - strip, w, strip);
  Panel1->setGeometry(w - panel, 0, panel, h - strip);
  Label1->setGeometry(0, 0, panel, 32);
  // The motion editor's dock lies below the view and the docked motor panel.
  int above = h - strip;
  if (MotionDock != nullptr && !MotionDock->isHidden()) {
    const int dock = std::min(TMotionDock::DockHeight, above / 2);
    above -= dock;
    MotionDock->setGeometry(0, above, w - panel, dock);
  }
  // A docked motor panel takes the right of the view's room, up to half of it.
  int view = w - panel;
  if (MotorPanel != nullptr && MotorPanel->Docked() && !MotorPanel->isHidden()) {
    const int docked = std::min(TMotorPanel::DockedWidth, view / 2);
    view -= docked;
    MotorPanel->setGeometry(view, 0, docked, above);
  }
  SceneViewer1->setGeometry(0, 0, view, above);
}

void TFormQMTR001::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayOut();
}

void TFormQMTR001::StepCadencer() {
  // Waiting by a timer, never by sleeping: commands, input and painting go on meanwhile.
  Guarded([this] { GLCadencer1.Progress(); });
  FCadencerTimer->start(std::max(GLCadencer1.SleepLength, 0));
}

// --- Start-up -----------------------------------------------------------------------------------

void TFormQMTR001::FormCreate(bool loadFigure) {
  // Textures and face pictures are read relative to the folder that holds them (the working
  // directory stays the user's).
  SetFileFolder(QDir(PictureFolder()).absolutePath().toStdString());
  AnimationControler1.SetAnimationName("walkhm");
  Actor1->AnimationMode = aamNone;
  HomeAnimationName = "walkhm";
  GLCadencer1.SleepLength = 30;
  EyeNumber = 5;
  MouthNumber = 1;
  PupilShiftX = 0;
  PupilShiftY = 0;
  if (loadFigure) LoadFigure();
}

void TFormQMTR001::LoadFigure() {
  if (FFigureLoads > 0) return;
  ++FFigureLoads;
  {
    TResourceStream stream("quodrilsmd", "smdfile");
    Actor1->LoadModelStream("quodril.smd", stream);
  }
  {
    TResourceStream stream("walkhmsmd", "smdfile");
    Actor1->AddModelStream("walkhm.smd", stream);
  }
  Actor1->AnimationMode = aamNone;
  if (FModelLoader) FModelLoader->FigureLoaded();
  ComposeFace(EyeNumber, MouthNumber, PupilShiftX, PupilShiftY);
}

// --- Viewport and inspection panel ------------------------------------------------------------

void TFormQMTR001::SceneViewer1MouseDown(Qt::MouseButton, TShiftState, int X, int Y) {
  LastMouseX = X;
  LastMouseY = Y;
}

void TFormQMTR001::SceneViewer1MouseMove(TShiftState shift, int X, int Y) {
  if (shift == 0) return;
  GLCamera1->OrbitAroundTarget(static_cast<float>(LastMouseY - Y), static_cast<float>(LastMouseX - X));
  LastMouseX = X;
  LastMouseY = Y;
}

void TFormQMTR001::Timer1Timer() {
  UpdateCaption();
  SceneViewer1->ResetFrameRateMeter();
}

void TFormQMTR001::UpdateCaption() {
  const QString rate = UserLocale().toString(SceneViewer1->MeasuredFrameRate(), 'f', 1) + QStringLiteral(" FPS");
  // A user's model is named before the rate ("arm.urdf — 30.0 FPS").
  if (FModelLoader && !FModelLoader->IsBuiltInFigure())
    setWindowTitle(QFileInfo(FModelLoader->ShownModel()).fileName() + QStringLiteral(" \u2014 ") + rate);
  else
    setWindowTitle(rate);
}

void TFormQMTR001::GLCadencer1Progress() {
  // A user's model is drawn when something changed (the objects, the camera, a command, an
  // animation's frame), not at every step: a large model at rest then costs nothing.
  if (ModelStage != nullptr && ModelStage->Active()) return;
  Scene1.NotifyChange();
}

void TFormQMTR001::Actor1FrameChanged() {
  Label3->setText(QStringLiteral("CurrentFrame = ") + QString::number(Actor1->CurrentFrame()));
  Label3->adjustSize();
}

void TFormQMTR001::Actor1EndFrameReached() {
  if (Actor1->CurrentAnimationName() != HomeAnimationName) Actor1->ChangeAnimation(HomeAnimationName, true);
}

void TFormQMTR001::CheckBox1Click() { Actor1->SetOverlaySkeleton(CheckBox1->isChecked()); }

void TFormQMTR001::SpinEdit1Change() {
  if (SpinEdit1->Text().isEmpty()) return;
  const int i = SpinEdit1->Value();
  TSkeleton& skeleton = Actor1->MeshSkeleton();
  const TSkeletonBone* bone = skeleton.FindBoneById(i);
  if (bone == nullptr) throw EListError(i);  // an id inside the table that no bone carries
  TSkeletonFrame& pose = skeleton.CurrentPose();
  CheckPoseEntry(pose, i);
  Label2->setText(QString::fromStdString(bone->Name));
  Label2->adjustSize();
  const TAffine3f rotation = pose.BoneRotations[i];
  Edit2->setText(AngleText(rotation.x));
  Edit3->setText(AngleText(rotation.y));
  Edit4->setText(AngleText(rotation.z));
}

void TFormQMTR001::Button1Click() {
  TSkeletonFrame& pose = Actor1->MeshSkeleton().CurrentPose();
  const int i = SpinEdit1->Value();
  const float x = EditValue(*Edit2);
  const float y = EditValue(*Edit3);
  const float z = EditValue(*Edit4);
  CheckPoseEntry(pose, i);
  pose.BoneRotations[i] = {x, y, z};
  pose.InvalidateLocalMatrices();
  Actor1->MeshSkeleton().ApplyPoseToMeshes(true);
}

// --- Motor commands -----------------------------------------------------------------------------

const TMotorMap& TFormQMTR001::MotorMap() const { return FModelLoader ? FModelLoader->MotorMap() : FigureTableMap(); }

void TFormQMTR001::HandleMotorCommand(std::int32_t motor, std::int32_t value) {
  ::HandleMotorCommand(MotorMap(), static_cast<std::uint32_t>(motor), value, *this);
}

float TFormQMTR001::MotorValueToAngle(std::int32_t value) { return ::MotorValueToAngle(value); }

void TFormQMTR001::SetJointAngle(int entry, int component, int factor, std::int32_t value) {
  ::SetJointAngle(Actor1->MeshSkeleton(), entry, component, factor, value);
}

void TFormQMTR001::SetActorCoordinate(int axis, std::int32_t value) { ::SetActorCoordinate(*this, axis, value); }
void TFormQMTR001::SetPupilShiftX(std::int32_t value) { ::SetPupilShiftX(*this, value); }
void TFormQMTR001::SetPupilShiftY(std::int32_t value) { ::SetPupilShiftY(*this, value); }
void TFormQMTR001::SetEyeNumber(std::int32_t value) { ::SetEyeNumber(*this, value); }
void TFormQMTR001::SetMouthNumber(std::int32_t value) { ::SetMouthNumber(*this, value); }

void TFormQMTR001::ComposeFace(std::int32_t eye, std::int32_t mouth, std::int32_t shiftX, std::int32_t shiftY) {
  if (FModelLoader && !FModelLoader->IsBuiltInFigure()) return;  // the face pictures belong to the figure
  // The work pictures may change even when a layer fails: their controls show what they hold.
  struct TRefresh {
    TFormQMTR001& form;
    ~TRefresh() {
      form.Image1->update();
      form.Image2->update();
      form.Image3->update();
    }
  } refresh{*this};
  if (FFaceComposer.ComposeFace(eye, mouth, shiftX, shiftY, Actor1->MaterialLibrary())) Scene1.NotifyChange();
}

TSkeleton& TFormQMTR001::MotorSkeleton() { return Actor1->MeshSkeleton(); }

void TFormQMTR001::SetActorPositionCoordinate(int axis, float coordinate) {
  const TVector4f& p = Actor1->Position();
  TAffine3f position{p.x, p.y, p.z};
  position[axis] = coordinate;
  Actor1->SetPosition(position);
}

std::int32_t& TFormQMTR001::FaceNumber(TFaceField field) {
  switch (field) {
    case ffEyeNumber: return EyeNumber;
    case ffMouthNumber: return MouthNumber;
    case ffPupilShiftX: return PupilShiftX;
    case ffPupilShiftY: break;
  }
  return PupilShiftY;
}

std::int32_t TFormQMTR001::GetFaceNumber(TFaceField field) const {
  return const_cast<TFormQMTR001*>(this)->FaceNumber(field);
}

// --- Failures -------------------------------------------------------------------------------------

void TFormQMTR001::ShowException(const std::exception& error) {
  if (OnException) {
    OnException(error);
    return;
  }
  const QString text = ErrorBoxText(QString::fromStdString(error.what()));
  // A burst of the same failure counts in the box already open instead of opening more.
  for (QMessageBox* open : findChildren<QMessageBox*>(QStringLiteral("ErrorBox"), Qt::FindDirectChildrenOnly))
    if (open->isVisible() && open->property("message").toString() == text) {
      const int count = open->property("count").toInt() + 1;
      open->setProperty("count", count);
      open->setText(QStringLiteral("%1 (%2 times)").arg(text).arg(count));
      return;
    }
  auto* box = new QMessageBox(QMessageBox::Critical, QCoreApplication::applicationName(), text, QMessageBox::Ok, this);
  box->setObjectName(QStringLiteral("ErrorBox"));
  box->setProperty("message", text);
  box->setProperty("count", 1);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::ApplicationModal);
  box->show();
}
