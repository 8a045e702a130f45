#include "Platform/DummyCube.h"

TVector4f TGLDummyCube::UnscaledHalfExtents() {
  const float h = CubeSize * 0.5f;
  return {h, h, h, 0};
}

void TGLDummyCube::DrawGeometry(TRenderContextInfo& rc) {
  if (!VisibleAtRunTime) return;
  const float h = CubeSize * 0.5f;
  glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT);
  glDisable(GL_LIGHTING);
  glDisable(GL_TEXTURE_2D);
  glColor4f(EdgeColor.x, EdgeColor.y, EdgeColor.z, EdgeColor.w);
  glBegin(GL_LINES);
  // The twelve edges: for each axis, the four edges parallel to it.
  for (int axis = 0; axis < 3; ++axis)
    for (int corner = 0; corner < 4; ++corner) {
      float a[3], b[3];
      a[axis] = -h;
      b[axis] = h;
      const int u = (axis + 1) % 3, v = (axis + 2) % 3;
      a[u] = b[u] = (corner & 1) ? h : -h;
      a[v] = b[v] = (corner & 2) ? h : -h;
      glVertex3fv(a);
      glVertex3fv(b);
    }
  glEnd();
  glPopAttrib();
  rc.GLStates.Invalidate();  // the pop restored switches behind the cache's back
}
