#include "Recorder.h"

#include "Figure/MotorValue.h"

#include <algorithm>
#include <cmath>

#include <QDateTime>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

#include "Figure/Recording.h"

TRecorder::TRecorder(const QString& path, TReportFailure reportFailure, QObject* parent)
    : QObject(parent), FFile(path), FReportFailure(std::move(reportFailure)), FFlushTimer(new QTimer(this))
{
  FClock.start();
  if (!FFile.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    Fail(FFile.errorString());
    return;
  }
  const QString started = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
  FPending = RecordingHeader("tolvay", started.toStdString());
  Flush();
  connect(FFlushTimer, &QTimer::timeout, this, [this] { Flush(); });
  FFlushTimer->start(500);
}

TRecorder::~TRecorder() { Flush(); }

void TRecorder::Record(std::int32_t motor, double value, std::int64_t milliseconds)
{
  if (!FRecording)
    return;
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

void TRecorder::Flush()
{
  if (!FRecording || FPending.empty())
    return;
  if (FFile.write(FPending.data(), static_cast<qint64>(FPending.size())) != static_cast<qint64>(FPending.size()) ||
      !FFile.flush()) {
    Fail(FFile.errorString());
    return;
  }
  FPending.clear();
}

void TRecorder::Fail(const QString& reason)
{
  FRecording = false;
  FPending.clear();
  FFlushTimer->stop();
  FFile.close();
  if (FReportFailure)
    FReportFailure(QStringLiteral("Recording to \"%1\" stopped: %2").arg(FFile.fileName(), reason).toStdString());
}

namespace {
int SignalSocket[2] = {-1, -1};
void WriteSignal(int) { [[maybe_unused]] const auto written = write(SignalSocket[0], "x", 1); }
} // namespace

void CloseOnTerminationSignals(QWidget& window)
{
  if (SignalSocket[0] >= 0 || socketpair(AF_UNIX, SOCK_STREAM, 0, SignalSocket) != 0)
    return;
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
