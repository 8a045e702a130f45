// Cost of the servo port's decoding without the figure: bytes to motor values and replies in
// TServoBoard, so the port's own share beside the re-skinning each command costs
// (BM_JointCommandsAllMotors) can be read off.
//
// BM_ServoBoardMaestroTargets: 4,096 Maestro set-target commands (0x84) in one write, a new
//   target each time, no speed limit: every one becomes a motor value.
// BM_ServoBoardMiniSscFrames: as many Mini SSC frames, for comparison.
// BM_ServoBoardGetPosition: 4,096 get-position queries (0x90) and their replies.
// BM_ServoBoardRampTick: one 10 ms tick with every one of 18 channels ramping.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "ServoBoard/ServoBoard.h"

namespace {

constexpr int cCommands = 4096;
constexpr int cJointMotors[] = {0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 19, 20, 21};
constexpr int cJointCount = sizeof cJointMotors / sizeof cJointMotors[0];

void Run(benchmark::State& state, const std::vector<std::uint8_t>& bytes) {
  TServoBoard board;
  std::vector<TMotorValue> moves;
  std::vector<std::uint8_t> replies;
  for (auto _ : state) {
    moves.clear();
    replies.clear();
    board.Feed(bytes, 0, moves, replies);
    benchmark::DoNotOptimize(moves.data());
    benchmark::DoNotOptimize(replies.data());
  }
  state.SetItemsProcessed(state.iterations() * cCommands);
}

void BM_ServoBoardMaestroTargets(benchmark::State& state) {
  std::vector<std::uint8_t> bytes;
  for (int i = 0; i < cCommands; ++i) {
    const int target = 6000 + 15 * (i % 254 - 127);
    bytes.insert(bytes.end(), {0x84, static_cast<std::uint8_t>(cJointMotors[i % cJointCount]),
                               static_cast<std::uint8_t>(target & 0x7F), static_cast<std::uint8_t>(target >> 7)});
  }
  Run(state, bytes);
}
BENCHMARK(BM_ServoBoardMaestroTargets);

void BM_ServoBoardMiniSscFrames(benchmark::State& state) {
  std::vector<std::uint8_t> bytes;
  for (int i = 0; i < cCommands; ++i)
    bytes.insert(bytes.end(),
                 {0xFF, static_cast<std::uint8_t>(cJointMotors[i % cJointCount]), static_cast<std::uint8_t>(i % 254)});
  Run(state, bytes);
}
BENCHMARK(BM_ServoBoardMiniSscFrames);

void BM_ServoBoardGetPosition(benchmark::State& state) {
  std::vector<std::uint8_t> bytes;
  for (int i = 0; i < cCommands; ++i)
    bytes.insert(bytes.end(), {0x90, static_cast<std::uint8_t>(cJointMotors[i % cJointCount])});
  Run(state, bytes);
}
BENCHMARK(BM_ServoBoardGetPosition);

void BM_ServoBoardRampTick(benchmark::State& state) {
  TServoMotion motion;
  for (const int motor : cJointMotors) {
    motion.SetValue(motor, 127);
    motion.SetSpeed(motor, 1);
  }
  std::vector<TMotorValue> moves;
  bool up = true;
  for (auto _ : state) {
    if (!motion.Moving()) {
      state.PauseTiming();
      for (const int motor : cJointMotors) motion.SetTarget(motor, up ? 2500 : 500);
      up = !up;
      state.ResumeTiming();
    }
    moves.clear();
    motion.Step();
    motion.TakeChanged(moves);
    benchmark::DoNotOptimize(moves.data());
  }
}
BENCHMARK(BM_ServoBoardRampTick);

}  // namespace
