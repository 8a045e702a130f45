// tolvay-smd on URDF robots and glTF characters, as users run it: the real program in a child
// process on the readers' fixtures.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Scene/Actor.h"
#include "Mesh/MeshObject.h"
#include "Skeleton/Skeleton.h"
#include "Skinning/SkeletonMeshObject.h"
#include "ToolRun.h"
#include "support/Tolerance.h"
#include "support/TestFiles.h"

namespace {

namespace fs = std::filesystem;

// Runs the tool in a child process through RunSmd and compares its exit status, standard output
// and standard error with literal text. Tests that only read run in the fixtures folder, so the
// relative names they pass come back unchanged in the messages. Tests that need their own input or
// output make a TTestFolder and either run the tool there or hand it a path inside it. Where text
// alone cannot settle the matter, as after a conversion, the result is read back with info or
// loaded into TGLActor in this process.
const fs::path cFixtures = fs::path(TOLVAY_SOURCE_DIR) / "tests/Source/FileFormats/fixtures";

// Relative names in the arguments count from the given folder. A test that wrote its own files
// must pass that folder, or the tool looks for them among the fixtures.
TResult RunSmd(const std::vector<std::string>& arguments, const fs::path& folder = cFixtures) {
  return RunTool(arguments, folder);
}

TEST(TolvaySmdFormats, InfoListsARobotsJointsWithTypesAxesAndLimits) {
  const TResult result = RunSmd({"info", "robots/arm_description/urdf/arm.urdf"});
  EXPECT_EQ(result.ExitCode, 0) << result.Errors;
  // Five joints go with the six bones expected below, one for each link named here. The mimic line
  // gives a factor and an offset: with grip at 0.5 the mirror stands at 0.5 x -1 + 0.1 = -0.4.
  const std::string joints = "joints: 5\n"
                             "  \"shoulder\": revolute, base_link -> upper_link, axis 0 0 1, limits -2 to 2 rad\n"
                             "  \"slide\": prismatic, upper_link -> slider, axis 1 0 0, limits 0 to 0.1 m\n"
                             "  \"grip\": revolute, slider -> finger, axis 0 0 1, limits -1 to 1 rad\n"
                             "  \"grip_mirror\": revolute, slider -> finger_mirror, axis 0 0 1, limits -1 to 1 rad, "
                             "mimics \"grip\" x -1 + 0.1\n"
                             "  \"cam_mount\": fixed, slider -> wrist_cam\n";
  // Nine characters are exactly the first line with its line break; what lies between it and the
  // joints is left open.
  EXPECT_EQ(result.Output.substr(0, 9), "bones: 6\n");
  // Guards the subtraction below: the sizes are unsigned, so a shorter output would wrap round and
  // substr would throw instead of reporting a failure.
  ASSERT_GE(result.Output.size(), joints.size());
  EXPECT_EQ(result.Output.substr(result.Output.size() - joints.size()), joints);
  const TResult json = RunSmd({"info", "robots/arm_description/urdf/arm.urdf", "--json"});
  // The JSON gives the limits as bare numbers, without the rad or m of the text. The match starts
  // at the array's opening bracket, so shoulder must also be its first entry.
  EXPECT_NE(json.Output.find(",\"joints\":[{\"name\":\"shoulder\",\"type\":\"revolute\",\"parent\":\"base_link\","
                             "\"child\":\"upper_link\",\"axis\":[0,0,1],\"lower\":-2,\"upper\":2}"),
            std::string::npos)
      << json.Output;
}

// The totals follow from the parts: 4 + 1 triangles make 5, and frames 1 to 31 of the animation
// leave frame 0 outside it, which gives 32.
TEST(TolvaySmdFormats, InfoShowsACharactersMeshesMaterialsAndAnimations) {
  const TResult result = RunSmd({"info", "gltf/arm.gltf"});
  EXPECT_EQ(result.ExitCode, 0) << result.Errors;
  EXPECT_EQ(result.Output, "bones: 5\nframes: 32\nmesh objects: 2\n"
                           "  mesh object 0: 5 vertices, 1 face groups\n    \"gltf/checker.png\": 4 triangles\n"
                           "  mesh object 1: 3 vertices, 1 face groups\n    \"paint\": 1 triangles\n"
                           "triangles: 5\nanimations: 1\n  \"wave\": frames 1 to 31\n");
}

// A missing mesh is a warning and the robot still reads, while broken XML or a glTF without a
// scene is an error. The exit status covers the whole run, so one broken file among several is
// enough for 1.
TEST(TolvaySmdFormats, CheckNamesWhatIsLeftOutAndWhatIsBroken) {
  const TTestFolder scratch("smd-formats");
  const fs::path& folder = scratch.Path();
  std::ofstream(folder / "robot.urdf") << "<robot name=\"r\">\n  <link name=\"a\">\n"
                                          "    <visual><geometry><mesh filename=\"gone.stl\"/></geometry></visual>\n"
                                          "  </link>\n</robot>\n";
  std::ofstream(folder / "broken.urdf") << "<robot name=\"r\">\n<link name=\"a\">\n<foo></robot>";
  std::ofstream(folder / "broken.gltf") << "{\"asset\": {\"version\": \"2.0\"}, \"scenes\": []}";
  const TResult result = RunSmd({"check", "robot.urdf", "broken.urdf", "broken.gltf"}, folder);
  EXPECT_EQ(result.ExitCode, 1);
  // Verdicts come in the order of the arguments, with a file's warnings straight after its own
  // verdict. The glTF message carries no line number.
  EXPECT_EQ(result.Output, "robot.urdf: ok\n"
                           "robot.urdf:3: warning: mesh \"gone.stl\" of link \"a\" not found (looked for gone.stl)\n"
                           "broken.urdf:3: broken XML: Error reading end tag.\n"
                           "broken.gltf: no scene\n");
  // Run alone, the robot shows that its warning does not raise the exit status; the 1 above came
  // from the broken files.
  EXPECT_EQ(RunSmd({"check", "robot.urdf"}, folder).ExitCode, 0);
  // A character's morph target animation (read) and an extension it uses but does not need.
  const TResult gltf = RunSmd({"check", "gltf/morph.gltf", "gltf/colours-uv.gltf"});
  EXPECT_EQ(gltf.ExitCode, 0);
  EXPECT_EQ(gltf.Output,
            "gltf/morph.gltf: ok\n"
            "gltf/colours-uv.gltf: ok\n"
            "gltf/colours-uv.gltf: warning: the glTF extension KHR_materials_emissive_strength is left out\n");
}

// convert writes glTF 2.0 that the reader takes back: the figure with its walk.
TEST(TolvaySmdFormats, ConvertWritesGltf) {
  const TTestFolder scratch("smd-formats");
  const fs::path folder = scratch / "convert";
  fs::create_directories(folder);
  // The tool runs in the scratch folder, so the inputs need their full paths, while the target is
  // a bare name and lands in that folder.
  const std::string assets = TOLVAY_SOURCE_DIR "/assets/";
  for (const char* target : {"figure.gltf", "figure.glb"}) {
    SCOPED_TRACE(target);
    const TResult convert = RunSmd({"convert", assets + "quodril.smd", assets + "walkhm.smd", target}, folder);
    EXPECT_EQ(convert.ExitCode, 0) << convert.Errors;
    const TResult info = RunSmd({"info", target}, folder);
    EXPECT_EQ(info.ExitCode, 0) << info.Errors;
    // The 27 characters take in the first two lines, ten each, and the first seven of the mesh
    // object line, so the number of mesh objects stays open.
    EXPECT_EQ(info.Output.substr(0, 27), "bones: 27\nframes: 3\nmesh ob") << info.Output;
    // The animations keep their names (the SMD files' paths without extension).
    EXPECT_NE(info.Output.find("animations: 2\n"), std::string::npos) << info.Output;
    // Frames count from 0, so with three frames in the file the walk is the last one alone. The
    // search begins inside the name because a folder path stands before it.
    EXPECT_NE(info.Output.find("walkhm\": frames 2 to 2\n"), std::string::npos) << info.Output;
  }
}

// Meshes of a package kept apart from the description are found through --package-path, in
// every command, and each folder given is looked in, in order.
TEST(TolvaySmdFormats, PackagePathFindsMeshesElsewhere) {
  const TTestFolder scratch("smd-formats");
  const fs::path folder = scratch / "package-path";
  fs::create_directories(folder / "robot");
  // Stays empty: given as the first package folder below, it makes the search fail there and go on
  // to the next.
  fs::create_directories(folder / "first");
  std::ofstream(folder / "robot/robot.urdf")
      << "<robot name=\"r\">\n  <link name=\"a\">\n"
         "    <visual><geometry><mesh filename=\"package://arm_description/meshes/upper.stl\"/></geometry></visual>\n"
         "  </link>\n</robot>\n";
  // The folder that holds the package, not the package itself: the package name in the URL is the
  // next part of the path, giving robots/arm_description/meshes/upper.stl.
  const std::string packages = (cFixtures / "robots").string();
  const TResult without = RunSmd({"check", "robot/robot.urdf"}, folder);
  EXPECT_NE(
      without.Output.find("robot/robot.urdf:3: warning: mesh \"package://arm_description/meshes/upper.stl\" of link "
                          "\"a\" not found"),
      std::string::npos)
      << without.Output;
  // Covers the option after the file with a separate value, and before the file with an equals
  // sign and two folders.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"check", "robot/robot.urdf", "--package-path", packages},
        {"check", "--package-path=first", "--package-path=" + packages, "robot/robot.urdf"}}) {
    const TResult found = RunSmd(arguments, folder);
    // Comparing the whole output also proves that the warning seen without the option is gone.
    EXPECT_EQ(found.Output, "robot/robot.urdf: ok\n");
    EXPECT_EQ(found.ExitCode, 0) << found.Errors;
  }
  const TResult info = RunSmd({"info", "robot/robot.urdf", "--package-path", packages}, folder);
  EXPECT_EQ(info.ExitCode, 0) << info.Errors;
  EXPECT_NE(info.Output.find("1 triangles"), std::string::npos) << info.Output;
  EXPECT_EQ(info.Errors, "");
  // As the last argument the option has no value left to take, which is a usage error with the
  // hint about --help.
  const TResult bare = RunSmd({"info", "robot/robot.urdf", "--package-path"}, folder);
  EXPECT_EQ(bare.ExitCode, 1);
  EXPECT_EQ(bare.Errors,
            "tolvay-smd: option --package-path needs a folder\nTry 'tolvay-smd --help' for more information.\n");
}

// expand prints the URDF of a description with xacro macros, its arguments as given; info and
// check read .xacro files too; what is wrong is named with the file and line it is in.
TEST(TolvaySmdFormats, ExpandPrintsTheURDFOfAnXacroDescription) {
  const std::string rover = "xacro/rover_description/urdf/rover.urdf.xacro";
  // One argument is given as a separate word and one after an equals sign; both forms must reach
  // the description.
  const TResult expanded = RunSmd({"expand", rover, "--xacro-arg", "with_camera:=false", "--xacro-arg=prefix:=x_"});
  ASSERT_EQ(expanded.ExitCode, 0) << expanded.Errors;
  const std::string head = "<?xml version=\"1.0\"?>\n<robot name=\"x_rover\">\n";
  EXPECT_EQ(expanded.Output.substr(0, head.size()), head);
  // The prefix must appear in the joint's name and in both link references, or the joint would
  // point at links that do not exist. The pitch is minus 30 degrees in radians, printed to full
  // double precision.
  EXPECT_NE(
      expanded.Output.find(
          "  <joint name=\"x_arm_joint\" type=\"revolute\">\n    <parent link=\"x_base_link\"/>\n"
          "    <child link=\"x_arm_link\"/>\n    <origin xyz=\"0.15 0 0.075\" rpy=\"0 -0.5235987755982988 0\"/>\n"),
      std::string::npos)
      << expanded.Output;
  // The description was expanded with with_camera false, so not even a name or a comment about the
  // camera may remain.
  EXPECT_EQ(expanded.Output.find("camera"), std::string::npos);
  // No arguments are passed here, so the description has to read with its own defaults.
  const TResult info = RunSmd({"info", rover});
  EXPECT_EQ(info.ExitCode, 0) << info.Errors;
  EXPECT_NE(info.Output.find("joints: 6\n"), std::string::npos) << info.Output;
  EXPECT_EQ(RunSmd({"check", rover}).Output, rover + ": ok\n");

  const TTestFolder scratch("smd-formats");
  const fs::path folder = scratch / "expand";
  fs::create_directories(folder);
  std::ofstream(folder / "bad.xacro") << "<robot name=\"r\" xmlns:xacro=\"http://www.ros.org/wiki/xacro\">\n"
                                         "  <link name=\"${missing}\"/>\n</robot>\n";
  const TResult bad = RunSmd({"expand", "bad.xacro"}, folder);
  EXPECT_EQ(bad.ExitCode, 1);
  // A failed expansion prints nothing on standard output, so no partial document reaches a
  // redirected file.
  EXPECT_EQ(bad.Output, "");
  EXPECT_EQ(bad.Errors, "bad.xacro:2: property \"missing\" is not defined\n");
  // The file is the same bad one, yet the argument is what gets reported: it has = where := is
  // needed.
  const TResult usage = RunSmd({"expand", "bad.xacro", "--xacro-arg", "x=1"}, folder);
  EXPECT_EQ(usage.ExitCode, 1);
  EXPECT_EQ(usage.Errors, "tolvay-smd: invalid xacro argument 'x=1' (expected NAME:=VALUE)\nTry 'tolvay-smd --help' "
                          "for more information.\n");
}

// The upper link's triangle turned to the shoulder's limit of 2 radians by motor 0 at 255: its
// first corner (0.1, 0.5, 0.1) turns about z.
TEST(TolvaySmdFormats, PoseDrivesARobotsJointsInTheFilesOrder) {
  const TResult rest = RunSmd({"pose", "robots/arm_description/urdf/arm.urdf"});
  const TResult turned = RunSmd({"pose", "robots/arm_description/urdf/arm.urdf", "--motor", "0=255"});
  ASSERT_EQ(turned.ExitCode, 0) << turned.Errors;
  // Counts lines from 0 and returns one without its line break. The text must have more than index
  // lines.
  auto line = [](const std::string& text, int index) {
    size_t start = 0;
    for (int i = 0; i < index; ++i) start = text.find('\n', start) + 1;
    return text.substr(start, text.find('\n', start) - start);
  };
  // Vertices 0..23 are the base's box, 24 the first corner of the upper link's triangle.
  float x, y, z;
  // Reads the position, the first three numbers of the line. It has to be an ASSERT, because x, y
  // and z hold no value if the reading fails.
  ASSERT_EQ(std::sscanf(line(rest.Output, 24).c_str(), "%f %f %f", &x, &y, &z), 3);
  EXPECT_TRUE(Near({x, y, z}, {0.1f, 0.5f, 0.1f}, 1e-6f));
  ASSERT_EQ(std::sscanf(line(turned.Output, 24).c_str(), "%f %f %f", &x, &y, &z), 3);
  // With cos 2 = -0.416 and sin 2 = 0.909 the corner goes to about (-0.496, -0.117), and z stays
  // 0.1.
  const float c = std::cos(2.0f), s = std::sin(2.0f);
  EXPECT_TRUE(Near({x, y, z}, {0.1f * c - 0.5f * s, 0.1f * s + 0.5f * c, 0.1f}, 1e-6f));
  EXPECT_EQ(line(turned.Output, 0), line(rest.Output, 0));  // the base does not move
}

// rest-motion keys what the viewer's map of the model drives at rest: a robot's joints at their
// zero (127), a character's bones about each axis and then its position motors.
TEST(TolvaySmdFormats, RestMotionKeysTheModelsRestPose) {
  const TResult robot = RunSmd({"rest-motion", "robots/arm_description/urdf/arm.urdf"});
  ASSERT_EQ(robot.ExitCode, 0) << robot.Errors;
  // Three motors for five joints: grip_mirror follows grip and cam_mount is fixed, so neither has
  // a motor of its own.
  EXPECT_EQ(robot.Output, "motion 1\nkey 0 0=127 1=127 2=127\n");
  const TResult character = RunSmd({"rest-motion", "gltf/arm.gltf"});
  ASSERT_EQ(character.ExitCode, 0) << character.Errors;
  // Eighteen motors: five bones with three axes take 0 to 14, and the position motors take 15 to
  // 17.
  EXPECT_EQ(character.Output, "motion 1\nkey 0 0=127 1=127 2=127 3=127 4=127 5=127 6=127 7=127 8=127 9=127 10=127 "
                              "11=127 12=127 13=127 14=127 15=127 16=127 17=127\n");
  const TResult none = RunSmd({"rest-motion", "robots/arm_description/urdf/arm.urdf", "gltf/arm.gltf"});
  EXPECT_EQ(none.ExitCode, 1);
  EXPECT_NE(none.Errors.find("rest-motion needs exactly one model file"), std::string::npos) << none.Errors;
}

// convert writes the glTF character as SMD text that reads back with every vertex where the
// glTF reader put it, to the 4 decimals written, and its weights to 6.
TEST(TolvaySmdFormats, ConvertWritesAGlbCharacterAsSMD) {
  const TTestFolder scratch("smd-formats");
  // The tool in the fixtures folder and this process both open the file, so the path has to hold
  // from either.
  const fs::path out = scratch / "arm.smd";
  const TResult result = RunSmd({"convert", "gltf/arm.glb", out.string()});
  ASSERT_EQ(result.ExitCode, 0) << result.Errors;
  TGLActor glb, smd;
  glb.LoadModelFile((cFixtures / "gltf/arm.glb").string());
  smd.LoadModelFile(out.string());
  // The SMD comes back as one mesh object, in which the vertices of the source's mesh objects are
  // looked up. A cast to a reference throws if the object has no skin.
  const auto& written = dynamic_cast<const TSkeletonMeshObject&>(*smd.MeshObjectList().Items(0));
  int matched = 0;
  for (int m = 0; m < glb.MeshObjectList().Count(); ++m) {
    const auto& source = dynamic_cast<const TSkeletonMeshObject&>(*glb.MeshObjectList().Items(m));
    for (int v = 0; v < source.VertexList().Count(); ++v)
      for (int w = 0; w < written.VertexList().Count(); ++w)
        if (Near(written.VertexList()[w], source.VertexList()[v], 0.5e-4f)) {
          // The tolerance is half a unit of the fourth decimal, the most that rounding can move a
          // coordinate. The break below makes a source vertex count once, even if several written
          // ones lie there.
          ++matched;
          for (int k = 0; k < source.BindingsPerVertex(); ++k) {
            // A slot of weight 0 moves nothing, so its bone number may differ. The others are
            // compared slot by slot, which means their order must survive too.
            if (source.BoneBindings(v)[static_cast<size_t>(k)].BoneWeight == 0) continue;
            EXPECT_EQ(written.BoneBindings(w)[static_cast<size_t>(k)].BoneId,
                      source.BoneBindings(v)[static_cast<size_t>(k)].BoneId);
            EXPECT_NEAR(written.BoneBindings(w)[static_cast<size_t>(k)].BoneWeight,
                        source.BoneBindings(v)[static_cast<size_t>(k)].BoneWeight, 0.5e-6f);
          }
          break;
        }
  }
  // Without this count the loops would pass even if no vertex were found. Eight is 5 + 3, the
  // vertices info lists for the same character as .gltf.
  EXPECT_EQ(matched, 8);
  EXPECT_EQ(smd.MeshSkeleton().PoseFrames().Count(), 32);
  fs::remove(out);
}

}  // namespace
