#pragma once
// What the model was given over the last seconds, per motor: the value it took (for the servo
// port, each step of the board's ramp) and the target it was commanded, for the curves view's
// live plot; and a recording of what arrives while "Record" is on, turned into keys.

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "Motion/Motion.h"
#include "Motion/MotionRecording.h"

struct TLivePoint {
  double Milliseconds = 0;  // CLOCK_MONOTONIC
  double Actual = 0;        // the value the model took
  double Target = 0;        // the value commanded (the board's target; the value itself elsewhere)
};

class TLiveCurves {
public:
  // Keeps `spanMs` of history per motor.
  explicit TLiveCurves(double spanMs = 10000) : FSpan(spanMs) {}

  // A value the model took at `milliseconds` (CLOCK_MONOTONIC), with the target it was
  // commanded (the value itself without one). Older points than the span are dropped.
  void Add(int motor, double milliseconds, double actual, std::optional<double> target);
  // The points of a motor, oldest first.
  const std::deque<TLivePoint>& Points(int motor) const { return FPoints[static_cast<std::size_t>(motor)]; }
  // The time of the latest point of any motor, or nullopt for none.
  std::optional<double> Latest() const { return FLatest; }
  double Span() const { return FSpan; }

  // Recording: from StartRecording (at a CLOCK_MONOTONIC time) on, every value added is kept,
  // timed from the start, until StopRecording gives them.
  void StartRecording(double milliseconds);
  TMotionRecording StopRecording();
  bool Recording() const { return FRecordStart.has_value(); }

private:
  double FSpan;
  std::vector<std::deque<TLivePoint>> FPoints = std::vector<std::deque<TLivePoint>>(cMotionMotors);
  std::optional<double> FLatest;
  std::optional<double> FRecordStart;
  TMotionRecording FRecorded;
};

// The CLOCK_MONOTONIC time now, in ms (the clock the channels stamp values with).
double MonotonicMilliseconds();
