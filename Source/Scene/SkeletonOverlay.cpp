#include "Scene/SkeletonOverlay.h"

#include <GL/gl.h>

#include "Skeleton/SkeletonBone.h"

void DrawOverlay(TSkeletonRootBoneList& bones, TRenderContextInfo& rci) {
  glPushAttrib(GL_ENABLE_BIT);
  glDisable(GL_COLOR_MATERIAL);
  glDisable(GL_LIGHTING);
  glColor3f(1, 1, 1);
  for (int i = 0; i < bones.Count(); ++i) DrawOverlay(*bones.Items(i), rci);
  glPopAttrib();
}

void DrawOverlay(TSkeletonBone& bone, TRenderContextInfo& rci) {
  const float* origin = bone.AbsoluteMatrix.m[3];
  const uint32_t color = bone.DisplayColor;
  glPointSize(5);
  glBegin(GL_POINTS);
  glColor4f(static_cast<float>(color & 0xFF) / 255.0f, static_cast<float>((color >> 8) & 0xFF) / 255.0f,
            static_cast<float>((color >> 16) & 0xFF) / 255.0f, static_cast<float>((color >> 24) & 0xFF) / 255.0f);
  glVertex3fv(origin);
  glEnd();
  glPointSize(1);
  if (auto* parent = dynamic_cast<TSkeletonBone*>(bone.ParentList)) {
    glBegin(GL_LINES);
    glVertex3fv(parent->AbsoluteMatrix.m[3]);
    glVertex3fv(origin);
    glEnd();
  }
  for (int i = 0; i < bone.Count(); ++i) DrawOverlay(*bone.Items(i), rci);
}
