// tolvay-smd as users run it: the real program in a child process, in a folder of real files,
// its standard output, standard error and exit status checked, its results compared with the
// libraries it is built from.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "Scene/Actor.h"
#include "Motors/MotorDispatch.h"
#include "FileFormats/SMD/GLFileSMD.h"
#include "Mesh/MeshObject.h"
#include "Skeleton/Skeleton.h"
#include "Skinning/SkeletonMeshObject.h"
#include "ToolRun.h"
#include "support/SmdCorpus.h"
#include "support/TestFiles.h"

namespace {

namespace fs = std::filesystem;

// Runs the tool in a folder made afresh for the test and compares its output, errors and exit
// status with literal text or with what the libraries give in this process. The fixture TolvaySmd
// writes a small model and a small animation there and removes the folder afterwards. Most failing
// inputs are cut or edited from the text cModel, so the line numbers in the expected messages are
// counted in that text. Tests on the figure's artwork or the SMD corpus run on those files
// instead.
void WriteFile(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Ends the last line with a line break too, as the tool's output does; an empty list gives an
// empty text.
std::string Lines(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (std::string_view line : lines) text += std::string(line) + "\n";
  return text;
}

// A chain of 22 bones (the joint motors reach up to bone 21), each one unit above its parent,
// and three triangles bound to bones 19, 20 and 21.
std::string ChainModel() {
  std::string text = "version 1\nnodes\n";
  // The parent is the number before, which gives bone 0 the -1 that marks a root.
  for (int b = 0; b < 22; ++b)
    text += std::to_string(b) + " \"b" + std::to_string(b) + "\" " + std::to_string(b - 1) + "\n";
  text += "end\nskeleton\ntime 0\n";
  // The offsets are relative to the parent and along z, so bone b rests at height b.
  for (int b = 0; b < 22; ++b) text += std::to_string(b) + " 0 0 " + (b == 0 ? "0" : "1") + " 0 0 0\n";
  text += "end\ntriangles\n";
  // The vertices lie at their bone's own height, so a turn of the bone moves them about a near
  // centre. For bone 19 the first line is position (1, 0, 19) and normal (1, 0, 0), the third is
  // at height 19.5.
  for (int b : {19, 20, 21}) {
    const std::string z = std::to_string(b);
    text += "skin.bmp\n";
    text += std::to_string(b) + " 1 0 " + z + " 1 0 0 0 0\n";
    text += std::to_string(b) + " 0 1 " + z + " 0 1 0 1 0\n";
    text += std::to_string(b) + " -1 -1 " + z + ".5 0 0 1 1 1\n";
  }
  return text + "end\n";
}

// Tests edit this text by searching for whole lines and expect errors at its line numbers: nodes
// at 3 and 4, the frame at 7 to 9, a.bmp at 12 with its corners at 13 to 15, b.bmp at 16 with 17
// to 19. A line added here shifts those messages. The six corners hold four different vertices,
// since two of the second triangle repeat the first's.
const std::string cModel = Lines({"version 1",
                                  "nodes",
                                  "0 \"root\" -1",
                                  "1 \"child\" 0",
                                  "end",
                                  "skeleton",
                                  "time 0",
                                  "0 1 2 3 0 0 0",
                                  "1 0 0 1 0 0 1.570796",
                                  "end",
                                  "triangles",
                                  "a.bmp",
                                  "0 0 0 0 0 0 1 0 0",
                                  "0 1 0 0 0 0 1 1 0",
                                  "1 0 1 0 0 0 1 0 1",
                                  "b.bmp",
                                  "1 0 1 0 0 0 1 0 1",
                                  "1 1 1 0 0 0 1 1 1",
                                  "0 0 0 0 0 0 1 0 0",
                                  "end"});
const std::string cAnimation =
    Lines({"version 1", "nodes", "end", "skeleton", "time 0", "0 0 0 0 0 0 0", "time 1", "1 0 0 2 0 0 0", "end"});

// Gives a test its own folder with model.smd and walk.smd in it and runs the tool there.
class TolvaySmd : public ::testing::Test {
protected:
  void SetUp() override {
    // The process number and the test's name keep tests that run at the same time out of each
    // other's folders.
    dir_ = fs::temp_directory_path() / ("tolvay-smd-tool-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    WriteFile(dir_ / "model.smd", cModel);
    WriteFile(dir_ / "walk.smd", cAnimation);
  }
  // Runs after a failed ASSERT or a skip as well, so the folder does not stay behind.
  void TearDown() override { fs::remove_all(dir_); }

  // Running in dir_ lets tests pass bare file names, which are then what the messages show.
  TResult Tool(const std::vector<std::string>& arguments) { return RunTool(arguments, dir_); }

  fs::path dir_;
};

// Looks for key words and not the whole text, so the wording around them can change freely.
TEST_F(TolvaySmd, HelpExplainsEveryCommandAndOption) {
  for (const char* help : {"--help", "-h"}) {
    SCOPED_TRACE(help);
    const TResult result = Tool({help});
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_EQ(result.Errors, "");
    for (const char* word :
         {"Usage: tolvay-smd info MODEL", "convert IN", "pose MODEL", "--json", "--lenient", "--textures",
          "--motor MOTOR=VALUE", "rest-motion MODEL", "%.9g", "status 1", "check FILE...", "--max-frame-bytes N",
          "FILE:LINE: message", "1000000 bones", "512 MiB in all decoded"})
      EXPECT_NE(result.Output.find(word), std::string::npos) << word;
  }
  // Help is granted even after a complete command.
  EXPECT_EQ(Tool({"info", "model.smd", "--help"}).ExitCode, 0);
}

TEST_F(TolvaySmd, BadCommandLinesSayWhatIsWrongAndExitWithOne) {
  // Bad commands, wrong numbers of files, options of another command and malformed motor values.
  // In --motor=2=x the first equals sign ends the option's name and the rest is the value.
  // 2147483648 is one more than a signed 32-bit integer holds.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{}, "no command given"},
      {{"show", "model.smd"}, "unknown command 'show'"},
      {{"info"}, "info needs a model file"},
      {{"convert", "model.smd"}, "convert needs an input and an output file"},
      {{"pose", "model.smd", "walk.smd"}, "pose needs exactly one model file"},
      {{"info", "model.smd", "--colour"}, "unknown option '--colour'"},
      {{"convert", "model.smd", "out.smd", "--json"}, "option --json belongs to the info command"},
      {{"pose", "model.smd", "--textures"}, "option --textures belongs to the info command"},
      {{"info", "model.smd", "--motor", "2=3"}, "option --motor belongs to the pose command"},
      {{"pose", "model.smd", "--motor"}, "option --motor needs MOTOR=VALUE"},
      {{"pose", "model.smd", "--motor", "2"}, "invalid motor command '2' (expected MOTOR=VALUE with 32-bit integers)"},
      {{"pose", "model.smd", "--motor=2=x"}, "invalid motor command '2=x' (expected MOTOR=VALUE with 32-bit integers)"},
      {{"pose", "model.smd", "--motor", "2=2147483648"},
       "invalid motor command '2=2147483648' (expected MOTOR=VALUE with 32-bit integers)"},
  };
  for (const auto& [arguments, message] : cases) {
    SCOPED_TRACE(message);
    const TResult result = Tool(arguments);
    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_EQ(result.Output, "");
    // Usage errors start with the program's name and end with the hint; the failures on files in
    // the next test have neither.
    EXPECT_EQ(result.Errors, "tolvay-smd: " + message + "\nTry 'tolvay-smd --help' for more information.\n");
  }
}

TEST_F(TolvaySmd, FailuresPrintTheExactMessageAndExitWithOne) {
  WriteFile(dir_ / "broken.smd", "version 2\nnodes\n");
  WriteFile(dir_ / "model.txt", cModel);
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"info", "missing.smd"}, "File not found: \"missing.smd\""},
      {{"info", "model.smd", "missing.smd"}, "File not found: \"missing.smd\""},
      // Read errors after the file name and the line they concern.
      {{"info", "broken.smd"}, "broken.smd:1: SMD version 1 required"},
      {{"info", "walk.smd"}, "walk.smd:1: SMD is an animation, load model SMD first."},
      {{"info", "model.txt"},
       "model.txt: not a model file this program reads (it reads .dae, .glb, .glsm, .gltf, .obj, .ply, .smd, .stl, "
       ".urdf, .xacro)"},
      {{"info", "model.smd", "--textures"}, "model.smd:12: Could not open file: a.bmp"},
      {{"convert", "model.smd", "out.obj"},
       "Cannot write \"out.obj\": convert writes .smd, .glsm, .gltf and .glb files"},
      {{"convert", "model.smd", "out.fbx"},
       "Cannot write \"out.fbx\": convert writes .smd, .glsm, .gltf and .glb files"},
      {{"pose", "broken.smd"}, "broken.smd:1: SMD version 1 required"},
      {{"info", "model.smd", "--max-frame-bytes", "71"},
       "model.smd:7: pose frames too large: 1 frames of 3 bone entries take 72 bytes, more than the limit of 71"},
  };
  for (const auto& [arguments, message] : cases) {
    SCOPED_TRACE(message);
    const TResult result = Tool(arguments);
    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_EQ(result.Output, "");
    EXPECT_EQ(result.Errors, message + "\n");
  }
  // A refused format must be turned down without leaving an empty file behind.
  EXPECT_FALSE(fs::exists(dir_ / "out.obj"));
}

// The model brings frame 0 and walk.smd the next two, which makes three. Animations are named
// after their files, without the extension. Four vertices for two triangles show that equal
// corners are shared.
TEST_F(TolvaySmd, InfoListsTheModelAndItsAnimations) {
  const TResult result = Tool({"info", "model.smd", "walk.smd"});
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(result.Errors, "");
  EXPECT_EQ(result.Output,
            Lines({"bones: 2", "frames: 3", "mesh objects: 1", "  mesh object 0: 4 vertices, 2 face groups",
                   "    \"a.bmp\": 1 triangles", "    \"b.bmp\": 1 triangles", "triangles: 2", "animations: 2",
                   "  \"model\": frames 0 to 0", "  \"walk\": frames 1 to 2"}));
}

TEST_F(TolvaySmd, InfoAsJsonIsOneObject) {
  // The option stands before the files here and after them further down; both orders are accepted.
  const TResult result = Tool({"info", "--json", "model.smd", "walk.smd"});
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(result.Output,
            "{\"bones\":2,\"frames\":3,\"meshObjects\":[{\"vertices\":4,\"faceGroups\":[{\"material\":\"a.bmp\","
            "\"triangles\":1},{\"material\":\"b.bmp\",\"triangles\":1}]}],\"triangles\":2,\"animations\":[{\"name\":"
            "\"model\",\"start\":0,\"end\":0},{\"name\":\"walk\",\"start\":1,\"end\":2}]}\n");
  // Names are escaped; bytes that are not UTF-8 count as Latin-1.
  std::string text = cModel;
  text.replace(text.find("a.bmp"), 5, "q\"b\\s\t\xe9");
  WriteFile(dir_ / "odd.smd", text);
  const TResult odd = Tool({"info", "odd.smd", "--json"});
  EXPECT_NE(odd.Output.find("{\"material\":\"q\\\"b\\\\s\\t\\u00e9\",\"triangles\":1}"), std::string::npos)
      << odd.Output;
  text.replace(text.find("\xe9"), 1, "\xc3\xa9");  // valid UTF-8 stays as it is
  WriteFile(dir_ / "utf8.smd", text);
  // The two UTF-8 bytes must come through raw, between the escaped tab and the closing quote.
  EXPECT_NE(Tool({"info", "utf8.smd", "--json"}).Output.find("\\t\xc3\xa9\""), std::string::npos);
}

TEST_F(TolvaySmd, LenientReadingIsOptIn) {
  // Adds a comment line first and a blank line before the nodes, both of which the strict reading
  // refuses. The rest is the model's text from its first node on.
  WriteFile(dir_ / "spaced.smd", "// written by hand\nversion 1\n\nnodes\n" + cModel.substr(cModel.find("0 \"root\"")));
  EXPECT_EQ(Tool({"info", "spaced.smd"}).Errors, "spaced.smd:1: SMD version 1 required\n");
  const TResult lenient = Tool({"info", "spaced.smd", "--lenient", "--json"});
  EXPECT_EQ(lenient.ExitCode, 0);
  // Takes the strict reading of the plain model as the measure. The animation's name comes from
  // the file name and is the one thing that may differ, so it is replaced.
  std::string expected = Tool({"info", "model.smd", "--json"}).Output;
  expected.replace(expected.find("\"model\""), 7, "\"spaced\"");
  EXPECT_EQ(lenient.Output, expected);
}

TEST_F(TolvaySmd, TexturesLoadFromTheCurrentFolder) {
  const fs::path assets = fs::path(TOLVAY_SOURCE_DIR) / "assets";
  if (!fs::exists(assets / "quodril.smd")) GTEST_SKIP() << "the figure's artwork is missing";
  // Calls RunTool directly, because the textures are looked for in the current folder and dir_
  // does not hold them.
  const TResult result = RunTool({"info", "quodril.smd", "--textures", "--json"}, assets);
  EXPECT_EQ(result.Errors, "");
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_NE(result.Output.find("{\"material\":\"tolvay102.bmp\",\"triangles\":644}"), std::string::npos);
}

TEST_F(TolvaySmd, ConvertWritesWhatTheLibraryWritesAndTheTextComesBackUnchanged) {
  const TResult first = Tool({"convert", "model.smd", "walk.smd", "out.smd"});
  EXPECT_EQ(first.ExitCode, 0);
  // Joined so that one comparison shows both streams empty.
  EXPECT_EQ(first.Output + first.Errors, "");
  // Repeats the tool's steps with the library: the model has to be loaded before the animation is
  // added to it.
  TGLActor actor;
  actor.LoadModelFile((dir_ / "model.smd").string());
  actor.AddModelFile((dir_ / "walk.smd").string());
  std::ostringstream expected;
  actor.SaveModelStream("x.smd", expected);
  const std::string written = ReadFile(dir_ / "out.smd");
  EXPECT_EQ(written, expected.str());
  // Converting the result once more has to give the same bytes, so nothing is lost or rounded
  // further on a second pass.
  EXPECT_EQ(Tool({"convert", "out.smd", "again.smd"}).ExitCode, 0);
  EXPECT_EQ(ReadFile(dir_ / "again.smd"), written);
}

TEST_F(TolvaySmd, ConvertToTheNativeFormatKeepsTheMeshObjectsOnly) {
  ASSERT_EQ(Tool({"convert", "model.smd", "walk.smd", "figure.glsm"}).ExitCode, 0);
  const TResult result = Tool({"info", "figure.glsm", "--json"});
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(result.Errors, "");
  // Vertices, materials and triangles are those of model.smd, while bones, frames and animations
  // come back as zero or empty. Reading such a file is no error.
  EXPECT_EQ(result.Output,
            "{\"bones\":0,\"frames\":0,\"meshObjects\":[{\"vertices\":4,\"faceGroups\":[{\"material\":\"a.bmp\","
            "\"triangles\":1},{\"material\":\"b.bmp\",\"triangles\":1}]}],\"triangles\":2,\"animations\":[]}\n");
}

// The vertex lines pose prints, computed in this process with the same libraries.
std::string ExpectedPose(const fs::path& model, const std::vector<std::pair<std::uint32_t, std::int32_t>>& motors) {
  TGLActor actor;
  actor.LoadModelFile(model.string());
  // Applied in the order given, as on the command line, so a later value for a motor replaces an
  // earlier one.
  for (const auto& [motor, value] : motors) ApplyJointMotor(actor.MeshSkeleton(), motor, value);
  std::string out;
  // Covers the first mesh object alone, so a model compared this way must have its vertices in
  // that one.
  const TMeshObject& mesh = *actor.MeshObjectList().Items(0);
  char line[200];
  for (int i = 0; i < mesh.VertexList().Count(); ++i) {
    const TAffine3f& v = mesh.VertexList()[i];
    const TAffine3f& n = mesh.NormalList()[i];
    // Nine significant digits tell any two floats apart, so equal text means equal values. Six
    // numbers of at most 15 characters with their separators come to 96, well within the buffer.
    std::snprintf(line, sizeof line, "%.9g %.9g %.9g %.9g %.9g %.9g\n", v.x, v.y, v.z, n.x, n.y, n.z);
    out += line;
  }
  return out;
}

TEST_F(TolvaySmd, PosePrintsEveryVertexAfterTheJointMotors) {
  WriteFile(dir_ / "chain.smd", ChainModel());
  const TResult still = Tool({"pose", "chain.smd"});
  EXPECT_EQ(still.ExitCode, 0);
  EXPECT_EQ(still.Errors, "");
  // Unposed: the file's own positions and normals.
  EXPECT_EQ(still.Output.substr(0, still.Output.find('\n')), "1 0 19 1 0 0");
  EXPECT_EQ(still.Output, ExpectedPose(dir_ / "chain.smd", {}));
  // Five numbers with a space after them and a sixth without. The letters of nan and inf are not
  // in the class, so such a value fails the match.
  const std::regex line(R"((-?[0-9.e+-]+ ){5}-?[0-9.e+-]+)");
  std::istringstream lines(still.Output);
  int count = 0;
  for (std::string text; std::getline(lines, text); ++count) EXPECT_TRUE(std::regex_match(text, line)) << text;
  // Three triangles with three different corners each, none of them shared.
  EXPECT_EQ(count, 9);

  // Motor 2 turns bone 19, motor 0 bone 21 (negated), in the order given; the last value counts.
  const TResult posed = Tool({"pose", "chain.smd", "--motor", "2=0", "--motor=0=191", "--motor", "2=100"});
  EXPECT_EQ(posed.ExitCode, 0);
  EXPECT_EQ(posed.Output, ExpectedPose(dir_ / "chain.smd", {{2, 0}, {0, 191}, {2, 100}}));
  // Guards against a comparison that holds because neither side moved anything.
  EXPECT_NE(posed.Output, still.Output);
  // Leaving out the first value of motor 2 and changing the order gives the same pose: a value
  // sets the joint's angle and does not add to it.
  EXPECT_EQ(posed.Output, ExpectedPose(dir_ / "chain.smd", {{0, 191}, {2, 100}}));

  // Position and face motors, motor 3 and numbers outside the table change nothing here.
  const TResult others = Tool({"pose", "chain.smd", "--motor", "16=0", "--motor", "24=0", "--motor", "3=9", "--motor",
                               "26=200", "--motor", "-1=5"});
  // Motors without effect are accepted silently, and -1=5 is taken as the option's value although
  // it starts with a dash.
  EXPECT_EQ(others.ExitCode, 0);
  EXPECT_EQ(others.Output, still.Output);
}

TEST_F(TolvaySmd, TheFigureConvertedTwiceGivesTheSameText) {
  const fs::path assets = fs::path(TOLVAY_SOURCE_DIR) / "assets";
  if (!fs::exists(assets / "quodril.smd")) GTEST_SKIP() << "the figure's artwork is missing";
  ASSERT_EQ(Tool({"convert", (assets / "quodril.smd").string(), (assets / "walkhm.smd").string(), "a.smd"}).ExitCode,
            0);
  ASSERT_EQ(Tool({"convert", "a.smd", "b.smd"}).ExitCode, 0);
  // A plain comparison inside EXPECT_TRUE keeps a failure from printing both long texts.
  EXPECT_TRUE(ReadFile(dir_ / "a.smd") == ReadFile(dir_ / "b.smd"));
  // The space after four decimals picks out numbers written to that precision; the bone lines,
  // with six decimals, cannot match.
  EXPECT_NE(ReadFile(dir_ / "a.smd").find("-0.0000 "), std::string::npos);  // negative zeros kept
}

TEST_F(TolvaySmd, PoseOfTheFigure) {
  const fs::path model = fs::path(TOLVAY_SOURCE_DIR) / "assets" / "quodril.smd";
  if (!fs::exists(model)) GTEST_SKIP() << "the figure's artwork is missing";
  const TResult result = Tool({"pose", model.string(), "--motor", "2=191", "--motor", "12=255"});
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(result.Output, ExpectedPose(model, {{2, 191}, {12, 255}}));
  // The expected pose comes from the same library, so this is what shows that the motors move the
  // figure at all.
  EXPECT_NE(result.Output, Tool({"pose", model.string()}).Output);
}

}  // namespace

namespace {

const fs::path cCorpus = SmdCorpusDir();

// Broken texts with the line each failure concerns, and texts that read only leniently.
TEST_F(TolvaySmd, CheckPrintsOneLinePerFileAndExitsWithZeroOnlyWhenAllReadStrictly) {
  std::string broken = cModel;
  broken.replace(broken.find("1 \"child\" 0"), 11, "1 \"child\" 4");
  WriteFile(dir_ / "parent.smd", broken);
  std::string vertex = cModel;
  // Only the bone number at the start of the line is spoilt. A bad bone number stops the reading,
  // unlike a bad coordinate, which reads as 0.
  vertex.replace(vertex.find("0 1 0 0 0 0 1 1 0"), 1, "x");
  WriteFile(dir_ / "vertex.smd", vertex);
  WriteFile(dir_ / "short.smd", cModel.substr(0, cModel.find("end\ntriangles")));
  // A UTF-8 byte order mark before the version line fails the strict reading and passes the
  // lenient one.
  WriteFile(dir_ / "bom.smd", "\xEF\xBB\xBF" + cModel);

  // An animation is checked on its own, with its own node list; walk.smd has none for its bone 1.
  WriteFile(dir_ / "anim.smd", Lines({"version 1", "nodes", "0 \"root\" -1", "1 \"child\" 0", "end", "skeleton",
                                      "time 0", "1 0 0 2 0 0 0", "end"}));
  const TResult good = Tool({"check", "model.smd", "anim.smd"});
  EXPECT_EQ(good.ExitCode, 0);
  EXPECT_EQ(good.Output, Lines({"model.smd: ok", "anim.smd: ok"}));
  EXPECT_EQ(good.Errors, "");

  const TResult bad =
      Tool({"check", "parent.smd", "vertex.smd", "short.smd", "bom.smd", "model.smd", "none.smd", "walk.smd"});
  EXPECT_EQ(bad.ExitCode, 1);
  // A broken or missing file does not end the run: the files after it still get their verdicts, in
  // the order given.
  EXPECT_EQ(bad.Output,
            Lines({"parent.smd:4: parent node 4 not found, got: 1 \"child\" 4",
                   "vertex.smd:14: 'x' is not a valid integer value", "short.smd:10: List index out of bounds (9)",
                   "bom.smd: ok (lenient only: 1: SMD version 1 required)", "model.smd: ok",
                   "none.smd: File not found: \"none.smd\"",
                   "walk.smd:8: Invalid number of bones in frame 2 (entry 1; the node list has 0 bones)"}));
  // The model itself is good, so the 1 comes from the option: check makes both readings by itself
  // and does not take --lenient.
  EXPECT_EQ(Tool({"check", "model.smd", "--lenient"}).ExitCode, 1);
}

TEST_F(TolvaySmd, CheckWarnsAboutWhatTheReadingSkips) {
  const std::string frames = cModel.substr(0, cModel.find("triangles"));
  const std::string triangles = cModel.substr(cModel.find("triangles"));
  WriteFile(dir_ / "gap.smd", frames + "\n" + triangles);
  WriteFile(dir_ / "morph.smd", cModel + Lines({"vertexanimation", "time 0", "0 0 0 0 0 0 1", "end"}));
  WriteFile(dir_ / "tail.smd", cModel + Lines({"", "// done", "extra text", "more"}));
  const TResult result = Tool({"check", "gap.smd", "morph.smd", "tail.smd"});
  // Skipped parts give warnings and leave the status at 0.
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(result.Output,
            Lines({"gap.smd: ok",
                   "gap.smd:12: warning: a \"triangles\" line the reading never reaches; its triangles are not read",
                   "morph.smd: ok", "morph.smd:21: warning: a \"vertexanimation\" section, which is not read",
                   "tail.smd: ok", "tail.smd:23: warning: text after the last \"end\" is not read"}));
}

TEST_F(TolvaySmd, CheckOverTheCorpus) {
  TOLVAY_REQUIRE_SMD_CORPUS();
  std::vector<std::string> arguments{"check"};
  std::string expected;
  const std::vector<std::pair<std::string, std::string>> files = {
      {"bst_cube_gs.smd", "ok"},
      {"bst_overlap.smd", "ok"},
      {"bst_xaxis.smd", "ok"},
      {"ff_corrective.smd", "ok (lenient only: 1: SMD version 1 required)"},  // a comment line first
      {"ff_sniper.smd", "ok"},
      {"hl_bluezom.smd", "ok"},
      {"hl_grenade.smd", "ok"},
      {"hl_rampwalk.smd", "ok"},
      {"triangle.smd", "ok (lenient only: 2: nodes not found)"},  // a blank second line
      {"wuson.smd", "ok"},
  };
  for (const auto& [file, verdict] : files) {
    // Full paths go in because the tool runs in dir_, and so they also come out in front of the
    // verdicts.
    arguments.push_back((cCorpus / file).string());
    expected += (cCorpus / file).string() + ": " + verdict + "\n";
  }
  const TResult result = Tool(arguments);
  // No file here is broken; the two that read only leniently are enough for 1.
  EXPECT_EQ(result.ExitCode, 1);
  EXPECT_EQ(result.Output, expected);
}

}  // namespace

namespace {

// Fields that are no number read as 0, as ever, and check names each; --strict-numbers makes
// them fail the check.
TEST_F(TolvaySmd, CheckWarnsAboutEachFieldReadAsZero) {
  std::string bad = cModel;
  // The edits stay within their lines, so the messages keep the model's numbers 8 and 14. A number
  // with something after it counts as no number: 1abc becomes 0 and not 1.
  bad.replace(bad.find("0 1 2 3 0 0 0"), 13, "0 1.2.3 2 3 0 0 nan");
  bad.replace(bad.find("0 1 0 0 0 0 1 1 0"), 17, "0 1abc 0 0 0 0 1 1 0");
  WriteFile(dir_ / "bad.smd", bad);
  const std::vector<std::string> expected = {"bad.smd: ok", "bad.smd:8: warning: \"1.2.3\" is not a number; read as 0",
                                             "bad.smd:8: warning: \"nan\" is not a number; read as 0",
                                             "bad.smd:14: warning: \"1abc\" is not a number; read as 0"};
  const TResult plain = Tool({"check", "bad.smd", "model.smd"});
  EXPECT_EQ(plain.ExitCode, 0);
  EXPECT_EQ(plain.Output, Lines({expected[0], expected[1], expected[2], expected[3], "model.smd: ok"}));
  const TResult strict = Tool({"check", "--strict-numbers", "bad.smd", "model.smd"});
  EXPECT_EQ(strict.ExitCode, 1);
  // The option changes the exit status and not a word of the output.
  EXPECT_EQ(strict.Output, plain.Output);
  EXPECT_EQ(Tool({"check", "--strict-numbers", "model.smd"}).ExitCode, 0);
  EXPECT_EQ(Tool({"info", "bad.smd", "--strict-numbers"}).ExitCode, 1);  // an option of check
  // The other commands read the same and say so on standard error.
  const TResult info = Tool({"info", "bad.smd"});
  EXPECT_EQ(info.ExitCode, 0);
  // The same warnings without the verdict line, which belongs to check. Standard output stays free
  // for the command's own result.
  EXPECT_EQ(info.Errors, Lines({expected[1], expected[2], expected[3]}));
}

TEST_F(TolvaySmd, CheckPrintsBothErrorsWhenBothReadingsFail) {
  // Strictly the comment stops the header at line 1; leniently the vertex bone stops at line 16.
  std::string both = "// made by a tool\n" + cModel;
  both.replace(both.find("1 0 1 0 0 0 1 0 1"), 17, "7 0 1 0 0 0 1 0 1");
  WriteFile(dir_ / "both.smd", both);
  // Both readings fail at the same place: one line.
  std::string frame = cModel;
  frame.replace(frame.find("1 0 0 1 0 0 1.570796"), 20, "x 0 0 1 0 0 1.570796");
  WriteFile(dir_ / "frame.smd", frame);
  // Both fail past the header: the strict error first.
  std::string late = cModel;
  late.replace(late.find("0 1 2 3 0 0 0"), 13, "// note\n0 1 2 3 0 0 0");
  late.replace(late.find("1 1 1 0 0 0 1 1 1"), 17, "9 1 1 0 0 0 1 1 1");
  WriteFile(dir_ / "late.smd", late);
  const TResult result = Tool({"check", "both.smd", "frame.smd", "late.smd"});
  EXPECT_EQ(result.ExitCode, 1);
  // When the strict reading stops at the header, the lenient error comes first, as it lies deeper
  // in the file; for late.smd the order is reversed. The reading is named only where there are two
  // errors to tell apart.
  EXPECT_EQ(result.Output, Lines({"both.smd:16: vertex bone 7 is not in the node list (lenient reading)",
                                  "both.smd:1: SMD version 1 required (strict reading)",
                                  "frame.smd:9: time not found, got: x 0 0 1 0 0 1.570796",
                                  "late.smd:8: time not found, got: // note (strict reading)",
                                  "late.smd:19: vertex bone 9 is not in the node list (lenient reading)"}));
}

TEST_F(TolvaySmd, ConvertingToGlsmSaysThatBonesAndFramesAreNotKept) {
  const TResult result = Tool({"convert", "model.smd", "walk.smd", "out.glsm"});
  EXPECT_EQ(result.ExitCode, 0);
  // The warning counts what was loaded: two bones, and one frame of the model plus two of the
  // animation. It is no failure, since the file is still written.
  EXPECT_EQ(result.Errors,
            "tolvay-smd: warning: out.glsm holds mesh objects only: the 2 bones and 3 frames are not kept\n");
  EXPECT_TRUE(fs::exists(dir_ / "out.glsm"));
  // SMD keeps bones and frames, so the same model converts to it without a warning.
  EXPECT_EQ(Tool({"convert", "model.smd", "out.smd"}).Errors, "");
}

TEST_F(TolvaySmd, AnAnimationOfOtherBoneNumbersIsMappedByNameAndItsExtraBoneNamed) {
  WriteFile(dir_ / "swap.smd", Lines({"version 1", "nodes", "0 \"child\" 1", "1 \"root\" -1", "2 \"tail\" 1", "end",
                                      "skeleton", "time 0", "0 0 0 5 0 0 0", "1 1 2 3 0 0 0", "2 0 0 0 0 0 0", "end"}));
  const TResult result = Tool({"convert", "model.smd", "swap.smd", "out.smd"});
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(result.Errors,
            "swap.smd:5: warning: animation bone \"tail\" is not in the model; its motion is not used\n");
  const std::string out = ReadFile(dir_ / "out.smd");
  // The second frame: root from the animation's bone 1, child from its bone 0.
  EXPECT_NE(out.find("time 1\r\n  0 1.000000 2.000000 3.000000 0.000000 0.000000 0.000000\r\n"
                     "  1 0.000000 0.000000 5.000000 0.000000 0.000000 0.000000\r\n"),
            std::string::npos)
      << out;
}

}  // namespace
