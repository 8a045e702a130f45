#include "Replay.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <thread>

bool ParseReplaySpeed(std::string_view text, double& speed) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value) || !(value > 0))
    return false;
  speed = value;
  return true;
}

void Replay(const std::vector<TRecordedCommand>& commands, const TReplayOptions& options, const TReplaySink& sink,
            TReplayClock::time_point start) {
  const auto waitUntil =
      sink.WaitUntil ? sink.WaitUntil : [](TReplayClock::time_point t) { std::this_thread::sleep_until(t); };
  // The moment a recorded time falls due, counted from the pass's start.
  const auto due = [&](TReplayClock::time_point passStart, std::int64_t milliseconds) {
    return passStart + std::chrono::duration_cast<TReplayClock::duration>(std::chrono::duration<double, std::milli>(
                           static_cast<double>(milliseconds) / options.Speed));
  };
  const std::int64_t passLength = commands.empty() ? 1 : std::max<std::int64_t>(commands.back().Milliseconds, 1);
  TReplayClock::time_point passStart = start;
  do {
    std::int64_t sentAt = -1;
    for (const TRecordedCommand& command : commands) {
      if (command.Milliseconds != sentAt) {
        sink.Flush();
        waitUntil(due(passStart, command.Milliseconds));
        sentAt = command.Milliseconds;
      }
      if (command.Fraction && sink.SendFraction)
        sink.SendFraction(command.Motor, *command.Fraction);
      else
        sink.Send(command.Motor, command.Value);
    }
    sink.Flush();
    passStart = due(passStart, passLength);
  } while (options.Loop);
}
