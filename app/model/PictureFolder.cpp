#include "PictureFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "Figure/FaceComposer.h"

QString PictureFolder() {
  const QString own = QCoreApplication::applicationDirPath();
  const QString installed = QDir::cleanPath(own + QStringLiteral("/../share/tolvay"));
  // The base face picture stands for the set: the figure cannot be shown without it.
  const auto holdsPictures = [](const QString& folder) {
    return QFileInfo::exists(folder + QLatin1Char('/') + QLatin1String(FaceMaterialName));
  };
  if (!holdsPictures(own) && holdsPictures(installed)) return installed;
  return own;
}
