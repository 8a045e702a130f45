#pragma once
// Starts Qt for the viewer and for --play: checks for an X11 display first (the window and its
// motor-command channel live on one), tunes the heap and the software renderer, and loads the
// OpenGL driver on a thread of its own while the caller builds its window.

class TApplicationStart {
public:
  enum TRun { rnViewer, rnPlay };
  // Ends the process with one line on standard error, what is missing and the way out, when
  // there is no X11 display. `argc` and `argv` must outlive the process's Qt application.
  TApplicationStart(int& argc, char** argv, TRun run);
  // Waits for the driver's loading thread.
  ~TApplicationStart();
  TApplicationStart(const TApplicationStart&) = delete;
  TApplicationStart& operator=(const TApplicationStart&) = delete;
};
