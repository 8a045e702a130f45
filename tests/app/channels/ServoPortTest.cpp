// The real viewer as a virtual servo board: controllers written from each board's manual
// (tests/app/channels/servo_controllers.py, pyserial) drive it and read back positions and moving
// states while timed moves run; the port's faults found by using it as controllers do (a CR
// ending a line, half-written input surviving a close, a live viewer's link taken over,
// SIGHUP); a recorded timed move played back frame by frame.
#include "AppTest.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include "support/ViewerProcess.h"

#include <fcntl.h>
#include <stdlib.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Debian's interpreter, where python3-serial installs pyserial.
const QString SystemPython = "/usr/bin/python3";

// Runs a program to its end: its exit code (-1 when it crashed or hung) and its output.
int RunProgram(const QString& program, const QStringList& arguments, std::string* output = nullptr,
               const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
  QProcess process;
  process.setProcessEnvironment(environment);
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, arguments);
  if (!process.waitForFinished(120000)) return -1;
  if (output) *output = process.readAll().toStdString();
  return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Runs a host of servo_controllers.py on the port: its exit code and its output.
int RunHost(const std::string& link, const QStringList& host, std::string* output) {
  QStringList arguments = {TOLVAY_SOURCE_DIR "/tests/app/channels/servo_controllers.py", host.front(),
                           QString::fromStdString(link)};
  arguments << host.mid(1);
  return RunProgram(SystemPython, arguments, output);
}

// The values of the viewer's probe lines (--stats: every command to motor 3), in order.
std::vector<std::string> ProbeValues(const std::string& output) {
  std::vector<std::string> values;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("probe ", 0) == 0) values.push_back(line.substr(6, line.find(' ', 6) - 6));
  return values;
}

// Writes the bytes to the port the way a controller does: open, write, close.
void WriteToPort(const std::string& link, const std::string& bytes) {
  const int port = open(link.c_str(), O_WRONLY | O_NOCTTY);
  ASSERT_GE(port, 0) << link;
  ASSERT_EQ(write(port, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  tcdrain(port);
  close(port);
}

// Asks "Q" (SSC-32: is a move running?) until the answer is '.', at most about 30 s; any other
// answer is a failure.
bool WaitForMovesToEnd(const std::string& link) {
  const int port = open(link.c_str(), O_RDWR | O_NOCTTY);
  if (port < 0) return false;
  bool done = false;
  for (int attempt = 0; attempt < 300 && !done; ++attempt) {
    pollfd ready{port, POLLIN, 0};
    char byte = 0;
    if (write(port, "Q\r", 2) != 2 || poll(&ready, 1, 5000) != 1 || read(port, &byte, 1) != 1 ||
        (byte != '.' && byte != '+')) {
      ADD_FAILURE() << "the answer to Q was " << static_cast<int>(static_cast<unsigned char>(byte));
      break;
    }
    done = byte == '.';
    if (!done) QThread::msleep(100);
  }
  close(port);
  return done;
}

class ServoBoardViewer : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(FFolder.isValid());
    FLink = FFolder.filePath("servo").toStdString();
  }
  QTemporaryDir FFolder;
  std::string FLink;
};

TEST_F(ServoBoardViewer, ControllersOfEachProtocolReadTheirRepliesWhileMovesRun) {
  for (const char* protocol : {"maestro", "ssc32", "firmata"}) {
    SCOPED_TRACE(protocol);
    TViewerProcess viewer({"--servo-port", QString::fromStdString(FLink)}, {.Folder = FFolder.path()});
    ASSERT_TRUE(viewer.WaitForOutput("servo port: ")) << viewer.Errors();
    std::string output;
    EXPECT_EQ(RunProgram(SystemPython,
                         {TOLVAY_SOURCE_DIR "/tests/app/channels/servo_controllers.py", protocol,
                          QString::fromStdString(FLink)},
                         &output),
              0)
        << output;
    EXPECT_EQ(output, "ok\n");
  }
}

// A host reads only the replies to what it asked, whatever its timing: one that queries at once
// after each of many opens, one that waits a second first, one that waits and asks nothing, a
// person typing at picocom. A
// Firmata board (--board firmata) announces itself to a host that opens the port and waits.
TEST_F(ServoBoardViewer, HostsReadOnlyWhatTheyAskedForAndAFirmataBoardAnnouncesItself) {
  struct TCase {
    const char* Board;
    QStringList Host;
  };
  const std::vector<TCase> cases = {
      {"auto", {"at-once", "100"}},
      {"auto", {"after-wait"}},
      {"auto", {"silence"}},
      {"auto", {"terminal"}},  // SSC-32 lines typed at picocom, its screen showing only the answers
      {"maestro", {"at-once", "10"}},
      {"firmata", {"announcement"}},
      {"firmata", {"announcement"}},  // a second host on the same board is announced to as well
      // a host that spoke is not announced to, and the next one is again
      {"firmata", {"spoken-then-announcement"}},
  };
  std::unique_ptr<TViewerProcess> viewer;
  const char* board = nullptr;
  for (const TCase& row : cases) {
    SCOPED_TRACE(std::string(row.Board) + " " + row.Host.join(' ').toStdString());
    if (board == nullptr || std::strcmp(board, row.Board) != 0) {
      viewer.reset();
      viewer = std::make_unique<TViewerProcess>(
          QStringList{"--servo-port", QString::fromStdString(FLink), "--board", row.Board},
          TViewerStart{.Folder = FFolder.path()});
      ASSERT_TRUE(viewer->WaitForOutput("servo port: ")) << viewer->Errors();
      board = row.Board;
    }
    std::string output;
    EXPECT_EQ(RunHost(FLink, row.Host, &output), 0) << output;
    EXPECT_EQ(output, "ok\n");
  }
  EXPECT_EQ(viewer->Errors().find("skipped"), std::string::npos) << viewer->Errors();
  std::string output;
  EXPECT_EQ(RunProgram(TOLVAY_PATH, {"--servo-port", QString::fromStdString(FLink), "--board", "arduino"}, &output), 2);
  EXPECT_NE(output.find("--board: 'arduino' is not one of auto, maestro, ssc32, firmata, minissc"), std::string::npos)
      << output;
}

// The npm `firmata` package (firmata.js, under Johnny-Five and Node-RED's Arduino node) on a
// Firmata board: given the port's path, and given a port it opened itself, it connects from the
// board's announcement (REPORT_VERSION and REPORT_FIRMWARE) well before its own 5 s fallback
// query, every time, and its servo write of 135 degrees is motor value 191.
TEST_F(ServoBoardViewer, FirmataJsConnectsAtOnceToAFirmataBoardAndMovesAServo) {
  const QString modules = TOLVAY_SOURCE_DIR "/build/node/node_modules";
  ASSERT_TRUE(QFile::exists(modules + "/firmata")) << "scripts/setup installs the npm packages of tests/node";
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("NODE_PATH", modules);
  TViewerProcess viewer({"--servo-port", QString::fromStdString(FLink), "--board", "firmata", "--stats"},
                        {.Folder = FFolder.path()});
  ASSERT_TRUE(viewer.WaitForOutput("servo port: ")) << viewer.Errors();
  for (int start = 0; start < 10; ++start) {
    const char* how = start % 2 == 0 ? "path" : "port";
    SCOPED_TRACE(std::string(how) + " " + std::to_string(start));
    std::string output;
    ASSERT_EQ(RunProgram("/usr/bin/node",
                         {TOLVAY_SOURCE_DIR "/tests/app/channels/firmata_host.js", how, QString::fromStdString(FLink)},
                         &output, environment),
              0)
        << output;
    const QRegularExpressionMatch ready =
        QRegularExpression("^ready (\\d+)\npin 3 at 135\n$").match(QString::fromStdString(output));
    ASSERT_TRUE(ready.hasMatch()) << output;
    // the fallback query would come after exactly 5000 ms; the announcement after 250 ms
    EXPECT_LT(ready.captured(1).toInt(), 4500);
    EXPECT_TRUE(viewer.WaitForOutput("probe 191 ")) << viewer.Output();
  }
  EXPECT_EQ(viewer.Errors().find("skipped"), std::string::npos) << viewer.Errors();
}

// Up to `count` reply bytes from the port, waiting at most 5 s for each.
std::string ReadReply(int port, std::size_t count) {
  std::string reply;
  while (reply.size() < count) {
    pollfd ready{port, POLLIN, 0};
    char byte = 0;
    if (poll(&ready, 1, 5000) != 1 || read(port, &byte, 1) != 1) break;
    reply += byte;
  }
  return reply;
}

// The board follows the figure: a motor moved through X11 (tolvay-send) is where the boards'
// queries find it, and the same SSC-32 command sent again moves it again.
TEST_F(ServoBoardViewer, TheBoardAnswersWhatTheFigureShowsAfterAnotherChannelMovedIt) {
  TViewerProcess viewer({"--servo-port", QString::fromStdString(FLink), "--stats"}, {.Folder = FFolder.path()});
  ASSERT_TRUE(viewer.WaitForOutput("servo port: ")) << viewer.Errors();
  const int port = open(FLink.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(port, 0);
  const auto send = [port](const std::string& bytes) {
    ASSERT_EQ(write(port, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  };
  send("#3P1200\r");  // 127 - 300 / 3.75 = 47
  ASSERT_TRUE(viewer.WaitForOutput("probe 47 ")) << viewer.Output();
  send("QP3\r");
  EXPECT_EQ(ReadReply(port, 1), "\x78");  // 120
  // the window may not be up yet: tolvay-send fails until it is
  EXPECT_TRUE(WaitUntil([] { return RunProgram(TOLVAY_SEND_PATH, {"3", "127"}) == 0; }));
  ASSERT_TRUE(viewer.WaitForOutput("probe 127 ")) << viewer.Output();
  send("QP3\r");
  EXPECT_EQ(ReadReply(port, 1), "\x96");  // 150: 1500 us, what the figure shows
  send(std::string{'\x90', 3});           // Maestro get position: 6000
  EXPECT_EQ(ReadReply(port, 2), std::string("\x70\x17"));
  send("#3P1200\r");
  EXPECT_TRUE(WaitUntil(
      [&] {
        viewer.Process().waitForReadyRead(50);
        return ProbeValues(viewer.Output()).size() >= 3;
      },
      std::chrono::seconds(20)));
  EXPECT_EQ(ProbeValues(viewer.Output()), (std::vector<std::string>{"47", "127", "47"}));
  close(port);
}

// A CR alone ends a line (what terminal programs send on Enter); what one controller leaves
// half written is dropped when it closes the port instead of merging with the next one's
// bytes ("3", close, "3 77" would otherwise be motor 33).
TEST_F(ServoBoardViewer, CrEndsALineAndAClosedControllersHalfLineIsDropped) {
  TViewerProcess viewer({"--servo-port", QString::fromStdString(FLink), "--stats"}, {.Folder = FFolder.path()});
  ASSERT_TRUE(viewer.WaitForOutput("servo port: ")) << viewer.Errors();
  WriteToPort(FLink, "3 5\r");
  EXPECT_TRUE(viewer.WaitForOutput("probe 5 ")) << viewer.Output();
  WriteToPort(FLink, "3");
  EXPECT_TRUE(viewer.WaitForErrors("servo port: 1 bad line skipped, last: \"3\"")) << viewer.Errors();
  WriteToPort(FLink, "3 77\n");
  EXPECT_TRUE(viewer.WaitForOutput("probe 77 ")) << viewer.Output();
  // a Maestro command cut short by the close
  WriteToPort(FLink, "\x84\x03");
  EXPECT_TRUE(viewer.WaitForErrors("2 bad bytes skipped, last: \"\\x84\\x03\"")) << viewer.Errors();
}

// A controller killed after half a Mini SSC frame, followed 20 ms later by the next one writing
// a Maestro target while the window draws a slow move: the close is handled before the next
// controller's bytes, so the half frame is dropped (counted) instead of taking the target's
// command byte as its position. (How the reader orders closes and bytes that come closer
// together is PortReaderTest's.)
TEST_F(ServoBoardViewer, AControllerKilledInMidCommandLosesOnlyItsHalfCommand) {
  TViewerProcess viewer({"--servo-port", QString::fromStdString(FLink), "--stats"}, {.Folder = FFolder.path()});
  ASSERT_TRUE(viewer.WaitForOutput("servo port: ")) << viewer.Errors();
  constexpr int rounds = 100;
  std::string sent;
  ASSERT_EQ(RunHost(FLink, {"killed-halfway", QString::number(rounds)}, &sent), 0) << sent;
  WriteToPort(FLink, "3 255\n");
  ASSERT_TRUE(viewer.WaitForOutput("probe 255 ")) << viewer.Output();
  std::vector<std::string> expected;
  std::istringstream values(sent);
  for (std::string value; values >> value;) expected.insert(expected.end(), {"2", value});
  expected.push_back("255");
  EXPECT_EQ(ProbeValues(viewer.Output()), expected);
  EXPECT_TRUE(viewer.WaitForErrors("bad bytes skipped")) << viewer.Errors();
}

// A host that calls tcflush(TCIOFLUSH) before every write (as a C++ SSC-32 driver does) throws
// away whatever the viewer has not read yet. The port is read by a thread of its own, so a window
// that is stuck (here: its standard output, where --stats writes, is not read while the host
// runs) does not leave the host's commands in the terminal for the next flush. Bound: the
// kernel's own worker moves a write into the terminal's buffer, and on a loaded machine it can
// come after the next flush; 1 in 100 is allowed for that (the window's thread reading the port
// lost 12 in 100 here; an idle machine loses none).
TEST_F(ServoBoardViewer, AHostThatFlushesBeforeEachWriteLosesNothingWhileTheWindowIsStuck) {
  TViewerProcess viewer({"--servo-port", QString::fromStdString(FLink), "--stats"}, {.Folder = FFolder.path()});
  ASSERT_TRUE(viewer.WaitForOutput("servo port: ")) << viewer.Errors();
  constexpr int commands = 2500;  // a probe line each: more than a pipe holds
  std::string output;
  ASSERT_EQ(RunHost(FLink, {"flush-each", QString::number(commands)}, &output), 0) << output;
  WriteToPort(FLink, "3 7\n");
  ASSERT_TRUE(viewer.WaitForOutput("probe 7 ")) << viewer.Output();
  const int probes = static_cast<int>(ProbeValues(viewer.Output()).size());
  // motor 3 alternates: a lost command also hides the next one's change
  const int lost = (commands + 1 - probes) / 2;
  EXPECT_LE(lost, commands / 100) << probes << " probes";
  RecordProperty("lost", lost);
}

// A controller that keeps the port open but goes quiet for a second loses what it left half
// written, not the next command.
TEST_F(ServoBoardViewer, AHalfLineIsDroppedAfterASecondWithoutAByte) {
  TViewerProcess viewer({"--servo-port", QString::fromStdString(FLink), "--stats"}, {.Folder = FFolder.path()});
  ASSERT_TRUE(viewer.WaitForOutput("servo port: ")) << viewer.Errors();
  const int port = open(FLink.c_str(), O_WRONLY | O_NOCTTY);
  ASSERT_GE(port, 0);
  ASSERT_EQ(write(port, "3", 1), 1);
  EXPECT_TRUE(viewer.WaitForErrors("servo port: 1 bad line skipped, last: \"3\"")) << viewer.Errors();
  ASSERT_EQ(write(port, "3 78\n", 5), 5);
  EXPECT_TRUE(viewer.WaitForOutput("probe 78 ")) << viewer.Output();
  close(port);
}

// The port's terminal has mode 0600; a second viewer does not take over the link of a running
// one; tolvay-send --serial refuses what is not a terminal.
TEST_F(ServoBoardViewer, ALiveViewersLinkIsRefusedAndSendWritesOnlyToTerminals) {
  TViewerProcess first({"--servo-port", QString::fromStdString(FLink)}, {.Folder = FFolder.path()});
  ASSERT_TRUE(first.WaitForOutput("servo port: ")) << first.Errors();
  const std::string terminal = fs::read_symlink(FLink).string();
  // only the user's own programs may open it, whatever the devpts mount gives
  EXPECT_EQ(fs::status(terminal).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  std::string output;
  EXPECT_EQ(RunProgram(TOLVAY_PATH, {"--servo-port", QString::fromStdString(FLink)}, &output), 2);
  EXPECT_NE(
      output.find("tolvay: " + FLink + " leads to " + terminal + ", the servo port of the running viewer (process " +
                  std::to_string(first.Process().processId()) + "); it is left alone"),
      std::string::npos)
      << output;
  EXPECT_EQ(fs::read_symlink(FLink).string(), terminal);

  const QString file = FFolder.filePath("not-a-port");
  QFile(file).open(QIODevice::WriteOnly);
  EXPECT_EQ(RunProgram(TOLVAY_SEND_PATH, {"--serial", file, "1", "191"}, &output), 1);
  EXPECT_EQ(output, "tolvay-send: '" + file.toStdString() + "' is not a serial port (not a terminal)\n");
  EXPECT_EQ(QFile(file).size(), 0);

  // a stale link of a viewer that is gone is replaced
  first.Process().kill();
  first.Process().waitForFinished(30000);
  TViewerProcess second({"--servo-port", QString::fromStdString(FLink)}, {.Folder = FFolder.path()});
  EXPECT_TRUE(second.WaitForOutput("servo port: ")) << second.Errors();
}

// A link left by a viewer that is gone names a terminal whose number may since have been given
// to another viewer, with its own link elsewhere: that link is stale, and replaced. The test
// makes such a link to a pseudo-terminal of its own, closes it, and starts a viewer, which gets
// the lowest free number; when another program took that number meanwhile, it tries again.
TEST_F(ServoBoardViewer, AStaleLinkToATerminalNumberGivenAgainIsReplaced) {
  const std::string stale = FFolder.filePath("stale").toStdString();
  for (int attempt = 0; attempt < 5; ++attempt) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    const std::string number = ptsname(master);
    fs::remove(stale);
    fs::create_symlink(number, stale);
    close(master);
    TViewerProcess holder({"--servo-port", QString::fromStdString(FLink)}, {.Folder = FFolder.path()});
    ASSERT_TRUE(holder.WaitForOutput("servo port: ")) << holder.Errors();
    if (holder.Output().find(" -> " + number + "\n") == std::string::npos) continue;
    TViewerProcess second({"--servo-port", QString::fromStdString(stale)}, {.Folder = FFolder.path()});
    EXPECT_TRUE(second.WaitForOutput("servo port: " + stale + " -> ")) << second.Errors();
    EXPECT_NE(fs::read_symlink(stale).string(), number);
    EXPECT_EQ(fs::read_symlink(FLink).string(), number) << "the holder's own link stays";
    return;
  }
  GTEST_SKIP() << "other programs kept taking the terminal number this test freed";
}

// SIGHUP (the terminal the viewer runs in closed) removes the link and writes the recording.
TEST_F(ServoBoardViewer, HangupRemovesTheLinkAndKeepsTheRecording) {
  const QString recording = FFolder.filePath("run.txt");
  TViewerProcess viewer({"--servo-port", QString::fromStdString(FLink), "--record", recording, "--stats"},
                        {.Folder = FFolder.path()});
  ASSERT_TRUE(viewer.WaitForOutput("servo port: ")) << viewer.Errors();
  WriteToPort(FLink, "3 42\n");
  ASSERT_TRUE(viewer.WaitForOutput("probe 42 "));
  kill(static_cast<pid_t>(viewer.Process().processId()), SIGHUP);
  ASSERT_TRUE(viewer.Process().waitForFinished(30000));
  EXPECT_FALSE(fs::exists(fs::symlink_status(FLink)));
  QFile file(recording);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.readAll().contains(" 3 42\n"));
}

// An SSC-32 move of the right arm in T1000 is recorded a step per 10 ms with fractional values;
// played back frame by frame, the picture halfway is the picture of the halfway value.
TEST_F(ServoBoardViewer, ATimedMoveIsRecordedStepByStepAndPlayedBack) {
  const QString recording = FFolder.filePath("move.txt");
  {
    TViewerProcess viewer({"--servo-port", QString::fromStdString(FLink), "--record", recording},
                          {.Folder = FFolder.path()});
    ASSERT_TRUE(viewer.WaitForOutput("servo port: ")) << viewer.Errors();
    WriteToPort(FLink, "#1P1500\r#1P1976.25T1000\r");  // not a whole pulse width: a bad line
    WriteToPort(FLink, "#1P1980T1000\r");
    QThread::msleep(1000);
    ASSERT_TRUE(WaitForMovesToEnd(FLink));
    viewer.Process().terminate();
    ASSERT_TRUE(viewer.Process().waitForFinished(30000));
  }
  QFile file(recording);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  std::istringstream lines(file.readAll().toStdString());
  std::string line;
  std::getline(lines, line);  // header
  std::vector<long> times;
  std::vector<double> values;
  for (long ms, motor; lines >> ms >> motor;) {
    double value;
    lines >> value;
    ASSERT_EQ(motor, 1);
    times.push_back(ms);
    values.push_back(value);
  }
  // 1500 us: 127 at once; then 100 steps of 4.8 us, 10 ms apart, to 1980 us (127 + 127 x 480 / 476.25)
  ASSERT_EQ(values.size(), 101u);
  EXPECT_EQ(values.front(), 127);
  for (std::size_t step = 1; step <= 100; ++step) {
    SCOPED_TRACE(step);
    EXPECT_EQ(values[step], 127 + 127 * (1500 + 480.0 * static_cast<double>(step) / 100 - 1500) / 476.25);
    if (step > 1) {
      EXPECT_EQ(times[step], times[step - 1] + 10);
    }
  }
  EXPECT_EQ(values[50], 191);  // 1740 us: exactly motor value 191

  std::string output;
  const QString frames = FFolder.filePath("frames");
  ASSERT_EQ(RunProgram(TOLVAY_PATH, {"--play", recording, "--frames", frames, "--fps", "100"}, &output), 0) << output;
  const QString reference = FFolder.filePath("reference.txt");
  {
    QFile text(reference);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("0 1 191\n");
  }
  const QString referenceFrames = FFolder.filePath("reference");
  ASSERT_EQ(RunProgram(TOLVAY_PATH, {"--play", reference, "--frames", referenceFrames, "--fps", "100"}, &output), 0)
      << output;
  const auto frame = [&](long index) {
    return QImage(QStringLiteral("%1/frame-%2.png").arg(frames).arg(index, 5, 10, QLatin1Char('0')));
  };
  // frame k shows what happened up to 10 k ms: the frame of step 50 shows step 50 only
  const QImage halfway = frame((times[50] + 9) / 10);
  const QImage start = frame(0);
  const QImage end = frame((times[100] + 9) / 10);
  ASSERT_FALSE(halfway.isNull());
  ASSERT_FALSE(end.isNull());
  EXPECT_TRUE(halfway == QImage(referenceFrames + "/frame-00000.png"));
  EXPECT_FALSE(halfway == start);
  EXPECT_FALSE(halfway == end);
  EXPECT_FALSE(start == end);
}

// The recorded values of one motor, in order.
std::vector<double> RecordedValues(const QString& recording, int motor) {
  QFile file(recording);
  std::vector<double> values;
  if (!file.open(QIODevice::ReadOnly)) return values;
  std::istringstream lines(file.readAll().toStdString());
  std::string line;
  std::getline(lines, line);  // header
  for (long ms, number; lines >> ms >> number;) {
    double value;
    lines >> value;
    if (number == motor) values.push_back(value);
  }
  return values;
}

// A pulse width reaches the motor through the map's calibration of it, and through the new one
// once the map file is rewritten (the viewer reloads it): 1654 us is 127 + 127 x 254 / 508 =
// 190.5 for neutral 1400 and range 508, then 127 + 127 x 54 / 254 = 154 for 1600 and 254 (the
// default calibration would make it 168.07...). The values are exact in binary.
TEST_F(ServoBoardViewer, PulseWidthsGoThroughTheMapsCalibrationAlsoAfterTheMapChanges) {
  const QString arm = TOLVAY_SOURCE_DIR "/tests/Source/FileFormats/fixtures/robots/arm_description/urdf/arm.urdf";
  const QString map = FFolder.filePath("arm.json");
  const auto writeMap = [&](const char* calibration) {
    QFile file(map);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray(R"({"motors": [{"motor": 0, "joint": "shoulder", )") + calibration + "}]}");
  };
  writeMap(R"("neutral": 1400, "range": 508, "min": 500, "max": 2500)");
  const QString recording = FFolder.filePath("run.txt");
  TViewerProcess viewer(
      {"--servo-port", QString::fromStdString(FLink), "--model", arm, "--motor-map", map, "--record", recording},
      {.Folder = FFolder.path()});
  ASSERT_TRUE(viewer.WaitForOutput("servo port: ")) << viewer.Errors();
  WriteToPort(FLink, "#0P1654\r");
  ASSERT_TRUE(WaitUntil([&] { return !RecordedValues(recording, 0).empty(); })) << viewer.Errors();
  EXPECT_EQ(RecordedValues(recording, 0).front(), 190.5);

  // Each new target moves the motor, so the first one after the reload is told by its value.
  writeMap(R"("neutral": 1600, "range": 254, "min": 500, "max": 2500)");
  int round = 0;
  EXPECT_TRUE(WaitUntil(
      [&] {
        WriteToPort(FLink, ++round % 2 == 0 ? "#0P1654\r" : "#0P1600\r");
        QThread::msleep(200);
        const std::vector<double> values = RecordedValues(recording, 0);
        return !values.empty() && values.back() == 154;
      },
      std::chrono::seconds(30)))
      << "recorded: " << ::testing::PrintToString(RecordedValues(recording, 0)) << "\n"
      << viewer.Errors();
  // 1654 and 1600 us: 190.5 and 177 through the first calibration, 154 and 127 through the
  // second, which once taken stays.
  bool second = false;
  for (const double value : RecordedValues(recording, 0)) {
    second = second || value == 154 || value == 127;
    EXPECT_TRUE(second ? value == 154 || value == 127 : value == 190.5 || value == 177) << value;
  }
}

// tolvay-send --replay sends a recorded fraction over --serial as a Maestro target (to the
// nearest quarter-microsecond) and a whole value as a frame.
TEST_F(ServoBoardViewer, ReplayOverTheSerialPortSendsFractionsAsTargets) {
  const QString replayed = FFolder.filePath("replayed.txt");
  const QString recorded = FFolder.filePath("recorded.txt");
  {
    QFile text(replayed);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("# fractions\n0 1 143.25\n10 2 191\n20 3 7\n");
  }
  TViewerProcess viewer({"--servo-port", QString::fromStdString(FLink), "--record", recorded, "--stats"},
                        {.Folder = FFolder.path()});
  ASSERT_TRUE(viewer.WaitForOutput("servo port: ")) << viewer.Errors();
  std::string output;
  ASSERT_EQ(RunProgram(TOLVAY_SEND_PATH, {"--replay", replayed, "--serial", QString::fromStdString(FLink)}, &output), 0)
      << output;
  ASSERT_TRUE(viewer.WaitForOutput("probe 7 "));
  viewer.Process().terminate();
  ASSERT_TRUE(viewer.Process().waitForFinished(30000));
  QFile file(recorded);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  std::istringstream lines(file.readAll().toStdString());
  std::string line;
  std::getline(lines, line);
  std::vector<std::pair<long, double>> commands;
  for (long ms, motor; lines >> ms >> motor;) {
    double value;
    lines >> value;
    commands.emplace_back(motor, value);
  }
  // 143.25 is 1560.9375 us, sent as 6244 quarter-microseconds: 1561 us
  const std::vector<std::pair<long, double>> expected = {{1, 127 + 127 * (1561 - 1500) / 476.25}, {2, 191}, {3, 7}};
  EXPECT_EQ(commands, expected);
}

// The Python examples of the protocol sections of docs/motor-channel.md, run as printed there.
TEST_F(ServoBoardViewer, DocumentedProtocolExamplesRun) {
  std::ifstream page(TOLVAY_SOURCE_DIR "/docs/motor-channel.md");
  std::map<std::string, std::string> examples;  // file name from the block's head → its code
  std::string line, block;
  bool inside = false;
  while (std::getline(page, line)) {
    if (!inside && line == "```python") {
      inside = true;
      block.clear();
    } else if (inside && line == "```") {
      inside = false;
      for (const std::string name : {"maestro.py", "ssc32.py", "firmata.py"})
        if (block.substr(0, 200).find(name + ":") != std::string::npos) examples[name] = block;
    } else if (inside) {
      block += line + "\n";
    }
  }
  ASSERT_EQ(examples.size(), 3u) << "an example is missing from docs/motor-channel.md";
  TViewerProcess viewer({"--servo-port", QString::fromStdString(FLink)}, {.Folder = FFolder.path()});
  ASSERT_TRUE(viewer.WaitForOutput("servo port: ")) << viewer.Errors();
  const std::map<std::string, std::string> endings = {
      {"maestro.py", " positions to 7000\n"},
      {"ssc32.py", "channel 1 at 2000 us, channel 2 at 1000 us\n"},
      {"firmata.py", "32 servo pins; pin 9 in mode 4 at 120\n"},
  };
  for (const auto& [name, code] : examples) {
    SCOPED_TRACE(name);
    const QString path = FFolder.filePath(QString::fromStdString(name));
    std::ofstream(path.toStdString()) << code;
    std::string output;
    EXPECT_EQ(RunProgram(SystemPython, {path, QString::fromStdString(FLink)}, &output), 0) << output;
    EXPECT_TRUE(output.ends_with(endings.at(name))) << output;
  }
  EXPECT_EQ(viewer.Errors().find("skipped"), std::string::npos) << viewer.Errors();
}

}  // namespace
