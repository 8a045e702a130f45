// `tolvay --play` as users run it: the real program in a child process on the X server, a real
// recording file, real PNG files, and the real ffmpeg for the video.
#include "AppTest.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "FormTest.h"
#include "MotionRenderer.h"

namespace {

struct TRun {
  int ExitCode = -1;
  QByteArray Errors;
};

// `inChild` runs in the program's process before it starts.
TRun RunProgram(const QString& program, const QStringList& arguments, const QString& workingDirectory,
                const std::function<void()>& inChild = {}) {
  QProcess process;
  process.setProcessChannelMode(QProcess::SeparateChannels);
  process.setWorkingDirectory(workingDirectory);
  if (inChild) process.setChildProcessModifier(inChild);
  process.start(program, arguments);
  if (!process.waitForFinished(300000)) return {};
  return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardError()};
}

QByteArray Contents(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class Play : public testing::Test {
protected:
  void SetUp() override {
    TOLVAY_REQUIRE_X_DISPLAY();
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
  // As on a disk that fills up during the run: every file of the run (ffmpeg's included) is
  // limited to 4096 bytes, and a write beyond that fails with EFBIG instead of ending the program.
  TRun TolvayOnAFillingDisk(const QStringList& arguments) const {
    return RunProgram(TOLVAY_PATH, arguments, FFolder.path(), [] {
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{4096, 4096};
      setrlimit(RLIMIT_FSIZE, &limit);
    });
  }
  void WriteFile(const QString& name, const QByteArray& bytes) const {
    QFile file(Path(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
  }
  // Every name in the folder, hidden ones too.
  QStringList Names() const {
    return QDir(FFolder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  }
  QByteArray Frame(const QString& folder, int frame) const {
    return Contents(Path(folder + QStringLiteral("/frame-%1.png").arg(frame, 5, 10, QLatin1Char('0'))));
  }

  QTemporaryDir FFolder;
};

}  // namespace

// Frame k shows every command at t ≤ k × 1000 / fps, up to the last command; a second run gives
// the same bytes.
TEST_F(Play, FramesFollowTheFixedClockAndRepeatExactly) {
  // Relative paths name files in the working directory, though start-up changes it.
  // The view's size: the banner covers most of smaller frames.
  const TRun first = Tolvay({"--play", "walk.txt", "--frames", "first", "--fps", "10"});
  ASSERT_EQ(first.ExitCode, 0) << first.Errors.constData();
  // The progress ends with the last two frames (a sanitizer's report may follow it).
  EXPECT_TRUE(first.Errors.startsWith("frame 10/11\nframe 11/11\n") ||
              first.Errors.contains("\nframe 10/11\nframe 11/11\n"))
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

  const TRun second =
      Tolvay({"--play", Path("walk.txt"), "--frames", Path("second"), "--fps", "10", "--size", "408x377"});
  ASSERT_EQ(second.ExitCode, 0) << second.Errors.constData();
  for (int frame = 0; frame <= 10; ++frame) {
    SCOPED_TRACE(frame);
    const QByteArray again = Frame("second", frame);
    EXPECT_FALSE(again.isEmpty());
    // Compared as bytes; a difference is told in pixels, not as two files' bytes.
    EXPECT_TRUE(again == Frame("first", frame))
        << DifferingPixels(QImage::fromData(again), QImage::fromData(Frame("first", frame))) << " pixels differ";
  }
}

// 30 frames per second by default; --size sets the frames' size.
TEST_F(Play, DefaultsToThirtyFramesPerSecond) {
  const TRun run = Tolvay({"--play", "walk.txt", "--frames", "out", "--size", "64x48"});
  ASSERT_EQ(run.ExitCode, 0) << run.Errors.constData();
  EXPECT_EQ(QDir(Path("out")).entryList(QDir::Files).size(), 31);
  EXPECT_EQ(QImage(Path("out/frame-00030.png")).size(), QSize(64, 48));
}

// The mean difference of two pictures of one size, over every channel of every pixel (0..255).
static double MeanDifference(const QImage& a, const QImage& b) {
  double sum = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
    }
  return sum / (3.0 * a.width() * a.height());
}

TEST_F(Play, VideoThroughFfmpegAndContactSheet) {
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

// The video holds the frames --frames writes, in their order: ffmpeg decodes each back to a
// picture nearest the frame of its number. The figure turns a long way at every frame, so no two
// frames look alike. The encoding is lossy (H.264, colour at half resolution): pictures are
// compared by their mean difference, about 5 levels of 255 between a frame and its decoded
// picture here and over 14 between different frames; each decoded picture is within 8 of its
// own frame and nearer it than any other.
TEST_F(Play, TheVideoHoldsEachFrameInItsOrder) {
  {
    QFile file(Path("turn.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("# tolvay recording started 2026-12-15T10:00:00.000Z\n");
    for (int frame = 0; frame <= 10; ++frame)
      file.write(QStringLiteral("%1 20 %2\n").arg(100 * frame).arg(2 + 25 * frame).toLatin1());
  }
  const TRun run =
      Tolvay({"--play", "turn.txt", "--video", "turn.mp4", "--frames", "frames", "--fps", "10", "--size", "160x120"});
  ASSERT_EQ(run.ExitCode, 0) << run.Errors.constData();
  ASSERT_TRUE(QDir(FFolder.path()).mkdir("decoded"));
  QProcess decode;
  decode.start("ffmpeg", {"-nostdin", "-v", "error", "-i", Path("turn.mp4"), Path("decoded/%02d.png")});
  ASSERT_TRUE(decode.waitForFinished(120000));
  ASSERT_EQ(decode.exitCode(), 0) << decode.readAllStandardError().constData();
  std::vector<QImage> frames, decoded;
  for (int frame = 0; frame <= 10; ++frame) {
    frames.push_back(QImage::fromData(Frame("frames", frame)).convertToFormat(QImage::Format_RGB32));
    decoded.push_back(
        QImage(Path("decoded/%1.png").arg(frame + 1, 2, 10, QLatin1Char('0'))).convertToFormat(QImage::Format_RGB32));
    ASSERT_EQ(decoded.back().size(), QSize(160, 120)) << frame;
    if (frame > 0) {
      ASSERT_NE(frames[frame], frames[frame - 1]) << frame;
    }
  }
  EXPECT_TRUE(QImage(Path("decoded/12.png")).isNull()) << "no frame past the last";
  for (int frame = 0; frame <= 10; ++frame) {
    SCOPED_TRACE(frame);
    const double own = MeanDifference(decoded[frame], frames[frame]);
    EXPECT_LT(own, 8);
    for (int other = 0; other <= 10; ++other)
      if (other != frame) {
        EXPECT_LT(own, MeanDifference(decoded[frame], frames[other])) << other;
      }
  }
}

// A contact sheet that cannot be written fails the run with the reason. One with no folder to
// go in fails before any frame (and writes none of the frames asked for beside it); one that a
// full disk (a file size limit, inherited) cuts short leaves the file at its name as it was,
// with nothing beside it.
TEST_F(Play, AContactSheetThatCannotBeWrittenFailsTheRun) {
  const TRun noFolder =
      Tolvay({"--play", "walk.txt", "--contact-sheet", "walk.txt/sheet.png", "--frames", "out", "--size", "64x48"});
  EXPECT_EQ(noFolder.ExitCode, 1);
  EXPECT_TRUE(noFolder.Errors.endsWith("tolvay: cannot write the contact sheet " +
                                       Path("walk.txt/sheet.png").toLocal8Bit() + ": Not a directory\n"))
      << noFolder.Errors.constData();
  EXPECT_FALSE(noFolder.Errors.contains("rendering")) << noFolder.Errors.constData();
  EXPECT_FALSE(QFileInfo::exists(Path("out")));
  EXPECT_EQ(Contents(Path("walk.txt")).left(26), "# tolvay recording started");

  WriteFile("sheet.png", "an earlier sheet");
  // The sheet of 16 cells of 160 x 120 takes far more than the limit.
  const TRun full = TolvayOnAFillingDisk({"--play", "walk.txt", "--contact-sheet", "sheet.png", "--size", "160x120"});
  EXPECT_EQ(full.ExitCode, 1) << full.Errors.constData();
  EXPECT_TRUE(full.Errors.endsWith("tolvay: cannot write the contact sheet " + Path("sheet.png").toLocal8Bit() +
                                   ": File too large\n"))
      << full.Errors.constData();
  EXPECT_EQ(Contents(Path("sheet.png")), "an earlier sheet");
  EXPECT_EQ(Names(), QStringList({"sheet.png", "walk.txt"}));
}

TEST_F(Play, MalformedRecordingNamesItsLineAndWritesNothing) {
  QFile bad(Path("bad.txt"));
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  bad.write("# header\n0 1 191\n40 1\n");
  bad.close();
  const TRun run = Tolvay({"--play", "bad.txt", "--frames", "out"});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Errors,
            "tolvay: " + Path("bad.txt").toLocal8Bit() + ":3: expected MILLISECONDS MOTOR VALUE, got '40 1'\n");
  EXPECT_FALSE(QDir(Path("out")).exists());

  const TRun missing = Tolvay({"--play", "none.txt", "--frames", "out"});
  EXPECT_EQ(missing.ExitCode, 1);
  EXPECT_TRUE(missing.Errors.startsWith("tolvay: cannot read " + Path("none.txt").toLocal8Bit()))
      << missing.Errors.constData();

  // One byte over the size limit (comment lines and one command), refused before it is parsed.
  QFile large(Path("large.txt"));
  ASSERT_TRUE(large.open(QIODevice::WriteOnly));
  const QByteArray comments = QByteArray(1023, '#') + '\n';
  for (int i = 0; i < 64 * 1024; ++i) large.write(comments);
  large.write("0\n");
  large.close();
  const TRun tooLarge = Tolvay({"--play", "large.txt", "--frames", "out"});
  EXPECT_EQ(tooLarge.ExitCode, 1);
  EXPECT_EQ(tooLarge.Errors, "tolvay: cannot read " + Path("large.txt").toLocal8Bit() +
                                 ": larger than 67108864 bytes (64 MiB), the most a recording may hold\n");
  EXPECT_FALSE(QDir(Path("out")).exists());
}

TEST_F(Play, OptionsThatDoNotFitAreRefused) {
  const struct {
    QStringList Arguments;
    QByteArray Message;
  } cases[] = {
      {{"--play", "walk.txt"}, "--play needs --frames, --video or --contact-sheet"},
      {{"--frames", "out"},
       "--frames, --video, --contact-sheet, --fps, --size, --overwrite and --max-frames go with --play"},
      {{"--overwrite"},
       "--frames, --video, --contact-sheet, --fps, --size, --overwrite and --max-frames go with --play"},
      {{"--play", "walk.txt", "--frames", "out", "--max-frames", "0"},
       "--max-frames: '0' is not a whole number from 1 to 2000000000"},
      {{"--play", "walk.txt", "--frames", "out", "--fps", "0"}, "--fps: '0' is not a whole number from 1 to 1000"},
      {{"--play", "walk.txt", "--frames", "out", "--size", "100"}, "--size: '100' is not WIDTHxHEIGHT"},
      {{"--play", "walk.txt", "--frames", "out", "--size", "100x0"},
       "--size: '0' is not a whole number from 1 to 8192"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Arguments.join(' ').toStdString());
    const TRun run = Tolvay(c.Arguments);
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_EQ(run.Errors, "tolvay: " + c.Message + "\nTry 'tolvay --help'.\n");
  }
}

// The numbers of the frames a sheet shows: evenly spaced from the first to the last, whatever
// the count (with 31 frames, a pick that misses the last shows 28 or 29 as its end).
TEST(ContactSheet, PicksEvenlySpacedFramesFromTheFirstToTheLast) {
  const struct {
    std::int64_t FrameCount;
    std::vector<std::int64_t> Picked;
  } rows[] = {
      {1, {0}},
      {2, {0, 1}},
      {11, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {16, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
      {17, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16}},
      {31, {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30}},
      {1000001,
       {0, 66666, 133333, 200000, 266666, 333333, 400000, 466666, 533333, 600000, 666666, 733333, 800000, 866666,
        933333, 1000000}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.FrameCount);
    EXPECT_EQ(ContactSheetFrames(row.FrameCount), row.Picked);
  }
}

// Names sort in the frames' order also past 99,999 frames: the number field is as wide as the
// last frame's number.
TEST(FrameFiles, NamesSortInTheFramesOrder) {
  EXPECT_EQ(FrameFileName(0, 1), "frame-00000.png");
  EXPECT_EQ(FrameFileName(42, 100000), "frame-00042.png");
  EXPECT_EQ(FrameFileName(99999, 100000), "frame-99999.png");
  EXPECT_EQ(FrameFileName(42, 100001), "frame-000042.png");
  EXPECT_EQ(FrameFileName(100000, 100001), "frame-100000.png");
  EXPECT_EQ(FrameFileName(7, 12345678901), "frame-00000000007.png");
  for (const std::int64_t count : {100001LL, 2000000LL}) {
    SCOPED_TRACE(count);
    EXPECT_LT(FrameFileName(9999, count), FrameFileName(10000, count));
    EXPECT_LT(FrameFileName(10001, count), FrameFileName(100000, count));
    EXPECT_LT(FrameFileName(99999, count), FrameFileName(100000, count));
  }
}

// Each cell of the sheet is the frame it names: with 31 frames the cells show 0, 2, ... 30.
TEST_F(Play, ContactSheetCellsShowTheirFrames) {
  const TRun run = Tolvay({"--play", "walk.txt", "--frames", "out", "--contact-sheet", "sheet.png", "--size", "64x48"});
  ASSERT_EQ(run.ExitCode, 0) << run.Errors.constData();
  const QImage sheet = QImage(Path("sheet.png")).convertToFormat(QImage::Format_RGB32);
  // 16 cells of 64 x 48 (no scaling at this size) in 4 columns, 4-pixel gaps.
  ASSERT_EQ(sheet.size(), QSize(4 * 68 + 4, 4 * 52 + 4));
  for (int cell = 0; cell < 16; ++cell) {
    SCOPED_TRACE(cell);
    const QImage frame =
        QImage(Path("out/frame-%1.png").arg(2 * cell, 5, 10, QLatin1Char('0'))).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(frame.size(), QSize(64, 48));
    // The label lies across the cell's bottom; the rows above it are the frame's.
    const QImage top = sheet.copy(4 + (cell % 4) * 68, 4 + (cell / 4) * 52, 64, 30);
    EXPECT_EQ(top, frame.copy(0, 0, 64, 30));
  }
}

// A folder that holds frames of an earlier run is refused, so that no folder mixes two runs;
// --overwrite removes the old frames first (the other files stay).
TEST_F(Play, AFolderWithFramesIsRefusedUnlessOverwriting) {
  ASSERT_TRUE(QDir().mkpath(Path("out")));
  for (const char* name : {"frame-00000.png", "frame-00040.png", "notes.txt"}) {
    QFile file(Path("out/") + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("old");
  }
  const TRun refused = Tolvay({"--play", "walk.txt", "--frames", "out", "--fps", "10"});
  EXPECT_EQ(refused.ExitCode, 1);
  EXPECT_TRUE(
      refused.Errors.endsWith("tolvay: " + Path("out").toLocal8Bit() +
                              " already holds frames (frame-00000.png, 2 in all); give --overwrite to replace them, or "
                              "choose another folder\n"))
      << refused.Errors.constData();
  EXPECT_EQ(Contents(Path("out/frame-00000.png")), "old");

  const TRun overwritten = Tolvay({"--play", "walk.txt", "--frames", "out", "--fps", "10", "--overwrite"});
  ASSERT_EQ(overwritten.ExitCode, 0) << overwritten.Errors.constData();
  QStringList expected;
  for (int frame = 0; frame <= 10; ++frame)
    expected << QStringLiteral("frame-%1.png").arg(frame, 5, 10, QLatin1Char('0'));
  EXPECT_EQ(QDir(Path("out")).entryList({"frame-*.png"}, QDir::Files, QDir::Name), expected);
  EXPECT_TRUE(QImage(Path("out/frame-00000.png")).size() == QSize(408, 377));
  EXPECT_EQ(Contents(Path("out/notes.txt")), "old");
}

// A command that fails (its face picture is missing beside the program) is named, the run goes
// on, and the exit status says the run was not clean.
TEST_F(Play, AFailingCommandFailsTheRun) {
  const std::filesystem::path bin = std::filesystem::path(TOLVAY_PATH).parent_path();
  const std::filesystem::path copy = Path("program").toStdString();
  std::filesystem::create_directory(copy);
  for (const auto& entry : std::filesystem::directory_iterator(bin)) {
    const std::string name = entry.path().filename().string();
    if ((entry.path().extension() == ".bmp" && name != "tolvay102z5.bmp") || name == "tolvay")
      std::filesystem::copy_file(entry.path(), copy / name);
  }
  const TRun run = RunProgram(QString::fromStdString((copy / "tolvay").string()),
                              {"--play", "walk.txt", "--frames", "out", "--fps", "10"}, FFolder.path());
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_TRUE(run.Errors.contains("tolvay: command 25 255 at 500 ms: ")) << run.Errors.constData();
  EXPECT_TRUE(run.Errors.contains("frame 11/11\n")) << "the run goes on: " << run.Errors.constData();
  EXPECT_EQ(QDir(Path("out")).entryList(QDir::Files).size(), 11);
}

// A figure that cannot load ends the run before any frame, named: the program without its
// pictures (and where it looked for them), or a model asked for that is not there.
TEST_F(Play, AFigureThatCannotLoadEndsTheRunBeforeAnyFrame) {
  const std::filesystem::path copy = Path("bare").toStdString();
  std::filesystem::create_directory(copy);
  std::filesystem::copy_file(TOLVAY_PATH, copy / "tolvay");
  const TRun bare = RunProgram(QString::fromStdString((copy / "tolvay").string()),
                               {"--play", "walk.txt", "--frames", "out", "--fps", "10"}, FFolder.path());
  EXPECT_EQ(bare.ExitCode, 1);
  EXPECT_TRUE(bare.Errors.contains("tolvay: cannot load the figure (pictures in " + Path("bare").toLocal8Bit() +
                                   "): Could not open file: tolvay102.bmp\n"))
      << bare.Errors.constData();

  const TRun noModel = Tolvay({"--play", "walk.txt", "--frames", "out", "--model", "none.smd"});
  EXPECT_EQ(noModel.ExitCode, 1);
  EXPECT_TRUE(noModel.Errors.contains("none.smd")) << noModel.Errors.constData();
  EXPECT_FALSE(noModel.Errors.contains("rendering")) << noModel.Errors.constData();
  EXPECT_FALSE(QDir(Path("out")).exists());
}

// A recording whose rendering would take too many frames is refused before anything starts;
// --max-frames moves the limit.
TEST_F(Play, TooManyFramesAreRefusedBeforeStarting) {
  QFile file(Path("long.txt"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("0 1 191\n1000000000000 1 127\n");
  file.close();
  const TRun huge = Tolvay({"--play", "long.txt", "--frames", "out"});
  EXPECT_EQ(huge.ExitCode, 1);
  EXPECT_EQ(huge.Errors,
            "tolvay: " + Path("long.txt").toLocal8Bit() +
                ": rendering it takes 30000000001 frames (1000000000 s of motion at 30 frames per second), over the "
                "limit of 10000000; --max-frames raises it\n");
  EXPECT_FALSE(QDir(Path("out")).exists());

  // walk.txt at 10 frames per second: 11 frames.
  const TRun over = Tolvay({"--play", "walk.txt", "--frames", "out", "--fps", "10", "--max-frames", "10"});
  EXPECT_EQ(over.ExitCode, 1);
  EXPECT_TRUE(over.Errors.contains("takes 11 frames")) << over.Errors.constData();
  const TRun within = Tolvay({"--play", "walk.txt", "--frames", "out", "--fps", "10", "--max-frames", "11"});
  EXPECT_EQ(within.ExitCode, 0) << within.Errors.constData();
  EXPECT_TRUE(within.Errors.contains("rendering 11 frames (1.000 s of motion at 10 frames per second)\nframe 10/11\n"))
      << within.Errors.constData();
}

// A video that ffmpeg cannot write whole fails the run with ffmpeg's reason, although ffmpeg
// itself exits with 0 when only its last writes fail: a file size limit (inherited by ffmpeg)
// stands for a disk that fills up during the run, a link to /dev/full for one that is full.
// A video that cannot be written whole fails the run and leaves the file as it was.
TEST_F(Play, AVideoThatCannotBeWrittenWholeFailsTheRun) {
  WriteFile("cut.mp4", "an earlier video");
  // The whole video takes about 12 kB.
  const TRun full =
      TolvayOnAFillingDisk({"--play", "walk.txt", "--video", "cut.mp4", "--fps", "30", "--size", "320x240"});
  EXPECT_EQ(full.ExitCode, 1) << full.Errors.constData();
  EXPECT_TRUE(full.Errors.contains("tolvay: ffmpeg could not write " + Path("cut.mp4").toLocal8Bit() + ": "))
      << full.Errors.constData();
  EXPECT_EQ(Contents(Path("cut.mp4")), "an earlier video");
  // Nothing of the broken video stays beside it either.
  EXPECT_EQ(Names(), QStringList({"cut.mp4", "walk.txt"}));
}

// Outputs never write through a symbolic link: a video or contact sheet replaces a link at its
// name, a recording refuses one, and a frame refuses a link planted in the folder after the run
// has started (the run's own check has passed by then).
TEST_F(Play, OutputsNeverFollowALink) {
  const auto plant = [this](const QString& name) {
    return symlink(Path("outside.txt").toLocal8Bit().constData(), Path(name).toLocal8Bit().constData()) == 0;
  };
  {
    QFile outside(Path("outside.txt"));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.write("not yours");
  }
  ASSERT_TRUE(plant("linked.mp4") && plant("sheet.png"));
  const TRun video = Tolvay({"--play", "walk.txt", "--video", "linked.mp4", "--contact-sheet", "sheet.png", "--fps",
                             "10", "--size", "64x48"});
  EXPECT_EQ(video.ExitCode, 0) << video.Errors.constData();
  for (const char* name : {"linked.mp4", "sheet.png"}) {
    EXPECT_FALSE(QFileInfo(Path(name)).isSymLink()) << name;
    EXPECT_GT(QFileInfo(Path(name)).size(), 0) << name;
  }
  EXPECT_EQ(Contents(Path("outside.txt")), "not yours");

  // Frames: many small ones, and links planted at the last names once the first is written.
  const int frames = 1501;  // 50 s at 30 frames per second
  {
    QFile longer(Path("long.txt"));
    ASSERT_TRUE(longer.open(QIODevice::WriteOnly));
    longer.write("0 1 191\n50000 1 127\n");
  }
  ASSERT_TRUE(QDir(FFolder.path()).mkdir("out"));
  QProcess run;
  run.setWorkingDirectory(FFolder.path());
  run.start(TOLVAY_PATH, {"--play", "long.txt", "--frames", "out", "--size", "32x24"});
  ASSERT_TRUE(run.waitForStarted());
  for (int waited = 0; waited < 60000 && !QFileInfo::exists(Path("out/frame-00000.png")); waited += 10)
    QThread::msleep(10);
  std::vector<QString> planted;
  for (int frame = frames - 20; frame < frames; ++frame) {
    planted.push_back(QStringLiteral("out/frame-%1.png").arg(frame, 5, 10, QLatin1Char('0')));
    ASSERT_TRUE(plant(planted.back()));
  }
  ASSERT_TRUE(run.waitForFinished(300000));
  const QByteArray errors = run.readAllStandardError();
  EXPECT_EQ(run.exitCode(), 1) << errors.constData();
  EXPECT_TRUE(errors.contains("tolvay: cannot write " + Path("out/frame-01481.png").toLocal8Bit() + ": File exists"))
      << errors.constData();
  EXPECT_EQ(Contents(Path("outside.txt")), "not yours");

  // A recording refuses a link at its name and leaves the target alone.
  ASSERT_TRUE(plant("record.txt"));
  const TRun record = Tolvay({"--record", "record.txt", "--quit-after", "1"});
  EXPECT_NE(record.ExitCode, 0);
  EXPECT_TRUE(record.Errors.contains("it is a symbolic link to a file, which is not followed"))
      << record.Errors.constData();
  EXPECT_EQ(Contents(Path("outside.txt")), "not yours");
  // A link to a pipe is followed: the recording goes to standard output.
  QProcess piped;
  piped.setWorkingDirectory(FFolder.path());
  piped.start(TOLVAY_PATH, {"--record", "/dev/stdout", "--quit-after", "1"});
  ASSERT_TRUE(piped.waitForFinished(60000));
  EXPECT_EQ(piped.exitCode(), 0) << piped.readAllStandardError().constData();
  EXPECT_TRUE(piped.readAllStandardOutput().startsWith("# tolvay recording started "))
      << piped.readAllStandardError().constData();
}

// Without a session bus, start-up forks a helper to start one. No fork may happen while the
// OpenGL driver loads on its own thread: the child of a fork taken inside the dynamic loader can
// hang, and the run with it. Traced in a real run: the thread that opens the driver file is the
// loading thread, and no process is forked between its start and its end.
TEST_F(Play, NoProcessIsForkedWhileTheDriverLoads) {
  const QString strace = QStandardPaths::findExecutable("strace");
  ASSERT_FALSE(strace.isEmpty()) << "strace is missing (scripts/setup installs it)";
  const QString log = Path("trace.txt");
  QProcess traced;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // No bus to find, the case that forks.
  environment.remove("DBUS_SESSION_BUS_ADDRESS");
  environment.remove("XDG_RUNTIME_DIR");
  // The leak checker of a sanitizer build cannot run under a tracer; other runs check leaks.
  const QString sanitizer = environment.value("ASAN_OPTIONS");
  environment.insert("ASAN_OPTIONS", sanitizer + (sanitizer.isEmpty() ? "" : ":") + "detect_leaks=0");
  traced.setProcessEnvironment(environment);
  traced.setWorkingDirectory(FFolder.path());
  traced.start(strace, {"-f", "-o", log, "-e", "trace=clone,clone3,fork,vfork,openat", "-e", "signal=none", TOLVAY_PATH,
                        "--play", "walk.txt", "--frames", "out", "--fps", "1", "--size", "32x24"});
  ASSERT_TRUE(traced.waitForFinished(300000));
  const QByteArray errors = traced.readAllStandardError();
  if (errors.contains("PTRACE_TRACEME") || errors.contains("ptrace(PTRACE_SEIZE"))
    GTEST_SKIP() << "tracing is not permitted here: " << errors.constData();
  ASSERT_EQ(traced.exitCode(), 0) << errors.constData();

  const QStringList lines = QString::fromLocal8Bit(Contents(log)).split(QLatin1Char('\n'));
  // The loading thread: the first to open the driver.
  QString loader;
  for (const QString& line : lines)
    if (line.contains(QLatin1String("_dri.so\"")) && !line.contains(QLatin1String("ENOENT"))) {
      loader = line.section(QLatin1Char(' '), 0, 0);
      break;
    }
  ASSERT_FALSE(loader.isEmpty()) << "no thread opened the driver";
  const QRegularExpression created(QStringLiteral("(clone3?|fork)\\b.* = %1$").arg(loader));
  const QString ended = loader + QStringLiteral(" +++ exited");
  bool loading = false, sawLoader = false;
  int forks = 0;
  for (const QString& line : lines) {
    if (created.match(line).hasMatch())
      loading = sawLoader = true;
    else if (line.startsWith(ended))
      loading = false;
    // A new process: a clone without CLONE_THREAD, or fork and vfork.
    const bool process = (line.contains(QLatin1String(" clone(")) || line.contains(QLatin1String(" clone3(")) ||
                          line.contains(QLatin1String(" fork(")) || line.contains(QLatin1String(" vfork("))) &&
                         !line.contains(QLatin1String("CLONE_THREAD"));
    if (process) {
      ++forks;
      EXPECT_FALSE(loading) << "forked while the driver loads: " << line.toStdString();
    }
  }
  EXPECT_TRUE(sawLoader) << "the loading thread's start is not in the trace";
  // The start of a bus helper is what this looks at; without it there is nothing to order.
  EXPECT_GE(forks, 1);
}

// A motion renders as the recording of its values at each frame's time would: the recording
// here is worked out by hand (4 frames per second; motor 1 a straight line up, then a smooth
// curve down, 3u² − 2u³ of the way: 10, 32, 54 of 64 steps; motor 16 a straight line, then held).
TEST_F(Play, AMotionRendersAsTheRecordingOfItsValues) {
  QFile motion(Path("wave.motion"));
  ASSERT_TRUE(motion.open(QIODevice::WriteOnly));
  motion.write("motion 1\nkey 0 1=127 16=127\nkey 1000 1=191/smooth 16=147\nkey 2000 1=127\n");
  motion.close();
  QFile recording(Path("wave.txt"));
  ASSERT_TRUE(recording.open(QIODevice::WriteOnly));
  recording.write("0 1 127\n0 16 127\n250 1 143\n250 16 132\n500 1 159\n500 16 137\n750 1 175\n750 16 142\n"
                  "1000 1 191\n1000 16 147\n1250 1 181\n1500 1 159\n1750 1 137\n2000 1 127\n");
  recording.close();
  const TRun played = Tolvay({"--play", "wave.motion", "--frames", "motion", "--fps", "4"});
  ASSERT_EQ(played.ExitCode, 0) << played.Errors.constData();
  const TRun reference = Tolvay({"--play", "wave.txt", "--frames", "recording", "--fps", "4"});
  ASSERT_EQ(reference.ExitCode, 0) << reference.Errors.constData();
  ASSERT_EQ(QDir(Path("motion")).entryList(QDir::Files).size(), 9);
  for (int frame = 0; frame <= 8; ++frame) {
    SCOPED_TRACE(frame);
    EXPECT_TRUE(Frame("motion", frame) == Frame("recording", frame))
        << DifferingPixels(QImage::fromData(Frame("motion", frame)), QImage::fromData(Frame("recording", frame)))
        << " pixels differ";
  }
  EXPECT_TRUE(Frame("motion", 4) != Frame("motion", 3));

  ASSERT_TRUE(motion.open(QIODevice::WriteOnly));
  motion.write("motion 1\nkey 0 1=127\nkey 0 1=128\n");
  motion.close();
  const TRun bad = Tolvay({"--play", "wave.motion", "--frames", "bad"});
  EXPECT_EQ(bad.ExitCode, 1);
  EXPECT_EQ(bad.Errors,
            "tolvay: " + Path("wave.motion").toLocal8Bit() + ":3: time 0 is not after the key before (0)\n");
  EXPECT_FALSE(QDir(Path("bad")).exists());
}

// A motion's model, named relative to the motion's folder, is what --play shows unless the
// command line names a model: the frames are those of the same values played with --model.
TEST_F(Play, AMotionBringsItsModel) {
  const std::filesystem::path robots = TOLVAY_SOURCE_DIR "/tests/Source/FileFormats/fixtures/robots";
  std::filesystem::create_directory(Path("robots").toStdString());
  std::filesystem::copy(robots / "arm_description", Path("robots/arm_description").toStdString(),
                        std::filesystem::copy_options::recursive);
  QFile motion(Path("robots/arm.motion"));
  ASSERT_TRUE(motion.open(QIODevice::WriteOnly));
  motion.write("motion 1\nmodel arm_description/urdf/arm.urdf\nkey 0 0=127\nkey 1000 0=200\n");
  motion.close();
  QFile recording(Path("arm.txt"));
  ASSERT_TRUE(recording.open(QIODevice::WriteOnly));
  recording.write("0 0 127\n500 0 163.5\n1000 0 200\n");
  recording.close();
  const TRun played = Tolvay({"--play", "robots/arm.motion", "--frames", "motion", "--fps", "2"});
  ASSERT_EQ(played.ExitCode, 0) << played.Errors.constData();
  const TRun reference = Tolvay(
      {"--play", "arm.txt", "--model", "robots/arm_description/urdf/arm.urdf", "--frames", "recording", "--fps", "2"});
  ASSERT_EQ(reference.ExitCode, 0) << reference.Errors.constData();
  const TRun figure = Tolvay({"--play", "arm.txt", "--frames", "figure", "--fps", "2"});
  ASSERT_EQ(figure.ExitCode, 0) << figure.Errors.constData();
  for (int frame = 0; frame <= 2; ++frame) {
    SCOPED_TRACE(frame);
    EXPECT_TRUE(Frame("motion", frame) == Frame("recording", frame))
        << DifferingPixels(QImage::fromData(Frame("motion", frame)), QImage::fromData(Frame("recording", frame)))
        << " pixels differ";
    EXPECT_TRUE(Frame("motion", frame) != Frame("figure", frame));
  }
  EXPECT_TRUE(Frame("motion", 1) != Frame("motion", 0));
}
