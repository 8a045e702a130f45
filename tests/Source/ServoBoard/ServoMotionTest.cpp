#include "ServoBoard/ServoMotion.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Positions after a number of 10 ms ticks since the move was asked for.
struct TCheck {
  int Tick;
  std::vector<std::pair<int, double>> Positions;  // channel, µs
  bool Moving;
};

struct TMotionCase {
  const char* Name;
  std::function<void(TServoMotion&)> Start;
  std::vector<TCheck> Checks;
};

std::vector<TGroupTarget> Group(std::vector<TGroupTarget> targets) { return targets; }

// Channels 0 and 1 known at 1500 µs (motor value 127) before each case.
// Every expected position below is worked out by hand from the rules in ServoMotion.h; they
// are all multiples of 1/32 µs, exact in double, so they are compared exactly.
std::vector<TMotionCase> Cases() {
  return {
      {"no limit: at the target at once", [](TServoMotion& m) { m.SetTarget(0, 1600); }, {{0, {{0, 1600}}, false}}},
      {"speed 15: 3.75 us, one motor value step, per tick",
       [](TServoMotion& m) {
         m.SetSpeed(0, 15);
         m.SetTarget(0, 1537.5);
       },
       {{0, {{0, 1500}}, true},
        {1, {{0, 1503.75}}, true},
        {5, {{0, 1518.75}}, true},
        {9, {{0, 1533.75}}, true},
        {10, {{0, 1537.5}}, false}}},
      {"speed 20 (5 us per tick), the last step shorter",
       [](TServoMotion& m) {
         m.SetSpeed(0, 20);
         m.SetTarget(0, 1512);
       },
       {{1, {{0, 1505}}, true}, {2, {{0, 1510}}, true}, {3, {{0, 1512}}, false}}},
      {"speed downwards",
       [](TServoMotion& m) {
         m.SetSpeed(1, 20);
         m.SetTarget(1, 1490);
       },
       {{1, {{1, 1495}}, true}, {2, {{1, 1490}}, false}}},
      // a = 32/32 = 1 µs per tick per tick: velocities 1, 2, 3, then 2, 1, 1 to stop on 1510
      {"acceleration 32 over 10 us",
       [](TServoMotion& m) {
         m.SetAcceleration(0, 32);
         m.SetTarget(0, 1510);
       },
       {{1, {{0, 1501}}, true},
        {2, {{0, 1503}}, true},
        {3, {{0, 1506}}, true},
        {4, {{0, 1508}}, true},
        {5, {{0, 1509}}, true},
        {6, {{0, 1510}}, false}}},
      // the speed caps the velocity at 2 µs per tick: 1, 2, 2, 2, 2, 1
      {"acceleration 32 with speed 8",
       [](TServoMotion& m) {
         m.SetAcceleration(0, 32);
         m.SetSpeed(0, 8);
         m.SetTarget(0, 1510);
       },
       {{1, {{0, 1501}}, true},
        {2, {{0, 1503}}, true},
        {3, {{0, 1505}}, true},
        {5, {{0, 1509}}, true},
        {6, {{0, 1510}}, false}}},
      // a = 4/32 = 0.125: velocities 0.125, 0.25, 0.375 ...
      {"acceleration 4",
       [](TServoMotion& m) {
         m.SetAcceleration(0, 4);
         m.SetTarget(0, 1600);
       },
       {{1, {{0, 1500.125}}, true}, {2, {{0, 1500.375}}, true}, {3, {{0, 1500.75}}, true}}},
      // after three ticks at 1506 moving up at 3; the new target below stops it, then 1, 2, 2, 1
      {"a target on the other side stops the servo first",
       [](TServoMotion& m) {
         m.SetAcceleration(0, 32);
         m.SetTarget(0, 1510);
         m.Step();
         m.Step();
         m.Step();
         m.SetTarget(0, 1500);
       },
       {{0, {{0, 1506}}, true},
        {1, {{0, 1505}}, true},
        {2, {{0, 1503}}, true},
        {3, {{0, 1501}}, true},
        {4, {{0, 1500}}, false}}},
      {"targets are clamped to min..max",
       [](TServoMotion& m) {
         m.SetTarget(0, 3000);
         m.SetTarget(1, 100);
       },
       {{0, {{0, 2500}, {1, 500}}, false}}},
      {"the first move after start-up is immediate, whatever the limits",
       [](TServoMotion& m) {
         m.SetSpeed(5, 1);
         m.SetTarget(5, 2000);
         m.GroupMove(Group({{6, 1000, 10}}), 1000);
       },
       {{0, {{5, 2000}, {6, 1000}}, false}}},
      {"stop where it is",
       [](TServoMotion& m) {
         m.SetSpeed(0, 20);
         m.SetTarget(0, 1600);
         m.Step();
         m.Step();
         m.Stop(0);
       },
       {{0, {{0, 1510}}, false}, {3, {{0, 1510}}, false}}},
      {"go home under the speed limit",
       [](TServoMotion& m) {
         m.SetTarget(0, 1510);
         m.SetSpeed(0, 20);
         m.GoHome();
       },
       {{1, {{0, 1505}}, true}, {2, {{0, 1500}}, false}}},
      {"SSC-32 group in T1000: 100 ticks, on straight lines",
       [](TServoMotion& m) {
         m.GroupMove(Group({{0, 1600, 0}, {1, 1550, 0}}), 1000);
       },
       {{1, {{0, 1501}, {1, 1500.5}}, true},
        {50, {{0, 1550}, {1, 1525}}, true},
        {99, {{0, 1599}, {1, 1549.5}}, true},
        {100, {{0, 1600}, {1, 1550}}, false}}},
      // 100 us at 100 us/s takes 1 s; 50 us at 200 us/s 0.25 s: the slower sets the pace
      {"SSC-32 group at S: the slowest one's time",
       [](TServoMotion& m) {
         m.GroupMove(Group({{0, 1600, 100}, {1, 1550, 200}}), 0);
       },
       {{30, {{0, 1530}, {1, 1515}}, true}, {100, {{0, 1600}, {1, 1550}}, false}}},
      {"SSC-32 group: T shorter than the speeds allow",
       [](TServoMotion& m) {
         m.GroupMove(Group({{0, 1600, 100}, {1, 1550, 200}}), 500);
       },
       {{50, {{0, 1550}, {1, 1525}}, true}, {100, {{0, 1600}, {1, 1550}}, false}}},
      {"SSC-32 group: T longer than the speeds need",
       [](TServoMotion& m) {
         m.GroupMove(Group({{0, 1600, 100}, {1, 1550, 200}}), 2000);
       },
       {{100, {{0, 1550}, {1, 1525}}, true}, {200, {{0, 1600}, {1, 1550}}, false}}},
      {"SSC-32: T15 rounds up to 2 ticks",
       [](TServoMotion& m) {
         m.GroupMove(Group({{0, 1600, 0}}), 15);
       },
       {{1, {{0, 1550}}, true}, {2, {{0, 1600}}, false}}},
      {"SSC-32 without T or S: at once",
       [](TServoMotion& m) {
         m.GroupMove(Group({{0, 900, 0}}), 0);
       },
       {{0, {{0, 900}}, false}}},
  };
}

TEST(ServoMotion, Table) {
  for (const TMotionCase& row : Cases()) {
    SCOPED_TRACE(row.Name);
    TServoMotion motion;
    motion.SetValue(0, 127);
    motion.SetValue(1, 127);
    row.Start(motion);
    int tick = 0;
    for (const TCheck& check : row.Checks) {
      for (; tick < check.Tick; ++tick) motion.Step();
      SCOPED_TRACE(::testing::Message() << "after " << tick << " ticks");
      for (const auto& [channel, position] : check.Positions)
        EXPECT_EQ(motion.Position(channel), position) << "channel " << channel;
      EXPECT_EQ(motion.Moving(), check.Moving);
    }
  }
}

// Each tick reports the channels that moved with their motor values; at 3.75 µs per tick the
// values are whole, exactly 128, 129, ...
TEST(ServoMotion, ReportsEveryTickAsMotorValues) {
  TServoMotion motion;
  motion.SetValue(3, 127);
  motion.SetSpeed(3, 15);
  motion.SetTarget(3, 1511.25);
  std::vector<TMotorValue> values;
  motion.TakeChanged(values);
  EXPECT_TRUE(values.empty());  // not moved yet
  for (int tick = 1; tick <= 3; ++tick) {
    motion.Step();
    motion.TakeChanged(values);
  }
  EXPECT_EQ(values, (std::vector<TMotorValue>{{3, 128}, {3, 129}, {3, 130}}));
  motion.Step();
  values.clear();
  motion.TakeChanged(values);
  EXPECT_TRUE(values.empty());
  EXPECT_FALSE(motion.Moving());
  // a jump is reported once, a value set directly not at all (its sender applies it)
  motion.SetSpeed(3, 0);
  motion.SetTarget(3, 1500);
  motion.SetValue(4, 200);
  motion.TakeChanged(values);
  EXPECT_EQ(values, (std::vector<TMotorValue>{{3, 127}}));
}

TEST(ServoCalibration, WholeStepsOfTheDefaultRangeAreWholeValues) {
  const TServoCalibration calibration;
  for (int k = -127; k <= 300; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(calibration.ValueOf(1500 + 3.75 * k), 127 + k);
    EXPECT_EQ(calibration.PulseOf(127 + k), 1500 + 3.75 * k);
  }
  EXPECT_EQ(calibration.ValueOf(1023.75), 0);
  EXPECT_EQ(calibration.ValueOf(1976.25), 254);
  // a motor's own neutral and range
  const TServoCalibration own{1400, 500, 900, 2000};
  EXPECT_EQ(own.ValueOf(1400), 127);
  EXPECT_EQ(own.ValueOf(1900), 254);
  EXPECT_EQ(own.ValueOf(1525), 158.75);
  EXPECT_EQ(own.Clamp(800), 900);
  EXPECT_EQ(own.Clamp(2100), 2000);
  EXPECT_EQ(own.Clamp(1234.5), 1234.5);
}

}  // namespace
