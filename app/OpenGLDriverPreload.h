#pragma once
// Start-up loads the OpenGL driver (with the software renderer, a compiler library of some
// 100 MB that takes about a fifth of the time to the first frame) only when the view's window is
// made. StartLoadingOpenGLDriver loads it on a thread of its own while Qt and the window start,
// so the window later finds it loaded.

void StartLoadingOpenGLDriver();
