#pragma once
// --play: the recording or motion FILE rendered to frames, a video or a contact sheet, on the
// window's figure (or the model asked for) drawn offscreen, without a window.

#include "run/ViewerOptions.h"

// Returns the exit status; what went wrong is on standard error. The recording is read and its
// length checked before the display is, so a bad one costs no display.
int RunPlay(int& argc, char** argv, TViewerOptions options);
