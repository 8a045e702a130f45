// Editing a motion in the dock as a user does: posing the model through a channel and keying
// it, dragging a key in time with the mouse, undo and redo from the keyboard with the edit's
// name, mirroring keys and the pose, saving, and being asked before unsaved changes go.
#include "AppTest.h"
#include "CurvesView.h"
#include "EditorTest.h"
#include "FormTest.h"
#include "MotionDock.h"
#include "MotionPlayer.h"
#include "TimelineView.h"
#include "Unit1.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <array>
#include <optional>

#include "Motion/MotionPose.h"
#include "Scene/Actor.h"

namespace {

class MotionEdit : public testing::Test {
protected:
  void SetUp() override {
    TOLVAY_REQUIRE_X_DISPLAY();
    QFile::copy(QStringLiteral(TOLVAY_SOURCE_DIR "/docs/walk.motion"), Path("walk.motion"));
    FForm = std::make_unique<TFormQMTR001>(NoChannel);
    FDock = &InstallMotionDock(*FForm);
    FForm->AddValueListener([this](std::int32_t motor, double value, std::int64_t) {
      if (motor >= 0 && motor < cMotionMotors) FValues[static_cast<std::size_t>(motor)] = value;
    });
    ASSERT_TRUE(FDock->Open(Path("walk.motion")));
    ASSERT_TRUE(ShowAndWait(*FForm));
    ASSERT_TRUE(PumpEventsUntil([&] { return Timeline().isVisible() && Timeline().width() > 300; }));
    FOriginal = FDock->Motion();
    // The dock's keys work where the focus is inside it.
    FForm->activateWindow();
    QApplication::setActiveWindow(FForm.get());
    Timeline().setFocus();
  }
  void TearDown() override {
    if (FDock != nullptr) FDock->AskToSave = [](const QString&) { return QMessageBox::Discard; };
  }

  QString Path(const QString& name) const { return FFolder.filePath(name); }
  TTimelineView& Timeline() { return *FDock->Timeline; }
  const TMotorKey* Key(std::int64_t ms, int motor) const { return FDock->Document().Find({ms, motor}); }
  std::vector<std::pair<std::int64_t, double>> Track(int motor) const { return ::Track(FDock->Motion(), motor); }

  QTemporaryDir FFolder;
  std::unique_ptr<TFormQMTR001> FForm;
  TMotionDock* FDock = nullptr;
  std::array<std::optional<double>, cMotionMotors> FValues{};
  TMotion FOriginal;
};

}  // namespace

// A pose set through a channel is keyed at the playhead for the selected row only; the key is
// dragged in time with the mouse; Ctrl+Z takes back the move, then the key, Ctrl+Shift+Z does
// them again, each named; the title carries a * until the motion is saved.
TEST_F(MotionEdit, KeyMoveUndoRedoAndSave) {
  EXPECT_EQ(FDock->TitleLabel->text(), QStringLiteral("walk.motion"));
  FDock->Player().Seek(250);
  // The row of motor 1 chosen by its name; the pose from a channel (motor 1) and the joint list.
  QTest::mouseClick(&Timeline(), Qt::LeftButton, {}, QPoint(20, *Timeline().RowY(1)));
  EXPECT_EQ(Timeline().SelectedRows(), std::set<int>{1});
  FForm->ApplyMotorCommand(1, 200);
  QTest::keyClick(&Timeline(), Qt::Key_K);
  ASSERT_NE(Key(250, 1), nullptr);
  EXPECT_EQ(Key(250, 1)->Value, 200);
  EXPECT_EQ(Key(250, 9), nullptr) << "only the selected row is keyed";
  EXPECT_EQ(FDock->TitleLabel->text(), QStringLiteral("walk.motion*"));
  EXPECT_EQ(FDock->UndoAction->text(), QStringLiteral("Undo Key"));

  // Without a selected row, every row's motor: 9 with its fraction, 0 (never given) at 127.
  Timeline().SetSelectedRows({});
  FDock->Player().Seek(2500);
  FForm->ApplyMotorValue(9, 90.5);
  FDock->KeyButton->click();
  ASSERT_NE(Key(2500, 9), nullptr);
  EXPECT_EQ(Key(2500, 9)->Value, 90.5);
  ASSERT_NE(Key(2500, 0), nullptr);
  EXPECT_EQ(Key(2500, 0)->Value, 127);
  EXPECT_EQ(FDock->Motion().Keys.back().Motors.size(), Timeline().Rows().size());
  QTest::keyClick(&Timeline(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Key(2500, 9), nullptr);

  // Dragged 250 ms to the right: whole ms from the pixels, so within a pixel's time of 500.
  const int y = *Timeline().RowY(1);
  QTest::mouseClick(&Timeline(), Qt::LeftButton, {}, QPoint(Timeline().XOf(250), y));
  EXPECT_EQ(Timeline().Selection(), (TKeySelection{{250, 1}}));
  DragWithMouse(Timeline(), QPoint(Timeline().XOf(250), y), QPoint(Timeline().XOf(500), y));
  EXPECT_EQ(Key(250, 1), nullptr);
  ASSERT_EQ(Timeline().Selection().size(), 1u);
  const std::int64_t moved = Timeline().Selection().begin()->Milliseconds;
  EXPECT_NEAR(static_cast<double>(moved), 500, Timeline().TimeAt(1) - Timeline().TimeAt(0) + 1);
  EXPECT_EQ(Key(moved, 1)->Value, 200);
  EXPECT_EQ(FDock->UndoAction->text(), QStringLiteral("Undo Move keys"));

  QTest::keyClick(&Timeline(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Key(250, 1)->Value, 200);
  QTest::keyClick(&Timeline(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(FDock->Motion(), FOriginal);
  EXPECT_EQ(FDock->TitleLabel->text(), QStringLiteral("walk.motion")) << "undone back to the file";
  EXPECT_FALSE(FDock->UndoAction->isEnabled());
  EXPECT_EQ(FDock->RedoAction->text(), QStringLiteral("Redo Key"));
  QTest::keyClick(&Timeline(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  QTest::keyClick(&Timeline(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(Key(moved, 1)->Value, 200);

  ASSERT_TRUE(FDock->SaveAs(Path("edited.motion")));
  EXPECT_EQ(FDock->TitleLabel->text(), QStringLiteral("edited.motion"));
  QFile saved(Path("edited.motion"));
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(ParseMotion(saved.readAll().toStdString()), FDock->Motion());
}

// Copy, paste at the playhead and delete, from the keyboard.
TEST_F(MotionEdit, CopyPasteAndDeleteKeys) {
  Timeline().SetSelection({{500, 1}, {500, 9}, {1000, 1}});
  QTest::keyClick(&Timeline(), Qt::Key_C, Qt::ControlModifier);
  FDock->Player().Seek(3000);
  QTest::keyClick(&Timeline(), Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(Timeline().Selection(), (TKeySelection{{3000, 1}, {3000, 9}, {3500, 1}}));
  EXPECT_EQ(Key(3000, 1)->Value, 160);
  EXPECT_EQ(Key(3500, 1)->Value, 127);
  EXPECT_EQ(Key(3000, 9)->Value, 94);
  QTest::keyClick(&Timeline(), Qt::Key_Delete);
  EXPECT_EQ(FDock->Motion(), FOriginal);
  EXPECT_EQ(FDock->UndoAction->text(), QStringLiteral("Undo Delete keys"));
}

// Mirror copies the selected keys to the other side with the map's table; without selected
// keys it gives the model the pose it holds, mirrored, through the motor pipeline.
TEST_F(MotionEdit, MirrorKeysAndThePose) {
  const TMirrorTable table = MirrorTableFor(FForm->MotorMap());
  const TMirrorTable::TEntry right = table.Of(1), leg = table.Of(7);
  ASSERT_GE(right.Motor, 0);
  ASSERT_GE(leg.Motor, 0);
  // Keys of motor 1 (right upper arm) and 7 (right hip) from 500 to 1000, by rubber band.
  const int top = *Timeline().RowY(1) - 3, bottom = *Timeline().RowY(7) + 3;
  DragWithMouse(Timeline(), QPoint(Timeline().XOf(400), top), QPoint(Timeline().XOf(1100), bottom));
  // Rows 1 to 7 in the band: 1 and 7 have keys there (and 9, an arm row between them).
  TKeySelection expected = {{500, 1}, {1000, 1}, {500, 7}, {1000, 7}, {500, 9}, {1000, 9}};
  ASSERT_EQ(Timeline().Selection(), expected);
  // Shift-click takes motor 9's keys out again.
  QTest::mouseClick(&Timeline(), Qt::LeftButton, Qt::ShiftModifier, QPoint(Timeline().XOf(500), *Timeline().RowY(9)));
  QTest::mouseClick(&Timeline(), Qt::LeftButton, Qt::ShiftModifier, QPoint(Timeline().XOf(1000), *Timeline().RowY(9)));
  expected = {{500, 1}, {1000, 1}, {500, 7}, {1000, 7}};
  ASSERT_EQ(Timeline().Selection(), expected);

  FDock->MirrorButton->click();
  EXPECT_EQ(FDock->UndoAction->text(), QStringLiteral("Undo Mirror"));
  for (const std::int64_t t : {500, 1000}) {
    SCOPED_TRACE(t);
    EXPECT_EQ(Key(t, right.Motor)->Value, TMirrorTable::Mirrored(FOriginal.Keys[t / 500].Motors[0].Value, right.Sign));
    EXPECT_EQ(Key(t, leg.Motor)->Value, TMirrorTable::Mirrored(Key(t, 7)->Value, leg.Sign));
  }
  std::vector<std::pair<std::int64_t, double>> original;
  for (const TKeyframe& frame : FOriginal.Keys) original.emplace_back(frame.Milliseconds, frame.Motors[0].Value);
  EXPECT_EQ(Track(1), original) << "the keys mirrored from stay as they were";

  // The pose: motor 1 at 200, mirrored onto its pair.
  Timeline().SetSelection({});
  FForm->ApplyMotorCommand(1, 200);
  FDock->MirrorButton->click();
  EXPECT_EQ(FValues[static_cast<std::size_t>(right.Motor)], TMirrorTable::Mirrored(200, right.Sign));
}

// Unsaved changes are asked about before the dock closes or the window does: Cancel keeps both,
// Discard lets them go; saved, nothing is asked.
TEST_F(MotionEdit, UnsavedChangesAreAskedAbout) {
  FDock->KeyButton->click();
  int asked = 0;
  QString question;
  FDock->AskToSave = [&](const QString& text) {
    ++asked;
    question = text;
    return QMessageBox::Cancel;
  };
  EXPECT_FALSE(FDock->ShowDock(false));
  EXPECT_TRUE(FDock->isVisible());
  EXPECT_FALSE(FForm->close());
  EXPECT_TRUE(FForm->isVisible());
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(question, QStringLiteral("Save the changes to walk.motion?"));

  FDock->AskToSave = [&](const QString&) {
    ++asked;
    return QMessageBox::Save;
  };
  EXPECT_TRUE(FDock->ShowDock(false));
  EXPECT_EQ(asked, 3);
  EXPECT_FALSE(FDock->isVisible());
  QFile saved(Path("walk.motion"));
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(ParseMotion(saved.readAll().toStdString()), FDock->Motion());
  EXPECT_TRUE(FForm->close());
  EXPECT_EQ(asked, 3);
}

// Values that reach the model from elsewhere are plotted live and, while recording, become
// keys from the playhead on, thinned to a straight line, as one undo step; the player's own
// values are neither.
TEST_F(MotionEdit, RecordTakesWhatArrivesAsThinnedKeys) {
  FDock->PlayButton->click();
  PumpEventsUntil([&] { return FDock->Player().Time() > 100; }, std::chrono::seconds(10));
  FDock->PlayButton->click();
  EXPECT_FALSE(FDock->Curves->ShowsLive()) << "the motion's own values are not live";

  FDock->Player().Seek(3000);
  FDock->RecordButton->click();
  // A ramp of motor 2 from 127 to 227 over a second, a step every 10 ms, as the servo port
  // stamps a move's steps.
  const double start = MonotonicMilliseconds();
  for (int step = 0; step <= 100; ++step)
    FForm->ApplyMotorValue(2, 127 + step, static_cast<std::int64_t>(start) + step * 10);
  EXPECT_TRUE(FDock->Curves->ShowsLive());
  FDock->RecordButton->click();
  const std::vector<std::pair<std::int64_t, double>> track = Track(2);
  ASSERT_EQ(track.size(), 2u) << "a straight line needs its two ends";
  EXPECT_EQ(track.front().second, 127);
  EXPECT_EQ(track.back().second, 227);
  EXPECT_NEAR(static_cast<double>(track.front().first), 3000, 1);  // the stamps start within a ms of now
  EXPECT_EQ(track.back().first - track.front().first, 1000);
  EXPECT_EQ(FDock->UndoAction->text(), QStringLiteral("Undo Record"));
  FDock->Undo();
  EXPECT_EQ(FDock->Motion(), FOriginal);
}

// "Key rest pose" keys the model's rest pose through its map at the playhead (the values the
// core works out from the pose, for the figure's joints and positions; its face motors not at
// all), whatever pose the model holds; selected rows narrow it.
TEST_F(MotionEdit, KeyRestPose) {
  const std::vector<TMotorKey> rest = RestPoseKeyframe(FForm->MotorMap(), FForm->Actor1->MeshSkeleton()).Motors;
  ASSERT_FALSE(rest.empty());
  FForm->ApplyMotorCommand(1, 200);
  FDock->Player().Seek(3000);
  FDock->KeyRestPose();
  EXPECT_EQ(FDock->Motion().Keys.back().Milliseconds, 3000);
  EXPECT_EQ(FDock->Motion().Keys.back().Motors, rest);
  EXPECT_EQ(Key(3000, 24), nullptr);
  EXPECT_EQ(FDock->UndoAction->text(), QStringLiteral("Undo Key"));
  FDock->Undo();

  Timeline().SetSelectedRows({1, 24});
  FDock->KeyRestPose();
  ASSERT_EQ(FDock->Motion().Keys.back().Milliseconds, 3000);
  const auto one = std::find_if(rest.begin(), rest.end(), [](const TMotorKey& key) { return key.Motor == 1; });
  ASSERT_NE(one, rest.end());
  EXPECT_EQ(FDock->Motion().Keys.back().Motors, std::vector<TMotorKey>{*one});
}

// The interpolation of the selected keys, from the menu: a step holds the key's value to the
// next key, and undoing gives the smooth curve back.
TEST_F(MotionEdit, InterpolationOfTheSelectedKeys) {
  Timeline().SetSelection({{500, 1}});
  FDock->SetInterpolation(TInterpolation::Step);
  EXPECT_EQ(Key(500, 1)->Interpolation, TInterpolation::Step);
  EXPECT_EQ(FDock->UndoAction->text(), QStringLiteral("Undo Interpolation"));
  FDock->Player().Seek(750);
  EXPECT_EQ(FValues[1], 160) << "held until the next key";
  FDock->SetInterpolation(TInterpolation::Ramp);
  EXPECT_EQ(Key(500, 1)->Interpolation, TInterpolation::Ramp);
  EXPECT_EQ(Key(500, 1)->Speed, 500);
  FDock->Undo();
  FDock->Undo();
  EXPECT_EQ(FDock->Motion(), FOriginal);
}

// The loop markers around the selected keys, then none; each an undo step.
TEST_F(MotionEdit, LoopTheSelectedKeys) {
  Timeline().SetSelection({{500, 1}, {1500, 9}});
  FDock->LoopSelection();
  EXPECT_EQ(FDock->Motion().Loop, (TMotionLoop{500, 1500}));
  EXPECT_EQ(FDock->UndoAction->text(), QStringLiteral("Undo Loop"));
  FDock->ClearLoop();
  EXPECT_FALSE(FDock->Motion().Loop);
  FDock->Undo();
  FDock->Undo();
  EXPECT_EQ(FDock->Motion(), FOriginal);
}

// A new motion made on a user's model names that model, relative to the file, when it is
// saved, and opens with it again; every later save keeps it.
TEST_F(MotionEdit, ANewMotionNamesTheModelItWasMadeOn) {
  TFormQMTR001 form(NoChannel);
  TMotionDock& dock = InstallMotionDock(form);
  const QString model = QStringLiteral(TOLVAY_SOURCE_DIR "/assets/quodril.smd");
  ASSERT_TRUE(form.ModelLoader().Open({model, {}, {}}));
  dock.ShowDock(true);
  dock.KeyPose();
  QDir(FFolder.path()).mkdir(QStringLiteral("new"));
  const QString saved = Path("new/wave.motion");
  ASSERT_TRUE(dock.SaveAs(saved));
  dock.KeyPose();
  ASSERT_TRUE(dock.Save());
  QFile file(saved);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const TMotion written = ParseMotion(file.readAll().toStdString());
  EXPECT_EQ(QDir::cleanPath(QDir(Path("new")).absoluteFilePath(QString::fromStdString(written.Model))), model);
  EXPECT_EQ(written.Map, "");
  EXPECT_EQ(written.Keys, dock.Motion().Keys);
  dock.AskToSave = [](const QString&) { return QMessageBox::Discard; };
}
