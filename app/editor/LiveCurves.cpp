#include "editor/LiveCurves.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <utility>

void TLiveCurves::Add(int motor, double milliseconds, double actual, std::optional<double> target) {
  if (motor < 0 || motor >= cMotionMotors) return;
  auto& points = FPoints[static_cast<std::size_t>(motor)];
  points.push_back({milliseconds, actual, target.value_or(actual)});
  while (!points.empty() && points.front().Milliseconds < milliseconds - FSpan) points.pop_front();
  FLatest = FLatest ? std::max(*FLatest, milliseconds) : milliseconds;
  if (FRecordStart) {
    // Times count from the start; a value stamped before it (a move's step that was under way) counts as at the start.
    const auto at = static_cast<std::int64_t>(std::llround(std::max(0.0, milliseconds - *FRecordStart)));
    TRecordedCommand command{at, motor, static_cast<std::int32_t>(std::nearbyint(actual)), std::nullopt};
    if (command.Value != actual) command.Fraction = actual;
    // Commands in time order, as a recording holds them.
    if (!FRecorded.empty() && FRecorded.back().Milliseconds > at) command.Milliseconds = FRecorded.back().Milliseconds;
    FRecorded.push_back(command);
  }
}

void TLiveCurves::StartRecording(double milliseconds) {
  FRecordStart = milliseconds;
  FRecorded.clear();
}

std::vector<TRecordedCommand> TLiveCurves::StopRecording() {
  FRecordStart.reset();
  return std::exchange(FRecorded, {});
}

double MonotonicMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) * 1000 + static_cast<double>(now.tv_nsec) / 1e6;
}
