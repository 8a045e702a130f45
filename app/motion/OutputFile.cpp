#include "OutputFile.h"

#include <QBuffer>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

#include "Platform/WholeFile.h"

namespace {
QString SystemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }
}  // namespace

QString WriteWholeFile(const QString& path, const QByteArray& bytes, TOutputCreation creation) {
  const std::string name = QFile::encodeName(path).toStdString();
  const std::string_view data(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  return QString::fromLocal8Bit(creation == TOutputCreation::New ? WriteNewFile(name, data)
                                                                 : WriteFileWhole(name, data));
}

QString WritePng(const QImage& picture, const QString& path, TOutputCreation creation) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!picture.save(&buffer, "PNG")) return QStringLiteral("the picture cannot be encoded as PNG");
  return WriteWholeFile(path, bytes, creation);
}

QString MakeFolder(const QString& path) {
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(path).toStdString()), error);
  if (!error && !std::filesystem::is_directory(std::filesystem::path(QFile::encodeName(path).toStdString()), error))
    return SystemReason(ENOTDIR);
  return error ? QString::fromStdString(error.message()) : QString();
}
