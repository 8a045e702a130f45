#pragma once
// The main window: the figure in its 3D viewport, driven by motor commands; a side panel with
// the figure's name and hidden inspection controls; the frame rate in the caption.

#include <QWidget>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Scene/Actor.h"
#include "Scene/ActorAnimation.h"
#include "Scene/AnimationControler.h"
#include "Figure/FaceComposer.h"
#include "Motors/JointStates.h"
#include "Motors/MotorDispatch.h"
#include "ModelLoader.h"
#include "model/CommandBus.h"
#include "Platform/Cadencer.h"
#include "Platform/Camera.h"
#include "Platform/DummyCube.h"
#include "Platform/HUDSprite.h"
#include "Platform/LightSource.h"
#include "Platform/MaterialLibrary.h"
#include "Platform/Scene.h"
#include "Platform/XYZGrid.h"
#include "SceneViewerWidget.h"
#include "view/ViewerScene.h"

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class TAnimationBar;
class TBoneList;
class TCameraControls;
class TImage;
class TMotorChannel;
class TModelStage;
class TMotorPanel;
class TMotionDock;
class TViewerSettings;
class TSpinEdit;

// How the window is made beyond its stored layout.
struct TFormOptions {
  // Shows the inspection controls, which the layout keeps hidden.
  bool Inspect = false;
  // Receives the motor commands sent to the window over X11 (needs the xcb platform).
  bool MotorChannel = true;
  // Shows the motor panel at start (the key M and the view's menu toggle it).
  bool MotorPanel = false;
  // Shows the animation bar also for the built-in figure (a user's model always has it).
  bool AnimationBar = false;
  // Keeps the banner over a user's model too (the figure always has it).
  bool Banner = false;
  // A user's model is opened right after the window is made: the built-in figure is loaded
  // only when that load fails (it is what is shown then).
  bool ModelFollows = false;
  // The form's OnException from its start on, so that a run without a window hears of a
  // failure while the figure loads too.
  std::function<void(const std::exception& error)> OnException = nullptr;
};

// Appends a full stop when the message's last character sorts after it, as the error box
// shows a failure's message ("...directory" → "...directory.", "...(3)" stays).
QString ErrorBoxText(const QString& message);

class TFormQMTR001 : public QWidget, public TMotorTarget {
  // The scene the view draws, made before the components that name its parts.
  TViewerScene FScene;

public:
  explicit TFormQMTR001(const TFormOptions& options = {}, QWidget* parent = nullptr);
  ~TFormQMTR001() override;

  // --- Components, in the layout's declaration order ----------------------------------------
  // The scene's parts are the window's scene's (ViewerScene).
  TScene& Scene1 = FScene.Scene;
  TSceneViewerWidget* SceneViewer1;
  TGLCamera* GLCamera1 = FScene.Camera;
  TGLLightSource* GLLightSource1 = FScene.Light1;
  TGLActor* Actor1 = FScene.Actor;
  TGLDummyCube* DummyCube1 = FScene.DummyCube;
  TGLMaterialLibrary& GLMaterialLibrary1 = FScene.MaterialLibrary;
  QTimer* Timer1;
  TGLCadencer& GLCadencer1 = FScene.Cadencer;
  QFrame* Panel1;
  QCheckBox* CheckBox1;
  QLabel* Label1;
  TGLXYZGrid* XYZGrid1 = FScene.Grid;
  TGLAnimationControler& AnimationControler1 = FScene.AnimationControler;
  QFrame* Panel2;
  TGLLightSource* GLLightSource2 = FScene.Light2;
  TSpinEdit* SpinEdit1;
  QLabel* Label2;
  QLineEdit* Edit2;
  QLineEdit* Edit4;
  QLineEdit* Edit3;
  QLabel* Label3;
  QPushButton* Button1;
  TGLHUDSprite* GLHUDSprite1 = FScene.Banner;
  TImage* Image1;
  TImage* Image2;
  TImage* Image3;
  // Beside the layout: the motor panel window, and the camera's wheel, keys and double-click.
  TMotorPanel* MotorPanel = nullptr;
  TCameraControls* CameraControls;
  // How a user's model is shown: its lights, floor, axes and turntable camera.
  TModelStage* ModelStage = nullptr;
  // The window's place, the panels' and the floor's visibility, the recent models.
  TViewerSettings* Settings = nullptr;
  // The animations of the model over the bottom strip; the bones by name among the inspection controls.
  TAnimationBar* AnimationBar = nullptr;
  TBoneList* BoneList = nullptr;
  // The motion editor below the view (InstallMotionDock makes it).
  TMotionDock* MotionDock = nullptr;

  // --- Handlers -----------------------------------------------------------------------------
  // Switches playback off and sets the face numbers; the figure is loaded there unless a
  // user's model follows.
  void FormCreate(bool loadFigure);
  // Loads the embedded model and animation into the actor and composes the face, once; the
  // model loader then takes the figure's map.
  void LoadFigure();
  // How often the figure has been loaded (0 or 1).
  int FigureLoads() const { return FFigureLoads; }
  void SceneViewer1MouseDown(Qt::MouseButton button, TShiftState shift, int X, int Y);
  void SceneViewer1MouseMove(TShiftState shift, int X, int Y);
  void Timer1Timer();
  void GLCadencer1Progress();
  void Actor1FrameChanged();
  void Actor1EndFrameReached();
  void CheckBox1Click();
  void SpinEdit1Change();
  void Button1Click();

  // --- Motor commands -----------------------------------------------------------------------
  // Message 0x1401: the motor's action from the current motor map (the motor table for the
  // figure) with the value; unmapped motors (motor 3, numbers above 25 in the table, negative
  // ones read unsigned) change nothing. Failures propagate.
  void HandleMotorCommand(std::int32_t motor, std::int32_t value);
  static float MotorValueToAngle(std::int32_t value);
  void SetJointAngle(int entry, int component, int factor, std::int32_t value);
  void SetActorCoordinate(int axis, std::int32_t value);
  void SetPupilShiftX(std::int32_t value);
  void SetPupilShiftY(std::int32_t value);
  void SetEyeNumber(std::int32_t value);
  void SetMouthNumber(std::int32_t value);
  // Paints the face from the layer files of the current directory into the texture of the
  // material "tolvay102.bmp"; the next frame shows it.
  void ComposeFace(std::int32_t eye, std::int32_t mouth, std::int32_t shiftX, std::int32_t shiftY) override;

  // Shows a failure's message in an error box (ErrorBoxText), which does not block: the
  // program goes on handling commands and drawing while it is open. While a box with the same
  // message is open, no new one opens: that box counts the failures ("... (3 times)").
  // With OnException set, the failure goes there instead (a run without a window).
  void ShowException(const std::exception& error);
  std::function<void(const std::exception& error)> OnException;
  // Runs a handler the way the framework does: a failure leaving it is shown in an error box.
  template <class F>
  void Guarded(F&& handler) {
    try {
      handler();
    } catch (const std::exception& error) {
      ShowException(error);
    }
  }

  // --- State, read-only for tests and diagnostics --------------------------------------------
  const std::string& GetHomeAnimationName() const { return HomeAnimationName; }
  int GetLastMouseX() const { return LastMouseX; }
  int GetLastMouseY() const { return LastMouseY; }
  std::int32_t GetFaceNumber(TFaceField field) const;
  const TFaceComposer& FaceComposer() const { return FFaceComposer; }
  // Motor commands received so far (whatever their outcome).
  std::int64_t CommandsReceived() const { return FBus->CommandsReceived(); }

  // --- One way in for every channel ---------------------------------------------------------
  // The window's command bus: every channel, control and recording applies its commands and
  // joint states there, and the panel, recorder and servo port listen there.
  TCommandBus& CommandBus() { return *FBus; }
  // The bus's, for the window's callers.
  void ApplyMotorCommand(std::int32_t motor, std::int32_t value) { FBus->ApplyMotorCommand(motor, value); }
  void ApplyMotorValue(std::int32_t motor, double value, std::int64_t milliseconds = -1) {
    FBus->ApplyMotorValue(motor, value, milliseconds);
  }
  void AddValueListener(TCommandBus::TValueListener listener) { FBus->AddValueListener(std::move(listener)); }
  void ApplyJointStates(const std::vector<TJointState>& states, TBadInput& bad) { FBus->ApplyJointStates(states, bad); }

  // Lays the panels and the view out again (the motor panel docked beside the view shows or
  // hides).
  void LayOut();

  // The model shown and its motor map; commands go through that map.
  TModelLoader& ModelLoader() { return *FModelLoader; }
  // The map commands go through: the model loader's, or the figure's table before it exists.
  const TMotorMap& MotorMap() const;

protected:
  void resizeEvent(QResizeEvent* event) override;

private:
  // TMotorTarget
  TSkeleton& MotorSkeleton() override;
  void SetActorPositionCoordinate(int axis, float coordinate) override;
  std::int32_t& FaceNumber(TFaceField field) override;

  // Loads the banner and points the view at the scene's camera.
  void CreateScene();
  void CreateControls();
  void StepCadencer();
  // The caption: the frame rate measured so far, after the name of a user's model.
  void UpdateCaption();

  std::string HomeAnimationName;
  int FFigureLoads = 0;
  std::int32_t LastMouseX = 0;
  std::int32_t LastMouseY = 0;
  std::int32_t EyeNumber = 0;
  std::int32_t MouthNumber = 0;
  std::int32_t PupilShiftX = 0;
  std::int32_t PupilShiftY = 0;

  TFaceComposer FFaceComposer;
  QTimer* FCadencerTimer = nullptr;
  std::unique_ptr<TMotorChannel> FMotorChannel;
  std::unique_ptr<TCommandBus> FBus;
  std::unique_ptr<TModelLoader> FModelLoader;  // last: goes first, while the scene still exists
};
