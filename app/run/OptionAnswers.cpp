#include "run/OptionAnswers.h"

#include <cstdio>
#include <exception>
#include <string>

#include "FileFormats/Import/ModelImport.h"
#include "Platform/Errors.h"
#include "Recording/Recording.h"
#include "TolvayVersion.h"
#include "model/MotorMapFile.h"

namespace {

constexpr const char* HelpText =
    R"(Usage: tolvay [OPTIONS]

Shows the figure in a window and waits for motor commands, which other programs
send over X11 to the window of class TFormQMTR001 (see tolvay-send --help):
  tolvay-send 1 191          bend the right arm by 90 degrees
                             (motor 1: right arm, upper, about z)
  tolvay-send 1 127          and back
  tolvay-send 7 160          turn the right leg (right leg, hip, about x)
  tolvay-send 16 100         move the figure along X (figure position X)
  tolvay-send 25 255         change the mouth
Motors 0-2 and 8-10 turn the right and left arm, 5-7 and 13-15 the right and
left leg, 4, 11 and 12 the upper body, 19-21 the whole figure.
Drag with the mouse in the view to orbit the camera around the figure. Ctrl+O
or dropping files on the window opens a model (and a .json motor map); the
model, its added files and the map are reloaded when they change. The
caption shows the frame rate once a second. Textures and face pictures are read
from the folder of the executable, or from ../share/tolvay beside it when it
does not hold them (an installed package).

Options:
  --inspect                 show the inspection controls (skeleton overlay
                            switch, on at start; a list of the bones by number
                            and name; bone index with the bone's name and
                            angles, and a button that writes edited angles back)
  --screenshot PATH         save a PNG picture of the window's client area to
                            PATH (relative to the folder the command runs in)
                            once its first frames are drawn
  --screenshot-delay SECS   wait that long after the first frames before taking
                            the screenshot (default 0)
  --quit-after SECS         close the window after that many seconds (after the
                            screenshot, when one is still to be taken)
  --servo-port PATH         also act as a servo board on a serial port: make
                            PATH a symbolic link to a new pseudo-terminal that
                            takes 3-byte frames (0xFF, motor, value),
                            "MOTOR VALUE" lines (e.g. echo 2 191 > PATH), and
                            the Maestro, Pololu, SSC-32 and Firmata protocols
  --device-number N         the servo port's Pololu-protocol device number
                            (0 to 127, default 12)
  --board KIND              which board the servo port is: auto (the default:
                            every protocol, and nothing written that a host
                            did not ask for), maestro, ssc32, minissc (the
                            same), or firmata (every protocol, Firmata first,
                            and announced to a host that opens the port and
                            waits, as an Arduino does)
  --udp [ADDRESS:]PORT      also take commands in UDP datagrams on PORT (0: a
                            free port, printed), on 127.0.0.1 unless ADDRESS is
                            given (0.0.0.0: every interface). There is no
                            authentication: anyone who reaches the port can
                            move the figure
  --joint-states [ADDRESS:]PORT
                            also take joint states by name in UDP datagrams on
                            PORT (as --udp): "NAME VALUE" lines (radians, metres
                            for a prismatic joint; BONE.x, BONE.y or BONE.z for
                            a bone's angle) or a JSON object {"name": [...],
                            "position": [...]} as ROS's JointState spells it
  --motors                  show the motor panel: a slider and a spin box per
                            motor (the key M or the view's right-click menu
                            shows and hides it)
  --record FILE             write every applied command to FILE as lines
                            "MILLISECONDS MOTOR VALUE" after a '#' header
                            (tolvay-send --replay FILE plays it back)
  --play FILE               render the recording FILE without a window and
                            exit: frame k shows every command at or before
                            k * 1000 / FPS ms, up to the last command; a
                            FILE ending in .motion shows the motion at each
                            frame's time (in whole ms). Needs at least one of:
    --frames DIR            write DIR/frame-00000.png, frame-00001.png, ...
                            (more digits when there are more frames); a
                            folder that already holds frames is refused
    --video FILE.mp4        pipe the frames to ffmpeg and write a video; an
                            odd width or height gets a black column or row,
                            as players need even sides
    --contact-sheet FILE    write one PNG of evenly spaced frames in a grid
    --fps N                 frames per second of motion, 1 to 1000 (default
                            30)
    --size WxH              frame size in pixels, each side 1 to 8192
                            (default 408x377, the window's view)
    --overwrite             remove the frames already in DIR first
    --max-frames N          render up to N frames (default 10000000); a
                            longer recording is refused before it starts
  --motion FILE             open the motion FILE (.motion) in the motion editor
                            below the view (the key E or the view's menu shows
                            and hides it): a timeline of its keys, curves,
                            play, loop, speed; its model and map are shown
                            unless --model or --motor-map names others
  --model FILE              show the model FILE instead of the figure: SMD,
                            glsm, a URDF robot (.urdf, or .xacro with xacro
                            macros), a glTF 2.0 character (.gltf, .glb) or a
                            file of one mesh (.stl, .obj, .dae, .ply); its
                            textures are read from its folder
  --add FILE                add an animation file to the model (repeatable)
  --motor-map MAP           drive the model through the motor map MAP (JSON;
                            see --print-motors); without one the figure's table
                            drives joints by bone number and the position (a
                            glTF character gets its starter map, a URDF robot
                            its joints)
  --print-motors            write the figure's motor map as JSON and exit; with
                            --model, a starter map for that model: for a URDF
                            robot one motor per movable joint, in file order;
                            otherwise each of its bones (by name, depth first)
                            about x, y and z with factor 1, then the position
                            motors X, Y and Z. For a model other than the
                            figure, value 127 is the bone's angle in the
                            model's first frame (its rest pose) and a motor
                            turns the bone from there
  --banner                  keep the banner over a model given with --model
                            (the figure always has it)
  --animation-bar           show the animation bar also for the figure (a
                            model given with --model always has it): the
                            animations by name, play/pause, a timeline, the
                            frame and time, loop and speed (30 frames/s at 1x)
  --play-animation NAME     start the animation NAME (the model's file name
                            without extension, or an --add file's) at start-up;
                            motor commands turn the driven bones on top of it
  --animation-frame N       with --play-animation: show frame N (from 0) of it,
                            paused
  --package-path DIR        look for a URDF's package://NAME/... meshes, and
                            what an .xacro file's $(find NAME) names, in
                            DIR/NAME (repeatable; by default the folders above
                            the URDF or .xacro file)
  --xacro-arg NAME:=VALUE   the value of an xacro:arg of an .xacro model, in
                            place of its default (repeatable)
  --stats                   print timings to standard output: when the first
                            frame is drawn, every 10000th motor command, the CPU
                            time per frame every 100 frames, each command to
                            motor 3 (which moves nothing) as "probe VALUE NS
                            COUNT" with its CLOCK_MONOTONIC time and the
                            commands so far, and the peak memory at exit
  -h, --help                show this help and exit
  --version                 show the version and exit

Mouse wheel: zoom; R or a double-click: the camera back to its start; F: frame
the whole figure. Over a model given with --model: left drag turns it about the
vertical and tilts it, middle or Shift+left drag pans, the wheel zooms towards
the point under the mouse; G and A hide the floor grid and the axes sign.

The program needs an X11 display; on a machine without one, run it as
xvfb-run -a tolvay.
)";

int PrintMotors(const TViewerOptions& options) {
  try {
    const std::string json = options.Model.Model.isEmpty()
                                 ? BuiltInMotorMapJson()
                                 : StarterMotorMapJson(options.Model.Model, options.PackagePaths, options.XacroArgs);
    std::fputs(json.c_str(), stdout);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tolvay: %s\n", LocatedMessage(error).c_str());
    return 1;
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int AnswerWithoutWindow(const TParsedArguments& parsed) {
  switch (parsed.Action) {
    case TRunAction::Help:
      std::fputs(HelpText, stdout);
      std::printf("\n%s--play and tolvay-send --replay read recordings of at most %zu MiB.\n",
                  ModelLimitsText().c_str(), cMaxRecordingBytes >> 20);
      return 0;
    case TRunAction::Version: std::printf("tolvay %s\n", TolvayVersion); return 0;
    case TRunAction::PrintMotors: return PrintMotors(parsed.Options);
    case TRunAction::UsageError:
      std::fprintf(stderr, "tolvay: %s\nTry 'tolvay --help'.\n", parsed.Error.c_str());
      return 2;
    case TRunAction::Viewer:
    case TRunAction::Play: break;
  }
  return 2;  // the window's runs are not answered here
}
