// Values taken as they arrive, thinned to keys within a tolerance, and added to a motion as one
// "Record" edit.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <ostream>

#include "Motion/MotionDocument.h"
#include "Motion/MotionRecording.h"
#include "Motion/MotionSampler.h"

void PrintTo(const TMotion& motion, std::ostream* out);  // MotionDocumentTest.cpp

namespace {

// Motor 5 on a sine of amplitude 60 about 127 over 2 s; motor 6 held at 40, then jumping to 200
// at 1 s; every 10 ms.
TMotionRecording Wave() {
  TMotionRecording recording;
  for (int t = 0; t <= 2000; t += 10) {
    recording.Add(t, 5, 127 + 60 * std::sin(t / 2000.0 * 2 * std::numbers::pi));
    recording.Add(t, 6, t < 1000 ? 40 : 200);
  }
  return recording;
}

}  // namespace

TEST(MotionRecording, ThinsToKeysWithinTheTolerance) {
  const TMotionRecording recording = Wave();
  for (const double tolerance : {0.5, 1.0, 4.0}) {
    SCOPED_TRACE(::testing::Message() << "tolerance " << tolerance);
    const TMotion keys = recording.Keys(tolerance);
    const TMotionSampler sampler(keys);
    std::size_t motorKeys = 0;
    for (const TKeyframe& frame : keys.Keys) motorKeys += frame.Motors.size();
    EXPECT_LT(motorKeys, recording.Commands().size() / 2) << "thinned";
    // At every time a value arrived, the keys play within the tolerance of it.
    for (const TRecordedCommand& command : recording.Commands()) {
      const auto value = sampler.Value(command.Motor, static_cast<double>(command.Milliseconds));
      ASSERT_TRUE(value);
      EXPECT_LE(std::abs(*value - command.Exact()), tolerance)
          << "motor " << command.Motor << " at " << command.Milliseconds;
    }
  }
  // The jump is a step key held to it; the held motor needs no key in between.
  const TMotion keys = recording.Keys(1);
  std::vector<std::int64_t> times;
  for (const TKeyframe& frame : keys.Keys)
    for (const TMotorKey& key : frame.Motors)
      if (key.Motor == 6) times.push_back(frame.Milliseconds);
  EXPECT_EQ(times, (std::vector<std::int64_t>{0, 990, 1000, 2000}));
}

TEST(MotionRecording, TakesWhatArrivesAsAMotionCan) {
  TMotionRecording recording;
  recording.Add(100, 1, 300);  // clamped to 254
  recording.Add(50, 2, 10.5);  // before the last time: at 100
  recording.Add(120, 255, 1);  // no such motor
  recording.Add(120, -1, 1);
  recording.Add(130, 1, std::nan(""));
  recording.Add(-5, 1, 1);  // no such time
  recording.Add(cMaxMotionMilliseconds + 1, 1, 1);
  EXPECT_EQ(recording.Commands(), (std::vector<TRecordedCommand>{{100, 1, 254, std::nullopt}, {100, 2, 10, 10.5}}));
  recording.Clear();
  EXPECT_TRUE(recording.Empty());
}

TEST(MotionRecording, RecordReplacesTheRecordedMotorsKeysWithinItsSpanInOneStep) {
  TMotionRecording recording;
  recording.Add(0, 1, 10);
  recording.Add(100, 1, 10.25);
  recording.Add(100, 2, 99);
  recording.Add(200, 1, 10.5);  // within 0.5 of a line from 10 held to 10.5
  const TMotion start = ParseMotion("motion 1\n"
                                    "key 0 1=100 7=5\n"
                                    "key 1100 1=50 7=6\n"
                                    "key 1250 1=60\n"
                                    "key 1300 1=70 2=1\n");
  TMotionDocument document(start);
  const auto refs = document.AddRecorded(recording.Keys(0.5), 1000);
  EXPECT_EQ(refs, (std::vector<TKeyRef>{{1000, 1}, {1100, 2}, {1200, 1}}));
  // Motor 1's keys from 1000 to 1200 are the recorded ones; its key at 1250 and motor 7's stay.
  EXPECT_EQ(document.Motion(), ParseMotion("motion 1\n"
                                           "key 0 1=100 7=5\n"
                                           "key 1000 1=10\n"
                                           "key 1100 7=6 2=99\n"
                                           "key 1200 1=10.5\n"
                                           "key 1250 1=60\n"
                                           "key 1300 1=70 2=1\n"));
  EXPECT_EQ(document.UndoName(), "Record");
  document.Undo();
  EXPECT_EQ(document.Motion(), start);
}
