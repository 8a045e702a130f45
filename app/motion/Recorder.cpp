#include "Recorder.h"

#include "Motors/MotorDispatch.h"

#include <algorithm>
#include <cmath>

#include <QDateTime>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Recording/Recording.h"

TRecorder::TRecorder(const QString& path, TReportFailure reportFailure, QObject* parent)
    : QObject(parent), FPath(path), FReportFailure(std::move(reportFailure)), FFlushTimer(new QTimer(this)) {
  // Beyond a file size limit, a write then fails with EFBIG (reported) instead of the signal
  // ending the viewer.
  std::signal(SIGXFSZ, SIG_IGN);
  FClock.start();
  // A symbolic link at the path is not followed to a file: its target is no file of ours to
  // truncate. A link to a pipe or a terminal (/dev/stdout) is followed, opened without
  // truncating, and refused should it lead to a regular file after all.
  const QByteArray name = QFile::encodeName(path);
  FFile = open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (FFile < 0 && errno == ELOOP) {
    FFile = open(name.constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    struct stat status {};
    if (FFile >= 0 && (fstat(FFile, &status) != 0 || S_ISREG(status.st_mode) || S_ISDIR(status.st_mode))) {
      close(FFile);
      FFile = -1;
      errno = ELOOP;
    }
  }
  if (FFile < 0) {
    Fail(errno == ELOOP ? QStringLiteral("it is a symbolic link to a file, which is not followed")
                        : QString::fromLocal8Bit(std::strerror(errno)));
    return;
  }
  const QString started = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
  FPending = RecordingHeader("tolvay", started.toStdString());
  Flush();
  connect(FFlushTimer, &QTimer::timeout, this, [this] { Flush(); });
  FFlushTimer->start(500);
}

TRecorder::~TRecorder() {
  Flush();
  if (FFile >= 0) close(FFile);
}

void TRecorder::Record(std::int32_t motor, double value, std::int64_t milliseconds) {
  if (!FRecording) return;
  const std::int64_t at = milliseconds < 0 ? FClock.elapsed() : milliseconds - FClock.msecsSinceReference();
  FLatest = std::max(FLatest, at);
  TRecordedCommand command{FLatest, motor, 0, std::nullopt};
  if (IsWholeMotorValue(value)) {
    command.Value = static_cast<std::int32_t>(value);
  } else {
    command.Value = static_cast<std::int32_t>(std::clamp(std::nearbyint(value), -2147483648.0, 2147483647.0));
    command.Fraction = value;
  }
  FPending += RecordingLine(command);
}

void TRecorder::Flush() {
  if (!FRecording || FPending.empty()) return;
  std::size_t written = 0;
  while (written < FPending.size()) {
    const ssize_t count = write(FFile, FPending.data() + written, FPending.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      const int error = count < 0 ? errno : EIO;
      // What reached the file up to the last line break stays; the rest of the line goes.
      const std::size_t lineEnd = written == 0 ? std::string::npos : FPending.rfind('\n', written - 1);
      const std::size_t whole = lineEnd == std::string::npos ? 0 : lineEnd + 1;
      [[maybe_unused]] const int cut = ftruncate(FFile, FFileSize + static_cast<qint64>(whole));
      Fail(QString::fromLocal8Bit(std::strerror(error)));
      return;
    }
    written += static_cast<std::size_t>(count);
  }
  FFileSize += static_cast<qint64>(FPending.size());
  FPending.clear();
}

void TRecorder::Fail(const QString& reason) {
  FRecording = false;
  FPending.clear();
  FFlushTimer->stop();
  if (FFile >= 0) close(FFile);
  FFile = -1;
  FFailure = QStringLiteral("Recording to \"%1\" stopped: %2").arg(FPath, reason).toStdString();
  if (FReportFailure) FReportFailure(FFailure);
}

namespace {
int SignalSocket[2] = {-1, -1};
void WriteSignal(int) { [[maybe_unused]] const auto written = write(SignalSocket[0], "x", 1); }
}  // namespace

void CloseOnTerminationSignals(QWidget& window) {
  if (SignalSocket[0] >= 0 || socketpair(AF_UNIX, SOCK_STREAM, 0, SignalSocket) != 0) return;
  auto* notifier = new QSocketNotifier(SignalSocket[1], QSocketNotifier::Read, &window);
  QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
    char byte;
    [[maybe_unused]] const auto read = ::read(SignalSocket[1], &byte, 1);
    window.close();
  });
  std::signal(SIGINT, WriteSignal);
  std::signal(SIGTERM, WriteSignal);
  std::signal(SIGHUP, WriteSignal);
}
