#include "CameraControls.h"

#include <QAction>
#include <QEvent>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>
#include <cmath>

#include "Scene/BaseMesh.h"
#include "Platform/Camera.h"

namespace {

TAffine3f Affine(const TVector4f& v) { return {v.x, v.y, v.z}; }

} // namespace

TCameraControls::TCameraControls(QWidget& view, TGLCamera& camera, TGLBaseSceneObject& target, TGLBaseMesh& figure)
    : QObject(&view), FView(view), FCamera(camera), FTarget(target), FFigure(figure),
      FStartCamera(Affine(camera.Position())), FStartTarget(Affine(target.Position()))
{
  view.installEventFilter(this);
}

bool TCameraControls::eventFilter(QObject* watched, QEvent* event)
{
  if (watched == &FView) {
    if (event->type() == QEvent::Wheel) {
      Zoom(static_cast<QWheelEvent*>(event)->angleDelta().y() / 120.0);
      return true;
    }
    // The view's own handlers see the double-click as well.
    if (event->type() == QEvent::MouseButtonDblClick)
      Reset();
  }
  return QObject::eventFilter(watched, event);
}

float TCameraControls::Distance() const
{
  return VectorLength(VectorSubtract(FCamera.AbsolutePosition(), Affine(FTarget.Position())));
}

void TCameraControls::SetDistance(float distance)
{
  const TAffine3f target = Affine(FTarget.Position());
  const TAffine3f offset = VectorSubtract(Affine(FCamera.Position()), target);
  const float length = VectorLength(offset);
  if (!(length > 0))
    return; // on the target: no line to move along
  const float bounded = std::clamp(distance, MinDistance, MaxDistance);
  FCamera.SetPosition(VectorAdd(target, VectorScale(offset, bounded / length)));
}

void TCameraControls::Zoom(double notches)
{
  SetDistance(static_cast<float>(Distance() * std::pow(static_cast<double>(NotchFactor), notches)));
}

void TCameraControls::Reset()
{
  FTarget.SetPosition(FStartTarget);
  FCamera.SetPosition(FStartCamera);
}

void TCameraControls::FrameFigure()
{
  TAffine3f low, high;
  FFigure.ComputeExtents(low, high);
  if (!(low.x <= high.x && low.y <= high.y && low.z <= high.z))
    return; // no vertices
  // The box's corners in scene space, and the sphere around them.
  const TMatrix44f toScene = FFigure.AbsoluteMatrix();
  TAffine3f sceneLow{INFINITY, INFINITY, INFINITY}, sceneHigh{-INFINITY, -INFINITY, -INFINITY};
  for (int corner = 0; corner < 8; ++corner) {
    const TAffine3f p = VectorTransformPoint(
        {(corner & 1) ? high.x : low.x, (corner & 2) ? high.y : low.y, (corner & 4) ? high.z : low.z}, toScene);
    for (int axis = 0; axis < 3; ++axis) {
      sceneLow[axis] = std::min(sceneLow[axis], p[axis]);
      sceneHigh[axis] = std::max(sceneHigh[axis], p[axis]);
    }
  }
  const TAffine3f centre = VectorScale(VectorAdd(sceneLow, sceneHigh), 0.5f);
  const float radius = 0.5f * VectorLength(VectorSubtract(sceneHigh, sceneLow));

  // The camera keeps its line of sight, moved to the new target.
  const TAffine3f offset = VectorSubtract(Affine(FCamera.Position()), Affine(FTarget.Position()));
  FTarget.SetPosition(centre);
  FCamera.SetPosition(VectorAdd(centre, offset));

  // Every pixel covers the same angle: the half-angle across the viewport's smaller side.
  const int side = std::max(1, std::min(FView.width(), FView.height()));
  const double halfAngle = std::atan(side * 25.4 / (4.0 * FCamera.FocalLength * 96.0));
  SetDistance(static_cast<float>(1.05 * radius / std::sin(halfAngle)));
}

QAction* AddViewAction(QWidget& window, QWidget& view, const QString& text, const QKeySequence& key,
                       std::function<void()> run)
{
  auto* action = new QAction(text, &window);
  action->setShortcut(key);
  action->setShortcutContext(Qt::WindowShortcut);
  QObject::connect(action, &QAction::triggered, &window, [run = std::move(run)] { run(); });
  window.addAction(action);
  view.addAction(action);
  return action;
}
