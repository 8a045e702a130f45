#pragma once
// Renders a recording headless: the commands are applied to the window's figure on a fixed
// clock (frame k shows every command at t ≤ k × 1000 / fps ms) and each frame is drawn
// offscreen at a chosen size, then written as numbered PNG files, piped to the ffmpeg program
// as a video, and/or sampled into a contact sheet. Nothing drawn depends on the wall clock, so
// the same recording, size and rate give the same files.

#include <QSize>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

#include "Recording/Recording.h"

class TCommandBus;
class TSceneViewer;

struct TMotionOutput {
  int Fps = 30;
  QSize Size{408, 377};
  std::optional<QString> FramesFolder;  // DIR/frame-00000.png, ...
  std::optional<QString> VideoPath;     // through `ffmpeg`
  std::optional<QString> ContactSheetPath;
  bool Overwrite = false;  // old frames in FramesFolder are removed first instead of refused
};

// The most frames --play renders unless --max-frames says otherwise: 92 hours at 30 frames per
// second, far beyond any real recording, but a time typed wrong (or meant to stall the
// renderer) is refused before anything starts.
inline constexpr std::int64_t cDefaultMaxFrames = 10'000'000;

// The frames a contact sheet of `frameCount` frames shows: up to 16, evenly spaced, the first
// and the last always among them, in increasing order.
std::vector<std::int64_t> ContactSheetFrames(std::int64_t frameCount);

// The file name of frame `frame`: "frame-00042.png", the number padded to 5 digits, or to as
// many as the last frame's number has, so that the names sort in the frames' order.
QString FrameFileName(std::int64_t frame, std::int64_t frameCount);

// Plays the commands through the bus into the scene that `view` draws (the window's viewer
// settings and camera; its window must not be shown) and writes the outputs, with the
// frame count first ("rendering 450 frames ...") and the progress ("frame 120/450") on standard
// error. A frames folder that already holds frames is refused unless Overwrite is set. Failing commands are reported on standard error
// and the run goes on. Returns the process exit status: 0 when every output was written and
// every command applied cleanly, 1 otherwise (with the reason on standard error).
int RenderMotion(TCommandBus& bus, const TSceneViewer& view, const std::vector<TRecordedCommand>& commands,
                 const TMotionOutput& output);
