// tolvay: the viewer of the figure. Other programs drive it with motor commands over X11
// (tools/tolvay-send, docs/motor-channel.md).
#include <QAccessible>
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTextStream>
#include <QTimer>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <xcb/xcb.h>

#include "MotionDock.h"
#include "MotorPanel.h"
#include "ServoPanelText.h"
#include "ServoPort.h"
#include "Recording/Recording.h"
#include "Motion/MotionExport.h"
#include "AnimationBar.h"
#include "MotionRenderer.h"
#include "Platform/Errors.h"
#include "Platform/FileFolder.h"
#include "Platform/HeapSettings.h"
#include "Recorder.h"
#include "MotorMapFile.h"
#include "ModelImport.h"
#include "OpenGLDriverPreload.h"
#include "OutputFile.h"
#include "TolvayVersion.h"
#include "Unit1.h"
#include "JointStateChannel.h"
#include "UdpChannel.h"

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

struct TOptions {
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
  std::optional<QString> MotionPath; // opened in the motion editor
  TMotionOutput Motion;
  std::int64_t MaxFrames = cDefaultMaxFrames;
  bool MotionOption = false; // an option that only --play uses was given
  TModelFiles Model; // a user's model and map instead of the figure and its table
  bool PrintMotors = false;
  std::optional<std::string> PlayAnimation;
  std::optional<int> AnimationFrame;
};

[[noreturn]] void UsageError(const std::string& message)
{
  std::fprintf(stderr, "tolvay: %s\nTry 'tolvay --help'.\n", message.c_str());
  std::exit(2);
}

// A path option as the user meant it: a relative path is taken from the folder the command was
// run in, made absolute now, as the messages and the model's watcher name it.
std::filesystem::path AbsolutePath(const char* text)
{
  return std::filesystem::absolute(text).lexically_normal();
}

QString PathOption(const char* text) { return QString::fromLocal8Bit(AbsolutePath(text).c_str()); }

double Seconds(std::string_view option, const char* text)
{
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (end == text || *end != '\0' || !(value >= 0) || value > 1e6)
    UsageError(std::string(option) + ": '" + text + "' is not a number of seconds");
  return value;
}


int WholeNumber(std::string_view option, const char* text, int low, int high)
{
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < low || value > high)
    UsageError(std::string(option) + ": '" + text + "' is not a whole number from " + std::to_string(low) + " to " +
               std::to_string(high));
  return static_cast<int>(value);
}

QSize FrameSize(const char* text)
{
  const QStringList sides = QString::fromLocal8Bit(text).split(QLatin1Char('x'));
  if (sides.size() != 2)
    UsageError(std::string("--size: '") + text + "' is not WIDTHxHEIGHT");
  const auto side = [&](const QString& number) {
    return WholeNumber("--size", number.toLocal8Bit().constData(), 1, 8192);
  };
  return {side(sides[0]), side(sides[1])};
}

TOptions ParseArguments(int argc, char** argv)
{
  // Qt's parser gives the options the forms every Qt program takes (--opt VALUE, --opt=VALUE,
  // -- to end the options); help and version stay ours, so the help keeps its examples.
  const auto flag = [](const QString& name) { return QCommandLineOption(name); };
  const auto valued = [](const QString& name) { return QCommandLineOption(name, QString(), QStringLiteral("value")); };
  QCommandLineParser parser;
  parser.addOptions({QCommandLineOption(QStringList{QStringLiteral("h"), QStringLiteral("help")}), flag(QStringLiteral("version")),
                     flag(QStringLiteral("inspect")), flag(QStringLiteral("banner")), valued(QStringLiteral("screenshot")),
                     valued(QStringLiteral("screenshot-delay")), valued(QStringLiteral("quit-after")),
                     valued(QStringLiteral("model")), valued(QStringLiteral("add")), valued(QStringLiteral("motor-map")),
                     flag(QStringLiteral("print-motors")), flag(QStringLiteral("animation-bar")),
                     valued(QStringLiteral("play-animation")), valued(QStringLiteral("animation-frame")),
                     flag(QStringLiteral("stats")), valued(QStringLiteral("servo-port")),
                     valued(QStringLiteral("device-number")), valued(QStringLiteral("board")), valued(QStringLiteral("udp")), valued(QStringLiteral("joint-states")), flag(QStringLiteral("motors")),
                     valued(QStringLiteral("record")), valued(QStringLiteral("play")), valued(QStringLiteral("motion")), valued(QStringLiteral("frames")),
                     valued(QStringLiteral("video")), valued(QStringLiteral("contact-sheet")), valued(QStringLiteral("fps")),
                     valued(QStringLiteral("size")), flag(QStringLiteral("overwrite")), valued(QStringLiteral("max-frames")),
                     valued(QStringLiteral("package-path")), valued(QStringLiteral("xacro-arg"))});
  QStringList arguments;
  for (int i = 0; i < argc; ++i)
    arguments << QString::fromLocal8Bit(argv[i]);
  if (!parser.parse(arguments))
    UsageError(parser.errorText().toStdString());
  if (!parser.positionalArguments().isEmpty())
    UsageError("unknown argument '" + parser.positionalArguments().front().toStdString() + "'");
  if (parser.isSet(QStringLiteral("help"))) {
    std::fputs(HelpText, stdout);
    std::printf("\n%s--play and tolvay-send --replay read recordings of at most %zu MiB.\n", ModelLimitsText().c_str(),
                cMaxRecordingBytes >> 20);
    std::exit(0);
  }
  if (parser.isSet(QStringLiteral("version"))) {
    std::printf("tolvay %s\n", TolvayVersion);
    std::exit(0);
  }
  // The option's last value, as the program was given it.
  const auto has = [&](const char* name) { return parser.isSet(QString::fromLatin1(name)); };
  const auto text = [&](const char* name) { return parser.value(QString::fromLatin1(name)).toLocal8Bit(); };
  const auto option = [](const char* name) { return std::string("--") + name; };

  TOptions options;
  options.Form.Inspect = has("inspect");
  options.Form.Banner = has("banner");
  if (has("screenshot"))
    options.ScreenshotPath = PathOption(text("screenshot").constData());
  if (has("screenshot-delay"))
    options.ScreenshotDelay = Seconds("--screenshot-delay", text("screenshot-delay").constData());
  if (has("quit-after"))
    options.QuitAfter = Seconds("--quit-after", text("quit-after").constData());
  if (has("model"))
    options.Model.Model = PathOption(text("model").constData());
  for (const QString& added : parser.values(QStringLiteral("add")))
    options.Model.Added << PathOption(added.toLocal8Bit().constData());
  if (has("motor-map"))
    options.Model.MotorMap = PathOption(text("motor-map").constData());
  options.PrintMotors = has("print-motors");
  for (const QString& folder : parser.values(QStringLiteral("package-path")))
    ModelImportSettings().PackagePaths.push_back(AbsolutePath(folder.toLocal8Bit().constData()).string());
  for (const QString& argument : parser.values(QStringLiteral("xacro-arg"))) {
    const qsizetype assign = argument.indexOf(QStringLiteral(":="));
    if (assign <= 0)
      UsageError("--xacro-arg '" + argument.toStdString() + "': expected NAME:=VALUE");
    ModelImportSettings().XacroArgs.insert_or_assign(argument.left(assign).toStdString(), argument.mid(assign + 2).toStdString());
  }
  options.Form.AnimationBar = has("animation-bar");
  if (has("play-animation"))
    options.PlayAnimation = text("play-animation").toStdString();
  if (has("animation-frame"))
    options.AnimationFrame = WholeNumber(option("animation-frame"), text("animation-frame").constData(), 0, 1 << 30);
  options.Stats = has("stats");
  if (has("servo-port")) {
    const QByteArray path = text("servo-port");
    if (path.isEmpty())
      UsageError("--servo-port needs a path");
    options.ServoPort = AbsolutePath(path.constData());
  }
  if (has("device-number"))
    options.DeviceNumber = WholeNumber(option("device-number"), text("device-number").constData(), 0, 127);
  if (has("board")) {
    const QByteArray kind = text("board");
    const std::optional<TBoardKind> board = ParseBoardKind(kind.toStdString());
    if (!board)
      UsageError("--board: '" + kind.toStdString() + "' is not one of auto, maestro, ssc32, firmata, minissc");
    options.Board = *board;
  }
  if (has("joint-states")) {
    const QByteArray address = text("joint-states");
    options.JointStates = ParseUdpAddress(address.constData());
    if (!options.JointStates)
      UsageError("--joint-states: '" + address.toStdString() + "' is not [ADDRESS:]PORT with an IPv4 address");
  }
  if (has("udp")) {
    const QByteArray address = text("udp");
    options.Udp = ParseUdpAddress(address.constData());
    if (!options.Udp)
      UsageError("--udp: '" + address.toStdString() + "' is not [ADDRESS:]PORT with an IPv4 address");
  }
  options.Form.MotorPanel = has("motors");
  if (has("record"))
    options.RecordPath = PathOption(text("record").constData());
  if (has("play"))
    options.PlayPath = PathOption(text("play").constData());
  if (has("motion"))
    options.MotionPath = PathOption(text("motion").constData());
  if (has("frames"))
    options.Motion.FramesFolder = PathOption(text("frames").constData());
  if (has("video"))
    options.Motion.VideoPath = PathOption(text("video").constData());
  if (has("contact-sheet"))
    options.Motion.ContactSheetPath = PathOption(text("contact-sheet").constData());
  if (has("fps"))
    options.Motion.Fps = WholeNumber(option("fps"), text("fps").constData(), 1, 1000);
  if (has("size"))
    options.Motion.Size = FrameSize(text("size").constData());
  options.Motion.Overwrite = has("overwrite");
  if (has("max-frames"))
    options.MaxFrames = WholeNumber(option("max-frames"), text("max-frames").constData(), 1, 2000000000);
  options.MotionOption = has("fps") || has("size") || has("overwrite") || has("max-frames");
  const TMotionOutput& motion = options.Motion;
  const bool anyOutput = motion.FramesFolder || motion.VideoPath || motion.ContactSheetPath;
  if (options.PlayPath && options.MotionPath)
    UsageError("--motion opens the editor, which --play has no window for");
  if (options.PlayPath && !anyOutput)
    UsageError("--play needs --frames, --video or --contact-sheet");
  if (!options.PlayPath && (anyOutput || options.MotionOption))
    UsageError("--frames, --video, --contact-sheet, --fps, --size, --overwrite and --max-frames go with --play");
  if (!options.Model.Added.isEmpty() && options.Model.Model.isEmpty())
    UsageError("--add needs --model");
  if (options.AnimationFrame && !options.PlayAnimation)
    UsageError("--animation-frame needs --play-animation");
  if (options.PrintMotors) {
    try {
      const std::string json = options.Model.Model.isEmpty() ? BuiltInMotorMapJson() : StarterMotorMapJson(options.Model.Model);
      std::fputs(json.c_str(), stdout);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "tolvay: %s\n", LocatedMessage(error).c_str());
      std::exit(1);
    }
    std::exit(std::fflush(stdout) == 0 ? 0 : 1);
  }
  return options;
}

// The recording to play (a .motion file as its values at each frame of `fps`), or exits
// with its first error ("FILE:LINE: message"). A motion's model and map, relative to its
// folder, go into `model` where the command line named none.
std::vector<TRecordedCommand> ReadRecording(const QString& path, int fps, TModelFiles& model)
{
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "tolvay: cannot read %s: %s\n", qPrintable(path), qPrintable(file.errorString()));
    std::exit(1);
  }
  // Read no further than the limit: a larger file (or an endless pipe) is refused.
  const QByteArray text = file.read(static_cast<qint64>(cMaxRecordingBytes) + 1);
  if (static_cast<std::size_t>(text.size()) > cMaxRecordingBytes) {
    std::fprintf(stderr, "tolvay: cannot read %s: %s\n", qPrintable(path), RecordingTooLargeMessage().c_str());
    std::exit(1);
  }
  const std::string_view bytes(text.constData(), static_cast<std::size_t>(text.size()));
  if (path.endsWith(QStringLiteral(".motion"))) {
    try {
      const TMotion motion = ParseMotion(bytes, path.toStdString());
      const QDir folder = QFileInfo(path).absoluteDir();
      const auto beside = [&folder](const std::string& name) {
        return QDir::cleanPath(folder.absoluteFilePath(QString::fromStdString(name)));
      };
      if (model.Model.isEmpty() && model.MotorMap.isEmpty()) {
        if (!motion.Model.empty())
          model.Model = beside(motion.Model);
        if (!motion.Map.empty())
          model.MotorMap = beside(motion.Map);
      }
      return MotionToFrameRecording(motion, fps);
    } catch (const EMotionError& error) {
      std::fprintf(stderr, "tolvay: %s\n", LocatedMessage(error).c_str());
      std::exit(1);
    }
  }
  try {
    return ParseRecording(bytes);
  } catch (const ERecordingError& error) {
    std::fprintf(stderr, "tolvay: %s:%d: %s\n", qPrintable(path), error.Line, error.what());
    std::exit(1);
  }
}

long long RealtimeNanoseconds()
{
  using namespace std::chrono;
  return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
}

long long MonotonicNanoseconds()
{
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000000000LL + now.tv_nsec;
}

// CPU time of the whole process (every thread, the renderer's included).
long long ProcessCpuNanoseconds()
{
  timespec time{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &time);
  return time.tv_sec * 1000000000LL + time.tv_nsec;
}

// Frames between two frame-time lines of --stats.
constexpr long long FramesPerTimeLine = 100;

// VmHWM of this process in kB, or -1.
long long PeakResidentKilobytes()
{
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
    return -1;
  QTextStream lines(&status);
  for (QString line = lines.readLine(); !line.isNull(); line = lines.readLine())
    if (line.startsWith(QStringLiteral("VmHWM:")))
      return line.mid(6).trimmed().split(QLatin1Char(' ')).front().toLongLong();
  return -1;
}

// Frames drawn before a screenshot: the first ones may still show an unfinished window.
constexpr int FramesBeforeScreenshot = 3;

// Ends start-up with one line: what is missing, then the way out.
[[noreturn]] void NoDisplay(const std::string& missing, const char* wayOut = "without one, run it as: xvfb-run -a tolvay")
{
  std::fprintf(stderr, "tolvay: %s; %s\n", missing.c_str(), wayOut);
  std::exit(1);
}

// The viewer's window and its motor-command channel live on an X server through Qt's xcb
// platform. Checked before Qt starts, which would otherwise crash (another platform) or abort
// with advice about reinstalling (no display). Returns the connection, to be closed once Qt has
// its own: an X server whose last client leaves resets itself, and Qt's connection would wait
// for that (a few hundred ms on Xvfb, which usually has no other client).
xcb_connection_t* RequireX11Display()
{
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  if (!platform.isEmpty() && platform != "xcb" && !platform.startsWith("xcb:"))
    NoDisplay("needs an X11 display, which QT_QPA_PLATFORM=" + platform.toStdString() + " does not give",
              "unset QT_QPA_PLATFORM, and without a display run it as: xvfb-run -a tolvay");
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0')
    NoDisplay("needs an X11 display, but DISPLAY is not set");
  xcb_connection_t* connection = xcb_connect(display, nullptr);
  if (xcb_connection_has_error(connection) != 0) {
    xcb_disconnect(connection);
    NoDisplay(std::string("cannot open the X11 display '") + display + "'");
  }
  return connection;
}

} // namespace

// Buffers that Qt's D-Bus and font libraries keep for the process's life.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\nleak:libfontconfig.so\n"; }

int main(int argc, char** argv)
{
  const auto started = std::chrono::steady_clock::now();
  TOptions options = ParseArguments(argc, argv);
  // Checked before anything else starts, so a bad recording costs no display.
  const std::vector<TRecordedCommand> commands = options.PlayPath ? ReadRecording(*options.PlayPath, options.Motion.Fps, options.Model) : std::vector<TRecordedCommand>{};
  if (options.PlayPath) {
    const std::int64_t frames = FrameCount(commands, options.Motion.Fps);
    if (frames > options.MaxFrames) {
      std::fprintf(stderr, "tolvay: %s: rendering it takes %lld frames (%.0f s of motion at %d frames per second), over the limit of %lld; --max-frames raises it\n",
                   qPrintable(*options.PlayPath), static_cast<long long>(frames),
                   static_cast<double>(frames - 1) / options.Motion.Fps, options.Motion.Fps,
                   static_cast<long long>(options.MaxFrames));
      return 1;
    }
  }

  // The motor commands come over X11: use the xcb platform.
  xcb_connection_t* const displayCheck = RequireX11Display();
  // The software renderer allocates and clears a fresh vertex buffer of some hundred kB for the
  // figure in every frame. Above the default threshold malloc maps such blocks from the kernel
  // and unmaps them on free, so each frame paid for faulting in and zeroing new pages (about
  // 0.4 ms); kept in the heap, the same memory serves the next frame.
  ApplyHeapSettings({.mmapThreshold = 64 << 20, .trimThreshold = 128 << 20});
  // The software renderer splits each frame among rasteriser threads, one per core by default.
  // A frame of the window's view is small: rasterising it on the drawing thread itself, which
  // waits for the frame anyway, costs less than handing it to other threads and waking them:
  // about 0.3 ms of CPU per frame less than one rasteriser thread, which itself took 0.6 ms less
  // than one per core. The pictures are the same. --play, which draws frames of any size as fast
  // as it can, and a value the user set keep theirs.
  if (!options.PlayPath && qEnvironmentVariableIsEmpty("LP_NUM_THREADS"))
    qputenv("LP_NUM_THREADS", "0");
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "xcb");
  // Lives until the process ends: destroying it unloads Mesa's driver, whose leftovers a leak
  // checker (asan preset) then reports without a name to suppress them by.
  new QApplication(argc, argv);
  // The accessibility bridge connects to the session bus, and without one the bus library
  // starts one by forking a helper (from its own thread, while the caller waits). A fork while
  // the loading thread is inside the dynamic loader leaves the child with the loader's state
  // half-changed, and the child can hang before it runs the helper, the caller waiting for it
  // without end. Made here, before the loading thread starts, instead of at the first widget
  // text.
  QAccessible::isActive();
  // The driver loads while the window is built. Not earlier: loading a library holds the
  // loader's lock, and Qt, which loads its platform plugin first, would wait for it.
  StartLoadingOpenGLDriver();
  // Every return from here waits for the loading thread (see FinishLoadingOpenGLDriver).
  const struct TDriverLoaded {
    ~TDriverLoaded() { FinishLoadingOpenGLDriver(); }
  } driverLoaded;
  xcb_disconnect(displayCheck);
  QApplication::setApplicationName(QStringLiteral("tolvay"));
  QApplication::setApplicationVersion(QString::fromLatin1(TolvayVersion));

  if (options.PlayPath) {
    // Headless: the window's figure, never shown, drawn offscreen frame by frame.
    TFormOptions formOptions = options.Form;
    formOptions.MotorChannel = false;
    // Without a window a failure to load the figure (its pictures missing, say) ends the run
    // here, named, instead of failing every command after it.
    bool loaded = true;
    formOptions.OnException = [&loaded](const std::exception& error) {
      std::fprintf(stderr, "tolvay: cannot load the figure (pictures in %s): %s\n",
                   qPrintable(QDir::toNativeSeparators(QString::fromStdString(FileFolder()))), error.what());
      loaded = false;
    };
    TFormQMTR001 form(formOptions);
    form.OnException = nullptr;
    if (!loaded)
      return 1;
    // A model asked for and not loaded ends the run too (what is wrong is printed): frames of
    // the built-in figure are not what was asked for.
    if ((!options.Model.Model.isEmpty() || !options.Model.MotorMap.isEmpty()) &&
        (!form.ModelLoader().Open(options.Model) || !form.ModelLoader().ShowsWhatWasAsked()))
      return 1;
    // The frames' context is made at once: the driver is loaded by then, never by two threads
    // at the same time, and whatever its loading prints comes before the progress lines.
    FinishLoadingOpenGLDriver();
    return RenderMotion(form, commands, options.Motion);
  }

  // The channels are open before the window loads, so a refused path costs no start-up;
  // commands are read only once the event loop runs, when the window exists.
  TFormQMTR001* window = nullptr;
  const auto applyCommand = [&window](int motor, int value) { window->ApplyMotorCommand(motor, value); };
  std::unique_ptr<TServoPort> servoPort;
  std::unique_ptr<TUdpChannel> udp;
  std::unique_ptr<TJointStateChannel> jointStates;
  try {
    if (options.ServoPort) {
      servoPort = std::make_unique<TServoPort>(
          *options.ServoPort, [&window](int motor, double value, std::int64_t milliseconds) {
            window->ApplyMotorValue(motor, value, milliseconds);
          },
          options.DeviceNumber, options.Board);
      std::printf("servo port: %s -> %s\n", servoPort->Link().c_str(), servoPort->TerminalPath().c_str());
    }
    if (options.Udp) {
      udp = std::make_unique<TUdpChannel>(*options.Udp, applyCommand);
      std::printf("udp: %s\n", FormatUdpAddress(udp->Address()).c_str());
    }
    if (options.JointStates) {
      jointStates = std::make_unique<TJointStateChannel>(
          *options.JointStates, [&window](const std::vector<TJointState>& states, TBadInput& bad) { window->ApplyJointStates(states, bad); });
      std::printf("joint states: %s\n", FormatUdpAddress(jointStates->Address()).c_str());
    }
    std::fflush(stdout);
  } catch (const TChannelSetupError& error) {
    std::fprintf(stderr, "tolvay: %s\n", error.what());
    return 2;
  }

  TFormOptions formOptions = options.Form;
  formOptions.AnimationBar = formOptions.AnimationBar || options.PlayAnimation.has_value();
  TFormQMTR001 form(formOptions);
  window = &form;
  if (!options.Model.Model.isEmpty() || !options.Model.MotorMap.isEmpty())
    form.ModelLoader().Open(options.Model);
  TMotionDock& motionDock = InstallMotionDock(form);
  if (options.MotionPath) {
    // Its model and map unless the command line named others; a motion that cannot be read costs no window.
    std::string error;
    if (!motionDock.Open(*options.MotionPath, options.Model.Model.isEmpty() && options.Model.MotorMap.isEmpty(), &error)) {
      std::fprintf(stderr, "tolvay: %s\n", error.c_str());
      return 1;
    }
  }
  if (options.PlayAnimation &&
      !form.AnimationBar->ShowAnimation(*options.PlayAnimation, options.AnimationFrame.value_or(0), !options.AnimationFrame)) {
    std::fprintf(stderr, "tolvay: --play-animation: the model has no animation named \"%s\" (it has: %s)\n",
                 options.PlayAnimation->c_str(), qPrintable(form.AnimationBar->AnimationNames().join(QStringLiteral(", "))));
    return 2;
  }
  if (servoPort) {
    // The servo port reads pulse widths through each motor's calibration in the map.
    servoPort->SetCalibration(form.ModelLoader().MotorMap());
    form.ModelLoader().OnLoaded = [&form, &servoPort, shown = form.ModelLoader().OnLoaded] {
      if (shown)
        shown();
      servoPort->SetCalibration(form.ModelLoader().MotorMap());
    };
    // The panel shows where each motor is as a pulse width and an angle, and its target while
    // it moves; the text is made only when the panel shows it.
    auto values = std::make_shared<std::array<std::optional<double>, TServoMotion::cChannels>>();
    motionDock.SetTargetSource([&servoPort](int motor) -> std::optional<double> {
      if (motor < 0 || motor >= TServoMotion::cChannels)
        return std::nullopt;
      const TServoMotion& motion = servoPort->Board().Motion();
      return motion.Calibration(motor).ValueOf(motion.Target(motor));
    });
    form.MotorPanel->SetServoText([&form, &servoPort, values](int motor) {
      const TMappedMotor* mapped = form.ModelLoader().MotorMap().Find(static_cast<std::uint32_t>(motor));
      if (mapped == nullptr || motor >= TServoMotion::cChannels || !(*values)[static_cast<std::size_t>(motor)])
        return QString();
      const TServoMotion& motion = servoPort->Board().Motion();
      std::optional<double> target;
      if (motion.Position(motor) != motion.Target(motor))
        target = motion.Target(motor);
      return ServoPositionText(*mapped, *(*values)[static_cast<std::size_t>(motor)], target);
    });
    form.AddValueListener([&form, &servoPort, values](std::int32_t motor, double value, std::int64_t) {
      // the board follows what the figure shows, whichever channel moved it
      servoPort->FigureTook(motor, value);
      if (motor < 0 || motor >= TServoMotion::cChannels)
        return;
      (*values)[static_cast<std::size_t>(motor)] = value;
      form.MotorPanel->ServoChanged(motor);
    });
  }
  int exitCode = 0;
  const bool modelAsked = !options.Model.Model.isEmpty() || !options.Model.MotorMap.isEmpty();
  TRecorder* recorder = nullptr;
  if (options.RecordPath) {
    // The reason goes to standard error, and to the window once it is shown.
    recorder = new TRecorder(*options.RecordPath, [&form](const std::string& message) {
      std::fprintf(stderr, "tolvay: %s\n", message.c_str());
      std::fflush(stderr);
      if (form.isVisible())
        form.ShowException(Exception(message));
    }, &form);
    if (!recorder->Recording())
      return 1; // a file that cannot be written costs no window
    form.AddValueListener([recorder](std::int32_t motor, double value, std::int64_t milliseconds) {
      recorder->Record(motor, value, milliseconds);
    });
    CloseOnTerminationSignals(form);
  }

  bool firstFrame = true;
  long long linedFrames = 0, linedCpu = 0, linedWall = 0;  // at the last frame-time line
  bool screenshotScheduled = false;
  bool screenshotDone = !options.ScreenshotPath.has_value();
  bool quitRequested = false;
  const auto saveScreenshot = [&] {
    const QImage picture = GrabWindowPicture(form);
    if (const QString reason = WritePng(picture, *options.ScreenshotPath); reason.isEmpty()) {
      std::printf("screenshot %s\n", qPrintable(*options.ScreenshotPath));
    } else {
      std::fprintf(stderr, "tolvay: cannot save the screenshot to %s: %s\n", qPrintable(*options.ScreenshotPath), qPrintable(reason));
      exitCode = 1;
    }
    std::fflush(stdout);
    screenshotDone = true;
    if (quitRequested)
      form.close();
  };
  // The launch ends when the first frame is on the screen.
  form.SceneViewer1->OnFrameSwapped = [&] {
    if (firstFrame && options.Stats) {
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
      std::printf("first-frame %lld ns (%.1f ms after main)\n", RealtimeNanoseconds(), ms);
      std::fflush(stdout);
    }
    firstFrame = false;
  };
  form.SceneViewer1->OnFrameRendered = [&] {
    // What a frame costs: the process's CPU time and the wall time per frame since the last line.
    const long long frames = form.SceneViewer1->Viewer().FramesRendered();
    if (options.Stats && (linedFrames == 0 || frames - linedFrames >= FramesPerTimeLine)) {
      const long long cpu = ProcessCpuNanoseconds(), wall = RealtimeNanoseconds();
      if (linedFrames > 0) {
        const double count = static_cast<double>(frames - linedFrames);
        std::printf("frame-time %lld frames: %.3f ms CPU, %.3f ms apart\n", frames - linedFrames,
                    static_cast<double>(cpu - linedCpu) / count / 1e6, static_cast<double>(wall - linedWall) / count / 1e6);
        std::fflush(stdout);
      }
      linedFrames = frames, linedCpu = cpu, linedWall = wall;
    }
    // A view that draws only when something changes is asked for the frames the screenshot waits for.
    if (!screenshotDone && form.SceneViewer1->Viewer().FramesRendered() < FramesBeforeScreenshot)
      form.SceneViewer1->RequestFrame();
    if (!screenshotDone && !screenshotScheduled && form.SceneViewer1->Viewer().FramesRendered() >= FramesBeforeScreenshot) {
      screenshotScheduled = true;
      // Taken from the event loop, not from inside the frame being drawn.
      QTimer::singleShot(static_cast<int>(options.ScreenshotDelay * 1000), &form, saveScreenshot);
    }
  };
  if (options.Stats)
    form.OnCommandHandled = [](std::int64_t count) {
      if (count % 10000 == 0) {
        std::printf("commands %lld %lld ns\n", static_cast<long long>(count), RealtimeNanoseconds());
        std::fflush(stdout);
      }
    };
  if (options.Stats)
    form.AddCommandListener([&form](std::int32_t motor, std::int32_t value) {
      if (motor == 3) {
        std::printf("probe %d %lld %lld\n", value, MonotonicNanoseconds(), static_cast<long long>(form.CommandsReceived()));
        std::fflush(stdout);
      }
    });
  if (options.QuitAfter)
    QTimer::singleShot(static_cast<int>(*options.QuitAfter * 1000), &form, [&] {
      // A screenshot still to come is taken first.
      quitRequested = true;
      if (screenshotDone)
        form.close();
    });

  form.show();
  const int loopResult = QApplication::exec();
  // A recording that failed (now or earlier) fails the run.
  if (recorder != nullptr) {
    recorder->Flush();
    if (!recorder->Recording())
      exitCode = 1;
  }
  // A model asked for that is not on screen at the end (it failed to load, or draws nothing
  // as its meshes are missing) fails the run; the reason was printed when it was read.
  if (modelAsked && !form.ModelLoader().ShowsWhatWasAsked())
    exitCode = 1;
  if (options.Stats)
    std::printf("peak-rss-kb %lld\n", PeakResidentKilobytes());
  return loopResult != 0 ? loopResult : exitCode;
}
