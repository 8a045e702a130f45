#include "ChannelSupport.h"

#include <cstdio>

void TCommandQueue::ApplyPending() {
  ++FDepth;
  while (FNext < FPending.size()) {
    const TMotorCommand command = FPending[FNext++];
    FOnCommand(command.Motor, command.Value);
  }
  if (--FDepth == 0) {
    FPending.clear();
    FNext = 0;
  }
}

TBadInputReport::TBadInputReport(std::string channel, std::string lines)
    : FChannel(std::move(channel)), FLines(std::move(lines)) {
  FTimer.setSingleShot(true);
  QObject::connect(&FTimer, &QTimer::timeout, [this] { Print(); });
}

void TBadInputReport::Add(TBadInput bad) {
  if (bad.Empty()) return;
  FPending.Lines += bad.Lines;
  FPending.Bytes += bad.Bytes;
  FPending.Last = std::move(bad.Last);
  if (FTimer.isActive()) return;
  constexpr qint64 Interval = 1000;
  const qint64 since = FSincePrint.isValid() ? FSincePrint.elapsed() : Interval;
  if (since >= Interval)
    Print();
  else
    FTimer.start(static_cast<int>(Interval - since));
}

void TBadInputReport::Print() {
  const auto counted = [](std::int64_t count, const std::string& noun) {
    return std::to_string(count) + " bad " + (count == 1 ? noun.substr(0, noun.size() - 1) : noun);
  };
  std::string what;
  if (FPending.Lines > 0) what = counted(FPending.Lines, FLines);
  if (FPending.Bytes > 0) what += (what.empty() ? "" : " and ") + counted(FPending.Bytes, "bytes");
  std::fprintf(stderr, "%s: %s skipped, last: \"%s\"\n", FChannel.c_str(), what.c_str(), FPending.Last.c_str());
  std::fflush(stderr);
  FPending = {};
  FSincePrint.start();
}
