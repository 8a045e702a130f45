// Joint states by name: the datagram decoder's table of text and JSON cases with their exact bad
// entries, and what the names reach on a robot (limits, mimics) and on a model's bones.
#include "Motors/JointStates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Scene/Actor.h"
#include "Motors/MotorDispatch.h"
#include "Skeleton/Skeleton.h"
#include "Skeleton/SkeletonBone.h"
#include "Skeleton/SkeletonJoint.h"

namespace {

TEST(DecodeJointStates, TextLinesAndJsonObjects) {
  const struct {
    const char* name;
    std::string datagram;
    std::vector<TJointState> states;
    std::int64_t bad;
    std::string last;
  } rows[] = {
      {"lines", "shoulder 0.5\nslide\t0.02\r\n", {{"shoulder", 0.5}, {"slide", 0.02}}, 0, ""},
      {"bone angles, blank and comment lines", "\n# pose\n  b1.x -1e-3\n\n", {{"b1.x", -0.001}}, 0, ""},
      {"no value", "shoulder\nslide 1", {{"slide", 1}}, 1, "shoulder"},
      {"not a number", "shoulder abc", {}, 1, "shoulder abc"},
      {"not finite", "shoulder inf\nelbow nan", {}, 2, "elbow nan"},
      {"a third field", "shoulder 1 2", {}, 1, "shoulder 1 2"},
      {"json",
       R"({"name": ["shoulder", "slide"], "position": [0.25, -1]})",
       {{"shoulder", 0.25}, {"slide", -1}},
       0,
       ""},
      {"json as a JointState message has it",
       R"( {"header": {"seq": 3, "stamp": {"secs": 1, "nsecs": 2}, "frame_id": ""},
            "name": ["a\u00e9", "b\"q"], "position": [1e0, 2.5], "velocity": [], "effort": [null, true]} )",
       {{"a\xc3\xa9", 1}, {"b\"q", 2.5}},
       0,
       ""},
      {"json: fewer positions than names",
       R"({"name": ["a", "b"], "position": [1]})",
       {{"a", 1}},
       1,
       "b (no position)"},
      {"json: more positions than names", R"({"name": ["a"], "position": [1, 2]})", {{"a", 1}}, 1, "2 (no name)"},
      {"json: a name that is no string", R"({"name": [5, "b"], "position": [1, 2]})", {{"b", 2}}, 1, "5"},
      {"json: an empty name", R"({"name": ["", "b"], "position": [1, 2]})", {{"b", 2}}, 1, R"(\x22\x22)"},
      {"json: a position that is no number", R"({"name": ["a", "b"], "position": [null, 2]})", {{"b", 2}}, 1, "a null"},
      {"json: no arrays", R"({"stamp": 1})", {}, 0, ""},
      {"json: cut short",
       R"({"name": ["a"], "position": [1)",
       {},
       1,
       R"({\x22name\x22: [\x22a\x22], \x22position\x22: [1)"},
      {"json: text after the object",
       R"({"name": [], "position": []} x)",
       {},
       1,
       R"({\x22name\x22: [], \x22position\x22: []} x)"},
      {"json: nested too deep",
       "{\"x\": " + std::string(40, '[') + std::string(40, ']') + "}",
       {},
       1,
       // Shown as the other channels show bad input: quotes as \x22, cut after 40 bytes.
       R"({\x22x\x22: )" + std::string(34, '[') + "..."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TBadInput bad;
    EXPECT_EQ(DecodeJointStates(row.datagram, bad), row.states);
    EXPECT_EQ(bad.Lines, row.bad);
    EXPECT_EQ(bad.Last, row.last);
  }
}

TEST(DecodeJointStates, RefusesADatagramLongerThanItsLimitWhole) {
  TBadInput bad;
  EXPECT_TRUE(DecodeJointStates(std::string(cMaxJointStateDatagram + 1, 'a'), bad).empty());
  EXPECT_EQ(bad.Lines, 1);
  EXPECT_EQ(bad.Last, "65537 bytes, over 65536");
}

const std::string cArm = TOLVAY_SOURCE_DIR "/tests/Source/FileFormats/fixtures/robots/arm_description/urdf/arm.urdf";

const TSkeletonJoint& Joint(const TSkeleton& skeleton, const std::string& name) {
  for (const TSkeletonJoint& joint : skeleton.Joints)
    if (joint.Name == name) return joint;
  throw std::runtime_error("no joint " + name);
}

TEST(JointStateTargets, JointsWithinTheirLimitsWithTheirMimicsAndBoneAnglesOutright) {
  TGLActor robot;
  robot.LoadModelFile(cArm);
  TSkeleton& skeleton = robot.MeshSkeleton();
  const TJointStateTargets targets(skeleton);
  TJointStateTargets::TChange change;
  EXPECT_TRUE(targets.Apply(skeleton, {"shoulder", 0.75}, change));
  EXPECT_EQ(change.JointIndex, static_cast<int>(&Joint(skeleton, "shoulder") - skeleton.Joints.data()));
  EXPECT_EQ(Joint(skeleton, "shoulder").Value, 0.75);
  EXPECT_TRUE(targets.Apply(skeleton, {"slide", 0.5}, change));  // limit 0.1
  EXPECT_EQ(Joint(skeleton, "slide").Value, 0.1);
  EXPECT_TRUE(targets.Apply(skeleton, {"grip", 0.5}, change));
  EXPECT_EQ(Joint(skeleton, "grip_mirror").Value, -1 * 0.5 + 0.1);
  EXPECT_TRUE(skeleton.PoseApplyPending());
  // The link's bone by name and axis: the angle outright.
  const TSkeletonBone* upper = skeleton.RootBoneList().FindBoneByName("upper_link");
  ASSERT_NE(upper, nullptr);
  EXPECT_TRUE(targets.Apply(skeleton, {"upper_link.y", -0.25}, change));
  EXPECT_EQ(change.Entry, upper->Id);
  EXPECT_EQ(change.Component, 1);
  EXPECT_EQ(skeleton.CurrentPose().BoneRotations[upper->Id].y, -0.25f);
  // Names the model lacks change nothing.
  for (const char* name : {"elbow", "upper_link", "upper_link.w", "shoulder.x"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(targets.Apply(skeleton, {name, 1}, change));
  }
}

// A joint set by name shows as the motor value that puts it there, on the robot's own map.
TEST(MotorValueOfPose, IsTheValueThatGivesTheJointOrBoneItsPlace) {
  TGLActor robot;
  robot.LoadModelFile(cArm);
  TSkeleton& skeleton = robot.MeshSkeleton();
  const TMotorMap map = ModelMotorMapFor(skeleton);
  TSkeletonMotorTarget target(skeleton);
  for (double value : {0.0, 100.5, 127.0, 200.0, 254.0}) {  // 255 would be past the limit
    SCOPED_TRACE(value);
    HandleMotorValue(map, 0, value, target);
    // The joint's value went through single steps of the map and back: a relative tolerance of
    // a few units in the last place of a double.
    EXPECT_NEAR(*MotorValueOfPose(map, 0, skeleton), value, 1e-9);
  }
  EXPECT_FALSE(MotorValueOfPose(map, 200, skeleton).has_value());
}

}  // namespace
