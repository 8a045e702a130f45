// The frame driver: each step advances the scene's time-dependent objects, then raises
// OnProgress (where the program asks for a redraw). What calls Progress, and how often, is the
// program's: a UI timer waiting SleepLength milliseconds between steps, a loop, a test.
#pragma once

#include <cstdint>
#include <functional>

class TScene;

enum TGLCadencerMode : std::uint8_t {
  cmManual,  // steps only when the program calls Progress
  cmASAP,    // the program steps as often as its event loop allows (after SleepLength)
  cmIdle,    // the program steps when its event loop is idle
};

enum TGLCadencerTimeReference : std::uint8_t {
  cmRTC,                 // wall clock
  cmPerformanceCounter,  // monotonic high-resolution clock
  cmExternal,            // time given by the program (ProgressTo only)
};

class TGLCadencer {
public:
  // The scene stepped; not owned (none: only OnProgress runs).
  TScene* Scene = nullptr;
  // A disabled cadencer ignores Progress.
  bool Enabled = true;
  TGLCadencerMode Mode = cmASAP;
  TGLCadencerTimeReference TimeReference = cmPerformanceCounter;
  // Milliseconds the driving program waits before each step; -1 for no wait.
  int SleepLength = -1;

  // Raised after the scene has been stepped; times in seconds.
  std::function<void(TGLCadencer& sender, double deltaTime, double newTime)> OnProgress;

  // One step at the clock's present time (seconds since the first step; the first step has
  // deltaTime 0). With cmExternal it repeats the current time (deltaTime 0).
  void Progress();
  // One step to newTime in seconds: deltaTime = newTime − CurrentTime, the scene's objects
  // advance by it, then OnProgress. A step started while one runs (from a handler) is dropped.
  void ProgressTo(double newTime);

  // Time of the last step, in seconds.
  double CurrentTime() const { return currentTime_; }
  // Number of steps taken.
  std::int64_t StepCount() const { return steps_; }
  // The next Progress starts the clock again at 0.
  void Reset();

private:
  double ClockSeconds();

  double currentTime_ = 0;
  std::int64_t steps_ = 0;
  bool clockStarted_ = false;
  std::int64_t originNanoseconds_ = 0;
  bool progressing_ = false;
};
