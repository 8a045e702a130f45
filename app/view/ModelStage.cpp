#include "ModelStage.h"

#include <QAction>
#include <QCheckBox>
#include <QFrame>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "CameraControls.h"
#include "MotorPanel.h"
#include "PartList.h"
#include "Platform/AxesGizmo.h"
#include "Platform/LightSource.h"
#include "Platform/XYZGrid.h"
#include "Skeleton/Skeleton.h"
#include "Skeleton/SkeletonJoint.h"
#include "Unit1.h"

namespace {

TAffine3f Affine(const TVector4f& v) { return {v.x, v.y, v.z}; }

// The model's background: a soft gradient of neutral greys, lighter at the top, on which
// bright and dark, saturated and grey materials all stand out.
constexpr TVector4f BackgroundBottom{0.20f, 0.21f, 0.23f, 1};
constexpr TVector4f BackgroundTop{0.50f, 0.53f, 0.57f, 1};
constexpr TVector4f FloorColour{0.62f, 0.64f, 0.67f, 1};

// The zoom stays within these multiples of the framing distance.
constexpr double NearestZoom = 0.02;
constexpr double FarthestZoom = 20;

}  // namespace

TModelStage::TModelStage(TFormQMTR001& form, bool banner) : QObject(&form), FForm(form), FBanner(banner) {
  FGridAction = AddViewAction(form, *form.SceneViewer1, QStringLiteral("Floor grid"), Qt::Key_G,
                              [this] { SetGridVisible(!FGridVisible); });
  FAxesAction = AddViewAction(form, *form.SceneViewer1, QStringLiteral("Axes"), Qt::Key_A,
                              [this] { SetAxesVisible(!FAxesVisible); });
  for (QAction* action : {FGridAction, FAxesAction}) {
    action->setCheckable(true);
    action->setChecked(true);
    action->setEnabled(false);
  }
  form.SceneViewer1->installEventFilter(this);
}

void TModelStage::Show() {
  if (!FActive) AddToScene();
  FActive = true;
  FForm.GLLightSource1->Shining = false;
  FForm.GLLightSource2->Shining = false;
  TSceneViewer& viewer = FForm.SceneViewer1->Viewer();
  viewer.BackgroundColor = BackgroundBottom;
  viewer.BackgroundTopColor = BackgroundTop;
  viewer.BackgroundGradient = true;
  FForm.GLHUDSprite1->SetVisible(FBanner);
  FForm.GLCamera1->FieldOfView = FieldOfView;
  // The axes sign keeps its size on the screen at any scale factor.
  FAxes->PixelSize = static_cast<int>(std::lround(AxesSize * FForm.SceneViewer1->devicePixelRatioF()));
  FAxes->Margin = static_cast<int>(std::lround(AxesMargin * FForm.SceneViewer1->devicePixelRatioF()));
  FForm.GLCamera1->NearPlane = 0.5f;
  for (QAction* action : {FGridAction, FAxesAction}) action->setEnabled(true);
  FForm.MotorPanel->SetDocked(true);
  FForm.MotorPanel->installEventFilter(this);
  FForm.LayOut();
  PlaceFloor();
  SetGridVisible(FGridVisible);
  SetAxesVisible(FAxesVisible);
  ResetCamera();
}

void TModelStage::AddToScene() {
  // Added with the first model only: the figure's scene keeps its objects.
  TGLBaseSceneObject& root = FForm.Scene1.Objects();
  // The key light from above the camera's left shoulder, the fill from its lower right: every
  // face the camera sees gets some light, and no colour adds up past white (a white
  // material's brightest face comes to about 0.95).
  const auto light = [&](TAffine3f direction, float diffuse) {
    auto& source = root.AddNewChild<TGLLightSource>();
    source.LightStyle = lsParallel;
    source.EyeSpace = true;
    source.SpotDirection = VectorNormalize(direction);
    source.Ambient = {0.06f, 0.06f, 0.06f, 1};
    source.Diffuse = {diffuse, diffuse, diffuse, 1};
    return &source;
  };
  FKeyLight = light({0.45f, -0.55f, -0.70f}, 0.80f);
  FFillLight = light({-0.60f, 0.15f, -0.78f}, 0.30f);

  // The axes sign turns as the model's axes do: z up, as the actor stands the model.
  FAxes = &root.AddNewChild<TGLAxesGizmo>();
  FAxes->SetDirection(Affine(FForm.Actor1->Direction()));
  FAxes->SetUp(Affine(FForm.Actor1->Up()));
  FAxes->SetVisible(false);
}

void TModelStage::SetGridVisible(bool visible) {
  FGridVisible = visible;
  FGridAction->setChecked(visible);
  if (FActive) FForm.XYZGrid1->SetVisible(visible);
  FForm.Scene1.NotifyChange();
}

void TModelStage::SetAxesVisible(bool visible) {
  FAxesVisible = visible;
  FAxesAction->setChecked(visible);
  if (FActive) FAxes->SetVisible(visible);
  FForm.Scene1.NotifyChange();
}

float TModelStage::FloorHeight() const { return FForm.XYZGrid1->Position().y; }

std::optional<TFraming> TModelStage::Framing() const {
  std::optional<TFraming> framing = FrameMesh(*FForm.Actor1, FieldOfView, FramingMargin);
  if (framing && !(framing->Radius > 0)) return std::nullopt;  // a single point: nothing to frame
  return framing;
}

void TModelStage::PlaceFloor() {
  TGLXYZGrid& grid = *FForm.XYZGrid1;
  TAffine3f low, high;
  FForm.Actor1->ComputeExtents(low, high);
  const double scale = FForm.Actor1->Scale().x;
  const double extent = std::max({double(high.x) - low.x, double(high.y) - low.y, double(high.z) - low.z});
  FGridStep = RoundGridStep(extent);
  const std::optional<TFraming> framing = Framing();
  if (FGridStep <= 0 || !(scale > 0) || !framing) return;
  const TAffine3f centre = framing->Centre;
  const double radius = framing->Radius;
  // The floor lies under the model's lowest point, in the scene's horizontal plane, its lines
  // on whole steps from the model's origin, reaching well beyond the model on every side.
  float bottom = INFINITY;
  for (int corner = 0; corner < 8; ++corner)
    bottom = std::min(bottom, FForm.Actor1
                                  ->ToAbsoluteSpace({corner & 1 ? high.x : low.x, corner & 2 ? high.y : low.y,
                                                     corner & 4 ? high.z : low.z, 1})
                                  .y);
  const double step = FGridStep * scale;
  const TAffine3f origin = Affine(FForm.Actor1->Position());
  const double reach = std::ceil(2.0 * radius / step) * step;
  const auto lines = [&](double middle, double from) {
    const double first = std::floor((middle - from - reach) / step) * step + from;
    const double last = std::ceil((middle - from + reach) / step) * step + from;
    return TGLSamplingScale{static_cast<float>(first), static_cast<float>(last), static_cast<float>(step)};
  };
  grid.SetPosition({0, bottom, 0});
  grid.XSamplingScale = lines(centre.x, origin.x);
  grid.ZSamplingScale = lines(centre.z, origin.z);
  grid.YSamplingScale = {0, 0, 1};
  grid.Parts = gpX | gpZ;
  grid.LineColor = FloorColour;
}

double TModelStage::SmallerSidePixels() const {
  const TSceneViewerWidget& view = *FForm.SceneViewer1;
  return std::max(1, std::min(view.width(), view.height()));
}

TTurntable TModelStage::Turntable() const {
  return TTurntable::Through(FForm.GLCamera1->AbsolutePosition(), Affine(FForm.DummyCube1->Position()));
}

void TModelStage::Apply(const TTurntable& turntable) {
  FForm.DummyCube1->SetPosition(turntable.Target);
  FForm.GLCamera1->SetPosition(turntable.Eye());
  FForm.GLCamera1->SetUp({0, 1, 0});
  FForm.Scene1.NotifyChange();
}

void TModelStage::ResetCamera() {
  const std::optional<TFraming> framing = Framing();
  if (!framing) return;
  // The start direction in the model's axes, turned into the scene as the model stands.
  const double a = StartAzimuth * std::numbers::pi / 180;
  const TVector4f direction =
      FAxes->ToAbsoluteSpace(TVector4f{static_cast<float>(std::cos(a)), static_cast<float>(-std::sin(a)), 0, 0});
  TTurntable turntable;
  turntable.Target = framing->Centre;
  turntable.Azimuth = std::atan2(direction.x, direction.z) * 180 / std::numbers::pi;
  turntable.Elevation = StartElevation;
  turntable.Distance = FFramedDistance = framing->Distance;
  Apply(turntable);
}

void TModelStage::FrameModel() {
  const std::optional<TFraming> framing = Framing();
  if (!framing) return;
  TTurntable turntable = Turntable();
  turntable.Target = framing->Centre;
  turntable.Distance = FFramedDistance = framing->Distance;
  Apply(turntable);
}

void TModelStage::ModelLoaded() {
  if (FPartList == nullptr && FForm.CheckBox1->isHidden()) {
    FPartList = new TPartList(*FForm.Panel1);
    FForm.Panel1->installEventFilter(this);
    FPartList->setGeometry(0, 32, FForm.Panel1->width(), std::max(0, FForm.Panel1->height() - 32));
    FPartList->show();
  }
  if (FPartList != nullptr) FPartList->Fill(FForm.Actor1->MeshSkeleton());

  const TMotorMap& map = FForm.ModelLoader().MotorMap();
  const auto& joints = FForm.Actor1->MeshSkeleton().Joints;
  for (int motor = 0; motor < cMotorCount; ++motor) {
    const TMappedMotor& mapped = map[motor];
    const bool joint = mapped.JointIndex >= 0 && static_cast<std::size_t>(mapped.JointIndex) < joints.size();
    // Faces belong to the figure: on a model they change nothing.
    FForm.MotorPanel->SetRowShown(motor, joint || mapped.Row.Action == maJoint || mapped.Row.Action == maPosition);
    int low = 0, high = 255;
    if (joint && mapped.JointStep != 0) {
      const TSkeletonJoint& limits = joints[static_cast<std::size_t>(mapped.JointIndex)];
      if (limits.HasLimits) {
        // The values whose joint position lies within the limits (value 127 is JointCentre).
        const double a = 127 + (limits.Lower - mapped.JointCentre) / mapped.JointStep;
        const double b = 127 + (limits.Upper - mapped.JointCentre) / mapped.JointStep;
        low = static_cast<int>(std::ceil(std::min(a, b) - 1e-9));
        high = static_cast<int>(std::floor(std::max(a, b) + 1e-9));
      }
    }
    FForm.MotorPanel->SetRowRange(motor, low, high);
  }
}

bool TModelStage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FForm.Panel1 && FPartList != nullptr && event->type() == QEvent::Resize)
    FPartList->setGeometry(0, 32, FForm.Panel1->width(), std::max(0, FForm.Panel1->height() - 32));
  if (watched == FForm.MotorPanel) {
    if (event->type() == QEvent::Show) {
      // The window grows to give the panel its room beside a view of a usable width.
      const int needed = TMotorPanel::DockedWidth + MinimumViewWidth + FForm.Panel1->width();
      if (FForm.width() < needed) FForm.resize(needed, FForm.height());
    }
    if (event->type() == QEvent::Show || event->type() == QEvent::Hide) FForm.LayOut();
    return QObject::eventFilter(watched, event);
  }
  if (!FActive || watched != FForm.SceneViewer1) return QObject::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() == Qt::RightButton) return false;  // the view's menu
      const bool pan = mouse->button() == Qt::MiddleButton ||
                       (mouse->button() == Qt::LeftButton && (mouse->modifiers() & Qt::ShiftModifier));
      FDrag = pan ? dmPan : mouse->button() == Qt::LeftButton ? dmOrbit : dmNone;
      FLastMouse = mouse->position();
      return true;
    }
    case QEvent::MouseMove: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      const QPointF delta = mouse->position() - FLastMouse;
      FLastMouse = mouse->position();
      if (FDrag == dmNone || !(mouse->buttons() & (Qt::LeftButton | Qt::MiddleButton))) return true;
      TTurntable turntable = Turntable();
      if (FDrag == dmOrbit)
        turntable.Orbit(delta.x(), delta.y());
      else
        turntable.Pan(delta.x(), delta.y(), UnitsPerPixel(turntable.Distance, FieldOfView, SmallerSidePixels()));
      Apply(turntable);
      return true;
    }
    case QEvent::MouseButtonRelease:
      if (static_cast<QMouseEvent*>(event)->button() != Qt::RightButton) FDrag = dmNone;
      return false;
    case QEvent::MouseButtonDblClick:
      if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) ResetCamera();
      return true;
    case QEvent::Wheel: {
      auto* wheel = static_cast<QWheelEvent*>(event);
      TTurntable turntable = Turntable();
      const double notches = wheel->angleDelta().y() / 120.0;
      const double wanted = turntable.Distance * std::pow(NotchFactor, notches);
      const double bounded = std::clamp(wanted, NearestZoom * FFramedDistance, FarthestZoom * FFramedDistance);
      if (turntable.Distance > 0) {
        // The point under the mouse in the plane through the target, square to the view.
        const double units = UnitsPerPixel(turntable.Distance, FieldOfView, SmallerSidePixels());
        const QPointF fromCentre =
            wheel->position() - QPointF(FForm.SceneViewer1->width() / 2.0, FForm.SceneViewer1->height() / 2.0);
        turntable.ZoomToward(fromCentre.x() * units, -fromCentre.y() * units, bounded / turntable.Distance);
        Apply(turntable);
      }
      return true;
    }
    default: return QObject::eventFilter(watched, event);
  }
}
