// The live curves and Record with the viewer's own servo board: a host on the real
// pseudo-terminal sends an SSC-32 move with a speed; the curves hold the board's target against
// the position it ramps through, and Record keeps the ramp as a thinned straight line.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <QPushButton>
#include <QTemporaryDir>

#include <algorithm>

#include "AppTest.h"
#include "EditorTest.h"
#include "FormTest.h"
#include "Unit1.h"
#include "editor/CurvesView.h"
#include "editor/MotionDock.h"
#include "run/ChannelWiring.h"
#include "ServoBoard/ServoMotion.h"

TEST(LiveCurves, TheBoardsTargetAgainstItsRampAndARecordOfIt) {
  TOLVAY_REQUIRE_X_DISPLAY();
  QTemporaryDir folder;
  TViewerOptions options;
  options.ServoPort = folder.filePath(QStringLiteral("servo")).toStdString();
  TViewerChannels channels(options);
  TFormQMTR001 form(NoChannel);
  channels.Attach(form.CommandBus(), form.ModelLoader(), *form.MotorPanel);
  TMotionDock& dock = InstallMotionDock(form);
  dock.SetTargetSource(channels.ServoTargets());
  dock.ShowDock(true);
  ASSERT_TRUE(ShowAndWait(form));
  // Motor 2 set at 1500 µs (a board's first position of a servo comes at once), then moved to
  // 1700 µs at 500 µs per second: 0.4 s on the board's 10 ms ticks.
  const int port = open(options.ServoPort->c_str(), O_WRONLY | O_NOCTTY);
  ASSERT_GE(port, 0);
  const auto send = [port](const std::string& bytes) {
    ASSERT_EQ(write(port, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    tcdrain(port);
  };
  send("#2P1500\r");
  ASSERT_TRUE(PumpEventsUntil([&] { return !dock.Live().Points(2).empty(); }, std::chrono::seconds(30)));
  dock.RecordButton->click();
  send("#2P1700S500\r");
  const double target = TServoCalibration{}.ValueOf(1700);
  ASSERT_TRUE(PumpEventsUntil(
      [&] {
        const auto& points = dock.Live().Points(2);
        return !points.empty() && points.back().Actual == target;
      },
      std::chrono::seconds(30)));
  close(port);
  const auto& points = dock.Live().Points(2);
  EXPECT_TRUE(dock.Curves->ShowsLive());
  EXPECT_GE(points.size(), 20u) << "a step every 10 ms";
  EXPECT_TRUE(std::all_of(points.begin() + 1, points.end(), [&](const TLivePoint& p) { return p.Target == target; }));
  EXPECT_TRUE(std::any_of(points.begin(), points.end(), [&](const TLivePoint& p) {
    return p.Actual > 127.5 && p.Actual < target - 1;
  })) << "commanded against actual: the position ramps behind its target";
  EXPECT_NEAR(points.back().Milliseconds - points[1].Milliseconds, 400, 20);

  dock.RecordButton->click();
  const std::vector<std::pair<std::int64_t, double>> keys = Track(dock.Motion(), 2);
  // A straight ramp thins to its ends (the first step, the arrival).
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys.back().second, target);
  EXPECT_NEAR(static_cast<double>(keys.back().first - keys.front().first), 400, 20);
  dock.AskToSave = [](const QString&) { return QMessageBox::Discard; };
}
