#pragma once
// Renders a recording headless: the commands are applied to the window's figure on a fixed
// clock (frame k shows every command at t ≤ k × 1000 / fps ms) and each frame is drawn
// offscreen at a chosen size, then written as numbered PNG files, piped to the ffmpeg program
// as a video, and/or sampled into a contact sheet. Nothing drawn depends on the wall clock, so
// the same recording, size and rate give the same files.

#include <QSize>
#include <QString>

#include <optional>
#include <vector>

#include "Figure/Recording.h"

class TFormQMTR001;

struct TMotionOutput {
  int Fps = 30;
  QSize Size{408, 377};
  std::optional<QString> FramesFolder;  // DIR/frame-00000.png, ...
  std::optional<QString> VideoPath;     // through `ffmpeg`
  std::optional<QString> ContactSheetPath;
};

// Plays the commands into the form (which must not be shown) and writes the outputs, with the
// progress ("frame 120/450") on standard error. Failing commands are reported on standard error
// and the run goes on. Returns the process exit status: 0 when every output was written and
// every command applied cleanly, 1 otherwise (with the reason on standard error).
int RenderMotion(TFormQMTR001& form, const std::vector<TRecordedCommand>& commands, const TMotionOutput& output);
