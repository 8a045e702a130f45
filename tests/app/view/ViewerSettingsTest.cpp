// What the window remembers between runs: its place and size, the panel, the floor and the
// axes, and the models opened last as the view's "Recent models" menu, newest first.
#include "AppTest.h"
#include "FormTest.h"
#include "ModelLoader.h"
#include "ModelStage.h"
#include "MotorPanel.h"
#include "Unit1.h"
#include "ViewerSettings.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QSettings>
#include <QTemporaryDir>

namespace {

class ViewerSettingsTest : public testing::Test {
protected:
  void SetUp() override {
    TOLVAY_REQUIRE_X_DISPLAY();
    QSettings().clear();
    ASSERT_TRUE(FFolder.isValid());
  }
  void TearDown() override { QSettings().clear(); }
  QString WriteModel(const QString& name) {
    const QString path = FFolder.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("version 1\nnodes\n0 \"root\" -1\nend\nskeleton\ntime 0\n0 0 0 0 0 0 0\nend\ntriangles\n"
               "paint\n0 0 0 0 0 0 1 0 0\n0 10 0 0 0 0 1 1 0\n0 0 10 0 0 0 1 0 1\nend\n");
    return path;
  }
  QTemporaryDir FFolder;
};

}  // namespace

// A fresh configuration: the window at its design size, the panel hidden, floor and axes on.
TEST_F(ViewerSettingsTest, DefaultsWithoutSettings) {
  TFormQMTR001 form(NoChannel);
  EXPECT_EQ(form.size(), QSize(515, 418));
  EXPECT_FALSE(form.MotorPanel->isVisibleTo(&form));
  EXPECT_TRUE(form.ModelStage->GridVisible());
  EXPECT_TRUE(form.ModelStage->AxesVisible());
  EXPECT_FALSE(form.Settings->RecentAction()->isEnabled());
}

// Closed with a size, place and switches of its own, the next window opens the same way.
TEST_F(ViewerSettingsTest, TheNextWindowOpensAsTheLastClosed) {
  {
    TFormQMTR001 form(NoChannel);
    ASSERT_TRUE(ShowAndWait(form));
    form.setGeometry(40, 60, 700, 520);
    form.MotorPanel->show();
    form.ModelStage->SetGridVisible(false);
    form.ModelStage->SetAxesVisible(false);
    PumpEventsUntil([&] { return form.size() == QSize(700, 520); });
    form.close();
  }
  TFormQMTR001 form(NoChannel);
  EXPECT_EQ(form.size(), QSize(700, 520));
  EXPECT_FALSE(form.MotorPanel->isHidden());
  EXPECT_FALSE(form.ModelStage->GridVisible());
  EXPECT_FALSE(form.ModelStage->AxesVisible());
  // --motors shows the panel whatever was saved; a hidden panel saved stays hidden otherwise.
  form.MotorPanel->hide();
  form.close();
  TFormQMTR001 hidden(NoChannel);
  EXPECT_TRUE(hidden.MotorPanel->isHidden());
  TFormOptions asked = NoChannel;
  asked.MotorPanel = true;
  TFormQMTR001 shown(asked);
  EXPECT_FALSE(shown.MotorPanel->isHidden());
}

// Models opened go first in the list, once each, at most eight; the menu opens them.
TEST_F(ViewerSettingsTest, RecentModelsMenuOpensThem) {
  const QString first = WriteModel("first.smd"), second = WriteModel("second.smd");
  {
    TFormQMTR001 form(NoChannel);
    ASSERT_TRUE(form.ModelLoader().Open({first, {}, {}}));
    ASSERT_TRUE(form.ModelLoader().Open({second, {}, {}}));
    ASSERT_TRUE(form.ModelLoader().Open({first, {}, {}}));
    EXPECT_EQ(form.Settings->RecentModels(), (QStringList{first, second}));
  }
  TFormQMTR001 form(NoChannel);
  QAction* recent = form.Settings->RecentAction();
  EXPECT_TRUE(form.SceneViewer1->actions().contains(recent));
  ASSERT_TRUE(recent->isEnabled());
  QStringList entries;
  for (QAction* entry : recent->menu()->actions()) entries << entry->text();
  EXPECT_EQ(entries, (QStringList{"first.smd", "second.smd"}));
  recent->menu()->actions().at(1)->trigger();
  EXPECT_EQ(form.ModelLoader().ShownModel(), second);

  for (int i = 0; i < 10; ++i) form.Settings->ModelOpened(WriteModel(QStringLiteral("model%1.smd").arg(i)));
  const QStringList kept = form.Settings->RecentModels();
  ASSERT_EQ(kept.size(), TViewerSettings::MaxRecentModels);
  EXPECT_EQ(kept.front(), FFolder.filePath("model9.smd"));
}
