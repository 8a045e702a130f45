#include "CameraControls.h"

#include <QAction>
#include <QEvent>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

#include "Platform/Camera.h"
#include "view/Framing.h"

namespace {

TAffine3f Affine(const TVector4f& v) { return {v.x, v.y, v.z}; }

}  // namespace

TCameraControls::TCameraControls(QWidget& view, TGLCamera& camera, TGLBaseSceneObject& target, TGLBaseMesh& figure)
    : QObject(&view),
      FView(view),
      FCamera(camera),
      FTarget(target),
      FFigure(figure),
      FStartCamera(Affine(camera.Position())),
      FStartTarget(Affine(target.Position())) {
  view.installEventFilter(this);
}

bool TCameraControls::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &FView) {
    if (event->type() == QEvent::Wheel) {
      Zoom(static_cast<QWheelEvent*>(event)->angleDelta().y() / 120.0);
      return true;
    }
    // The view's own handlers see the double-click as well.
    if (event->type() == QEvent::MouseButtonDblClick) Reset();
  }
  return QObject::eventFilter(watched, event);
}

float TCameraControls::Distance() const {
  return VectorLength(VectorSubtract(FCamera.AbsolutePosition(), Affine(FTarget.Position())));
}

void TCameraControls::SetDistance(float distance) {
  const TAffine3f target = Affine(FTarget.Position());
  const TAffine3f offset = VectorSubtract(Affine(FCamera.Position()), target);
  const float length = VectorLength(offset);
  if (!(length > 0)) return;  // on the target: no line to move along
  const float bounded = std::clamp(distance, MinDistance, MaxDistance);
  FCamera.SetPosition(VectorAdd(target, VectorScale(offset, bounded / length)));
}

void TCameraControls::Zoom(double notches) {
  SetDistance(static_cast<float>(Distance() * std::pow(static_cast<double>(NotchFactor), notches)));
}

void TCameraControls::Reset() {
  FTarget.SetPosition(FStartTarget);
  FCamera.SetPosition(FStartCamera);
}

void TCameraControls::FrameFigure() {
  // Every pixel covers the same angle: the angle across the viewport's smaller side.
  const int side = std::max(1, std::min(FView.width(), FView.height()));
  const double fieldOfView = 2 * std::atan(side * 25.4 / (4.0 * FCamera.FocalLength * 96.0)) * 180 / std::numbers::pi;
  const std::optional<TFraming> framing = FrameMesh(FFigure, fieldOfView, FramingMargin);
  if (!framing) return;
  // The camera keeps its line of sight, moved to the new target.
  const TAffine3f offset = VectorSubtract(Affine(FCamera.Position()), Affine(FTarget.Position()));
  FTarget.SetPosition(framing->Centre);
  FCamera.SetPosition(VectorAdd(framing->Centre, offset));
  SetDistance(static_cast<float>(framing->Distance));
}

QAction* AddViewAction(QWidget& window, QWidget& view, const QString& text, const QKeySequence& key,
                       std::function<void()> run) {
  auto* action = new QAction(text, &window);
  action->setShortcut(key);
  action->setShortcutContext(Qt::WindowShortcut);
  QObject::connect(action, &QAction::triggered, &window, [run = std::move(run)] { run(); });
  window.addAction(action);
  view.addAction(action);
  return action;
}
