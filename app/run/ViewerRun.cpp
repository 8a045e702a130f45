#include "run/ViewerRun.h"

#include <QApplication>

#include <cstdio>
#include <optional>

#include "Unit1.h"
#include "channels/ServoPort.h"
#include "editor/MotionDock.h"
#include "motion/Recorder.h"
#include "run/ApplicationStart.h"
#include "run/ChannelWiring.h"
#include "run/RunStatistics.h"
#include "run/ScreenshotSchedule.h"
#include "widgets/AnimationBar.h"

int RunViewer(int& argc, char** argv, const TViewerOptions& options, std::chrono::steady_clock::time_point started) {
  const TApplicationStart application(argc, argv, TApplicationStart::rnViewer);

  // The channels are open before the window loads, so a refused path costs no start-up.
  std::optional<TViewerChannels> channels;
  try {
    channels.emplace(options);
  } catch (const TChannelSetupError& error) {
    std::fprintf(stderr, "tolvay: %s\n", error.what());
    return 2;
  }

  TFormOptions formOptions = options.Form;
  formOptions.AnimationBar = formOptions.AnimationBar || options.PlayAnimation.has_value();
  formOptions.ModelFollows = options.ModelAsked();
  TFormQMTR001 form(formOptions);
  channels->Attach(form.CommandBus(), form.ModelLoader(), *form.MotorPanel);
  TMotionDock& motionDock = InstallMotionDock(form);
  motionDock.SetTargetSource(channels->ServoTargets());
  form.ModelLoader().PackagePaths = options.PackagePaths;
  form.ModelLoader().XacroArgs = options.XacroArgs;
  if (options.ModelAsked()) form.ModelLoader().Open(options.Model);
  if (options.MotionPath) {
    // Its model and map unless the command line named others; one that cannot be read costs no window.
    std::string error;
    if (!motionDock.Open(*options.MotionPath, !options.ModelAsked(), &error)) {
      std::fprintf(stderr, "tolvay: %s\n", error.c_str());
      return 1;
    }
  }
  if (options.PlayAnimation &&
      !form.AnimationBar->ShowAnimation(*options.PlayAnimation, options.AnimationFrame.value_or(0),
                                        !options.AnimationFrame)) {
    std::fprintf(stderr, "tolvay: --play-animation: the model has no animation named \"%s\" (it has: %s)\n",
                 options.PlayAnimation->c_str(),
                 qPrintable(form.AnimationBar->AnimationNames().join(QStringLiteral(", "))));
    return 2;
  }
  TRecorder* recorder = nullptr;
  if (options.RecordPath) {
    recorder = StartRecording(form.CommandBus(), form, *options.RecordPath);
    if (recorder == nullptr) return 1;  // a file that cannot be written costs no window
  }
  if (options.Stats) PrintRunStatistics(*form.SceneViewer1, form.CommandBus(), started);
  const TScreenshotSchedule screenshot(form, options.ScreenshotPath, options.ScreenshotDelay, options.QuitAfter);

  form.show();
  const int loopResult = QApplication::exec();
  int exitCode = screenshot.Failed() ? 1 : 0;
  // A recording that failed (now or earlier) fails the run.
  if (recorder != nullptr) {
    recorder->Flush();
    if (!recorder->Recording()) exitCode = 1;
  }
  // A model asked for that is not on screen at the end (it failed to load, or draws nothing
  // as its meshes are missing) fails the run; the reason was printed when it was read.
  if (options.ModelAsked() && !form.ModelLoader().ShowsWhatWasAsked()) exitCode = 1;
  if (options.Stats) PrintPeakMemory();
  return loopResult != 0 ? loopResult : exitCode;
}
