// Motor maps driving the joints of a URDF robot: the starter map, the "joint" rows with their
// steps, factors and limits, and what a map that names joints wrongly is told.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>

#include "Scene/Actor.h"
#include "Motors/MotorDispatch.h"
#include "Skeleton/Skeleton.h"
#include "Skeleton/SkeletonBone.h"
#include "Skinning/SkeletonMeshObject.h"
#include "support/Tolerance.h"

namespace {

const std::string cArm = "fixtures/robots/arm_description/urdf/arm.urdf";

struct TRobot : TMotorTarget {
  TGLActor actor;
  std::int32_t faces[4] = {5, 1, 0, 0};
  TRobot() { actor.LoadModelFile(cArm); }
  TRobot(const std::string& name, const std::string& text) {
    std::istringstream stream(text);
    actor.LoadModelStream(name, stream);
  }
  TSkeleton& MotorSkeleton() override { return actor.MeshSkeleton(); }
  void SetActorPositionCoordinate(int, float) override {}
  std::int32_t& FaceNumber(TFaceField field) override { return faces[field]; }
  void ComposeFace(std::int32_t, std::int32_t, std::int32_t, std::int32_t) override {}
  double Joint(const char* name) {
    for (const TSkeletonJoint& joint : actor.MeshSkeleton().Joints)
      if (joint.Name == name) return joint.Value;
    return NAN;
  }
};

TMapRow Row(std::initializer_list<std::pair<std::string, TMapValue>> fields) {
  TMapRow row;
  for (const auto& [key, value] : fields) row.push_back({key, value});
  return row;
}
TMapValue Number(double number) { return {TMapValue::mvNumber, "", number}; }
TMapValue Text(const std::string& text) { return {TMapValue::mvText, text, 0}; }

TEST(JointMotorMap, TheStarterMapHasOneMotorPerDrivenJointInTheFilesOrder) {
  TRobot robot;
  const TMotorMap map = ModelMotorMapFor(robot.MotorSkeleton());
  // shoulder, slide, grip; not the mimic, not the fixed mount.
  EXPECT_EQ(map[0].JointName, "shoulder");
  EXPECT_EQ(map[1].JointName, "slide");
  EXPECT_EQ(map[2].JointName, "grip");
  EXPECT_EQ(map[3].JointIndex, -1);
  EXPECT_EQ(map[0].Description, "joint shoulder");
  // The slide's limit of 0.1 m is reached in 128 steps, the shoulder's −2 and 2 radians in 127
  // steps down (so 2 is a step before 255).
  EXPECT_EQ(map[1].JointStep, 0.1 / 128);
  EXPECT_EQ(map[0].JointStep, 2.0 / 127);
  EXPECT_EQ(MotorMapJson(map),
            "{\n  \"motors\": [\n"
            "    {\"motor\": 0, \"joint\": \"shoulder\", \"factor\": 1.2832650529614238, \"neutral\": 1500, \"range\": "
            "476.25, \"min\": 500, \"max\": 2500, \"description\": \"joint shoulder\"},\n"
            "    {\"motor\": 1, \"joint\": \"slide\", \"metresPerStep\": 0.00078125, \"neutral\": 1500, \"range\": "
            "476.25, \"min\": 500, \"max\": 2500, \"description\": \"joint slide\"},\n"
            "    {\"motor\": 2, \"joint\": \"grip\", \"factor\": 0.6416325264807119, \"neutral\": 1500, \"range\": "
            "476.25, \"min\": 500, \"max\": 2500, \"description\": \"joint grip\"}\n"
            "  ]\n}\n");
}

// Joints as robot descriptions give them, their zero inside and outside their limits: the
// starter map reaches each limit (0 the lower, 255 the upper), with 127 at the zero where the
// limits hold it and at the middle of the limits where they do not; a continuous joint turns
// half a turn each way, a slider without a zero in reach spans its whole travel.
TEST(JointMotorMap, TheStarterMapReachesEveryJointsWholeRange) {
  std::string text = "<robot name=\"limits\"><link name=\"base\"/>";
  struct TJoint {
    const char* name;
    const char* type;
    double lower, upper;
    double at127;  // the joint's value at 127
  };
  const TJoint joints[] = {
      {"around_zero", "revolute", -2, 2, 0},
      {"mostly_up", "revolute", -0.5, 3, 0},
      {"mostly_down", "revolute", -2.9, 0.1, 0},
      {"zero_below", "revolute", 0.82, 5.46, 3.14},     // an arm joint's range
      {"zero_above", "revolute", -3.07, -0.07, -1.57},  // an elbow's
      {"a_point", "revolute", 0.5, 0.5, 0.5},           // limits that leave no travel
      {"slide_out", "prismatic", 0.1, 0.3, 0.2},
      {"slide_both", "prismatic", -0.04, 0.02, 0},
      {"wheel", "continuous", 0, 0, 0},
  };
  for (const TJoint& joint : joints) {
    text += std::string("<link name=\"") + joint.name + "\"/><joint name=\"" + joint.name + "\" type=\"" + joint.type +
            "\"><parent link=\"base\"/><child link=\"" + joint.name + "\"/><axis xyz=\"0 0 1\"/><limit lower=\"" +
            std::to_string(joint.lower) + "\" upper=\"" + std::to_string(joint.upper) +
            "\" effort=\"1\" velocity=\"1\"/></joint>";
  }
  text += "</robot>";
  TRobot robot("limits.urdf", text);
  const TMotorMap map = ModelMotorMapFor(robot.MotorSkeleton());
  // One rounding of a division and a multiplication from each value: a few units in the
  // last place.
  constexpr double tolerance = 1e-14;
  for (size_t j = 0; j < std::size(joints); ++j) {
    const TJoint& joint = joints[j];
    SCOPED_TRACE(joint.name);
    ASSERT_EQ(map[static_cast<int>(j)].JointName, joint.name);
    const auto at = [&](int value) {
      HandleMotorCommand(map, static_cast<std::uint32_t>(j), value, robot);
      return robot.Joint(joint.name);
    };
    if (std::string(joint.type) == "continuous") {
      EXPECT_NEAR(at(255), std::numbers::pi, tolerance);
      EXPECT_NEAR(at(0), -std::numbers::pi * 127 / 128, tolerance);
    } else {
      EXPECT_NEAR(at(0), joint.lower, tolerance);
      EXPECT_NEAR(at(255), joint.upper, tolerance);
    }
    EXPECT_NEAR(at(127), joint.at127, tolerance);
    if (joint.at127 == 0) {
      EXPECT_EQ(at(127), 0);
    }
  }
}

// 127 is the joint's zero; each step 1/128 of 90 degrees, times the factor.
TEST(JointMotorMap, MotorsTurnAndSlideTheirJointsWithinTheLimits) {
  TRobot robot;
  const TMotorMap map =
      ResolveMotorMap("robot.json",
                      {Row({{"motor", Number(3)}, {"joint", Text("shoulder")}, {"factor", Number(-0.5)}}),
                       Row({{"motor", Number(4)}, {"joint", Text("slide")}, {"metresPerStep", Number(0.002)}}),
                       Row({{"motor", Number(5)}, {"joint", Text("grip")}})},
                      robot.MotorSkeleton());
  struct {
    int motor, value;
    const char* joint;
    double expected;
  } rows[] = {
      {3, 191, "shoulder", -std::numbers::pi / 8},  // 64 steps of 90/128 degrees, times −½
      {3, 127, "shoulder", 0},
      {3, 0, "shoulder", 127 * std::numbers::pi / 512},
      {4, 137, "slide", 0.02},
      {4, 255, "slide", 0.1},  // 0.256 m asked, the limit holds
      {4, 0, "slide", 0},
      {5, 255, "grip", 1},  // 90 degrees asked, limit 1 radian
      {5, 127 - 32, "grip", -std::numbers::pi / 8},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.motor) + " " + std::to_string(row.value));
    HandleMotorCommand(map, static_cast<std::uint32_t>(row.motor), row.value, robot);
    EXPECT_NEAR(robot.Joint(row.joint), row.expected, 1e-15);
  }
  // The mimic followed the grip: −1 × (−π/8) + 0.1.
  EXPECT_NEAR(robot.Joint("grip_mirror"), std::numbers::pi / 8 + 0.1, 1e-15);
}

TEST(JointMotorMap, ThePictureComesBackAtCentre) {
  TRobot robot;
  const TMotorMap map = ModelMotorMapFor(robot.MotorSkeleton());
  TSkeletonMeshObject& skin = dynamic_cast<TSkeletonMeshObject&>(*robot.actor.MeshObjectList().Items(0));
  std::vector<TAffine3f> rest;
  for (int v = 0; v < skin.VertexList().Count(); ++v) rest.push_back(skin.VertexList()[v]);
  HandleMotorCommand(map, 0, 200, robot);
  HandleMotorCommand(map, 1, 200, robot);
  EXPECT_FALSE(Near(skin.VertexList()[30], rest[30], 1e-3f));
  HandleMotorCommand(map, 0, 127, robot);
  HandleMotorCommand(map, 1, 127, robot);
  for (int v = 0; v < skin.VertexList().Count(); ++v)
    ASSERT_TRUE(Near(skin.VertexList()[v], rest[static_cast<size_t>(v)], 1e-6f)) << v;
}

TEST(JointMotorMap, MapsNamingJointsWronglyAreRefused) {
  TRobot robot;
  struct {
    TMapRow row;
    const char* message;
  } rows[] = {
      {Row({{"motor", Number(1)}, {"joint", Text("elbow")}}), "robot.json: motor 1: unknown joint name \"elbow\""},
      {Row({{"motor", Number(1)}, {"joint", Text("cam_mount")}}),
       "robot.json: motor 1: joint \"cam_mount\" cannot be driven (fixed)"},
      {Row({{"motor", Number(1)}, {"joint", Text("grip_mirror")}}),
       "robot.json: motor 1: joint \"grip_mirror\" cannot be driven (it mimics another joint)"},
      {Row({{"motor", Number(1)}, {"joint", Text("grip")}, {"factor", Number(0)}}),
       "robot.json: motor 1: bad factor 0 (a number from -100 to 100 other than 0)"},
      {Row({{"motor", Number(1)}, {"joint", Text("grip")}, {"metresPerStep", Number(1)}}),
       "robot.json: motor 1: \"metresPerStep\" goes with a prismatic joint only"},
      {Row({{"motor", Number(1)}, {"joint", Text("grip")}, {"axis", Text("x")}}),
       "robot.json: motor 1: \"axis\" goes with a bone only"},
      {Row({{"motor", Number(1)}, {"joint", Text("grip")}, {"bone", Text("slider")}}),
       "robot.json: motor 1: drives more than one of bone, joint, position and face"},
      {Row({{"motor", Number(1)}, {"joint", Number(3)}}), "robot.json: motor 1: bad joint name 3 (text)"},
      {Row({{"motor", Number(1)}, {"joint", Text("grip")}, {"centre", Text("up")}}),
       "robot.json: motor 1: bad centre \"up\" (a number from -1000 to 1000)"},
      {Row({{"motor", Number(1)}, {"joint", Text("grip")}, {"centre", Number(1e4)}}),
       "robot.json: motor 1: bad centre 10000 (a number from -1000 to 1000)"},
      {Row({{"motor", Number(1)}, {"bone", Text("slider")}, {"axis", Text("x")}, {"centre", Number(1)}}),
       "robot.json: motor 1: \"centre\" goes with a joint only"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.message);
    try {
      ResolveMotorMap("robot.json", {row.row}, robot.MotorSkeleton());
      ADD_FAILURE() << "accepted";
    } catch (const EMotorMapError& error) {
      EXPECT_STREQ(error.what(), row.message);
    }
  }
}

}  // namespace
