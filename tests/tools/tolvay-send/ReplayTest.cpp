// The replay schedule on a fake clock: when each command leaves, and what is flushed first.
#include "Replay.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct TLogged {
  std::vector<std::string> Events;  // "send M V", "flush", "wait +N ms"
};

// Runs the replay with a sink that logs every call; `sendLimit` ends a looping run by failing.
std::vector<std::string> Log(const std::vector<TRecordedCommand>& commands, const TReplayOptions& options,
                             int sendLimit = -1) {
  std::vector<std::string> events;
  const TReplayClock::time_point start{};
  int sends = 0;
  TReplaySink sink;
  sink.Send = [&](std::int32_t motor, std::int32_t value) {
    if (++sends == sendLimit) throw std::runtime_error("stop");
    events.push_back("send " + std::to_string(motor) + " " + std::to_string(value));
  };
  sink.Flush = [&] { events.emplace_back("flush"); };
  sink.WaitUntil = [&](TReplayClock::time_point t) {
    const auto ms = std::chrono::duration<double, std::milli>(t - start).count();
    events.push_back("wait " + std::to_string(static_cast<long long>(ms * 1000)) + " us");
  };
  try {
    Replay(commands, options, sink, start);
  } catch (const std::runtime_error&) {}
  return events;
}

}  // namespace

TEST(Replay, SendsEachCommandAtItsTimeDividedByTheSpeed) {
  const std::vector<TRecordedCommand> commands = {{0, 1, 191}, {40, 2, 10}, {40, 3, 20}, {1000, 1, 127}};
  EXPECT_EQ(Log(commands, {}),
            (std::vector<std::string>{"flush", "wait 0 us", "send 1 191", "flush", "wait 40000 us", "send 2 10",
                                      "send 3 20", "flush", "wait 1000000 us", "send 1 127", "flush"}));
  EXPECT_EQ(Log(commands, {.Speed = 4}),
            (std::vector<std::string>{"flush", "wait 0 us", "send 1 191", "flush", "wait 10000 us", "send 2 10",
                                      "send 3 20", "flush", "wait 250000 us", "send 1 127", "flush"}));
  EXPECT_EQ(Log({}, {}), std::vector<std::string>{"flush"});
}

// Each pass starts when the last one's last command was due.
TEST(Replay, LoopsPassAfterPass) {
  const std::vector<TRecordedCommand> commands = {{0, 1, 191}, {500, 1, 127}};
  EXPECT_EQ(Log(commands, {.Speed = 2, .Loop = true}, 5),
            (std::vector<std::string>{"flush", "wait 0 us", "send 1 191", "flush", "wait 250000 us", "send 1 127",
                                      "flush", "flush", "wait 250000 us", "send 1 191", "flush", "wait 500000 us",
                                      "send 1 127", "flush", "flush", "wait 500000 us"}));
}

TEST(Replay, SpeedMustBeAPositiveNumber) {
  const struct {
    const char* Text;
    bool Valid;
    double Speed;
  } cases[] = {{"1", true, 1},  {"0.5", true, 0.5}, {"2", true, 2},    {"1e1", true, 10},
               {"0", false, 0}, {"-1", false, 0},   {"inf", false, 0}, {"nan", false, 0},
               {"", false, 0},  {"2x", false, 0},   {"1,5", false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    double speed = -7;
    EXPECT_EQ(ParseReplaySpeed(c.Text, speed), c.Valid);
    EXPECT_EQ(speed, c.Valid ? c.Speed : -7);
  }
}
