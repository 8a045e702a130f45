#pragma once
// Writes every applied motor command to a recording file (Figure/Recording.h): a header line
// naming the program and the start time, then `MILLISECONDS MOTOR VALUE` per command, the time
// counted from when recording started. Lines are buffered and written at least once a second
// and when the recorder goes; the first write failure is reported once and ends recording.
// The file only ever holds whole lines: a write cut short (a full disk, a file size limit) is
// taken back to the end of the last whole line, so that no partial line can read as a command.

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>

class QTimer;
class QWidget;

class TRecorder : public QObject {
public:
  // Called once with the message of the failure that ended recording.
  using TReportFailure = std::function<void(const std::string& message)>;

  // Creates (or empties) the file and writes the header now; a file that cannot be opened is
  // reported like a failed write.
  TRecorder(const QString& path, TReportFailure reportFailure, QObject* parent = nullptr);
  ~TRecorder() override;

  // Appends one command with the time since the recorder was made; a value with a fraction
  // (a step of a move on the servo port) is written with it.
  // `milliseconds`: the CLOCK_MONOTONIC time the command belongs to, or -1 for now. Times
  // never go back in the file: an earlier one is written as the latest written.
  void Record(std::int32_t motor, double value, std::int64_t milliseconds = -1);
  // Writes what is buffered to the file.
  void Flush();
  bool Recording() const { return FRecording; }
  // The failure that ended recording, empty while it goes on.
  const std::string& Failure() const { return FFailure; }

private:
  void Fail(const QString& reason);

  QString FPath;
  int FFile = -1;
  qint64 FFileSize = 0;  // bytes of whole lines in the file
  std::string FFailure;
  TReportFailure FReportFailure;
  QElapsedTimer FClock;
  QTimer* FFlushTimer;
  std::string FPending;
  std::int64_t FLatest = 0;  // the latest time written
  bool FRecording = true;
};

// Ctrl+C (SIGINT), SIGTERM and SIGHUP (the terminal closed) close `window` through the event loop instead of ending the
// process at once, so that what is recorded reaches the file.
void CloseOnTerminationSignals(QWidget& window);
