#pragma once
// Camera controls of the viewport beside the orbiting drag: the mouse wheel zooms towards the
// target, a double-click puts the camera back to where it started, and Reset / FrameFigure
// (the keys R and F, through the view's actions) do the same from the keyboard.

#include <QKeySequence>
#include <QObject>

#include <functional>

#include "Platform/VectorGeometry.h"

class QAction;
class QWidget;
class TGLBaseMesh;
class TGLBaseSceneObject;
class TGLCamera;

class TCameraControls : public QObject {
public:
  // The camera must have `target` as its target object; the start-up place is the camera's and
  // the target's position now. `view` is the viewport the camera draws into (its events are
  // watched); `figure` is what FrameFigure frames. None is owned.
  TCameraControls(QWidget& view, TGLCamera& camera, TGLBaseSceneObject& target, TGLBaseMesh& figure);

  // The camera's distance from the target is kept within these bounds (scene units), so zooming
  // in never reaches the target and zooming out never loses the scene beyond the far plane.
  static constexpr float MinDistance = 2;
  static constexpr float MaxDistance = 250;
  // Each wheel notch (120 eighths of a degree) multiplies the distance by this, or divides it.
  static constexpr float NotchFactor = 0.85f;
  // The sphere around the figure's box takes this share of the view's smaller side, framed.
  static constexpr double FramingMargin = 1.05;

  // Moves the camera along the line to its target: positive notches come closer.
  void Zoom(double notches);
  // The camera and its target back to their start-up positions.
  void Reset();
  // Turns the target to the middle of the figure's bounding box and moves the camera along its
  // present line of sight so the whole box fits the viewport.
  void FrameFigure();

  // The distance from the camera to its target.
  float Distance() const;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void SetDistance(float distance);

  QWidget& FView;
  TGLCamera& FCamera;
  TGLBaseSceneObject& FTarget;
  TGLBaseMesh& FFigure;
  TAffine3f FStartCamera;
  TAffine3f FStartTarget;
};

// An action of the viewport: its key works anywhere in `window`, and it is an entry of the
// view's context menu.
QAction* AddViewAction(QWidget& window, QWidget& view, const QString& text, const QKeySequence& key,
                       std::function<void()> run);
