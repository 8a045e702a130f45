#include "run/PlayRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <exception>
#include <optional>
#include <string_view>
#include <vector>

#include "Motion/MotionExport.h"
#include "Platform/Errors.h"
#include "Platform/FileFolder.h"
#include "Recording/Recording.h"
#include "Unit1.h"
#include "run/ApplicationStart.h"
#include "view/OpenGLDriverPreload.h"

namespace {

// The recording to play (a .motion file as its values at each frame of `fps`), or nothing
// after its first error ("FILE:LINE: message") on standard error. A motion's model and map,
// relative to its folder, go into `model` where the command line named none.
std::optional<std::vector<TRecordedCommand>> ReadRecording(const QString& path, int fps, TModelFiles& model) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "tolvay: cannot read %s: %s\n", qPrintable(path), qPrintable(file.errorString()));
    return std::nullopt;
  }
  // Read no further than the limit: a larger file (or an endless pipe) is refused.
  const QByteArray text = file.read(static_cast<qint64>(cMaxRecordingBytes) + 1);
  if (static_cast<std::size_t>(text.size()) > cMaxRecordingBytes) {
    std::fprintf(stderr, "tolvay: cannot read %s: %s\n", qPrintable(path), RecordingTooLargeMessage().c_str());
    return std::nullopt;
  }
  const std::string_view bytes(text.constData(), static_cast<std::size_t>(text.size()));
  if (path.endsWith(QStringLiteral(".motion"))) {
    try {
      const TMotion motion = ParseMotion(bytes, path.toStdString());
      const QDir folder = QFileInfo(path).absoluteDir();
      const auto beside = [&folder](const std::string& name) {
        return QDir::cleanPath(folder.absoluteFilePath(QString::fromStdString(name)));
      };
      if (model.Model.isEmpty() && model.MotorMap.isEmpty()) {
        if (!motion.Model.empty()) model.Model = beside(motion.Model);
        if (!motion.Map.empty()) model.MotorMap = beside(motion.Map);
      }
      return MotionToFrameRecording(motion, fps);
    } catch (const EMotionError& error) {
      std::fprintf(stderr, "tolvay: %s\n", LocatedMessage(error).c_str());
      return std::nullopt;
    }
  }
  try {
    return ParseRecording(bytes);
  } catch (const ERecordingError& error) {
    std::fprintf(stderr, "tolvay: %s:%d: %s\n", qPrintable(path), error.Line, error.what());
    return std::nullopt;
  }
}

}  // namespace

int RunPlay(int& argc, char** argv, TViewerOptions options) {
  const std::optional<std::vector<TRecordedCommand>> commands =
      ReadRecording(*options.PlayPath, options.Motion.Fps, options.Model);
  if (!commands) return 1;
  const std::int64_t frames = FrameCount(*commands, options.Motion.Fps);
  if (frames > options.MaxFrames) {
    std::fprintf(stderr,
                 "tolvay: %s: rendering it takes %lld frames (%.0f s of motion at %d frames per second), over the "
                 "limit of %lld; --max-frames raises it\n",
                 qPrintable(*options.PlayPath), static_cast<long long>(frames),
                 static_cast<double>(frames - 1) / options.Motion.Fps, options.Motion.Fps,
                 static_cast<long long>(options.MaxFrames));
    return 1;
  }
  const TApplicationStart application(argc, argv, TApplicationStart::rnPlay);

  // Headless: the window's figure, never shown, drawn offscreen frame by frame.
  TFormOptions formOptions = options.Form;
  formOptions.MotorChannel = false;
  formOptions.ModelFollows = options.ModelAsked();
  // Without a window a failure to load the figure (its pictures missing, say) ends the run
  // here, named, instead of failing every command after it.
  bool loaded = true;
  formOptions.OnException = [&loaded](const std::exception& error) {
    std::fprintf(stderr, "tolvay: cannot load the figure (pictures in %s): %s\n",
                 qPrintable(QDir::toNativeSeparators(QString::fromStdString(FileFolder()))), error.what());
    loaded = false;
  };
  TFormQMTR001 form(formOptions);
  form.OnException = nullptr;
  if (!loaded) return 1;
  form.ModelLoader().PackagePaths = options.PackagePaths;
  form.ModelLoader().XacroArgs = options.XacroArgs;
  // A failed load ends the run: the figure is not loaded for it.
  form.ModelLoader().OnFigureNeeded = nullptr;
  // A model asked for and not loaded ends the run too (what is wrong is printed): frames of
  // the built-in figure are not what was asked for.
  if (options.ModelAsked() && (!form.ModelLoader().Open(options.Model) || !form.ModelLoader().ShowsWhatWasAsked()))
    return 1;
  // The frames' context is made at once: the driver is loaded by then, never by two threads
  // at the same time, and whatever its loading prints comes before the progress lines.
  FinishLoadingOpenGLDriver();
  return RenderMotion(form.CommandBus(), form.SceneViewer1->Viewer(), *commands, options.Motion);
}
