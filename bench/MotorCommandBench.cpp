// Cost of motor commands on the real figure (assets/quodril.smd, 27 bones, 1596 triangles):
//
// BM_JointCommand/<motor>: one joint command from (motor, value) to the re-skinned mesh, as the
//   window's handler runs it: table lookup, angle, pose edit, invalidation, absolute matrices of
//   all bones and skinning of every vertex and normal. Values alternate so every command changes
//   the pose.
// BM_JointCommandsAllMotors: the same, cycling through the 19 joint motors.
// BM_ApplyPoseOnly: ApplyPoseToMeshes without a pose change, for the split of the cost.
// BM_ComposeFace: one face change (seven bitmap files read and drawn), with the face layers of
//   assets/ as the current directory.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Scene/Actor.h"
#include "Figure/FaceComposer.h"
#include "Motors/MotorDispatch.h"
#include "Mesh/MeshObject.h"
#include "Skeleton/Skeleton.h"

namespace {

const std::string Assets = std::string(TOLVAY_SOURCE_DIR) + "/assets";

// The figure as the window holds it: the model loaded into an actor; textures are not needed
// for posing.
struct TFigure {
  TGLActor actor;
  TFigure() {
    actor.TolerateMissingTextures = true;
    actor.LoadModelFile(Assets + "/quodril.smd");
    actor.AddModelFile(Assets + "/walkhm.smd");
  }
};

TFigure& Figure() {
  static TFigure figure;
  return figure;
}

void BM_JointCommand(benchmark::State& state) {
  TSkeleton& skeleton = Figure().actor.MeshSkeleton();
  const auto motor = static_cast<std::uint32_t>(state.range(0));
  std::int32_t value = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ApplyJointMotor(skeleton, motor, value));
    value = (value + 37) & 255;
  }
  ApplyJointMotor(skeleton, motor, 127);
  state.SetItemsProcessed(state.iterations());
  state.counters["vertices"] = Figure().actor.MeshObjects().Items(0)->VertexList().Count();
}
BENCHMARK(BM_JointCommand)->Arg(2)->Arg(19)->Arg(12);

void BM_JointCommandsAllMotors(benchmark::State& state) {
  TSkeleton& skeleton = Figure().actor.MeshSkeleton();
  std::vector<std::uint32_t> motors;
  for (std::uint32_t m = 0; m < cMotorCount; ++m)
    if (FindMotor(m)->Action == maJoint) motors.push_back(m);
  std::size_t next = 0;
  std::int32_t value = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ApplyJointMotor(skeleton, motors[next], value));
    next = next + 1 == motors.size() ? 0 : next + 1;
    value = (value + 37) & 255;
  }
  for (std::uint32_t m : motors) ApplyJointMotor(skeleton, m, 127);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_JointCommandsAllMotors);

// The part of a joint command that is neither table nor pose edit: with the local matrices
// still valid, ApplyPoseToMeshes alone (absolute matrices and skinning); the difference to
// BM_JointCommand is the rebuild of the 27 local matrices.
void BM_ApplyPoseOnly(benchmark::State& state) {
  TSkeleton& skeleton = Figure().actor.MeshSkeleton();
  ApplyJointMotor(skeleton, 2, 127);
  for (auto _ : state) skeleton.ApplyPoseToMeshes(true);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ApplyPoseOnly);

void BM_ComposeFace(benchmark::State& state) {
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(Assets);
  TFaceComposer composer;
  std::int32_t mouth = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(composer.ComposeFace(5, mouth, 0, 0, nullptr));
    mouth = mouth % 5 + 1;
  }
  std::filesystem::current_path(previous);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ComposeFace)->Unit(benchmark::kMicrosecond);

}  // namespace
