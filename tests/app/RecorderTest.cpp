// The recorder on real files: what it writes, and a write failure reported once.
#include "AppTest.h"
#include "Recorder.h"

#include <QFile>
#include <QTemporaryDir>

#include <string>
#include <vector>

#include "Figure/Recording.h"

TEST(Recorder, WritesAHeaderAndEveryCommandWithItsTime)
{
  TOLVAY_REQUIRE_X_DISPLAY();
  const QTemporaryDir folder;
  const QString path = folder.filePath("run.txt");
  QFile old(path);
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write("0 1 2\n0 1 2\n0 1 2\n"); // a new recording replaces what was there
  old.close();
  std::vector<std::string> failures;
  {
    TRecorder recorder(path, [&](const std::string& message) { failures.push_back(message); });
    recorder.Record(1, 191);
    recorder.Record(-5, 300);
    recorder.Flush();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(ParseRecording(file.readAll().toStdString()).size(), 2u) << "flushed";
    recorder.Record(25, 255); // written when the recorder goes
  }
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray text = file.readAll();
  EXPECT_TRUE(text.startsWith("# tolvay recording started ")) << text.constData();
  const std::vector<TRecordedCommand> commands = ParseRecording(text.toStdString());
  ASSERT_EQ(commands.size(), 3u);
  EXPECT_EQ(commands[0].Motor, 1);
  EXPECT_EQ(commands[0].Value, 191);
  EXPECT_EQ(commands[1].Motor, -5);
  EXPECT_EQ(commands[1].Value, 300);
  EXPECT_EQ(commands[2].Motor, 25);
  EXPECT_TRUE(failures.empty());
}

// A full device: the failure is reported once, recording ends, later commands change nothing.
TEST(Recorder, AWriteFailureIsReportedOnceAndEndsRecording)
{
  TOLVAY_REQUIRE_X_DISPLAY();
  std::vector<std::string> failures;
  TRecorder recorder("/dev/full", [&](const std::string& message) { failures.push_back(message); });
  EXPECT_FALSE(recorder.Recording());
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures.front(), "Recording to \"/dev/full\" stopped: No space left on device");
  recorder.Record(1, 2);
  recorder.Flush();
  EXPECT_EQ(failures.size(), 1u);

  std::vector<std::string> unopened;
  TRecorder nowhere("/nonexistent/run.txt", [&](const std::string& message) { unopened.push_back(message); });
  EXPECT_FALSE(nowhere.Recording());
  EXPECT_EQ(unopened, std::vector<std::string>{"Recording to \"/nonexistent/run.txt\" stopped: No such file or directory"});
}
