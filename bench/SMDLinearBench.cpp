// SMD texts shaped the way that once made reading quadratic or memory-hungry, each at 1x, 2x and
// 4x its base size: a large bone tree bound by a mesh, one parent id given to many bones, one
// position shared by many bones, and many empty frames of a large skeleton (read with a frame
// limit of 4 bytes per input byte, so it is refused). Each run reports its input size (counter
// "input_bytes"); scripts/perf-report checks that 4x the input takes at most 5x the time, and,
// reading the written texts with tolvay-smd, that a whole process peaks within 30 bytes per
// input byte plus 32 MiB.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>

#include "Scene/Actor.h"
#include "FileFormats/SMD/GLFileSMD.h"
#include "Platform/Errors.h"

namespace {

constexpr int cBaseItems = 20000;

std::string Vertex(int bone, int x, int y) {
  return std::to_string(bone) + " " + std::to_string(x) + " " + std::to_string(y) + " 0 0 0 1 0 0\n";
}

// Bones 0..n-1, bone i under bone (i - 1) / 3, all in one frame; triangle i bound to bone i.
std::string BoneTree(int n) {
  std::string text = "version 1\nnodes\n0 \"b0\" -1\n";
  for (int i = 1; i < n; ++i)
    text += std::to_string(i) + " \"b" + std::to_string(i) + "\" " + std::to_string((i - 1) / 3) + "\n";
  text += "end\nskeleton\ntime 0\n";
  for (int i = 0; i < n; ++i) text += std::to_string(i) + " 0 0 1 0 0 0\n";
  text += "end\ntriangles\n";
  for (int i = 0; i < n; ++i) text += "m\n" + Vertex(i, i, 0) + Vertex(i, i, 1) + Vertex(i, i + 1, 0);
  return text + "end\n";
}

// n bones all with id 1, children of the root and of the first bone with id 1 in turn.
std::string RepeatedParents(int n) {
  std::string text = "version 1\nnodes\n0 \"root\" -1\n";
  for (int i = 0; i < n; ++i) text += std::string(i % 2 == 0 ? "1 \"r\" 0\n" : "1 \"c\" 1\n");
  return text + "end\nskeleton\ntime 0\n0 0 0 0 0 0 0\nend\ntriangles\nm\n" + Vertex(0, 0, 0) + Vertex(0, 1, 0) +
         Vertex(0, 0, 1) + "end\n";
}

// n bones under one root; n triangles at the same three corners, triangle i bound to bone i.
std::string SharedPosition(int n) {
  std::string text = "version 1\nnodes\n0 \"root\" -1\n";
  for (int i = 1; i <= n; ++i) text += std::to_string(i) + " \"b\" 0\n";
  text += "end\nskeleton\ntime 0\n0 0 0 0 0 0 0\nend\ntriangles\n";
  for (int i = 1; i <= n; ++i) text += "m\n" + Vertex(i, 0, 0) + Vertex(i, 1, 0) + Vertex(i, 0, 1);
  return text + "end\n";
}

// n bones under one root and 200 frames without bone lines, each padded to every bone.
std::string PaddedFrames(int n) {
  std::string text = "version 1\nnodes\n0 \"root\" -1\n";
  for (int i = 1; i <= n; ++i) text += std::to_string(i) + " \"b\" 0\n";
  text += "end\nskeleton\n";
  for (int f = 0; f < 200; ++f) text += "time " + std::to_string(f) + "\n";
  return text + "end\ntriangles\nm\n" + Vertex(0, 0, 0) + Vertex(0, 1, 0) + Vertex(0, 0, 1) + "end\n";
}

// The text of a shape at a scale, made once. With $TOLVAY_BENCH_SMD_DIR set it is also written
// there as NAME-SCALE.smd, so that scripts/perf-report can measure a whole process reading it.
const std::string& Text(const std::string& name, std::string (*shape)(int), int scale) {
  static std::map<std::pair<std::string, int>, std::string> texts;
  auto [entry, added] = texts.try_emplace({name, scale});
  if (added) {
    entry->second = shape(cBaseItems * scale);
    if (const char* dir = std::getenv("TOLVAY_BENCH_SMD_DIR"))
      std::ofstream(std::string(dir) + "/" + name + "-" + std::to_string(scale) + ".smd", std::ios::binary)
          << entry->second;
  }
  return entry->second;
}

// One read into a fresh actor; a refusal of the frame limit is an expected end.
void Read(const std::string& text, std::uint64_t maxFrameBytes) {
  TGLActor actor;
  TGLSMDVectorFile reader(&actor);
  reader.SourceName = "bench.smd";
  reader.MaxFrameBytes = maxFrameBytes;
  std::istringstream in(text);
  try {
    reader.ReadModel(in);
  } catch (const Exception&) {
    if (maxFrameBytes == TGLSMDVectorFile::DefaultMaxFrameBytes) throw;
  }
}

void ReadShape(benchmark::State& state, const std::string& name, std::string (*shape)(int), bool limitFrames) {
  const std::string& text = Text(name, shape, static_cast<int>(state.range(0)));
  const std::uint64_t limit = limitFrames ? 4 * text.size() : TGLSMDVectorFile::DefaultMaxFrameBytes;
  state.counters["input_bytes"] = static_cast<double>(text.size());
  for (auto _ : state) Read(text, limit);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void SMDLinearBoneTree(benchmark::State& state) { ReadShape(state, "bone-tree", BoneTree, false); }
void SMDLinearRepeatedParents(benchmark::State& state) { ReadShape(state, "repeated-parents", RepeatedParents, false); }
void SMDLinearSharedPosition(benchmark::State& state) { ReadShape(state, "shared-position", SharedPosition, false); }
void SMDLinearPaddedFrames(benchmark::State& state) { ReadShape(state, "padded-frames", PaddedFrames, true); }

BENCHMARK(SMDLinearBoneTree)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(SMDLinearRepeatedParents)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(SMDLinearSharedPosition)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(SMDLinearPaddedFrames)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace
