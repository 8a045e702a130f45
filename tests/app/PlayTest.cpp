// `tolvay --play` as users run it: the real program in a child process on the X server, a real
// recording file, real PNG files, and the real ffmpeg for the video.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct TRun {
  int ExitCode = -1;
  QByteArray Errors;
};

TRun RunProgram(const QString& program, const QStringList& arguments, const QString& workingDirectory)
{
  QProcess process;
  process.setWorkingDirectory(workingDirectory);
  process.start(program, arguments);
  if (!process.waitForFinished(300000))
    return {};
  return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardError()};
}

QByteArray Contents(const QString& path)
{
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class Play : public testing::Test {
protected:
  void SetUp() override
  {
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
      GTEST_SKIP() << "No X display; run under xvfb-run -a";
    QFile file(Path("walk.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // At 10 frames per second: frames 0..2 show the first command, 3..5 the second (250 ms
    // falls between frames 2 and 3), 5 the third (exactly on its time), 10 the last.
    file.write("# tolvay recording started 2026-12-15T10:00:00.000Z\n"
               "0 1 191\n"
               "250 16 140\n"
               "500 25 255\n"
               "1000 1 127\n");
  }

  QString Path(const QString& name) const { return FFolder.filePath(name); }
  TRun Tolvay(const QStringList& arguments) const { return RunProgram(TOLVAY_PATH, arguments, FFolder.path()); }
  QByteArray Frame(const QString& folder, int frame) const
  {
    return Contents(Path(folder + QStringLiteral("/frame-%1.png").arg(frame, 5, 10, QLatin1Char('0'))));
  }

  QTemporaryDir FFolder;
};

} // namespace

// Frame k shows every command at t ≤ k × 1000 / fps, up to the last command; a second run gives
// the same bytes.
TEST_F(Play, FramesFollowTheFixedClockAndRepeatExactly)
{
  // Relative paths name files in the working directory, though start-up changes it.
  // The view's size: the banner covers most of smaller frames.
  const TRun first = Tolvay({"--play", "walk.txt", "--frames", "first", "--fps", "10"});
  ASSERT_EQ(first.ExitCode, 0) << first.Errors.constData();
  // The progress ends with the last two frames (a sanitizer's report may follow it).
  EXPECT_TRUE(first.Errors.startsWith("frame 10/11\nframe 11/11\n") || first.Errors.contains("\nframe 10/11\nframe 11/11\n"))
      << first.Errors.constData();
  const QStringList files = QDir(Path("first")).entryList(QDir::Files, QDir::Name);
  ASSERT_EQ(files.size(), 11);
  EXPECT_EQ(files.front(), "frame-00000.png");
  EXPECT_EQ(files.back(), "frame-00010.png");
  EXPECT_EQ(QImage(Path("first/frame-00000.png")).size(), QSize(408, 377));

  // The same picture exactly while no command falls due, a new one at each command's frame.
  const std::vector<bool> changes = {false, false, true, false, true, false, false, false, false, true};
  for (int frame = 1; frame <= 10; ++frame) {
    SCOPED_TRACE(frame);
    EXPECT_EQ(Frame("first", frame) != Frame("first", frame - 1), changes[static_cast<std::size_t>(frame - 1)]);
  }

  const TRun second = Tolvay({"--play", Path("walk.txt"), "--frames", Path("second"), "--fps", "10", "--size", "408x377"});
  ASSERT_EQ(second.ExitCode, 0) << second.Errors.constData();
  for (int frame = 0; frame <= 10; ++frame) {
    SCOPED_TRACE(frame);
    EXPECT_FALSE(Frame("second", frame).isEmpty());
    EXPECT_EQ(Frame("second", frame), Frame("first", frame));
  }
}

// 30 frames per second by default; --size sets the frames' size.
TEST_F(Play, DefaultsToThirtyFramesPerSecond)
{
  const TRun run = Tolvay({"--play", "walk.txt", "--frames", "out", "--size", "64x48"});
  ASSERT_EQ(run.ExitCode, 0) << run.Errors.constData();
  EXPECT_EQ(QDir(Path("out")).entryList(QDir::Files).size(), 31);
  EXPECT_EQ(QImage(Path("out/frame-00030.png")).size(), QSize(64, 48));
}

TEST_F(Play, VideoThroughFfmpegAndContactSheet)
{
  const TRun run = Tolvay({"--play", "walk.txt", "--video", "walk.mp4", "--contact-sheet", "sheet.png", "--fps", "10",
                           "--size", "160x120"});
  ASSERT_EQ(run.ExitCode, 0) << run.Errors.constData();
  QProcess probe;
  probe.start("ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                          "stream=nb_read_frames,width,height", "-of", "csv=p=0", Path("walk.mp4")});
  ASSERT_TRUE(probe.waitForFinished(120000));
  EXPECT_EQ(probe.readAllStandardOutput().trimmed(), "160,120,11");
  // 11 frames in 4 columns and 3 rows of 160 x 120 cells with 4-pixel gaps.
  EXPECT_EQ(QImage(Path("sheet.png")).size(), QSize(4 * 164 + 4, 3 * 124 + 4));
}

TEST_F(Play, MalformedRecordingNamesItsLineAndWritesNothing)
{
  QFile bad(Path("bad.txt"));
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  bad.write("# header\n0 1 191\n40 1\n");
  bad.close();
  const TRun run = Tolvay({"--play", "bad.txt", "--frames", "out"});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Errors, "tolvay: " + Path("bad.txt").toLocal8Bit() + ":3: expected MILLISECONDS MOTOR VALUE, got '40 1'\n");
  EXPECT_FALSE(QDir(Path("out")).exists());

  const TRun missing = Tolvay({"--play", "none.txt", "--frames", "out"});
  EXPECT_EQ(missing.ExitCode, 1);
  EXPECT_TRUE(missing.Errors.startsWith("tolvay: cannot read " + Path("none.txt").toLocal8Bit())) << missing.Errors.constData();
}

TEST_F(Play, OptionsThatDoNotFitAreRefused)
{
  const struct {
    QStringList Arguments;
    QByteArray Message;
  } cases[] = {
      {{"--play", "walk.txt"}, "--play needs --frames, --video or --contact-sheet"},
      {{"--frames", "out"}, "--frames, --video, --contact-sheet, --fps and --size go with --play"},
      {{"--play", "walk.txt", "--frames", "out", "--fps", "0"}, "--fps: '0' is not a whole number from 1 to 1000"},
      {{"--play", "walk.txt", "--frames", "out", "--size", "100"}, "--size: '100' is not WIDTHxHEIGHT"},
      {{"--play", "walk.txt", "--frames", "out", "--size", "100x0"}, "--size: '0' is not a whole number from 1 to 8192"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Arguments.join(' ').toStdString());
    const TRun run = Tolvay(c.Arguments);
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_EQ(run.Errors, "tolvay: " + c.Message + "\nTry 'tolvay --help'.\n");
  }
}
