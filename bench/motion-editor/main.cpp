// tolvay-editor-bench: a motion of 26 motors and KEYS keyframes (each setting every motor, on
// smooth curves) in the motion editor of the real window, on the X server of $DISPLAY:
//   - the frame rate while it plays at 1x for 3 s (frames the view drew, and the player's
//     ticks, per second of wall time);
//   - the time of an edit with its repaint (the document's edit, the views following, and the
//     timeline and curves painted at once): "Move keys" of one keyframe's 26 keys by 1 ms, and
//     "Key" of the 26 motors at the playhead, each the median of 50 runs.
// Usage: tolvay-editor-bench [KEYS]   (default 1000)
#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "Unit1.h"
#include "editor/CurvesView.h"
#include "editor/MotionDock.h"
#include "editor/MotionPlayer.h"
#include "editor/TimelineView.h"
#include "Motion/Motion.h"
#include "Platform/WholeFile.h"

namespace {

constexpr int Motors = 26;

TMotion LargeMotion(int keys) {
  TMotion motion;
  for (int k = 0; k < keys; ++k) {
    TKeyframe frame;
    frame.Milliseconds = std::int64_t{k} * 100;
    for (int motor = 0; motor < Motors; ++motor)
      frame.Motors.push_back({motor, 127 + 60 * std::sin(k * 0.3 + motor), TInterpolation::Smooth, 0});
    motion.Keys.push_back(frame);
  }
  return motion;
}

void Pump(int ms) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int keys = 1000;
  if (argc > 1) {
    const std::string_view given = argv[1];
    const auto [end, error] = std::from_chars(given.data(), given.data() + given.size(), keys);
    if (error != std::errc{} || end != given.data() + given.size() || keys < 1) {
      std::fprintf(stderr, "usage: tolvay-editor-bench [KEYS]   (KEYS a whole number from 1)\n");
      return 2;
    }
  }
  qputenv("QT_QPA_PLATFORM", "xcb");
  QApplication application(argc, argv);
  const std::string path = "/tmp/tolvay-editor-bench.motion";
  if (const std::string reason = WriteFileWhole(path, WriteMotion(LargeMotion(keys))); !reason.empty()) {
    std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), reason.c_str());
    return 1;
  }
  TFormOptions options;
  options.MotorChannel = false;
  TFormQMTR001 form(options);
  TMotionDock& dock = InstallMotionDock(form);
  if (!dock.Open(QString::fromStdString(path))) return 1;
  form.show();
  Pump(1000);
  std::printf("motion: %d motors, %zu keyframes, %d motor keys; view %dx%d, timeline %dx%d\n", Motors,
              dock.Motion().Keys.size(), Motors * keys, form.SceneViewer1->width(), form.SceneViewer1->height(),
              dock.Timeline->width(), dock.Timeline->height());

  // Playing: frames drawn and player ticks per second.
  int ticks = 0;
  dock.Player().OnTime = [&](double) { ++ticks; };
  const long long framesBefore = form.SceneViewer1->Viewer().FramesRendered();
  QElapsedTimer clock;
  clock.start();
  dock.Player().Play();
  Pump(3000);
  dock.Player().Pause();
  const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
  const long long frames = form.SceneViewer1->Viewer().FramesRendered() - framesBefore;
  std::printf("playing: %.1f frames/s drawn, %.1f player ticks/s (the player ticks every 16 ms)\n", frames / seconds,
              ticks / seconds);

  // An edit with its repaint.
  const auto timeEdit = [&](const char* name, const std::function<void()>& edit) {
    std::vector<double> all, edits, timeline, curves;
    for (int i = 0; i < 50; ++i) {
      QElapsedTimer timer;
      timer.start();
      edit();
      const qint64 edited = timer.nsecsElapsed();
      dock.Timeline->repaint();
      const qint64 timelined = timer.nsecsElapsed();
      dock.Curves->repaint();
      const qint64 done = timer.nsecsElapsed();
      all.push_back(static_cast<double>(done) / 1e6);
      edits.push_back(static_cast<double>(edited) / 1e6);
      timeline.push_back(static_cast<double>(timelined - edited) / 1e6);
      curves.push_back(static_cast<double>(done - timelined) / 1e6);
    }
    std::printf("%s with repaint: median %.2f ms (edit %.2f, timeline %.2f, curves %.2f), slowest %.2f ms\n", name,
                Median(all), Median(edits), Median(timeline), Median(curves),
                *std::max_element(all.begin(), all.end()));
  };
  dock.Timeline->SetSelectedRows({1, 9});  // two curves shown
  std::int64_t at = 50000;
  timeEdit("Move keys (26 keys by 1 ms)", [&] {
    TKeySelection keys26;
    for (int motor = 0; motor < Motors; ++motor) keys26.insert({at, motor});
    dock.Timeline->SetSelection(keys26);
    dock.Timeline->OnMoveKeys(keys26, 1);
    ++at;
  });
  dock.Timeline->SetSelectedRows({});
  timeEdit("Key (26 motors)", [&] {
    dock.Player().Seek(static_cast<double>(at += 7));
    dock.KeyPose();
  });
  dock.AskToSave = [](const QString&) { return QMessageBox::Discard; };
  return 0;
}
