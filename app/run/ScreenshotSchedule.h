#pragma once
// --screenshot, --screenshot-delay and --quit-after: a picture of the window once its first
// frames are drawn (and the delay has passed), and the window closed after a time, the
// screenshot first when one is still to come.

#include <QString>

#include <optional>

class TFormQMTR001;

class TScreenshotSchedule {
public:
  // Frames drawn before a screenshot: the first ones may still show an unfinished window.
  static constexpr int cFramesBefore = 3;

  // Wraps the view's OnFrameRendered (calling what was there first). `form` outlives this.
  TScreenshotSchedule(TFormQMTR001& form, std::optional<QString> path, double delaySeconds,
                      std::optional<double> quitAfterSeconds);
  TScreenshotSchedule(const TScreenshotSchedule&) = delete;
  TScreenshotSchedule& operator=(const TScreenshotSchedule&) = delete;

  // Whether a screenshot asked for could not be written ("cannot save the screenshot to PATH:
  // REASON" on standard error).
  bool Failed() const { return FFailed; }

private:
  void FrameRendered();
  void Save();
  void QuitAsked();

  TFormQMTR001& FForm;
  std::optional<QString> FPath;
  double FDelaySeconds;
  bool FScheduled = false;
  bool FDone;
  bool FQuitAsked = false;
  bool FFailed = false;
};
