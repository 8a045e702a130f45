#pragma once
// The viewer's --stats lines on standard output: when the first frame is on the screen, every
// 10000th motor command, the CPU time per frame every 100 frames, each command to motor 3
// (which moves nothing) as a probe, and the peak memory at exit.

#include <chrono>

class TCommandBus;
class TSceneViewerWidget;

long long RealtimeNanoseconds();
long long MonotonicNanoseconds();
// CPU time of the whole process (every thread, the renderer's included).
long long ProcessCpuNanoseconds();
// VmHWM of this process in kB, or -1.
long long PeakResidentKilobytes();

// Prints the lines of a run that started at `started` (main's first line) as the view draws and
// the bus takes commands. Wraps the view's OnFrameSwapped and OnFrameRendered (calling what was
// there first) and sets the bus's OnCommandHandled.
void PrintRunStatistics(TSceneViewerWidget& view, TCommandBus& bus, std::chrono::steady_clock::time_point started);

// The last line: "peak-rss-kb N".
void PrintPeakMemory();
