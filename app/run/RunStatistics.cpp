/*
 * Hangs printing callbacks on the view and the command bus, so that a run reports its own timing
 * on standard output as it goes. The clock and memory readers supply the numbers, and each
 * callback flushes after its line, so a program reading a pipe gets it at once. Peak memory is
 * printed by a separate call.
 */
#include "run/RunStatistics.h"

#include <QFile>
#include <QTextStream>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <utility>

#include "model/CommandBus.h"
#include "view/SceneViewerWidget.h"

namespace {

// Frames between two frame-time lines.
constexpr long long FramesPerTimeLine = 100;

// Adds `after` to what `handler` did so far.
void Chain(std::function<void()>& handler, std::function<void()> after) {
  // The old handler moves into the new closure before the assignment replaces it. It may be empty,
  // and calling an empty std::function throws, hence the test.
  handler = [before = std::move(handler), after = std::move(after)] {
    if (before) before();
    after();
  };
}

}  // namespace

long long RealtimeNanoseconds() {
  using namespace std::chrono;
  return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
}

// Unlike the real-time clock, this one does not jump when the system time is set.
long long MonotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000000000LL + now.tv_nsec;
}

long long ProcessCpuNanoseconds() {
  timespec time{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &time);
  return time.tv_sec * 1000000000LL + time.tv_nsec;
}

long long PeakResidentKilobytes() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly | QIODevice::Text)) return -1;
  QTextStream lines(&status);
  // Only the end of the file gives a null string; a blank line is merely empty and does not stop
  // the loop.
  for (QString line = lines.readLine(); !line.isNull(); line = lines.readLine())
    if (line.startsWith(QStringLiteral("VmHWM:")))
      return line.mid(6).trimmed().split(QLatin1Char(' ')).front().toLongLong();
  return -1;
}

void PrintRunStatistics(TSceneViewerWidget& view, TCommandBus& bus, std::chrono::steady_clock::time_point started) {
  // The launch ends when the first frame is on the screen.
  Chain(view.OnFrameSwapped, [started, first = true]() mutable {
    if (!first) return;
    first = false;
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    std::printf("first-frame %lld ns (%.1f ms after main)\n", RealtimeNanoseconds(), ms);
    std::fflush(stdout);
  });
  // What a frame costs: the process's CPU time and the wall time per frame since the last line.
  struct TLined {
    long long Frames = 0, Cpu = 0, Wall = 0;
  };
  Chain(view.OnFrameRendered, [&view, lined = TLined{}]() mutable {
    const long long frames = view.Viewer().FramesRendered();
    // The first call only stores a baseline. With a baseline at frame 1, the next line comes at
    // frame 101 and its totals are divided by 100.
    if (lined.Frames != 0 && frames - lined.Frames < FramesPerTimeLine) return;
    const long long cpu = ProcessCpuNanoseconds(), wall = RealtimeNanoseconds();
    if (lined.Frames > 0) {
      const double count = static_cast<double>(frames - lined.Frames);
      std::printf("frame-time %lld frames: %.3f ms CPU, %.3f ms apart\n", frames - lined.Frames,
                  static_cast<double>(cpu - lined.Cpu) / count / 1e6,
                  static_cast<double>(wall - lined.Wall) / count / 1e6);
      std::fflush(stdout);
    }
    lined = {frames, cpu, wall};
  });
  // Replaces the bus's handler, where the view's two are chained.
  bus.OnCommandHandled = [](std::int64_t count) {
    if (count % 10000 == 0) {
      std::printf("commands %lld %lld ns\n", static_cast<long long>(count), RealtimeNanoseconds());
      std::fflush(stdout);
    }
  };
  bus.AddCommandListener([&bus](std::int32_t motor, std::int32_t value) {
    if (motor == 3) {
      std::printf("probe %d %lld %lld\n", value, MonotonicNanoseconds(),
                  static_cast<long long>(bus.CommandsReceived()));
      std::fflush(stdout);
    }
  });
}

void PrintPeakMemory() { std::printf("peak-rss-kb %lld\n", PeakResidentKilobytes()); }
