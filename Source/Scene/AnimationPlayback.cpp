/*
 * Keeps a fractional position, counted in frames from the start of a range, and derives the shown
 * frame from it by rounding down. Advance moves it by elapsed time, Seek sets it directly, and
 * SetRange resets it and stops playing.
 */
#include "Scene/AnimationPlayback.h"

#include <algorithm>
#include <cmath>

void TAnimationPlayback::SetRange(int first, int last) {
  FFirst = first;
  FLast = std::max(first, last);
  FPosition = 0;
  FPlaying = false;
}

void TAnimationPlayback::Play() {
  if (!Loop && Frame() == FLast) FPosition = 0;
  FPlaying = true;
}

bool TAnimationPlayback::Advance(double seconds) {
  if (!FPlaying || !std::isfinite(seconds) || seconds < 0 || !std::isfinite(Speed) || Speed <= 0) return false;
  const int before = Frame();
  const double count = FrameCount();
  double position = FPosition + seconds * Speed * cAnimationFramesPerSecond;
  if (!std::isfinite(position)) position = 0;
  if (position >= count) {
    // In range 10 to 13, position 1 plus 0.25 seconds at speed 1 is 8.5: looping wraps to 0.5,
    // frame 10; otherwise it stops at 3, frame 13.
    if (Loop) {
      position = std::fmod(position, count);
    } else {
      position = count - 1;
      FPlaying = false;
    }
  }
  FPosition = position;
  return Frame() != before;
}

void TAnimationPlayback::Seek(int frame) { FPosition = std::clamp(frame, FFirst, FLast) - FFirst; }

int TAnimationPlayback::Frame() const {
  return FFirst + std::clamp(static_cast<int>(std::floor(FPosition)), 0, FLast - FFirst);
}
