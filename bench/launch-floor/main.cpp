// tolvay-launch-floor: the smallest Qt 6 Widgets program with an OpenGL view, the floor for the
// viewer's launch time. A form holds a QOpenGLWindow (in a window container) beside a label;
// the window clears to blue and draws one triangle. When the first frame has been swapped it
// prints, as `tolvay --stats` does, "first-frame <realtime ns> ns (<ms> ms after main)", so
// bench/launch-ratio.sh times both programs alike. It runs until it is closed.
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QOpenGLWindow>
#include <QWidget>

#include <GL/gl.h>

#include <chrono>
#include <cstdio>

namespace {

class TTriangleWindow : public QOpenGLWindow {
protected:
  void paintGL() override {
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glBegin(GL_TRIANGLES);
    glColor3f(1, 1, 0);
    glVertex2f(-0.5f, -0.5f);
    glVertex2f(0.5f, -0.5f);
    glVertex2f(0, 0.5f);
    glEnd();
  }
};

}  // namespace

int main(int argc, char** argv) {
  const auto started = std::chrono::steady_clock::now();
  QApplication application(argc, argv);
  QWidget form;
  auto* layout = new QHBoxLayout(&form);
  auto* view = new TTriangleWindow;
  layout->addWidget(QWidget::createWindowContainer(view, &form), 1);
  layout->addWidget(new QLabel(QStringLiteral("Launch floor"), &form));
  form.resize(515, 418);  // the viewer's window
  bool first = true;
  QObject::connect(view, &QOpenGLWindow::frameSwapped, &form, [&] {
    if (!first) return;
    first = false;
    const auto now = std::chrono::steady_clock::now();
    const long long realtime =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    std::printf("first-frame %lld ns (%.1f ms after main)\n", realtime,
                std::chrono::duration<double, std::milli>(now - started).count());
    std::fflush(stdout);
  });
  form.show();
  return QApplication::exec();
}
