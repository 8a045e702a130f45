#pragma once
// How a user's model is shown (the built-in figure keeps the scene it was made with): a key
// and a fill light that follow the camera over a low ambient, a soft gradient behind, a floor
// grid spaced in round steps for the model's size under it, a small axes sign in the corner,
// no banner unless asked for, a camera whose view angle does not depend on the view's size in
// pixels, and the turntable camera (left drag orbits, middle or Shift+left drag pans, the
// wheel zooms towards the point under the mouse, a double-click goes back to the start view).

#include <QObject>
#include <QPointF>

#include <optional>

#include "Platform/Turntable.h"
#include "view/Framing.h"

class QAction;
class TFormQMTR001;
class TGLAxesGizmo;
class TGLLightSource;
class TPartList;

class TModelStage : public QObject {
public:
  // The angle the view's smaller side covers, in degrees.
  static constexpr float FieldOfView = 30;
  // Where the start view looks from, seen from the model's centre in the model's own axes
  // (z up): azimuth in degrees from +x towards -y (between a robot's front, +x, and a glTF
  // character's, -y), and the elevation above the horizontal.
  static constexpr double StartAzimuth = 45;
  static constexpr double StartElevation = 20;
  // The sphere around the model's box takes this share of the view's smaller side, framed.
  static constexpr double FramingMargin = 1.05;
  // The axes sign's square and its distance from the view's edges, in pixels at scale 1.
  static constexpr int AxesSize = 72;
  static constexpr int AxesMargin = 6;
  // The view keeps at least this width beside the docked motor panel: the window grows for it.
  static constexpr int MinimumViewWidth = 400;
  // The wheel's notch (120 eighths of a degree) multiplies the distance by this or divides it.
  static constexpr double NotchFactor = 0.85;

  // The banner stays over a user's model when `banner` is set. The stage's lights and axes
  // sign join the form's scene with the first Show.
  TModelStage(TFormQMTR001& form, bool banner);

  // Switches the view to the user's model now in the form's actor (scaled to the scene
  // already): lights, background, floor, axes and the start view framing the whole model.
  void Show();
  // Whether a user's model is shown (from the first Show on).
  bool Active() const { return FActive; }

  // After every load: the motor panel, docked beside the view, lists the motors the map drives
  // (joints and positions), each joint's slider within the joint's limits; the side panel lists
  // the model's joints or bones (unless it holds the inspection controls).
  void ModelLoaded();
  TPartList* PartList() const { return FPartList; }

  // The start view (front three-quarters, a little above), framing the whole model.
  void ResetCamera();
  // The whole model in the whole view, seen from where the camera looks from now.
  void FrameModel();

  void SetGridVisible(bool visible);
  void SetAxesVisible(bool visible);
  bool GridVisible() const { return FGridVisible; }
  bool AxesVisible() const { return FAxesVisible; }
  // The view's menu entries that switch them (keys G and A), enabled while a model is shown.
  QAction* GridAction() const { return FGridAction; }
  QAction* AxesAction() const { return FAxesAction; }

  // The turntable through the camera and its target now; Apply moves them there.
  TTurntable Turntable() const;
  void Apply(const TTurntable& turntable);
  // The floor's height in the scene, and its spacing in the model's units (0 before Show).
  float FloorHeight() const;
  double GridStep() const { return FGridStep; }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void AddToScene();
  void PlaceFloor();
  // The model's framing in the stage's view; nothing without a model of some size.
  std::optional<TFraming> Framing() const;
  double SmallerSidePixels() const;

  TFormQMTR001& FForm;
  bool FBanner;
  bool FActive = false;
  bool FGridVisible = true;
  bool FAxesVisible = true;
  double FGridStep = 0;
  double FFramedDistance = 1;  // the distance of the last framing, bounding the zoom
  TGLLightSource* FKeyLight = nullptr;
  TGLLightSource* FFillLight = nullptr;
  TGLAxesGizmo* FAxes = nullptr;
  TPartList* FPartList = nullptr;
  QAction* FGridAction;
  QAction* FAxesAction;
  // The drag under way: orbit or pan, and where the mouse was last.
  enum { dmNone, dmOrbit, dmPan } FDrag = dmNone;
  QPointF FLastMouse;
};
