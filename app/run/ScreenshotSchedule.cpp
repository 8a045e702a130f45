#include "run/ScreenshotSchedule.h"

#include <QImage>
#include <QTimer>

#include <cstdio>
#include <utility>

#include "Unit1.h"
#include "motion/OutputFile.h"

TScreenshotSchedule::TScreenshotSchedule(TFormQMTR001& form, std::optional<QString> path, double delaySeconds,
                                         std::optional<double> quitAfterSeconds)
    : FForm(form), FPath(std::move(path)), FDelaySeconds(delaySeconds), FDone(!FPath.has_value()) {
  form.SceneViewer1->OnFrameRendered = [this, before = std::move(form.SceneViewer1->OnFrameRendered)] {
    if (before) before();
    FrameRendered();
  };
  if (quitAfterSeconds) QTimer::singleShot(static_cast<int>(*quitAfterSeconds * 1000), &form, [this] { QuitAsked(); });
}

void TScreenshotSchedule::FrameRendered() {
  if (FDone || FScheduled) return;
  // A view that draws only when something changes is asked for the frames the screenshot waits for.
  if (FForm.SceneViewer1->Viewer().FramesRendered() < cFramesBefore) {
    FForm.SceneViewer1->RequestFrame();
    return;
  }
  FScheduled = true;
  // Taken from the event loop, not from inside the frame being drawn.
  QTimer::singleShot(static_cast<int>(FDelaySeconds * 1000), &FForm, [this] { Save(); });
}

void TScreenshotSchedule::Save() {
  const QImage picture = GrabWindowPicture(FForm);
  if (const QString reason = WritePng(picture, *FPath); reason.isEmpty()) {
    std::printf("screenshot %s\n", qPrintable(*FPath));
  } else {
    std::fprintf(stderr, "tolvay: cannot save the screenshot to %s: %s\n", qPrintable(*FPath), qPrintable(reason));
    FFailed = true;
  }
  std::fflush(stdout);
  FDone = true;
  if (FQuitAsked) FForm.close();
}

void TScreenshotSchedule::QuitAsked() {
  // A screenshot still to come is taken first.
  FQuitAsked = true;
  if (FDone) FForm.close();
}
