// The recorder on real files: what it writes, and a write failure reported once.
#include "AppTest.h"
#include "Recorder.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <sys/resource.h>

#include <string>
#include <vector>

#include "Recording/Recording.h"

TEST(Recorder, WritesAHeaderAndEveryCommandWithItsTime) {
  TOLVAY_REQUIRE_X_DISPLAY();
  const QTemporaryDir folder;
  const QString path = folder.filePath("run.txt");
  QFile old(path);
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write("0 1 2\n0 1 2\n0 1 2\n");  // a new recording replaces what was there
  old.close();
  std::vector<std::string> failures;
  {
    TRecorder recorder(path, [&](const std::string& message) { failures.push_back(message); });
    recorder.Record(1, 191);
    QThread::msleep(300);
    recorder.Record(-5, 300);
    recorder.Flush();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(ParseRecording(file.readAll().toStdString()).size(), 2u) << "flushed";
    recorder.Record(25, 255);  // written when the recorder goes
  }
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray text = file.readAll();
  EXPECT_TRUE(text.startsWith("# tolvay recording started ")) << text.constData();
  const std::vector<TRecordedCommand> commands = ParseRecording(text.toStdString());
  ASSERT_EQ(commands.size(), 3u);
  // Milliseconds since the recorder was made: the first at once, the second after the pause.
  EXPECT_LT(commands[0].Milliseconds, 250);
  EXPECT_GE(commands[1].Milliseconds - commands[0].Milliseconds, 300);
  EXPECT_LT(commands[1].Milliseconds, 60000) << "milliseconds, not finer";
  EXPECT_GE(commands[2].Milliseconds, commands[1].Milliseconds);
  EXPECT_EQ(commands[0].Motor, 1);
  EXPECT_EQ(commands[0].Value, 191);
  EXPECT_EQ(commands[1].Motor, -5);
  EXPECT_EQ(commands[1].Value, 300);
  EXPECT_EQ(commands[2].Motor, 25);
  EXPECT_TRUE(failures.empty());
}

// A full device: the failure is reported once, recording ends, later commands change nothing.
TEST(Recorder, AWriteFailureIsReportedOnceAndEndsRecording) {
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
  EXPECT_EQ(unopened,
            std::vector<std::string>{"Recording to \"/nonexistent/run.txt\" stopped: No such file or directory"});
}

// A write cut short (here by a file size limit, as by a full disk) leaves only whole lines: the
// cut line is taken back, so no partial line reads as another command ("5 223" as "5 22").
TEST(Recorder, AWriteCutShortLeavesOnlyWholeLines) {
  TOLVAY_REQUIRE_X_DISPLAY();
  const QTemporaryDir folder;
  const QString path = folder.filePath("run.txt");
  std::vector<std::string> failures;
  TRecorder recorder(path, [&](const std::string& message) { failures.push_back(message); });
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray header = file.readAll();
  ASSERT_TRUE(header.endsWith('\n'));

  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // Room for the first line ("T 5 223\n", T below 1000 ms) and a part of the second.
  const rlimit limited{static_cast<rlim_t>(header.size() + 12), old.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  recorder.Record(5, 223);
  recorder.Record(5, 224);
  recorder.Flush();
  setrlimit(RLIMIT_FSIZE, &old);

  EXPECT_FALSE(recorder.Recording());
  EXPECT_EQ(failures, std::vector<std::string>{"Recording to \"" + path.toStdString() + "\" stopped: File too large"});
  EXPECT_EQ(recorder.Failure(), failures.front());
  file.seek(0);
  const QByteArray text = file.readAll();
  ASSERT_TRUE(text.startsWith(header));
  const QByteArray line = text.mid(header.size());
  EXPECT_TRUE(line.endsWith(" 5 223\n") && line.count('\n') == 1) << text.constData();
  ASSERT_EQ(ParseRecording(line.toStdString()).size(), 1u);
}
