#pragma once
// The viewer's command line: what the options say, and what the program is to do with them.
// Parsing prints nothing and ends nothing; the caller carries out what it returns.

#include <QString>
#include <QStringList>

#include <netinet/in.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Unit1.h"
#include "model/ModelLoader.h"
#include "motion/MotionRenderer.h"
#include "ServoBoard/MaestroDecoder.h"
#include "ServoBoard/ServoBoard.h"

struct TViewerOptions {
  TFormOptions Form;
  std::optional<QString> ScreenshotPath;
  double ScreenshotDelay = 0;
  std::optional<double> QuitAfter;
  bool Stats = false;
  std::optional<std::filesystem::path> ServoPort;
  int DeviceNumber = cDefaultDeviceNumber;
  TBoardKind Board = bkAuto;
  std::optional<sockaddr_in> Udp;
  std::optional<sockaddr_in> JointStates;
  std::optional<QString> RecordPath;
  std::optional<QString> PlayPath;
  std::optional<QString> MotionPath;  // opened in the motion editor
  TMotionOutput Motion;
  std::int64_t MaxFrames = cDefaultMaxFrames;
  TModelFiles Model;  // a user's model and map instead of the figure and its table
  std::optional<std::string> PlayAnimation;
  std::optional<int> AnimationFrame;
  // Where a URDF's packages are looked for, and the xacro arguments (the last value of a name wins).
  std::vector<std::string> PackagePaths;
  std::map<std::string, std::string> XacroArgs;

  // Whether a model or a motor map was given (or named by the motion played).
  bool ModelAsked() const { return !Model.Model.isEmpty() || !Model.MotorMap.isEmpty(); }
};

// What the command line asks for.
enum class TRunAction {
  Viewer,       // the window
  Play,         // --play: frames of a recording, without a window
  Help,         // -h, --help
  Version,      // --version
  PrintMotors,  // --print-motors: the motor map as JSON
  UsageError,   // the options are wrong: Error says how
};

struct TParsedArguments {
  TRunAction Action = TRunAction::Viewer;
  TViewerOptions Options;
  std::string Error;  // with UsageError: "--fps: 'x' is not a whole number from 1 to 1000"
};

// Reads the arguments, the program's name first. Relative paths are made absolute from the
// current folder. Options take the forms Qt programs take (--opt VALUE, --opt=VALUE, -- to end
// the options); help and version are answered before the values of the other options are
// checked.
TParsedArguments ParseArguments(const QStringList& arguments);
TParsedArguments ParseArguments(int argc, char** argv);
