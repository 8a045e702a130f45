// The clock of an animation that plays in the viewer: which frame of its range shows after how
// much time, at what speed, looping or stopping at the end. Free of any UI, so that tests step
// it exactly; the window's animation bar drives it from a timer.
#pragma once

// SMD animations carry no rate of their own; they play at the rate their tools assume.
inline constexpr double cAnimationFramesPerSecond = 30;

class TAnimationPlayback {
public:
  // An animation of frames first..last (last >= first), stopped at its first frame.
  void SetRange(int first, int last);
  int First() const { return FFirst; }
  int Last() const { return FLast; }
  int FrameCount() const { return FLast - FFirst + 1; }

  bool Playing() const { return FPlaying; }
  // Playing from where it is; at the last frame of an animation that does not loop, from the
  // first again.
  void Play();
  void Pause() { FPlaying = false; }

  // Whether it starts again at the first frame after the last (true by default); otherwise
  // playing stops at the last frame.
  bool Loop = true;
  // Multiplies the time that passes; 1 by default. Zero or less, or not finite, stops no clock
  // but moves no frame.
  double Speed = 1;

  // Moves the clock on by `seconds` of real time while playing (nothing when paused, or for a
  // step that is negative or not finite). Returns whether the frame changed.
  bool Advance(double seconds);
  // Shows frame `frame` (clamped into the range), at its start.
  void Seek(int frame);

  // The frame shown: an index into the model's pose frames, First() to Last().
  int Frame() const;
  // The frame's place in the animation, from 0, and its time in seconds (frame / rate).
  int FrameInAnimation() const { return Frame() - FFirst; }
  double Seconds() const { return FrameInAnimation() / cAnimationFramesPerSecond; }

private:
  int FFirst = 0;
  int FLast = 0;
  bool FPlaying = false;
  double FPosition = 0;  // frames since the first, within 0 .. FrameCount()
};
