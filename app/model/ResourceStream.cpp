#include "ResourceStream.h"

#include <QDirIterator>
#include <QFile>
#include <QString>

#include "Platform/Errors.h"

namespace {

// The first entry of a resource folder whose name equals `name` without regard to case.
QString FindEntry(const QString& folder, const QString& name, QDir::Filters filters) {
  QDirIterator entries(folder, filters);
  while (entries.hasNext()) {
    entries.next();
    if (entries.fileName().compare(name, Qt::CaseInsensitive) == 0) return entries.filePath();
  }
  return {};
}

}  // namespace

std::string TResourceStream::Contents(std::string_view name, std::string_view type) {
  const QString typeName = QString::fromUtf8(type.data(), static_cast<qsizetype>(type.size()));
  const QString resourceName = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
  QString path;
  if (!typeName.isEmpty() && !resourceName.isEmpty()) {
    const QString folder = FindEntry(QStringLiteral(":/"), typeName, QDir::Dirs);
    if (!folder.isEmpty()) path = FindEntry(folder, resourceName, QDir::Files);
  }
  QFile file(path);
  if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
    throw Exception("Resource " + std::string(name) + " not found");
  const QByteArray bytes = file.readAll();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

TResourceStream::TResourceStream(std::string_view name, std::string_view type)
    : std::istringstream(Contents(name, type), std::ios::in | std::ios::binary) {}
