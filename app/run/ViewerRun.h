#pragma once
// The viewer's run: the window with its channels, the model asked for, the statistics, the
// recorder and the screenshot, until the window closes.

#include <chrono>

#include "run/ViewerOptions.h"

// Returns the exit status: the event loop's, else 1 when a recording or the screenshot failed
// or the model asked for is not on screen at the end, 2 when a channel cannot be opened or the
// animation asked for does not exist. `started`: when main began (--stats times the first frame
// from it).
int RunViewer(int& argc, char** argv, const TViewerOptions& options, std::chrono::steady_clock::time_point started);
