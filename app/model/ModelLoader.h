#pragma once
// The model the window shows and the motor map that drives it: the built-in figure with its
// table, or a user's model file (any registered format: SMD, glsm, glTF, URDF, xacro, or a
// single STL, OBJ, Collada or PLY mesh) with added animation files and a map file.
// Loads are all or nothing: a failure keeps the model and map on screen and shows
// "FILE:LINE: message" in a bar across the view until a load succeeds. The files are watched
// and reloaded after a change (debounced), keeping the camera and the motor values.

#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Scene/Actor.h"
#include "Motors/MotorMap.h"

struct TSMDReadNotes;

// The window's actor: reads SMD files leniently when asked, as models from many tools need
// (texts that the strict reading accepts read the same).
class TViewerActor : public TGLActor {
public:
  bool Lenient = false;
  // Where the SMD readers report fields read as 0 and animation bones the model lacks; none by default.
  TSMDReadNotes* Notes = nullptr;
  void ConfigureReader(TVectorFile& reader) override;
};

class QFileSystemWatcher;
class QTimer;
class QWidget;
class TCommandBus;
class TErrorBar;
class TModelStage;
class TScene;
class TSceneViewerWidget;
class TGLMaterialLibrary;

// What to show. Paths are absolute.
struct TModelFiles {
  QString Model;      // model file of any registered format; empty for the built-in figure
  QStringList Added;  // animation (or further mesh) files added to the model, in order
  QString MotorMap;   // JSON motor map; empty for the motor table
};

class TModelLoader : public QObject {
public:
  // Debounce of file changes: editors write in several steps.
  static constexpr int cReloadDelayMs = 200;

  // What the loader works on; all outlive it.
  struct TParts {
    QWidget& Window;           // Ctrl+O on it and files dropped on it open models
    TSceneViewerWidget& View;  // the bar lies over it; its context holds the textures
    TViewerActor& Actor;       // shows the model
    TScene& Scene;             // told of each change
    TCommandBus& Bus;          // the values it applies are kept and replayed onto a new model
    TModelStage& Stage;        // a user's model's lights, floor and camera
  };

  // Starts with the built-in figure the actor holds (if it is loaded yet) and the motor table;
  // records every value the bus applies, to replay them onto a reloaded model. Ctrl+O and files
  // dropped on the window open models (a dropped .json becomes the motor map).
  explicit TModelLoader(const TParts& parts);
  ~TModelLoader() override;

  // Loads the files; on success they replace the model and map (the camera frames a model
  // that was not shown before) and are watched; on failure the bar shows why and nothing else
  // changes. Returns whether it succeeded.
  bool Open(const TModelFiles& files);
  // Open with the files asked for last.
  bool Reload();
  // Called after every successful load, when the new model and map are in place.
  std::function<void()> OnLoaded;
  // Called after a failed load while no user's model is shown: the figure stays on screen, so
  // it must be loaded (a window made for a user's model has not loaded it).
  std::function<void()> OnFigureNeeded;
  // The figure has just been loaded into the actor: its map takes over, and OnLoaded is called.
  void FigureLoaded();
  // The figure's size in the scene (half its box's diagonal, scaled as the scene shows it):
  // every user's model is scaled to it, and the figure need not be loaded to know it.
  static constexpr double cFigureRadius = 14.9226400678593;

  // The files asked for last, shown or not.
  const TModelFiles& Files() const { return FFiles; }
  // Whether the built-in figure is shown (a failed first load leaves it there).
  bool IsBuiltInFigure() const { return FShownModel.isEmpty(); }
  // The model file on screen; empty for the figure.
  const QString& ShownModel() const { return FShownModel; }
  const TMotorMap& MotorMap() const { return FMotorMap; }
  // Texture files of the model that were not found (their faces draw untextured).
  const QStringList& MissingTextures() const { return FMissingTextures; }
  // What the last successful load read anyway, as the bar shows it over the model ("N fields
  // read as 0 (first at FILE:LINE)"); empty when nothing.
  const QString& LoadWarning() const { return FLoadWarning; }
  // Mesh files the shown model names that were not found, each once, as the model writes them.
  const QStringList& MissingMeshes() const { return FMissingMeshes; }
  // Whether what was asked for last is on screen: its load succeeded and the model draws
  // something (a robot whose every mesh is missing does not).
  bool ShowsWhatWasAsked() const { return FLastLoadSucceeded && !FDrawsNothing; }
  // The last value of every motor commanded so far, with its fraction.
  const TMotorValues& MotorValues() const { return FMotorValues; }
  TErrorBar& ErrorBar() { return *FErrorBar; }
  // Where a URDF's packages are looked for, and the values of xacro arguments, in every load
  // from now on.
  std::vector<std::string> PackagePaths;
  std::map<std::string, std::string> XacroArgs;

  // Loads attempted and succeeded so far (start-up and reloads included).
  int LoadsTried() const { return FLoadsTried; }
  int LoadsDone() const { return FLoadsDone; }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void OpenDialog();
  void OpenDropped(const QStringList& paths);
  void LoadOrThrow(const TModelFiles& files);
  void FrameCamera();
  void Watch();
  void ReloadWhenChanged();
  // The watched files' contents, to tell a real change from a touch of their folder.
  QByteArray FilesSignature() const;

  TParts FParts;
  TModelFiles FFiles;   // asked for (and watched), even when they failed
  QString FShownModel;  // the model on screen; empty for the figure
  TMotorMap FMotorMap;
  std::unique_ptr<TGLMaterialLibrary> FLibrary;  // a loaded model's; the figure uses the form's
  QStringList FMissingTextures;
  QString FLoadWarning;
  QStringList FMissingMeshes;
  bool FLastLoadSucceeded = true;
  bool FDrawsNothing = false;
  QStringList FTextureFiles;   // beside the model, watched with it
  QStringList FIncludedFiles;  // that the last load read besides the model (a description's includes), watched with it
  TErrorBar* FErrorBar;
  QFileSystemWatcher* FWatcher;
  QTimer* FReloadTimer;
  QByteArray FSignature;
  TMotorValues FMotorValues;
  int FLoadsTried = 0;
  int FLoadsDone = 0;
};
