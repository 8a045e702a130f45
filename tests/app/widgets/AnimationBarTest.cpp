// A user's model with an added animation in the real window on a real X server: the animation
// bar plays, pauses and scrubs it, motor commands turn the driven bones on top of it, and a
// model's motors rest at its own first frame. Also what such a user expects around it: warnings
// over a model that loads, PNG textures, the camera below the banner, the inspection overlay,
// --play-animation and the starter map of --print-motors --model.
#include "AnimationBar.h"
#include "AppTest.h"
#include "FormTest.h"
#include "BoneList.h"
#include "ErrorBar.h"
#include "ModelLoader.h"
#include "SpinEdit.h"
#include "Unit1.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QWindow>

#include <bit>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "Motors/MotorTable.h"
#include "Skeleton/Skeleton.h"

void PrintTo(const QString& text, std::ostream* out);

namespace {

namespace fs = std::filesystem;

// Runs the event loop for that long (the animation's timer and the frames go on meanwhile).
void PumpFor(std::chrono::milliseconds time) {
  const auto end = std::chrono::steady_clock::now() + time;
  PumpEventsUntil([&] { return std::chrono::steady_clock::now() >= end; }, time + std::chrono::seconds(5));
}

std::uint32_t Bits(float f) { return std::bit_cast<std::uint32_t>(f); }

std::vector<std::uint32_t> FrameBits(TFormQMTR001& form, int frame) {
  std::vector<std::uint32_t> bits;
  const TAffineVectorList& rotations = form.Actor1->MeshSkeleton().PoseFrames()[frame]->BoneRotations;
  for (int i = 0; i < rotations.Count(); ++i)
    for (int c = 0; c < 3; ++c) bits.push_back(Bits(rotations[i][c]));
  return bits;
}

// A robot: a box on bone "base" and an arm along x on bone "arm"; the base rests turned by
// `baseTurn` about x and the arm by 0.5 about z.
std::string Robot(const std::string& material = "skin.bmp", const std::string& baseTurn = "1.2") {
  std::string text = "version 1\nnodes\n0 \"base\" -1\n1 \"arm\" 0\nend\nskeleton\ntime 0\n0 0 0 0 " + baseTurn +
                     " 0 0\n1 10 0 0 0 0 0.5\nend\ntriangles\n";
  const auto box = [&](int bone, float x0, float x1, float h) {
    const float c[8][3] = {{x0, -h, -h}, {x1, -h, -h}, {x1, h, -h}, {x0, h, -h},
                           {x0, -h, h},  {x1, -h, h},  {x1, h, h},  {x0, h, h}};
    const int faces[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                              {2, 3, 7}, {2, 7, 6}, {1, 2, 6}, {1, 6, 5}, {0, 4, 7}, {0, 7, 3}};
    for (const auto& face : faces) {
      text += material + "\n";
      for (int corner : face)
        text += std::to_string(bone) + " " + std::to_string(c[corner][0]) + " " + std::to_string(c[corner][1]) + " " +
                std::to_string(c[corner][2]) + " 0 0 1 " + std::to_string(corner & 1) + " " +
                std::to_string((corner >> 1) & 1) + "\n";
    }
  };
  box(0, -10, 10, 10);
  box(1, 10, 30, 4);
  return text + "end\n";
}

// 40 frames that swing the arm about z; the node list numbers the bones the other way round.
std::string Wave() {
  std::string text = "version 1\nnodes\n0 \"arm\" 1\n1 \"base\" -1\nend\nskeleton\n";
  for (int k = 0; k < 40; ++k)
    text += "  time " + std::to_string(k) + "\n1 0 0 0 1.2 0 0\n0 10 0 0 0 0 " + std::to_string(0.05 * k) + "\n";
  return text + "end\n";
}

void WriteFile(const QString& path, const std::string& text) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(text.data(), static_cast<qint64>(text.size()));
}

class AnimationBarTest : public testing::Test {
protected:
  void SetUp() override {
    TOLVAY_REQUIRE_X_DISPLAY();
    FWorkingDirectory = fs::current_path();
    ASSERT_TRUE(FFolder.isValid());
    FModel = FFolder.filePath("robot.smd");
    FWave = FFolder.filePath("wave.smd");
    FMap = FFolder.filePath("robot.json");
    WriteFile(FModel, Robot());
    WriteFile(FWave, Wave());
    WriteFile(FMap,
              R"({"motors": [{"motor": 0, "bone": "base", "axis": "x"}, {"motor": 5, "bone": "arm", "axis": "z"}]})");
    // The robot's texture, so that only what a test breaks shows in the bar.
    QImage skin(2, 2, QImage::Format_RGB32);
    skin.fill(Qt::gray);
    ASSERT_TRUE(skin.save(FFolder.filePath("skin.bmp")));
  }
  void TearDown() override {
    if (!FWorkingDirectory.empty()) fs::current_path(FWorkingDirectory);
  }

  TModelFiles Files() const { return {FModel, {FWave}, FMap}; }

  fs::path FWorkingDirectory;
  QTemporaryDir FFolder;
  QString FModel, FWave, FMap;
};

}  // namespace

TEST_F(AnimationBarTest, AnAddedAnimationPlaysPausesAndScrubsToThePictureOfThatFrame) {
  TFormQMTR001 form(NoChannel);
  ASSERT_TRUE(form.ModelLoader().Open(Files()));
  ASSERT_TRUE(ShowAndWait(form));
  TAnimationBar& bar = *form.AnimationBar;
  EXPECT_TRUE(bar.isVisible());
  EXPECT_EQ(bar.AnimationNames(), (QStringList{"robot", "wave"}));
  EXPECT_EQ(bar.AnimationName(), "");

  // Chosen in the list, it plays: pictures a second apart differ.
  bar.Animations->setCurrentIndex(2);
  emit bar.Animations->activated(2);
  EXPECT_EQ(bar.AnimationName(), "wave");
  EXPECT_TRUE(bar.Playback().Playing());
  EXPECT_EQ(bar.PlayButton->text(), "Pause");
  const QImage first = ViewPicture(form);
  PumpFor(std::chrono::milliseconds(1000));
  const QImage second = ViewPicture(form);
  EXPECT_NE(first, second);
  EXPECT_NE(bar.Playback().FrameInAnimation(), 0);

  // Paused, it stays where it is.
  bar.PlayButton->click();
  EXPECT_FALSE(bar.Playback().Playing());
  const int pausedAt = bar.Playback().Frame();
  const QImage paused = ViewPicture(form);
  PumpFor(std::chrono::milliseconds(1000));
  EXPECT_EQ(bar.Playback().Frame(), pausedAt);
  EXPECT_EQ(ViewPicture(form), paused);
  EXPECT_EQ(PoseBits(form), FrameBits(form, pausedAt));

  // The slider scrubs; the picture is the one --play-animation wave --animation-frame 17 shows.
  bar.Timeline->setValue(17);
  EXPECT_EQ(bar.Playback().FrameInAnimation(), 17);
  EXPECT_EQ(bar.FrameLabel->text().left(6), "17/39 ");
  EXPECT_EQ(PoseBits(form), FrameBits(form, 1 + 17));
  const QImage scrubbed = ViewPicture(form);
  {
    TFormQMTR001 started(NoChannel);
    ASSERT_TRUE(started.ModelLoader().Open(Files()));
    ASSERT_TRUE(started.AnimationBar->ShowAnimation("wave", 17, false));
    ASSERT_TRUE(ShowAndWait(started));
    EXPECT_EQ(ViewPicture(started), scrubbed);
    EXPECT_EQ(started.AnimationBar->Timeline->value(), 17);
  }
  // Unknown names change nothing.
  EXPECT_FALSE(bar.ShowAnimation("walk", 0, true));
  EXPECT_EQ(bar.AnimationName(), "wave");
  // "(none)": the model's first frame again.
  bar.Animations->setCurrentIndex(0);
  emit bar.Animations->activated(0);
  EXPECT_EQ(PoseBits(form), FrameBits(form, 0));
}

// The timeline reaches the animation's last frame: the slider's end, a seek past it, and a play
// without looping that stops there.
TEST_F(AnimationBarTest, TheTimelineReachesTheLastFrame) {
  TFormQMTR001 form(NoChannel);
  ASSERT_TRUE(form.ModelLoader().Open(Files()));
  TAnimationBar& bar = *form.AnimationBar;
  ASSERT_TRUE(bar.ShowAnimation("wave", 0, false));
  EXPECT_EQ(bar.Timeline->minimum(), 0);
  EXPECT_EQ(bar.Timeline->maximum(), 39);

  bar.Timeline->setValue(39);
  EXPECT_EQ(bar.Playback().FrameInAnimation(), 39);
  EXPECT_EQ(bar.FrameLabel->text(), QStringLiteral("39/39 %1 s").arg(QLocale().toString(1.3, 'f', 2)));
  EXPECT_EQ(PoseBits(form), FrameBits(form, 1 + 39));

  bar.SeekFrame(0);
  bar.SeekFrame(1000);
  EXPECT_EQ(bar.Playback().FrameInAnimation(), 39);
  EXPECT_EQ(bar.Timeline->value(), 39);
  EXPECT_EQ(PoseBits(form), FrameBits(form, 1 + 39));

  // Four frames before the end at 30 frames per second: a second is plenty to get there.
  bar.LoopBox->setChecked(false);
  bar.SeekFrame(35);
  bar.Play();
  PumpFor(std::chrono::milliseconds(1000));
  EXPECT_FALSE(bar.Playback().Playing());
  EXPECT_EQ(bar.PlayButton->text(), "Play");
  EXPECT_EQ(bar.Playback().FrameInAnimation(), 39);
  EXPECT_EQ(bar.Timeline->value(), 39);
  EXPECT_EQ(PoseBits(form), FrameBits(form, 1 + 39));
}

// Choosing "(none)" in the list after an animation: the model's first frame with every motor's
// angle as commanded, bit for bit the pose before the animation was chosen.
TEST_F(AnimationBarTest, NoneInTheListKeepsTheMotorAngles) {
  TFormQMTR001 form(NoChannel);
  ASSERT_TRUE(form.ModelLoader().Open(Files()));
  ASSERT_TRUE(ShowAndWait(form));
  TAnimationBar& bar = *form.AnimationBar;
  form.ApplyMotorCommand(0, 60);   // base about x
  form.ApplyMotorCommand(5, 191);  // arm about z
  const std::vector<std::uint32_t> commanded = PoseBits(form);
  ASSERT_NE(commanded, FrameBits(form, 0));
  const QImage commandedPicture = ViewPicture(form);

  bar.Animations->setCurrentIndex(2);
  emit bar.Animations->activated(2);
  PumpFor(std::chrono::milliseconds(300));
  ASSERT_NE(PoseBits(form), commanded);
  bar.Animations->setCurrentIndex(0);
  emit bar.Animations->activated(0);
  EXPECT_EQ(bar.AnimationName(), "");
  EXPECT_FALSE(bar.Playback().Playing());
  EXPECT_EQ(PoseBits(form), commanded);
  EXPECT_EQ(ViewPicture(form), commandedPicture);
  // Commands go on from there.
  form.ApplyMotorCommand(5, 127);
  form.ApplyMotorCommand(0, 127);
  EXPECT_EQ(PoseBits(form), FrameBits(form, 0));
}

// A reload (as after the model's files change) keeps the animation shown at its frame, paused
// or playing, with the motors on top; an animation file that now has fewer frames shows its last.
TEST_F(AnimationBarTest, AReloadKeepsTheAnimationAndItsFrame) {
  TFormQMTR001 form(NoChannel);
  ASSERT_TRUE(form.ModelLoader().Open(Files()));
  TAnimationBar& bar = *form.AnimationBar;
  ASSERT_TRUE(bar.ShowAnimation("wave", 17, false));
  form.ApplyMotorCommand(5, 191);
  const std::vector<std::uint32_t> shown = PoseBits(form);
  ASSERT_NE(shown, FrameBits(form, 1 + 17));

  ASSERT_TRUE(form.ModelLoader().Reload());
  EXPECT_EQ(bar.AnimationName(), "wave");
  EXPECT_FALSE(bar.Playback().Playing());
  EXPECT_EQ(bar.Playback().FrameInAnimation(), 17);
  EXPECT_EQ(bar.Timeline->value(), 17);
  EXPECT_EQ(bar.Animations->currentText(), "wave");
  EXPECT_EQ(PoseBits(form), shown);

  bar.Play();
  ASSERT_TRUE(form.ModelLoader().Reload());
  EXPECT_EQ(bar.AnimationName(), "wave");
  EXPECT_TRUE(bar.Playback().Playing());
  EXPECT_EQ(bar.PlayButton->text(), "Pause");

  // The same file with 10 frames: frame 17 is past its end.
  bar.Pause();
  bar.SeekFrame(17);
  std::string shorter = "version 1\nnodes\n0 \"arm\" 1\n1 \"base\" -1\nend\nskeleton\n";
  for (int k = 0; k < 10; ++k)
    shorter += "  time " + std::to_string(k) + "\n1 0 0 0 1.2 0 0\n0 10 0 0 0 0 " + std::to_string(0.05 * k) + "\n";
  WriteFile(FWave, shorter + "end\n");
  ASSERT_TRUE(form.ModelLoader().Reload());
  EXPECT_EQ(bar.AnimationName(), "wave");
  EXPECT_EQ(bar.Timeline->maximum(), 9);
  EXPECT_EQ(bar.Playback().FrameInAnimation(), 9);
  form.ApplyMotorCommand(5, 127);
  EXPECT_EQ(PoseBits(form), FrameBits(form, 1 + 9));
}

TEST_F(AnimationBarTest, MotorCommandsTurnTheDrivenBonesOnTopOfTheAnimatedPose) {
  TFormQMTR001 form(NoChannel);
  ASSERT_TRUE(form.ModelLoader().Open(Files()));
  ASSERT_TRUE(form.AnimationBar->ShowAnimation("wave", 10, false));
  form.ApplyMotorCommand(5, 191);  // arm about z
  // Every frame shown sets a new current pose: looked up again after each.
  const auto pose = [&form]() -> const TAffineVectorList& {
    return form.Actor1->MeshSkeleton().CurrentPose().BoneRotations;
  };
  const TSkeletonFrameList& frames = form.Actor1->MeshSkeleton().PoseFrames();
  EXPECT_EQ(Bits(pose()[1].z), Bits(frames[11]->BoneRotations[1].z + JointAngle(1, 191)));
  EXPECT_EQ(Bits(pose()[0].x), Bits(frames[11]->BoneRotations[0].x));
  form.AnimationBar->SeekFrame(30);
  EXPECT_EQ(Bits(pose()[1].z), Bits(frames[31]->BoneRotations[1].z + JointAngle(1, 191)));
  // Centred, the motor leaves the animation as it is.
  form.ApplyMotorCommand(5, 127);
  EXPECT_EQ(PoseBits(form), FrameBits(form, 31));
}

// A value with a fraction (a servo's pulse width) poses the model the same way whichever path
// carries it: the command itself, "(none)" after an animation, a reload, and an animation frame
// (where it is added to the frame's angle).
TEST_F(AnimationBarTest, AFractionalValueKeepsItsPoseThroughNoneAReloadAndAnimationFrames) {
  TFormQMTR001 form(NoChannel);
  ASSERT_TRUE(form.ModelLoader().Open(Files()));
  form.ApplyMotorValue(0, 143.25);  // base about x, from its rest angle
  form.ApplyMotorValue(5, 100.75);  // arm about z
  const std::vector<std::uint32_t> commanded = PoseBits(form);
  EXPECT_EQ(Bits(form.Actor1->MeshSkeleton().CurrentPose().BoneRotations[0].x), Bits(1.2f + JointAngle(1, 143.25)));

  ASSERT_TRUE(form.AnimationBar->ShowAnimation("wave", 10, false));
  const TSkeletonFrameList& frames = form.Actor1->MeshSkeleton().PoseFrames();
  EXPECT_EQ(Bits(form.Actor1->MeshSkeleton().CurrentPose().BoneRotations[1].z),
            Bits(frames[11]->BoneRotations[1].z + JointAngle(1, 100.75)));
  form.AnimationBar->StopShowing();
  EXPECT_EQ(PoseBits(form), commanded);

  ASSERT_TRUE(form.ModelLoader().Reload());
  EXPECT_EQ(PoseBits(form), commanded);
}

TEST_F(AnimationBarTest, AModelsMotorsRestAtItsFirstFrame) {
  TFormQMTR001 form(NoChannel);
  ASSERT_TRUE(form.ModelLoader().Open({FModel, {}, FMap}));
  ASSERT_TRUE(ShowAndWait(form));
  const QImage rest = ViewPicture(form);
  // The base rests turned by 1.2 about x, the arm by 0.5 about z: 127 keeps them there.
  form.ApplyMotorCommand(0, 127);
  form.ApplyMotorCommand(5, 127);
  EXPECT_EQ(PoseBits(form), FrameBits(form, 0));
  EXPECT_EQ(ViewPicture(form), rest);
  form.ApplyMotorCommand(0, 191);  // 45 degrees more: the boxes look otherwise (90 would not show)
  EXPECT_EQ(Bits(form.Actor1->MeshSkeleton().CurrentPose().BoneRotations[0].x), Bits(1.2f + JointAngle(1, 191)));
  EXPECT_NE(ViewPicture(form), rest);
  // Without a map, the starter map's motors rest the bones at the first frame too.
  TFormQMTR001 tabled(NoChannel);
  ASSERT_TRUE(tabled.ModelLoader().Open({FModel, {}, {}}));
  for (int motor = 0; motor < cMotorCount; ++motor) tabled.ApplyMotorCommand(motor, 127);
  EXPECT_EQ(PoseBits(tabled), FrameBits(tabled, 0));
}

TEST_F(AnimationBarTest, TheFigureHasNoBarUnlessAskedAndTheInspectionOverlayShowsAtStart) {
  TFormQMTR001 figure(NoChannel);
  ASSERT_TRUE(ShowAndWait(figure));
  EXPECT_FALSE(figure.AnimationBar->isVisible());
  EXPECT_FALSE(figure.Actor1->OverlaySkeleton());
  EXPECT_FALSE(figure.BoneList->isVisible());

  TFormOptions options = NoChannel;
  options.AnimationBar = true;
  options.Inspect = true;
  TFormQMTR001 asked(options);
  ASSERT_TRUE(ShowAndWait(asked));
  EXPECT_TRUE(asked.AnimationBar->isVisible());
  EXPECT_EQ(asked.AnimationBar->AnimationNames(), (QStringList{"quodril", "walkhm"}));
  // The box is ticked at start, and so the overlay is on; unticking turns it off.
  EXPECT_TRUE(asked.CheckBox1->isChecked());
  EXPECT_TRUE(asked.Actor1->OverlaySkeleton());
  asked.CheckBox1->click();
  EXPECT_FALSE(asked.Actor1->OverlaySkeleton());
  // The bone list names the bones; choosing one shows it in the index.
  ASSERT_TRUE(asked.BoneList->isVisible());
  ASSERT_EQ(asked.BoneList->count(), 27);
  EXPECT_EQ(asked.BoneList->itemText(20), "20 rt_fr_up_leg");
  asked.BoneList->setCurrentIndex(20);
  emit asked.BoneList->activated(20);
  EXPECT_EQ(asked.SpinEdit1->value(), 20);
  EXPECT_EQ(asked.Label2->text(), "rt_fr_up_leg");
}

TEST_F(AnimationBarTest, FieldsReadAsZeroAreAWarningOverAModelThatLoads) {
  std::string text = Robot();
  text.replace(text.find("1 10 0 0 0 0 0.5"), 16, "1 10 0 0 0 0 0.x5");
  WriteFile(FModel, text);
  TFormQMTR001 form(NoChannel);
  ASSERT_TRUE(form.ModelLoader().Open({FModel, {}, {}}));
  EXPECT_EQ(form.ModelLoader().ErrorBar().Message(), "1 field read as 0 (first at robot.smd:9)");
  EXPECT_TRUE(form.ModelLoader().ErrorBar().IsWarning());
  EXPECT_FALSE(form.ModelLoader().IsBuiltInFigure());
  // A load without such fields clears it.
  WriteFile(FModel, Robot());
  ASSERT_TRUE(form.ModelLoader().Reload());
  EXPECT_EQ(form.ModelLoader().ErrorBar().Message(), "");
}

TEST_F(AnimationBarTest, PngJpegAndTgaTexturesAndMaterialNamesWithoutExtensionAreFound) {
  QImage picture(4, 4, QImage::Format_RGB32);
  picture.fill(QColor(10, 200, 30));
  ASSERT_TRUE(picture.save(FFolder.filePath("skin.png")));
  ASSERT_TRUE(picture.save(FFolder.filePath("photo.jpg"), "JPG"));
  // An uncompressed 24-bit TGA, top row first (Qt reads TGA but does not write it).
  std::string tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 4, 0, 24, 0x20};
  for (int pixel = 0; pixel < 16; ++pixel) tga += {char(30), char(200), char(10)};  // blue, green, red
  WriteFile(FFolder.filePath("old.tga"), tga);                                      // as most tools write it
  tga += std::string(8, '\0') + "TRUEVISION-XFILE." + '\0';                         // the footer of the second version
  WriteFile(FFolder.filePath("paint.tga"), tga);
  for (const char* material : {"skin.png", "skin", "photo.jpg", "paint.tga", "paint", "old.tga"}) {
    SCOPED_TRACE(material);
    WriteFile(FModel, Robot(material));
    TFormQMTR001 form(NoChannel);
    ASSERT_TRUE(form.ModelLoader().Open({FModel, {}, {}}));
    EXPECT_TRUE(form.ModelLoader().MissingTextures().isEmpty())
        << form.ModelLoader().MissingTextures().join(",").toStdString();
    ASSERT_TRUE(ShowAndWait(form));
    // Green, from the picture, shows in the view.
    const QImage view = ViewPicture(form);
    int green = 0;
    for (int y = 0; y < view.height(); ++y)
      for (int x = 0; x < view.width(); ++x) {
        const QColor c = view.pixelColor(x, y);
        green += c.green() > 100 && c.red() < 60 && c.blue() < 60;
      }
    EXPECT_GT(green, 100);
  }
}

TEST_F(AnimationBarTest, TheCameraFramesTheWholeModelInTheWholeView) {
  WriteFile(FModel, Robot("skin.bmp", "0"));
  TFormQMTR001 form(NoChannel);
  ASSERT_TRUE(form.ModelLoader().Open({FModel, {}, {}}));
  ASSERT_TRUE(ShowAndWait(form));
  EXPECT_FALSE(form.GLHUDSprite1->Visible()) << "no banner over a user's model";
  const QImage with = ViewPicture(form);
  form.Actor1->SetVisible(false);
  const QImage without = ViewPicture(form);
  QRect model;
  for (int y = 0; y < with.height(); ++y)
    for (int x = 0; x < with.width(); ++x)
      if (with.pixel(x, y) != without.pixel(x, y)) model |= QRect(x, y, 1, 1);
  ASSERT_FALSE(model.isEmpty());
  // Clear of every edge, and roughly in the middle (the arm makes the model lopsided).
  EXPECT_GT(model.top(), 0);
  EXPECT_GT(model.left(), 0);
  EXPECT_LT(model.bottom(), with.height() - 1);
  EXPECT_LT(model.right(), with.width() - 1);
  EXPECT_NEAR(model.center().y(), with.height() / 2.0, 40);
  EXPECT_NEAR(model.center().x(), with.width() / 2.0, 40);
}

TEST_F(AnimationBarTest, PlayAnimationOnTheCommandLineAndAStarterMap) {
  // An unknown name is refused with the names there are.
  QProcess viewer;
  viewer.start(TOLVAY_PATH, {"--model", FModel, "--add", FWave, "--play-animation", "walk", "--quit-after", "5"});
  ASSERT_TRUE(viewer.waitForFinished(120000));
  EXPECT_EQ(viewer.exitCode(), 2);
  const QString errors = viewer.readAllStandardError();
  EXPECT_TRUE(
      errors.endsWith("\ntolvay: --play-animation: the model has no animation named \"walk\" (it has: robot, wave)\n"))
      << errors.toStdString();
  // A known one shows that frame, paused: the screenshot's view is the picture of frame 5 drawn
  // here, pixel for pixel (the same renderer and view size), and not that of frame 6.
  const QString shot = FFolder.filePath("shot.png");
  viewer.start(TOLVAY_PATH, {"--model", FModel, "--add", FWave, "--play-animation", "wave", "--animation-frame", "5",
                             "--screenshot", shot, "--screenshot-delay", "0.5", "--quit-after", "0.5"});
  ASSERT_TRUE(viewer.waitForFinished(120000));
  EXPECT_EQ(viewer.exitCode(), 0) << viewer.readAllStandardError().toStdString();
  const QImage screenshot = QImage(shot).convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(screenshot.isNull());
  {
    TFormQMTR001 here(NoChannel);
    ASSERT_TRUE(here.ModelLoader().Open(Files()));
    ASSERT_TRUE(ShowAndWait(here));
    const QPoint corner = here.SceneViewer1->mapTo(&here, QPoint(0, 0));
    const auto viewOf = [&](int frame) {
      here.AnimationBar->ShowAnimation("wave", frame, false);
      return ViewPicture(here);
    };
    const QImage fifth = viewOf(5);
    const QImage sixth = viewOf(6);
    ASSERT_NE(fifth, sixth);
    const QImage shownView = screenshot.copy(QRect(corner, fifth.size()));
    EXPECT_EQ(DifferingPixels(shownView, fifth), 0);
    EXPECT_NE(DifferingPixels(shownView, sixth), 0);
  }

  QProcess print;
  print.start(TOLVAY_PATH, {"--print-motors", "--model", FModel});
  ASSERT_TRUE(print.waitForFinished(60000));
  ASSERT_EQ(print.exitCode(), 0) << print.readAllStandardError().toStdString();
  const QByteArray json = print.readAllStandardOutput();
  const QJsonArray motors = QJsonDocument::fromJson(json).object().value("motors").toArray();
  ASSERT_EQ(motors.size(), 9);
  EXPECT_EQ(motors[0].toObject().value("bone").toString(), "base");
  EXPECT_EQ(motors[0].toObject().value("axis").toString(), "x");
  EXPECT_EQ(motors[5].toObject().value("bone").toString(), "arm");
  EXPECT_EQ(motors[5].toObject().value("axis").toString(), "z");
  EXPECT_EQ(motors[6].toObject().value("position").toString(), "x");
  // It drives the model as it is, from its rest pose.
  WriteFile(FMap, json.toStdString());
  TFormQMTR001 form(NoChannel);
  ASSERT_TRUE(form.ModelLoader().Open({FModel, {}, FMap}));
  EXPECT_EQ(form.ModelLoader().MotorMap()[5].Description, "bone arm, about z");
  for (int motor = 0; motor < 9; ++motor) form.ApplyMotorCommand(motor, 127);
  EXPECT_EQ(PoseBits(form), FrameBits(form, 0));
}
