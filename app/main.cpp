// tolvay: the viewer of the figure. Other programs drive it with motor commands over X11
// (tools/tolvay-send, docs/motor-channel.md). main chooses what to run: the window, --play, or
// an answer without a window (help, version, the motor map, a usage error).
#include <chrono>
#include <utility>

#include "run/OptionAnswers.h"
#include "run/PlayRun.h"
#include "run/ViewerOptions.h"
#include "run/ViewerRun.h"

// Buffers that Qt's D-Bus and font libraries keep for the process's life.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\nleak:libfontconfig.so\n"; }

int main(int argc, char** argv) {
  const auto started = std::chrono::steady_clock::now();
  TParsedArguments parsed = ParseArguments(argc, argv);
  switch (parsed.Action) {
    case TRunAction::Viewer: return RunViewer(argc, argv, parsed.Options, started);
    case TRunAction::Play: return RunPlay(argc, argv, std::move(parsed.Options));
    case TRunAction::Help:
    case TRunAction::Version:
    case TRunAction::PrintMotors:
    case TRunAction::UsageError: break;
  }
  return AnswerWithoutWindow(parsed);
}
