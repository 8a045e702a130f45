// The viewer as a new user starts it: output paths relative to the folder the command ran in,
// and one clear line with the way out when there is no X11 display to show the window on.
#include "AppTest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Motors/MotorTable.h"

namespace {

TEST(ViewerStartup, ARelativeScreenshotPathIsTakenFromTheFolderTheCommandRanIn) {
  TOLVAY_REQUIRE_X_DISPLAY();
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  ASSERT_TRUE(QDir(folder.path()).mkdir("shots"));
  QProcess viewer;
  viewer.setWorkingDirectory(folder.path());
  viewer.start(TOLVAY_PATH, {"--screenshot", "shots/../shot.png", "--quit-after", "0.5"});
  ASSERT_TRUE(viewer.waitForFinished(120000));
  EXPECT_EQ(viewer.exitCode(), 0) << viewer.readAllStandardError().toStdString();
  const QString expected = QDir(folder.path()).filePath("shot.png");
  EXPECT_TRUE(QFileInfo::exists(expected));
  EXPECT_FALSE(QFileInfo::exists(QFileInfo(TOLVAY_PATH).dir().filePath("shot.png")));
  EXPECT_EQ(viewer.readAllStandardOutput(), "screenshot " + expected.toLocal8Bit() + "\n");
}

TEST(ViewerStartup, WithoutAnX11DisplayOneLineSaysWhatIsMissingAndTheWayOut) {
  struct Row {
    const char* name;
    const char* platform;  // QT_QPA_PLATFORM, or none
    const char* display;   // DISPLAY, or none
    const char* message;
  };
  const Row rows[] = {
      {"offscreen platform", "offscreen", ":0",
       "tolvay: needs an X11 display, which QT_QPA_PLATFORM=offscreen does not give; unset QT_QPA_PLATFORM, and "
       "without a display run it as: xvfb-run -a tolvay\n"},
      {"no DISPLAY", nullptr, nullptr,
       "tolvay: needs an X11 display, but DISPLAY is not set; without one, run it as: xvfb-run -a tolvay\n"},
      {"empty DISPLAY", nullptr, "",
       "tolvay: needs an X11 display, but DISPLAY is not set; without one, run it as: xvfb-run -a tolvay\n"},
      {"unreachable DISPLAY", "xcb", ":64999",
       "tolvay: cannot open the X11 display ':64999'; without one, run it as: xvfb-run -a tolvay\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("QT_QPA_PLATFORM");
    environment.remove("DISPLAY");
    if (row.platform != nullptr) environment.insert("QT_QPA_PLATFORM", row.platform);
    if (row.display != nullptr) environment.insert("DISPLAY", row.display);
    QProcess viewer;
    viewer.setProcessEnvironment(environment);
    viewer.start(TOLVAY_PATH, {});
    ASSERT_TRUE(viewer.waitForFinished(120000));
    EXPECT_EQ(viewer.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(viewer.exitCode(), 1);
    EXPECT_EQ(viewer.readAllStandardError().toStdString(), row.message);
    EXPECT_EQ(viewer.readAllStandardOutput(), "");
  }
}

// The help and the README name the limbs as the figure shows them, in the motor table's words.
TEST(ViewerStartup, HelpAndReadmeNameTheMotorsAsTheFigureShowsThem) {
  QProcess help;
  help.start(TOLVAY_PATH, {"--help"});
  ASSERT_TRUE(help.waitForFinished(60000));
  const QString text = help.readAllStandardOutput();
  // The first example bends the arm, which shows from the default camera.
  const QRegularExpressionMatch example = QRegularExpression("\n  tolvay-send ([0-9]+) ").match(text);
  ASSERT_TRUE(example.hasMatch());
  EXPECT_EQ(example.captured(1), "1");
  EXPECT_TRUE(text.contains(MotorDescription(1)));
  EXPECT_FALSE(text.contains("front leg"));

  QFile readme(TOLVAY_SOURCE_DIR "/README.md");
  ASSERT_TRUE(readme.open(QIODevice::ReadOnly | QIODevice::Text));
  const QString words = QString::fromUtf8(readme.readAll());
  EXPECT_FALSE(words.contains("front leg"));
  EXPECT_FALSE(words.contains("back leg"));
  for (std::uint32_t motor = 0; motor < cMotorCount; ++motor) {
    SCOPED_TRACE(motor);
    EXPECT_TRUE(words.contains(MotorDescription(motor))) << MotorDescription(motor);
  }
}

}  // namespace
