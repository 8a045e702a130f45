#include "SceneViewerWidget.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLWindow>
#include <QPainter>
#include <QPlatformSurfaceEvent>

#include <GL/gl.h>

#include <cmath>

#include "Platform/GLExtensions.h"

TShiftState ShiftStateOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons, bool doubleClick) {
  TShiftState shift = 0;
  if (modifiers & Qt::ShiftModifier) shift |= ssShift;
  if (modifiers & Qt::AltModifier) shift |= ssAlt;
  if (modifiers & Qt::ControlModifier) shift |= ssCtrl;
  if (buttons & Qt::LeftButton) shift |= ssLeft;
  if (buttons & Qt::RightButton) shift |= ssRight;
  if (buttons & Qt::MiddleButton) shift |= ssMiddle;
  if (doubleClick) shift |= ssDouble;
  return shift;
}

// The native window the frames are drawn in, straight into its own back buffer. Its depth
// buffer is asked for explicitly: left to the driver it may get fewer bits, and then surfaces
// close together hide each other differently. The frames are not drawn into an offscreen buffer
// first: copying that into the window cost about a third of an idle frame's CPU with the
// software renderer. Its rounding differs from an offscreen buffer's by a step or so in a few
// hundred pixels of the figure; --play, which draws offscreen, keeps its own.
class TSceneViewerWindow : public QOpenGLWindow {
public:
  explicit TSceneViewerWindow(TSceneViewerWidget& view) : QOpenGLWindow(NoPartialUpdate), FView(view) {
    // Input goes through to the widget beneath, so the view takes events like any widget.
    setFlags(flags() | Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus);
    QSurfaceFormat buffers = format();
    buffers.setDepthBufferSize(24);
    buffers.setStencilBufferSize(8);
    setFormat(buffers);
  }

protected:
  void initializeGL() override { FView.InitializeGL(); }
  void paintGL() override { FView.PaintGL(); }

  bool event(QEvent* event) override {
    // The context goes with the native window (when the view moves to another window, or at
    // the end): the textures and lists made in it go with it, and are built again in the next.
    if (event->type() == QEvent::PlatformSurface && static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() ==
                                                        QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed)
      FView.ReleaseGLResources();
    return QOpenGLWindow::event(event);
  }

private:
  TSceneViewerWidget& FView;
};

TSceneViewerWidget::TSceneViewerWidget(QWidget* parent) : QWidget(parent), FWindow(new TSceneViewerWindow(*this)) {
  // Moves without a button still reach the handler, which decides by the shift state.
  setMouseTracking(true);
  FContainer = QWidget::createWindowContainer(FWindow, this);
  connect(FWindow, &QOpenGLWindow::frameSwapped, this, [this] {
    if (OnFrameSwapped) OnFrameSwapped();
  });
  // The widget beneath takes the mouse and the keyboard.
  FContainer->setAttribute(Qt::WA_TransparentForMouseEvents);
  FContainer->setFocusPolicy(Qt::NoFocus);
}

TSceneViewerWidget::~TSceneViewerWidget() {
  Detach();
  // The window and its context go while this widget's viewer still exists.
  delete FContainer;
}

void TSceneViewerWidget::Detach() {
  if (FViewer.Camera == nullptr) return;
  ReleaseGLResources();
  FViewer.Camera = nullptr;
}

void TSceneViewerWidget::ReleaseGLResources() {
  if (!FWindow->isValid() || FViewer.Camera == nullptr) return;
  makeCurrent();
  FViewer.ReleaseGLResources();
  doneCurrent();
}

void TSceneViewerWidget::RequestFrame() { FWindow->update(); }

void TSceneViewerWidget::makeCurrent() { FWindow->makeCurrent(); }

void TSceneViewerWidget::doneCurrent() { FWindow->doneCurrent(); }

QImage TSceneViewerWidget::grabFramebuffer() {
  if (!FWindow->isValid()) return {};
  // A new frame, drawn into the window's back buffer and read from there; the window's next
  // frame is drawn whole, so this one need not reach the screen.
  makeCurrent();
  PaintGL();
  const QSize size = FramebufferSize();
  QImage picture(size, QImage::Format_RGBA8888);
  GLint packAlignment = 4;
  glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, size.width(), size.height(), GL_RGBA, GL_UNSIGNED_BYTE, picture.bits());
  glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
  doneCurrent();
  // OpenGL's rows go upwards; the window shows no alpha.
  return picture.mirrored().convertToFormat(QImage::Format_RGB32);
}

void TSceneViewerWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  FContainer->setGeometry(rect());
}

QSize TSceneViewerWidget::FramebufferSize() const {
  const qreal ratio = FWindow->devicePixelRatio();
  return {static_cast<int>(std::lround(FWindow->width() * ratio)),
          static_cast<int>(std::lround(FWindow->height() * ratio))};
}

void TSceneViewerWidget::InitializeGL() {
  QOpenGLContext* glContext = FWindow->context();
  LoadGLExtensions(
      [glContext](const char* name) { return reinterpret_cast<TGLProcAddress>(glContext->getProcAddress(name)); });
}

void TSceneViewerWidget::PaintGL() {
  const QSize size = FramebufferSize();
  FViewer.Render(size.width(), size.height());
  if (OnFrameRendered) OnFrameRendered();
}

void TSceneViewerWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) FRightPressPosition = event->position().toPoint();
  if (OnMouseDown) {
    const QPoint p = event->position().toPoint();
    OnMouseDown(event->button(), ShiftStateOf(event->modifiers(), event->buttons()), p.x(), p.y());
  }
}

void TSceneViewerWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  if (OnMouseDown) {
    const QPoint p = event->position().toPoint();
    OnMouseDown(event->button(), ShiftStateOf(event->modifiers(), event->buttons(), true), p.x(), p.y());
  }
}

void TSceneViewerWidget::mouseMoveEvent(QMouseEvent* event) {
  if (OnMouseMove) {
    const QPoint p = event->position().toPoint();
    OnMouseMove(ShiftStateOf(event->modifiers(), event->buttons()), p.x(), p.y());
  }
}

void TSceneViewerWidget::mouseReleaseEvent(QMouseEvent* event) {
  // The menu opens on a right click that did not move, so dragging with the right button
  // orbits the camera like any other button.
  if (event->button() == Qt::RightButton &&
      (event->position().toPoint() - FRightPressPosition).manhattanLength() <= QApplication::startDragDistance())
    ShowActionsMenu(event->globalPosition().toPoint());
}

void TSceneViewerWidget::contextMenuEvent(QContextMenuEvent* event) {
  // X11 asks for the menu on the press already; the release above decides for the mouse.
  if (event->reason() != QContextMenuEvent::Mouse) ShowActionsMenu(event->globalPos());
  event->accept();
}

void TSceneViewerWidget::ShowActionsMenu(const QPoint& globalPosition) {
  if (!actions().isEmpty()) QMenu::exec(actions(), globalPosition, nullptr, this);
}

QImage GrabWindowPicture(QWidget& window) {
  QImage picture = window.grab().toImage();
  QPainter painter(&picture);
  for (TSceneViewerWidget* view : window.findChildren<TSceneViewerWidget*>()) {
    if (!view->isVisible()) continue;
    const QPoint at = view->mapTo(&window, QPoint(0, 0));
    const QImage frame = view->grabFramebuffer();
    if (!frame.isNull()) painter.drawImage(QRect(at, view->size()), frame);
    // What lies over the frame, such as a message bar.
    for (QWidget* child : view->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (child != view->FContainer && child->isVisible()) child->render(&painter, child->mapTo(&window, QPoint(0, 0)));
  }
  return picture;
}
