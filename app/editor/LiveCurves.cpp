/*
 * Keeps a sliding window of values per motor and, while a recording runs, a second copy timed from
 * its start. Add feeds both, so they see the same values.
 */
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
  // The maximum, so a value stamped earlier than one already added does not move the latest time
  // back.
  FLatest = FLatest ? std::max(*FLatest, milliseconds) : milliseconds;
  // Times count from the start; a value stamped before it (a move's step under way) counts as at the start.
  if (FRecordStart)
    FRecorded.Add(static_cast<std::int64_t>(std::llround(std::max(0.0, milliseconds - *FRecordStart))), motor, actual);
}

void TLiveCurves::StartRecording(double milliseconds) {
  FRecordStart = milliseconds;
  FRecorded.Clear();
}

TMotionRecording TLiveCurves::StopRecording() {
  FRecordStart.reset();
  // Hands the values over and leaves an empty recording behind.
  return std::exchange(FRecorded, {});
}

double MonotonicMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) * 1000 + static_cast<double>(now.tv_nsec) / 1e6;
}
