// tolvay-send: sends motor commands to the tolvay viewer: as X11 client messages to its window,
// as servo-board frames into its serial port, or as text lines in UDP datagrams.
// The wire formats are described in docs/motor-channel.md.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Recording/DecimalInteger.h"
#include "Recording/ShownText.h"
#include "Recording/TextFields.h"
#include "Motion/MotionExport.h"
#include "Replay.h"
#include "TolvayVersion.h"

namespace {

constexpr const char* WindowClass = "TFormQMTR001";
constexpr const char* MessageAtomName = "_QMTR_MESSAGE";
constexpr long MotorCommandMessage = 0x1401;

constexpr int ExitFailure = 1;  // no display, no window, X error
constexpr int ExitUsage = 2;    // bad arguments or input

constexpr const char* HelpText =
    R"(Usage: tolvay-send [--window ID] MOTOR VALUE [MOTOR VALUE ...]
       tolvay-send [--window ID] -
       tolvay-send (--serial PATH | --udp HOST:PORT) (MOTOR VALUE ... | -)
       tolvay-send [--window ID] --replay FILE [--speed X] [--loop]
       tolvay-send --udp HOST:PORT --joints NAME=VALUE ...
       tolvay-send --export recording|ssc32|maestro|arduino FILE.motion
       tolvay-send --import FILE [--tolerance X]

Sends motor commands to the tolvay viewer, over X11 unless --serial or --udp
says otherwise. Each command sets one motor
(0 to 25 on the figure, up to 254 with a motor map) to a value (0 to 255, 127
is the centre); commands are absolute and
the viewer carries them out one at a time in the order given.

Arguments:
  MOTOR VALUE ...  commands as pairs of integers. Any 32-bit signed values are
                   passed on as given (over a serial port only 0 to 254); the
                   viewer decides what they mean and ignores motors its map
                   does not name. A motor outside 0 to 254 or a value
                   outside 0 to 255 is sent with a warning on stderr.
  -                read the commands from standard input instead, one
                   "MOTOR VALUE" per line (blank lines are skipped), and send
                   them as fast as the channel takes them; each chunk read is
                   flushed at once, so a controller may also write commands one
                   by one into a pipe. "#" starts a comment.

  --replay FILE    send the recording FILE (written by tolvay --record: lines
                   "MILLISECONDS MOTOR VALUE", '#' lines skipped) with its
                   timing. The whole file is checked first: a malformed line
                   sends nothing and names its line number.
                   A FILE ending in .motion is a motion (docs/motion.md),
                   sent as its values every 20 ms and at its keys.
  --speed X        with --replay: play X times as fast (0.5 is half speed)
  --loop           with --replay: start again after the last command, until
                   the program is stopped

  --export FORMAT FILE.motion
                   write the motion to standard output as FORMAT: recording
                   (for --replay and tolvay --play), ssc32 (TIME<tab>COMMAND
                   lines of SSC-32 group moves), maestro (a Maestro script) or
                   arduino (a sketch for the Servo library); nothing is sent
  --import FILE    write the recording FILE to standard output as a motion,
                   its commands thinned to the keys that keep within the
                   tolerance of what they held
  --tolerance X    with --import: in motor value steps (default 1)

Options:
  --window ID      send to the X window ID (decimal or 0x hexadecimal) instead
                   of searching the window tree for the first viewable window
                   of class TFormQMTR001 (or, when none is viewable, a
                   minimised one, with a note on stderr); --window=ID works
                   as well
  --serial PATH    write 3-byte servo-board frames (0xFF, motor, value) to the
                   serial port PATH, e.g. the link made by tolvay --servo-port;
                   motors and values outside 0 to 254 are refused, since the
                   frames cannot carry them
  --udp HOST:PORT  send "MOTOR VALUE" lines in UDP datagrams (many commands
                   per datagram) to a viewer started with tolvay --udp; PORT
                   is a number from 1 to 65535. Paced: 32 datagrams at once,
                   then one a millisecond (about 140,000 commands a second);
                   more than one datagram is counted on standard error, as
                   UDP does not report those a busy receiver drops
  --joints         with --udp: the arguments are NAME=VALUE joint states (a
                   robot's joint in radians, or metres when it slides; BONE.x,
                   BONE.y or BONE.z for a bone's angle), sent as one datagram
                   of "NAME VALUE" lines to a viewer started with tolvay
                   --joint-states
  -h, --help       show this help and exit
  --version        show the version and exit
  --               end of options

Exit status: 0 when every command was sent; 1 when there is no display, no
viewer window, or the X server reported an error, or the serial port or UDP
address cannot be opened or written; 2 for bad arguments or input.

Examples:
  tolvay-send 2 191 16 127        motor 2 to 191, then motor 16 to 127
  printf '24 0\n25 255\n' | tolvay-send -
  tolvay-send --replay wave.txt --speed 2 --loop
  tolvay-send --export ssc32 walk.motion > walk.ssc32
  tolvay-send --window 0x1a00007 19 127
  tolvay-send --serial /tmp/tolvay-servo 1 191 1 127
  tolvay-send --udp 127.0.0.1:5555 - < commands.txt
  tolvay-send --udp 127.0.0.1:5556 --joints shoulder=0.5 slide=0.02
)";

// A failure that ends the program: its message goes to stderr, its code is the exit status.
struct TFailure {
  std::string Message;
  int Code;
};

struct TCommand {
  std::int32_t Motor;
  std::int32_t Value;
};

struct TOptions {
  bool Help = false;
  bool Version = false;
  bool FromStandardInput = false;
  std::optional<Window> TargetWindow;
  std::optional<std::string> SerialPath;
  std::optional<std::string> UdpTarget;  // HOST:PORT
  std::vector<TCommand> Commands;
  std::optional<std::string> ReplayPath;
  TReplayOptions Replay;
  // --joints: joint states by name instead of motor commands, as "NAME VALUE" lines.
  bool Joints = false;
  std::vector<std::string> JointLines;
  // --export FORMAT FILE and --import FILE: a file turned into another, written to stdout.
  std::optional<std::string> ExportFormat;
  std::optional<std::string> ExportPath;
  std::optional<std::string> ImportPath;
  double Tolerance = 1;
  bool ToleranceGiven = false;
};

// An argument or path in quotes, its control bytes escaped (\xNN) so none reaches the terminal raw.
std::string Quoted(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    quoted += byte < 0x20 || byte == 0x7F ? ShownText(std::string_view(&c, 1)) : std::string(1, c);
  }
  return quoted + "'";
}

// A piece of input (a line or a field of it, which may be huge or hostile) in quotes, as
// ShownText shows it: escaped and cut to 40 characters.
std::string QuotedInput(std::string_view text) { return "'" + ShownText(text) + "'"; }

std::string Hex(unsigned long value) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%lx", value);
  return text;
}

// A decimal 32-bit signed integer with an optional sign; nothing else may follow.
std::optional<std::int32_t> ParseInteger(std::string_view text) { return ParseDecimal<std::int32_t>(text); }

std::int32_t ParseIntegerOrFail(std::string_view text, const std::string& where = {}) {
  if (const auto value = ParseInteger(text)) return *value;
  throw TFailure{where + QuotedInput(text) + " is not a valid integer value", ExitUsage};
}

// A window id in decimal or 0x hexadecimal; X ids are non-zero and fit in 32 bits.
Window ParseWindowId(std::string_view text) {
  int base = 10;
  std::string_view digits = text;
  if (digits.starts_with("0x") || digits.starts_with("0X")) {
    base = 16;
    digits.remove_prefix(2);
  }
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size() || value == 0)
    throw TFailure{Quoted(text) + " is not a valid window id", ExitUsage};
  return value;
}

TOptions ParseArguments(int argc, char** argv) {
  TOptions options;
  std::vector<std::string_view> operands;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    const bool looksLikeOption =
        argument.size() > 1 && argument[0] == '-' && !(argument[1] >= '0' && argument[1] <= '9');
    if (optionsEnded || !looksLikeOption) {
      operands.push_back(argument);
    } else if (argument == "--") {
      optionsEnded = true;
    } else if (argument == "-h" || argument == "--help") {
      options.Help = true;
      return options;
    } else if (argument == "--version") {
      options.Version = true;
      return options;
    } else if (argument == "--window") {
      if (i + 1 >= argc) throw TFailure{"option '--window' needs a window id", ExitUsage};
      options.TargetWindow = ParseWindowId(argv[++i]);
    } else if (argument == "--replay" || argument == "--speed") {
      if (i + 1 >= argc) throw TFailure{"option " + Quoted(argument) + " needs a value", ExitUsage};
      const std::string_view value = argv[++i];
      if (argument == "--replay")
        options.ReplayPath = value;
      else if (!ParseReplaySpeed(value, options.Replay.Speed))
        throw TFailure{Quoted(value) + " is not a valid speed (a number above 0)", ExitUsage};
    } else if (argument == "--export") {
      if (i + 2 >= argc) throw TFailure{"option '--export' needs a format and a motion file", ExitUsage};
      const std::string_view format = argv[++i];
      if (format != "recording" && format != "ssc32" && format != "maestro" && format != "arduino")
        throw TFailure{Quoted(format) + " is not an export format (recording, ssc32, maestro or arduino)", ExitUsage};
      options.ExportFormat = format;
      options.ExportPath = argv[++i];
    } else if (argument == "--import" || argument == "--tolerance") {
      if (i + 1 >= argc) throw TFailure{"option " + Quoted(argument) + " needs a value", ExitUsage};
      const std::string_view value = argv[++i];
      if (argument == "--import") {
        options.ImportPath = value;
      } else {
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), options.Tolerance);
        if (value.empty() || error != std::errc{} || end != value.data() + value.size() ||
            !std::isfinite(options.Tolerance) || options.Tolerance < 0)
          throw TFailure{Quoted(value) + " is not a valid tolerance (a number from 0)", ExitUsage};
        options.ToleranceGiven = true;
      }
    } else if (argument == "--loop") {
      options.Replay.Loop = true;
    } else if (argument == "--joints") {
      options.Joints = true;
    } else if (argument.starts_with("--window=")) {
      options.TargetWindow = ParseWindowId(argument.substr(std::strlen("--window=")));
    } else if (argument == "--serial" || argument == "--udp") {
      if (i + 1 >= argc)
        throw TFailure{"option " + Quoted(argument) + " needs " + (argument == "--serial" ? "a path" : "HOST:PORT"),
                       ExitUsage};
      (argument == "--serial" ? options.SerialPath : options.UdpTarget) = argv[++i];
    } else {
      throw TFailure{"unknown option " + Quoted(argument) + " (try 'tolvay-send --help')", ExitUsage};
    }
  }

  if (options.ExportPath || options.ImportPath) {
    if (options.ExportPath && options.ImportPath) throw TFailure{"--export and --import exclude each other", ExitUsage};
    if (!operands.empty() || options.ReplayPath || options.Joints || options.TargetWindow || options.SerialPath ||
        options.UdpTarget || options.Replay.Loop || options.Replay.Speed != 1)
      throw TFailure{std::string(options.ExportPath ? "--export" : "--import") + " takes no other arguments or options",
                     ExitUsage};
    if (options.ToleranceGiven && !options.ImportPath) throw TFailure{"--tolerance goes with --import", ExitUsage};
    return options;
  }
  if (options.ToleranceGiven) throw TFailure{"--tolerance goes with --import", ExitUsage};
  if ((options.TargetWindow.has_value() + options.SerialPath.has_value() + options.UdpTarget.has_value()) > 1)
    throw TFailure{"--window, --serial and --udp exclude each other", ExitUsage};
  if (options.Joints) {
    if (!options.UdpTarget)
      throw TFailure{"--joints needs --udp HOST:PORT (the port of tolvay --joint-states)", ExitUsage};
    if (options.ReplayPath) throw TFailure{"--joints cannot be combined with --replay", ExitUsage};
    if (operands.empty()) throw TFailure{"--joints needs NAME=VALUE arguments", ExitUsage};
    // Every argument is checked before anything is sent.
    for (const std::string_view operand : operands) {
      const std::size_t equals = operand.rfind('=');
      const std::string_view name = operand.substr(0, equals == std::string_view::npos ? 0 : equals);
      const bool plainName =
          !name.empty() && name.find_first_of(" \t\r\n") == std::string_view::npos && name[0] != '#' && name[0] != '{';
      double value = 0;
      const std::string_view number =
          equals == std::string_view::npos ? std::string_view{} : operand.substr(equals + 1);
      const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
      if (!plainName || number.empty() || error != std::errc{} || end != number.data() + number.size() ||
          !std::isfinite(value))
        throw TFailure{QuotedInput(operand) + " is not NAME=VALUE (a joint or BONE.x|y|z, a number)", ExitUsage};
      options.JointLines.push_back(std::string(name) + " " + std::string(number) + "\n");
    }
    return options;
  }
  if (options.ReplayPath) {
    if (!operands.empty()) throw TFailure{"--replay cannot be combined with commands", ExitUsage};
    return options;
  }
  if (options.Replay.Loop || options.Replay.Speed != 1)
    throw TFailure{"--speed and --loop go with --replay", ExitUsage};
  if (operands.size() == 1 && operands[0] == "-") {
    options.FromStandardInput = true;
    return options;
  }
  for (const std::string_view operand : operands)
    if (operand == "-") throw TFailure{"'-' cannot be combined with MOTOR VALUE arguments", ExitUsage};
  if (operands.empty()) throw TFailure{"no commands given (try 'tolvay-send --help')", ExitUsage};

  // Every argument is checked before anything is sent, so a typo sends nothing.
  for (std::size_t i = 0; i < operands.size(); i += 2) {
    const std::int32_t motor = ParseIntegerOrFail(operands[i]);
    if (i + 1 == operands.size()) throw TFailure{"motor " + QuotedInput(operands[i]) + " has no value", ExitUsage};
    options.Commands.push_back({motor, ParseIntegerOrFail(operands[i + 1])});
  }
  return options;
}

// X errors arrive asynchronously; the handler keeps the first one and the program checks after a sync.
std::optional<XErrorEvent> FirstXError;

int RecordXError(Display*, XErrorEvent* error) {
  if (!FirstXError) FirstXError = *error;
  return 0;
}

struct TDisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
using TDisplay = std::unique_ptr<Display, TDisplayCloser>;

TDisplay OpenDisplay() {
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') throw TFailure{"cannot open the X display: DISPLAY is not set", ExitFailure};
  TDisplay display(XOpenDisplay(name));
  if (!display) throw TFailure{"cannot open the X display " + Quoted(name), ExitFailure};
  XSetErrorHandler(RecordXError);
  return display;
}

std::string ClassOf(Display* display, Window window) {
  XClassHint hint{};
  if (!XGetClassHint(display, window, &hint)) return {};
  std::string result = hint.res_class ? hint.res_class : "";
  XFree(hint.res_name);
  XFree(hint.res_class);
  return result;
}

// Depth first through the tree: window managers put client windows inside frame windows.
// The first viewable window of the class wins; the first one that is not viewable (minimised,
// or inside an unmapped frame) is kept in `hidden` in case no viewable one exists.
std::optional<Window> FindViewer(Display* display, Window window, const char* windowClass, bool parentViewable,
                                 std::optional<Window>& hidden) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) return std::nullopt;
  const bool viewable = parentViewable && attributes.map_state == IsViewable;
  if (ClassOf(display, window) == windowClass) {
    if (viewable) return window;
    if (!hidden) hidden = window;
    return std::nullopt;
  }

  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, window, &root, &parent, &children, &count)) return std::nullopt;
  const std::unique_ptr<Window, int (*)(void*)> childList(children, XFree);
  for (unsigned i = 0; i < count; ++i)
    if (const auto found = FindViewer(display, children[i], windowClass, viewable, hidden)) return found;
  return std::nullopt;
}

Window FindViewerWindow(Display* display) {
  std::optional<Window> found, hidden;
  for (int screen = 0; screen < ScreenCount(display) && !found; ++screen)
    found = FindViewer(display, RootWindow(display, screen), WindowClass, true, hidden);
  // Windows may vanish while the tree is walked; those errors mean "not this one".
  XSync(display, False);
  FirstXError.reset();
  if (!found && hidden) {
    // A minimised viewer still takes commands; they show once it is shown again.
    std::fprintf(stderr, "tolvay-send: the viewer's window %s is minimised or hidden; sending to it anyway\n",
                 Hex(*hidden).c_str());
    return *hidden;
  }
  if (!found)
    throw TFailure{std::string("no window of class ") + WindowClass + " found (is tolvay running?)", ExitFailure};
  return *found;
}

Window CheckWindowExists(Display* display, Window window) {
  XWindowAttributes attributes;
  const bool exists = XGetWindowAttributes(display, window, &attributes) != 0;
  XSync(display, False);
  FirstXError.reset();
  if (!exists) throw TFailure{"there is no window " + Hex(window) + " on the display", ExitFailure};
  return window;
}

// Where commands go: every channel sends through one of these, so any way of producing
// commands (arguments, standard input) works with any channel.
class TSink {
public:
  virtual ~TSink() = default;
  // Why the channel cannot carry the command, or nothing when it can.
  virtual std::optional<std::string> Refusal(TCommand) const { return std::nullopt; }
  // Queues one command; it may go out at once or with the next Flush.
  virtual void Send(TCommand command) = 0;
  // Sends everything queued.
  virtual void Flush() = 0;
  // Sends everything queued and, where the channel can tell, waits until it was delivered.
  virtual void Finish() { Flush(); }
};

// Sends commands through Xlib's output buffer, which flushes itself whenever it fills.
class TX11Sink final : public TSink {
public:
  TX11Sink(Display* display, Window window) : FDisplay(display), FWindow(window) {
    FTemplate.xclient.type = ClientMessage;
    FTemplate.xclient.display = display;
    FTemplate.xclient.window = window;
    FTemplate.xclient.message_type = XInternAtom(display, MessageAtomName, False);
    FTemplate.xclient.format = 32;
    FTemplate.xclient.data.l[0] = MotorCommandMessage;
  }

  void Send(TCommand command) override {
    XEvent event = FTemplate;
    event.xclient.data.l[1] = command.Motor;
    event.xclient.data.l[2] = command.Value;
    XSendEvent(FDisplay, FWindow, False, NoEventMask, &event);
    CheckErrors();
  }

  void Flush() override {
    XFlush(FDisplay);
    CheckErrors();
  }

  // Waits until the server has handled every request, so no command is left in a buffer.
  void Finish() override {
    XSync(FDisplay, False);
    CheckErrors();
  }

private:
  void CheckErrors() const {
    if (!FirstXError) return;
    char text[256] = {};
    XGetErrorText(FDisplay, FirstXError->error_code, text, sizeof text);
    throw TFailure{"sending to window " + Hex(FWindow) + " failed: " + text, ExitFailure};
  }

  Display* FDisplay;
  Window FWindow;
  XEvent FTemplate{};
};

// 0xFF is the sync byte of a frame, so a frame carries motors and values 0 to 254 only.
std::optional<std::string> SerialRefusal(TCommand command) {
  if (command.Motor < 0 || command.Motor > 254)
    return "motor " + std::to_string(command.Motor) + " cannot be sent over a serial port (0 to 254)";
  if (command.Value < 0 || command.Value > 254)
    return "value " + std::to_string(command.Value) + " cannot be sent over a serial port (0 to 254)";
  return std::nullopt;
}

// Servo-board frames (0xFF, motor, value) written to a serial port in blocks.
class TSerialSink final : public TSink {
public:
  explicit TSerialSink(const std::string& path) : FPath(path) {
    FFile = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (FFile < 0)
      throw TFailure{"cannot open the serial port " + Quoted(path) + ": " + std::strerror(errno), ExitFailure};
    // Frames written into a regular file or a pipe would reach no board.
    if (!isatty(FFile)) {
      close(FFile);
      throw TFailure{Quoted(path) + " is not a serial port (not a terminal)", ExitFailure};
    }
    // A real serial line must pass every byte unchanged; its baud rate stays as it is.
    termios settings{};
    if (tcgetattr(FFile, &settings) == 0) {
      cfmakeraw(&settings);
      tcsetattr(FFile, TCSANOW, &settings);
    }
  }
  ~TSerialSink() override { close(FFile); }
  TSerialSink(const TSerialSink&) = delete;
  TSerialSink& operator=(const TSerialSink&) = delete;

  std::optional<std::string> Refusal(TCommand command) const override { return SerialRefusal(command); }

  // A value with a fraction as a Maestro set-target command (0x84, channel, target in
  // quarter-microseconds, 7 bits per byte), through the viewer's default calibration: 1500 µs
  // at 127, 476.25 µs from there to 0 or 254.
  void SendTarget(std::int32_t motor, double value) {
    const long target = std::lround((1500 + (value - 127) * 476.25 / 127) * 4);
    if (motor < 0 || motor > 127 || target < 1 || target > 16383)
      throw TFailure{"value " + std::to_string(value) + " for motor " + std::to_string(motor) +
                         " cannot be sent over a serial port as a pulse width",
                     ExitUsage};
    FPending += '\x84';
    FPending += static_cast<char>(motor);
    FPending += static_cast<char>(target & 0x7F);
    FPending += static_cast<char>(target >> 7);
    if (FPending.size() >= BlockSize) Flush();
  }

  void Send(TCommand command) override {
    FPending += '\xFF';
    FPending += static_cast<char>(command.Motor);
    FPending += static_cast<char>(command.Value);
    if (FPending.size() >= BlockSize) Flush();
  }

  void Flush() override {
    std::size_t written = 0;
    while (written < FPending.size()) {
      const ssize_t count = write(FFile, FPending.data() + written, FPending.size() - written);
      if (count < 0 && errno == EINTR) continue;
      if (count < 0)
        throw TFailure{"writing to the serial port " + Quoted(FPath) + " failed: " + std::strerror(errno), ExitFailure};
      written += static_cast<std::size_t>(count);
    }
    FPending.clear();
  }

  void Finish() override {
    Flush();
    if (isatty(FFile)) tcdrain(FFile);  // until the line has taken every byte
  }

private:
  static constexpr std::size_t BlockSize = 4095;  // whole frames
  std::string FPath;
  int FFile = -1;
  std::string FPending;
};

// "MOTOR VALUE" lines in UDP datagrams, as many as fit in one that crosses a network unsplit.
class TUdpSink final : public TSink {
public:
  explicit TUdpSink(const std::string& target) : FTarget(target) {
    const std::size_t colon = target.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == target.size())
      throw TFailure{Quoted(target) + " is not HOST:PORT", ExitUsage};
    std::string host = target.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
      host = host.substr(1, host.size() - 2);  // [IPv6]:PORT
    // A number the resolver would take modulo 65536 (99999 as 34463) is refused, as is a name.
    const std::optional<int> port = ParseDecimal<int>(std::string_view(target).substr(colon + 1));
    if (!port || *port < 1 || *port > 65535 || target[colon + 1] == '+' || target[colon + 1] == '-')
      throw TFailure{Quoted(target.substr(colon + 1)) + " is not a port number (1 to 65535)", ExitUsage};
    addrinfo hints{};
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (const int error = getaddrinfo(host.c_str(), target.c_str() + colon + 1, &hints, &found); error != 0)
      throw TFailure{"cannot resolve " + Quoted(target) + ": " + gai_strerror(error), ExitFailure};
    FSocket = socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
    const bool connected = FSocket >= 0 && connect(FSocket, found->ai_addr, found->ai_addrlen) == 0;
    const int error = errno;
    freeaddrinfo(found);
    if (!connected) throw TFailure{"cannot send to udp " + Quoted(target) + ": " + std::strerror(error), ExitFailure};
  }
  ~TUdpSink() override {
    if (FSocket >= 0) close(FSocket);
  }
  TUdpSink(const TUdpSink&) = delete;
  TUdpSink& operator=(const TUdpSink&) = delete;

  void Send(TCommand command) override {
    const std::string line = std::to_string(command.Motor) + " " + std::to_string(command.Value) + "\n";
    if (FPending.size() + line.size() > DatagramSize) Flush();
    FPending += line;
    ++FCommands;
  }

  // Joint states: lines of their own, in as few datagrams as fit.
  void SendLine(const std::string& line) {
    if (FPending.size() + line.size() > DatagramSize) Flush();
    FPending += line;
  }

  // UDP says nothing of datagrams the receiver drops: a run of more than one says how many
  // commands went out in how many datagrams.
  void Finish() override {
    Flush();
    if (FDatagrams > 1)
      std::fprintf(
          stderr,
          "tolvay-send: sent %lld commands in %lld datagrams; UDP does not report datagrams a busy receiver drops\n",
          FCommands, FDatagrams);
  }

  void Flush() override {
    if (FPending.empty()) return;
    // Paced: a first burst the receiver's buffer holds, then a steady rate it can read
    // between its frames, rather than a flood the kernel drops.
    const auto now = std::chrono::steady_clock::now();
    if (FDatagrams == 0) FStart = now;
    if (FDatagrams >= BurstDatagrams)
      std::this_thread::sleep_until(FStart + (FDatagrams - BurstDatagrams + 1) * DatagramInterval);
    for (;;) {
      if (send(FSocket, FPending.data(), FPending.size(), 0) >= 0) break;
      if (errno == EINTR) continue;
      throw TFailure{"sending to udp " + Quoted(FTarget) + " failed: " + std::strerror(errno), ExitFailure};
    }
    FPending.clear();
    ++FDatagrams;
  }

private:
  // Fits an Ethernet frame with the IP and UDP headers.
  static constexpr std::size_t DatagramSize = 1400;
  // 32 datagrams at once (about 4,500 commands), then one each millisecond (about 140,000
  // commands a second).
  static constexpr long long BurstDatagrams = 32;
  static constexpr std::chrono::microseconds DatagramInterval{1000};
  std::string FTarget;
  int FSocket = -1;
  std::string FPending;
  long long FCommands = 0, FDatagrams = 0;
  std::chrono::steady_clock::time_point FStart;
};

// What separates the fields of a command line: every C whitespace character but the line feed.
constexpr std::string_view cSpaces = " \t\r\v\f";
bool IsSpace(char c) { return cSpaces.find(c) != std::string_view::npos; }

// Out-of-range commands still go out (the viewer decides), but the user hears about them.
void WarnIfOutOfRange(TCommand command, const std::string& where = {}) {
  if (command.Motor < 0 || command.Motor > 254)  // the motors a map can name
    std::fprintf(stderr, "tolvay-send: warning: %smotor %d is outside 0..254; sent anyway\n", where.c_str(),
                 static_cast<int>(command.Motor));
  if (command.Value < 0 || command.Value > 255)
    std::fprintf(stderr, "tolvay-send: warning: %svalue %d for motor %d is outside 0..255; sent anyway\n",
                 where.c_str(), static_cast<int>(command.Value), static_cast<int>(command.Motor));
}

// Commands that a sink refuses stop the run with the reason.
void CheckSendable(const TSink& sink, TCommand command, const std::string& where = {}) {
  if (const std::optional<std::string> refusal = sink.Refusal(command)) throw TFailure{where + *refusal, ExitUsage};
}

void SendLine(TSink& sink, std::string_view line, long lineNumber) {
  line = line.substr(0, line.find('#'));  // a comment runs to the end of the line
  // At most three fields: one more than a command holds already makes it bad.
  const std::vector<std::string_view> fields = SplitFields(line, 3, cSpaces);
  if (fields.empty()) return;
  const std::string where = "line " + std::to_string(lineNumber) + ": ";
  if (fields.size() != 2) {
    std::string_view shown = line;
    while (!shown.empty() && IsSpace(shown.back())) shown.remove_suffix(1);
    throw TFailure{where + "expected MOTOR VALUE, got " + QuotedInput(shown), ExitUsage};
  }
  const std::int32_t motor = ParseIntegerOrFail(fields[0], where);
  const TCommand command{motor, ParseIntegerOrFail(fields[1], where)};
  CheckSendable(sink, command, where);
  WarnIfOutOfRange(command, where);
  sink.Send(command);
}

// Reads big chunks and sends every complete line of each; the flush before each read keeps
// a slow controller's commands from waiting in the buffer. A bad line stops the run after
// the commands before it have been delivered.
void SendStandardInput(TSink& sink) {
  std::vector<char> chunk(1 << 16);
  std::string pending;
  long lineNumber = 0;
  try {
    for (;;) {
      const ssize_t count = read(STDIN_FILENO, chunk.data(), chunk.size());
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) throw TFailure{std::string("cannot read standard input: ") + std::strerror(errno), ExitFailure};
      if (count == 0) break;
      pending.append(chunk.data(), static_cast<std::size_t>(count));
      std::size_t start = 0;
      for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1)
        SendLine(sink, std::string_view(pending).substr(start, end - start), ++lineNumber);
      pending.erase(0, start);
      sink.Flush();
    }
    SendLine(sink, pending, ++lineNumber);  // a last line without a line break
  } catch (const TFailure&) {
    sink.Finish();
    throw;
  }
}

// A recording or motion file whole, refused beyond the recordings' limit.
std::string ReadInputFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  // Read no further than the limit: a larger file (or an endless pipe) is refused.
  std::string text;
  char piece[65536];
  while (file.read(piece, sizeof piece) || file.gcount() > 0) {
    text.append(piece, static_cast<std::size_t>(file.gcount()));
    if (text.size() > cMaxRecordingBytes)
      throw TFailure{"cannot read " + Quoted(path) + ": " + RecordingTooLargeMessage(), ExitFailure};
  }
  if (!file.is_open() || file.bad())
    throw TFailure{"cannot read " + Quoted(path) + ": " + std::strerror(errno), ExitFailure};
  return text;
}

bool IsMotionFile(const std::string& path) { return path.size() > 7 && path.ends_with(".motion"); }

// The motion, read and checked whole.
TMotion ReadMotion(const std::string& path) {
  try {
    return ParseMotion(ReadInputFile(path), path);
  } catch (const EMotionError& error) {
    throw TFailure{path + ":" + std::to_string(error.Line) + ": " + error.what(), ExitUsage};
  }
}

// The recording (or the commands of a motion), read and checked whole before anything is sent.
std::vector<TRecordedCommand> ReadRecording(const std::string& path) {
  if (IsMotionFile(path)) {
    const TMotion motion = ReadMotion(path);
    try {
      return MotionToRecording(motion);
    } catch (const EMotionError& error) {
      throw TFailure{path + ": " + error.what(), ExitUsage};
    }
  }
  const std::string text = ReadInputFile(path);
  try {
    return ParseRecording(text);
  } catch (const ERecordingError& error) {
    throw TFailure{path + ":" + std::to_string(error.Line) + ": " + error.what(), ExitUsage};
  }
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const TOptions options = ParseArguments(argc, argv);
    if (options.Help) {
      std::fputs(HelpText, stdout);
      return 0;
    }
    if (options.Version) {
      std::printf("tolvay-send %s\n", TolvayVersion);
      return 0;
    }
    if (options.ExportPath || options.ImportPath) {
      std::string out;
      try {
        if (options.ImportPath) {
          out = WriteMotion(RecordingToMotion(ReadRecording(*options.ImportPath), options.Tolerance));
        } else {
          const TMotion motion = ReadMotion(*options.ExportPath);
          if (*options.ExportFormat == "recording") {
            out = "# tolvay-send --export recording " + Quoted(*options.ExportPath) + "\n";
            for (const TRecordedCommand& command : MotionToRecording(motion)) out += RecordingLine(command);
          } else if (*options.ExportFormat == "ssc32") {
            out = MotionToSsc32(motion);
          } else if (*options.ExportFormat == "maestro") {
            out = MotionToMaestroScript(motion);
          } else {
            const std::size_t slash = options.ExportPath->rfind('/');
            out = MotionToArduinoSketch(motion, options.ExportPath->substr(slash == std::string::npos ? 0 : slash + 1));
          }
        }
      } catch (const EMotionError& error) {
        throw TFailure{(options.ExportPath ? *options.ExportPath : *options.ImportPath) + ": " + error.what(),
                       ExitUsage};
      }
      if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0)
        throw TFailure{std::string("cannot write standard output: ") + std::strerror(errno), ExitFailure};
      return 0;
    }
    // Every argument is checked before anything is opened or sent, so a typo sends nothing.
    const std::vector<TRecordedCommand> recording =
        options.ReplayPath ? ReadRecording(*options.ReplayPath) : std::vector<TRecordedCommand>{};
    if (options.SerialPath) {
      for (const TRecordedCommand& recorded : recording)
        if (const std::optional<std::string> refusal = SerialRefusal({recorded.Motor, recorded.Value}))
          throw TFailure{*options.ReplayPath + ": " + *refusal, ExitUsage};
      for (const TCommand command : options.Commands)
        if (const std::optional<std::string> refusal = SerialRefusal(command)) throw TFailure{*refusal, ExitUsage};
    }
    TDisplay display;
    std::unique_ptr<TSink> sink;
    TSerialSink* serial = nullptr;
    if (options.SerialPath) {
      sink = std::make_unique<TSerialSink>(*options.SerialPath);
      serial = static_cast<TSerialSink*>(sink.get());
    } else if (options.UdpTarget) {
      sink = std::make_unique<TUdpSink>(*options.UdpTarget);
    } else {
      display = OpenDisplay();
      const Window window = options.TargetWindow ? CheckWindowExists(display.get(), *options.TargetWindow)
                                                 : FindViewerWindow(display.get());
      sink = std::make_unique<TX11Sink>(display.get(), window);
    }
    if (options.Joints) {
      for (const std::string& line : options.JointLines) static_cast<TUdpSink&>(*sink).SendLine(line);
    } else if (options.ReplayPath) {
      Replay(recording, options.Replay,
             {[&](std::int32_t motor, std::int32_t value) {
                sink->Send({motor, value});
              },
              serial ? std::function<void(std::int32_t, double)>(
                           [serial](std::int32_t motor, double value) { serial->SendTarget(motor, value); })
                     : nullptr,
              [&] { sink->Flush(); },
              {}});
    } else if (options.FromStandardInput) {
      SendStandardInput(*sink);
    } else {
      for (const TCommand command : options.Commands) {
        WarnIfOutOfRange(command);
        sink->Send(command);
      }
    }
    sink->Finish();
    return 0;
  } catch (const TFailure& failure) {
    std::fprintf(stderr, "tolvay-send: %s\n", failure.Message.c_str());
    return failure.Code;
  }
}
