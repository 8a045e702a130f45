#include "MotionRenderer.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "OffscreenView.h"
#include "OutputFile.h"
#include "Platform/WholeFile.h"
#include "Platform/SceneViewer.h"
#include "model/CommandBus.h"

namespace {

// The most frames a contact sheet shows, and the widest it gets in pixels.
constexpr int SheetFrames = 16;
constexpr int SheetWidth = 1600;

void Report(const QString& message) { std::fprintf(stderr, "tolvay: %s\n", qPrintable(message)); }

QString LastLine(const QString& text) { return text.section(QLatin1Char('\n'), -1); }

// `ffmpeg` reading raw RGBA frames on its standard input and writing the video file. It writes
// into a private folder beside the file; only a whole video then takes the file's place.
class TVideoPipe {
public:
  bool Start(const QString& path, QSize size, int fps) {
    try {
      FFolder.emplace(QFile::encodeName(path).toStdString());
    } catch (const std::exception& error) {
      Report(QString::fromLocal8Bit(error.what()));
      return false;
    }
    const QString written = QFile::decodeName(QByteArray::fromStdString(FFolder->TemporaryPath()));
    // ffmpeg's messages are read: it may report a failure (a full disk) and still exit with 0.
    FProcess.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    FProcess.start(QStringLiteral("ffmpeg"),
                   {"-nostdin", "-y", "-loglevel", "error", "-f", "rawvideo", "-pix_fmt", "rgba", "-s",
                    QStringLiteral("%1x%2").arg(size.width()).arg(size.height()), "-r", QString::number(fps), "-i", "-",
                    // Players want 4:2:0, which needs even sides: an odd one gets a row of padding.
                    "-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2", "-pix_fmt", "yuv420p", written});
    if (!FProcess.waitForStarted(-1)) {
      Report(QStringLiteral("cannot start ffmpeg: %1").arg(FProcess.errorString()));
      return false;
    }
    if (size.width() % 2 != 0 || size.height() % 2 != 0)
      Report(QStringLiteral("the video is %1x%2: players need even sides, so the frames get a black column or row")
                 .arg(size.width() + size.width() % 2)
                 .arg(size.height() + size.height() % 2));
    return true;
  }

  bool Write(const QImage& frame) {
    const QImage rgba = frame.convertToFormat(QImage::Format_RGBA8888);
    FProcess.write(reinterpret_cast<const char*>(rgba.constBits()), rgba.sizeInBytes());
    // Waiting keeps at most one frame in memory; ffmpeg's pace sets the run's pace.
    while (FProcess.bytesToWrite() > 0)
      if (!FProcess.waitForBytesWritten(-1)) {
        Report(QStringLiteral("writing to ffmpeg failed: %1").arg(FProcess.errorString()));
        return false;
      }
    return true;
  }

  // Whether ffmpeg wrote the whole video: it ended cleanly, said nothing (it only speaks of
  // errors), and the file reads back as a video.
  bool Finish(const QString& path) {
    if (!Check(path)) return false;
    if (const std::string reason = FFolder->Commit(); !reason.empty()) {
      Report(QStringLiteral("cannot write %1: %2").arg(path, QString::fromLocal8Bit(reason)));
      return false;
    }
    return true;
  }

private:
  bool Check(const QString& path) {
    const QString written = QFile::decodeName(QByteArray::fromStdString(FFolder->TemporaryPath()));
    FProcess.closeWriteChannel();
    FProcess.waitForFinished(-1);
    const QString said = QString::fromLocal8Bit(FProcess.readAllStandardError()).trimmed();
    if (FProcess.exitStatus() != QProcess::NormalExit || FProcess.exitCode() != 0 || !said.isEmpty()) {
      Report(
          QStringLiteral("ffmpeg could not write %1: %2")
              .arg(path, said.isEmpty() ? QStringLiteral("exit status %1").arg(FProcess.exitCode()) : LastLine(said)));
      return false;
    }
    if (QFileInfo(written).size() <= 0) {
      Report(QStringLiteral("ffmpeg could not write %1: the file is empty").arg(path));
      return false;
    }
    const QString probe = QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
    if (probe.isEmpty()) return true;
    QProcess reader;
    reader.start(probe, {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", written});
    reader.waitForFinished(-1);
    const QString problem = QString::fromLocal8Bit(reader.readAllStandardError()).trimmed();
    if (reader.exitStatus() != QProcess::NormalExit || reader.exitCode() != 0 || !problem.isEmpty()) {
      Report(QStringLiteral("ffmpeg wrote %1, but it does not read back as a video: %2")
                 .arg(path, problem.isEmpty() ? QStringLiteral("ffprobe exit status %1").arg(reader.exitCode())
                                              : LastLine(problem)));
      return false;
    }
    return true;
  }

  std::optional<TWholeFileFolder> FFolder;  // outlives the process writing into it
  QProcess FProcess;
};

// Evenly spaced frames in a grid, each labelled with its number and time. Only the picked
// frames are kept, each at its cell's size.
class TContactSheet {
public:
  TContactSheet(std::int64_t frameCount, int fps, QSize frameSize)
      : FFps(fps), FPicked(ContactSheetFrames(frameCount)) {
    FColumns = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(FPicked.size()))));
    const double scale = std::min(1.0, static_cast<double>(SheetWidth) / (FColumns * frameSize.width()));
    FCell = QSize(std::max(1, static_cast<int>(frameSize.width() * scale)),
                  std::max(1, static_cast<int>(frameSize.height() * scale)));
  }

  void Offer(std::int64_t frame, const QImage& picture) {
    if (std::binary_search(FPicked.begin(), FPicked.end(), frame))
      FFrames.emplace_back(frame, picture.scaled(FCell, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
  }

  bool Save(const QString& path) const {
    const int count = static_cast<int>(FFrames.size());
    const int columns = FColumns;
    const int rows = (count + columns - 1) / columns;
    const QSize cell = FCell;
    constexpr int Gap = 4;
    QImage sheet(columns * (cell.width() + Gap) + Gap, rows * (cell.height() + Gap) + Gap, QImage::Format_RGB32);
    sheet.fill(QColor(48, 48, 48));
    QPainter painter(&sheet);
    for (int i = 0; i < count; ++i) {
      const auto& [number, picture] = FFrames[static_cast<std::size_t>(i)];
      const QPoint at(Gap + (i % columns) * (cell.width() + Gap), Gap + (i / columns) * (cell.height() + Gap));
      painter.drawImage(at, picture);
      const QString label = QStringLiteral("%1  %2 s").arg(number).arg(static_cast<double>(number) / FFps, 0, 'f', 2);
      const QPoint text = at + QPoint(4, cell.height() - 5);
      painter.setPen(Qt::black);
      painter.drawText(text + QPoint(1, 1), label);
      painter.setPen(Qt::white);
      painter.drawText(text, label);
    }
    painter.end();
    if (const QString reason = WritePng(sheet, path); !reason.isEmpty()) {
      Report(QStringLiteral("cannot write the contact sheet %1: %2").arg(path, reason));
      return false;
    }
    return true;
  }

private:
  int FFps;
  std::vector<std::int64_t> FPicked;
  int FColumns = 1;
  QSize FCell;
  std::vector<std::pair<std::int64_t, QImage>> FFrames;
};

}  // namespace

std::vector<std::int64_t> ContactSheetFrames(std::int64_t frameCount) {
  std::vector<std::int64_t> picked;
  const std::int64_t shown = std::min<std::int64_t>(SheetFrames, frameCount);
  for (std::int64_t i = 0; i < shown; ++i) picked.push_back(shown == 1 ? 0 : i * (frameCount - 1) / (shown - 1));
  return picked;
}

QString FrameFileName(std::int64_t frame, std::int64_t frameCount) {
  const int digits = std::max(5, static_cast<int>(QString::number(std::max<std::int64_t>(frameCount - 1, 0)).size()));
  return QStringLiteral("frame-%1.png").arg(frame, digits, 10, QLatin1Char('0'));
}

namespace {

// Why no file can be made at `path`, known before anything is drawn: its folder is missing or
// is no folder. Empty when the folder is there (a failure of the write itself is told then).
QString MissingFolderReason(const QString& path) {
  const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
  struct stat status {};
  if (stat(folder.constData(), &status) != 0) return QString::fromLocal8Bit(std::strerror(errno));
  if (!S_ISDIR(status.st_mode)) return QString::fromLocal8Bit(std::strerror(ENOTDIR));
  return {};
}

// A frames folder ready for this run: made when missing; frames of an earlier run in it are
// refused, or removed with Overwrite, so that the folder never mixes two runs.
bool PrepareFramesFolder(const QString& folder, bool overwrite) {
  if (const QString reason = MakeFolder(folder); !reason.isEmpty()) {
    Report(QStringLiteral("cannot create the folder %1: %2").arg(folder, reason));
    return false;
  }
  const QStringList old =
      QDir(folder).entryList({QStringLiteral("frame-*.png")}, QDir::Files | QDir::Hidden | QDir::System);
  if (old.isEmpty()) return true;
  if (!overwrite) {
    Report(QStringLiteral(
               "%1 already holds frames (%2, %3 in all); give --overwrite to replace them, or choose another folder")
               .arg(folder, old.front())
               .arg(old.size()));
    return false;
  }
  for (const QString& name : old) {
    std::error_code error;
    const QString path = folder + QLatin1Char('/') + name;
    if (!std::filesystem::remove(std::filesystem::path(QFile::encodeName(path).toStdString()), error) && error) {
      Report(QStringLiteral("cannot remove the old frame %1: %2").arg(path, QString::fromStdString(error.message())));
      return false;
    }
  }
  return true;
}

}  // namespace

int RenderMotion(TCommandBus& bus, const TSceneViewer& view, const std::vector<TRecordedCommand>& commands,
                 const TMotionOutput& output) {
  // A contact sheet that has no folder to go in fails the run before any frame is drawn or written.
  if (output.ContactSheetPath)
    if (const QString reason = MissingFolderReason(*output.ContactSheetPath); !reason.isEmpty()) {
      Report(QStringLiteral("cannot write the contact sheet %1: %2").arg(*output.ContactSheetPath, reason));
      return 1;
    }
  if (output.FramesFolder && !PrepareFramesFolder(*output.FramesFolder, output.Overwrite)) return 1;

  // The window's viewer settings and camera, drawn into an offscreen buffer.
  TOffscreenView offscreen(view, output.Size);
  if (!offscreen.Error().isEmpty()) {
    Report(offscreen.Error());
    return 1;
  }

  bool clean = true;
  std::int64_t at = 0;  // the command being applied, for messages
  // A failing command is named and fails the run; the bus shows failures as before once it ends.
  struct TRestore {
    TCommandBus& Bus;
    TCommandBus::TErrorHandler Shown;
    ~TRestore() { Bus.ExchangeErrorHandler(std::move(Shown)); }
  } restore{bus, bus.ExchangeErrorHandler([&](const std::exception& error) {
              const TRecordedCommand& command = commands[static_cast<std::size_t>(at)];
              Report(QStringLiteral("command %1 %2 at %3 ms: %4")
                         .arg(command.Motor)
                         .arg(command.Value)
                         .arg(command.Milliseconds)
                         .arg(QString::fromStdString(error.what())));
              clean = false;
            })};

  TVideoPipe video;
  if (output.VideoPath && !video.Start(*output.VideoPath, output.Size, output.Fps)) return 1;
  const std::int64_t frameCount = FrameCount(commands, output.Fps);
  std::optional<TContactSheet> sheet;
  if (output.ContactSheetPath) sheet.emplace(frameCount, output.Fps, output.Size);
  const bool terminal = isatty(STDERR_FILENO) != 0;
  std::fprintf(stderr, "rendering %lld frames (%.3f s of motion at %d frames per second)\n",
               static_cast<long long>(frameCount), static_cast<double>(frameCount - 1) / output.Fps, output.Fps);

  bool written = true;
  for (std::int64_t frame = 0; frame < frameCount && written; ++frame) {
    for (; at < static_cast<std::int64_t>(commands.size()) &&
           FrameOfCommand(commands[static_cast<std::size_t>(at)].Milliseconds, output.Fps) <= frame;
         ++at) {
      const TRecordedCommand& command = commands[static_cast<std::size_t>(at)];
      bus.ApplyMotorValue(command.Motor, command.Exact());
    }
    const QImage picture = offscreen.Draw();

    if (output.FramesFolder) {
      const QString path = *output.FramesFolder + QLatin1Char('/') + FrameFileName(frame, frameCount);
      // Each frame is a new file: a name taken since the folder was prepared (a link planted
      // there) is refused, never followed.
      if (const QString reason = WritePng(picture, path, TOutputCreation::New); !reason.isEmpty()) {
        Report(QStringLiteral("cannot write %1: %2").arg(path, reason));
        written = false;
      }
    }
    if (output.VideoPath && written) written = video.Write(picture);
    if (sheet) sheet->Offer(frame, picture);

    // Every frame on a terminal, else about once a second of motion and the last one.
    if (terminal || (frame + 1) % output.Fps == 0 || frame + 1 == frameCount)
      std::fprintf(stderr, terminal ? "\rframe %lld/%lld%s" : "frame %lld/%lld%s", static_cast<long long>(frame + 1),
                   static_cast<long long>(frameCount), terminal && frame + 1 < frameCount ? "" : "\n");
  }

  if (output.VideoPath && !video.Finish(*output.VideoPath)) written = false;
  if (sheet && written && !sheet->Save(*output.ContactSheetPath)) written = false;
  return written && clean ? 0 : 1;
}
