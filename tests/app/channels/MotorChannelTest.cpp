// The motor-command channel end to end: a real Qt window with TMotorChannel on a real X
// server, the real tolvay-send in a second process, and a raw Xlib client of the test's own
// for messages tolvay-send never sends.
#include "AppTest.h"
#include "MotorChannel.h"

#include <QOpenGLWidget>
#include <QProcess>
#include <QWidget>
#include <QWindow>

#include "support/XDisplay.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using TCommand = std::pair<int, int>;
using TCommands = std::vector<TCommand>;

// Sent by the test after tolvay-send has finished: once it arrives, everything sent before it
// has arrived too (one X server, one receiving connection), so the received list is final.
constexpr TCommand Sentinel{987654, -123456};

// A separate X client, as a controller would be.
class TXClient : public TXDisplay {
public:
  void Send(WId window, Atom type, int format, long number, long motor, long value) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = type;
    event.xclient.format = format;
    event.xclient.data.l[0] = number;
    event.xclient.data.l[1] = motor;
    event.xclient.data.l[2] = value;
    XSendEvent(Handle(), window, False, NoEventMask, &event);
    XSync(Handle(), False);
  }

  void SendCommand(WId window, TCommand command) {
    Send(window, AtomOf(MotorMessageAtom), 32, MotorCommandMessage, command.first, command.second);
  }
};

// The X window a shown widget has now (QWidget::winId() can lag behind a window the xcb plugin
// replaced by itself).
WId NativeId(QWidget& widget) { return widget.windowHandle()->winId(); }

// A top-level window with the channel, recording every command it receives.
struct TChannelWindow {
  QWidget Widget;
  TCommands Received;
  TMotorChannel Channel{Widget, [this](int motor, int value) { Received.emplace_back(motor, value); }};

  WId Id() { return NativeId(Widget); }
};

bool ShowAndWait(QWidget& widget) {
  widget.resize(240, 160);
  widget.show();
  return PumpEventsUntil([&] { return widget.windowHandle() && widget.windowHandle()->isExposed(); });
}

struct TRun {
  int ExitCode;
  std::string Errors;
};

// Runs tolvay-send while this process keeps handling its events.
TRun RunSend(const QStringList& arguments, const QByteArray& input = {}) {
  QProcess process;
  process.start(TOLVAY_SEND_PATH, arguments);
  if (!process.waitForStarted()) return {-1, "tolvay-send did not start"};
  process.write(input);
  process.closeWriteChannel();
  if (!PumpEventsUntil([&] { return process.state() == QProcess::NotRunning; }))
    return {-1, "tolvay-send did not finish"};
  const int exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  return {exitCode, process.readAllStandardError().toStdString()};
}

// Lists differ: names the first difference instead of printing thousands of pairs.
testing::AssertionResult SameCommands(const TCommands& received, const TCommands& expected) {
  for (std::size_t i = 0; i < std::min(received.size(), expected.size()); ++i)
    if (received[i] != expected[i])
      return testing::AssertionFailure() << "command " << i << " is (" << received[i].first << ", "
                                         << received[i].second << "), expected (" << expected[i].first << ", "
                                         << expected[i].second << ")";
  if (received.size() != expected.size())
    return testing::AssertionFailure() << received.size() << " commands received, expected " << expected.size();
  return testing::AssertionSuccess();
}

class MotorChannelTest : public testing::Test {
protected:
  void SetUp() override {
    TOLVAY_REQUIRE_X_DISPLAY();
    FClient = std::make_unique<TXClient>();
  }

  // Ends a run with the sentinel and checks the window received exactly the expected commands.
  void ExpectReceivedExactly(TChannelWindow& window, TCommands expected) {
    FClient->SendCommand(window.Id(), Sentinel);
    expected.push_back(Sentinel);
    ASSERT_TRUE(PumpEventsUntil([&] { return !window.Received.empty() && window.Received.back() == Sentinel; }))
        << "the sentinel command never arrived";
    EXPECT_TRUE(SameCommands(window.Received, expected));
  }

  std::unique_ptr<TXClient> FClient;
};

QStringList ArgumentsOf(const TCommands& commands) {
  QStringList arguments;
  for (const auto& [motor, value] : commands) arguments << QString::number(motor) << QString::number(value);
  return arguments;
}

// The number of lines of tolvay-send's standard error when every one is an out-of-range warning,
// -1 when any other line is there.
int OnlyWarnings(const std::string& errors) {
  int count = 0;
  for (const QString& line : QString::fromStdString(errors).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    if (!line.startsWith(QStringLiteral("tolvay-send: warning: ")) || !line.endsWith(QStringLiteral("; sent anyway")))
      return -1;
    ++count;
  }
  return count;
}

TEST_F(MotorChannelTest, CommandsFromArgumentsArriveOnceInOrderWithValuesAsGiven) {
  TChannelWindow window;
  ASSERT_TRUE(ShowAndWait(window.Widget));
  // Out-of-range motors and values pass through: the handler decides what they mean.
  const TCommands commands{{2, 191},  {0, 255},    {16, 0},  {3, 127},           {26, 5},           {-1, -1},
                           {25, 300}, {24, -1000}, {2, 191}, {INT_MIN, INT_MAX}, {INT_MAX, INT_MIN}};
  const TRun run = RunSend(ArgumentsOf(commands));
  EXPECT_EQ(run.ExitCode, 0) << run.Errors;
  // One warning per motor outside 0..254 and per value outside 0..255, and nothing else.
  int outOfRange = 0;
  for (const auto& [motor, value] : commands) outOfRange += (motor < 0 || motor > 254) + (value < 0 || value > 255);
  EXPECT_EQ(OnlyWarnings(run.Errors), outOfRange) << run.Errors;
  ExpectReceivedExactly(window, commands);
}

TEST_F(MotorChannelTest, TenThousandCommandsFromStandardInputArriveOnceInOrder) {
  TChannelWindow window;
  ASSERT_TRUE(ShowAndWait(window.Widget));
  TCommands commands;
  QByteArray input;
  for (int i = 0; i < 10000; ++i) {
    commands.emplace_back(i % 26, i);  // distinct values reveal loss, duplication and reordering
    input += QByteArray::number(i % 26) + ' ' + QByteArray::number(i) + '\n';
  }
  const TRun run = RunSend({"-"}, input);
  EXPECT_EQ(run.ExitCode, 0) << run.Errors;
  EXPECT_EQ(OnlyWarnings(run.Errors), 10000 - 256);  // the values above 255 are sent with a warning
  ExpectReceivedExactly(window, commands);
}

TEST_F(MotorChannelTest, OtherMessagesAreIgnored) {
  TChannelWindow window;
  QWidget otherWindow;  // another top-level window of the same program
  ASSERT_TRUE(ShowAndWait(window.Widget));
  ASSERT_TRUE(ShowAndWait(otherWindow));
  const Atom motorAtom = FClient->AtomOf(MotorMessageAtom);
  const Atom otherAtom = FClient->AtomOf("_TOLVAY_TEST_OTHER_MESSAGE");

  // With formats 8 and 16 the bytes still read 0x1401 as the first 32-bit word: only the
  // format tells them apart.
  struct TRow {
    const char* Case;
    Atom Type;
    int Format;
    long Number;
    bool ToOtherWindow;
  };
  const TRow rows[] = {
      {"message number 0x1400", motorAtom, 32, 0x1400, false},
      {"message number 0x1402", motorAtom, 32, 0x1402, false},
      {"message number 0", motorAtom, 32, 0, false},
      {"message number 0x11401", motorAtom, 32, 0x11401, false},
      {"message number -1", motorAtom, 32, -1, false},
      {"format 8", motorAtom, 8, 0x1401, false},
      {"format 16", motorAtom, 16, 0x1401, false},
      {"another message type", otherAtom, 32, 0x1401, false},
      {"a command to another window", motorAtom, 32, 0x1401, true},
  };
  int rowIndex = 0;
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Case);
    const TCommand next{rowIndex, 100 + rowIndex};
    const std::size_t before = window.Received.size();
    FClient->Send(row.ToOtherWindow ? NativeId(otherWindow) : window.Id(), row.Type, row.Format, row.Number,
                  1000 + rowIndex, rowIndex);
    FClient->SendCommand(window.Id(), next);
    ASSERT_TRUE(PumpEventsUntil([&] { return !window.Received.empty() && window.Received.back() == next; }));
    EXPECT_EQ(window.Received.size(), before + 1);
    ++rowIndex;
  }
}

TEST_F(MotorChannelTest, WindowOptionChoosesTheReceivingWindow) {
  TChannelWindow first;
  TChannelWindow second;
  ASSERT_TRUE(ShowAndWait(first.Widget));
  ASSERT_TRUE(ShowAndWait(second.Widget));
  const QString firstDecimal = QString::number(first.Id());
  const QString secondHex = "0x" + QString::number(second.Id(), 16);

  for (const QStringList& arguments :
       {QStringList{"--window", secondHex, "1", "2"}, QStringList{"--window", firstDecimal, "3", "4"},
        QStringList{"--window=" + secondHex, "5", "6"}, QStringList{"--window=" + firstDecimal, "-"}}) {
    SCOPED_TRACE(arguments.join(' ').toStdString());
    const TRun run = RunSend(arguments, arguments.last() == "-" ? QByteArray("7 8\n") : QByteArray());
    EXPECT_EQ(run.ExitCode, 0) << run.Errors;
  }
  ExpectReceivedExactly(first, {{3, 4}, {7, 8}});
  ExpectReceivedExactly(second, {{1, 2}, {5, 6}});
}

TEST_F(MotorChannelTest, WindowKeepsItsClassForItsWholeLife) {
  TChannelWindow window;  // the channel is made before Qt creates the native window
  QWidget plainWindow;
  ASSERT_TRUE(ShowAndWait(window.Widget));
  ASSERT_TRUE(ShowAndWait(plainWindow));
  const std::pair<std::string, std::string> expected{"test_app", MotorWindowClass};
  // A window Qt replaces is given the class when its map event comes in, so each check waits
  // for the events to be handled.
  const auto hasClass = [&] {
    return PumpEventsUntil([&] { return FClient->ClassOf(window.Id()) == expected; }, std::chrono::seconds(10));
  };
  EXPECT_TRUE(hasClass());
  // Only the main window carries the class, so a controller never picks a dialog of the program.
  EXPECT_NE(FClient->ClassOf(NativeId(plainWindow)).second, MotorWindowClass);

  window.Widget.hide();
  ASSERT_TRUE(PumpEventsUntil([&] { return !window.Widget.windowHandle()->isExposed(); }));
  ASSERT_TRUE(ShowAndWait(window.Widget));
  EXPECT_TRUE(hasClass()) << "after hide and show";

  // Changing this flag of a shown window makes the xcb plugin replace its X window by itself.
  const WId before = window.Id();
  window.Widget.setWindowFlags(window.Widget.windowFlags() | Qt::WindowStaysOnTopHint);
  ASSERT_TRUE(ShowAndWait(window.Widget));
  EXPECT_NE(window.Id(), before) << "the window was not replaced, so this step tests nothing";
  EXPECT_TRUE(hasClass()) << "after the xcb plugin replaced the window";

  // The viewer's OpenGL child arrives after the window exists and Qt recreates the window.
  const WId beforeView = window.Id();
  auto* view = new QOpenGLWidget(&window.Widget);
  view->resize(100, 100);
  view->show();
  ASSERT_TRUE(PumpEventsUntil([&] { return window.Id() != beforeView && window.Widget.windowHandle()->isExposed(); }));
  EXPECT_TRUE(hasClass()) << "after an OpenGL child was added";

  // And the window is still the one tolvay-send finds by itself, past the plain window.
  const TRun run = RunSend({"9", "10"});
  EXPECT_EQ(run.ExitCode, 0) << run.Errors;
  ExpectReceivedExactly(window, {{9, 10}});
}

TEST_F(MotorChannelTest, HandlerFailureGoesToTheErrorHandlerAndLaterCommandsStillArrive) {
  QWidget widget;
  TCommands received;
  std::vector<std::string> errors;
  TMotorChannel channel(widget, [&](int motor, int value) {
    if (motor == 24) throw std::runtime_error("Cannot open file \"tolvay102y3.bmp\". No such file or directory");
    received.emplace_back(motor, value);
  });
  channel.SetErrorHandler([&](const std::exception& error) { errors.emplace_back(error.what()); });
  ASSERT_TRUE(ShowAndWait(widget));

  const TRun run = RunSend({"1", "1", "24", "47", "2", "2"});
  EXPECT_EQ(run.ExitCode, 0) << run.Errors;
  const TCommand last{2, 2};
  ASSERT_TRUE(PumpEventsUntil([&] { return !received.empty() && received.back() == last; }));
  EXPECT_EQ(received, (TCommands{{1, 1}, {2, 2}}));
  EXPECT_EQ(errors, std::vector<std::string>{"Cannot open file \"tolvay102y3.bmp\". No such file or directory"});
}

}  // namespace
