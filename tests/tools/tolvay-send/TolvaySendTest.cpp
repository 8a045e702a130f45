// tolvay-send as a controller runs it: the real program in a child process and plain Xlib
// windows of the test's own on a real X server, so the wire format is checked independently
// of the viewer's receiving side.
#include <gtest/gtest.h>

#include <chrono>

// After gtest: Xlib defines macros such as None and Bool.
#include "support/XDisplay.h"

#include <X11/Xutil.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace {

constexpr const char* WindowClass = "TFormQMTR001";
constexpr long MotorCommandMessage = 0x1401;

using TCommand = std::pair<int, int>;
using TCommands = std::vector<TCommand>;

struct TResult {
  int ExitCode = -1;
  std::string Output;
  std::string Errors;
};

std::string ReadAll(std::FILE* file) {
  std::rewind(file);
  std::string text;
  char buffer[4096];
  for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, count);
  return text;
}

// tolvay-send in a child process; its standard input is a pipe the test writes to, its
// outputs go to temporary files (no pipe can fill up and stall it).
class TChild {
public:
  // display: nullopt keeps DISPLAY, "" removes it, anything else replaces it.
  explicit TChild(const std::vector<std::string>& arguments, std::optional<std::string> display = std::nullopt)
      : FOutput(std::tmpfile()), FErrors(std::tmpfile()) {
    std::signal(SIGPIPE, SIG_IGN);  // a child that exits early must not take the test with it
    int input[2];
    if (pipe(input) != 0) throw std::runtime_error("pipe failed");
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry)
      if (!display || std::strncmp(*entry, "DISPLAY=", 8) != 0) environment.emplace_back(*entry);
    if (display && !display->empty()) environment.push_back("DISPLAY=" + *display);

    std::vector<char*> argv{const_cast<char*>(TOLVAY_SEND_PATH)};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fileno(FOutput), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fileno(FErrors), STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, input[1]);
    const int failed = posix_spawn(&FProcess, TOLVAY_SEND_PATH, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(input[0]);
    FInput = input[1];
    if (failed != 0) throw std::runtime_error("cannot start " + std::string(TOLVAY_SEND_PATH));
  }

  ~TChild() {
    CloseInput();
    if (FProcess != 0) waitpid(FProcess, nullptr, 0);
    std::fclose(FOutput);
    std::fclose(FErrors);
  }
  TChild(const TChild&) = delete;
  TChild& operator=(const TChild&) = delete;

  void Write(const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
      const ssize_t count = write(FInput, text.data() + done, text.size() - done);
      if (count <= 0) return;  // the child stopped reading; its exit status tells why
      done += static_cast<std::size_t>(count);
    }
  }

  void CloseInput() {
    if (FInput >= 0) close(FInput);
    FInput = -1;
  }

  TResult Wait() {
    CloseInput();
    int status = 0;
    waitpid(FProcess, &status, 0);
    FProcess = 0;
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadAll(FOutput), ReadAll(FErrors)};
  }

private:
  pid_t FProcess = 0;
  int FInput = -1;
  std::FILE* FOutput;
  std::FILE* FErrors;
};

TResult RunSend(const std::vector<std::string>& arguments, const std::string& input = {},
                std::optional<std::string> display = std::nullopt) {
  TChild child(arguments, std::move(display));
  child.Write(input);
  return child.Wait();
}

// The test's own X client with plain windows standing in for the viewer's.
class TXServer : public TXDisplay {
public:
  // A window of the given WM_CLASS class, optionally mapped (and then waited for until viewable).
  Window CreateWindow(Window parent, const char* windowClass, bool mapped, const char* instance = "tolvay") {
    const Window window = XCreateSimpleWindow(Handle(), parent, 10, 10, 200, 150, 0, 0, 0);
    XClassHint hint{const_cast<char*>(instance), const_cast<char*>(windowClass)};
    XSetClassHint(Handle(), window, &hint);
    if (mapped) Map(window);
    XSync(Handle(), False);
    return window;
  }

  void Map(Window window) {
    XSelectInput(Handle(), window, StructureNotifyMask);
    XMapWindow(Handle(), window);
    XEvent event;
    XWindowEvent(Handle(), window, StructureNotifyMask, &event);  // blocks until MapNotify arrives
    while (event.type != MapNotify) XWindowEvent(Handle(), window, StructureNotifyMask, &event);
  }

  // Every motor command the window has received so far. tolvay-send waits for the server
  // before it exits, so after our own round trip every command it sent is in our queue.
  TCommands Received(Window window) {
    XSync(Handle(), False);
    TCommands commands;
    XEvent event;
    while (XCheckTypedWindowEvent(Handle(), window, ClientMessage, &event)) {
      const XClientMessageEvent& message = event.xclient;
      EXPECT_TRUE(message.send_event);
      EXPECT_EQ(message.message_type, XInternAtom(Handle(), "_QMTR_MESSAGE", False));
      EXPECT_EQ(message.format, 32);
      EXPECT_EQ(message.data.l[0], MotorCommandMessage);
      EXPECT_EQ(message.data.l[3], 0);
      EXPECT_EQ(message.data.l[4], 0);
      commands.emplace_back(static_cast<std::int32_t>(message.data.l[1]), static_cast<std::int32_t>(message.data.l[2]));
    }
    return commands;
  }

  // Waits until the window has a command; false after a minute (a hang guard, not a speed test).
  bool WaitForCommand(Window window) {
    XEvent event;
    for (int tries = 0; tries < 1200; ++tries) {
      if (XCheckTypedWindowEvent(Handle(), window, ClientMessage, &event)) {
        XPutBackEvent(Handle(), &event);
        return true;
      }
      pollfd connection{ConnectionNumber(Handle()), POLLIN, 0};
      poll(&connection, 1, 50);
    }
    return false;
  }
};

std::string Hex(Window window) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%lx", window);
  return text;
}

class TolvaySendTest : public testing::Test {
protected:
  void SetUp() override {
    if (!FServer.Open()) GTEST_SKIP() << "No X display (DISPLAY unset or unreachable); run under xvfb-run -a";
  }

  TXServer FServer;
};

// Arguments are checked before the display is opened, so these need no viewer.
TEST(TolvaySendArguments, BadArgumentsAreReportedAndSendNothing) {
  struct TRow {
    std::vector<std::string> Arguments;
    std::string Errors;
  };
  const TRow rows[] = {
      {{}, "tolvay-send: no commands given (try 'tolvay-send --help')\n"},
      {{"1", "x"}, "tolvay-send: 'x' is not a valid integer value\n"},
      {{"y", "1"}, "tolvay-send: 'y' is not a valid integer value\n"},
      {{"1", "2", "3", "1.5"}, "tolvay-send: '1.5' is not a valid integer value\n"},
      {{"1", "0x10"}, "tolvay-send: '0x10' is not a valid integer value\n"},
      {{"1", ""}, "tolvay-send: '' is not a valid integer value\n"},
      {{"1", "+-1"}, "tolvay-send: '+-1' is not a valid integer value\n"},
      {{"1", "5 "}, "tolvay-send: '5 ' is not a valid integer value\n"},
      {{"1", "2147483648"}, "tolvay-send: '2147483648' is not a valid integer value\n"},
      {{"-2147483649", "1"}, "tolvay-send: '-2147483649' is not a valid integer value\n"},
      {{"1", "2", "3"}, "tolvay-send: motor '3' has no value\n"},
      {{"--frobnicate", "1", "2"}, "tolvay-send: unknown option '--frobnicate' (try 'tolvay-send --help')\n"},
      {{"-x", "1", "2"}, "tolvay-send: unknown option '-x' (try 'tolvay-send --help')\n"},
      {{"1", "2", "--window"}, "tolvay-send: option '--window' needs a window id\n"},
      {{"--window", "abc", "1", "2"}, "tolvay-send: 'abc' is not a valid window id\n"},
      {{"--window", "0", "1", "2"}, "tolvay-send: '0' is not a valid window id\n"},
      {{"--window=0x", "1", "2"}, "tolvay-send: '0x' is not a valid window id\n"},
      {{"--window", "-5", "1", "2"}, "tolvay-send: '-5' is not a valid window id\n"},
      {{"--window", "0x100000000", "1", "2"}, "tolvay-send: '0x100000000' is not a valid window id\n"},
      {{"-", "1", "2"}, "tolvay-send: '-' cannot be combined with MOTOR VALUE arguments\n"},
      {{"-", "-"}, "tolvay-send: '-' cannot be combined with MOTOR VALUE arguments\n"},
      {{"1", "2", "--serial"}, "tolvay-send: option '--serial' needs a path\n"},
      {{"1", "2", "--udp"}, "tolvay-send: option '--udp' needs HOST:PORT\n"},
      {{"--serial", "/nowhere", "--udp", "h:1", "1", "2"},
       "tolvay-send: --window, --serial and --udp exclude each other\n"},
      {{"--window", "5", "--serial", "/nowhere", "1", "2"},
       "tolvay-send: --window, --serial and --udp exclude each other\n"},
      // Refused before the port is even opened: the frames cannot carry these numbers.
      {{"--serial", "/nowhere", "1", "2", "255", "0"},
       "tolvay-send: motor 255 cannot be sent over a serial port (0 to 254)\n"},
      {{"--serial", "/nowhere", "-1", "0"}, "tolvay-send: motor -1 cannot be sent over a serial port (0 to 254)\n"},
      {{"--serial", "/nowhere", "0", "255"}, "tolvay-send: value 255 cannot be sent over a serial port (0 to 254)\n"},
      {{"--serial", "/nowhere", "0", "-1"}, "tolvay-send: value -1 cannot be sent over a serial port (0 to 254)\n"},
      {{"--udp", "5555", "1", "2"}, "tolvay-send: '5555' is not HOST:PORT\n"},
      {{"--udp", "localhost:", "1", "2"}, "tolvay-send: 'localhost:' is not HOST:PORT\n"},
      // Ports beyond 16 bits would wrap round to another port (99999 to 34463).
      {{"--udp", "127.0.0.1:99999", "1", "2"}, "tolvay-send: '99999' is not a port number (1 to 65535)\n"},
      {{"--udp", "127.0.0.1:65536", "1", "2"}, "tolvay-send: '65536' is not a port number (1 to 65535)\n"},
      {{"--udp", "127.0.0.1:0", "1", "2"}, "tolvay-send: '0' is not a port number (1 to 65535)\n"},
      {{"--udp", "127.0.0.1:-5", "1", "2"}, "tolvay-send: '-5' is not a port number (1 to 65535)\n"},
      {{"--udp", "127.0.0.1:+80", "1", "2"}, "tolvay-send: '+80' is not a port number (1 to 65535)\n"},
      {{"--udp", "localhost:domain", "1", "2"}, "tolvay-send: 'domain' is not a port number (1 to 65535)\n"},
      // Control bytes never reach the terminal raw; long input is cut.
      {{"1", "\x1b[2J"}, "tolvay-send: '\\x1b[2J' is not a valid integer value\n"},
      {{"1", std::string(100, '7')}, "tolvay-send: '" + std::string(40, '7') + "...' is not a valid integer value\n"},
      {{"--\x07", "1", "2"}, "tolvay-send: unknown option '--\\x07' (try 'tolvay-send --help')\n"},
  };
  for (const TRow& row : rows) {
    std::string trace;
    for (const std::string& argument : row.Arguments) trace += "[" + argument + "] ";
    SCOPED_TRACE(trace);
    const TResult result = RunSend(row.Arguments, {}, "");  // no display: arguments fail first
    EXPECT_EQ(result.ExitCode, 2);
    EXPECT_EQ(result.Errors, row.Errors);
    EXPECT_EQ(result.Output, "");
  }
}

TEST(TolvaySendArguments, HelpExplainsEveryOption) {
  const TResult help = RunSend({"--help"}, {}, "");
  EXPECT_EQ(help.ExitCode, 0);
  EXPECT_EQ(help.Errors, "");
  for (const char* text :
       {"Usage: tolvay-send [--window ID] MOTOR VALUE [MOTOR VALUE ...]\n", "       tolvay-send [--window ID] -\n",
        "\n  MOTOR VALUE ...  ", "\n  -                ", "\n  --window ID      ", "--window=ID",
        "\n  --serial PATH    ", "\n  --udp HOST:PORT  ", "\n  -h, --help       ", "\n  --               ",
        "TFormQMTR001", "Exit status: 0", "\nExamples:\n"}) {
    SCOPED_TRACE(text);
    EXPECT_NE(help.Output.find(text), std::string::npos);
  }
  // -h is the same, and help wins over everything else on the line.
  const TResult shortHelp = RunSend({"1", "-h", "x"}, {}, "");
  EXPECT_EQ(shortHelp.ExitCode, 0);
  EXPECT_EQ(shortHelp.Output, help.Output);
}

TEST(TolvaySendArguments, NoDisplayIsReported) {
  const TResult unset = RunSend({"1", "2"}, {}, "");
  EXPECT_EQ(unset.ExitCode, 1);
  EXPECT_EQ(unset.Errors, "tolvay-send: cannot open the X display: DISPLAY is not set\n");

  // A display number nobody serves (no socket file for it).
  int unused = 4242;
  while (access(("/tmp/.X11-unix/X" + std::to_string(unused)).c_str(), F_OK) == 0) ++unused;
  const std::string display = ":" + std::to_string(unused);
  const TResult unreachable = RunSend({"-"}, "1 2\n", display);
  EXPECT_EQ(unreachable.ExitCode, 1);
  EXPECT_EQ(unreachable.Errors, "tolvay-send: cannot open the X display '" + display + "'\n");
}

TEST_F(TolvaySendTest, CommandsArriveInOrderWithTheWireFormat) {
  const Window window = FServer.CreateWindow(FServer.Root(), WindowClass, true);
  // Values outside 0..255 and motors outside 0..254 are passed on as given, with a warning.
  const TResult result =
      RunSend({"2", "191", "-1", "300", "--", "2147483647", "-2147483648", "0", "-1000", "+5", "+0"});
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(result.Errors,
            "tolvay-send: warning: motor -1 is outside 0..254; sent anyway\n"
            "tolvay-send: warning: value 300 for motor -1 is outside 0..255; sent anyway\n"
            "tolvay-send: warning: motor 2147483647 is outside 0..254; sent anyway\n"
            "tolvay-send: warning: value -2147483648 for motor 2147483647 is outside 0..255; sent anyway\n"
            "tolvay-send: warning: value -1000 for motor 0 is outside 0..255; sent anyway\n");
  EXPECT_EQ(result.Output, "");
  EXPECT_EQ(FServer.Received(window), (TCommands{{2, 191}, {-1, 300}, {INT_MAX, INT_MIN}, {0, -1000}, {5, 0}}));
}

TEST_F(TolvaySendTest, StandardInputTakesOneCommandPerLine) {
  const Window window = FServer.CreateWindow(FServer.Root(), WindowClass, true);
  const std::string input = "2 191\n"
                            "\n"
                            "   \t \n"
                            "  0\t255  \n"
                            "16 127\r\n"
                            "-1 +300\n"
                            "25 -1000";  // the last line has no line break
  const TResult result = RunSend({"-"}, input);
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(result.Errors, "tolvay-send: warning: line 6: motor -1 is outside 0..254; sent anyway\n"
                           "tolvay-send: warning: line 6: value 300 for motor -1 is outside 0..255; sent anyway\n"
                           "tolvay-send: warning: line 7: value -1000 for motor 25 is outside 0..255; sent anyway\n");
  EXPECT_EQ(FServer.Received(window), (TCommands{{2, 191}, {0, 255}, {16, 127}, {-1, 300}, {25, -1000}}));

  const TResult empty = RunSend({"-"}, "");
  EXPECT_EQ(empty.ExitCode, 0);
  EXPECT_EQ(empty.Errors, "");
  EXPECT_EQ(FServer.Received(window), TCommands{});
}

TEST_F(TolvaySendTest, StandardInputSkipsComments) {
  const Window window = FServer.CreateWindow(FServer.Root(), WindowClass, true);
  const std::string input = "# a controller's script\n"
                            "1 191  # bend the right arm\n"
                            "   # an indented comment\n"
                            "#\n"
                            "\n"
                            "1 127#back\n"
                            "# 2 2 2 is no command";
  const TResult result = RunSend({"-"}, input);
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(result.Errors, "");
  EXPECT_EQ(FServer.Received(window), (TCommands{{1, 191}, {1, 127}}));
}

TEST_F(TolvaySendTest, BadInputLineStopsAfterTheCommandsBeforeIt) {
  const Window window = FServer.CreateWindow(FServer.Root(), WindowClass, true);
  struct TRow {
    std::string Input;
    std::string Errors;
    TCommands Delivered;
  };
  const TRow rows[] = {
      {"1 2\n3 x\n5 6\n", "tolvay-send: line 2: 'x' is not a valid integer value\n", {{1, 2}}},
      {"1 2\n\n7\n5 6\n", "tolvay-send: line 3: expected MOTOR VALUE, got '7'\n", {{1, 2}}},
      {"1 2 3\n", "tolvay-send: line 1: expected MOTOR VALUE, got '1 2 3'\n", {}},
      {"1 2\r\n  4 5 6\r\n", "tolvay-send: line 2: expected MOTOR VALUE, got '  4 5 6'\n", {{1, 2}}},
      {"1 2\n3 4\n99999999999 1",
       "tolvay-send: line 3: '99999999999' is not a valid integer value\n",
       {{1, 2}, {3, 4}}},
      // Escaped and cut: no control byte reaches the terminal, no huge line fills it.
      {"1 2\n\x1b]0;x\x07 5\n", "tolvay-send: line 2: '\\x1b]0;x\\x07' is not a valid integer value\n", {{1, 2}}},
      {"1 2 " + std::string(100000, '3') + "\n",
       "tolvay-send: line 1: expected MOTOR VALUE, got '1 2 " + std::string(36, '3') + "...'\n",
       {}},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Input);
    const TResult result = RunSend({"-"}, row.Input);
    EXPECT_EQ(result.ExitCode, 2);
    EXPECT_EQ(result.Errors, row.Errors);
    EXPECT_EQ(FServer.Received(window), row.Delivered);
  }
}

TEST_F(TolvaySendTest, ABadArgumentSendsNothing) {
  const Window window = FServer.CreateWindow(FServer.Root(), WindowClass, true);
  const TResult result = RunSend({"1", "2", "x", "3"});
  EXPECT_EQ(result.ExitCode, 2);
  EXPECT_EQ(FServer.Received(window), TCommands{});
}

TEST_F(TolvaySendTest, FindsTheFirstViewableWindowOfTheClassAnywhereInTheTree) {
  // The class is what counts, not the instance name.
  FServer.CreateWindow(FServer.Root(), "tolvay", true, WindowClass);
  const TResult none = RunSend({"1", "2"});
  EXPECT_EQ(none.ExitCode, 1);
  EXPECT_EQ(none.Errors, "tolvay-send: no window of class TFormQMTR001 found (is tolvay running?)\n");

  // Not viewable: unmapped (a minimised viewer), or mapped inside an unmapped parent. With no
  // viewable one, the first of them takes the commands, with a note.
  const Window minimised = FServer.CreateWindow(FServer.Root(), WindowClass, false);
  const Window hiddenFrame = FServer.CreateWindow(FServer.Root(), "Frame", false);
  const Window inHiddenFrame = FServer.CreateWindow(hiddenFrame, WindowClass, true);
  const TResult hidden = RunSend({"1", "2"});
  EXPECT_EQ(hidden.ExitCode, 0) << hidden.Errors;
  char id[32];
  std::snprintf(id, sizeof id, "0x%lx", minimised);
  EXPECT_EQ(hidden.Errors,
            "tolvay-send: the viewer's window " + std::string(id) + " is minimised or hidden; sending to it anyway\n");
  EXPECT_EQ(FServer.Received(minimised), (TCommands{{1, 2}}));

  // A window manager puts the client window inside a frame of its own, two levels down here.
  // A viewable window wins over the hidden ones.
  const Window frame = FServer.CreateWindow(FServer.Root(), "Frame", true);
  const Window border = FServer.CreateWindow(frame, "Border", true);
  const Window client = FServer.CreateWindow(border, WindowClass, true);
  const TResult found = RunSend({"3", "4"});
  EXPECT_EQ(found.ExitCode, 0) << found.Errors;
  EXPECT_EQ(found.Errors, "");
  EXPECT_EQ(FServer.Received(client), (TCommands{{3, 4}}));
  EXPECT_EQ(FServer.Received(minimised), TCommands{});
  EXPECT_EQ(FServer.Received(inHiddenFrame), TCommands{});
}

TEST_F(TolvaySendTest, WindowOptionSendsToThatWindow) {
  const Window viewer = FServer.CreateWindow(FServer.Root(), WindowClass, true);
  const Window other = FServer.CreateWindow(FServer.Root(), "SomethingElse", false);  // any window will do
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--window", std::to_string(other), "1", "2"},
        std::vector<std::string>{"--window", Hex(other), "3", "4"},
        std::vector<std::string>{"--window=" + Hex(other), "-"}}) {
    const TResult result = RunSend(arguments, "5 6\n");
    EXPECT_EQ(result.ExitCode, 0) << result.Errors;
  }
  EXPECT_EQ(FServer.Received(other), (TCommands{{1, 2}, {3, 4}, {5, 6}}));
  EXPECT_EQ(FServer.Received(viewer), TCommands{});

  const Window gone = FServer.CreateWindow(FServer.Root(), WindowClass, true);
  XDestroyWindow(FServer.Handle(), gone);
  XSync(FServer.Handle(), False);
  const TResult result = RunSend({"--window", Hex(gone), "1", "2"});
  EXPECT_EQ(result.ExitCode, 1);
  EXPECT_EQ(result.Errors, "tolvay-send: there is no window " + Hex(gone) + " on the display\n");
}

// Commands written one by one into the pipe go out at once, and a window that disappears
// while commands still come is reported.
TEST_F(TolvaySendTest, StreamedCommandsGoOutAtOnceAndALostWindowIsReported) {
  const Window window = FServer.CreateWindow(FServer.Root(), WindowClass, true);
  TChild child({"-"});
  child.Write("7 8\n");
  ASSERT_TRUE(FServer.WaitForCommand(window)) << "the command did not arrive while the input stayed open";
  EXPECT_EQ(FServer.Received(window), (TCommands{{7, 8}}));

  XDestroyWindow(FServer.Handle(), window);
  XSync(FServer.Handle(), False);
  child.Write("9 10\n");
  const TResult result = child.Wait();
  EXPECT_EQ(result.ExitCode, 1);
  EXPECT_EQ(result.Errors,
            "tolvay-send: sending to window " + Hex(window) + " failed: BadWindow (invalid Window parameter)\n");
}

// The test's end of a pseudo-terminal: tolvay-send writes into its terminal side as into a
// serial port, the test reads the other side.
class TTerminal {
public:
  TTerminal() {
    FMaster = posix_openpt(O_RDWR | O_NOCTTY);
    if (FMaster < 0 || grantpt(FMaster) != 0 || unlockpt(FMaster) != 0)
      throw std::runtime_error("cannot open a pseudo-terminal");
    FPath = ptsname(FMaster);
    // Held open, so the terminal side lives on between the writers.
    FTerminal = open(FPath.c_str(), O_RDWR | O_NOCTTY);
  }
  ~TTerminal() {
    close(FTerminal);
    close(FMaster);
  }
  TTerminal(const TTerminal&) = delete;
  TTerminal& operator=(const TTerminal&) = delete;

  const std::string& Path() const { return FPath; }

  // Everything readable now (tolvay-send has drained its writes before it exits).
  std::string ReadReady() {
    std::string bytes;
    char buffer[4096];
    pollfd ready{FMaster, POLLIN, 0};
    while (poll(&ready, 1, 200) > 0 && (ready.revents & POLLIN) != 0) {
      const ssize_t count = read(FMaster, buffer, sizeof buffer);
      if (count <= 0) break;
      bytes.append(buffer, static_cast<std::size_t>(count));
    }
    return bytes;
  }

private:
  int FMaster = -1;
  int FTerminal = -1;
  std::string FPath;
};

std::string Frames(const TCommands& commands) {
  std::string bytes;
  for (const auto& [motor, value] : commands)
    bytes += std::string{'\xFF', static_cast<char>(motor), static_cast<char>(value)};
  return bytes;
}

TEST(TolvaySendSerial, WritesOneFramePerCommandAndSetsTheLineRaw) {
  TTerminal terminal;
  // Cooked settings would turn 0x0A into CR LF on the way: tolvay-send makes the line raw.
  const TResult arguments =
      RunSend({"--serial", terminal.Path(), "10", "13", "0", "254", "254", "0", "3", "127"}, {}, "");
  EXPECT_EQ(arguments.ExitCode, 0) << arguments.Errors;
  EXPECT_EQ(terminal.ReadReady(), Frames({{10, 13}, {0, 254}, {254, 0}, {3, 127}}));

  const TResult input = RunSend({"--serial", terminal.Path(), "-"}, "1 191\n# a comment\n\n2 10 # bend\n1 127", "");
  EXPECT_EQ(input.ExitCode, 0) << input.Errors;
  EXPECT_EQ(terminal.ReadReady(), Frames({{1, 191}, {2, 10}, {1, 127}}));
}

TEST(TolvaySendSerial, AnUnsendableLineStopsAfterTheCommandsBeforeIt) {
  TTerminal terminal;
  const TResult result = RunSend({"--serial", terminal.Path(), "-"}, "1 2\n3 4\n5 255\n6 7\n", "");
  EXPECT_EQ(result.ExitCode, 2);
  EXPECT_EQ(result.Errors, "tolvay-send: line 3: value 255 cannot be sent over a serial port (0 to 254)\n");
  EXPECT_EQ(terminal.ReadReady(), Frames({{1, 2}, {3, 4}}));
}

TEST(TolvaySendSerial, AMissingPortIsReported) {
  const TResult result = RunSend({"--serial", "/nonexistent/port", "1", "2"}, {}, "");
  EXPECT_EQ(result.ExitCode, 1);
  EXPECT_EQ(result.Errors, "tolvay-send: cannot open the serial port '/nonexistent/port': No such file or directory\n");
}

// A UDP socket of the test's own on a free local port.
class TUdpReceiver {
public:
  TUdpReceiver() : FSocket(socket(AF_INET, SOCK_DGRAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int size = 4 << 20;  // the whole test's datagrams wait here
    setsockopt(FSocket, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    socklen_t length = sizeof address;
    if (bind(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(FSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("cannot bind a UDP socket");
    FPort = ntohs(address.sin_port);
  }
  ~TUdpReceiver() { close(FSocket); }
  TUdpReceiver(const TUdpReceiver&) = delete;
  TUdpReceiver& operator=(const TUdpReceiver&) = delete;

  int Port() const { return FPort; }

  std::vector<std::string> Datagrams() {
    std::vector<std::string> datagrams;
    char buffer[65536];
    pollfd ready{FSocket, POLLIN, 0};
    while (poll(&ready, 1, 200) > 0) {
      const ssize_t size = recv(FSocket, buffer, sizeof buffer, 0);
      if (size < 0) break;
      datagrams.emplace_back(buffer, static_cast<std::size_t>(size));
    }
    return datagrams;
  }

private:
  int FSocket;
  int FPort = 0;
};

TEST(TolvaySendUdp, SendsTextLinesManyToADatagram) {
  TUdpReceiver receiver;
  const std::string target = "127.0.0.1:" + std::to_string(receiver.Port());
  const TResult arguments = RunSend({"--udp", target, "2", "191", "-1", "2147483647"}, {}, "");
  EXPECT_EQ(arguments.ExitCode, 0) << arguments.Errors;
  EXPECT_EQ(receiver.Datagrams(), std::vector<std::string>{"2 191\n-1 2147483647\n"});

  // 1,000 lines of "i % 26 i": enough for several datagrams, each within 1,400 bytes, none
  // splitting a line, together every line in order (loopback loses nothing this slow).
  std::string input, expected;
  for (int i = 0; i < 1000; ++i) {
    input += std::to_string(i % 26) + " " + std::to_string(i) + (i % 100 == 0 ? " # comment\n" : "\n");
    expected += std::to_string(i % 26) + " " + std::to_string(i) + "\n";
  }
  const TResult streamed = RunSend({"--udp", "localhost:" + std::to_string(receiver.Port()), "-"}, input, "");
  EXPECT_EQ(streamed.ExitCode, 0) << streamed.Errors;
  const std::vector<std::string> datagrams = receiver.Datagrams();
  EXPECT_GE(datagrams.size(), expected.size() / 1400 + 1);
  std::string joined;
  for (const std::string& datagram : datagrams) {
    EXPECT_LE(datagram.size(), 1400u);
    EXPECT_EQ(datagram.back(), '\n');
    joined += datagram;
  }
  EXPECT_EQ(joined, expected);
}

// Many commands go out paced, 32 datagrams at once and then one a millisecond, rather than as a
// flood a busy receiver's kernel drops; and the run says how many it sent in how many
// datagrams, since UDP reports no loss.
TEST(TolvaySendUdp, ManyCommandsArePacedAndCounted) {
  TUdpReceiver receiver;
  std::string input, expected;
  for (int i = 0; i < 30000; ++i) {
    input += std::to_string(i % 26) + " " + std::to_string(i % 256) + "\n";
    expected += std::to_string(i % 26) + " " + std::to_string(i % 256) + "\n";
  }
  const auto start = std::chrono::steady_clock::now();
  const TResult sent = RunSend({"--udp", "127.0.0.1:" + std::to_string(receiver.Port()), "-"}, input, "");
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(sent.ExitCode, 0) << sent.Errors;
  const std::vector<std::string> datagrams = receiver.Datagrams();
  std::string joined;
  for (const std::string& datagram : datagrams) joined += datagram;
  EXPECT_EQ(joined, expected);
  EXPECT_EQ(sent.Errors, "tolvay-send: sent 30000 commands in " + std::to_string(datagrams.size()) +
                             " datagrams; UDP does not report datagrams a busy receiver drops\n");
  // Not a speed goal: the pace's least duration, which the sender sleeps for.
  EXPECT_GE(elapsed, std::chrono::milliseconds(static_cast<long long>(datagrams.size()) - 32));
}

TEST(TolvaySendUdp, AnUnknownHostIsReported) {
  const TResult result = RunSend({"--udp", "no-such-host.invalid:5555", "1", "2"}, {}, "");
  EXPECT_EQ(result.ExitCode, 1);
  EXPECT_EQ(result.Errors.rfind("tolvay-send: cannot resolve 'no-such-host.invalid:5555': ", 0), 0u) << result.Errors;
}

}  // namespace

// --replay reads the whole recording first: a malformed line sends nothing and is named.
TEST_F(TolvaySendTest, ReplaySendsARecordingAndRefusesAMalformedOne) {
  const Window window = FServer.CreateWindow(FServer.Root(), WindowClass, true);
  char path[] = "/tmp/tolvay-replay-XXXXXX";
  const int descriptor = mkstemp(path);
  ASSERT_GE(descriptor, 0);
  const auto writeRecording = [&](const std::string& text) {
    std::FILE* file = std::fopen(path, "wb");
    std::fputs(text.c_str(), file);
    std::fclose(file);
  };

  writeRecording("# tolvay recording started now\n0 2 191\n30 16 140\n30 -1 300\n60 2 127\n");
  const TResult sent = RunSend({"--replay", path, "--speed", "3"});
  EXPECT_EQ(sent.ExitCode, 0);
  EXPECT_EQ(sent.Errors, "");
  EXPECT_EQ(FServer.Received(window), (TCommands{{2, 191}, {16, 140}, {-1, 300}, {2, 127}}));

  writeRecording("0 2 191\n30 16 140\n20 1 1\n");
  const TResult refused = RunSend({"--replay", path});
  EXPECT_EQ(refused.ExitCode, 2);
  EXPECT_EQ(refused.Errors, std::string("tolvay-send: ") + path + ":3: time 20 is earlier than the line before (30)\n");
  EXPECT_EQ(FServer.Received(window), TCommands{});
  close(descriptor);
  std::remove(path);
}

TEST(TolvaySendArguments, ReplayOptions) {
  struct TRow {
    std::vector<std::string> Arguments;
    std::string Errors;
  };
  const TRow rows[] = {
      {{"--replay"}, "tolvay-send: option '--replay' needs a value\n"},
      {{"--replay", "x.txt", "1", "2"}, "tolvay-send: --replay cannot be combined with commands\n"},
      {{"--replay", "x.txt", "--speed", "0"}, "tolvay-send: '0' is not a valid speed (a number above 0)\n"},
      {{"--replay", "x.txt", "--speed", "-2"}, "tolvay-send: '-2' is not a valid speed (a number above 0)\n"},
      {{"--replay", "x.txt", "--speed", "fast"}, "tolvay-send: 'fast' is not a valid speed (a number above 0)\n"},
      {{"--speed", "2", "1", "2"}, "tolvay-send: --speed and --loop go with --replay\n"},
      {{"--loop", "-"}, "tolvay-send: --speed and --loop go with --replay\n"},
      {{"--replay", "/nonexistent/x.txt"},
       "tolvay-send: cannot read '/nonexistent/x.txt': No such file or directory\n"},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Arguments.front() + " " + row.Arguments.back());
    const TResult result = RunSend(row.Arguments, {}, "");
    EXPECT_EQ(result.ExitCode, row.Errors.find("cannot read") != std::string::npos ? 1 : 2);
    EXPECT_EQ(result.Errors, row.Errors);
  }
}

namespace {

// A file of the test's own, removed at the end.
class TTextFile {
public:
  TTextFile(const std::string& suffix, const std::string& text) : FPath("/tmp/tolvay-send-XXXXXX" + suffix) {
    const int descriptor = mkstemps(FPath.data(), static_cast<int>(suffix.size()));
    if (descriptor < 0 || write(descriptor, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
      throw std::runtime_error("cannot write a test file");
    close(descriptor);
  }
  ~TTextFile() { std::remove(FPath.c_str()); }
  TTextFile(const TTextFile&) = delete;
  TTextFile& operator=(const TTextFile&) = delete;
  const std::string& Path() const { return FPath; }

private:
  std::string FPath;
};

}  // namespace

TEST(TolvaySendMotion, ExportsImportsAndRefuses) {
  const TTextFile motion(".motion", "motion 1\nkey 0 1=127 2=0/step\nkey 40 1=254 2=254\n");
  const TResult ssc32 = RunSend({"--export", "ssc32", motion.Path()}, {}, "");
  EXPECT_EQ(ssc32.ExitCode, 0) << ssc32.Errors;
  EXPECT_EQ(ssc32.Output, "# SSC-32 group moves: TIME (ms) and the command to send then, ended by a carriage return\n"
                          "0\t#1P1500#2P1024\n"
                          "0\t#1P1976T40\n"
                          "40\t#2P1976\n");
  const TResult recording = RunSend({"--export", "recording", motion.Path()}, {}, "");
  EXPECT_EQ(recording.Output, "# tolvay-send --export recording '" + motion.Path() +
                                  "'\n"
                                  "0 1 127\n0 2 0\n20 1 190.5\n40 1 254\n40 2 254\n");
  // The recording back as keys: the straight line of motor 1 and the step of motor 2.
  const TTextFile recorded(".txt", recording.Output);
  const TResult imported = RunSend({"--import", recorded.Path(), "--tolerance", "64"}, {}, "");
  EXPECT_EQ(imported.ExitCode, 0) << imported.Errors;
  EXPECT_EQ(imported.Output, "motion 1\nkey 0 1=127 2=0/step\nkey 40 1=254 2=254\n");

  const TTextFile bad(".motion", "motion 1\nkey 0 24=1\nkey 0 1=1\n");
  const TTextFile channel(".motion", "motion 1\nkey 0 24=1\n");
  // A straight line over ten years: more 20 ms steps than any export takes.
  const TTextFile endless(".motion", "motion 1\nkey 0 1=0\nkey 315360000000 1=254\n");
  struct TRow {
    std::vector<std::string> Arguments;
    std::string Errors;
  };
  const TRow rows[] = {
      {{"--export", "png", motion.Path()},
       "tolvay-send: 'png' is not an export format (recording, ssc32, maestro or arduino)\n"},
      {{"--export", "ssc32"}, "tolvay-send: option '--export' needs a format and a motion file\n"},
      {{"--export", "ssc32", motion.Path(), "1", "2"}, "tolvay-send: --export takes no other arguments or options\n"},
      {{"--import", recorded.Path(), "--udp", "h:1"}, "tolvay-send: --import takes no other arguments or options\n"},
      {{"--export", "ssc32", motion.Path(), "--tolerance", "1"}, "tolvay-send: --tolerance goes with --import\n"},
      {{"--import", recorded.Path(), "--tolerance", "-1"},
       "tolvay-send: '-1' is not a valid tolerance (a number from 0)\n"},
      {{"--export", "ssc32", bad.Path()},
       "tolvay-send: " + bad.Path() + ":3: time 0 is not after the key before (0)\n"},
      {{"--replay", bad.Path()}, "tolvay-send: " + bad.Path() + ":3: time 0 is not after the key before (0)\n"},
      {{"--export", "maestro", channel.Path()},
       "tolvay-send: " + channel.Path() + ": motor 24 has no Maestro channel (0 to 23)\n"},
      {{"--replay", endless.Path()},
       "tolvay-send: " + endless.Path() + ": the motion needs more than 5000000 steps of 20 ms\n"},
      {{"--export", "ssc32", endless.Path()},
       "tolvay-send: " + endless.Path() + ": the motion needs more than 5000000 steps of 60000 ms\n"},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Errors);
    const TResult result = RunSend(row.Arguments, {}, "");
    EXPECT_EQ(result.ExitCode, 2);
    EXPECT_EQ(result.Errors, row.Errors);
    EXPECT_EQ(result.Output, "");
  }
}

TEST(TolvaySendMotion, ReplaysAMotionWithItsTiming) {
  TUdpReceiver receiver;
  const TTextFile motion(".motion", "motion 1\nkey 0 1=100/step\nkey 300 1=200\n");
  const auto started = std::chrono::steady_clock::now();
  const TResult result =
      RunSend({"--udp", "127.0.0.1:" + std::to_string(receiver.Port()), "--replay", motion.Path()}, {}, "");
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(result.ExitCode, 0) << result.Errors;
  std::string joined;
  for (const std::string& datagram : receiver.Datagrams()) joined += datagram;
  EXPECT_EQ(joined, "1 100\n1 200\n");
  EXPECT_GE(took, std::chrono::milliseconds(300));  // the second command waits for its time
}
