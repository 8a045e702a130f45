#include "Platform/XYZGrid.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdint>

std::vector<float> TGLSamplingScale::Samples() const {
  std::vector<float> samples{Min};
  if (!(Step > 0) || !(Max > Min)) return samples;
  // Counted rather than accumulated, so rounding cannot drop or add the last line; a small
  // allowance keeps Max when the range is a whole number of steps.
  const double steps = std::floor((static_cast<double>(Max) - Min) / Step + 1e-6);
  for (std::int64_t i = 1; static_cast<double>(i) <= steps; ++i)
    samples.push_back(static_cast<float>(Min + static_cast<double>(i) * Step));
  return samples;
}

double RoundGridStep(double extent) {
  if (!(extent > 0) || !std::isfinite(extent)) return 0;
  const double most = extent / 5;
  double decade = std::pow(10.0, std::floor(std::log10(most)));
  // log10 may round across a power of ten either way.
  if (decade > most) decade /= 10;
  if (decade * 10 <= most) decade *= 10;
  for (double factor : {5.0, 2.0})
    if (decade * factor <= most) return decade * factor;
  return decade;
}

std::vector<TAffine3f> TGLXYZGrid::LineVertices() const {
  const TGLSamplingScale* scales[3] = {&XSamplingScale, &YSamplingScale, &ZSamplingScale};
  std::vector<float> samples[3];
  for (int axis = 0; axis < 3; ++axis)
    samples[axis] = (Parts & (1u << axis)) ? scales[axis]->Samples() : std::vector<float>{scales[axis]->Min};

  std::vector<TAffine3f> vertices;
  for (int axis = 0; axis < 3; ++axis) {
    if (!(Parts & (1u << axis))) continue;
    const int u = (axis + 1) % 3, v = (axis + 2) % 3;
    for (float su : samples[u])
      for (float sv : samples[v]) {
        TAffine3f a, b;
        a[axis] = scales[axis]->Min;
        b[axis] = samples[axis].back();
        a[u] = b[u] = su;
        a[v] = b[v] = sv;
        vertices.push_back(a);
        vertices.push_back(b);
      }
  }
  return vertices;
}

void TGLXYZGrid::DrawGeometry(TRenderContextInfo& rc) {
  const std::vector<TAffine3f> vertices = LineVertices();
  glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT);
  glDisable(GL_LIGHTING);
  glDisable(GL_TEXTURE_2D);
  glColor4f(LineColor.x, LineColor.y, LineColor.z, LineColor.w);
  glBegin(GL_LINES);
  for (const TAffine3f& p : vertices) glVertex3f(p.x, p.y, p.z);
  glEnd();
  glPopAttrib();
  rc.GLStates.Invalidate();  // the pop restored switches behind the cache's back
}
