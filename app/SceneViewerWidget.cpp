#include "SceneViewerWidget.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QOpenGLContext>

#include <cmath>

#include "Platform/GLExtensions.h"

TShiftState ShiftStateOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons, bool doubleClick)
{
  TShiftState shift = 0;
  if (modifiers & Qt::ShiftModifier)
    shift |= ssShift;
  if (modifiers & Qt::AltModifier)
    shift |= ssAlt;
  if (modifiers & Qt::ControlModifier)
    shift |= ssCtrl;
  if (buttons & Qt::LeftButton)
    shift |= ssLeft;
  if (buttons & Qt::RightButton)
    shift |= ssRight;
  if (buttons & Qt::MiddleButton)
    shift |= ssMiddle;
  if (doubleClick)
    shift |= ssDouble;
  return shift;
}

TSceneViewerWidget::TSceneViewerWidget(QWidget* parent) : QOpenGLWidget(parent)
{
  // Moves without a button still reach the handler, which decides by the shift state.
  setMouseTracking(true);
}

TSceneViewerWidget::~TSceneViewerWidget()
{
  Detach();
  // The base class destroys the context after this object's members are gone.
  if (context() != nullptr)
    disconnect(context(), nullptr, this, nullptr);
}

void TSceneViewerWidget::Detach()
{
  if (FViewer.Camera == nullptr)
    return;
  ReleaseGLResources();
  FViewer.Camera = nullptr;
}

void TSceneViewerWidget::ReleaseGLResources()
{
  if (context() == nullptr || FViewer.Camera == nullptr)
    return;
  makeCurrent();
  FViewer.ReleaseGLResources();
  doneCurrent();
}

void TSceneViewerWidget::initializeGL()
{
  QOpenGLContext* glContext = context();
  LoadGLExtensions([glContext](const char* name) { return reinterpret_cast<TGLProcAddress>(glContext->getProcAddress(name)); });
  // The context goes when the widget moves to another window or is destroyed: the textures
  // and lists made in it go with it, and are built again in the next one.
  connect(glContext, &QOpenGLContext::aboutToBeDestroyed, this, [this] { ReleaseGLResources(); });
}

void TSceneViewerWidget::paintGL()
{
  const qreal ratio = devicePixelRatioF();
  FViewer.Render(static_cast<int>(std::lround(width() * ratio)), static_cast<int>(std::lround(height() * ratio)));
  if (OnFrameRendered)
    OnFrameRendered();
}

void TSceneViewerWidget::mousePressEvent(QMouseEvent* event)
{
  if (event->button() == Qt::RightButton)
    FRightPressPosition = event->position().toPoint();
  if (OnMouseDown) {
    const QPoint p = event->position().toPoint();
    OnMouseDown(event->button(), ShiftStateOf(event->modifiers(), event->buttons()), p.x(), p.y());
  }
}

void TSceneViewerWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
  if (OnMouseDown) {
    const QPoint p = event->position().toPoint();
    OnMouseDown(event->button(), ShiftStateOf(event->modifiers(), event->buttons(), true), p.x(), p.y());
  }
}

void TSceneViewerWidget::mouseMoveEvent(QMouseEvent* event)
{
  if (OnMouseMove) {
    const QPoint p = event->position().toPoint();
    OnMouseMove(ShiftStateOf(event->modifiers(), event->buttons()), p.x(), p.y());
  }
}

void TSceneViewerWidget::mouseReleaseEvent(QMouseEvent* event)
{
  // The menu opens on a right click that did not move, so dragging with the right button
  // orbits the camera like any other button.
  if (event->button() == Qt::RightButton &&
      (event->position().toPoint() - FRightPressPosition).manhattanLength() <= QApplication::startDragDistance())
    ShowActionsMenu(event->globalPosition().toPoint());
}

void TSceneViewerWidget::contextMenuEvent(QContextMenuEvent* event)
{
  // X11 asks for the menu on the press already; the release above decides for the mouse.
  if (event->reason() != QContextMenuEvent::Mouse)
    ShowActionsMenu(event->globalPos());
  event->accept();
}

void TSceneViewerWidget::ShowActionsMenu(const QPoint& globalPosition)
{
  if (!actions().isEmpty())
    QMenu::exec(actions(), globalPosition, nullptr, this);
}
