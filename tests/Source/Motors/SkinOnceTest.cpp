// Skinning once before a read instead of after every command: the vertices and normals read
// after any command are the same bits as when the meshes were skinned after each command, on
// the figure's own model (one binding a vertex) and on a mesh of four weighted bindings a vertex
// large enough to be shared between threads, with whole and fractional values and rest-relative
// bones.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "Scene/Actor.h"
#include "Scene/BaseMesh.h"
#include "Motors/MotorDispatch.h"
#include "Skeleton/Skeleton.h"
#include "Skeleton/SkeletonBone.h"
#include "Skinning/SkeletonMeshObject.h"

namespace {

// Every skinned vertex and normal of the model, as bits.
std::vector<std::uint32_t> SkinnedBits(TGLBaseMesh& model) {
  std::vector<std::uint32_t> bits;
  for (int m = 0; m < model.MeshObjects().Count(); ++m) {
    auto* skin = dynamic_cast<TSkeletonMeshObject*>(model.MeshObjects().Items(m));
    if (skin == nullptr) continue;
    for (const TAffineVectorList* list : {&skin->VertexList(), &skin->NormalList()})
      for (int i = 0; i < list->Count(); ++i)
        for (int c = 0; c < 3; ++c) bits.push_back(std::bit_cast<std::uint32_t>((*list)[i][c]));
  }
  return bits;
}

struct TCommand {
  std::uint32_t Motor;
  double Value;
};

// Commands over the map's motors: whole and fractional values, now and then a motor twice in a row.
std::vector<TCommand> Commands(const TMotorMap& map, int count) {
  std::vector<std::uint32_t> motors;
  for (int m = 0; m < cMapMotorCount; ++m)
    if (map[m].Row.Action == maJoint) motors.push_back(static_cast<std::uint32_t>(m));
  std::mt19937 random(31);
  std::vector<TCommand> commands;
  for (int i = 0; i < count; ++i) {
    const double value = i % 3 == 0 ? static_cast<double>(random() % 256) : (random() % 25500) / 100.0;
    commands.push_back({motors[random() % motors.size()], value});
  }
  return commands;
}

// Applies the commands to two copies of a model: one skinned after every command, the other only
// where it is read (every 1st to 7th command), through the readers the viewer uses.
void ExpectSameBitsWhenRead(TGLBaseMesh& eachTime, TGLBaseMesh& onRead, const TMotorMap& map, int count) {
  TSkeletonMotorTarget eachTarget(eachTime.MeshSkeleton()), readTarget(onRead.MeshSkeleton());
  std::mt19937 random(7);
  int untilRead = 1;
  int reads = 0;
  for (const TCommand& command : Commands(map, count)) {
    HandleMotorValue(map, command.Motor, command.Value, eachTarget);
    eachTime.MeshSkeleton().ApplyPendingPose();
    HandleMotorValue(map, command.Motor, command.Value, readTarget);
    if (--untilRead > 0) continue;
    untilRead = 1 + static_cast<int>(random() % 7);
    ++reads;
    // Reading the extents skins what is pending, as drawing does.
    TAffine3f min, max;
    onRead.ComputeExtents(min, max);
    ASSERT_FALSE(onRead.MeshSkeleton().PoseApplyPending());
    ASSERT_EQ(SkinnedBits(onRead), SkinnedBits(eachTime)) << "after motor " << command.Motor << " = " << command.Value;
  }
  EXPECT_GT(reads, count / 7);
}

TEST(SkinOnce, TheFigureReadAfterAnyCommandHasTheBitsOfSkinningAfterEach) {
  TGLActor eachTime, onRead;
  eachTime.LoadModelFile(TOLVAY_SOURCE_DIR "/assets/quodril.smd");
  onRead.LoadModelFile(TOLVAY_SOURCE_DIR "/assets/quodril.smd");
  ExpectSameBitsWhenRead(eachTime, onRead, FigureTableMap(), 300);
}

// Four bindings a vertex over a 20-bone chain, 6,000 vertices: 24,000 vertex·bindings, more than
// one thread's share.
void BuildWeightedModel(TGLBaseMesh& model) {
  TSkeleton& skeleton = model.MeshSkeleton();
  std::mt19937 random(99);
  std::uniform_real_distribution<float> angle(-0.5f, 0.5f), coordinate(-10.0f, 10.0f);
  TSkeletonBoneList* parent = &skeleton.RootBoneList();
  auto* frame = new TSkeletonFrame(&skeleton.PoseFrames());
  for (int id = 0; id < 20; ++id) {
    auto* bone = new TSkeletonBone(parent);
    bone->Id = id;
    bone->Name = "bone" + std::to_string(id);
    parent = bone;
    frame->BonePositions.Add(id == 0 ? 0.0f : 2.0f, 0.0f, 0.0f);
    frame->BoneRotations.Add(angle(random), angle(random), angle(random));
  }
  auto* skin = new TSkeletonMeshObject(model.MeshObjects());
  const float weights[4] = {0.4f, 0.3f, 0.2f, 0.1f};
  for (int i = 0; i < 6000; ++i) {
    std::vector<TBoneBinding> row;
    for (int k = 0; k < 4; ++k) row.push_back({static_cast<int>((i / 300 + k) % 20), weights[k]});
    skin->AddBoneBindings(row);
    skin->VertexList().Add(coordinate(random), coordinate(random), coordinate(random));
    skin->NormalList().Add(VectorNormalize({coordinate(random), coordinate(random), coordinate(random)}));
  }
  skeleton.RootBoneList().UpdateAbsoluteMatrices();
  skin->PrepareBindSpace();
}

TEST(SkinOnce, AWeightedModelSharedBetweenThreadsReadsTheSameBitsOnARestRelativeMap) {
  TGLBaseMesh eachTime, onRead;
  BuildWeightedModel(eachTime);
  BuildWeightedModel(onRead);
  TMotorMap map = StarterMotorMap(eachTime.MeshSkeleton());
  MakeRestRelative(map, *eachTime.MeshSkeleton().PoseFrames()[0]);
  ExpectSameBitsWhenRead(eachTime, onRead, map, 200);
}

// A command leaves the skinning to the next reader; the figure's own command skins at once.
TEST(SkinOnce, HandleMotorValueDefersAndHandleMotorCommandSkinsAtOnce) {
  TGLActor figure;
  figure.LoadModelFile(TOLVAY_SOURCE_DIR "/assets/quodril.smd");
  TSkeletonMotorTarget target(figure.MeshSkeleton());
  figure.MeshSkeleton().ApplyPendingPose();
  const std::vector<std::uint32_t> rest = SkinnedBits(figure);
  HandleMotorValue(FigureTableMap(), 1, 191, target);
  EXPECT_TRUE(figure.MeshSkeleton().PoseApplyPending());
  EXPECT_EQ(SkinnedBits(figure), rest);
  HandleMotorCommand(1, 200, target);
  EXPECT_FALSE(figure.MeshSkeleton().PoseApplyPending());
  EXPECT_NE(SkinnedBits(figure), rest);
  // A motor that moves nothing asks for no skinning.
  HandleMotorValue(FigureTableMap(), 3, 191, target);
  HandleMotorValue(FigureTableMap(), 16, 140, target);
  EXPECT_FALSE(figure.MeshSkeleton().PoseApplyPending());
}

}  // namespace
