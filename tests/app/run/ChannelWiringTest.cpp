// The real viewer driven through its servo port and its UDP port by second processes:
// tolvay-send, the shell, and the C and Python examples of docs/motor-channel.md. The picture
// is watched through `import -window` screenshots; the examples are checked through the
// viewer's --stats probe lines.
#include "AppTest.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include "support/ViewerProcess.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Runs a program to its end; its exit code, or -1 when it crashed or hung.
int RunProgram(const QString& program, const QStringList& arguments, QString* errors = nullptr) {
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForFinished(120000)) return -1;
  if (errors) *errors = QString::fromLocal8Bit(process.readAllStandardError());
  return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Debian's interpreter, where python3-serial installs pyserial (a python3 earlier on PATH may
// be another one).
const QString SystemPython = "/usr/bin/python3";

int RunSend(const QStringList& arguments) { return RunProgram(TOLVAY_SEND_PATH, arguments); }

class ViewerChannels : public testing::Test {
protected:
  void SetUp() override {
    TOLVAY_REQUIRE_X_DISPLAY();
    ASSERT_TRUE(FFolder.isValid());
  }

  std::string Path(const std::string& name) const { return (fs::path(FFolder.path().toStdString()) / name).string(); }

  QTemporaryDir FFolder;
};

// The picture changes for motor 1 at 191 and comes back for 127, sent by `send`.
void ExpectBendAndBack(TViewerProcess& viewer, const std::function<void(int value)>& send) {
  const QImage rest = viewer.SettledShot();
  ASSERT_FALSE(rest.isNull());
  send(191);
  const QImage bent = viewer.ShotWhen([&](const QImage& p) { return p != rest; });
  EXPECT_NE(bent, rest);
  send(127);
  EXPECT_EQ(viewer.ShotWhen([&](const QImage& p) { return p == rest; }), rest) << "value 127 restores the rest pose";
}

}  // namespace

TEST_F(ViewerChannels, ServoPortFramesAndLinesMoveTheFigure) {
  // Relative: the link lands in the folder the viewer was started in, although it moves to its own.
  TViewerProcess viewer({"--servo-port", "servo", "--stats"}, {.Folder = FFolder.path()});
  const std::string link = Path("servo");
  const std::string terminal = viewer.WaitForMatch("^servo port: " + link + " -> (/dev/pts/[0-9]+)$");
  ASSERT_FALSE(terminal.empty()) << viewer.Output() << viewer.Errors();
  EXPECT_EQ(fs::read_symlink(link), terminal);

  // Frames from tolvay-send, which opens and closes the port each time.
  ExpectBendAndBack(viewer, [&](int value) {
    ASSERT_EQ(RunSend({"--serial", QString::fromStdString(link), "1", QString::number(value)}), 0);
  });
  // Text lines from the shell, as a person types them.
  ExpectBendAndBack(viewer, [&](int value) {
    ASSERT_EQ(RunProgram("sh", {"-c", QString("echo '1 %1' > '%2'").arg(value).arg(QString::fromStdString(link))}), 0);
  });

  // Bad input is reported on standard error, and the port goes on.
  ASSERT_EQ(RunProgram("sh", {"-c", QString("printf 'xyz\\n\\200' > '%1'").arg(QString::fromStdString(link))}), 0);
  EXPECT_TRUE(viewer.WaitForErrors("servo port: 1 bad line and 1 bad byte skipped, last: \"\\x80\"\n"))
      << viewer.Errors();
  ASSERT_EQ(RunSend({"--serial", QString::fromStdString(link), "3", "1"}), 0);
  EXPECT_TRUE(viewer.WaitForProbe(1));

  // SIGTERM removes the link.
  viewer.Process().terminate();
  EXPECT_TRUE(viewer.Process().waitForFinished(60000));
  EXPECT_FALSE(fs::is_symlink(link));
}

TEST_F(ViewerChannels, ServoPortReplacesALinkAndLeavesOtherFilesAlone) {
  const std::string file = Path("taken");
  std::ofstream(file) << "keep me";
  TViewerProcess refused({"--servo-port", QString::fromStdString(file)}, {.Folder = FFolder.path()});
  ASSERT_TRUE(refused.Process().waitForFinished(60000));
  EXPECT_EQ(refused.Process().exitCode(), 2);
  EXPECT_TRUE(refused.Errors().ends_with("tolvay: " + file + " exists and is not a symbolic link; it is left alone\n"))
      << refused.Errors();
  std::ifstream kept(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep me");

  const std::string link = Path("stale");
  fs::create_symlink("/dev/pts/nonexistent", link);
  TViewerProcess viewer({"--servo-port", QString::fromStdString(link), "--quit-after", "0"},
                        {.Folder = FFolder.path()});
  const std::string terminal = viewer.WaitForMatch("^servo port: " + link + " -> (/dev/pts/[0-9]+)$");
  EXPECT_FALSE(terminal.empty()) << viewer.Errors();
  // The normal exit removes it.
  ASSERT_TRUE(viewer.Process().waitForFinished(60000));
  EXPECT_EQ(viewer.Process().exitCode(), 0);
  EXPECT_FALSE(fs::is_symlink(link));
}

TEST_F(ViewerChannels, UdpDatagramsMoveTheFigure) {
  TViewerProcess viewer({"--udp", "0", "--stats"}, {.Folder = FFolder.path()});
  const std::string port = viewer.WaitForMatch("^udp: 127\\.0\\.0\\.1:([0-9]+)$");
  ASSERT_FALSE(port.empty()) << viewer.Output() << viewer.Errors();
  const QString target = "127.0.0.1:" + QString::fromStdString(port);

  ExpectBendAndBack(viewer, [&](int value) { ASSERT_EQ(RunSend({"--udp", target, "1", QString::number(value)}), 0); });

  // A malformed datagram is dropped whole: its good first line never arrives.
  const QString python = R"(import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.sendto(b"3 1\nxyz\n", ("127.0.0.1", int(sys.argv[1])))
s.sendto(b"3 2\n", ("127.0.0.1", int(sys.argv[1]))))";
  ASSERT_EQ(RunProgram("python3", {"-c", python, QString::fromStdString(port)}), 0);
  EXPECT_TRUE(viewer.WaitForProbe(2));
  EXPECT_FALSE(viewer.Probes().contains(1));
  EXPECT_TRUE(viewer.WaitForErrors("udp: 1 bad datagram skipped, last: \"xyz\"\n")) << viewer.Errors();
}

// The C and Python examples of docs/motor-channel.md, compiled and run as printed there.
TEST_F(ViewerChannels, DocumentedExamplesDriveTheViewer) {
  std::ifstream page(TOLVAY_SOURCE_DIR "/docs/motor-channel.md");
  std::map<std::string, std::string> examples;  // file name from the block's head → its code
  std::string line, block, language;
  bool inside = false;
  while (std::getline(page, line)) {
    if (!inside && (line == "```c" || line == "```python")) {
      inside = true;
      language = line.substr(3);
      block.clear();
    } else if (inside && line == "```") {
      inside = false;
      for (const std::string name : {"servo.c", "servo.py", "udp.c", "udp.py"})
        if (block.substr(0, 200).find(name + ":") != std::string::npos) examples[name] = block;
    } else if (inside) {
      block += line + "\n";
    }
  }
  ASSERT_EQ(examples.size(), 4u) << "an example is missing from docs/motor-channel.md";
  for (const auto& [name, code] : examples) std::ofstream(Path(name)) << code;
  for (const std::string name : {"servo", "udp"}) {
    QString errors;
    ASSERT_EQ(RunProgram("cc",
                         {"-std=c11", "-D_DEFAULT_SOURCE", "-Wall", "-Werror", "-o", QString::fromStdString(Path(name)),
                          QString::fromStdString(Path(name + ".c"))},
                         &errors),
              0)
        << errors.toStdString();
  }

  TViewerProcess viewer({"--servo-port", "servo-port", "--udp", "0", "--stats"}, {.Folder = FFolder.path()});
  const std::string port = viewer.WaitForMatch("^udp: 127\\.0\\.0\\.1:([0-9]+)$");
  ASSERT_FALSE(port.empty()) << viewer.Errors();
  const QString link = QString::fromStdString(Path("servo-port"));
  const QString udpPort = QString::fromStdString(port);
  struct TRow {
    const char* Name;
    QString Program;
    QStringList Arguments;
  };
  const TRow rows[] = {
      {"servo.c", QString::fromStdString(Path("servo")), {link, "3", "11", "3", "12"}},
      {"servo.py", SystemPython, {QString::fromStdString(Path("servo.py")), link, "3", "21", "3", "22"}},
      {"udp.c", QString::fromStdString(Path("udp")), {"127.0.0.1", udpPort, "3", "31", "3", "32"}},
      {"udp.py", SystemPython, {QString::fromStdString(Path("udp.py")), "localhost", udpPort, "3", "41", "3", "42"}},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    QString errors;
    EXPECT_EQ(RunProgram(row.Program, row.Arguments, &errors), 0) << errors.toStdString();
    const int last = row.Arguments.back().toInt();
    ASSERT_TRUE(viewer.WaitForProbe(last)) << viewer.Output();
    // Both commands, in order: the first was applied just before the second.
    const std::map<int, long long> probes = viewer.Probes();
    ASSERT_TRUE(probes.contains(last - 1));
    EXPECT_EQ(probes.at(last - 1) + 1, probes.at(last));
  }
  // udp.py also sends one frame, motor 3 at 127.
  EXPECT_TRUE(viewer.WaitForProbe(127));
  EXPECT_EQ(viewer.Errors().find("skipped"), std::string::npos) << viewer.Errors();
}

// A viewer whose link another viewer has since taken over leaves it alone, whether it ends by
// a signal (SIGTERM, the handler's path) or closes normally (with --record, SIGTERM closes the
// window and the program ends through its destructors).
TEST_F(ViewerChannels, ALinkTakenOverByASecondViewerOutlivesTheFirst) {
  const std::string link = Path("servo");
  for (const bool normalExit : {false, true}) {
    SCOPED_TRACE(normalExit ? "normal exit" : "signal");
    QStringList arguments = {"--servo-port", QString::fromStdString(link), "--stats"};
    if (normalExit) arguments << "--record" << QString::fromStdString(Path("run.txt"));
    TViewerProcess first(arguments, {.Folder = FFolder.path()});
    const std::string pattern = "^servo port: " + link + " -> (/dev/pts/[0-9]+)$";
    const std::string firstTerminal = first.WaitForMatch(pattern);
    ASSERT_FALSE(firstTerminal.empty()) << first.Errors();
    // The port is open before the window is built; the signal is meant for the running viewer.
    ASSERT_FALSE(first.WaitForMatch("^(first-frame) ").empty()) << first.Errors();
    // The path is free again (a user removed it), and a second viewer takes it.
    fs::remove(link);
    TViewerProcess second({"--servo-port", QString::fromStdString(link)}, {.Folder = FFolder.path()});
    const std::string secondTerminal = second.WaitForMatch(pattern);
    ASSERT_FALSE(secondTerminal.empty()) << second.Errors();
    ASSERT_NE(secondTerminal, firstTerminal);

    first.Process().terminate();
    ASSERT_TRUE(first.Process().waitForFinished(60000));
    EXPECT_EQ(first.Process().exitStatus(), normalExit ? QProcess::NormalExit : QProcess::CrashExit);
    std::error_code missing;
    EXPECT_EQ(fs::read_symlink(link, missing).string(), secondTerminal) << "the second viewer's link stays";

    second.Process().terminate();
    ASSERT_TRUE(second.Process().waitForFinished(60000));
    EXPECT_FALSE(fs::is_symlink(link)) << "its own viewer removes it";
  }
}

// Ctrl+C while recording: the window closes through the event loop, every command applied so
// far is in the file (none waits in the buffer), and the viewer exits with 0.
TEST_F(ViewerChannels, CtrlCKeepsEveryRecordedCommand) {
  TViewerProcess viewer({"--record", "run.txt", "--udp", "0", "--stats"}, {.Folder = FFolder.path()});
  const std::string port = viewer.WaitForMatch("^udp: 127\\.0\\.0\\.1:([0-9]+)$");
  ASSERT_FALSE(port.empty()) << viewer.Errors();
  ASSERT_EQ(
      RunSend({"--udp", "127.0.0.1:" + QString::fromStdString(port), "1", "191", "9", "60", "16", "140", "3", "7"}), 0);
  // Motor 3 comes last: once its probe line is out, all four are applied (and still buffered,
  // as the recorder writes twice a second).
  ASSERT_TRUE(viewer.WaitForProbe(7)) << viewer.Output();
  ASSERT_EQ(kill(static_cast<pid_t>(viewer.Process().processId()), SIGINT), 0);
  ASSERT_TRUE(viewer.Process().waitForFinished(60000));
  EXPECT_EQ(viewer.Process().exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(viewer.Process().exitCode(), 0) << viewer.Errors();
  std::ifstream file(Path("run.txt"));
  const std::string text{std::istreambuf_iterator<char>(file), {}};
  std::vector<std::pair<int, int>> commands;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    long long time = 0;
    int motor = 0, value = 0;
    if (!line.starts_with("#") && fields >> time >> motor >> value) commands.emplace_back(motor, value);
  }
  EXPECT_EQ(commands, (std::vector<std::pair<int, int>>{{1, 191}, {9, 60}, {16, 140}, {3, 7}})) << text;
}

// A recording that cannot be written fails the run: a file that cannot be made at once (no
// window), a disk that fills later (here a file size limit) with the reason on standard error
// and only whole lines in the file.
TEST_F(ViewerChannels, AFailedRecordingFailsTheRun) {
  TViewerProcess nowhere({"--record", "/nonexistent/r.txt"}, {.Folder = FFolder.path()});
  ASSERT_TRUE(nowhere.Process().waitForFinished(60000));
  EXPECT_EQ(nowhere.Process().exitCode(), 1);
  EXPECT_TRUE(
      nowhere.Errors().ends_with("tolvay: Recording to \"/nonexistent/r.txt\" stopped: No such file or directory\n"))
      << nowhere.Errors();

  TViewerProcess viewer({"--record", "run.txt", "--udp", "0", "--stats"},
                        {.Folder = FFolder.path(), .InChild = [] {
                           signal(SIGXFSZ,
                                  SIG_IGN);  // inherited: a write beyond the limit fails instead of ending the viewer
                           const rlimit limit{300, 300};
                           setrlimit(RLIMIT_FSIZE, &limit);
                         }});
  const std::string port = viewer.WaitForMatch("^udp: 127\\.0\\.0\\.1:([0-9]+)$");
  ASSERT_FALSE(port.empty()) << viewer.Errors();
  QStringList commands = {"--udp", "127.0.0.1:" + QString::fromStdString(port)};
  for (int i = 0; i < 60; ++i) commands << "5" << QString::number(200 + i);
  commands << "3"
           << "1";
  ASSERT_EQ(RunSend(commands), 0);
  ASSERT_TRUE(viewer.WaitForProbe(1));
  const std::string path = Path("run.txt");
  EXPECT_TRUE(viewer.WaitForErrors("tolvay: Recording to \"" + path + "\" stopped: File too large\n"))
      << viewer.Errors();
  viewer.Process().terminate();  // with --record, SIGTERM closes the window
  ASSERT_TRUE(viewer.Process().waitForFinished(60000));
  EXPECT_EQ(viewer.Process().exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(viewer.Process().exitCode(), 1);
  std::ifstream file(path);
  const std::string text{std::istreambuf_iterator<char>(file), {}};
  EXPECT_LE(text.size(), 300u);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n') << "whole lines only: " << text;
  std::istringstream lines(text);
  int index = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("#")) continue;
    std::istringstream fields(line);
    long long time = 0;
    int motor = 0, value = 0;
    EXPECT_TRUE(fields >> time >> motor >> value) << line;
    EXPECT_EQ(motor, 5);
    EXPECT_EQ(value, 200 + index++) << "no line cut to another command";
  }
  EXPECT_GT(index, 5);
}

// A datagram far over 1 KiB arrives whole: every command, the last one exact.
TEST_F(ViewerChannels, ALargeDatagramArrivesWhole) {
  TViewerProcess viewer({"--udp", "0", "--stats"}, {.Folder = FFolder.path()});
  const std::string port = viewer.WaitForMatch("^udp: 127\\.0\\.0\\.1:([0-9]+)$");
  ASSERT_FALSE(port.empty()) << viewer.Errors();
  // 60,000 bytes: "3 100000\n" to "3 106665\n", then "3 177".
  const QString python = R"(import socket, sys
lines = b"".join(b"3 %d\n" % (100000 + i) for i in range(6666)) + b"3 177"
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.sendto(lines, ("127.0.0.1", int(sys.argv[1]))))";
  ASSERT_EQ(RunProgram("python3", {"-c", python, QString::fromStdString(port)}), 0);
  ASSERT_TRUE(viewer.WaitForProbe(177)) << viewer.Errors();
  const std::map<int, long long> probes = viewer.Probes();
  EXPECT_EQ(probes.size(), 6667u);
  ASSERT_TRUE(probes.contains(100000));
  EXPECT_EQ(probes.at(177), probes.at(100000) + 6666);
  EXPECT_EQ(viewer.Errors().find("skipped"), std::string::npos) << viewer.Errors();
}

// Client messages of foreign types are dropped quietly and summed up, not a warning line each;
// the motor commands sent after them still arrive.
TEST_F(ViewerChannels, ForeignX11MessagesAreSummedUpQuietly) {
  TViewerProcess viewer({"--stats"}, {.Folder = FFolder.path()});
  ASSERT_TRUE(viewer.FindWindow());
  const Window window = viewer.MainWindow();
  Display* display = viewer.X().Handle();
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.format = 32;
  event.xclient.message_type = XInternAtom(display, "_SOME_OTHER_PROGRAM", False);
  for (int i = 0; i < 5000; ++i) XSendEvent(display, window, False, NoEventMask, &event);
  event.xclient.message_type = XInternAtom(display, "_QMTR_MESSAGE", False);
  event.xclient.data.l[0] = 0x1401;
  event.xclient.data.l[1] = 3;
  event.xclient.data.l[2] = 9;
  XSendEvent(display, window, False, NoEventMask, &event);
  XSync(display, False);
  ASSERT_TRUE(viewer.WaitForProbe(9));
  // The first one at once, the rest summed up when the second is over.
  ASSERT_TRUE(viewer.WaitForErrors("bad messages skipped, last: \"_SOME_OTHER_PROGRAM\"\n")) << viewer.Errors();
  const std::string errors = viewer.Errors();
  EXPECT_EQ(errors.find("Unhandled client message"), std::string::npos) << errors.substr(0, 2000);
  EXPECT_LE(std::count(errors.begin(), errors.end(), '\n'), 4) << errors.substr(0, 2000);
  long long counted = 0;
  std::istringstream lines(errors);
  for (std::string line; std::getline(lines, line);) {
    long long count = 0;
    if (std::sscanf(line.c_str(), "x11: %lld bad message", &count) == 1) counted += count;
  }
  EXPECT_EQ(counted, 5000);
}

// A minimised (unmapped) viewer is still found by tolvay-send, which says so, and still moves.
TEST_F(ViewerChannels, AMinimisedViewerIsFoundAndTakesCommands) {
  TViewerProcess viewer({"--stats"}, {.Folder = FFolder.path()});
  ASSERT_TRUE(viewer.FindWindow());
  const Window window = viewer.MainWindow();
  ASSERT_EQ(RunSend({"3", "1"}), 0);
  ASSERT_TRUE(viewer.WaitForProbe(1));
  // What a window manager does to a minimised window: unmaps it.
  XUnmapWindow(viewer.X().Handle(), window);
  XSync(viewer.X().Handle(), False);
  ASSERT_TRUE(WaitUntil([&] {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(viewer.X().Handle(), window, &attributes) && attributes.map_state == IsUnmapped;
  }));
  QString errors;
  EXPECT_EQ(RunProgram(TOLVAY_SEND_PATH, {"3", "2"}, &errors), 0) << errors.toStdString();
  char id[32];
  std::snprintf(id, sizeof id, "0x%lx", window);
  EXPECT_EQ(errors.toStdString(),
            "tolvay-send: the viewer's window " + std::string(id) + " is minimised or hidden; sending to it anyway\n");
  EXPECT_TRUE(viewer.WaitForProbe(2));
}
