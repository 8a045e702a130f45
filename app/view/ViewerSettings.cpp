#include "ViewerSettings.h"

#include <QAction>
#include <QEvent>
#include <QFileInfo>
#include <QMenu>
#include <QSettings>

#include "ModelStage.h"
#include "MotorPanel.h"
#include "Unit1.h"

namespace {

const QString GeometryKey = QStringLiteral("window/geometry");
const QString PanelKey = QStringLiteral("window/motorPanel");
const QString GridKey = QStringLiteral("view/floorGrid");
const QString AxesKey = QStringLiteral("view/axes");
const QString RecentKey = QStringLiteral("models/recent");

}  // namespace

TViewerSettings::TViewerSettings(TFormQMTR001& form, bool showPanel)
    : QObject(&form),
      FForm(form),
      FRecentAction(new QAction(QStringLiteral("Recent models"), &form)),
      FRecentMenu(new QMenu(&form)) {
  const QSettings settings;
  if (settings.contains(GeometryKey)) form.restoreGeometry(settings.value(GeometryKey).toByteArray());
  form.MotorPanel->setVisible(showPanel || settings.value(PanelKey, false).toBool());
  form.ModelStage->SetGridVisible(settings.value(GridKey, true).toBool());
  form.ModelStage->SetAxesVisible(settings.value(AxesKey, true).toBool());

  FRecentAction->setMenu(FRecentMenu);
  connect(FRecentMenu, &QMenu::aboutToShow, this, [this] { FillRecentMenu(); });
  FillRecentMenu();
  form.SceneViewer1->addAction(FRecentAction);
  form.installEventFilter(this);
}

QStringList TViewerSettings::RecentModels() const { return QSettings().value(RecentKey).toStringList(); }

void TViewerSettings::ModelOpened(const QString& path) {
  const QString absolute = QFileInfo(path).absoluteFilePath();
  QStringList recent = RecentModels();
  recent.removeAll(absolute);
  recent.prepend(absolute);
  while (recent.size() > MaxRecentModels) recent.removeLast();
  QSettings().setValue(RecentKey, recent);
  FillRecentMenu();
}

void TViewerSettings::FillRecentMenu() {
  FRecentMenu->clear();
  const QStringList recent = RecentModels();
  for (const QString& path : recent) {
    QAction* open = FRecentMenu->addAction(QFileInfo(path).fileName());
    open->setToolTip(path);
    open->setData(path);
    connect(open, &QAction::triggered, &FForm, [this, path] { FForm.ModelLoader().Open({path, {}, {}}); });
  }
  FRecentAction->setEnabled(!recent.isEmpty());
}

void TViewerSettings::Save() {
  QSettings settings;
  settings.setValue(GeometryKey, FForm.saveGeometry());
  settings.setValue(PanelKey, FForm.MotorPanel->isVisible());
  settings.setValue(GridKey, FForm.ModelStage->GridVisible());
  settings.setValue(AxesKey, FForm.ModelStage->AxesVisible());
}

bool TViewerSettings::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &FForm && event->type() == QEvent::Close) Save();
  return QObject::eventFilter(watched, event);
}
