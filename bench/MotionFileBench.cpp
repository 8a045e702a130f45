// Reading and writing motions of 26 motors at 1x, 2x and 4x of 1,000 keys, each key setting every
// motor with a fractional value and mixed interpolations. Each run reports its input size
// (counter "input_bytes"); 4x the keys should take about 4x the time. Sampling a played frame of
// every motor is measured beside them.
#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "Motion/Motion.h"
#include "Motion/MotionSampler.h"

namespace {

constexpr int cBaseKeys = 1000;
constexpr int cMotors = 26;

const std::string& Text(int scale) {
  static std::map<int, std::string> texts;
  auto [entry, added] = texts.try_emplace(scale);
  if (added) {
    static const char* const hows[] = {"", "/step", "/smooth", "/ramp:800"};
    std::string text = "motion 1\nloop 0 1000\n";
    for (int k = 0; k < cBaseKeys * scale; ++k) {
      text += "key " + std::to_string(k * 40);
      for (int m = 0; m < cMotors; ++m)
        text += " " + std::to_string(m) + "=" + std::to_string((k * 7 + m * 13) % 254) + ".25" + hows[(k + m) % 4];
      text += "\n";
    }
    entry->second = std::move(text);
  }
  return entry->second;
}

void ReadMotion(benchmark::State& state) {
  const std::string& text = Text(static_cast<int>(state.range(0)));
  state.counters["input_bytes"] = static_cast<double>(text.size());
  for (auto _ : state) benchmark::DoNotOptimize(ParseMotion(text));
}
BENCHMARK(ReadMotion)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

void WriteMotionText(benchmark::State& state) {
  const TMotion motion = ParseMotion(Text(static_cast<int>(state.range(0))));
  state.counters["input_bytes"] = static_cast<double>(Text(static_cast<int>(state.range(0))).size());
  for (auto _ : state) benchmark::DoNotOptimize(WriteMotion(motion));
}
BENCHMARK(WriteMotionText)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

// One frame of every motor, playing forward at 60 frames per second through the whole motion.
void SampleFrames(benchmark::State& state) {
  const TMotion motion = ParseMotion(Text(1));
  const TMotionSampler sampler(motion);
  double t = 0;
  const double length = static_cast<double>(MotionLength(motion));
  for (auto _ : state) {
    benchmark::DoNotOptimize(sampler.Sample(t));
    t += 1000.0 / 60;
    if (t > length) t = 0;
  }
}
BENCHMARK(SampleFrames);

}  // namespace
