// A user's own model and motor map in the real window on a real X server: corpus models, a
// model and map in a temporary folder changed while the window runs, broken files, missing
// textures, and the figure's map as --print-motors writes it.
#include "AppTest.h"
#include "FormTest.h"
#include "ErrorBar.h"
#include "ModelLoader.h"
#include "MotorMapFile.h"
#include "MotorPanel.h"
#include "Unit1.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QWindow>

#include <sys/inotify.h>
#include <unistd.h>

#include <bit>
#include <iomanip>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Scene/Actor.h"
#include "Skeleton/Skeleton.h"
#include "Skeleton/SkeletonBone.h"
#include "support/SmdCorpus.h"

void PrintTo(const QString& text, std::ostream* out);

namespace {

namespace fs = std::filesystem;

// How much of the view the model covers: pixels that change when the model is hidden.
int ModelPixels(TFormQMTR001& form) {
  const QImage with = ViewPicture(form);
  form.Actor1->SetVisible(false);
  const QImage without = ViewPicture(form);
  form.Actor1->SetVisible(true);
  return DifferingPixels(with, without);
}

using TFloat4 = std::array<std::uint32_t, 4>;  // compared bit for bit
TFloat4 Bits(const TVector4f& v) { return std::bit_cast<TFloat4>(v); }

// A two-bone robot: a box of half-size `size` on bone "base" and an arm along x on bone "arm"
// (its child), every face in material `material`. The lines are kept so that a test can break
// one at a known line number.
std::vector<std::string> RobotLines(float size, const std::string& material = "skin.bmp") {
  std::vector<std::string> lines = {"version 1",   "nodes",         "0 \"base\" -1",
                                    "1 \"arm\" 0", "end",           "skeleton",
                                    "time 0",      "0 0 0 0 0 0 0", "1 " + std::to_string(size) + " 0 0 0 0 0",
                                    "end",         "triangles"};
  const auto box = [&](int bone, float x0, float x1, float h) {
    const float c[8][3] = {{x0, -h, -h}, {x1, -h, -h}, {x1, h, -h}, {x0, h, -h},
                           {x0, -h, h},  {x1, -h, h},  {x1, h, h},  {x0, h, h}};
    const int faces[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                              {2, 3, 7}, {2, 7, 6}, {1, 2, 6}, {1, 6, 5}, {0, 4, 7}, {0, 7, 3}};
    for (const auto& face : faces) {
      lines.push_back(material);
      for (int corner : face)
        lines.push_back(std::to_string(bone) + " " + std::to_string(c[corner][0]) + " " + std::to_string(c[corner][1]) +
                        " " + std::to_string(c[corner][2]) + " 0 0 1 0 0");
    }
  };
  box(0, -size, size, size);
  box(1, size, 3 * size, size / 3);
  lines.push_back("end");
  return lines;
}

void WriteFile(const QString& path, const std::string& text) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(text.data(), static_cast<qint64>(text.size()));
}

void WriteLines(const QString& path, const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  WriteFile(path, text);
}

const char* const RobotMap = R"({"motors": [
  {"motor": 5, "bone": "arm", "axis": "z"},
  {"motor": 16, "position": "x", "unitsPerStep": 0.5},
  {"motor": 24, "face": "eye"}
]}
)";

class ModelLoaderTest : public testing::Test {
protected:
  void SetUp() override {
    TOLVAY_REQUIRE_X_DISPLAY();
    FWorkingDirectory = fs::current_path();
    ASSERT_TRUE(FFolder.isValid());
    FModel = FFolder.filePath("robot.smd");
    FMap = FFolder.filePath("robot.json");
    // The robot's texture, so that only what a test breaks shows in the bar.
    QImage skin(2, 2, QImage::Format_RGB32);
    skin.fill(Qt::gray);
    ASSERT_TRUE(skin.save(FFolder.filePath("skin.bmp")));
  }
  void TearDown() override {
    if (!FWorkingDirectory.empty()) fs::current_path(FWorkingDirectory);
  }

  TModelFiles RobotFiles() const { return {FModel, {}, FMap}; }

  // Waits for the loader to try one more load after `tried`.
  static bool WaitForLoad(TModelLoader& loader, int tried) {
    return PumpEventsUntil([&] { return loader.LoadsTried() > tried; });
  }

  fs::path FWorkingDirectory;
  QTemporaryDir FFolder;
  QString FModel, FMap;
};

}  // namespace

// How often each file of the folders is opened while `run` runs, by name, as the kernel tells
// (inotify): what the program opens, whichever part of it does.
std::map<std::string, int> OpensDuring(const std::vector<fs::path>& folders, const std::function<void()>& run) {
  const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  EXPECT_GE(fd, 0);
  std::map<int, fs::path> watched;
  for (const fs::path& folder : folders) watched[inotify_add_watch(fd, folder.c_str(), IN_OPEN)] = folder;
  run();
  std::map<std::string, int> opens;
  alignas(inotify_event) char buffer[1 << 16];
  for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;)
    for (char* at = buffer; at < buffer + got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      if (event->len > 0) ++opens[(watched[event->wd] / event->name).lexically_relative(folders.front()).string()];
      at += sizeof(inotify_event) + event->len;
    }
  close(fd);
  return opens;
}

// Every corpus model with triangles, through the same options as --model, draws in the view;
// their textures are not there, so each names its missing ones and draws untextured.
TEST_F(ModelLoaderTest, CorpusModelsLoadAndDrawAPicture) {
  TOLVAY_REQUIRE_SMD_CORPUS();
  const QDir corpus(QString::fromStdString(SmdCorpusDir().string()));
  for (const char* name : {"triangle.smd", "wuson.smd", "bst_cube_gs.smd", "bst_overlap.smd", "hl_bluezom.smd",
                           "hl_grenade.smd", "ff_sniper.smd"}) {
    SCOPED_TRACE(name);
    TFormQMTR001 form(NoChannel);
    form.ModelLoader().Open({corpus.absoluteFilePath(name), {}, {}});
    ASSERT_TRUE(ShowAndWait(form));
    EXPECT_EQ(form.ModelLoader().LoadsDone(), 1);
    EXPECT_FALSE(form.ModelLoader().IsBuiltInFigure());
    EXPECT_FALSE(form.ModelLoader().MissingTextures().isEmpty());
    // The amber bar names the missing textures, as standard error does.
    EXPECT_TRUE(form.ModelLoader().ErrorBar().IsWarning());
    EXPECT_TRUE(form.ModelLoader().ErrorBar().Message().contains(form.ModelLoader().MissingTextures().first()))
        << form.ModelLoader().ErrorBar().Message().toStdString();
    EXPECT_GT(ModelPixels(form), 40);
  }
}

// A load parses the model once: what only the readers open (a glTF file's buffer, a robot's
// mesh) is opened once per load, at start-up and on a reload alike. (The model and its pictures
// are also read to tell a change of them from a touch.)
TEST_F(ModelLoaderTest, EachFileAModelNamesIsOpenedOnceALoad) {
  const fs::path folder = FFolder.path().toStdString();
  const fs::path fixtures = TOLVAY_SOURCE_DIR "/tests/Source/FileFormats/fixtures";
  for (const char* name : {"arm.gltf", "arm.bin", "checker.png"})
    fs::copy_file(fixtures / "gltf" / name, folder / name);
  fs::copy(fixtures / "robots/arm_description", folder / "arm_description", fs::copy_options::recursive);
  const fs::path meshes = folder / "arm_description/meshes";

  struct TCase {
    fs::path Model;
    std::vector<std::string> Named;  // relative to the folder
  };
  for (const TCase& c : {TCase{folder / "arm.gltf", {"arm.bin"}},
                         TCase{folder / "arm_description/urdf/arm.urdf", {"arm_description/meshes/upper.stl"}}}) {
    SCOPED_TRACE(c.Model.string());
    TFormQMTR001 form(NoChannel);
    for (int load = 0; load < 2; ++load) {
      SCOPED_TRACE(load == 0 ? "first load" : "reload");
      const auto opens = OpensDuring({folder, meshes}, [&] {
        ASSERT_TRUE(load == 0 ? form.ModelLoader().Open({QString::fromStdString(c.Model.string()), {}, {}})
                              : form.ModelLoader().Reload());
      });
      for (const std::string& name : c.Named) {
        const auto found = opens.find(name);
        EXPECT_EQ(found == opens.end() ? 0 : found->second, 1) << name;
      }
    }
  }
}

TEST_F(ModelLoaderTest, OwnModelIsDrivenThroughItsMap) {
  WriteLines(FModel, RobotLines(10));
  WriteFile(FMap, RobotMap);
  ASSERT_TRUE(QFile::remove(FFolder.filePath("skin.bmp")));
  TFormQMTR001 form(NoChannel);
  form.ModelLoader().Open(RobotFiles());
  ASSERT_TRUE(ShowAndWait(form));
  EXPECT_EQ(form.ModelLoader().MissingTextures(), QStringList{"skin.bmp"});
  // Named in the amber bar too, in the words of standard error.
  ASSERT_TRUE(form.ModelLoader().ErrorBar().IsWarning());
  ASSERT_EQ(form.ModelLoader().ErrorBar().Message(),
            "texture skin.bmp not found beside the model; its faces are drawn untextured");
  const TMotorMap& map = form.ModelLoader().MotorMap();
  EXPECT_EQ(map[5].Description, "bone arm, about z");
  EXPECT_EQ(map[16].Description, "position X");
  EXPECT_EQ(map[0].Description, "unused");
  // The motor panel shows the map's words.
  EXPECT_EQ(form.MotorPanel->Description(5), "bone arm, about z");
  EXPECT_EQ(form.MotorPanel->Description(16), "position X");

  const std::vector<std::uint32_t> rest = PoseBits(form);
  const QImage before = ViewPicture(form);
  form.ApplyMotorCommand(0, 255);  // not in the map
  form.ApplyMotorCommand(3, 255);
  EXPECT_EQ(PoseBits(form), rest);
  form.ApplyMotorCommand(5, 255);
  std::vector<std::uint32_t> bent = rest;
  bent[1 * 3 + 2] = std::bit_cast<std::uint32_t>(JointAngle(1, 255));
  EXPECT_EQ(PoseBits(form), bent);
  EXPECT_GT(DifferingPixels(ViewPicture(form), before), 20);
  form.ApplyMotorCommand(16, 255);
  EXPECT_EQ(form.Actor1->Position().x, 64.0f);
  // Face motors change no picture of a model other than the figure.
  form.ApplyMotorCommand(24, 0);
  EXPECT_EQ(form.GetFaceNumber(ffEyeNumber), 1);
}

TEST_F(ModelLoaderTest, ChangedModelAndMapReloadKeepingCameraAndMotorValues) {
  WriteLines(FModel, RobotLines(10));
  WriteFile(FMap, RobotMap);
  ASSERT_TRUE(QFile::remove(FFolder.filePath("skin.bmp")));  // appears later
  TFormQMTR001 form(NoChannel);
  form.ModelLoader().Open(RobotFiles());
  ASSERT_TRUE(ShowAndWait(form));
  TModelLoader& loader = form.ModelLoader();
  form.GLCamera1->OrbitAroundTarget(10, 20);
  const TVector4f camera = form.GLCamera1->Position();
  form.ApplyMotorCommand(5, 255);
  form.ApplyMotorCommand(16, 100);
  TAffine3f min, max;
  form.Actor1->ComputeExtents(min, max);
  const QImage small = ViewPicture(form);

  // A bigger robot: reloaded, same camera, the arm still bent and the robot still moved.
  int tried = loader.LoadsTried();
  WriteLines(FModel, RobotLines(14));
  ASSERT_TRUE(WaitForLoad(loader, tried));
  EXPECT_EQ(loader.LoadsDone(), 2);
  TAffine3f min2, max2;
  form.Actor1->ComputeExtents(min2, max2);
  EXPECT_GT(max2.x, max.x);
  EXPECT_EQ(Bits(form.GLCamera1->Position()), Bits(camera));
  EXPECT_EQ(form.Actor1->MeshSkeleton().CurrentPose().BoneRotations[1].z, JointAngle(1, 255));
  EXPECT_EQ(form.Actor1->Position().x, -13.5f);
  EXPECT_GT(DifferingPixels(ViewPicture(form), small), 100);

  // Motor 5 now turns the arm about x: the kept value applies through the new map.
  tried = loader.LoadsTried();
  WriteFile(FMap, QString(RobotMap).replace("\"z\"", "\"x\"").toStdString());
  ASSERT_TRUE(WaitForLoad(loader, tried));
  EXPECT_EQ(loader.LoadsDone(), 3);
  EXPECT_EQ(loader.MotorMap()[5].Description, "bone arm, about x");
  EXPECT_EQ(form.Actor1->MeshSkeleton().CurrentPose().BoneRotations[1].x, JointAngle(1, 255));
  EXPECT_EQ(form.Actor1->MeshSkeleton().CurrentPose().BoneRotations[1].z, 0.0f);

  // The texture appears beside the model: reloaded, nothing missing any more.
  tried = loader.LoadsTried();
  ASSERT_TRUE(QFile::copy(TOLVAY_SOURCE_DIR "/assets/tolvay101.bmp", FFolder.filePath("skin.bmp")));
  ASSERT_TRUE(WaitForLoad(loader, tried));
  EXPECT_EQ(loader.LoadsDone(), 4);
  EXPECT_EQ(loader.MissingTextures(), QStringList());
}

// A texture file that is there but is no picture the program reads is named as such, not as
// missing; the model still loads, its faces untextured.
// A description's included files are watched with it: breaking one shows where, and mending it
// or changing it loads the robot again.
TEST_F(ModelLoaderTest, IncludedFilesOfADescriptionReloadIt) {
  const QString robot = FFolder.filePath("robot.urdf.xacro"), part = FFolder.filePath("part.xacro");
  WriteFile(robot, "<robot name=\"r\" xmlns:xacro=\"http://www.ros.org/wiki/xacro\">\n"
                   "  <xacro:include filename=\"part.xacro\"/>\n"
                   "  <link name=\"base\"><visual><geometry><box size=\"1 1 1\"/></geometry></visual></link>\n"
                   "  <xacro:part name=\"arm\"/>\n"
                   "</robot>\n");
  const auto partText = [](const std::string& type) {
    return "<robot xmlns:xacro=\"http://www.ros.org/wiki/xacro\">\n<xacro:macro name=\"part\" params=\"name\">\n"
           "  <link name=\"${name}\"/>\n  <joint name=\"${name}_joint\" type=\"" +
           type +
           "\">\n"
           "    <parent link=\"base\"/><child link=\"${name}\"/><axis xyz=\"0 0 1\"/>\n  "
           "</joint>\n</xacro:macro>\n</robot>\n";
  };
  WriteFile(part, partText("continuous"));
  TFormQMTR001 form(NoChannel);
  TModelLoader& loader = form.ModelLoader();
  ASSERT_TRUE(loader.Open({robot, {}, {}}));
  EXPECT_EQ(loader.MotorMap()[0].JointName, "arm_joint");

  int tried = loader.LoadsTried();
  WriteFile(part, partText("continuous\" oops=\"${nothing}"));
  ASSERT_TRUE(WaitForLoad(loader, tried));
  EXPECT_EQ(loader.LoadsDone(), 1);
  EXPECT_EQ(loader.ErrorBar().Message(),
            "part.xacro:4: property \"nothing\" is not defined (in macro \"part\" called at robot.urdf.xacro:4)");

  tried = loader.LoadsTried();
  WriteFile(part, partText("fixed"));
  ASSERT_TRUE(WaitForLoad(loader, tried));
  EXPECT_EQ(loader.LoadsDone(), 2);
  EXPECT_EQ(loader.ErrorBar().Message(), "");
  EXPECT_EQ(loader.MotorMap()[0].JointIndex, -1);  // a fixed joint drives nothing: the table's map
}

TEST_F(ModelLoaderTest, UnreadableTextureIsNamedAndTheModelStillLoads) {
  TOLVAY_REQUIRE_X_DISPLAY();
  WriteLines(FModel, RobotLines(10));
  WriteFile(FFolder.filePath("skin.bmp"), "BM not a picture");
  const QString shot = FFolder.filePath("shot.png");
  QProcess viewer;
  viewer.start(TOLVAY_PATH, {"--model", FModel, "--screenshot", shot, "--quit-after", "0.5"});
  ASSERT_TRUE(viewer.waitForFinished(120000));
  EXPECT_EQ(viewer.exitCode(), 0);
  const QString errors = viewer.readAllStandardError();
  EXPECT_TRUE(errors.contains("tolvay: texture skin.bmp beside the model could not be read; its faces are drawn "
                              "untextured\n"))
      << errors.toStdString();
  EXPECT_EQ(QImage(shot).size(), QSize(515, 418));
  // The model is drawn all the same: its faces change that many pixels of the view.
  TFormQMTR001 form(NoChannel);
  ASSERT_TRUE(form.ModelLoader().Open({FModel, {}, {}}));
  ASSERT_TRUE(ShowAndWait(form));
  EXPECT_EQ(form.ModelLoader().MissingTextures(), QStringList{"skin.bmp"});
  EXPECT_GT(ModelPixels(form), 1000);
}

// Needs the SMD reader's line numbers: the bar shows "robot.smd:LINE: message".
TEST_F(ModelLoaderTest, BrokenModelShowsFileAndLineInTheBarAndThePictureStays) {
  WriteLines(FModel, RobotLines(10));
  TFormQMTR001 form(NoChannel);
  form.ModelLoader().Open({FModel, {}, {}});
  ASSERT_TRUE(ShowAndWait(form));
  TModelLoader& loader = form.ModelLoader();
  const QImage good = ViewPicture(form);
  // The model on screen stays the very same: its mesh objects and its skeleton's bones.
  const auto shown = [&form] {
    std::vector<const void*> parts;
    for (int i = 0; i < form.Actor1->MeshObjects().Count(); ++i) parts.push_back(form.Actor1->MeshObjects().Items(i));
    parts.push_back(&form.Actor1->MeshSkeleton());
    for (int i = 0; i < form.Actor1->MeshSkeleton().RootBoneList().Count(); ++i)
      parts.push_back(form.Actor1->MeshSkeleton().RootBoneList().Items(i));
    return parts;
  };
  const std::vector<const void*> before = shown();

  std::vector<std::string> broken = RobotLines(20);
  const int line = 19;         // a vertex of the second triangle
  broken[line - 1] = "0 1.0";  // too few fields
  int tried = loader.LoadsTried();
  WriteLines(FModel, broken);
  ASSERT_TRUE(WaitForLoad(loader, tried));
  EXPECT_EQ(loader.LoadsDone(), 1);
  EXPECT_TRUE(loader.ErrorBar().isVisible());
  const QString message = loader.ErrorBar().Message();
  EXPECT_TRUE(message.startsWith("robot.smd:" + QString::number(line) + ": ")) << message.toStdString();
  EXPECT_EQ(DifferingPixels(ViewPicture(form), good), 0);
  EXPECT_EQ(shown(), before);
  // The bar lies over the view's frames on the screen too (they are a native window).
  const QPoint corner = loader.ErrorBar().mapTo(&form, QPoint(1, 1));
  EXPECT_TRUE(PumpEventsUntil(
      [&] { return form.screen()->grabWindow(form.winId()).toImage().pixel(corner) == qRgb(160, 0, 0); }));

  tried = loader.LoadsTried();
  WriteLines(FModel, RobotLines(10));
  ASSERT_TRUE(WaitForLoad(loader, tried));
  EXPECT_EQ(loader.LoadsDone(), 2);
  EXPECT_FALSE(loader.ErrorBar().isVisible());
  EXPECT_EQ(loader.ErrorBar().Message(), "");
}

TEST_F(ModelLoaderTest, BadMapShowsWhatIsWrongAndKeepsThePreviousMap) {
  WriteLines(FModel, RobotLines(10));
  WriteFile(FMap, RobotMap);
  TFormQMTR001 form(NoChannel);
  form.ModelLoader().Open(RobotFiles());
  ASSERT_TRUE(ShowAndWait(form));
  TModelLoader& loader = form.ModelLoader();

  // Well formed, but one byte over the cap.
  const std::string huge = "{\"motors\": []}" + std::string(cMaxMotorMapBytes + 1 - 14, ' ');
  const struct {
    std::string text;
    QRegularExpression message;
  } cases[] = {
      {"{\"motors\": [\n  {\"motor\": 5,, \"bone\": \"arm\"}\n]}\n", QRegularExpression("^robot\\.json:2: \\S")},
      {huge,
       QRegularExpression("^robot\\.json: the motor map is over 1 MiB \\(1048576 bytes\\); a real one is a few kB$")},
      {"{\"motors\": [\n  {\"motor\": 5, \"bone\": \"tail\", \"axis\": \"z\"}\n]}\n",
       QRegularExpression("^robot\\.json: motor 5: unknown bone name \"tail\"$")},
      {"{\"motors\": [{\"motor\": 300}]}", QRegularExpression("^robot\\.json: motor 300: out of range 0\\.\\.254$")},
      {"[1, 2]", QRegularExpression("^robot\\.json: a motor map is an object with a list \"motors\"$")},
      {"{\"motors\": [7]}", QRegularExpression("^robot\\.json: entry 1: not an object$")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 80));
    const int tried = loader.LoadsTried();
    WriteFile(FMap, c.text);
    ASSERT_TRUE(WaitForLoad(loader, tried));
    EXPECT_TRUE(c.message.match(loader.ErrorBar().Message()).hasMatch()) << loader.ErrorBar().Message().toStdString();
    EXPECT_EQ(loader.MotorMap()[5].Description, "bone arm, about z");
  }
  form.ApplyMotorCommand(5, 0);
  EXPECT_EQ(form.Actor1->MeshSkeleton().CurrentPose().BoneRotations[1].z, JointAngle(1, 0));
}

// Files dropped on the window: the model opens with the dropped map.
TEST_F(ModelLoaderTest, DroppedModelAndMapOpen) {
  WriteLines(FModel, RobotLines(10));
  WriteFile(FMap, RobotMap);
  TFormQMTR001 form(NoChannel);
  ASSERT_TRUE(ShowAndWait(form));
  QMimeData files;
  files.setUrls({QUrl::fromLocalFile(FMap), QUrl::fromLocalFile(FModel)});
  QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&form, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&form, &drop);
  EXPECT_EQ(form.ModelLoader().LoadsDone(), 1);
  EXPECT_EQ(form.ModelLoader().Files().Model, FModel);
  EXPECT_EQ(form.ModelLoader().Files().MotorMap, FMap);
  EXPECT_EQ(form.ModelLoader().MotorMap()[5].Description, "bone arm, about z");

  QMimeData other;
  other.setUrls({QUrl::fromLocalFile(FFolder.filePath("notes.txt"))});
  QDragEnterEvent refused(QPoint(50, 50), Qt::CopyAction, &other, Qt::LeftButton, Qt::NoModifier);
  refused.setAccepted(false);
  QCoreApplication::sendEvent(&form, &refused);
  EXPECT_FALSE(refused.isAccepted());
}

// A start-up with a broken model keeps the figure and watches the file until it is mended.
TEST_F(ModelLoaderTest, StartupWithABrokenModelShowsTheFigureUntilItIsMended) {
  WriteFile(FModel, "version 1\nnodes\n");
  TFormQMTR001 form(NoChannel);
  form.ModelLoader().Open({FModel, {}, {}});
  ASSERT_TRUE(ShowAndWait(form));
  TModelLoader& loader = form.ModelLoader();
  EXPECT_EQ(loader.LoadsDone(), 0);
  EXPECT_TRUE(loader.IsBuiltInFigure());
  EXPECT_NE(loader.ErrorBar().Message(), "");
  EXPECT_EQ(loader.MotorMap()[0].Description, MotorDescription(0));

  const int tried = loader.LoadsTried();
  WriteLines(FModel, RobotLines(10));
  ASSERT_TRUE(WaitForLoad(loader, tried));
  EXPECT_EQ(loader.LoadsDone(), 1);
  EXPECT_FALSE(loader.IsBuiltInFigure());
  EXPECT_EQ(loader.ErrorBar().Message(), "");
}

// The map --print-motors writes drives the figure exactly as the built-in table does: the same
// commands give the same pose, position and face, and the same picture.
TEST_F(ModelLoaderTest, PrintedMapDrivesTheFigureExactlyLikeTheTable) {
  QProcess print;
  print.start(TOLVAY_PATH, {"--print-motors"});
  ASSERT_TRUE(print.waitForFinished(60000));
  ASSERT_EQ(print.exitCode(), 0);
  const QByteArray json = print.readAllStandardOutput();
  EXPECT_EQ(json.toStdString(), BuiltInMotorMapJson());
  EXPECT_FALSE(QJsonDocument::fromJson(json).isNull());
  WriteFile(FMap, json.toStdString());

  const int commands[][2] = {{1, 191},  {9, 191},  {8, 0},    {0, 30},   {5, 250},  {13, 3},   {12, 200},
                             {19, 160}, {20, 100}, {21, 140}, {16, 140}, {17, 120}, {18, 130}, {25, 255},
                             {24, 15},  {22, 0},   {23, 255}, {3, 50},   {200, 10}, {-1, 99}};
  const auto drive = [&](TFormQMTR001& form) {
    for (const auto& command : commands) form.ApplyMotorCommand(command[0], command[1]);
  };
  struct TResult {
    QImage picture;
    std::vector<std::uint32_t> pose;
    TVector4f position;
    std::array<std::int32_t, 4> face;
  };
  const auto run = [&](const TModelFiles& files) {
    TFormQMTR001 form(NoChannel);
    if (!files.MotorMap.isEmpty()) form.ModelLoader().Open(files);
    EXPECT_TRUE(ShowAndWait(form));
    EXPECT_EQ(form.ModelLoader().ErrorBar().Message(), "");
    drive(form);
    return TResult{ViewPicture(form),
                   PoseBits(form),
                   form.Actor1->Position(),
                   {form.GetFaceNumber(ffEyeNumber), form.GetFaceNumber(ffMouthNumber),
                    form.GetFaceNumber(ffPupilShiftX), form.GetFaceNumber(ffPupilShiftY)}};
  };
  const TResult byTable = run({});
  const TResult byMap = run({{}, {}, FMap});
  EXPECT_EQ(byMap.pose, byTable.pose);
  EXPECT_EQ(Bits(byMap.position), Bits(byTable.position));
  EXPECT_EQ(byMap.face, byTable.face);
  EXPECT_EQ(byTable.face, (std::array<std::int32_t, 4>{1, 5, -14, 24}));
  ASSERT_EQ(byMap.picture.size(), byTable.picture.size());
  EXPECT_EQ(DifferingPixels(byMap.picture, byTable.picture), 0);
  // And the commands did change the picture.
  TFormQMTR001 still(NoChannel);
  ASSERT_TRUE(ShowAndWait(still));
  EXPECT_GT(DifferingPixels(ViewPicture(still), byTable.picture), 1000);
}

TEST(ModelOptions, ModelAndMapOptionsOfTheProgram) {
  QProcess bad;
  bad.start(TOLVAY_PATH, {"--add", "walk.smd"});
  ASSERT_TRUE(bad.waitForFinished(60000));
  EXPECT_EQ(bad.exitCode(), 2);
  EXPECT_EQ(bad.readAllStandardError(), "tolvay: --add needs --model\nTry 'tolvay --help'.\n");

  QProcess help;
  help.start(TOLVAY_PATH, {"--help"});
  ASSERT_TRUE(help.waitForFinished(60000));
  const QString text = help.readAllStandardOutput();
  for (const char* option : {"--model FILE", "--add FILE", "--motor-map MAP", "--print-motors"})
    EXPECT_TRUE(text.contains(option)) << option;

  // The options reach the loader: an added file that is not there and a map naming a bone the
  // model lacks are each named on standard error, and the window starts all the same, showing
  // the figure, which is not what was asked for: the run fails.
  TOLVAY_REQUIRE_X_DISPLAY();
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  WriteFile(folder.filePath("bad.json"), R"({"motors": [{"motor": 5, "bone": "nope", "axis": "x"}]})");
  TOLVAY_REQUIRE_SMD_CORPUS();
  const QString model = QString::fromStdString((SmdCorpusDir() / "hl_bluezom.smd").string());
  const struct {
    QStringList arguments;
    QRegularExpression message;
  } runs[] = {
      {{"--model", model, "--add", folder.filePath("none.smd")},
       QRegularExpression("tolvay: File not found: \"\\S*/none\\.smd\"\n")},
      {{"--model", model, "--motor-map", folder.filePath("bad.json")},
       QRegularExpression("tolvay: \\S*/bad\\.json: motor 5: unknown bone name \"nope\"\n")},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.arguments.join(' ').toStdString());
    QProcess viewer;
    viewer.start(TOLVAY_PATH,
                 run.arguments + QStringList{"--screenshot", folder.filePath("shot.png"), "--quit-after", "0.5"});
    ASSERT_TRUE(viewer.waitForFinished(120000));
    EXPECT_EQ(viewer.exitCode(), 1);
    const QString errors = viewer.readAllStandardError();
    EXPECT_TRUE(run.message.match(errors).hasMatch()) << errors.toStdString();
  }
}

// The real program with a corpus model given by a relative path from another working
// directory: the window shows it (the model covers part of the view) and names the missing
// texture on standard error.
TEST(ModelOptions, ModelOptionShowsTheModelInTheProgram) {
  TOLVAY_REQUIRE_X_DISPLAY();
  TOLVAY_REQUIRE_SMD_CORPUS();
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString shot = folder.filePath("shot.png");
  QProcess viewer;
  viewer.setWorkingDirectory(QString::fromStdString(SmdCorpusDir().parent_path().string()));
  viewer.start(TOLVAY_PATH, {"--model", QString::fromStdString((SmdCorpusDir().filename() / "hl_bluezom.smd").string()),
                             "--screenshot", shot, "--quit-after", "0.5"});
  ASSERT_TRUE(viewer.waitForFinished(120000));
  EXPECT_EQ(viewer.exitCode(), 0);
  const QString errors = viewer.readAllStandardError();
  EXPECT_TRUE(errors.contains(QRegularExpression("tolvay: texture \\S+ not found beside the model")))
      << errors.toStdString();
  const QImage picture = QImage(shot).convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(picture.size(), QSize(515, 418));
  int model = 0;
  for (int y = 130; y < 377; ++y)
    for (int x = 0; x < 408; ++x) model += picture.pixel(x, y) != qRgb(0, 0, 255);
  EXPECT_GT(model, 1000);
}

namespace {

// Half the diagonal of the actor's box as the scene shows it.
double SceneRadius(const TGLActor& actor) {
  TAffine3f min, max;
  actor.ComputeExtents(min, max);
  return 0.5 * std::hypot(double(max.x) - min.x, double(max.y) - min.y, double(max.z) - min.z) * actor.Scale().x;
}

}  // namespace

// A window made for a user's model loads nothing of the figure; the model is scaled to
// the figure's size all the same. A load that fails with no model shown brings the figure in,
// with its map, once.
TEST_F(ModelLoaderTest, FigureIsLoadedOnlyWhenShown) {
  WriteLines(FModel, RobotLines(4));
  TFormOptions options = NoChannel;
  options.ModelFollows = true;
  {
    TFormQMTR001 form(options);
    EXPECT_TRUE(form.ModelLoader().Open({FModel, {}, {}}));
    // The figure's materials and face pictures are what its load reads.
    EXPECT_EQ(form.GLMaterialLibrary1.Materials.Count(), 0);
    EXPECT_TRUE(form.FaceComposer().Image1().Empty());
    EXPECT_EQ(form.FigureLoads(), 0);
    // Scaled to the figure: the same radius within float rounding of the scale.
    EXPECT_NEAR(SceneRadius(*form.Actor1), TModelLoader::cFigureRadius, 1e-6 * TModelLoader::cFigureRadius);
  }
  {
    TFormQMTR001 form(options);
    EXPECT_EQ(form.Actor1->MeshSkeleton().RootBoneList().FindBoneById(0), nullptr);
    EXPECT_FALSE(form.ModelLoader().Open({FFolder.filePath("absent.smd"), {}, {}}));
    EXPECT_FALSE(form.ModelLoader().Open({FFolder.filePath("absent.smd"), {}, {}}));
    EXPECT_EQ(form.FigureLoads(), 1);
    EXPECT_TRUE(form.ModelLoader().IsBuiltInFigure());
    EXPECT_NE(form.Actor1->MeshSkeleton().RootBoneList().FindBoneById(0), nullptr);
    EXPECT_FALSE(form.FaceComposer().Image1().Empty());
    TFormQMTR001 figure(NoChannel);
    for (int motor = 0; motor < cMotorCount; ++motor)
      EXPECT_EQ(form.ModelLoader().MotorMap()[motor].BoneName, figure.ModelLoader().MotorMap()[motor].BoneName)
          << motor;
  }
  // The figure shown at start measures the radius the constant gives, bit for bit.
  TFormQMTR001 figure(NoChannel);
  EXPECT_EQ(figure.FigureLoads(), 1);
  EXPECT_EQ(SceneRadius(*figure.Actor1), TModelLoader::cFigureRadius)
      << std::setprecision(17) << SceneRadius(*figure.Actor1);
}
