#pragma once
// The animation bar: a strip over the window's bottom panel that plays the model's animations
// (the model's own frames and every added animation file) by name: play/pause, a timeline
// slider to scrub, the frame number and time, loop on/off and speed. Motor commands still turn
// the driven bones: while an animation is shown, each joint motor's angle is added to the
// animated angle (127 leaves the animation as it is). Hidden for the built-in figure unless
// asked for; shown for a user's model.

#include <QElapsedTimer>
#include <QFrame>

#include <string>

#include "Scene/AnimationPlayback.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSlider;
class QTimer;
class TCommandBus;
class TGLActor;
class TModelLoader;
class TScene;

class TAnimationBar : public QFrame {
public:
  // Lies over `panel` (the form's bottom strip), following its size; plays the animations of
  // `actor`, the model `loader` shows, with the motor values the bus applies on top, and tells
  // `scene` of each pose. showForFigure: shown also while the built-in figure is on screen.
  TAnimationBar(TCommandBus& bus, TModelLoader& loader, TGLActor& actor, TScene& scene, QWidget& panel,
                bool showForFigure);

  // After a model was loaded: the list shows its animations; the animation shown goes on when
  // the new model has one of that name, otherwise none is shown.
  void ModelChanged();

  // Shows the animation of that name (letter case ignored) at the frame (from 0 within the
  // animation, clamped) and plays it or not. False, changing nothing, when the model has none so named.
  bool ShowAnimation(const std::string& name, int frame, bool play);
  // No animation: the model's first frame with the motors' angles, as before any was shown.
  void StopShowing();
  void Play();
  void Pause();
  // Moves to a frame of the animation shown (from 0), as the slider does.
  void SeekFrame(int frame);

  // The animation shown, or empty; the names the list offers.
  QString AnimationName() const;
  QStringList AnimationNames() const;
  const TAnimationPlayback& Playback() const { return FPlayback; }

  // The controls, for the keyboard's focus order and for tests.
  QComboBox* Animations;
  QPushButton* PlayButton;
  QSlider* Timeline;
  QLabel* FrameLabel;
  QCheckBox* LoopBox;
  QDoubleSpinBox* SpeedBox;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  // Poses the frame shown with the motors on top, and shows where it is.
  void ShowFrame();
  void UpdateControls();
  void Tick();
  void SelectAnimation(int index);

  TCommandBus& FBus;
  TModelLoader& FLoader;
  TGLActor& FActor;
  TScene& FScene;
  QWidget& FPanel;
  bool FShowForFigure;
  QTimer* FTimer;
  QElapsedTimer FClock;
  TAnimationPlayback FPlayback;
  int FAnimation = -1;     // index into the actor's animations; -1: none shown
  bool FUpdating = false;  // the controls are being set from the playback
};
