// Values taken as they arrive from a host, while the editor records, turned into a motion's
// keys thinned to those needed to stay within a tolerance (RecordingToMotion).
#pragma once

#include <cstdint>
#include <vector>

#include "Motion/Motion.h"
#include "Motion/MotionExport.h"
#include "Recording/Recording.h"

class TMotionRecording {
public:
  // One motor's value at `milliseconds` since recording started. A time before the last one
  // counts as the last (the clock never runs back in a recording); values are clamped to 0..254;
  // motors outside 0..254, values that are not finite and times outside 0..cMaxMotionMilliseconds
  // are left out.
  void Add(std::int64_t milliseconds, int motor, double value);
  // The values taken so far, as a recording's commands.
  const std::vector<TRecordedCommand>& Commands() const { return FCommands; }
  bool Empty() const { return FCommands.empty(); }
  void Clear() { FCommands.clear(); }
  // The keys: per motor, linear keys where a straight line stays within `tolerance` (value steps)
  // of what arrived, step keys where a value jumped further (RecordingToMotion). Times from 0 as
  // the values arrived; TMotionDocument::AddRecorded puts them at the playhead.
  TMotion Keys(double tolerance) const { return RecordingToMotion(FCommands, tolerance); }

private:
  std::vector<TRecordedCommand> FCommands;
};
