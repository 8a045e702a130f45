#pragma once
// The 3D viewport of the window: a QOpenGLWidget that draws a scene through a TSceneViewer
// and reports mouse presses and moves in the form the window's handlers take them.

#include <QOpenGLWidget>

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

class TSceneViewerWidget : public QOpenGLWidget {
public:
  explicit TSceneViewerWidget(QWidget* parent = nullptr);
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

  // Releases the OpenGL resources of the camera's scene in this widget's context and forgets
  // the camera, so nothing is drawn or released afterwards. Call before the scene goes away.
  void Detach();

protected:
  void initializeGL() override;
  void paintGL() override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

private:
  void ReleaseGLResources();
  // The widget's actions as a pop-up menu at a screen position (nothing when it has none).
  void ShowActionsMenu(const QPoint& globalPosition);

  // Where the right button went down: a release near it opens the menu, a drag orbits.
  QPoint FRightPressPosition;

  TSceneViewer FViewer;
};
