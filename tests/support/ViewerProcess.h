// The real viewer as a program of its own on the test's X server: started, found by its window
// class as a controller finds it, watched through `import -window` screenshots and its outputs,
// and ended with the test. Include it after gtest (it brings in Xlib).
#pragma once

#include <QImage>
#include <QProcess>
#include <QStringList>

#include "support/XDisplay.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

struct TViewerStart {
  QString Folder{};                 // the working directory (empty: the test's)
  std::function<void()> InChild{};  // runs in the viewer's process before it starts (limits, signals)
  QString Program = TOLVAY_PATH;    // another copy of the viewer, e.g. in a folder without a file
  bool ForwardOutput = false;       // its outputs go to the test's own instead of being collected
};

// The window's client area as `import -window` sees it (null when it cannot be taken).
QImage Screenshot(Window window);

class TViewerProcess {
public:
  explicit TViewerProcess(const QStringList& arguments = {}, const TViewerStart& start = {});
  // Ends the viewer: SIGTERM, and SIGKILL when it is still there 30 s later.
  ~TViewerProcess();
  TViewerProcess(const TViewerProcess&) = delete;
  TViewerProcess& operator=(const TViewerProcess&) = delete;

  QProcess& Process() { return FProcess; }
  bool Running() const { return FProcess.state() == QProcess::Running; }
  qint64 Pid() const { return FProcess.processId(); }
  const TXDisplay& X() const { return FX; }

  // Everything written so far.
  std::string Output();
  std::string Errors();
  // Wait until the output holds the text or the viewer has ended; true when it holds it.
  bool WaitForOutput(const std::string& text);
  bool WaitForErrors(const std::string& text);
  // The first capture of the pattern (multi-line) in standard output, waiting for it ("" when
  // the viewer ended without it).
  std::string WaitForMatch(const std::string& pattern);

  // The --stats probe lines so far: value → count of commands applied when it was applied.
  std::map<int, long long> Probes();
  bool WaitForProbe(int value);

  // Waits for the main window (class TFormQMTR001) of this process.
  bool FindWindow();
  Window MainWindow() const { return FWindow; }
  std::string Caption() const { return FX.Caption(FWindow); }
  // Error boxes: the viewer's other windows that belong to the main window.
  std::vector<Window> ErrorBoxes() const;
  // Moves a box off the main window, so screenshots show the viewport again. Qt may still place
  // a box it has just mapped over the window again: every later screenshot moves the boxes away
  // first.
  void MoveAway(Window box);

  QImage Shot();
  // The first screenshot for which done() holds (a failure of the test when none does in time).
  QImage ShotWhen(const std::function<bool(const QImage&)>& done);
  // A settled picture of the figure: the view's blue at its corner (the frames are drawn; the
  // window may show before them), the same in two shots in a row.
  QImage SettledShot();
  // The caption "N.N FPS" the timer writes once a second, with frames drawn in that second, then
  // a settled picture.
  QImage WaitForFrameRateAndShot();

private:
  bool WaitForText(const std::function<std::string()>& text, const std::string& wanted);

  QProcess FProcess;
  std::string FOutput;
  std::string FErrors;
  TXDisplay FX;
  Window FWindow = 0;
  bool FBoxesAway = false;
};
