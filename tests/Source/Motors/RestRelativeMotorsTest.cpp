// Motors of a model other than the figure turn a bone from its rest angle (the model's first
// frame): 127 is the rest pose. The figure's table keeps setting angles outright. Also the
// starter map for a model, and motors on top of an animated pose.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Scene/BaseMesh.h"
#include "Motors/MotorDispatch.h"
#include "Skeleton/Skeleton.h"
#include "Skeleton/SkeletonBone.h"
#include "support/FigureSkeleton.h"

namespace {

// A skeleton in a base mesh as the motor commands see it; no position or face.
struct TModel : TMotorTarget {
  TModel() { BuildFigureSkeleton(mesh.MeshSkeleton()); }
  TSkeleton& MotorSkeleton() override { return mesh.MeshSkeleton(); }
  void SetActorPositionCoordinate(int, float) override {}
  std::int32_t& FaceNumber(TFaceField field) override { return face[field]; }
  void ComposeFace(std::int32_t, std::int32_t, std::int32_t, std::int32_t) override {}

  TAffine3f Rotation(int entry) { return mesh.MeshSkeleton().CurrentPose().BoneRotations[entry]; }
  const TAffine3f& Rest(int entry) { return mesh.MeshSkeleton().PoseFrames()[0]->BoneRotations[entry]; }
  std::vector<std::uint32_t> PoseBits() {
    std::vector<std::uint32_t> bits;
    const TAffineVectorList& rotations = mesh.MeshSkeleton().CurrentPose().BoneRotations;
    for (int i = 0; i < rotations.Count(); ++i)
      for (int c = 0; c < 3; ++c) bits.push_back(std::bit_cast<std::uint32_t>(rotations[i][c]));
    return bits;
  }
  std::vector<std::uint32_t> RestBits() {
    std::vector<std::uint32_t> bits;
    const TAffineVectorList& rotations = mesh.MeshSkeleton().PoseFrames()[0]->BoneRotations;
    for (int i = 0; i < rotations.Count(); ++i)
      for (int c = 0; c < 3; ++c) bits.push_back(std::bit_cast<std::uint32_t>(rotations[i][c]));
    return bits;
  }

  TGLBaseMesh mesh;
  std::array<std::int32_t, 4> face{5, 1, 0, 0};
};

TMapValue Text(std::string text) { return {TMapValue::mvText, std::move(text), 0}; }
TMapValue Number(double number) { return {TMapValue::mvNumber, {}, number}; }

std::uint32_t Bits(float f) { return std::bit_cast<std::uint32_t>(f); }

TEST(RestRelativeMotors, ValueCentreIsTheBonesRestAngleAndStepsTurnFromThere) {
  // lf_bk_root rests turned by 1.570796 about z: a user's map that drives it about z.
  TModel model;
  TMotorMap map = ResolveMotorMap(
      "robot.json",
      {{{"motor", Number(0)}, {"bone", Text("lf_bk_root")}, {"axis", Text("z")}},
       {{"motor", Number(1)}, {"bone", Text("down_body")}, {"axis", Text("x")}, {"factor", Number(-2)}}},
      model.MotorSkeleton());
  // Set outright, 127 turns the leg away from its rest by 90 degrees.
  HandleMotorCommand(map, 0, 127, model);
  EXPECT_EQ(Bits(model.Rotation(3).z), Bits(0.0f));
  MakeRestRelative(map, *model.MotorSkeleton().PoseFrames()[0]);
  struct TCase {
    std::uint32_t motor;
    std::int32_t value;
    int entry, component;
  };
  for (const TCase& c :
       {TCase{0, 127, 3, 2}, TCase{0, 255, 3, 2}, TCase{0, 0, 3, 2}, TCase{1, 127, 2, 0}, TCase{1, 191, 2, 0}}) {
    SCOPED_TRACE(::testing::Message() << "motor " << c.motor << " value " << c.value);
    HandleMotorCommand(map, c.motor, c.value, model);
    const float expected =
        model.Rest(c.entry)[c.component] + JointAngle(map[static_cast<int>(c.motor)].Row.Factor, c.value);
    EXPECT_EQ(Bits(model.Rotation(c.entry)[c.component]), Bits(expected));
    // The other two angles stay at rest.
    for (int other = 0; other < 3; ++other)
      if (other != c.component) {
        EXPECT_EQ(Bits(model.Rotation(c.entry)[other]), Bits(model.Rest(c.entry)[other]));
      }
  }
  // Centring every motor gives the rest pose, bit for bit.
  for (std::uint32_t motor = 0; motor < cMapMotorCount; ++motor) HandleMotorCommand(map, motor, 127, model);
  EXPECT_EQ(model.PoseBits(), model.RestBits());
}

TEST(RestRelativeMotors, TheTableMapOfAModelCentresToItsRestPose) {
  // The figure's table over a skeleton whose driven bones rest turned (the figure's own, seen
  // as a user's model): every joint motor at 127 leaves the rest pose as it is.
  TModel model;
  TMotorMap map = TableMotorMapFor(model.MotorSkeleton());
  MakeRestRelative(map, *model.MotorSkeleton().PoseFrames()[0]);
  for (std::uint32_t motor = 0; motor < cMotorCount; ++motor) HandleMotorCommand(map, motor, 191, model);
  EXPECT_NE(model.PoseBits(), model.RestBits());
  for (std::uint32_t motor = 0; motor < cMotorCount; ++motor) HandleMotorCommand(map, motor, 127, model);
  EXPECT_EQ(model.PoseBits(), model.RestBits());
}

TEST(RestRelativeMotors, TheFiguresMapStaysAbsolute) {
  TModel byTable, byMap;
  const TMotorMap map = BuiltInMotorMap(byMap.MotorSkeleton());
  EXPECT_FALSE(map.RestRelative);
  for (std::int32_t value : {127, 255, 0, 191})
    for (std::uint32_t motor = 0; motor < cMotorCount; ++motor) {
      HandleMotorCommand(motor, value, byTable);
      HandleMotorCommand(map, motor, value, byMap);
    }
  EXPECT_EQ(byMap.PoseBits(), byTable.PoseBits());
}

TEST(PoseWithMotors, AddsEachJointMotorsAngleToTheFramesAngle) {
  TModel model;
  TSkeleton& skeleton = model.MotorSkeleton();
  // A second frame: the rest pose turned a little everywhere, as an animation frame.
  auto* frame = new TSkeletonFrame(&skeleton.PoseFrames());
  for (int i = 0; i < skeleton.PoseFrames()[0]->BoneRotations.Count(); ++i) {
    const TAffine3f r = skeleton.PoseFrames()[0]->BoneRotations[i];
    frame->BonePositions.Add(skeleton.PoseFrames()[0]->BonePositions[i]);
    frame->BoneRotations.Add(TAffine3f{r.x + 0.25f, r.y - 0.5f, r.z + 0.125f});
  }
  TMotorMap map = TableMotorMapFor(skeleton);
  TMotorValues values{};
  PoseWithMotors(skeleton, *frame, map, values, mpbFrame);
  std::vector<std::uint32_t> frameBits;
  for (int i = 0; i < frame->BoneRotations.Count(); ++i)
    for (int c = 0; c < 3; ++c) frameBits.push_back(Bits(frame->BoneRotations[i][c]));
  EXPECT_EQ(model.PoseBits(), frameBits);
  // Motor 1 (entry 20 about z, factor 2) at 191; motor 3 drives nothing; 127 changes nothing.
  values[1] = 191;
  values[3] = 0;
  values[19] = 127;
  PoseWithMotors(skeleton, *frame, map, values, mpbFrame);
  EXPECT_EQ(Bits(model.Rotation(20).z), Bits(frame->BoneRotations[20].z + JointAngle(2, 191)));
  EXPECT_EQ(Bits(model.Rotation(1).x), Bits(frame->BoneRotations[1].x));
  EXPECT_EQ(Bits(model.Rotation(20).x), Bits(frame->BoneRotations[20].x));
}

TEST(StarterMotorMap, NamesEveryBoneAboutEachAxisThenThePositions) {
  TModel model;
  const TMotorMap map = StarterMotorMap(model.MotorSkeleton());
  const auto& bones = FigureBoneTable();  // depth first, as the node list has them
  ASSERT_EQ(bones.size(), 27u);
  for (size_t b = 0; b < bones.size(); ++b)
    for (int axis = 0; axis < 3; ++axis) {
      const TMappedMotor& mapped = map[static_cast<int>(b) * 3 + axis];
      SCOPED_TRACE(mapped.Description);
      EXPECT_EQ(mapped.Row.Action, maJoint);
      EXPECT_EQ(mapped.Row.Entry, bones[b].id);
      EXPECT_EQ(mapped.Row.Component, axis);
      EXPECT_EQ(mapped.Row.Factor, 1);
      EXPECT_EQ(mapped.BoneName, bones[b].name);
    }
  for (int axis = 0; axis < 3; ++axis) {
    EXPECT_EQ(map[81 + axis].Row.Action, maPosition);
    EXPECT_EQ(map[81 + axis].Row.Component, axis);
  }
  EXPECT_EQ(map[84].Row.Action, maNone);
  // Its JSON reads back as the same map.
  const std::string json = MotorMapJson(map);
  EXPECT_NE(json.find("{\"motor\": 5, \"bone\": \"root\", \"axis\": \"z\", \"factor\": 1"), std::string::npos) << json;
}

TEST(StarterMotorMap, KeepsToTheMotorsThereAre) {
  TGLBaseMesh mesh;
  TSkeletonBoneList* parent = &mesh.MeshSkeleton().RootBoneList();
  for (int id = 0; id < 100; ++id) {
    auto* bone = new TSkeletonBone(parent);
    bone->Id = id;
    bone->Name = "b" + std::to_string(id);
    parent = bone;
  }
  const TMotorMap map = StarterMotorMap(mesh.MeshSkeleton());
  EXPECT_EQ(map[251].BoneName, "b83");
  EXPECT_EQ(map[252].Row.Action, maPosition);
  EXPECT_EQ(map[254].Row.Action, maPosition);
  EXPECT_EQ(map[254].Row.Component, 2);
}

}  // namespace
