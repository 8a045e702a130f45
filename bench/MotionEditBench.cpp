// Editing a motion of 26 motors: reading and writing it at about 1k, 10k and 100k motor keys
// (40, 400 and 4,000 keyframes of 26 motors; counter "keys"), which should grow linearly; and
// on the editor's working size of 26 motors x 1,000 keyframes: keying a pose, moving a tenth of
// the keys and all of them, undo with redo, a copy of the whole motion to compare an edit with,
// and sampling every motor at one time out of order (a scrub), as the editor does per frame;
// and thinning recorded values into keys, which should grow linearly with a straight move.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Motion/Motion.h"
#include "Motion/MotionDocument.h"
#include "Motion/MotionRecording.h"
#include "Motion/MotionSampler.h"

namespace {

constexpr int cMotors = 26;
constexpr std::int64_t cStepMs = 40;

TMotion MakeMotion(int keyframes) {
  static const TInterpolation hows[] = {TInterpolation::Linear, TInterpolation::Step, TInterpolation::Smooth,
                                        TInterpolation::Ramp};
  TMotion motion;
  motion.Loop = TMotionLoop{0, 1000};
  for (int k = 0; k < keyframes; ++k) {
    TKeyframe frame{k * cStepMs, {}};
    for (int m = 0; m < cMotors; ++m) {
      const TInterpolation how = hows[(k + m) % 4];
      frame.Motors.push_back({m, (k * 7 + m * 13) % 254 + 0.25, how, how == TInterpolation::Ramp ? 800.0 : 0.0});
    }
    motion.Keys.push_back(std::move(frame));
  }
  return motion;
}

const TMotion& Motion1000() {
  static const TMotion motion = MakeMotion(1000);
  return motion;
}

void LoadMotion(benchmark::State& state) {
  const std::string text = WriteMotion(MakeMotion(static_cast<int>(state.range(0))));
  state.counters["keys"] = static_cast<double>(state.range(0) * cMotors);
  state.counters["input_bytes"] = static_cast<double>(text.size());
  for (auto _ : state) benchmark::DoNotOptimize(TMotionDocument(ParseMotion(text)));
}
BENCHMARK(LoadMotion)->Arg(40)->Arg(400)->Arg(4000)->Unit(benchmark::kMicrosecond);

void SaveMotion(benchmark::State& state) {
  const TMotionDocument document(MakeMotion(static_cast<int>(state.range(0))));
  state.counters["keys"] = static_cast<double>(state.range(0) * cMotors);
  for (auto _ : state) benchmark::DoNotOptimize(WriteMotion(document.Motion()));
}
BENCHMARK(SaveMotion)->Arg(40)->Arg(400)->Arg(4000)->Unit(benchmark::kMicrosecond);

// A copy of the whole 26k-key motion: what an undo step holding the motion would cost.
void CopyWholeMotion(benchmark::State& state) {
  for (auto _ : state) {
    TMotion copy = Motion1000();
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(CopyWholeMotion)->Unit(benchmark::kMicrosecond);

// A pose of every motor keyed at a time between keyframes (a new keyframe) or on one (replacing
// its keys), alternately; the document starts afresh every 4,096 edits, outside the timing.
void KeyPose(benchmark::State& state) {
  std::vector<TMotorKey> pose;
  for (int m = 0; m < cMotors; ++m) pose.push_back({m, 100.5, TInterpolation::Smooth, 0});
  auto document = std::make_unique<TMotionDocument>(Motion1000());
  std::int64_t edits = 0;
  for (auto _ : state) {
    pose[0].Value = static_cast<double>(edits % 200);
    document->SetKeys(500 * cStepMs + (edits % 2) * cStepMs / 2, pose);
    if (++edits % 4096 == 0) {
      state.PauseTiming();
      document = std::make_unique<TMotionDocument>(Motion1000());
      state.ResumeTiming();
    }
  }
}
BENCHMARK(KeyPose)->Unit(benchmark::kMicrosecond);

// Keys moved by 5 ms and back, in turn: a tenth of the keyframes (2,600 keys) or all 26,000.
void MoveKeys(benchmark::State& state) {
  std::vector<TKeyRef> refs;
  const int every = static_cast<int>(state.range(0));
  for (int k = 0; k < 1000; k += every)
    for (int m = 0; m < cMotors; ++m) refs.push_back({k * cStepMs, m});
  state.counters["keys"] = static_cast<double>(refs.size());
  auto document = std::make_unique<TMotionDocument>(Motion1000());
  std::int64_t edits = 0;
  for (auto _ : state) {
    refs = document->MoveKeys(refs, edits % 2 == 0 ? 5 : -5);
    if (++edits % 512 == 0) {
      state.PauseTiming();
      document = std::make_unique<TMotionDocument>(Motion1000());
      state.ResumeTiming();
    }
  }
}
BENCHMARK(MoveKeys)->Arg(10)->Arg(1)->Unit(benchmark::kMicrosecond);

// Undo then redo of a move of 2,600 keys (each a pass over the keyframes).
void UndoRedoMove(benchmark::State& state) {
  std::vector<TKeyRef> refs;
  for (int k = 0; k < 1000; k += 10)
    for (int m = 0; m < cMotors; ++m) refs.push_back({k * cStepMs, m});
  TMotionDocument document(Motion1000());
  document.MoveKeys(refs, 5);
  for (auto _ : state) {
    document.Undo();
    document.Redo();
  }
}
BENCHMARK(UndoRedoMove)->Unit(benchmark::kMicrosecond);

// Every motor at one time, the times out of order as a scrubbed playhead gives them; a ramp is
// then stepped from its key, not from where the last call left it.
void SampleAtAnyTime(benchmark::State& state) {
  const TMotionSampler sampler(Motion1000());
  std::mt19937 random(1);
  std::uniform_real_distribution<double> time(0, static_cast<double>(MotionLength(Motion1000())));
  for (auto _ : state) benchmark::DoNotOptimize(sampler.Sample(time(random)));
}
BENCHMARK(SampleAtAnyTime)->Unit(benchmark::kMicrosecond);

// The sampler the editor makes afresh after an edit.
void SamplerAfterEdit(benchmark::State& state) {
  for (auto _ : state) {
    const TMotionSampler sampler(Motion1000());
    benchmark::DoNotOptimize(sampler.Sample(20000));
  }
}
BENCHMARK(SamplerAfterEdit)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// A minute of values from a host at 50 per second for 26 motors, each a slow straight move
// (one key at each end within a tolerance of 1): "Record" thinning it when recording stops.
void ThinRecording(benchmark::State& state) {
  const int seconds = static_cast<int>(state.range(0));
  TMotionRecording recording;
  for (int t = 0; t <= seconds * 1000; t += 20)
    for (int m = 0; m < cMotors; ++m) recording.Add(t, m, 60 + 100.0 * t / (seconds * 1000.0) + m * 0.1);
  state.counters["values"] = static_cast<double>(recording.Commands().size());
  for (auto _ : state) benchmark::DoNotOptimize(recording.Keys(1));
}
BENCHMARK(ThinRecording)->Arg(10)->Arg(60)->Unit(benchmark::kMillisecond);

}  // namespace
