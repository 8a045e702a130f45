#include "Motion/MotionRecording.h"

#include <algorithm>
#include <cmath>

void TMotionRecording::Add(std::int64_t milliseconds, int motor, double value) {
  if (motor < 0 || motor >= cMotionMotors || !std::isfinite(value) || milliseconds < 0 ||
      milliseconds > cMaxMotionMilliseconds)
    return;
  if (!FCommands.empty()) milliseconds = std::max(milliseconds, FCommands.back().Milliseconds);
  value = std::clamp(value, 0.0, cMaxMotionValue);
  TRecordedCommand command{milliseconds, motor, static_cast<std::int32_t>(std::nearbyint(value)), std::nullopt};
  if (command.Value != value) command.Fraction = value;
  FCommands.push_back(command);
}
