// The URDF reader through the base mesh's load: links as bones, joints placing and moving their
// children (revolute, prismatic, mimic, fixed), visuals from STL files and generated shapes,
// materials, package paths, and clear errors for broken descriptions.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <unistd.h>
#include <map>
#include <utility>

#include "Scene/Actor.h"
#include "FileFormats/URDF/GLFileURDF.h"
#include "Mesh/MeshObject.h"
#include "FileFormats/Import/ModelImport.h"
#include "Platform/Bitmap.h"
#include "Platform/Errors.h"
#include "Platform/MaterialLibrary.h"
#include "Skeleton/Skeleton.h"
#include "Skeleton/SkeletonBone.h"
#include "Skinning/SkeletonMeshObject.h"
#include "support/Tolerance.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;

namespace {

const std::string cArm = "fixtures/robots/arm_description/urdf/arm.urdf";

// Single-precision matrices carry the places: a few units in the last place of metre values.
constexpr float cTolerance = 2e-6f;

// Collects the warnings of the readers of the meshes it watches.
struct TWarnings {
  std::vector<std::string> messages;
  std::vector<std::string> missingMeshes;
  void Watch(TGLBaseMesh& mesh) {
    mesh.Import.OnWarning = [this](const std::string& message) { messages.push_back(message); };
    mesh.Import.OnMissingMesh = [this](const std::string& name) { missingMeshes.push_back(name); };
  }
};

TSkeletonMeshObject& Skin(TGLBaseMesh& mesh) {
  return dynamic_cast<TSkeletonMeshObject&>(*mesh.MeshObjectList().Items(0));
}

int BoneId(TGLBaseMesh& mesh, const std::string& name) {
  const TSkeletonBone* bone = mesh.MeshSkeleton().RootBoneList().FindBoneByName(name);
  return bone == nullptr ? -1 : bone->Id;
}

// The current (skinned) positions of the vertices bound to the bone, in order.
std::vector<TAffine3f> VerticesOf(TGLBaseMesh& mesh, const std::string& bone) {
  const int id = BoneId(mesh, bone);
  TSkeletonMeshObject& skin = Skin(mesh);
  std::vector<TAffine3f> found;
  for (int v = 0; v < skin.VertexList().Count(); ++v)
    if (skin.BoneBindings(v)[0].BoneId == id) found.push_back(skin.VertexList()[v]);
  return found;
}

int JointIndex(const TSkeleton& skeleton, const std::string& name) {
  for (size_t j = 0; j < skeleton.Joints.size(); ++j)
    if (skeleton.Joints[j].Name == name) return static_cast<int>(j);
  return -1;
}

std::string LoadFileError(TGLActor& actor, const std::string& fileName) {
  try {
    actor.LoadModelFile(fileName);
  } catch (const std::exception& error) {
    return LocatedMessage(error);
  }
  return "no error";
}

std::string LoadError(const std::string& name, const std::string& text) {
  TGLActor actor;
  std::istringstream stream(text);
  try {
    actor.LoadModelStream(name, stream);
  } catch (const std::exception& error) {
    return LocatedMessage(error);
  }
  return "no error";
}

TEST(URDFReader, LinksBecomeBonesInDepthFirstOrderWithTheRootFirst) {
  TWarnings warnings;
  TGLActor actor;
  warnings.Watch(actor);
  actor.LoadModelFile(cArm);
  const TSkeletonBoneList& roots = actor.MeshSkeleton().RootBoneList();
  ASSERT_EQ(roots.Count(), 1);
  EXPECT_EQ(roots.Items(0)->Name, "base_link");
  const std::vector<std::string> order = {"base_link", "upper_link", "slider", "finger", "finger_mirror", "wrist_cam"};
  for (size_t id = 0; id < order.size(); ++id) {
    SCOPED_TRACE(order[id]);
    EXPECT_EQ(BoneId(actor, order[id]), static_cast<int>(id));
  }
  EXPECT_EQ(actor.MeshSkeleton().PoseFrames().Count(), 1);
  EXPECT_TRUE(warnings.messages.empty());
}

TEST(URDFReader, JointsKeepTheFilesOrderTypesAxesLimitsAndLines) {
  TGLActor actor;
  actor.LoadModelFile(cArm);
  const auto& joints = actor.MeshSkeleton().Joints;
  struct TRow {
    const char* name;
    TSkeletonJointType type;
    int line;
    double lower, upper;
    int mimic;
  };
  const TRow rows[] = {{"shoulder", sjtRevolute, 29, -2, 2, -1},
                       {"slide", sjtPrismatic, 45, 0, 0.1, -1},
                       {"grip", sjtRevolute, 56, -1, 1, -1},
                       {"grip_mirror", sjtRevolute, 64, -1, 1, 2},
                       {"cam_mount", sjtFixed, 87, 0, 0, -1}};
  ASSERT_EQ(joints.size(), std::size(rows));
  for (size_t j = 0; j < std::size(rows); ++j) {
    SCOPED_TRACE(rows[j].name);
    EXPECT_EQ(joints[j].Name, rows[j].name);
    EXPECT_EQ(joints[j].Type, rows[j].type);
    EXPECT_EQ(joints[j].Line, rows[j].line);
    EXPECT_EQ(joints[j].Lower, rows[j].lower);
    EXPECT_EQ(joints[j].Upper, rows[j].upper);
    EXPECT_EQ(joints[j].Mimic, rows[j].mimic);
  }
  EXPECT_EQ(joints[3].MimicMultiplier, -1);
  EXPECT_EQ(joints[3].MimicOffset, 0.1);
  // The mimic follows its joint at rest too: −1 × 0 + 0.1.
  EXPECT_DOUBLE_EQ(joints[3].Value, 0.1);
}

// The STL triangle of the upper link: (0.5, 0, 0), (0.5, 0.1, 0), (0.5, 0, 0.1) in the mesh,
// turned 90° about z by the visual's rpy and moved 0.1 along x: (0.1, 0.5, 0), (0, 0.5, 0),
// (0.1, 0.5, 0.1); the shoulder joint lifts it by 0.1.
TEST(URDFReader, TheVisualsOriginAndTheJointsOriginPlaceTheMesh) {
  TWarnings warnings;
  TGLActor actor;
  warnings.Watch(actor);
  actor.LoadModelFile(cArm);
  const auto upper = VerticesOf(actor, "upper_link");
  ASSERT_EQ(upper.size(), 3u);
  EXPECT_TRUE(Near(upper[0], {0.1f, 0.5f, 0.1f}, cTolerance));
  EXPECT_TRUE(Near(upper[1], {0.0f, 0.5f, 0.1f}, cTolerance));
  EXPECT_TRUE(Near(upper[2], {0.1f, 0.5f, 0.2f}, cTolerance));
}

TEST(URDFReader, ARevoluteJointTurnsItsChildAndEverythingBelowAboutItsAxis) {
  TGLActor actor;
  actor.LoadModelFile(cArm);
  TSkeleton& skeleton = actor.MeshSkeleton();
  ASSERT_TRUE(SetJointValue(skeleton, JointIndex(skeleton, "shoulder"), std::numbers::pi / 2));
  // (x, y) -> (−y, x) about the shoulder's z axis through the origin.
  const auto upper = VerticesOf(actor, "upper_link");
  EXPECT_TRUE(Near(upper[0], {-0.5f, 0.1f, 0.1f}, cTolerance));
  EXPECT_TRUE(Near(upper[1], {-0.5f, 0.0f, 0.1f}, cTolerance));
  EXPECT_TRUE(Near(upper[2], {-0.5f, 0.1f, 0.2f}, cTolerance));
  // The slider's box, centred at (0.2, 0, 0) in the upper link, ends up at (0, 0.2, 0.1); its
  // first corner (0.01, −0.01, −0.01) turns to (0.01, 0.01, −0.01).
  EXPECT_TRUE(Near(VerticesOf(actor, "slider")[0], {0.01f, 0.21f, 0.09f}, cTolerance));
  // Beyond the limit of 2 radians the joint stops there.
  SetJointValue(skeleton, JointIndex(skeleton, "shoulder"), 5);
  EXPECT_EQ(skeleton.Joints[0].Value, 2);
  const float c = std::cos(2.0f), s = std::sin(2.0f);
  EXPECT_TRUE(
      Near(VerticesOf(actor, "upper_link")[0], {0.1f * c - 0.5f * s, 0.1f * s + 0.5f * c, 0.1f}, 4 * cTolerance));
  // And back at zero everything is where it was loaded.
  SetJointValue(skeleton, JointIndex(skeleton, "shoulder"), 0);
  EXPECT_TRUE(Near(VerticesOf(actor, "upper_link")[0], {0.1f, 0.5f, 0.1f}, cTolerance));
}

// A robot of two links, "a" and below it "b", read from text; b's visual is a box of 0.2 x 0.4 x
// 0.6 unless `visual` says otherwise.
std::string TwoLinks(const std::string& joint,
                     const std::string& visual = "<geometry><box size=\"0.2 0.4 0.6\"/></geometry>") {
  return "<robot name=\"r\"><link name=\"a\"/><link name=\"b\"><visual>" + visual + "</visual></link>" + joint +
         "</robot>";
}

void LoadText(TGLActor& actor, const std::string& text) {
  std::istringstream stream(text);
  actor.LoadModelStream("r.urdf", stream);
}

// The first corners of the box's first face (+x): (0.1, ∓0.2, ∓0.3) in the box's frame.
const TAffine3f cBoxCorners[4] = {{0.1f, -0.2f, -0.3f}, {0.1f, 0.2f, -0.3f}, {0.1f, 0.2f, 0.3f}, {0.1f, -0.2f, 0.3f}};

// Origins turned about all three axes at once: rpy = (π/2, π/4, π) is Rz(π) Ry(π/4) Rx(π/2) about
// the fixed axes, roll first. Worked by hand with c = √½: x goes by the roll to x, by the pitch
// to (c, 0, −c), by the yaw to (−c, 0, −c); y to z, then (c, 0, c), then (−c, 0, c); z to −y, then
// −y, then (0, 1, 0). A corner p lands at xyz + p.x (−c, 0, −c) + p.y (−c, 0, c) + p.z (0, 1, 0).
// A revolute joint turned π/2 about its z turns first in the joint's frame: x to y, y to −x, so
// the columns become (−c, 0, c), (c, 0, c), (0, 1, 0).
TEST(URDFReader, OriginsTurnedAboutThreeAxesPlaceTheChildAsWorkedByHand) {
  const std::string rpy = "rpy=\"1.5707963267948966 0.78539816339744828 3.1415926535897931\"";
  const float c = std::sqrt(0.5f);
  using TColumns = std::array<TAffine3f, 3>;
  const TColumns turned = {{{-c, 0, -c}, {-c, 0, c}, {0, 1, 0}}},
                 turnedThenJoint = {{{-c, 0, c}, {c, 0, c}, {0, 1, 0}}};
  const struct {
    const char* name;
    std::string text;
    double value;  // of joint 0
    TColumns columns;
  } rows[] = {
      {"the joint's origin",
       TwoLinks("<joint name=\"j\" type=\"fixed\"><parent link=\"a\"/><child link=\"b\"/><origin xyz=\"1 2 3\" " + rpy +
                "/></joint>"),
       0, turned},
      {"the visual's origin",
       TwoLinks("<joint name=\"j\" type=\"fixed\"><parent link=\"a\"/><child link=\"b\"/></joint>",
                "<origin xyz=\"1 2 3\" " + rpy + "/><geometry><box size=\"0.2 0.4 0.6\"/></geometry>"),
       0, turned},
      {"a revolute joint's turn under its origin",
       TwoLinks("<joint name=\"j\" type=\"revolute\"><parent link=\"a\"/><child link=\"b\"/><origin xyz=\"1 2 3\" " +
                rpy + "/><axis xyz=\"0 0 1\"/><limit lower=\"-2\" upper=\"2\" effort=\"1\" velocity=\"1\"/></joint>"),
       std::numbers::pi / 2, turnedThenJoint},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TGLActor actor;
    LoadText(actor, row.text);
    if (row.value != 0) {
      ASSERT_TRUE(SetJointValue(actor.MeshSkeleton(), 0, row.value));
    }
    const auto corners = VerticesOf(actor, "b");
    ASSERT_EQ(corners.size(), 24u);
    for (size_t k = 0; k < 4; ++k) {
      const TAffine3f& p = cBoxCorners[k];
      TAffine3f expected{1, 2, 3};
      for (int i = 0; i < 3; ++i)
        expected[i] += p.x * row.columns[0][i] + p.y * row.columns[1][i] + p.z * row.columns[2][i];
      // Coordinates up to 3 through single-precision matrices and Euler angles.
      EXPECT_TRUE(Near(corners[k], expected, 4 * cTolerance)) << "corner " << k;
    }
  }
}

// The joint's origin turns its axis: x turned π/2 about z slides the child along y.
TEST(URDFReader, APrismaticJointUnderATurnedOriginSlidesAlongTheTurnedAxis) {
  TGLActor actor;
  LoadText(actor, TwoLinks("<joint name=\"j\" type=\"prismatic\"><parent link=\"a\"/><child link=\"b\"/>"
                           "<origin xyz=\"0 0 1\" rpy=\"0 0 1.5707963267948966\"/><axis xyz=\"1 0 0\"/>"
                           "<limit lower=\"-1\" upper=\"1\" effort=\"1\" velocity=\"1\"/></joint>"));
  // Corner (0.1, −0.2, −0.3) turned to (0.2, 0.1, −0.3), lifted by 1.
  EXPECT_TRUE(Near(VerticesOf(actor, "b")[0], {0.2f, 0.1f, 0.7f}, cTolerance));
  ASSERT_TRUE(SetJointValue(actor.MeshSkeleton(), 0, 0.5));
  EXPECT_TRUE(Near(VerticesOf(actor, "b")[0], {0.2f, 0.6f, 0.7f}, cTolerance));
}

// A follower takes its leader's value as the leader's limits leave it, at rest and when moved:
// k = 2 j, with j limited to 0.2..1.
TEST(URDFReader, AMimicFollowsItsLeaderAsClampedByTheLeadersLimits) {
  TGLActor actor;
  LoadText(actor, "<robot name=\"r\"><link name=\"a\"/><link name=\"b\"/><link name=\"c\"/>"
                  "<joint name=\"j\" type=\"revolute\"><parent link=\"a\"/><child link=\"b\"/>"
                  "<limit lower=\"0.2\" upper=\"1\" effort=\"1\" velocity=\"1\"/></joint>"
                  "<joint name=\"k\" type=\"continuous\"><parent link=\"a\"/><child link=\"c\"/><axis xyz=\"0 0 1\"/>"
                  "<mimic joint=\"j\" multiplier=\"2\"/></joint>"
                  "</robot>");
  TSkeleton& skeleton = actor.MeshSkeleton();
  const struct {
    const char* name;
    double set;  // NaN: as loaded
    double leader, follower;
  } rows[] = {{"at rest: 0 is below the limit", std::nan(""), 0.2, 0.4},
              {"past the upper limit", 5, 1, 2},
              {"past the lower limit", -5, 0.2, 0.4},
              {"within the limits", 0.5, 0.5, 1}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    if (!std::isnan(row.set)) SetJointValue(skeleton, 0, row.set);
    EXPECT_EQ(skeleton.Joints[0].Value, row.leader);
    EXPECT_EQ(skeleton.Joints[1].Value, row.follower);
    EXPECT_FLOAT_EQ(skeleton.CurrentPose().BoneRotations[BoneId(actor, "c")].z, static_cast<float>(row.follower));
  }
}

// A cylinder stands along z, its length from end to end and its radius about the axis.
TEST(URDFReader, ACylinderHasItsLengthAlongZAndItsRadiusAboutIt) {
  TGLActor actor;
  LoadText(actor,
           "<robot name=\"r\"><link name=\"a\"><visual><geometry><cylinder radius=\"0.1\" length=\"0.5\"/></geometry>"
           "</visual></link></robot>");
  const auto vertices = VerticesOf(actor, "a");
  ASSERT_EQ(vertices.size(), 240u);
  float low = 1, high = -1, radius = 0;
  for (const TAffine3f& v : vertices) {
    low = std::min(low, v.z), high = std::max(high, v.z);
    radius = std::max(radius, std::hypot(v.x, v.y));
  }
  EXPECT_EQ(low, -0.25f);
  EXPECT_EQ(high, 0.25f);
  EXPECT_NEAR(radius, 0.1f, 1e-7f);  // cos and sin of the segments' angles, in double, then single
}

// A mesh scaled unevenly keeps its normals at right angles to its faces: they go through the
// inverse transpose of the scale. The triangle (1, 0, 0), (0, 1, 0), (0, 0, 1) with normal
// (1, 1, 1)/√3, scaled by (2, 1, 1), has corners (2, 0, 0), (0, 1, 0), (0, 0, 1) and normal
// (1, 2, 2)/3 (the cross product of (−2, 1, 0) and (−2, 0, 1) is (1, 2, 2)).
TEST(URDFReader, NormalsOfAnUnevenlyScaledMeshStayAtRightAnglesToItsFaces) {
  const TTestFolder scratch("urdf-scale");
  const fs::path& folder = scratch.Path();
  std::ofstream(folder / "slant.stl") << "solid s\nfacet normal 0.57735027 0.57735027 0.57735027\nouter loop\n"
                                         "vertex 1 0 0\nvertex 0 1 0\nvertex 0 0 1\nendloop\nendfacet\nendsolid s\n";
  std::ofstream(folder / "r.urdf")
      << "<robot name=\"r\"><link name=\"a\"><visual><geometry><mesh filename=\"slant.stl\" "
         "scale=\"2 1 1\"/></geometry></visual></link></robot>";
  TWarnings warnings;
  TGLActor actor;
  warnings.Watch(actor);
  actor.LoadModelFile((folder / "r.urdf").string());
  EXPECT_TRUE(warnings.messages.empty());
  TSkeletonMeshObject& skin = Skin(actor);
  ASSERT_EQ(skin.VertexList().Count(), 3);
  EXPECT_TRUE(Near(skin.VertexList()[0], {2, 0, 0}, 0));
  for (int v = 0; v < 3; ++v)
    EXPECT_TRUE(Near(skin.NormalList()[v], {1 / 3.0f, 2 / 3.0f, 2 / 3.0f}, 1e-6f))
        << v;  // the file's normal to 8 digits
}

// Collada: (10, 0, 0), (0, 20, 0), (0, 0, 30) in centimetres with z up, read in metres as
// written; OBJ: (1, 0, 0), (0, 2, 0), (0, 0, 3) scaled by ½ and lifted 1 by the fixed joint.
TEST(URDFReader, ColladaAndOBJMeshesAreReadInTheirUnitsAndScales) {
  TWarnings warnings;
  TGLActor actor;
  warnings.Watch(actor);
  actor.LoadModelFile("fixtures/robots/arm_description/urdf/formats.urdf");
  EXPECT_TRUE(warnings.messages.empty());
  const auto dae = VerticesOf(actor, "a");
  ASSERT_EQ(dae.size(), 3u);
  EXPECT_TRUE(Near(dae[0], {0.1f, 0, 0}, cTolerance));
  EXPECT_TRUE(Near(dae[1], {0, 0.2f, 0}, cTolerance));
  EXPECT_TRUE(Near(dae[2], {0, 0, 0.3f}, cTolerance));
  const auto obj = VerticesOf(actor, "b");
  ASSERT_EQ(obj.size(), 3u);
  EXPECT_TRUE(Near(obj[0], {0.5f, 0, 1}, cTolerance));
  EXPECT_TRUE(Near(obj[1], {0, 1, 1}, cTolerance));
  EXPECT_TRUE(Near(obj[2], {0, 0, 2.5f}, cTolerance));
}

TEST(URDFReader, APrismaticJointSlidesAlongItsAxisWithinItsLimits) {
  TGLActor actor;
  actor.LoadModelFile(cArm);
  TSkeleton& skeleton = actor.MeshSkeleton();
  // Box corner (0.01, −0.01, −0.01) of the slider at (0.2, 0, 0.1).
  EXPECT_TRUE(Near(VerticesOf(actor, "slider")[0], {0.21f, -0.01f, 0.09f}, cTolerance));
  SetJointValue(skeleton, JointIndex(skeleton, "slide"), 0.05);
  EXPECT_TRUE(Near(VerticesOf(actor, "slider")[0], {0.26f, -0.01f, 0.09f}, cTolerance));
  SetJointValue(skeleton, JointIndex(skeleton, "slide"), 0.5);  // limit 0.1
  EXPECT_TRUE(Near(VerticesOf(actor, "slider")[0], {0.31f, -0.01f, 0.09f}, cTolerance));
  SetJointValue(skeleton, JointIndex(skeleton, "slide"), -1);  // limit 0
  EXPECT_TRUE(Near(VerticesOf(actor, "slider")[0], {0.21f, -0.01f, 0.09f}, cTolerance));
}

TEST(URDFReader, AMimicJointFollowsItsJointWithMultiplierAndOffset) {
  TGLActor actor;
  actor.LoadModelFile(cArm);
  TSkeleton& skeleton = actor.MeshSkeleton();
  const int grip = JointIndex(skeleton, "grip"), mirror = JointIndex(skeleton, "grip_mirror");
  SetJointValue(skeleton, grip, 0.5);
  EXPECT_DOUBLE_EQ(skeleton.Joints[static_cast<size_t>(mirror)].Value, -0.4);
  const int mirrorBone = BoneId(actor, "finger_mirror");
  EXPECT_FLOAT_EQ(skeleton.CurrentPose().BoneRotations[mirrorBone].z, -0.4f);
  EXPECT_FLOAT_EQ(skeleton.CurrentPose().BoneRotations[BoneId(actor, "finger")].z, 0.5f);
  // The mimic's own limit (−1) holds: −1 × 1 + 0.1 = −0.9 fits, −1 × −1 + 0.1 = 1.1 does not.
  SetJointValue(skeleton, grip, -1);
  EXPECT_DOUBLE_EQ(skeleton.Joints[static_cast<size_t>(mirror)].Value, 1);
  // Past its limit of 1 the grip stops there, and the mimic follows the grip as it stands:
  // −1 × 1 + 0.1, not −1 × 3 + 0.1 held at −1.
  SetJointValue(skeleton, grip, 3);
  EXPECT_DOUBLE_EQ(skeleton.Joints[static_cast<size_t>(mirror)].Value, -0.9);
}

TEST(URDFReader, GeneratedShapesHaveTheirSizesAndOutwardNormals) {
  TGLActor actor;
  actor.LoadModelFile(cArm);
  // The base box 0.2 x 0.2 x 0.1 about the origin.
  const auto base = VerticesOf(actor, "base_link");
  ASSERT_EQ(base.size(), 24u);
  TAffine3f low{1, 1, 1}, high{-1, -1, -1};
  for (const TAffine3f& v : base)
    for (int k = 0; k < 3; ++k) low[k] = std::min(low[k], v[k]), high[k] = std::max(high[k], v[k]);
  EXPECT_TRUE(Near(low, {-0.1f, -0.1f, -0.05f}, 0));
  EXPECT_TRUE(Near(high, {0.1f, 0.1f, 0.05f}, 0));
  // Every face of every shape is wound so that its corners turn about its outward normal, and
  // the camera's cylinder (radius 0.01, length 0.02) and sphere (radius 0.005) keep their sizes.
  TSkeletonMeshObject& skin = Skin(actor);
  const int cam = BoneId(actor, "wrist_cam");
  const TAffine3f centre{0.2f, 0, 0.11f};  // the camera link's origin
  float cylinderRadius = 0, sphereRadius = 0;
  for (int g = 0; g < skin.FaceGroupList().Count(); ++g) {
    const auto& indices = dynamic_cast<TFGVertexNormalTexIndexList&>(*skin.FaceGroupList().Items(g)).VertexIndexList();
    for (int i = 0; i + 2 < indices.Count(); i += 3) {
      const TAffine3f a = skin.VertexList()[indices[i]], b = skin.VertexList()[indices[i + 1]],
                      c = skin.VertexList()[indices[i + 2]];
      const TAffine3f face = VectorCrossProduct(VectorSubtract(b, a), VectorSubtract(c, a));
      const TAffine3f normal = skin.NormalList()[indices[i]];
      if (VectorLength(face) > 1e-9f) {
        EXPECT_GT(VectorDotProduct(face, normal), 0) << "group " << g << " triangle " << i / 3;
      }
    }
  }
  // The camera's vertices: the cylinder's (24 segments of a side quad and two cap triangles,
  // 10 vertices each) first, then the sphere's.
  int seen = 0;
  for (int v = 0; v < skin.VertexList().Count(); ++v) {
    if (skin.BoneBindings(v)[0].BoneId != cam) continue;
    const TAffine3f p = VectorSubtract(skin.VertexList()[v], centre);
    if (seen++ < 240)
      cylinderRadius = std::max(cylinderRadius, std::hypot(p.x, p.y));
    else
      sphereRadius = std::max(sphereRadius, VectorLength(p));
  }
  EXPECT_EQ(seen, 240 + 13 * 25);
  EXPECT_NEAR(cylinderRadius, 0.01f, 1e-6f);
  EXPECT_NEAR(sphereRadius, 0.005f, 1e-6f);
}

TEST(URDFReader, MaterialsGiveTheirColours) {
  TGLMaterialLibrary library;
  TGLActor actor;
  actor.SetMaterialLibrary(&library);
  actor.LoadModelFile(cArm);
  TSkeletonMeshObject& skin = Skin(actor);
  std::map<std::string, TVector4f> colours;
  for (int g = 0; g < skin.FaceGroupList().Count(); ++g) {
    const std::string& label = skin.FaceGroupList().Items(g)->MaterialLabel();
    const TGLLibMaterial* material = library.FindMaterial(label);
    ASSERT_NE(material, nullptr) << label;
    colours[label] = material->Material.FrontProperties.Diffuse;
  }
  ASSERT_EQ(colours.size(), 3u);  // blue, orange and the default grey
  EXPECT_EQ(colours.at("colour 0 0 1 1").z, 1);
  EXPECT_EQ(colours.at("colour 1 0.5 0 1").y, 0.5f);
  EXPECT_EQ(colours.at("colour 0.8 0.8 0.8 1").x, 0.8f);
  actor.SetMaterialLibrary(nullptr);
}

// The pictures of a robot's textures are limited in all, each counted from its header before
// it is decoded: with room for two pictures of 64 x 64, the third is refused.
TEST(URDFReader, TexturePicturesAreLimitedInAll) {
  const TTestFolder scratch("urdf-pictures");
  const fs::path& folder = scratch.Path();
  const std::vector<std::uint8_t> picture = TBitmap(64, 64, TPixelFormat::RGB8).SaveToMemory();
  std::string robot = "<robot name=\"r\">";
  for (const char* name : {"a", "b", "c"}) {
    std::ofstream(folder / (std::string(name) + ".bmp"), std::ios::binary)
        .write(reinterpret_cast<const char*>(picture.data()), static_cast<std::streamsize>(picture.size()));
    robot += std::string("<link name=\"") + name +
             "\"><visual><geometry><box size=\"1 1 1\"/></geometry><material name=\"" + name +
             "\"><texture filename=\"" + name + ".bmp\"/></material></visual></link>";
    if (name[0] != 'a')
      robot += std::string("<joint name=\"") + name + "\" type=\"fixed\"><parent link=\"a\"/><child link=\"" + name +
               "\"/></joint>";
  }
  std::ofstream(folder / "r.urdf") << robot << "</robot>";
  TGLMaterialLibrary library;
  TGLActor actor;
  actor.Import.MaxPictureBytes = 2 * 64 * 64 * 4;
  actor.SetMaterialLibrary(&library);
  EXPECT_EQ(LoadFileError(actor, (folder / "r.urdf").string()),
            (folder / "c.bmp").string() + ": the model's pictures would take more than 32768 bytes in all");
  actor.SetMaterialLibrary(nullptr);
}

// Each part of a mesh file keeps its own colour; the visual's colour goes only to parts that
// have none (a Collada file without materials or a part of one without, an STL file), and grey
// where neither gives one.
TEST(URDFReader, MeshPartsKeepTheirOwnColoursAndTheVisualsColourFillsTheRest) {
  TWarnings warnings;
  TGLMaterialLibrary library;
  TGLActor actor;
  warnings.Watch(actor);
  actor.SetMaterialLibrary(&library);
  actor.LoadModelFile("fixtures/robots/arm_description/urdf/parts.urdf");
  EXPECT_TRUE(warnings.messages.empty());
  TSkeletonMeshObject& skin = Skin(actor);
  // The colour of every triangle by its first corner's bone and x in tenths (the Collada
  // triangle in centimetres lands near, not on, 0.1).
  std::map<std::pair<std::string, long>, TVector4f> colours;
  for (int g = 0; g < skin.FaceGroupList().Count(); ++g) {
    const auto& group = dynamic_cast<TFGVertexNormalTexIndexList&>(*skin.FaceGroupList().Items(g));
    const TGLLibMaterial* material = library.FindMaterial(group.MaterialLabel());
    ASSERT_NE(material, nullptr) << group.MaterialLabel();
    for (int i = 0; i < group.VertexIndexList().Count(); i += 3) {
      const int v = group.VertexIndexList()[i];
      const std::string bone = actor.MeshSkeleton().FindBoneById(skin.BoneBindings(v)[0].BoneId)->Name;
      EXPECT_TRUE(colours
                      .emplace(std::pair{bone, std::lround(skin.VertexList()[v].x * 10)},
                               material->Material.FrontProperties.Diffuse)
                      .second);
    }
  }
  const TVector4f red{1, 0, 0, 1}, green{0, 1, 0, 1}, blue{0, 0, 1, 1}, yellow{1, 1, 0, 1}, grey{0.8f, 0.8f, 0.8f, 1};
  const std::map<std::pair<std::string, long>, TVector4f> expected = {
      {{"coloured", 0}, red}, {{"coloured", 20}, green}, {{"plain", 1}, blue},   {{"stl", 5}, yellow},
      {{"bare", 5}, grey},    {{"mixed", 0}, red},       {{"mixed", 20}, green}, {{"mixed", 40}, blue}};
  ASSERT_EQ(colours.size(), expected.size());
  for (const auto& [key, colour] : expected) {
    SCOPED_TRACE(key.first + " at x " + std::to_string(key.second) + " tenths");
    ASSERT_EQ(colours.count(key), 1u);
    const TVector4f& got = colours.at(key);
    EXPECT_EQ(std::vector<float>({got.x, got.y, got.z, got.w}),
              std::vector<float>({colour.x, colour.y, colour.z, colour.w}));
  }
  actor.SetMaterialLibrary(nullptr);
}

static TImportContext Packages(std::vector<std::string> folders) {
  TImportContext context;
  context.PackagePaths = std::move(folders);
  return context;
}

TEST(URDFReader, PackagePathsAreSearchedAboveTheFileOrWhereTheSettingSays) {
  const std::string folder = "fixtures/robots/arm_description/urdf";
  const std::string mesh = "package://arm_description/meshes/upper.stl";
  // By default the folders above the file: arm_description is one of them.
  EXPECT_EQ(fs::path(ResolveURDFPath(mesh, folder, TImportContext{})).filename(), "upper.stl");
  // A folder holding the package, or the package's own folder.
  EXPECT_NE(ResolveURDFPath(mesh, folder, Packages({"fixtures/robots"})), "");
  EXPECT_NE(ResolveURDFPath(mesh, folder, Packages({"fixtures/robots/arm_description"})), "");
  // Given folders replace the default.
  std::vector<std::string> searched;
  EXPECT_EQ(ResolveURDFPath(mesh, folder, Packages({"fixtures/gltf"}), &searched), "");
  EXPECT_EQ(searched, (std::vector<std::string>{"fixtures/gltf/arm_description/meshes/upper.stl"}));
  // Relative and file:// paths: from the file's folder.
  EXPECT_EQ(ResolveURDFPath("../meshes/upper.stl", folder, TImportContext{}),
            "fixtures/robots/arm_description/meshes/upper.stl");
  EXPECT_EQ(
      ResolveURDFPath("file://" + fs::absolute(folder + "/../meshes/upper.stl").string(), folder, TImportContext{}),
      fs::absolute(folder + "/../meshes/upper.stl").lexically_normal().string());
  EXPECT_EQ(ResolveURDFPath("package://other/meshes/upper.stl", folder, TImportContext{}), "");
  EXPECT_EQ(ResolveURDFPath("package://", folder, TImportContext{}), "");
}

TEST(URDFReader, AMissingMeshIsNamedWithItsLineAndTheRestLoads) {
  TWarnings warnings;
  const TTestFolder scratch("urdf");
  const fs::path& folder = scratch.Path();
  std::ofstream(folder / "robot.urdf")
      << "<robot name=\"r\">\n"
         "  <link name=\"a\">\n"
         "    <visual><geometry><mesh filename=\"package://gone/m.stl\"/></geometry></visual>\n"
         "    <visual><geometry><box size=\"1 1 1\"/></geometry></visual>\n"
         "  </link>\n"
         "  <link name=\"b\">\n"
         "    <visual>\n"
         "      <geometry><mesh filename=\"missing.stl\"/></geometry>\n"
         "    </visual>\n"
         "  </link>\n"
         "  <joint name=\"j\" type=\"fixed\"><parent link=\"a\"/><child link=\"b\"/></joint>\n"
         "</robot>\n";
  std::ofstream(folder / "broken.stl") << "solid x\n facet normal 0 0 1\n outer loop\n vertex 0 0\n";
  TGLActor actor;
  warnings.Watch(actor);
  const std::string name = (folder / "robot.urdf").string();
  actor.LoadModelFile(name);
  ASSERT_EQ(warnings.messages.size(), 2u);
  EXPECT_EQ(warnings.messages[0], name + ":3: mesh \"package://gone/m.stl\" of link \"a\" not found (looked for " +
                                      (folder / "gone/m.stl").string() + ", " +
                                      (folder.parent_path() / "gone/m.stl").string() + ", /gone/m.stl)");
  EXPECT_EQ(warnings.messages[1], name + ":7: mesh \"missing.stl\" of link \"b\" not found (looked for " +
                                      (folder / "missing.stl").string() + ")");
  EXPECT_EQ(warnings.missingMeshes, (std::vector<std::string>{"package://gone/m.stl", "missing.stl"}));
  EXPECT_EQ(VerticesOf(actor, "a").size(), 24u);
  EXPECT_EQ(BoneId(actor, "b"), 1);
}

// Inside the package's own folder the package is found both as that folder and below the one
// above it: the same path, looked for and named once.
TEST(URDFReader, EachPathLookedForIsNamedOnce) {
  TWarnings warnings;
  const TTestFolder scratch("urdf-once");
  const fs::path& folder = scratch.Path();
  fs::create_directories(folder / "pkg/urdf");
  const fs::path file = folder / "pkg/urdf/robot.urdf";
  std::ofstream(file)
      << "<robot name=\"r\">\n<link name=\"a\"><visual><geometry><mesh filename=\"package://pkg/m.stl\"/>"
         "</geometry></visual></link>\n</robot>\n";
  TGLActor actor;
  warnings.Watch(actor);
  actor.LoadModelFile(file.string());
  std::string expected = file.string() + ":2: mesh \"package://pkg/m.stl\" of link \"a\" not found (looked for " +
                         (folder / "pkg/urdf/pkg/m.stl").string() + ", " + (folder / "pkg/m.stl").string() + ", " +
                         (folder / "pkg/pkg/m.stl").string();
  for (fs::path above = folder.parent_path();; above = above.parent_path()) {
    expected += ", " + (above / "pkg/m.stl").string();
    if (above == above.parent_path()) break;
  }
  ASSERT_EQ(warnings.messages.size(), 1u);
  EXPECT_EQ(warnings.messages[0], expected + ")");
}

TEST(URDFReader, BrokenDescriptionsAreClearErrors) {
  const std::string link = "<link name=\"a\"/><link name=\"b\"/>";
  struct TRow {
    const char* name;
    std::string text;
    std::string message;
  } rows[] = {
      {"broken XML", "<robot name=\"r\">\n<link name=\"a\">\n<foo></robot>",
       "r.urdf:3: broken XML: Error reading end tag."},
      {"not a robot", "<model/>", "r.urdf: no <robot> element"},
      {"a UTF-8 lead byte at the end", "<robot name=\"f\xed", "r.urdf:1: broken XML: Error parsing Element."},
      {"missing child link",
       "<robot name=\"r\"><link name=\"a\"/>\n<joint name=\"j\" type=\"fixed\"><parent link=\"a\"/><child "
       "link=\"zz\"/></joint></robot>",
       "r.urdf:2: Failed to build tree: child link [zz] of joint [j] not found"},
      {"cycle",
       "<robot name=\"r\">" + link +
           "<joint name=\"j\" type=\"fixed\"><parent link=\"a\"/><child link=\"b\"/></joint>"
           "<joint name=\"k\" type=\"fixed\"><parent link=\"b\"/><child link=\"a\"/></joint></robot>",
       "r.urdf: Failed to find root link: No root link found. The robot xml is not a valid tree."},
      {"cycle below the root",
       "<robot name=\"r\">" + link +
           "<link name=\"c\"/>\n"
           "<joint name=\"j\" type=\"fixed\"><parent link=\"b\"/><child link=\"c\"/></joint>"
           "<joint name=\"k\" type=\"fixed\"><parent link=\"c\"/><child link=\"b\"/></joint></robot>",
       "r.urdf:1: link \"b\" is not connected to the root link \"a\": the joints form a cycle or a second tree"},
      {"revolute without limits",
       "<robot name=\"r\">" + link +
           "\n<joint name=\"j\" type=\"revolute\"><parent link=\"a\"/><child link=\"b\"/></joint></robot>",
       "r.urdf:2: Joint [j] is of type REVOLUTE but it does not specify limits"},
      {"mimic of a missing joint",
       "<robot name=\"r\">" + link +
           "\n<joint name=\"j\" type=\"continuous\"><parent link=\"a\"/><child link=\"b\"/>"
           "<mimic joint=\"zz\"/></joint></robot>",
       "r.urdf:2: joint \"j\" mimics the missing joint \"zz\""},
      {"mimic cycle",
       "<robot name=\"r\">" + link +
           "<link name=\"c\"/>\n<joint name=\"j\" type=\"continuous\"><parent link=\"a\"/><child link=\"b\"/>"
           "<mimic joint=\"k\"/></joint>\n<joint name=\"k\" type=\"continuous\"><parent link=\"a\"/><child link=\"c\"/>"
           "<mimic joint=\"j\"/></joint></robot>",
       "r.urdf:2: joint \"j\" mimics itself through other joints"},
      // Text from the file never reaches a printf format: urdfdom's message shows it as written.
      {"a format directive in a number",
       "<robot name=\"r\">" + link +
           "\n<joint name=\"j\" type=\"fixed\"><parent link=\"a\"/><child link=\"b\"/>"
           "<origin rpy=\"%n%n%n\"/></joint></robot>",
       "r.urdf: Unable to parse component [%n%n%n] to a double (while parsing a vector value)"},
      {"format directives that would show addresses",
       "<robot name=\"r\">" + link +
           "\n<joint name=\"j\" type=\"fixed\"><parent link=\"a\"/><child link=\"b\"/>"
           "<origin xyz=\"%p %p %s\"/></joint></robot>",
       "r.urdf: Unable to parse component [%p] to a double (while parsing a vector value)"},
      {"a valid description with a '%' in its names",
       "<robot name=\"%s\"><link name=\"a%n\"/><link name=\"b\"/>\n<joint name=\"j%p\" type=\"fixed\"><parent "
       "link=\"a%n\"/>"
       "<child link=\"b\"/></joint></robot>",
       "no error"},
      {"zero axis",
       "<robot name=\"r\">" + link +
           "\n<joint name=\"j\" type=\"continuous\"><parent link=\"a\"/><child link=\"b\"/>"
           "<axis xyz=\"0 0 0\"/></joint></robot>",
       "r.urdf:2: joint \"j\" has no usable axis"},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(LoadError("r.urdf", row.text), row.message);
  }
}

// Descriptions made here of the sizes that exhaust a recursive reader's stack or a quadratic
// reader's patience: refused with their line before any recursion, or read in one pass.
TEST(URDFReader, DeepAndLongDescriptionsAreRefusedOrReadWithoutRecursion) {
  // `links` links in a chain below "l0", each on its own line (line 2 + i for link i).
  const auto chain = [](int links) {
    std::string text = "<robot name=\"r\">\n";
    for (int i = 0; i < links; ++i) text += "<link name=\"l" + std::to_string(i) + "\"/>\n";
    for (int i = 1; i < links; ++i)
      text += "<joint name=\"j" + std::to_string(i) + "\" type=\"fixed\"><parent link=\"l" + std::to_string(i - 1) +
              "\"/><child link=\"l" + std::to_string(i) + "\"/></joint>\n";
    return text + "</robot>";
  };
  // `joints` continuous joints on the root, each after the first mimicking the one before.
  const auto mimics = [](int joints) {
    std::string text = "<robot name=\"r\"><link name=\"root\"/>\n";
    for (int i = 0; i < joints; ++i) {
      const std::string n = std::to_string(i);
      text += "<link name=\"l" + n + "\"/><joint name=\"j" + n +
              "\" type=\"continuous\"><parent link=\"root\"/>"
              "<child link=\"l" +
              n + "\"/>" + (i > 0 ? "<mimic joint=\"j" + std::to_string(i - 1) + "\" offset=\"0.5\"/>" : "") +
              "</joint>\n";
    }
    return text + "</robot>";
  };
  std::string nested = "<robot name=\"r\"><link name=\"a\"/>\n";
  for (int i = 0; i < 40000; ++i) nested += "<x>";
  struct TRow {
    const char* name;
    std::string text;
    std::string message;
  } rows[] = {
      {"40,000 nested elements", nested + "</robot>", "r.urdf:2: elements nested deeper than 256 levels"},
      {"a chain as deep as allowed", chain(cMaxBoneDepth), "no error"},
      {"a chain one link deeper", chain(cMaxBoneDepth + 1),
       "r.urdf:" + std::to_string(2 + cMaxBoneDepth) + ": link \"l" + std::to_string(cMaxBoneDepth) +
           "\" is nested deeper than " + std::to_string(cMaxBoneDepth) + " links"},
      {"30,000 joints mimicking one another", mimics(30000), "no error"},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(LoadError("r.urdf", row.text), row.message);
  }
  // The last of the mimicking joints is at its leader's value plus the offset, 29,999 times over
  // (sums of halves, exact in double precision).
  TGLActor actor;
  std::istringstream stream(mimics(30000));
  actor.LoadModelStream("r.urdf", stream);
  EXPECT_EQ(actor.MeshSkeleton().Joints.back().Value, 0.5 * 29999);
}

}  // namespace
