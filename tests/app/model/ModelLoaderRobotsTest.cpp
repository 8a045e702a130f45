// URDF robots and glTF characters in the real window on a real X server: the robot's arm turns
// when its joint's motor is sent and comes back at 127, the motor panel names the joints with
// their angles, a glTF animation's frames change the picture, and the program's starter map.
#include "AppTest.h"
#include "FormTest.h"
#include "ErrorBar.h"
#include "ModelLoader.h"
#include "MotorPanel.h"
#include "Unit1.h"

#include <QImage>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>
#include <QFile>
#include <QWindow>

#include <numbers>
#include <vector>

#include "Scene/Actor.h"
#include "Scene/ActorAnimation.h"
#include "Skeleton/Skeleton.h"
#include "Skeleton/SkeletonBone.h"

namespace {

const QString cFixtures = QStringLiteral(TOLVAY_SOURCE_DIR "/tests/Source/FileFormats/fixtures");
const QString cArm = cFixtures + QStringLiteral("/robots/arm_description/urdf/arm.urdf");

class RobotModelTest : public testing::Test {
protected:
  void SetUp() override { TOLVAY_REQUIRE_X_DISPLAY(); }
};

}  // namespace

TEST_F(RobotModelTest, TheArmTurnsWithItsMotorAndComesBackAtCentre) {
  TFormQMTR001 form(NoChannel);
  ASSERT_TRUE(form.ModelLoader().Open({cArm, {}, {}}));
  ASSERT_TRUE(ShowAndWait(form));
  EXPECT_EQ(form.ModelLoader().ErrorBar().Message(), "");
  const TMotorMap& map = form.ModelLoader().MotorMap();
  EXPECT_EQ(map[0].Description, "joint shoulder");
  EXPECT_EQ(map[1].Description, "joint slide");
  EXPECT_EQ(form.MotorPanel->Description(0),
            QStringLiteral("joint shoulder: %1°").arg(QLocale().toString(0.0, 'f', 1)));

  const QImage rest = ViewPicture(form);
  form.ApplyMotorCommand(0, 200);  // 73 steps of 2/127 radians: the limit of 2 radians is 127 steps below 127
  EXPECT_EQ(form.MotorPanel->Description(0),
            QStringLiteral("joint shoulder: %1°").arg(QLocale().toString(65.9, 'f', 1)));
  const QImage turned = ViewPicture(form);
  EXPECT_GT(DifferingPixels(turned, rest), 100);
  form.ApplyMotorCommand(1, 255);  // the slider out to its limit
  EXPECT_EQ(form.MotorPanel->Description(1),
            QStringLiteral("joint slide: %1 mm").arg(QLocale().toString(100.0, 'f', 1)));
  EXPECT_GT(DifferingPixels(ViewPicture(form), turned), 10);
  form.ApplyMotorCommand(1, 127);
  form.ApplyMotorCommand(0, 127);
  EXPECT_EQ(DifferingPixels(ViewPicture(form), rest), 0);
}

// The bones' animation of an arm, and one that moves only morph target weights, played in the
// window: at 0, ½ and 1 s the pose is the one worked by hand ("wave" turns the upper joint from 0
// to 90° about its z in a second, "blink" takes both morph weights from 0 to 1 in a second), and
// the picture at the end is another than at the start.
TEST_F(RobotModelTest, AGltfAnimationShowsThePoseOfItsTimeInEachFrame) {
  const struct {
    const char* file;
    const char* animation;
    const char* bone;  // the turned bone, or none for the morph weights
    double atHalf, atEnd;
  } rows[] = {{"/gltf/arm.gltf", "wave", "upper", std::numbers::pi / 4, std::numbers::pi / 2},
              {"/gltf/morph.gltf", "blink", nullptr, 0.5, 1}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file);
    TFormQMTR001 form(NoChannel);
    ASSERT_TRUE(form.ModelLoader().Open({cFixtures + QString::fromUtf8(row.file), {}, {}}));
    ASSERT_TRUE(ShowAndWait(form));
    EXPECT_EQ(form.ModelLoader().ErrorBar().Message(), "");
    EXPECT_TRUE(form.ModelLoader().MissingTextures().isEmpty());
    TGLActor& actor = *form.Actor1;
    ASSERT_EQ(actor.Animations().Count(), 1);
    const TActorAnimation& played = actor.Animations().Items(0);
    EXPECT_EQ(played.Name, row.animation);
    ASSERT_EQ(played.EndFrame() - played.StartFrame(), 30);  // a second at 30 frames a second
    // Played as the actor plays any animation: its frames through the actor's frame window.
    actor.Reference = aarSkeleton;
    actor.SetStartFrame(played.StartFrame());
    actor.SetEndFrame(played.EndFrame());
    TSkeleton& skeleton = actor.MeshSkeleton();
    // What the window shows of the animation: the bone's turn about z (its other angles 0), or
    // the morph weight (both alike).
    const auto shown = [&] {
      const TSkeletonFrame& pose = skeleton.CurrentPose();
      if (row.bone != nullptr) {
        const TAffine3f angles = pose.BoneRotations[skeleton.RootBoneList().FindBoneByName(row.bone)->Id];
        EXPECT_EQ(angles.x, 0);
        EXPECT_EQ(angles.y, 0);
        return static_cast<double>(angles.z);
      }
      if (pose.MorphWeights.size() != 2) {
        ADD_FAILURE() << pose.MorphWeights.size() << " morph weights";
        return -1.0;
      }
      EXPECT_EQ(pose.MorphWeights[1], pose.MorphWeights[0]);
      return static_cast<double>(pose.MorphWeights[0]);
    };
    // Each frame is posed as it is drawn. Angles kept in single precision; the weights are
    // binary fractions, exact.
    actor.SetCurrentFrame(played.StartFrame());
    const QImage first = ViewPicture(form);
    EXPECT_EQ(shown(), 0);
    actor.SetCurrentFrame(played.StartFrame() + 15);
    ViewPicture(form);
    EXPECT_NEAR(shown(), row.atHalf, 1e-6);
    actor.SetCurrentFrame(played.EndFrame());
    const QImage last = ViewPicture(form);
    EXPECT_NEAR(shown(), row.atEnd, 1e-6);
    EXPECT_GT(DifferingPixels(last, first), 100);
  }
}

// Robots with meshes that are not there: the amber bar counts the files (each once, however
// many links name it), names the first, and says where else to look; a robot with nothing left
// to draw is not what was asked for.
TEST_F(RobotModelTest, MissingMeshesAreNamedInTheBar) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const auto write = [&](const QString& name, const std::string& links) {
    QFile file(folder.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(("<robot name=\"r\">" + links + "</robot>\n").c_str());
  };
  const auto link = [](const std::string& name, const std::string& geometry) {
    return "<link name=\"" + name + "\"><visual><geometry>" + geometry + "</geometry></visual></link>";
  };
  const auto joint = [](const std::string& child) {
    return "<joint name=\"" + child + "\" type=\"fixed\"><parent link=\"a\"/><child link=\"" + child + "\"/></joint>";
  };
  const std::string gone = "<mesh filename=\"package://gone/meshes/base.dae\"/>",
                    other = "<mesh filename=\"arm.stl\"/>";
  write("empty.urdf", link("a", gone) + link("b", other) + link("c", gone) + joint("b") + joint("c"));
  write("partly.urdf", link("a", gone) + link("b", "<box size=\"1 1 1\"/>") + joint("b"));
  const struct {
    const char* file;
    QString bar;
    bool shown;
  } rows[] = {
      {"empty.urdf",
       "2 meshes not found, first: package://gone/meshes/base.dae; look in other folders with --package-path", false},
      {"partly.urdf", "1 mesh not found: package://gone/meshes/base.dae; look in other folders with --package-path",
       true},
  };
  TFormQMTR001 form(NoChannel);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file);
    ASSERT_TRUE(form.ModelLoader().Open({folder.filePath(row.file), {}, {}}));
    EXPECT_TRUE(form.ModelLoader().ErrorBar().IsWarning());
    EXPECT_EQ(form.ModelLoader().ErrorBar().Message(), row.bar);
    EXPECT_EQ(form.ModelLoader().ShowsWhatWasAsked(), row.shown);
  }
  ASSERT_TRUE(form.ModelLoader().Open({cArm, {}, {}}));
  EXPECT_EQ(form.ModelLoader().ErrorBar().Message(), "");
  EXPECT_TRUE(form.ModelLoader().ShowsWhatWasAsked());

  // The program run for a screenshot fails for the robot that draws nothing, and not for the
  // one that draws its box.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file);
    QProcess viewer;
    viewer.start(TOLVAY_PATH, {"--model", folder.filePath(row.file), "--screenshot", folder.filePath("shot.png"),
                               "--quit-after", "0.5"});
    ASSERT_TRUE(viewer.waitForFinished(120000));
    EXPECT_EQ(viewer.exitCode(), row.shown ? 0 : 1);
    const QString errors = viewer.readAllStandardError();
    EXPECT_EQ(errors.contains(QStringLiteral("tolvay: empty.urdf: nothing to draw: ") + row.bar), !row.shown)
        << errors.toStdString();
  }
}

// A description with xacro macros is a model like any other: --xacro-arg sets its arguments and
// --package-path where $(find) looks; its starter map drives its joints.
TEST(RobotModelProgram, XacroModelsTakeTheirArguments) {
  const QString rover = cFixtures + QStringLiteral("/xacro/rover_description/urdf/rover.urdf.xacro");
  QProcess tolvay;
  tolvay.start(TOLVAY_PATH,
               {"--print-motors", "--model", rover, "--xacro-arg", "wheel_count:=2", "--xacro-arg=prefix:=r1_"});
  ASSERT_TRUE(tolvay.waitForFinished(60000));
  EXPECT_EQ(tolvay.exitCode(), 0) << tolvay.readAllStandardError().toStdString();
  const QString map = tolvay.readAllStandardOutput();
  for (const char* joint : {"r1_left_front_wheel_joint", "r1_right_front_wheel_joint", "r1_arm_joint"})
    EXPECT_TRUE(map.contains(QStringLiteral("\"joint\": \"%1\"").arg(QLatin1String(joint)))) << joint;
  EXPECT_FALSE(map.contains(QStringLiteral("rear"))) << map.toStdString();
  // The arm's limits, −π/2 and 3π/4, leave its zero inside: 127 is the zero, 255 the upper limit.
  EXPECT_TRUE(map.contains(QStringLiteral("\"motor\": 2, \"joint\": \"r1_arm_joint\", \"factor\": 1.5")))
      << map.toStdString();

  QProcess bad;
  bad.start(TOLVAY_PATH, {"--print-motors", "--model", rover, "--xacro-arg", "wheel_count"});
  ASSERT_TRUE(bad.waitForFinished(60000));
  EXPECT_EQ(bad.exitCode(), 2);
  EXPECT_EQ(bad.readAllStandardError(),
            "tolvay: --xacro-arg 'wheel_count': expected NAME:=VALUE\nTry 'tolvay --help'.\n");
  QProcess elsewhere;
  elsewhere.start(TOLVAY_PATH, {"--print-motors", "--model", rover, "--package-path", cFixtures + "/robots"});
  ASSERT_TRUE(elsewhere.waitForFinished(60000));
  EXPECT_EQ(elsewhere.exitCode(), 1);
  EXPECT_TRUE(
      elsewhere.readAllStandardError().contains("rover.urdf.xacro:10: package \"rover_description\" not found"));
}

TEST(RobotModelProgram, PrintMotorsWritesTheRobotsStarterMap) {
  QProcess tolvay;
  tolvay.start(TOLVAY_PATH, {"--print-motors", "--model", cArm});
  ASSERT_TRUE(tolvay.waitForFinished(60000));
  EXPECT_EQ(tolvay.exitCode(), 0) << tolvay.readAllStandardError().toStdString();
  EXPECT_EQ(tolvay.readAllStandardOutput().toStdString(),
            "{\n  \"motors\": [\n"
            "    {\"motor\": 0, \"joint\": \"shoulder\", \"factor\": 1.2832650529614238, \"neutral\": 1500, \"range\": "
            "476.25, \"min\": 500, \"max\": 2500, \"description\": \"joint shoulder\"},\n"
            "    {\"motor\": 1, \"joint\": \"slide\", \"metresPerStep\": 0.00078125, \"neutral\": 1500, \"range\": "
            "476.25, \"min\": 500, \"max\": 2500, \"description\": \"joint slide\"},\n"
            "    {\"motor\": 2, \"joint\": \"grip\", \"factor\": 0.6416325264807119, \"neutral\": 1500, \"range\": "
            "476.25, \"min\": 500, \"max\": 2500, \"description\": \"joint grip\"}\n"
            "  ]\n}\n");
  QProcess broken;
  broken.start(TOLVAY_PATH, {"--model", cFixtures + "/gltf/make-fixtures.py.urdf", "--print-motors"});
  ASSERT_TRUE(broken.waitForFinished(60000));
  EXPECT_EQ(broken.exitCode(), 1);
  EXPECT_TRUE(broken.readAllStandardError().startsWith("tolvay: File not found"));
}

// A glTF character without a map is driven by its bones by name (three motors per bone, then
// the positions), not by the figure's table, whose motor 20 would turn the whole character.
TEST_F(RobotModelTest, AGltfCharacterWithoutAMapGetsItsStarterMap) {
  TFormQMTR001 form(NoChannel);
  ASSERT_TRUE(form.ModelLoader().Open({cFixtures + QStringLiteral("/gltf/arm.gltf"), {}, {}}));
  ASSERT_TRUE(ShowAndWait(form));
  const TMotorMap& map = form.ModelLoader().MotorMap();
  const struct {
    int motor;
    const char* description;
  } rows[] = {{0, "bone root, about x"}, {5, "bone lower, about z"}, {14, "bone prop, about z"},
              {15, "position X"},        {17, "position Z"},         {20, "unused"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.motor);
    EXPECT_EQ(map[row.motor].Description, row.description);
  }
  EXPECT_TRUE(map.RestRelative);
  const std::vector<std::uint32_t> rest = PoseBits(form);
  form.ApplyMotorCommand(20, 200);
  EXPECT_EQ(PoseBits(form), rest);
  const QImage before = ViewPicture(form);
  form.ApplyMotorCommand(5, 200);  // the lower bone (id 1) about z
  std::vector<std::uint32_t> bent = PoseBits(form);
  EXPECT_NE(bent[1 * 3 + 2], rest[1 * 3 + 2]);
  bent[1 * 3 + 2] = rest[1 * 3 + 2];
  EXPECT_EQ(bent, rest);
  EXPECT_GT(DifferingPixels(ViewPicture(form), before), 20);
}

// What a character's file has that is not read is named in the amber bar over the model.
TEST_F(RobotModelTest, WhatAGltfFileLeavesOutIsNamedInTheBar) {
  TFormQMTR001 form(NoChannel);
  ASSERT_TRUE(form.ModelLoader().Open({cFixtures + QStringLiteral("/gltf/colours-uv.gltf"), {}, {}}));
  ASSERT_TRUE(ShowAndWait(form));
  EXPECT_TRUE(form.ModelLoader().ErrorBar().IsWarning());
  EXPECT_EQ(form.ModelLoader().ErrorBar().Message(),
            "left out: colours-uv.gltf: the glTF extension KHR_materials_emissive_strength is left out");
}

// A file of one mesh dropped on the window (or given with --model) shows as a rigid model.
TEST_F(RobotModelTest, AMeshFileShowsAsARigidModel) {
  TFormQMTR001 form(NoChannel);
  ASSERT_TRUE(form.ModelLoader().Open({cFixtures + QStringLiteral("/mesh/two-parts.obj"), {}, {}}));
  ASSERT_TRUE(ShowAndWait(form));
  EXPECT_EQ(form.ModelLoader().ErrorBar().Message(), "");
  EXPECT_FALSE(form.ModelLoader().IsBuiltInFigure());
  EXPECT_EQ(form.Actor1->MeshObjectList().Count(), 1);
}

// A file of a format the window does not read is refused with the formats it reads.
TEST_F(RobotModelTest, AFileOfAnotherFormatIsRefusedWithTheFormatsRead) {
  TFormQMTR001 form(NoChannel);
  EXPECT_FALSE(form.ModelLoader().Open({cFixtures + QStringLiteral("/mesh/character.fbx"), {}, {}}));
  EXPECT_EQ(form.ModelLoader().ErrorBar().Message(), "character.fbx: not a model file this program reads (it reads "
                                                     ".dae, .glb, .glsm, .gltf, .obj, .ply, .smd, .stl, .urdf, "
                                                     ".xacro)");
}
