// tolvay: the viewer of the figure. Other programs drive it with motor commands over X11
// (tools/tolvay-send, docs/motor-channel.md).
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTextStream>
#include <QTimer>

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

#include "ServoPort.h"
#include "Figure/Recording.h"
#include "MotionRenderer.h"
#include "Platform/Errors.h"
#include "Platform/HeapSettings.h"
#include "Recorder.h"
#include "MotorMapFile.h"
#include "ModelImport.h"
#include "OpenGLDriverPreload.h"
#include "Unit1.h"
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
from the folder of the executable.

Options:
  --inspect                 show the inspection controls (skeleton overlay
                            switch, bone index with the bone's name and angles,
                            and a button that writes edited angles back)
  --screenshot PATH         save a PNG picture of the window's client area to
                            PATH (relative to the folder the command runs in)
                            once its first frames are drawn
  --screenshot-delay SECS   wait that long after the first frames before taking
                            the screenshot (default 0)
  --quit-after SECS         close the window after that many seconds (after the
                            screenshot, when one is still to be taken)
  --servo-port PATH         also act as a servo board on a serial port: make
                            PATH a symbolic link to a new pseudo-terminal that
                            takes 3-byte frames (0xFF, motor, value) and
                            "MOTOR VALUE" lines, e.g. echo 2 191 > PATH
  --udp [ADDRESS:]PORT      also take commands in UDP datagrams on PORT (0: a
                            free port, printed), on 127.0.0.1 unless ADDRESS is
                            given (0.0.0.0: every interface). There is no
                            authentication: anyone who reaches the port can
                            move the figure
  --motors                  show the motor panel: a slider and a spin box per
                            motor (the key M or the view's right-click menu
                            shows and hides it)
  --record FILE             write every applied command to FILE as lines
                            "MILLISECONDS MOTOR VALUE" after a '#' header
                            (tolvay-send --replay FILE plays it back)
  --play FILE               render the recording FILE without a window and
                            exit: frame k shows every command at or before
                            k * 1000 / FPS ms, up to the last command. Needs
                            at least one of:
    --frames DIR            write DIR/frame-00000.png, frame-00001.png, ...
    --video FILE.mp4        pipe the frames to ffmpeg and write a video
    --contact-sheet FILE    write one PNG of evenly spaced frames in a grid
    --fps N                 frames per second of motion (default 30)
    --size WxH              frame size in pixels (default 408x377, the
                            window's view)
  --model FILE              show the model FILE instead of the figure: SMD,
                            glsm, a URDF robot (.urdf) or a glTF 2.0 character
                            (.gltf, .glb); its textures are read from its folder
  --add FILE                add an animation file to the model (repeatable)
  --motor-map MAP           drive the model through the motor map MAP (JSON;
                            see --print-motors); without one the figure's table
                            drives joints by bone number and the position
  --print-motors            write the figure's motor map as JSON and exit; with
                            --model, that model's starter map (for a URDF
                            robot one motor per movable joint, in file order)
  --package-path DIR        look for a URDF's package://NAME/... meshes in
                            DIR/NAME (repeatable; by default the folders above
                            the URDF file)
  --stats                   print timings to standard output: when the first
                            frame is drawn, every 10000th motor command, the CPU
                            time per frame every 100 frames, each command to
                            motor 3 (which moves nothing) as "probe VALUE NS
                            COUNT" with its CLOCK_MONOTONIC time and the
                            commands so far, and the peak memory at exit
  -h, --help                show this help and exit

Mouse wheel: zoom; R or a double-click: the camera back to its start; F: frame
the whole figure.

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
  std::optional<sockaddr_in> Udp;
  std::optional<QString> RecordPath;
  std::optional<QString> PlayPath;
  TMotionOutput Motion;
  bool MotionOption = false; // an option that only --play uses was given
  TModelFiles Model; // a user's model and map instead of the figure and its table
  bool PrintMotors = false;
};

[[noreturn]] void UsageError(const std::string& message)
{
  std::fprintf(stderr, "tolvay: %s\nTry 'tolvay --help'.\n", message.c_str());
  std::exit(2);
}

// A path option as the user meant it: a relative path is taken from the folder the command was
// run in, made absolute now because start-up later makes the executable's folder the current one.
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
  TOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    const auto value = [&]() -> const char* {
      if (i + 1 >= argc)
        UsageError(std::string(argument) + " needs a value");
      return argv[++i];
    };
    if (argument == "-h" || argument == "--help") {
      std::fputs(HelpText, stdout);
      std::exit(0);
    } else if (argument == "--inspect") {
      options.Form.Inspect = true;
    } else if (argument == "--screenshot") {
      options.ScreenshotPath = PathOption(value());
    } else if (argument == "--screenshot-delay") {
      options.ScreenshotDelay = Seconds(argument, value());
    } else if (argument == "--quit-after") {
      options.QuitAfter = Seconds(argument, value());
    } else if (argument == "--model") {
      options.Model.Model = PathOption(value());
    } else if (argument == "--add") {
      options.Model.Added << PathOption(value());
    } else if (argument == "--motor-map") {
      options.Model.MotorMap = PathOption(value());
    } else if (argument == "--print-motors") {
      options.PrintMotors = true;
    } else if (argument == "--package-path") {
      ModelImportSettings().PackagePaths.push_back(AbsolutePath(value()).string());
    } else if (argument == "--stats") {
      options.Stats = true;
    } else if (argument == "--servo-port") {
      const char* path = value();
      if (*path == '\0')
        UsageError("--servo-port needs a path");
      options.ServoPort = AbsolutePath(path);
    } else if (argument == "--udp") {
      const char* address = value();
      options.Udp = ParseUdpAddress(address);
      if (!options.Udp)
        UsageError(std::string("--udp: '") + address + "' is not [ADDRESS:]PORT with an IPv4 address");
    } else if (argument == "--motors") {
      options.Form.MotorPanel = true;
    } else if (argument == "--record") {
      options.RecordPath = PathOption(value());
    } else if (argument == "--play") {
      options.PlayPath = PathOption(value());
    } else if (argument == "--frames") {
      options.Motion.FramesFolder = PathOption(value());
    } else if (argument == "--video") {
      options.Motion.VideoPath = PathOption(value());
    } else if (argument == "--contact-sheet") {
      options.Motion.ContactSheetPath = PathOption(value());
    } else if (argument == "--fps") {
      options.Motion.Fps = WholeNumber(argument, value(), 1, 1000);
      options.MotionOption = true;
    } else if (argument == "--size") {
      options.Motion.Size = FrameSize(value());
      options.MotionOption = true;
    } else {
      UsageError("unknown argument '" + std::string(argument) + "'");
    }
  }
  const TMotionOutput& motion = options.Motion;
  const bool anyOutput = motion.FramesFolder || motion.VideoPath || motion.ContactSheetPath;
  if (options.PlayPath && !anyOutput)
    UsageError("--play needs --frames, --video or --contact-sheet");
  if (!options.PlayPath && (anyOutput || options.MotionOption))
    UsageError("--frames, --video, --contact-sheet, --fps and --size go with --play");
  if (!options.Model.Added.isEmpty() && options.Model.Model.isEmpty())
    UsageError("--add needs --model");
  if (options.PrintMotors) {
    // The figure's map, or the model's starter map (a robot's joints in the file's order).
    try {
      const std::string json = options.Model.Model.isEmpty() ? BuiltInMotorMapJson()
                                                               : ModelMotorMapJson(options.Model.Model.toStdString());
      std::fputs(json.c_str(), stdout);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "tolvay: %s\n", LocatedMessage(error).c_str());
      std::exit(1);
    }
    std::exit(0);
  }
  return options;
}

// The recording to play, or exits with its first error ("FILE:LINE: message").
std::vector<TRecordedCommand> ReadRecording(const QString& path)
{
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "tolvay: cannot read %s: %s\n", qPrintable(path), qPrintable(file.errorString()));
    std::exit(1);
  }
  const QByteArray text = file.readAll();
  try {
    return ParseRecording(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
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
// with advice about reinstalling (no display).
void RequireX11Display()
{
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  if (!platform.isEmpty() && platform != "xcb" && !platform.startsWith("xcb:"))
    NoDisplay("needs an X11 display, which QT_QPA_PLATFORM=" + platform.toStdString() + " does not give",
              "unset QT_QPA_PLATFORM, and without a display run it as: xvfb-run -a tolvay");
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0')
    NoDisplay("needs an X11 display, but DISPLAY is not set");
  xcb_connection_t* connection = xcb_connect(display, nullptr);
  const bool reachable = xcb_connection_has_error(connection) == 0;
  xcb_disconnect(connection);
  if (!reachable)
    NoDisplay(std::string("cannot open the X11 display '") + display + "'");
}

} // namespace

// Buffers that Qt's D-Bus and font libraries keep for the process's life.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\nleak:libfontconfig.so\n"; }

int main(int argc, char** argv)
{
  const auto started = std::chrono::steady_clock::now();
  const TOptions options = ParseArguments(argc, argv);
  // Checked before anything else starts, so a bad recording costs no display.
  const std::vector<TRecordedCommand> commands = options.PlayPath ? ReadRecording(*options.PlayPath) : std::vector<TRecordedCommand>{};

  // The motor commands come over X11: use the xcb platform.
  RequireX11Display();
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
  StartLoadingOpenGLDriver();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "xcb");
  // Lives until the process ends: destroying it unloads Mesa's driver, whose leftovers a leak
  // checker (asan preset) then reports without a name to suppress them by.
  new QApplication(argc, argv);
  QApplication::setApplicationName(QStringLiteral("tolvay"));

  if (options.PlayPath) {
    // Headless: the window's figure, never shown, drawn offscreen frame by frame.
    TFormOptions formOptions = options.Form;
    formOptions.MotorChannel = false;
    TFormQMTR001 form(formOptions);
    if (!options.Model.Model.isEmpty() || !options.Model.MotorMap.isEmpty())
      form.ModelLoader().Open(options.Model);
    return RenderMotion(form, commands, options.Motion);
  }

  // The channels are open before the window loads, so a refused path costs no start-up;
  // commands are read only once the event loop runs, when the window exists.
  TFormQMTR001* window = nullptr;
  const auto applyCommand = [&window](int motor, int value) { window->ApplyMotorCommand(motor, value); };
  std::unique_ptr<TServoPort> servoPort;
  std::unique_ptr<TUdpChannel> udp;
  try {
    if (options.ServoPort) {
      servoPort = std::make_unique<TServoPort>(*options.ServoPort, applyCommand);
      std::printf("servo port: %s -> %s\n", servoPort->Link().c_str(), servoPort->TerminalPath().c_str());
    }
    if (options.Udp) {
      udp = std::make_unique<TUdpChannel>(*options.Udp, applyCommand);
      std::printf("udp: %s\n", FormatUdpAddress(udp->Address()).c_str());
    }
    std::fflush(stdout);
  } catch (const TChannelSetupError& error) {
    std::fprintf(stderr, "tolvay: %s\n", error.what());
    return 2;
  }

  TFormQMTR001 form(options.Form);
  window = &form;
  if (!options.Model.Model.isEmpty() || !options.Model.MotorMap.isEmpty())
    form.ModelLoader().Open(options.Model);
  int exitCode = 0;
  if (options.RecordPath) {
    auto* recorder = new TRecorder(*options.RecordPath, [&form](const std::string& message) {
      form.ShowException(Exception(message));
    }, &form);
    form.AddCommandListener([recorder](std::int32_t motor, std::int32_t value) { recorder->Record(motor, value); });
    CloseOnTerminationSignals(form);
  }

  bool firstFrame = true;
  long long linedFrames = 0, linedCpu = 0, linedWall = 0;  // at the last frame-time line
  bool screenshotScheduled = false;
  bool screenshotDone = !options.ScreenshotPath.has_value();
  bool quitRequested = false;
  const auto saveScreenshot = [&] {
    const QImage picture = GrabWindowPicture(form);
    if (picture.save(*options.ScreenshotPath, "PNG")) {
      std::printf("screenshot %s\n", qPrintable(*options.ScreenshotPath));
    } else {
      std::fprintf(stderr, "tolvay: cannot save the screenshot to %s\n", qPrintable(*options.ScreenshotPath));
      exitCode = 1;
    }
    std::fflush(stdout);
    screenshotDone = true;
    if (quitRequested)
      form.close();
  };
  form.SceneViewer1->OnFrameRendered = [&] {
    if (firstFrame && options.Stats) {
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
      std::printf("first-frame %lld ns (%.1f ms after main)\n", RealtimeNanoseconds(), ms);
      std::fflush(stdout);
    }
    firstFrame = false;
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
  if (options.Stats)
    std::printf("peak-rss-kb %lld\n", PeakResidentKilobytes());
  return loopResult != 0 ? loopResult : exitCode;
}
