#include "MotionRenderer.h"

#include <QDir>
#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QPainter>
#include <QProcess>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unistd.h>

#include "Platform/GLExtensions.h"
#include "Platform/SceneViewer.h"
#include "Unit1.h"

namespace {

// The most frames a contact sheet shows, and the widest it gets in pixels.
constexpr int SheetFrames = 16;
constexpr int SheetWidth = 1600;

void Report(const QString& message) { std::fprintf(stderr, "tolvay: %s\n", qPrintable(message)); }

// The picture as the window shows it: the colours as drawn, whatever alpha the drawing left.
QImage Opaque(QImage picture)
{
  const bool rgbaOrder = picture.format() == QImage::Format_RGBA8888 || picture.format() == QImage::Format_RGBA8888_Premultiplied;
  picture.reinterpretAsFormat(rgbaOrder ? QImage::Format_RGBX8888 : QImage::Format_RGB32);
  return picture.convertToFormat(QImage::Format_RGB32);
}

// `ffmpeg` reading raw RGBA frames on its standard input and writing the video file.
class TVideoPipe {
public:
  bool Start(const QString& path, QSize size, int fps)
  {
    FProcess.setProcessChannelMode(QProcess::ForwardedChannels);
    FProcess.start(QStringLiteral("ffmpeg"),
                   {"-nostdin", "-y", "-loglevel", "error", "-f", "rawvideo", "-pix_fmt", "rgba", "-s",
                    QStringLiteral("%1x%2").arg(size.width()).arg(size.height()), "-r", QString::number(fps), "-i",
                    "-",
                    // Players want 4:2:0, which needs even sides: an odd one gets a row of padding.
                    "-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2", "-pix_fmt", "yuv420p", path});
    if (!FProcess.waitForStarted(-1)) {
      Report(QStringLiteral("cannot start ffmpeg: %1").arg(FProcess.errorString()));
      return false;
    }
    return true;
  }

  bool Write(const QImage& frame)
  {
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

  bool Finish(const QString& path)
  {
    FProcess.closeWriteChannel();
    FProcess.waitForFinished(-1);
    if (FProcess.exitStatus() != QProcess::NormalExit || FProcess.exitCode() != 0) {
      Report(QStringLiteral("ffmpeg could not write %1 (exit status %2)").arg(path).arg(FProcess.exitCode()));
      return false;
    }
    return true;
  }

private:
  QProcess FProcess;
};

// Evenly spaced frames in a grid, each labelled with its number and time.
class TContactSheet {
public:
  TContactSheet(std::int64_t frameCount, int fps) : FFps(fps)
  {
    const std::int64_t shown = std::min<std::int64_t>(SheetFrames, frameCount);
    for (std::int64_t i = 0; i < shown; ++i)
      FPicked.push_back(shown == 1 ? 0 : i * (frameCount - 1) / (shown - 1));
  }

  void Offer(std::int64_t frame, const QImage& picture)
  {
    if (std::find(FPicked.begin(), FPicked.end(), frame) != FPicked.end())
      FFrames.emplace_back(frame, picture);
  }

  bool Save(const QString& path) const
  {
    const int count = static_cast<int>(FFrames.size());
    const int columns = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count))));
    const int rows = (count + columns - 1) / columns;
    const QSize frame = FFrames.front().second.size();
    const double scale = std::min(1.0, static_cast<double>(SheetWidth) / (columns * frame.width()));
    const QSize cell(std::max(1, static_cast<int>(frame.width() * scale)), std::max(1, static_cast<int>(frame.height() * scale)));
    constexpr int Gap = 4;
    QImage sheet(columns * (cell.width() + Gap) + Gap, rows * (cell.height() + Gap) + Gap, QImage::Format_RGB32);
    sheet.fill(QColor(48, 48, 48));
    QPainter painter(&sheet);
    for (int i = 0; i < count; ++i) {
      const auto& [number, picture] = FFrames[static_cast<std::size_t>(i)];
      const QPoint at(Gap + (i % columns) * (cell.width() + Gap), Gap + (i / columns) * (cell.height() + Gap));
      painter.drawImage(at, picture.scaled(cell, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
      const QString label = QStringLiteral("%1  %2 s").arg(number).arg(static_cast<double>(number) / FFps, 0, 'f', 2);
      const QPoint text = at + QPoint(4, cell.height() - 5);
      painter.setPen(Qt::black);
      painter.drawText(text + QPoint(1, 1), label);
      painter.setPen(Qt::white);
      painter.drawText(text, label);
    }
    painter.end();
    if (!sheet.save(path, "PNG")) {
      Report(QStringLiteral("cannot write the contact sheet %1").arg(path));
      return false;
    }
    return true;
  }

private:
  int FFps;
  std::vector<std::int64_t> FPicked;
  std::vector<std::pair<std::int64_t, QImage>> FFrames;
};

} // namespace

int RenderMotion(TFormQMTR001& form, const std::vector<TRecordedCommand>& commands, const TMotionOutput& output)
{
  if (output.FramesFolder && !QDir().mkpath(*output.FramesFolder)) {
    Report(QStringLiteral("cannot create the folder %1").arg(*output.FramesFolder));
    return 1;
  }

  QOffscreenSurface surface;
  surface.create();
  QOpenGLContext context;
  if (!context.create() || !context.makeCurrent(&surface)) {
    Report(QStringLiteral("cannot create an OpenGL context"));
    return 1;
  }
  LoadGLExtensions([&context](const char* name) { return reinterpret_cast<TGLProcAddress>(context.getProcAddress(name)); });
  QOpenGLFramebufferObjectFormat bufferFormat;
  bufferFormat.setAttachment(QOpenGLFramebufferObject::CombinedDepthStencil);
  QOpenGLFramebufferObject buffer(output.Size, bufferFormat);
  if (!buffer.isValid() || !buffer.bind()) {
    Report(QStringLiteral("cannot draw offscreen at %1x%2").arg(output.Size.width()).arg(output.Size.height()));
    return 1;
  }
  // The window's viewer settings, drawn into the offscreen buffer.
  TSceneViewer viewer = form.SceneViewer1->Viewer();
  viewer.Camera = form.GLCamera1;

  bool clean = true;
  std::int64_t at = 0; // the command being applied, for messages
  form.OnException = [&](const std::exception& error) {
    const TRecordedCommand& command = commands[static_cast<std::size_t>(at)];
    Report(QStringLiteral("command %1 %2 at %3 ms: %4")
               .arg(command.Motor)
               .arg(command.Value)
               .arg(command.Milliseconds)
               .arg(QString::fromStdString(error.what())));
    clean = false;
  };

  TVideoPipe video;
  if (output.VideoPath && !video.Start(*output.VideoPath, output.Size, output.Fps))
    return 1;
  const std::int64_t frameCount = FrameCount(commands, output.Fps);
  TContactSheet sheet(frameCount, output.Fps);
  const bool terminal = isatty(STDERR_FILENO) != 0;

  bool written = true;
  for (std::int64_t frame = 0; frame < frameCount && written; ++frame) {
    for (; at < static_cast<std::int64_t>(commands.size()) &&
           FrameOfCommand(commands[static_cast<std::size_t>(at)].Milliseconds, output.Fps) <= frame;
         ++at) {
      const TRecordedCommand& command = commands[static_cast<std::size_t>(at)];
      form.ApplyMotorValue(command.Motor, command.Exact());
    }
    viewer.Render(output.Size.width(), output.Size.height());
    const QImage picture = Opaque(buffer.toImage());

    if (output.FramesFolder) {
      const QString path = QStringLiteral("%1/frame-%2.png").arg(*output.FramesFolder).arg(frame, 5, 10, QLatin1Char('0'));
      if (!picture.save(path, "PNG")) {
        Report(QStringLiteral("cannot write %1").arg(path));
        written = false;
      }
    }
    if (output.VideoPath && written)
      written = video.Write(picture);
    sheet.Offer(frame, picture);

    // Every frame on a terminal, else about once a second of motion and the last one.
    if (terminal || (frame + 1) % output.Fps == 0 || frame + 1 == frameCount)
      std::fprintf(stderr, terminal ? "\rframe %lld/%lld%s" : "frame %lld/%lld%s", static_cast<long long>(frame + 1),
                   static_cast<long long>(frameCount), terminal && frame + 1 < frameCount ? "" : "\n");
  }
  form.OnException = nullptr;
  viewer.ReleaseGLResources();
  buffer.release();
  context.doneCurrent();

  if (output.VideoPath && !video.Finish(*output.VideoPath))
    written = false;
  if (output.ContactSheetPath && written && !sheet.Save(*output.ContactSheetPath))
    written = false;
  return written && clean ? 0 : 1;
}
