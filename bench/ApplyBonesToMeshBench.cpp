// Skinning cost per vertex: ApplyBonesToMesh over a mesh bound to a 27-bone tree, with one
// binding per vertex (the figure's case) or three weighted bindings.
//
// BM_ApplyBonesToMesh/<vertices>/<bindings> reports ns/vertex. Vertices come in short runs of
// the same bone (1 to 5, about 3 on average, as a model reader produces them from real files).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "Scene/BaseMesh.h"
#include "Platform/ParallelFor.h"
#include "Skeleton/Skeleton.h"
#include "Skeleton/SkeletonBone.h"
#include "Skinning/SkeletonMeshObject.h"

namespace {

constexpr int cBones = 27;

struct SkinnedModel {
  TGLBaseMesh mesh;
  TSkeletonMeshObject* skin = nullptr;
};

// A tree of 27 bones (each bone's parent is an earlier one), a bind pose, a mesh of `vertices`
// vertices prepared at it, and a different current pose to apply.
std::unique_ptr<SkinnedModel> BuildModel(int vertices, int bindings) {
  auto model = std::make_unique<SkinnedModel>();
  TSkeleton& skeleton = model->mesh.MeshSkeleton();
  std::mt19937 random(1234);
  std::uniform_real_distribution<float> angle(-1.5f, 1.5f), offset(-30.0f, 30.0f), coordinate(-100.0f, 100.0f);
  std::vector<TSkeletonBone*> bones;
  for (int id = 0; id < cBones; ++id) {
    TSkeletonBoneList* parent = id == 0 ? static_cast<TSkeletonBoneList*>(&skeleton.RootBoneList())
                                        : bones[std::uniform_int_distribution<size_t>(0, bones.size() - 1)(random)];
    bones.push_back(new TSkeletonBone(parent));
    bones.back()->Id = id;
  }
  auto* frame = new TSkeletonFrame(&skeleton.PoseFrames());
  for (int id = 0; id < cBones; ++id) {
    frame->BonePositions.Add(offset(random), offset(random), offset(random));
    frame->BoneRotations.Add(angle(random), angle(random), angle(random));
  }

  model->skin = new TSkeletonMeshObject(model->mesh.MeshObjects());
  TSkeletonMeshObject& skin = *model->skin;
  std::uniform_int_distribution<int> boneOf(0, cBones - 1), runLength(1, 5);
  const float weights[3] = {0.5f, 0.3f, 0.2f};
  std::vector<TBoneBinding> row(static_cast<size_t>(bindings));
  int bone = 0, run = 0;
  for (int i = 0; i < vertices; ++i) {
    if (run-- == 0) {
      bone = boneOf(random);
      run = runLength(random) - 1;
    }
    for (int k = 0; k < bindings; ++k) row[static_cast<size_t>(k)] = {k == 0 ? bone : boneOf(random), weights[k % 3]};
    if (bindings == 1) {
      skin.AddBoneBinding(bone, 1.0f);
    } else {
      skin.AddBoneBindings(row);
    }
    skin.VertexList().Add(coordinate(random), coordinate(random), coordinate(random));
    skin.NormalList().Add(VectorNormalize({coordinate(random), coordinate(random), coordinate(random)}));
  }
  skeleton.RootBoneList().UpdateAbsoluteMatrices();
  skin.PrepareBindSpace();

  TSkeletonFrame& pose = skeleton.CurrentPose();
  for (int id = 0; id < cBones; ++id) pose.BoneRotations[id] = {angle(random), angle(random), angle(random)};
  pose.InvalidateLocalMatrices();
  skeleton.RootBoneList().UpdateAbsoluteMatrices();
  return model;
}

// The plain formula, vertex by vertex, for checking that the measured code keeps every bit.
bool MatchesPlainFormula(SkinnedModel& model, bool normalize) {
  TSkeletonMeshObject& skin = *model.skin;
  TSkeleton& skeleton = model.mesh.MeshSkeleton();
  for (int i = 0; i < skin.VertexList().Count(); ++i) {
    TAffine3f vertex{}, normal{};
    std::span<const TBoneBinding> row = skin.BoneBindings(i);
    for (int k = 0; k < skin.BindingsPerVertex(); ++k) {
      const TMatrix44f& m = skeleton.FindBoneById(row[static_cast<size_t>(k)].BoneId)->AbsoluteMatrix;
      TAffine3f p = VectorTransformPoint(skin.BindSpaceMesh(k).VertexList()[i], m);
      TAffine3f n = VectorTransformDirection(skin.BindSpaceMesh(k).NormalList()[i], m);
      if (skin.BindingsPerVertex() == 1) {
        vertex = p, normal = n;
      } else {
        vertex = VectorAdd(vertex, VectorScale(p, row[static_cast<size_t>(k)].BoneWeight));
        normal = VectorAdd(normal, VectorScale(n, row[static_cast<size_t>(k)].BoneWeight));
      }
    }
    if (normalize) normal = VectorNormalize(normal);
    if (std::memcmp(&vertex, &skin.VertexList()[i], sizeof vertex) != 0 ||
        std::memcmp(&normal, &skin.NormalList()[i], sizeof normal) != 0)
      return false;
  }
  return true;
}

// Seconds per 1e-9 vertices: nanoseconds per vertex.
void ReportNsPerVertex(benchmark::State& state, double vertices) {
  state.counters["ns/vertex"] =
      benchmark::Counter(vertices * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Times ApplyBonesToMesh on the model, once its results were found to be the plain formula's.
void TimeSkinning(benchmark::State& state, SkinnedModel& model, int vertices) {
  model.skin->ApplyBonesToMesh(true);
  if (!MatchesPlainFormula(model, true)) {
    state.SkipWithError("results differ from the plain formula");
    return;
  }
  for (auto _ : state) {
    model.skin->ApplyBonesToMesh(true);
    benchmark::DoNotOptimize(model.skin->VertexList().List());
    benchmark::ClobberMemory();
  }
  ReportNsPerVertex(state, static_cast<double>(vertices));
}

void BM_ApplyBonesToMesh(benchmark::State& state) {
  const int vertices = static_cast<int>(state.range(0));
  const int bindings = static_cast<int>(state.range(1));
  TimeSkinning(state, *BuildModel(vertices, bindings), vertices);
}

// The same on one instruction set: BM_ApplyBonesToMeshPath/<vertices>/<bindings>/<set>, the set
// 0 = SSE (the portable one), 1 = AVX2, 2 = AVX-512; skipped where the processor lacks it.
void BM_ApplyBonesToMeshPath(benchmark::State& state) {
  const auto path = static_cast<TSkinningPath>(state.range(2));
  const std::vector<TSkinningPath> supported = TSkeletonMeshObject::SupportedSkinningPaths();
  if (std::find(supported.begin(), supported.end(), path) == supported.end()) {
    state.SkipWithError("this processor lacks the instruction set");
    return;
  }
  const TSkinningPath chosen = TSkeletonMeshObject::SkinningPath();
  TSkeletonMeshObject::SetSkinningPath(path);
  auto model = BuildModel(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  TSkeletonMeshObject::SetSkinningPath(chosen);
  TimeSkinning(state, *model, static_cast<int>(state.range(0)));
}

// The plain scalar formula (one skeleton lookup and the library routines per vertex), as a
// reference measured under the same machine load.
void BM_PlainFormulaReference(benchmark::State& state) {
  const int vertices = static_cast<int>(state.range(0));
  auto model = BuildModel(vertices, 1);
  TSkeletonMeshObject& skin = *model->skin;
  TSkeleton& skeleton = model->mesh.MeshSkeleton();
  const TBaseMeshObject& bindSpace = skin.BindSpaceMesh(0);
  for (auto _ : state) {
    for (int i = 0; i < vertices; ++i) {
      const TMatrix44f& m = skeleton.FindBoneById(skin.BoneBindings(i)[0].BoneId)->AbsoluteMatrix;
      skin.VertexList()[i] = VectorTransformPoint(bindSpace.VertexList()[i], m);
      skin.NormalList()[i] = VectorNormalize(VectorTransformDirection(bindSpace.NormalList()[i], m));
    }
    benchmark::DoNotOptimize(skin.VertexList().List());
    benchmark::ClobberMemory();
  }
  ReportNsPerVertex(state, static_cast<double>(vertices));
}

// The memory-traffic floor of skinning one binding per vertex, measured under the same load: per
// vertex it reads 28 bytes (a position, a normal and a bone id) and writes 24 (position and
// normal) with one addition per value, streaming through lists as large as the mesh's. Shared
// between threads in pieces as skinning is, so that both have the same memory bandwidth.
void BM_MemoryTrafficReference(benchmark::State& state) {
  const auto vertices = static_cast<size_t>(state.range(0));
  std::vector<float> source(vertices * 6, 1.0f), target(vertices * 6);
  std::vector<int32_t> ids(vertices, 1);
  for (auto _ : state) {
    ParallelFor(vertices, 16384, [&](size_t begin, size_t end) {
      for (size_t i = begin; i < end; ++i) {
        const float offset = static_cast<float>(ids[i]);
        for (size_t c = 0; c < 6; ++c) target[i * 6 + c] = source[i * 6 + c] + offset;
      }
    });
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  ReportNsPerVertex(state, static_cast<double>(vertices));
}

}  // namespace

// Wall-clock time throughout: a large mesh is skinned on helper threads too, whose time the
// calling thread's CPU time would leave out.
BENCHMARK(BM_ApplyBonesToMesh)->ArgsProduct({{2000, 1000000}, {1, 3}})->Unit(benchmark::kMicrosecond)->UseRealTime();
// Where sharing the skinning between threads pays: run with TOLVAY_HELPER_THREADS=0, 1 (two
// cores) and unset, over meshes from a few thousand to 250,000 vertices with one and four
// bindings.
BENCHMARK(BM_ApplyBonesToMesh)
    ->Name("BM_SkinningThreads")
    ->ArgsProduct({{4096, 8192, 16384, 32768, 65536, 250000}, {1, 4}})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(BM_ApplyBonesToMeshPath)
    ->ArgsProduct({{1000000}, {1, 3}, {0, 1, 2}})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(BM_PlainFormulaReference)->Arg(2000)->Arg(1000000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_MemoryTrafficReference)->Arg(1000000)->Unit(benchmark::kMicrosecond)->UseRealTime();
