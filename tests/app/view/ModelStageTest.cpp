// A user's model as the window shows it, judged by the numbers of its pictures: shading that
// burns no colour out, a floor under it that hides, framing that follows the view's size, no
// banner unless asked for, a turntable camera that never rolls over, a pan that moves and does
// not resize, and the model's name in the caption.
#include "AppTest.h"
#include "FormTest.h"
#include "ModelLoader.h"
#include "ModelStage.h"
#include "MotorPanel.h"
#include "PartList.h"
#include "Skeleton/Skeleton.h"
#include "Unit1.h"
#include "support/SmdCorpus.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <map>
#include <set>
#include <string>

namespace {

// A robot of one colour: a body box with a round head and an arm box on a revolute joint, in
// metres.
std::string OneColourRobot(const char* rgba) {
  const std::string material = std::string("<material name=\"paint\"><color rgba=\"") + rgba + "\"/></material>";
  return "<?xml version=\"1.0\"?>\n<robot name=\"arm\">\n" + material +
         "<link name=\"base\"><visual><geometry><box size=\"0.3 0.2 0.4\"/></geometry><material "
         "name=\"paint\"/></visual>"
         "<visual><origin xyz=\"0 0 0.3\"/><geometry><sphere radius=\"0.1\"/></geometry><material "
         "name=\"paint\"/></visual></link>"
         "<link name=\"arm\"><visual><origin xyz=\"0.15 0 0\"/><geometry><box size=\"0.3 0.06 0.06\"/></geometry>"
         "<material name=\"paint\"/></visual></link>"
         "<joint name=\"shoulder\" type=\"revolute\"><parent link=\"base\"/><child link=\"arm\"/>"
         "<origin xyz=\"0.15 0 0.15\"/><axis xyz=\"0 1 0\"/><limit lower=\"-1\" upper=\"1\" effort=\"1\" "
         "velocity=\"1\"/></joint>\n"
         "</robot>\n";
}

// The pixels of the model: those that change when it is hidden.
QRect ModelBox(TFormQMTR001& form, QImage* with = nullptr, QImage* without = nullptr) {
  const QImage a = ViewPicture(form);
  form.Actor1->SetVisible(false);
  const QImage b = ViewPicture(form);
  form.Actor1->SetVisible(true);
  QRect box;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.pixel(x, y) != b.pixel(x, y)) box |= QRect(x, y, 1, 1);
  if (with) *with = a;
  if (without) *without = b;
  return box;
}

// A drag in the view from `from` by `by` in ten moves, as the mouse sends it.
void Drag(QWidget& view, Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint from, QPoint by) {
  const auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, view.mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : button, buttons,
                      modifiers);
    QApplication::sendEvent(&view, &event);
  };
  send(QEvent::MouseButtonPress, from, button);
  for (int step = 1; step <= 10; ++step) send(QEvent::MouseMove, QPointF(from) + QPointF(by) * (step / 10.0), button);
  send(QEvent::MouseButtonRelease, QPointF(from + by), Qt::NoButton);
}

class ModelStageTest : public testing::Test {
protected:
  void SetUp() override {
    TOLVAY_REQUIRE_X_DISPLAY();
    ASSERT_TRUE(FFolder.isValid());
  }
  // Writes a one-colour robot and opens it in a shown form.
  QString WriteRobot(const char* rgba) {
    const QString path = FFolder.filePath("arm.urdf");
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(OneColourRobot(rgba).c_str());
    return path;
  }
  QTemporaryDir FFolder;
};

}  // namespace

// Models of one colour read as solids: almost none of their pixels is pure white, even for a
// white or light grey material, and their faces take many shades. The dark and the saturated
// ones stand out from what lies behind them (mean colour distance per pixel).
TEST_F(ModelStageTest, OneColourModelsAreShadedAndStandOut) {
  struct TCase {
    const char* name;
    const char* rgba;  // a robot of that colour, or none for the corpus humanoid
    int minimumShades;
  } const cases[] = {
      {"grey humanoid (untextured corpus model)", nullptr, 30},
      {"white robot", "1 1 1 1", 20},
      {"light grey robot", "0.6 0.6 0.6 1", 20},
      {"dark grey robot", "0.2 0.2 0.2 1", 10},
      {"blue robot", "0 0 1 1", 10},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.rgba == nullptr && !SmdCorpusMissing().empty()) continue;  // skipped below, once the robots are checked
    const QString model =
        c.rgba ? WriteRobot(c.rgba) : QString::fromStdString((SmdCorpusDir() / "hl_bluezom.smd").string());
    TFormQMTR001 form(NoChannel);
    ASSERT_TRUE(form.ModelLoader().Open({model, {}, {}}));
    ASSERT_TRUE(ShowAndWait(form));
    QImage with, without;
    const QRect box = ModelBox(form, &with, &without);
    ASSERT_FALSE(box.isEmpty());
    int pixels = 0, white = 0;
    double distance = 0;
    std::set<int> shades;
    for (int y = box.top(); y <= box.bottom(); ++y)
      for (int x = box.left(); x <= box.right(); ++x) {
        const QColor a = with.pixelColor(x, y), b = without.pixelColor(x, y);
        if (a == b) continue;
        ++pixels;
        white += a == QColor(Qt::white);
        shades.insert(qGray(a.rgb()));
        distance += std::hypot(a.red() - b.red(), a.green() - b.green(), a.blue() - b.blue());
      }
    ASSERT_GT(pixels, 500);
    EXPECT_LE(white, pixels / 20) << white << " of " << pixels << " pixels pure white";
    EXPECT_GE(static_cast<int>(shades.size()), c.minimumShades);
    EXPECT_GT(distance / pixels, 40) << "too close to the background";
  }
  TOLVAY_REQUIRE_SMD_CORPUS();  // the humanoid's row
}

// The floor lies under the model's lowest point and reaches out beyond it below it in the
// picture; G and A (also entries of the view's menu) hide the floor and the axes sign.
TEST_F(ModelStageTest, FloorUnderTheModelAndTheAxesHideByKey) {
  TFormQMTR001 form(NoChannel);
  ASSERT_TRUE(form.ModelLoader().Open({WriteRobot("0.8 0.5 0.2 1"), {}, {}}));
  ASSERT_TRUE(ShowAndWait(form));
  ASSERT_TRUE(form.ModelStage->Active());
  EXPECT_DOUBLE_EQ(form.ModelStage->GridStep(), 0.1);  // the robot is 0.75 m long
  EXPECT_TRUE(form.XYZGrid1->Visible());
  const QRect model = ModelBox(form);
  const QImage shown = ViewPicture(form);

  form.activateWindow();
  QApplication::setActiveWindow(&form);
  QTest::keyClick(form.SceneViewer1, Qt::Key_G);
  EXPECT_FALSE(form.XYZGrid1->Visible());
  EXPECT_FALSE(form.ModelStage->GridAction()->isChecked());
  const QImage noFloor = ViewPicture(form);
  int below = 0, floor = 0;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x)
      if (shown.pixel(x, y) != noFloor.pixel(x, y)) {
        ++floor;
        below += y > model.bottom();
      }
  EXPECT_GT(floor, 1000);
  EXPECT_GT(below, 100) << "the floor reaches out below the model";

  // The axes sign is in the bottom left corner.
  QTest::keyClick(form.SceneViewer1, Qt::Key_A);
  EXPECT_FALSE(form.ModelStage->AxesAction()->isChecked());
  const QImage noAxes = ViewPicture(form);
  const QRect corner(0, noFloor.height() - 90, 90, 90);
  int axes = 0;
  for (int y = 0; y < noFloor.height(); ++y)
    for (int x = 0; x < noFloor.width(); ++x)
      if (noFloor.pixel(x, y) != noAxes.pixel(x, y)) {
        ++axes;
        EXPECT_TRUE(corner.contains(x, y)) << x << ", " << y;
      }
  EXPECT_GT(axes, 50);
  QTest::keyClick(form.SceneViewer1, Qt::Key_G);
  QTest::keyClick(form.SceneViewer1, Qt::Key_A);
  EXPECT_TRUE(form.XYZGrid1->Visible());
  EXPECT_EQ(DifferingPixels(ViewPicture(form), shown), 0);

  // The view's menu lists the keys.
  QStringList keys;
  for (QAction* action : form.SceneViewer1->actions()) keys << action->shortcut().toString();
  for (const char* key : {"M", "R", "F", "G", "A"}) EXPECT_TRUE(keys.contains(key)) << key;

  // The lowest scene point of the model is on the floor, as placed at load.
  TAffine3f low, high;
  form.Actor1->ComputeExtents(low, high);
  float bottom = INFINITY;
  for (int corner = 0; corner < 8; ++corner)
    bottom = std::min(bottom, form.Actor1
                                  ->ToAbsoluteSpace({corner & 1 ? high.x : low.x, corner & 2 ? high.y : low.y,
                                                     corner & 4 ? high.z : low.z, 1})
                                  .y);
  EXPECT_EQ(form.ModelStage->FloorHeight(), bottom);
}

// The model keeps its share of the view when the window grows (within 5 %), and R frames it
// the same way at the new size; no banner lies over it.
TEST_F(ModelStageTest, FramingFollowsTheViewsSize) {
  TFormQMTR001 form(NoChannel);
  ASSERT_TRUE(form.ModelLoader().Open({WriteRobot("0.5 0.6 0.7 1"), {}, {}}));
  ASSERT_TRUE(ShowAndWait(form));
  EXPECT_FALSE(form.GLHUDSprite1->Visible());
  const QRect small = ModelBox(form);
  const double smallShare = double(small.height()) / form.SceneViewer1->height();
  ASSERT_GT(smallShare, 0.3);
  // All of it on the 1280 x 1024 screen: pixels off the screen are not drawn.
  form.move(0, 0);
  form.resize(1280, 800);
  // The window's own frames at the new size first: the X server resizes its buffers then.
  const std::int64_t frames = form.SceneViewer1->Viewer().FramesRendered();
  ASSERT_TRUE(PumpEventsUntil([&] {
    form.SceneViewer1->RequestFrame();
    return form.SceneViewer1->height() > 700 && form.SceneViewer1->Viewer().FramesRendered() > frames + 2;
  }));
  const QRect large = ModelBox(form);
  const double largeShare = double(large.height()) / form.SceneViewer1->height();
  EXPECT_NEAR(largeShare / smallShare, 1, 0.05);
  EXPECT_NEAR(large.center().x(), form.SceneViewer1->width() / 2.0, 0.1 * form.SceneViewer1->width());
  // Zoomed out and framed again.
  QWheelEvent wheel(QPointF(100, 100), form.SceneViewer1->mapToGlobal(QPointF(100, 100)), {}, {0, -360}, Qt::NoButton,
                    {}, Qt::NoScrollPhase, false);
  QApplication::sendEvent(form.SceneViewer1, &wheel);
  EXPECT_LT(ModelBox(form).height(), large.height() * 0.8);
  form.activateWindow();
  QApplication::setActiveWindow(&form);
  QTest::keyClick(form.SceneViewer1, Qt::Key_R);
  EXPECT_NEAR(double(ModelBox(form).height()) / form.SceneViewer1->height() / smallShare, 1, 0.05);
}

// The banner shows over a user's model only when asked for; the figure keeps it.
TEST_F(ModelStageTest, BannerOnlyWhenAsked) {
  for (bool asked : {false, true}) {
    SCOPED_TRACE(asked);
    TFormOptions options = NoChannel;
    options.Banner = asked;
    TFormQMTR001 form(options);
    EXPECT_TRUE(form.GLHUDSprite1->Visible()) << "the figure's";
    ASSERT_TRUE(form.ModelLoader().Open({WriteRobot("0.5 0.5 0.5 1"), {}, {}}));
    ASSERT_TRUE(ShowAndWait(form));
    EXPECT_EQ(form.GLHUDSprite1->Visible(), asked);
    // What the banner adds to the picture.
    const QImage picture = ViewPicture(form);
    const bool shown = form.GLHUDSprite1->Visible();
    form.GLHUDSprite1->SetVisible(false);
    const int banner = DifferingPixels(picture, ViewPicture(form));
    form.GLHUDSprite1->SetVisible(shown);
    if (asked)
      EXPECT_GT(banner, 10000);
    else
      EXPECT_EQ(banner, 0);
  }
}

// Dragging orbits about the vertical and tilts, but never over the top: after drags far up and
// down the camera's up still points up. A pan with the middle button or Shift+left moves the
// model by the drag and leaves its size.
TEST_F(ModelStageTest, TurntableDragStaysUprightAndPanMoves) {
  TFormQMTR001 form(NoChannel);
  ASSERT_TRUE(form.ModelLoader().Open({WriteRobot("0.7 0.7 0.7 1"), {}, {}}));
  ASSERT_TRUE(ShowAndWait(form));
  QWidget& view = *form.SceneViewer1;
  const QPoint centre(view.width() / 2, view.height() / 2);
  const double distance = form.ModelStage->Turntable().Distance;
  for (const QPoint by : {QPoint(200, 100), QPoint(0, 2000), QPoint(-300, -4000), QPoint(50, 1000)}) {
    SCOPED_TRACE(testing::Message() << by.x() << ", " << by.y());
    Drag(view, Qt::LeftButton, {}, centre, by);
    const TTurntable t = form.ModelStage->Turntable();
    EXPECT_LE(std::abs(t.Elevation), TTurntable::MaxElevation + 1e-3);
    EXPECT_NEAR(t.Distance, distance, distance * 1e-4);
    const TMatrix44f v = form.GLCamera1->ViewMatrix();
    EXPECT_GT(v.m[1][1], 0.05) << "the scene's up points up in the view";
  }
  // A drag right turns the eye to the left about the target.
  form.ModelStage->ResetCamera();
  const double azimuth = form.ModelStage->Turntable().Azimuth;
  Drag(view, Qt::LeftButton, {}, centre, {100, 0});
  EXPECT_NEAR(form.ModelStage->Turntable().Azimuth, azimuth - 100 * TTurntable::DegreesPerPixel, 1e-3);

  struct TPan {
    const char* name;
    Qt::MouseButton button;
    Qt::KeyboardModifiers modifiers;
  } const pans[] = {{"middle", Qt::MiddleButton, {}}, {"shift+left", Qt::LeftButton, Qt::ShiftModifier}};
  for (const TPan& pan : pans) {
    SCOPED_TRACE(pan.name);
    form.ModelStage->ResetCamera();
    const QRect before = ModelBox(form);
    Drag(view, pan.button, pan.modifiers, centre, {40, 25});
    const QRect after = ModelBox(form);
    // The centre follows the mouse within 3 pixels; the size stays within 5 %, as a box seen
    // off the middle of the view shows a little more of one side.
    EXPECT_NEAR(after.center().x() - before.center().x(), 40, 3);
    EXPECT_NEAR(after.center().y() - before.center().y(), 25, 3);
    EXPECT_NEAR(double(after.width()) / before.width(), 1, 0.05);
    EXPECT_NEAR(double(after.height()) / before.height(), 1, 0.05);
  }
}

// The caption names the model before the frame rate.
TEST_F(ModelStageTest, CaptionNamesTheModel) {
  TFormQMTR001 form(NoChannel);
  ASSERT_TRUE(form.ModelLoader().Open({WriteRobot("0.5 0.5 0.5 1"), {}, {}}));
  ASSERT_TRUE(ShowAndWait(form));
  form.Timer1Timer();
  EXPECT_TRUE(
      QRegularExpression(QStringLiteral("^arm\\.urdf \u2014 \\d+[.,]\\d FPS$")).match(form.windowTitle()).hasMatch())
      << form.windowTitle().toStdString();
}

// A model at rest is not drawn again and again: frames come when something changes, a motor
// command or a drag, and show the change.
TEST_F(ModelStageTest, AModelAtRestIsDrawnOnlyWhenSomethingChanges) {
  TFormQMTR001 form(NoChannel);
  ASSERT_TRUE(form.ModelLoader().Open({WriteRobot("0.6 0.6 0.6 1"), {}, {}}));
  ASSERT_TRUE(ShowAndWait(form));
  const auto frames = [&] { return form.SceneViewer1->Viewer().FramesRendered(); };
  // Whatever showing the window asked for is drawn by then.
  PumpEventsUntil([] { return false; }, std::chrono::milliseconds(300));
  const std::int64_t resting = frames();
  PumpEventsUntil([] { return false; }, std::chrono::milliseconds(500));
  EXPECT_EQ(frames(), resting) << "no frames while nothing changes (the cadencer steps every 30 ms)";

  int motor = -1;
  for (int m = 0; m < cMapMotorCount && motor < 0; ++m)
    if (form.ModelLoader().MotorMap()[m].JointIndex >= 0) motor = m;
  ASSERT_GE(motor, 0);
  const QImage before = ViewPicture(form);
  const std::int64_t drawn = frames();
  form.ApplyMotorCommand(motor, 200);
  EXPECT_TRUE(PumpEventsUntil([&] { return frames() > drawn; }));
  EXPECT_GT(DifferingPixels(ViewPicture(form), before), 100) << "the arm turned";

  const std::int64_t commanded = frames();
  Drag(*form.SceneViewer1, Qt::LeftButton, {}, {100, 100}, {30, 0});
  EXPECT_TRUE(PumpEventsUntil([&] { return frames() > commanded; }));
}

// Over a model the motor panel docks beside the view (the window grows to keep the view
// usable), lists only the motors the map drives, in a scrolling list, and a joint's slider
// reaches from the joint's lower limit to its upper one.
TEST_F(ModelStageTest, MotorPanelDocksBesideTheViewWithTheDrivenMotorsOnly) {
  TFormQMTR001 form(NoChannel);
  ASSERT_TRUE(form.ModelLoader().Open({WriteRobot("0.6 0.6 0.6 1"), {}, {}}));
  ASSERT_TRUE(ShowAndWait(form));
  const int viewAlone = form.SceneViewer1->width();
  form.activateWindow();
  QApplication::setActiveWindow(&form);
  QTest::keyClick(form.SceneViewer1, Qt::Key_M);
  TMotorPanel& panel = *form.MotorPanel;
  ASSERT_TRUE(panel.isVisible());
  EXPECT_FALSE(panel.isWindow());
  EXPECT_TRUE(panel.Docked());
  EXPECT_EQ(panel.geometry().left(), form.SceneViewer1->geometry().right() + 1);
  EXPECT_EQ(panel.height(), form.SceneViewer1->height());
  EXPECT_GE(form.SceneViewer1->width(), TModelStage::MinimumViewWidth);
  EXPECT_NE(panel.findChild<QScrollArea*>(QStringLiteral("MotorRows")), nullptr);

  // The robot has one joint: its motor is the only row.
  const TMotorMap& map = form.ModelLoader().MotorMap();
  int rows = 0, jointMotor = -1;
  for (int motor = 0; motor < cMotorCount; ++motor) {
    rows += panel.RowShown(motor);
    if (map[motor].JointIndex >= 0) jointMotor = motor;
  }
  ASSERT_GE(jointMotor, 0);
  EXPECT_EQ(rows, 1);
  EXPECT_TRUE(panel.RowShown(jointMotor));
  EXPECT_TRUE(panel.Slider(jointMotor)->isVisibleTo(&panel));
  // The ends of the slider are the joint's limits, -1 and 1 rad, within a step.
  const TMappedMotor& mapped = map[jointMotor];
  const auto& joint = form.Actor1->MeshSkeleton().Joints[static_cast<std::size_t>(mapped.JointIndex)];
  QSlider& slider = *panel.Slider(jointMotor);
  const double step = std::abs(mapped.JointStep);
  for (const auto& [value, limit] : {std::pair{slider.minimum(), -1.0}, std::pair{slider.maximum(), 1.0}}) {
    SCOPED_TRACE(value);
    slider.setValue(value);
    EXPECT_NEAR(joint.Value, limit, step);
  }

  // Hidden, the view takes the room again.
  QTest::keyClick(form.SceneViewer1, Qt::Key_M);
  EXPECT_FALSE(panel.isVisible());
  EXPECT_GT(form.SceneViewer1->width(), viewAlone);

  // A map that turns the joint twice as far per step: the slider offers only the values within
  // the limits, about 64 to 190, and its ends are still the limits.
  const QString mapPath = FFolder.filePath("fast.json");
  QFile mapFile(mapPath);
  ASSERT_TRUE(mapFile.open(QIODevice::WriteOnly));
  mapFile.write(QStringLiteral(R"({"motors": [{"motor": %1, "joint": "shoulder", "factor": %2}]})")
                    .arg(jointMotor)
                    .arg(2 * 0.6416325264807119, 0, 'g', 17)
                    .toUtf8());
  mapFile.close();
  ASSERT_TRUE(form.ModelLoader().Open({form.ModelLoader().ShownModel(), {}, mapPath}));
  const TMappedMotor& fast = form.ModelLoader().MotorMap()[jointMotor];
  EXPECT_NEAR(slider.minimum(), 64, 1);
  EXPECT_NEAR(slider.maximum(), 190, 1);
  // The load read the model anew: its joints are the new skeleton's.
  const auto& reloaded = form.Actor1->MeshSkeleton().Joints[static_cast<std::size_t>(fast.JointIndex)];
  for (const auto& [value, limit] : {std::pair{slider.minimum(), -1.0}, std::pair{slider.maximum(), 1.0}}) {
    SCOPED_TRACE(value);
    form.ApplyMotorCommand(jointMotor, value);
    EXPECT_NEAR(reloaded.Value, limit, std::abs(fast.JointStep));
  }
}

// The wheel zooms towards the point under the mouse: the model grows about that point (each
// notch shrinks the distance by 0.85), so its centre moves away from the mouse by 1 / 0.85.
TEST_F(ModelStageTest, WheelZoomsTowardsThePointUnderTheMouse) {
  TFormQMTR001 form(NoChannel);
  ASSERT_TRUE(form.ModelLoader().Open({WriteRobot("0.6 0.6 0.6 1"), {}, {}}));
  ASSERT_TRUE(ShowAndWait(form));
  const QRect before = ModelBox(form);
  const QPointF mouse(before.center().x() - 60, before.center().y() + 40);
  QWheelEvent wheel(mouse, form.SceneViewer1->mapToGlobal(mouse), {}, {0, 120}, Qt::NoButton, {}, Qt::NoScrollPhase,
                    false);
  QApplication::sendEvent(form.SceneViewer1, &wheel);
  const QRect after = ModelBox(form);
  // Exact for points of the plane through the target; the box's middle on screen is not one, and
  // coming closer changes the perspective: 6 % of the offset, and a pixel of the grid.
  const double dx = (before.center().x() - mouse.x()) / 0.85, dy = (before.center().y() - mouse.y()) / 0.85;
  EXPECT_NEAR(after.center().x() - mouse.x(), dx, 0.06 * std::abs(dx) + 1);
  EXPECT_NEAR(after.center().y() - mouse.y(), dy, 0.06 * std::abs(dy) + 1);
  EXPECT_NEAR(double(after.height()) / before.height(), 1 / 0.85, 0.05);
}

// The side panel lists a robot's joints, or the bones of a model without joints.
TEST_F(ModelStageTest, SidePanelListsTheJointsOrTheBones) {
  TFormQMTR001 robot(NoChannel);
  ASSERT_TRUE(robot.ModelLoader().Open({WriteRobot("0.6 0.6 0.6 1"), {}, {}}));
  ASSERT_NE(robot.ModelStage->PartList(), nullptr);
  ASSERT_EQ(robot.ModelStage->PartList()->count(), 1);
  EXPECT_EQ(robot.ModelStage->PartList()->item(0)->text(), "shoulder");
  EXPECT_EQ(robot.ModelStage->PartList()->item(0)->toolTip(), "shoulder (revolute)");

  const QString smd = FFolder.filePath("two.smd");
  QFile file(smd);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("version 1\nnodes\n0 \"hip\" -1\n1 \"knee\" 0\nend\nskeleton\ntime 0\n0 0 0 0 0 0 0\n1 0 0 5 0 0 0\nend\n"
             "triangles\npaint\n0 0 0 0 0 0 1 0 0\n1 10 0 0 0 0 1 1 0\n1 0 10 0 0 0 1 0 1\nend\n");
  file.close();
  TFormQMTR001 model(NoChannel);
  ASSERT_TRUE(model.ModelLoader().Open({smd, {}, {}}));
  QStringList bones;
  for (int i = 0; i < model.ModelStage->PartList()->count(); ++i)
    bones << model.ModelStage->PartList()->item(i)->text();
  EXPECT_EQ(bones, (QStringList{"hip", "knee"}));

  // The inspection controls keep the side panel to themselves.
  TFormOptions inspect = NoChannel;
  inspect.Inspect = true;
  TFormQMTR001 inspected(inspect);
  ASSERT_TRUE(inspected.ModelLoader().Open({smd, {}, {}}));
  EXPECT_EQ(inspected.ModelStage->PartList(), nullptr);
}

namespace {

// The rows the blue robot covers in a picture, as a share of its height (blue with almost no red
// or green: neither the grey background, the floor nor the axes sign's blue line).
double BlueShareOfHeight(const QImage& picture, QRect area) {
  int top = -1, bottom = -1;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      const QColor c = picture.pixelColor(x, y);
      if (c.blue() > 60 && c.red() < 30 && c.green() < 30) {
        if (top < 0) top = y;
        bottom = y;
        break;
      }
    }
  return top < 0 ? 0 : double(bottom - top + 1) / area.height();
}

}  // namespace

// Frames rendered with --play show the model at the same share of the frame whatever its size,
// and a screen scale factor of 2 doubles the model with the window (the same share of the view).
TEST_F(ModelStageTest, PlayFramesAndScaledScreensFrameTheModelToTheirSize) {
  const QString model = WriteRobot("0 0 1 1");
  QFile recording(FFolder.filePath("still.txt"));
  ASSERT_TRUE(recording.open(QIODevice::WriteOnly));
  recording.write("# tolvay recording started 2026-12-15T10:00:00.000Z\n0 0 127\n");
  recording.close();
  std::map<QString, double> shares;
  for (const char* size : {"320x180", "1280x720", "408x377"}) {
    SCOPED_TRACE(size);
    const QString out = FFolder.filePath(QStringLiteral("frames-%1").arg(size));
    QProcess play;
    play.start(TOLVAY_PATH,
               {"--play", recording.fileName(), "--model", model, "--frames", out, "--size", size, "--fps", "1"});
    ASSERT_TRUE(play.waitForFinished(120000));
    ASSERT_EQ(play.exitCode(), 0) << play.readAllStandardError().toStdString();
    const QImage frame(out + "/frame-00000.png");
    ASSERT_FALSE(frame.isNull());
    shares[size] = BlueShareOfHeight(frame, frame.rect());
    ASSERT_GT(shares[size], 0.1);
  }
  EXPECT_NEAR(shares["1280x720"] / shares["320x180"], 1, 0.05);

  // The window at scale factor 2: twice the pixels, the same share of the view.
  const QString shot = FFolder.filePath("scaled.png");
  QProcess viewer;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QT_SCALE_FACTOR", "2");
  viewer.setProcessEnvironment(environment);
  viewer.start(TOLVAY_PATH, {"--model", model, "--screenshot", shot, "--quit-after", "1"});
  ASSERT_TRUE(viewer.waitForFinished(120000));
  ASSERT_EQ(viewer.exitCode(), 0) << viewer.readAllStandardError().toStdString();
  const QImage scaled(shot);
  ASSERT_EQ(scaled.size(), QSize(2 * 515, 2 * 418));
  // The view is the window's left part above the bottom strip, at twice its 408 x 377.
  const QRect view(0, 0, scaled.width() * 408 / 515, scaled.height() * 377 / 418);
  EXPECT_NEAR(BlueShareOfHeight(scaled, view) / shares["408x377"], 1, 0.05);
}
