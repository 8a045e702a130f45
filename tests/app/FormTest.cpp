#include "FormTest.h"

#include <QWindow>

#include <algorithm>

#include "AppTest.h"

const TFormOptions NoChannel = [] {
  TFormOptions options;
  options.MotorChannel = false;
  return options;
}();

bool ShowAndWait(TFormQMTR001& form)
{
  form.show();
  return PumpEventsUntil([&] { return form.windowHandle() && form.windowHandle()->isExposed() && form.SceneViewer1->Viewer().FramesRendered() > 0; });
}

QImage ViewPicture(TFormQMTR001& form) { return form.SceneViewer1->grabFramebuffer().convertToFormat(QImage::Format_RGB32); }

int DifferingPixels(const QImage& a, const QImage& b)
{
  int count = 0;
  for (int y = 0; y < std::min(a.height(), b.height()); ++y)
    for (int x = 0; x < std::min(a.width(), b.width()); ++x)
      count += a.pixel(x, y) != b.pixel(x, y);
  return count;
}
