#include "Platform/Cadencer.h"

#include <chrono>

#include "Platform/Scene.h"

namespace {

std::int64_t NowNanoseconds(TGLCadencerTimeReference reference) {
  using namespace std::chrono;
  if (reference == cmRTC) return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
  return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

double TGLCadencer::ClockSeconds() {
  if (TimeReference == cmExternal) return currentTime_;
  const std::int64_t now = NowNanoseconds(TimeReference);
  if (!clockStarted_) {
    clockStarted_ = true;
    originNanoseconds_ = now;
  }
  return static_cast<double>(now - originNanoseconds_) * 1e-9;
}

void TGLCadencer::Progress() { ProgressTo(ClockSeconds()); }

void TGLCadencer::ProgressTo(double newTime) {
  if (!Enabled || progressing_) return;
  progressing_ = true;
  struct TDone {
    bool& flag;
    ~TDone() { flag = false; }
  } done{progressing_};

  const double deltaTime = newTime - currentTime_;
  currentTime_ = newTime;
  ++steps_;
  if (Scene != nullptr) Scene->Progress(deltaTime, newTime);
  if (OnProgress) OnProgress(*this, deltaTime, newTime);
}

void TGLCadencer::Reset() {
  currentTime_ = 0;
  clockStarted_ = false;
}
