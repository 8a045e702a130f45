// The real viewer end to end: `tolvay` started as a program of its own on the X server, found by
// its window class, driven by the real `tolvay-send`, and watched through screenshots taken with
// ImageMagick's `import -window`.
#include "AppTest.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include "Recording/Recording.h"
#include "support/ViewerProcess.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

int RunSend(const QStringList& arguments) {
  QProcess send;
  send.start(TOLVAY_SEND_PATH, arguments);
  if (!send.waitForFinished(60000)) return -1;
  return send.exitStatus() == QProcess::NormalExit ? send.exitCode() : -1;
}

// Pixels of the viewport that differ between two screenshots, and their bounding box.
struct TChange {
  int Count = 0;
  QRect Box;
};
TChange Difference(const QImage& a, const QImage& b, const QRect& area) {
  TChange change;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (a.pixel(x, y) != b.pixel(x, y)) {
        ++change.Count;
        change.Box |= QRect(x, y, 1, 1);
      }
  return change;
}

constexpr QRgb Blue = 0xff0000ff;
const QRect Viewport(0, 0, 408, 377);
const QRect Banner(1, 2, 378, 128);
// The viewport below the banner, where the figure stands.
const QRect Stage(0, 130, 408, 247);

// Bounding box of the figure: the non-blue pixels of the stage.
QRect FigureBox(const QImage& picture) {
  QRect box;
  for (int y = Stage.top(); y <= Stage.bottom(); ++y)
    for (int x = Stage.left(); x <= Stage.right(); ++x)
      if (picture.pixel(x, y) != Blue) box |= QRect(x, y, 1, 1);
  return box;
}

class ViewerEndToEnd : public testing::Test {
protected:
  void SetUp() override { TOLVAY_REQUIRE_X_DISPLAY(); }

  // A copy of the program's folder without the named files.
  static void CopyProgramFolder(const QString& target, const std::vector<std::string>& leaveOut) {
    const fs::path bin = fs::path(TOLVAY_PATH).parent_path();
    for (const fs::directory_entry& entry : fs::directory_iterator(bin)) {
      const std::string name = entry.path().filename().string();
      if ((entry.path().extension() == ".bmp" || name == "tolvay") &&
          std::find(leaveOut.begin(), leaveOut.end(), name) == leaveOut.end())
        fs::copy_file(entry.path(), fs::path(target.toStdString()) / name);
    }
  }

  QTemporaryDir FElsewhere;  // the working directory: not the program's folder
};

}  // namespace

TEST_F(ViewerEndToEnd, CommandsTurnMoveAndFaceTheFigure) {
  TViewerProcess viewer({}, {.Folder = FElsewhere.path(), .ForwardOutput = true});
  ASSERT_TRUE(viewer.FindWindow());
  const QImage rest = viewer.WaitForFrameRateAndShot();
  ASSERT_EQ(rest.size(), QSize(515, 418));
  const QRect figure = FigureBox(rest);
  ASSERT_TRUE(figure.isValid()) << "no figure on the stage";
  const int centreX = figure.center().x();
  const auto unlike = [&](const QImage& p) { return p != rest; };
  const auto like = [&](const QImage& p) { return p == rest; };

  // A joint turns: motor 1 bends the right front leg (on the viewer's left, as the figure faces
  // the camera) by 90 degrees; nothing changes right of the figure's middle.
  ASSERT_EQ(RunSend({"1", "191"}), 0);
  const QImage turned = viewer.ShotWhen(unlike);
  const TChange turn = Difference(rest, turned, QRect(0, 0, 515, 418));
  EXPECT_GT(turn.Count, 20);
  EXPECT_TRUE(Viewport.contains(turn.Box)) << "changed outside the viewport";
  EXPECT_LT(turn.Box.right(), centreX) << "changed on the left leg's side";
  ASSERT_EQ(RunSend({"1", "127"}), 0);
  EXPECT_EQ(viewer.ShotWhen(like), rest) << "value 127 restores the rest pose";

  // The figure moves: motor 16 at 132 puts it 10 units to the right.
  ASSERT_EQ(RunSend({"16", "132"}), 0);
  const QImage moved = viewer.ShotWhen(unlike);
  const QRect movedFigure = FigureBox(moved);
  EXPECT_GT(movedFigure.left(), figure.left() + 30);
  EXPECT_NEAR(movedFigure.width(), figure.width(), 4);
  EXPECT_NEAR(movedFigure.top(), figure.top(), 2);
  ASSERT_EQ(RunSend({"16", "127"}), 0);
  EXPECT_EQ(viewer.ShotWhen(like), rest);

  // The face changes: mouth 5, then the eyes; only the head's pixels change, in the upper part
  // of the figure.
  ASSERT_EQ(RunSend({"25", "255"}), 0);
  const QImage mouth = viewer.ShotWhen(unlike);
  const TChange face = Difference(rest, mouth, QRect(0, 0, 515, 418));
  EXPECT_GT(face.Count, 0);
  EXPECT_TRUE(figure.contains(face.Box));
  EXPECT_LT(face.Box.bottom(), figure.top() + figure.height() / 3);
  EXPECT_LT(face.Box.width(), figure.width() / 2);
  ASSERT_EQ(RunSend({"24", "0"}), 0);
  const QImage eyes = viewer.ShotWhen([&](const QImage& p) { return p != mouth; });
  EXPECT_TRUE(figure.contains(Difference(mouth, eyes, QRect(0, 0, 515, 418)).Box));
  ASSERT_EQ(RunSend({"25", "127", "24", "127"}), 0);
  EXPECT_EQ(viewer.ShotWhen(like), rest) << "mouth 1 and eyes 5 again";

  EXPECT_TRUE(viewer.ErrorBoxes().empty());
  EXPECT_TRUE(viewer.Running());
}

// With a face file missing, a face command shows the error box; the viewer keeps running and
// answering commands, and a face whose files are there still changes.
TEST_F(ViewerEndToEnd, MissingFaceFileShowsTheErrorBoxAndTheViewerGoesOn) {
  const QTemporaryDir folder;
  CopyProgramFolder(folder.path(), {"tolvay102z5.bmp"});
  TViewerProcess viewer({}, {.Folder = FElsewhere.path(), .Program = folder.path() + "/tolvay", .ForwardOutput = true});
  ASSERT_TRUE(viewer.FindWindow());
  const QImage rest = viewer.WaitForFrameRateAndShot();
  EXPECT_TRUE(viewer.ErrorBoxes().empty());

  ASSERT_EQ(RunSend({"25", "255"}), 0);
  std::vector<Window> boxes;
  ASSERT_TRUE(WaitUntil([&] { return !(boxes = viewer.ErrorBoxes()).empty(); })) << "no error box";
  EXPECT_EQ(boxes.size(), 1u);
  viewer.MoveAway(boxes.front());
  EXPECT_EQ(viewer.ShotWhen([&](const QImage& p) { return p == rest; }), rest) << "the face stays as it was";

  ASSERT_EQ(RunSend({"16", "132"}), 0);
  const QImage moved = viewer.ShotWhen([&](const QImage& p) { return p != rest; });
  EXPECT_GT(FigureBox(moved).left(), FigureBox(rest).left() + 30);
  ASSERT_EQ(RunSend({"16", "127", "25", "160"}), 0);  // mouth 2: its file is there
  const QImage face = viewer.ShotWhen([&](const QImage& p) { return p != rest && FigureBox(p) == FigureBox(rest); });
  EXPECT_TRUE(FigureBox(rest).contains(Difference(rest, face, Viewport).Box));
  EXPECT_EQ(viewer.ErrorBoxes().size(), 1u);
  EXPECT_TRUE(viewer.Running());
}

// A face file missing at start-up: the error box, and the window with the figure all the same.
TEST_F(ViewerEndToEnd, StartupWithAMissingFaceFileShowsTheErrorAndTheFigure) {
  const QTemporaryDir folder;
  CopyProgramFolder(folder.path(), {"tolvay102yd.bmp"});
  TViewerProcess viewer({}, {.Folder = FElsewhere.path(), .Program = folder.path() + "/tolvay", .ForwardOutput = true});
  ASSERT_TRUE(viewer.FindWindow());
  std::vector<Window> boxes;
  ASSERT_TRUE(WaitUntil([&] { return !(boxes = viewer.ErrorBoxes()).empty(); })) << "no error box";
  viewer.MoveAway(boxes.front());
  const QImage shown = viewer.WaitForFrameRateAndShot();
  EXPECT_TRUE(FigureBox(shown).isValid()) << "the figure is loaded";
  ASSERT_EQ(RunSend({"2", "255"}), 0);
  EXPECT_NE(viewer.ShotWhen([&](const QImage& p) { return p != shown; }), shown);
}

TEST(ViewerProgram, HelpAndBadArguments) {
  QProcess help;
  help.start(TOLVAY_PATH, {"--help"});
  ASSERT_TRUE(help.waitForFinished(60000));
  EXPECT_EQ(help.exitCode(), 0);
  const QString text = help.readAllStandardOutput();
  EXPECT_TRUE(text.startsWith("Usage: tolvay"));
  EXPECT_TRUE(text.contains("--inspect"));
  EXPECT_TRUE(text.contains("--screenshot PATH"));
  EXPECT_TRUE(text.contains("1000000 bones"));
  EXPECT_TRUE(text.contains("recordings of at most 64 MiB"));

  QProcess bad;
  bad.start(TOLVAY_PATH, {"--no-such-option"});
  ASSERT_TRUE(bad.waitForFinished(60000));
  EXPECT_EQ(bad.exitCode(), 2);
  EXPECT_EQ(bad.readAllStandardError(), "tolvay: Unknown option 'no-such-option'.\nTry 'tolvay --help'.\n");

  // Options take their value after "=" as well, and a word that is no option is refused.
  const struct {
    QStringList arguments;
    QByteArray message;
  } rows[] = {
      {{"--quit-after=soon"}, "tolvay: --quit-after: 'soon' is not a number of seconds\n"},
      {{"--quit-after", "soon"}, "tolvay: --quit-after: 'soon' is not a number of seconds\n"},
      {{"--play"}, "tolvay: Missing value after '--play'.\n"},
      {{"stray"}, "tolvay: unknown argument 'stray'\n"},
      {{"--", "--inspect"}, "tolvay: unknown argument '--inspect'\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.arguments.join(' ').toStdString());
    QProcess refused;
    refused.start(TOLVAY_PATH, row.arguments);
    ASSERT_TRUE(refused.waitForFinished(60000));
    EXPECT_EQ(refused.exitCode(), 2);
    EXPECT_EQ(refused.readAllStandardError(), row.message + "Try 'tolvay --help'.\n");
  }
}

// --screenshot saves the window's client area once the first frames are drawn.
TEST_F(ViewerEndToEnd, ScreenshotOption) {
  const QString path = FElsewhere.filePath("shot.png");
  QProcess viewer;
  viewer.setWorkingDirectory(FElsewhere.path());
  viewer.start(TOLVAY_PATH, {"--screenshot", path, "--quit-after", "0.5"});
  ASSERT_TRUE(viewer.waitForFinished(120000));
  EXPECT_EQ(viewer.exitCode(), 0);
  EXPECT_EQ(viewer.readAllStandardOutput(), "screenshot " + path.toLocal8Bit() + "\n");
  const QImage picture(path);
  ASSERT_EQ(picture.size(), QSize(515, 418));
  EXPECT_EQ(picture.pixel(400, 370), Blue);
  EXPECT_TRUE(FigureBox(picture.convertToFormat(QImage::Format_RGB32)).isValid());
}

// The commands of a run, recorded by the viewer, replayed by tolvay-send into a fresh viewer:
// the same final picture.
TEST_F(ViewerEndToEnd, RecordedRunReplaysIntoAFreshViewer) {
  const QString recording = FElsewhere.filePath("run.txt");
  const std::vector<TRecordedCommand> sent = {{0, 1, 191}, {0, 9, 60}, {0, 16, 140}, {0, 25, 255}, {0, 1, 160}};
  QImage recorded;
  {
    // A relative path: the file lands in the working directory the viewer was started in.
    TViewerProcess viewer({"--record", "run.txt"}, {.Folder = FElsewhere.path(), .ForwardOutput = true});
    ASSERT_TRUE(viewer.FindWindow());
    const QImage rest = viewer.WaitForFrameRateAndShot();
    for (const TRecordedCommand& command : sent)
      ASSERT_EQ(RunSend({QString::number(command.Motor), QString::number(command.Value)}), 0);
    // Written within a second of each command.
    std::vector<TRecordedCommand> lines;
    ASSERT_TRUE(WaitUntil([&] {
      QFile file(recording);
      if (!file.open(QIODevice::ReadOnly)) return false;
      lines = ParseRecording(file.readAll().toStdString());
      return lines.size() >= sent.size();
    }));
    ASSERT_EQ(lines.size(), sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(lines[i].Motor, sent[i].Motor);
      EXPECT_EQ(lines[i].Value, sent[i].Value);
    }
    QFile file(recording);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readLine().startsWith("# tolvay recording started 20"));
    // A settled picture: the same in two shots running.
    QImage previous;
    recorded = viewer.ShotWhen([&](const QImage& p) {
      const bool settled = p != rest && p == previous;
      previous = p;
      return settled;
    });
  }

  TViewerProcess fresh({}, {.Folder = FElsewhere.path(), .ForwardOutput = true});
  ASSERT_TRUE(fresh.FindWindow());
  const QImage rest = fresh.WaitForFrameRateAndShot();
  ASSERT_EQ(RunSend({"--replay", recording, "--speed", "4"}), 0);
  EXPECT_EQ(fresh.ShotWhen([&](const QImage& p) { return p == recorded; }), recorded);
  EXPECT_NE(recorded, rest);
}

// A burst of the same failure (a face file missing, then 500 face commands) leaves one box, and
// the viewer goes on drawing.
TEST_F(ViewerEndToEnd, ABurstOfOneFailureLeavesOneBox) {
  const QTemporaryDir folder;
  CopyProgramFolder(folder.path(), {"tolvay102z5.bmp"});
  TViewerProcess viewer({}, {.Folder = FElsewhere.path(), .Program = folder.path() + "/tolvay", .ForwardOutput = true});
  ASSERT_TRUE(viewer.FindWindow());
  const QImage rest = viewer.WaitForFrameRateAndShot();

  QByteArray commands;
  for (int i = 0; i < 250; ++i) commands += "25 255\n25 127\n";  // mouth 5 (its file is missing), then mouth 1 again
  QProcess send;
  send.start(TOLVAY_SEND_PATH, {"-"});
  send.write(commands);
  send.closeWriteChannel();
  ASSERT_TRUE(send.waitForFinished(60000));
  ASSERT_EQ(send.exitCode(), 0);
  // Commands are handled in order: once the figure has moved, every face command was handled.
  ASSERT_EQ(RunSend({"16", "132"}), 0);
  std::vector<Window> boxes;
  ASSERT_TRUE(WaitUntil([&] { return !(boxes = viewer.ErrorBoxes()).empty(); }));
  viewer.MoveAway(boxes.front());
  const QImage moved =
      viewer.ShotWhen([&](const QImage& p) { return FigureBox(p).left() > FigureBox(rest).left() + 30; });
  EXPECT_GT(FigureBox(moved).left(), FigureBox(rest).left() + 30);
  EXPECT_EQ(viewer.ErrorBoxes().size(), 1u);
  EXPECT_TRUE(viewer.Running());
}
