#include "OutputFile.h"

#include <QBuffer>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace {
QString SystemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }
} // namespace

QString WriteWholeFile(const QString& path, const QByteArray& bytes)
{
  const QByteArray name = QFile::encodeName(path);
  const int file = open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (file < 0)
    return SystemReason(errno);
  qsizetype written = 0;
  int error = 0;
  while (written < bytes.size()) {
    const ssize_t count = write(file, bytes.constData() + written, static_cast<std::size_t>(bytes.size() - written));
    if (count < 0 && errno == EINTR)
      continue;
    if (count <= 0) {
      error = count < 0 ? errno : EIO;
      break;
    }
    written += count;
  }
  if (close(file) != 0 && error == 0)
    error = errno;
  if (error == 0)
    return {};
  unlink(name.constData());
  return SystemReason(error);
}

QString WritePng(const QImage& picture, const QString& path)
{
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!picture.save(&buffer, "PNG"))
    return QStringLiteral("the picture cannot be encoded as PNG");
  return WriteWholeFile(path, bytes);
}

QString MakeFolder(const QString& path)
{
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(path).toStdString()), error);
  if (!error && !std::filesystem::is_directory(std::filesystem::path(QFile::encodeName(path).toStdString()), error))
    return SystemReason(ENOTDIR);
  return error ? QString::fromStdString(error.message()) : QString();
}
