#include "FormTest.h"

#include <bit>

#include <QWindow>

#include <algorithm>

#include "AppTest.h"
#include "Scene/Actor.h"
#include "Skeleton/Skeleton.h"

const TFormOptions NoChannel = [] {
  TFormOptions options;
  options.MotorChannel = false;
  return options;
}();

bool ShowAndWait(TFormQMTR001& form) {
  form.show();
  return PumpEventsUntil([&] {
    return form.windowHandle() && form.windowHandle()->isExposed() && form.SceneViewer1->Viewer().FramesRendered() > 0;
  });
}

QImage ViewPicture(TFormQMTR001& form) {
  return form.SceneViewer1->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
}

std::vector<std::uint32_t> PoseBits(TFormQMTR001& form) {
  std::vector<std::uint32_t> bits;
  const TAffineVectorList& rotations = form.Actor1->MeshSkeleton().CurrentPose().BoneRotations;
  for (int i = 0; i < rotations.Count(); ++i)
    for (float f : {rotations[i].x, rotations[i].y, rotations[i].z}) bits.push_back(std::bit_cast<std::uint32_t>(f));
  return bits;
}

int DifferingPixels(const QImage& a, const QImage& b) {
  int count = 0;
  for (int y = 0; y < std::min(a.height(), b.height()); ++y)
    for (int x = 0; x < std::min(a.width(), b.width()); ++x) count += a.pixel(x, y) != b.pixel(x, y);
  return count;
}
