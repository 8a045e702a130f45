// The motion editor's dock in the real window on a real X server: opening a motion, the
// playhead scrubbed on the ruler and played, and the frames it shows compared with what the
// real `tolvay --play` renders for the same times.
#include "AppTest.h"
#include "CurvesView.h"
#include "EditorTest.h"
#include "FormTest.h"
#include "MotionDock.h"
#include "MotionPlayer.h"
#include "TimelineView.h"
#include "Unit1.h"

#include <QComboBox>
#include <QCheckBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>

#include "Motion/MotionSampler.h"

namespace {

const QString WalkMotion = QStringLiteral(TOLVAY_SOURCE_DIR "/docs/walk.motion");

// Runs the event loop for that long (the player's timer and the frames go on meanwhile).
void PumpFor(std::chrono::milliseconds time) {
  const auto end = std::chrono::steady_clock::now() + time;
  PumpEventsUntil([&] { return std::chrono::steady_clock::now() >= end; }, time + std::chrono::seconds(5));
}

class MotionDock : public testing::Test {
protected:
  void SetUp() override {
    TOLVAY_REQUIRE_X_DISPLAY();
    FForm = std::make_unique<TFormQMTR001>(NoChannel);
    FDock = &InstallMotionDock(*FForm);
    // Every value the model takes, by motor.
    FForm->AddValueListener([this](std::int32_t motor, double value, std::int64_t) {
      if (motor >= 0 && motor < cMotionMotors) FValues[static_cast<std::size_t>(motor)] = value;
    });
  }

  QString Path(const QString& name) const { return FFolder.filePath(name); }
  void Write(const QString& name, const QByteArray& text) const {
    QFile file(Path(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
  }

  std::unique_ptr<TFormQMTR001> FForm;
  TMotionDock* FDock = nullptr;
  std::array<std::optional<double>, cMotionMotors> FValues{};
  QTemporaryDir FFolder;
};

}  // namespace

// The frame the dock shows at a time is the frame `--play` renders for that time, pixel for
// pixel: the same sampler's values through the same ApplyMotorValue, drawn offscreen at the
// same size (the dock's "Save frame"). Frame 10 at 30 frames/s (333 ms) lies inside the body's
// ramp, frame 40 (1333 ms) on the arms' smooth curves, frame 60 is where playing to the end
// stops (the ramp stepped on tick by tick while playing, from its start in --play).
TEST_F(MotionDock, AFrameAtThePlayheadIsPixelEqualToThePlayFrameOfItsTime) {
  ASSERT_TRUE(FDock->Open(WalkMotion));
  ASSERT_TRUE(ShowAndWait(*FForm));
  const QSize view = FForm->SceneViewer1->size();
  QProcess play;
  play.setWorkingDirectory(FFolder.path());
  play.start(TOLVAY_PATH, {"--play", WalkMotion, "--frames", "frames", "--fps", "30", "--size",
                           QStringLiteral("%1x%2").arg(view.width()).arg(view.height())});
  ASSERT_TRUE(play.waitForFinished(300000));
  ASSERT_EQ(play.exitCode(), 0) << play.readAllStandardError().toStdString();
  const auto compare = [&](int frame) {
    SCOPED_TRACE(frame);
    ASSERT_TRUE(FDock->SaveFrame(Path("shown.png")));
    const QImage shown(Path("shown.png"));
    const QImage played(Path(QStringLiteral("frames/frame-%1.png").arg(frame, 5, 10, QLatin1Char('0'))));
    ASSERT_EQ(shown.size(), played.size());
    EXPECT_EQ(
        DifferingPixels(shown.convertToFormat(QImage::Format_RGB32), played.convertToFormat(QImage::Format_RGB32)), 0);
  };
  for (const int frame : {10, 40}) {
    FDock->Player().Seek(frame * 1000 / 30);
    compare(frame);
  }
  // And the model holds the sampler's values there, fractions kept.
  const TMotionSampler sampler(FDock->Motion());
  for (const TMotorSample& sample : sampler.Sample(40 * 1000 / 30))
    EXPECT_EQ(FValues[static_cast<std::size_t>(sample.Motor)], sample.Value) << "motor " << sample.Motor;

  FDock->Player().Seek(0);
  FDock->LoopBox->setChecked(false);
  FDock->SpeedBox->setCurrentIndex(FDock->SpeedBox->findText(QStringLiteral("4x")));
  FDock->PlayButton->click();
  ASSERT_TRUE(PumpEventsUntil([&] { return !FDock->Player().Playing(); }, std::chrono::seconds(20)));
  compare(60);
  // The window's own frame shows the same pose (its rounding differs in a few edge pixels).
  EXPECT_LT(DifferingPixels(ViewPicture(*FForm),
                            QImage(Path("frames/frame-00060.png")).convertToFormat(QImage::Format_RGB32)),
            view.width() * view.height() / 200);
}

// A click on the ruler moves the playhead there, a drag scrubs; the model follows each time.
TEST_F(MotionDock, TheRulerScrubsThePlayhead) {
  ASSERT_TRUE(FDock->Open(WalkMotion));
  ASSERT_TRUE(ShowAndWait(*FForm));
  TTimelineView& timeline = *FDock->Timeline;
  ASSERT_TRUE(PumpEventsUntil([&] { return timeline.isVisible() && timeline.width() > 300; }));
  const QPoint at500(timeline.XOf(500), timeline.RulerY());
  QTest::mouseClick(&timeline, Qt::LeftButton, {}, at500);
  // A pixel is some ms wide: the playhead lands on the whole ms under the mouse.
  EXPECT_NEAR(FDock->Player().Time(), 500, 1 / (timeline.XOf(1000) - timeline.XOf(0)) * 1000.0 + 1);
  EXPECT_EQ(FValues[1], TMotionSampler(FDock->Motion()).Value(1, FDock->Player().Time()));

  DragWithMouse(timeline, at500, QPoint(timeline.XOf(1500), timeline.RulerY()));
  EXPECT_NEAR(FDock->Player().Time(), 1500, 10);
  EXPECT_EQ(FValues[9], TMotionSampler(FDock->Motion()).Value(9, FDock->Player().Time()));
  EXPECT_TRUE(FDock->TimeLabel->text().endsWith(QStringLiteral("/ 2.000 s")));

  // E in the view (the view's menu entry "Motion editor") hides the dock and shows it again.
  FForm->activateWindow();
  QApplication::setActiveWindow(FForm.get());
  const int height = FForm->height();
  QTest::keyClick(FForm->SceneViewer1, Qt::Key_E);
  EXPECT_FALSE(FDock->isVisible());
  EXPECT_EQ(FForm->height(), height - TMotionDock::DockHeight);
  QTest::keyClick(FForm->SceneViewer1, Qt::Key_E);
  EXPECT_TRUE(FDock->isVisible());
  EXPECT_EQ(FForm->height(), height);
}

// Played without a loop at 4x, the 2 s motion ends in about half a second at its last key,
// and the model holds the last key's values; with the loop it goes on within the loop.
TEST_F(MotionDock, PlaysAtItsSpeedToTheEndOrInALoop) {
  ASSERT_TRUE(FDock->Open(WalkMotion));
  ASSERT_TRUE(ShowAndWait(*FForm));
  FDock->LoopBox->setChecked(false);
  FDock->SpeedBox->setCurrentIndex(FDock->SpeedBox->findText(QStringLiteral("4x")));
  FDock->PlayButton->click();
  EXPECT_TRUE(FDock->Player().Playing());
  EXPECT_EQ(FDock->PlayButton->text(), QStringLiteral("Pause"));
  ASSERT_TRUE(PumpEventsUntil([&] { return !FDock->Player().Playing(); }, std::chrono::seconds(20)));
  EXPECT_EQ(FDock->Player().Time(), 2000);
  EXPECT_EQ(FDock->PlayButton->text(), QStringLiteral("Play"));
  for (const int motor : {1, 7, 9, 11, 15})
    EXPECT_EQ(FValues[static_cast<std::size_t>(motor)], 127) << "motor " << motor;

  // From the end again, looped: after a full pass it is still playing, inside the loop.
  FDock->LoopBox->setChecked(true);
  FDock->Player().Seek(0);
  FDock->PlayButton->click();
  PumpFor(std::chrono::milliseconds(800));
  EXPECT_TRUE(FDock->Player().Playing());
  EXPECT_LT(FDock->Player().Time(), 2000);
  FDock->PlayButton->click();
  EXPECT_FALSE(FDock->Player().Playing());

  // Closed with the dock open, the window shrinks first: its size is remembered without it.
  const int withDock = FForm->height();
  EXPECT_TRUE(FForm->close());
  EXPECT_EQ(FForm->height(), withDock - TMotionDock::DockHeight);
}

// --motion opens the dock with the file's name as its title; one that cannot be read is
// named with its line and costs no window.
TEST_F(MotionDock, TheCommandLineOpensIt) {
  Write("bad.motion", "motion 1\nkey 0 1=300\n");
  struct TCase {
    QString File;
    int ExitCode;
    QByteArray Said;
  } const cases[] = {
      {WalkMotion, 0, ""},
      {Path("bad.motion"), 1,
       "tolvay: " + Path("bad.motion").toUtf8() + ":2: value '300' is out of range (0 to 254)\n"},
      {Path("none.motion"), 1, "tolvay: cannot read " + Path("none.motion").toUtf8() + ": No such file or directory\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File.toStdString());
    QProcess viewer;
    viewer.start(TOLVAY_PATH, {"--motion", c.File, "--quit-after", "0.5"});
    ASSERT_TRUE(viewer.waitForFinished(120000));
    EXPECT_EQ(viewer.exitCode(), c.ExitCode);
    QByteArray said = viewer.readAllStandardError();
    said.replace("QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '/tmp/runtime-root'\n", "");
    EXPECT_EQ(said.toStdString(), c.Said.toStdString());
  }
  QProcess both;
  both.start(TOLVAY_PATH, {"--play", WalkMotion, "--frames", Path("out"), "--motion", WalkMotion});
  ASSERT_TRUE(both.waitForFinished(120000));
  EXPECT_EQ(both.exitCode(), 2);
  EXPECT_EQ(both.readAllStandardError().toStdString(),
            "tolvay: --motion opens the editor, which --play has no window for\nTry 'tolvay --help'.\n");

  ASSERT_TRUE(FDock->Open(WalkMotion));
  EXPECT_EQ(FDock->TitleLabel->text(), QStringLiteral("walk.motion"));
  EXPECT_TRUE(FDock->isVisible() || !FForm->isVisible());
}

// The wheel zooms the timeline about the time under the mouse, Shift+wheel scrolls through
// time, and zoomed in, the playhead takes the view along when it leaves it.
TEST_F(MotionDock, TheWheelZoomsAndScrollsAndThePlayheadStaysInView) {
  ASSERT_TRUE(FDock->Open(WalkMotion));
  ASSERT_TRUE(ShowAndWait(*FForm));
  TTimelineView& timeline = *FDock->Timeline;
  ASSERT_TRUE(PumpEventsUntil([&] { return timeline.isVisible() && timeline.width() > 300; }));
  const auto wheel = [&](int x, int delta, Qt::KeyboardModifiers modifiers) {
    QWheelEvent event(QPointF(x, 40), timeline.mapToGlobal(QPointF(x, 40)), QPoint(), QPoint(0, delta), Qt::NoButton,
                      modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&timeline, &event);
  };
  const int at1000 = timeline.XOf(1000);
  const double pixelsPerSecond = timeline.XOf(1000) - timeline.XOf(0);
  wheel(at1000, 4 * 120, Qt::NoModifier);
  EXPECT_NEAR(timeline.XOf(1000), at1000, 1) << "the time under the mouse stays there";
  EXPECT_NEAR(timeline.XOf(1000) - timeline.XOf(0), pixelsPerSecond * std::pow(1.25, 4), 2);
  const int before = timeline.XOf(1000);
  wheel(at1000, -120, Qt::ShiftModifier);
  EXPECT_LT(timeline.XOf(1000), before) << "scrolled on to later times";

  FDock->Player().Seek(100);
  EXPECT_GE(timeline.XOf(100), TTimelineView::NameWidth);
  EXPECT_LT(timeline.XOf(100), timeline.width());
  FDock->Player().Seek(2000);
  EXPECT_GE(timeline.XOf(2000), TTimelineView::NameWidth);
  EXPECT_LT(timeline.XOf(2000), timeline.width());
}
