#pragma once
// Start-up loads the OpenGL driver (with the software renderer, a compiler library of some
// 100 MB that takes about a fifth of the time to the first frame) only when the view's window is
// made. StartLoadingOpenGLDriver loads it on a thread of its own while Qt and the window start,
// so the window later finds it loaded.

void StartLoadingOpenGLDriver();

// Waits until the loading thread is done. The process must not end while it runs: exit's
// clean-up of the driver's libraries under a thread still loading them crashes (SIGSEGV), as
// seen when the viewer refuses its options right after start-up.
void FinishLoadingOpenGLDriver();
