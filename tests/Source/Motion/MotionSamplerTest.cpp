// A motion's values at any time, against values worked out by hand from the keys and, for the
// board's ramp, from the servo board's straight-line move in 10 ms ticks.
#include <gtest/gtest.h>

#include <optional>

#include "Motion/MotionSampler.h"

namespace {

// Motor 1 linear over three keys; 2 step; 3 smooth; 4 ramps up in exactly 100 ticks (476.25 µs,
// the pulse distance from 127 to 254, at 476.25 µs/s) and back down in 50; 5 ramps too slowly
// to arrive; 6 has keys only at 0 and 2000, so the key at 1000 does not cut its line.
const char* const cMotion = "motion 1\n"
                            "key 0    1=100 2=0/step 3=0/smooth 4=127/ramp:476.25 5=127/ramp:47.625 6=0\n"
                            "key 1000 1=200 2=254    3=100      4=254/ramp:952.5  5=254\n"
                            "key 2000 1=50                      4=127             6=200\n";

struct TCase {
  int Motor;
  double Milliseconds;
  std::optional<double> Value;
};

// Every value here is exact in binary, so it is compared exactly.
const TCase cCases[] = {
    {1, -1, std::nullopt},
    {1, 0, 100},
    {1, 250, 125},
    {1, 1000, 200},
    {1, 1500, 125},
    {1, 2000, 50},
    {1, 1e9, 50},
    {2, 0, 0},
    {2, 999.99, 0},
    {2, 1000, 254},
    {2, 1500, 254},
    {3, 250, 15.625},
    {3, 500, 50},
    {3, 750, 84.375},
    {3, 1000, 100},
    // Whole ticks only: 9.99 ms is still the start; 25 ticks of 100 are a quarter of the way.
    {4, 9.99, 127},
    {4, 250, 158.75},
    {4, 259.99, 158.75},
    {4, 500, 190.5},
    {4, 750, 222.25},
    {4, 1000, 254},
    // Down at twice the speed: there after 50 ticks, then it holds.
    {4, 1250, 190.5},
    {4, 1500, 127},
    {4, 1750, 127},
    {4, 2000, 127},
    // Not there by the next key: the key's value at its time.
    {5, 1000, 254},
    {5, 3000, 254},
    {6, 1000, 100},
    {6, 1500, 150},
    {7, 1000, std::nullopt},
};

}  // namespace

TEST(MotionSampler, ValuesWorkedOutByHand) {
  const TMotion motion = ParseMotion(cMotion);
  const TMotionSampler sampler(motion);
  EXPECT_EQ(sampler.Motors(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
  for (const TCase& c : cCases) {
    SCOPED_TRACE(::testing::Message() << "motor " << c.Motor << " at " << c.Milliseconds);
    EXPECT_EQ(sampler.Value(c.Motor, c.Milliseconds), c.Value);
  }
}

TEST(MotionSampler, SlowRampMovesOnItsStraightLine) {
  const TMotionSampler sampler(ParseMotion(cMotion));
  // 1000 ticks to arrive; after 99 ticks 99/1000 of the way. The pulse and back to a value
  // round in the last bits, hence the tolerance.
  EXPECT_NEAR(*sampler.Value(5, 999.99), 127 + 127 * 0.099, 1e-9);
  EXPECT_NEAR(*sampler.Value(5, 500), 127 + 127 * 0.05, 1e-9);
}

TEST(MotionSampler, RampIsTheSameWhateverTheOrderOfAsking) {
  // The ramp is stepped on from the last call; asking backwards or jumping between keys must
  // give what asking forwards gives.
  const TMotion motion = ParseMotion(cMotion);
  const TMotionSampler forward(motion);
  std::vector<double> values;
  for (int t = 0; t <= 2100; t += 7) values.push_back(*forward.Value(4, t));
  const TMotionSampler backward(motion);
  for (int i = static_cast<int>(values.size()) - 1; i >= 0; --i) {
    SCOPED_TRACE(i * 7);
    EXPECT_EQ(*backward.Value(4, i * 7), values[static_cast<std::size_t>(i)]);
    EXPECT_EQ(*backward.Value(4, 1250), 190.5);  // the other ramp between
  }
}

TEST(MotionSampler, SampleGivesTheMotorsSetSoFar) {
  const TMotionSampler sampler(ParseMotion("motion 1\nkey 10 3=5\nkey 20 1=7/step 3=9\n"));
  EXPECT_EQ(sampler.Sample(5), std::vector<TMotorSample>{});
  EXPECT_EQ(sampler.Sample(15), (std::vector<TMotorSample>{{3, 7}}));
  EXPECT_EQ(sampler.Sample(25), (std::vector<TMotorSample>{{1, 7}, {3, 9}}));
}

TEST(MotionSampler, LoopedTime) {
  const TMotion looped = ParseMotion("motion 1\nloop 500 1500\nkey 0 1=0\nkey 2000 1=100\n");
  const std::pair<double, double> cases[] = {{0, 0},      {1499.5, 1499.5}, {1500, 500},
                                             {1600, 600}, {2600, 600},      {10500, 500}};
  for (const auto& [elapsed, time] : cases) {
    SCOPED_TRACE(elapsed);
    EXPECT_EQ(LoopedTime(looped, elapsed), time);
  }
  EXPECT_EQ(LoopedTime(ParseMotion("motion 1\nkey 0 1=0\n"), 2600), 2600);
}
