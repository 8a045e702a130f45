// URDF robots shaped the way that once made reading quadratic, each at 1x, 2x and 4x of 12,500
// joints: many joints on one link (the joints put in the file's order) and a chain of joints
// each mimicking the one before (mimic cycles checked and zero values found). Each run reports
// its input size (counter "input_bytes"); 4x the joints should take about 4x the time.
#include <benchmark/benchmark.h>

#include <map>
#include <sstream>
#include <string>
#include <utility>

#include "Scene/Actor.h"

namespace {

constexpr int cBaseJoints = 12500;

// `joints` continuous joints on the root link, each after the first mimicking the one before
// when `mimic` is set.
std::string Robot(int joints, bool mimic) {
  std::string text = "<robot name=\"r\"><link name=\"root\"/>\n";
  for (int i = 0; i < joints; ++i) {
    const std::string n = std::to_string(i);
    text += "<link name=\"l" + n + "\"/><joint name=\"j" + n +
            "\" type=\"continuous\"><parent link=\"root\"/><child link=\"l" + n + "\"/>" +
            (mimic && i > 0 ? "<mimic joint=\"j" + std::to_string(i - 1) + "\"/>" : "") + "</joint>\n";
  }
  return text + "</robot>\n";
}

const std::string& Text(bool mimic, int scale) {
  static std::map<std::pair<bool, int>, std::string> texts;
  auto [entry, added] = texts.try_emplace({mimic, scale});
  if (added) entry->second = Robot(cBaseJoints * scale, mimic);
  return entry->second;
}

void ReadRobot(benchmark::State& state, bool mimic) {
  const std::string& text = Text(mimic, static_cast<int>(state.range(0)));
  state.counters["input_bytes"] = static_cast<double>(text.size());
  for (auto _ : state) {
    TGLActor actor;
    std::istringstream in(text);
    actor.LoadModelStream("bench.urdf", in);
  }
}

void URDFLinearJointsOnOneLink(benchmark::State& state) { ReadRobot(state, false); }
void URDFLinearMimicChain(benchmark::State& state) { ReadRobot(state, true); }

BENCHMARK(URDFLinearJointsOnOneLink)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(URDFLinearMimicChain)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace
