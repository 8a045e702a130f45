// The motor panel, the camera controls and the counting error boxes on a real window on a real
// X server; the panel also follows commands that the real tolvay-send sends.
#include "AppTest.h"
#include "FormTest.h"
#include "CameraControls.h"
#include "MotorPanel.h"
#include "Unit1.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>

#include <cmath>
#include <limits>
#include <vector>

#include "Scene/BaseMesh.h"
#include "Platform/Camera.h"
#include "Platform/DummyCube.h"
#include "Platform/Errors.h"
#include "Platform/HUDSprite.h"

void PrintTo(const QString& text, std::ostream* out);

namespace {

class PanelTest : public testing::Test {
protected:
  void SetUp() override { TOLVAY_REQUIRE_X_DISPLAY(); }
  void TearDown() override {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(widget)) box->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // The viewport's pixels as it draws them now.
  static QImage Frame(TFormQMTR001& form) {
    return form.SceneViewer1->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
  }
};

QAction* ViewAction(TFormQMTR001& form, const QString& text) {
  for (QAction* action : form.SceneViewer1->actions())
    if (action->text() == text) return action;
  return nullptr;
}

int DifferentPixels(const QImage& a, const QImage& b) {
  int count = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) count += a.pixel(x, y) != b.pixel(x, y);
  return count;
}

TAffine3f Affine(const TVector4f& v) { return {v.x, v.y, v.z}; }

}  // namespace

TEST_F(PanelTest, RowsDescribeEveryMotorAndFollowTheFunctionGiven) {
  TFormQMTR001 form({.MotorChannel = false});
  TMotorPanel& panel = *form.MotorPanel;
  EXPECT_FALSE(panel.isVisible()) << "hidden by default";
  const auto labelTexts = [&] {
    QStringList texts;
    for (const QLabel* label : panel.findChildren<QLabel*>()) texts << label->text();
    return texts;
  };
  for (int motor = 0; motor < cMotorCount; ++motor) {
    SCOPED_TRACE(motor);
    EXPECT_TRUE(labelTexts().contains(QString::fromUtf8(MotorDescription(static_cast<std::uint32_t>(motor)))));
    EXPECT_EQ(panel.Slider(motor)->value(), 127);
    EXPECT_EQ(panel.Slider(motor)->maximum(), 255);
    EXPECT_EQ(panel.SpinBox(motor)->value(), 127);
  }
  EXPECT_TRUE(labelTexts().contains("unused"));
  panel.SetDescriptions([](int motor) { return QStringLiteral("servo %1 of the arm").arg(motor); });
  EXPECT_TRUE(labelTexts().contains("servo 25 of the arm"));
  EXPECT_FALSE(labelTexts().contains("unused"));
}

// A slider or spin box applies its command through the window's one way in, so the figure moves;
// the rows follow every command without applying it again; "Centre all" gives the start picture.
TEST_F(PanelTest, ControlsMoveTheFigureAndCentreAllRestoresTheStartPicture) {
  TFormQMTR001 form({.MotorChannel = false, .MotorPanel = true});
  ASSERT_TRUE(ShowAndWait(form));
  TMotorPanel& panel = *form.MotorPanel;
  EXPECT_TRUE(panel.isVisible());
  const QImage start = Frame(form);

  panel.Slider(1)->setValue(191);
  EXPECT_EQ(form.CommandsReceived(), 1);
  EXPECT_EQ(panel.SpinBox(1)->value(), 191);
  const QImage bent = Frame(form);
  EXPECT_NE(bent, start);

  panel.SpinBox(16)->setValue(140);
  EXPECT_EQ(form.CommandsReceived(), 2);
  EXPECT_EQ(panel.Slider(16)->value(), 140);
  EXPECT_NE(Frame(form), bent);

  // A command from elsewhere: shown (clamped to the slider's range), remembered as sent.
  form.ApplyMotorCommand(2, 300);
  form.ApplyMotorCommand(40, 1);
  EXPECT_EQ(form.CommandsReceived(), 4);
  EXPECT_EQ(panel.Slider(2)->value(), 255);
  EXPECT_EQ(panel.SpinBox(2)->value(), 255);
  EXPECT_EQ(panel.Values()[2], 300);
  EXPECT_EQ(panel.SendCommand(), "tolvay-send 1 191 2 300 16 140");
  panel.findChild<QPushButton*>("CopyCommand")->click();
  EXPECT_EQ(QApplication::clipboard()->text(), "tolvay-send 1 191 2 300 16 140");

  panel.findChild<QPushButton*>("CentreAll")->click();
  EXPECT_EQ(form.CommandsReceived(), 4 + cMotorCount);
  for (int motor = 0; motor < cMotorCount; ++motor) EXPECT_EQ(panel.Slider(motor)->value(), 127) << motor;
  EXPECT_EQ(panel.SendCommand(), "tolvay-send 0 127");
  // The figure's rest pose holds two angles a few millionths of a radian off zero (motors 9 and
  // 12), which 127 sets to exactly 0: a pixel or two may differ, where bending changed hundreds.
  EXPECT_LE(DifferentPixels(Frame(form), start), 4);
  EXPECT_GT(DifferentPixels(bent, start), 100);
}

namespace {

// Everything the panel shows: each row's value in its slider and spin box, its range, whether
// it is shown, and the text of every label (numbers, descriptions, servo texts).
std::vector<QString> PanelState(TMotorPanel& panel) {
  std::vector<QString> state;
  for (int motor = 0; motor < cMotorCount; ++motor)
    state.push_back(QStringLiteral("%1: %2 %3 %4..%5 %6")
                        .arg(motor)
                        .arg(panel.Slider(motor)->value())
                        .arg(panel.SpinBox(motor)->value())
                        .arg(panel.Slider(motor)->minimum())
                        .arg(panel.Slider(motor)->maximum())
                        .arg(panel.RowShown(motor)));
  for (const QLabel* label : panel.findChildren<QLabel*>()) state.push_back(label->text());
  return state;
}

}  // namespace

// The first and the last row and one past either end: motor 0 is in the copied command, motors
// -1 and 26 (no row) change nothing the panel holds or shows, shown or hidden, nor the figure.
TEST_F(PanelTest, TheRowsEndsAndCommandsBeyondThem) {
  TFormQMTR001 form({.MotorChannel = false, .MotorPanel = true});
  ASSERT_TRUE(ShowAndWait(form));
  TMotorPanel& panel = *form.MotorPanel;
  form.ApplyMotorCommand(0, 30);
  form.ApplyMotorCommand(cMotorCount - 1, 255);
  const std::array<std::int32_t, cMotorCount> values = panel.Values();
  const std::vector<QString> state = PanelState(panel);
  const std::vector<std::uint32_t> pose = PoseBits(form);
  for (const bool shown : {true, false}) {
    SCOPED_TRACE(shown ? "shown" : "hidden");
    panel.setVisible(shown);
    for (const int motor : {cMotorCount, cMotorCount + 1, -1, std::numeric_limits<std::int32_t>::min(),
                            std::numeric_limits<std::int32_t>::max()})
      for (const int value : {0, 1, 2, 255}) form.ApplyMotorCommand(motor, value);
    panel.DescriptionsChanged();
    panel.setVisible(true);
    EXPECT_EQ(panel.Values(), values);
    EXPECT_EQ(PanelState(panel), state);
    EXPECT_EQ(PoseBits(form), pose);
  }
  EXPECT_EQ(panel.Slider(0)->value(), 30);
  EXPECT_EQ(panel.SpinBox(cMotorCount - 1)->value(), 255);
  EXPECT_EQ(panel.SendCommand(), "tolvay-send 0 30 25 255");
  for (int motor = 1; motor < cMotorCount - 1; ++motor)
    EXPECT_EQ(panel.Values()[static_cast<std::size_t>(motor)], 127) << motor;
  // Typed into the first row, the new value is applied once the edit is finished, not digit by
  // digit (2, 20, 200).
  const std::int64_t before = form.CommandsReceived();
  QSpinBox* spinBox = panel.SpinBox(0);
  spinBox->setFocus();
  spinBox->selectAll();
  QTest::keyClicks(spinBox, "200");
  EXPECT_EQ(form.CommandsReceived(), before) << "nothing applied while typing";
  QTest::keyClick(spinBox, Qt::Key_Return);
  EXPECT_EQ(form.CommandsReceived(), before + 1);
  EXPECT_EQ(panel.Values()[0], 200);
  EXPECT_EQ(panel.Slider(0)->value(), 200);
}

// Hidden, the panel keeps the values and shows them when it opens; shown, it follows at once.
TEST_F(PanelTest, RowsFollowCommandsSentByTolvaySend) {
  TFormQMTR001 form;
  ASSERT_TRUE(ShowAndWait(form));
  const auto send = [](const QStringList& arguments) {
    QProcess process;
    process.start(TOLVAY_SEND_PATH, arguments);
    EXPECT_TRUE(PumpEventsUntil([&] { return process.state() == QProcess::NotRunning; }));
    return process.exitCode();
  };
  ASSERT_EQ(send({"9", "200"}), 0);
  ASSERT_TRUE(PumpEventsUntil([&] { return form.CommandsReceived() == 1; }));
  EXPECT_EQ(form.MotorPanel->Values()[9], 200);
  form.MotorPanel->show();
  EXPECT_EQ(form.MotorPanel->Slider(9)->value(), 200);
  EXPECT_EQ(form.MotorPanel->SpinBox(9)->value(), 200);

  ASSERT_EQ(send({"22", "0"}), 0);
  ASSERT_TRUE(PumpEventsUntil([&] { return form.CommandsReceived() == 2; }));
  EXPECT_EQ(form.MotorPanel->Slider(22)->value(), 0);
  EXPECT_EQ(form.MotorPanel->SpinBox(22)->value(), 0);
  EXPECT_EQ(form.CommandsReceived(), 2) << "no command echoed back";
}

// The servo texts and the words beside the motors are asked for only while the panel shows
// them: hidden, a flood of commands costs no text; shown, the rows have the latest at once.
TEST_F(PanelTest, ServoAndDescriptionTextsAreMadeOnlyWhileShown) {
  TFormQMTR001 form(NoChannel);
  ASSERT_TRUE(ShowAndWait(form));
  TMotorPanel& panel = *form.MotorPanel;
  int asked = 0;
  int position = 1500;
  panel.SetServoText([&](int motor) {
    ++asked;
    return motor == 4 ? QStringLiteral("%1 µs").arg(position) : QString();
  });
  panel.SetDescriptions([&](int motor) {
    ++asked;
    return QStringLiteral("motor %1 at %2").arg(motor).arg(position);
  });
  EXPECT_EQ(panel.ServoShown(4), "1500 µs");
  asked = 0;
  for (position = 1501; position <= 1600; ++position) {
    panel.ServoChanged(4);
    panel.DescriptionsChanged();
  }
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(panel.Description(4), "motor 4 at 1601") << "the words as they are now, hidden or not";

  panel.show();
  EXPECT_EQ(panel.ServoShown(4), "1601 µs");
  const auto shownWords = [&] {
    QStringList texts;
    for (const QLabel* label : panel.findChildren<QLabel*>()) texts << label->text();
    return texts;
  };
  EXPECT_TRUE(shownWords().contains("motor 25 at 1601"));
  position = 1700;
  panel.ServoChanged(4);
  panel.DescriptionsChanged();
  EXPECT_EQ(panel.ServoShown(4), "1700 µs");
  EXPECT_TRUE(shownWords().contains("motor 25 at 1700"));
}

// The menu opens on a right click that stays put; dragging with the right button orbits the
// camera like any button and opens no menu.
TEST_F(PanelTest, RightDragOrbitsAndARightClickOpensTheMenu) {
  TFormQMTR001 form({.MotorChannel = false});
  ASSERT_TRUE(ShowAndWait(form));
  QWidget* view = form.SceneViewer1;
  bool menuShown = false;
  // A menu runs its own event loop: note it and close it from inside that loop.
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (QWidget* popup = QApplication::activePopupWidget()) {
      menuShown = true;
      popup->close();
    }
  });
  closer.start(50);
  // Through the widget's window, as mouse events arrive from the X server.
  const TAffine3f start = Affine(form.GLCamera1->Position());
  QTest::mousePress(view, Qt::RightButton, Qt::NoModifier, {100, 100});
  QTest::mouseMove(view, {140, 120});
  QTest::mouseRelease(view, Qt::RightButton, Qt::NoModifier, {140, 120});
  const TAffine3f moved = Affine(form.GLCamera1->Position());
  EXPECT_TRUE(moved.x != start.x || moved.y != start.y || moved.z != start.z) << "the right drag orbits";
  QTest::qWait(200);
  EXPECT_FALSE(menuShown);

  QTest::mouseClick(view, Qt::RightButton, Qt::NoModifier, {100, 100});
  QTest::qWait(200);
  EXPECT_TRUE(menuShown);
}

// M, R and F are keys of the window and entries of the view's context menu.
TEST_F(PanelTest, KeysAndMenuToggleThePanelAndPlaceTheCamera) {
  TFormQMTR001 form({.MotorChannel = false});
  ASSERT_TRUE(ShowAndWait(form));
  const struct {
    const char* Text;
    Qt::Key Key;
  } entries[] = {{"Motor panel", Qt::Key_M}, {"Reset camera", Qt::Key_R}, {"Frame figure", Qt::Key_F}};
  for (const auto& entry : entries) {
    SCOPED_TRACE(entry.Text);
    QAction* action = ViewAction(form, entry.Text);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->shortcut(), QKeySequence(entry.Key));
    EXPECT_TRUE(form.actions().contains(action));
  }

  ViewAction(form, "Motor panel")->trigger();
  EXPECT_TRUE(form.MotorPanel->isVisible());
  form.activateWindow();
  QApplication::setActiveWindow(&form);
  QTest::keyClick(&form, Qt::Key_M);
  EXPECT_FALSE(form.MotorPanel->isVisible());
  QTest::keyClick(&form, Qt::Key_M);
  EXPECT_TRUE(form.MotorPanel->isVisible());

  const TAffine3f startCamera = Affine(form.GLCamera1->Position());
  form.GLCamera1->OrbitAroundTarget(20, 30);
  QTest::keyClick(&form, Qt::Key_R);
  EXPECT_EQ(Affine(form.GLCamera1->Position()).x, startCamera.x);
  EXPECT_EQ(Affine(form.GLCamera1->Position()).y, startCamera.y);
  EXPECT_EQ(Affine(form.GLCamera1->Position()).z, startCamera.z);
}

// The wheel moves the camera along its line to the target, never closer than the bound and never
// through it; a double-click puts the camera and its target back exactly.
TEST_F(PanelTest, WheelZoomsWithinBoundsAndDoubleClickResets) {
  TFormQMTR001 form({.MotorChannel = false});
  ASSERT_TRUE(ShowAndWait(form));
  TCameraControls& controls = *form.CameraControls;
  const TAffine3f start = Affine(form.GLCamera1->Position());
  const float startDistance = controls.Distance();
  const auto wheel = [&](int eighths) {
    const QPointF at(100, 100);
    QWheelEvent event(at, form.SceneViewer1->mapToGlobal(at), {}, {0, eighths}, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(form.SceneViewer1, &event);
  };
  const QImage before = Frame(form);
  wheel(120);
  // float arithmetic on the distance: a relative tolerance of 1e-5.
  EXPECT_NEAR(controls.Distance(), startDistance * TCameraControls::NotchFactor, startDistance * 1e-5);
  EXPECT_NE(Frame(form), before) << "closer: the figure looks bigger";
  for (int i = 0; i < 100; ++i) wheel(120);
  EXPECT_NEAR(controls.Distance(), TCameraControls::MinDistance, 1e-4);
  const TAffine3f close = Affine(form.GLCamera1->Position());
  // The target is the origin: the camera stays on the side it started from.
  EXPECT_GT(close.x * start.x + close.y * start.y + close.z * start.z, 0) << "not through the target";
  for (int i = 0; i < 100; ++i) wheel(-120);
  EXPECT_NEAR(controls.Distance(), TCameraControls::MaxDistance, 1e-3);

  const QPoint at(50, 50);
  QTest::mouseDClick(form.SceneViewer1, Qt::LeftButton, {}, at);
  const TAffine3f back = Affine(form.GLCamera1->Position());
  EXPECT_EQ(back.x, start.x);
  EXPECT_EQ(back.y, start.y);
  EXPECT_EQ(back.z, start.z);
  EXPECT_EQ(Frame(form), before);
}

// F turns the camera to the figure wherever it stands and fits it in the view.
TEST_F(PanelTest, FrameFigureFitsTheWholeFigureInTheView) {
  TFormQMTR001 form({.MotorChannel = false});
  ASSERT_TRUE(ShowAndWait(form));
  form.GLHUDSprite1->SetVisible(false);  // the banner is not the figure
  form.ApplyMotorCommand(16, 200);       // 146 units to the right: out of the view
  form.ApplyMotorCommand(17, 100);
  form.CameraControls->FrameFigure();
  const QImage framed = Frame(form);
  const QRgb blue = 0xff0000ff;
  QRect figure;
  for (int y = 0; y < framed.height(); ++y)
    for (int x = 0; x < framed.width(); ++x)
      if (framed.pixel(x, y) != blue) figure |= QRect(x, y, 1, 1);
  ASSERT_TRUE(figure.isValid()) << "the figure is in view";
  const QRect inside = framed.rect().adjusted(1, 1, -1, -1);
  EXPECT_TRUE(inside.contains(figure)) << "whole, not cut at an edge";
  // The box's centre is aimed at; the figure's own shape is not symmetric: within a tenth.
  EXPECT_NEAR(figure.center().x(), framed.width() / 2, framed.width() / 10);
  EXPECT_NEAR(figure.center().y(), framed.height() / 2, framed.height() / 10);
  EXPECT_GT(figure.width() * 3, framed.width()) << "large in the view, not lost in the distance";
}

// While a box is open, the same failure counts in it; another message gets a box of its own;
// once closed, the next failure opens a new box.
TEST_F(PanelTest, ErrorBoxesCountRepeatedFailures) {
  TFormQMTR001 form({.MotorChannel = false});
  const auto openBoxes = [] {
    QStringList texts;
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->objectName() == "ErrorBox" && box->isVisible())
        texts << box->text();
    texts.sort();
    return texts;
  };
  const EFOpenError missing("tolvay102z5.bmp", "No such file or directory");
  const QString text = QString::fromStdString(missing.what()) + ".";
  form.ShowException(missing);
  EXPECT_EQ(openBoxes(), QStringList{text});
  form.ShowException(missing);
  form.ShowException(missing);
  EXPECT_EQ(openBoxes(), QStringList{text + " (3 times)"});
  form.ShowException(Exception("Another failure"));
  EXPECT_EQ(openBoxes(), (QStringList{"Another failure.", text + " (3 times)"}));

  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->text().startsWith("Cannot")) box->close();
  form.ShowException(missing);
  EXPECT_EQ(openBoxes(), (QStringList{"Another failure.", text}));
}
