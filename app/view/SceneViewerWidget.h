#pragma once
// The 3D viewport of the window: a widget that draws a scene through a TSceneViewer and reports
// mouse presses and moves in the form the window's handlers take them.
//
// The frames are drawn by a native OpenGL window embedded in the widget (a window container)
// and reach the screen from that window alone. A QOpenGLWidget would make Qt compose its texture
// with the rest of the form into the form's own OpenGL surface every frame, which on the
// software renderer cost more than the scene itself. The embedded window takes no input: mouse
// and wheel events reach this widget as they reach any other, and the keyboard stays with the
// form's widgets.

#include <QImage>
#include <QWidget>

#include <cstdint>
#include <functional>

#include "Platform/SceneViewer.h"

// Modifier keys and mouse buttons held during a mouse event (bits).
enum TShiftStateFlag : std::uint8_t {
  ssShift = 1,
  ssAlt = 2,
  ssCtrl = 4,
  ssLeft = 8,
  ssRight = 16,
  ssMiddle = 32,
  ssDouble = 64,
};
using TShiftState = std::uint8_t;

TShiftState ShiftStateOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons, bool doubleClick = false);

class TSceneViewerWindow;

class TSceneViewerWidget : public QWidget {
  Q_OBJECT  // found among a window's children by GrabWindowPicture

      public : explicit TSceneViewerWidget(QWidget* parent = nullptr);
  ~TSceneViewerWidget() override;

  // Camera, background, buffer settings and the frame-rate meter.
  TSceneViewer& Viewer() { return FViewer; }
  double MeasuredFrameRate() const { return FViewer.MeasuredFrameRate(); }
  void ResetFrameRateMeter() { FViewer.ResetFrameRateMeter(); }

  // Pixel position in the viewport (x to the right, y downwards) and the shift state.
  std::function<void(Qt::MouseButton button, TShiftState shift, int x, int y)> OnMouseDown;
  std::function<void(TShiftState shift, int x, int y)> OnMouseMove;
  // After every frame drawn.
  std::function<void()> OnFrameRendered;
  // After a frame has gone to the screen (not after a frame drawn only to be read).
  std::function<void()> OnFrameSwapped;

  // Releases the OpenGL resources of the camera's scene in this widget's context and forgets
  // the camera, so nothing is drawn or released afterwards. Call before the scene goes away.
  void Detach();

  // Asks for a new frame; frames asked for before the next one is drawn make one frame.
  void RequestFrame();
  // Makes the view's OpenGL context current, when it exists yet (from the first frame on), for
  // work on its textures and lists outside a frame; doneCurrent ends that.
  void makeCurrent();
  void doneCurrent();
  // Draws a frame and returns it as the screen shows it (null before the first frame).
  QImage grabFramebuffer();

protected:
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

private:
  friend class TSceneViewerWindow;
  friend QImage GrabWindowPicture(QWidget& window);
  QSize FramebufferSize() const;
  void InitializeGL();
  void PaintGL();
  void ReleaseGLResources();
  // The widget's actions as a pop-up menu at a screen position (nothing when it has none).
  void ShowActionsMenu(const QPoint& globalPosition);

  // Where the right button went down: a release near it opens the menu, a drag orbits.
  QPoint FRightPressPosition;

  TSceneViewer FViewer;
  TSceneViewerWindow* FWindow;  // owned by FContainer
  QWidget* FContainer;          // a child of this widget, covering it
};

// The picture of `window` as the screen shows it: its widgets, with each scene view's frame in
// its place (a plain QWidget::grab leaves the views empty, as their frames are not widgets).
QImage GrabWindowPicture(QWidget& window);
