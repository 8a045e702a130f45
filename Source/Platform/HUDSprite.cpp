#include "Platform/HUDSprite.h"

#include <GL/gl.h>

#include <cmath>
#include <numbers>

void TGLHUDSprite::RenderObject(TRenderContextInfo& rc, bool renderSelf, bool renderChildren) {
  if (renderSelf) {
    // Pixels of the viewport, y downwards, whatever the camera and the object's placement.
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, rc.ViewportWidth, rc.ViewportHeight, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    const bool depthTest = rc.GLStates.IsEnabled(stDepthTest);
    GLboolean depthWrites = GL_TRUE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
    rc.GLStates.Disable(stDepthTest);
    glDepthMask(GL_FALSE);

    TSceneObject::RenderObject(rc, true, false);

    glDepthMask(depthWrites);
    rc.GLStates.SetEnabled(stDepthTest, depthTest);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
  }
  if (renderChildren && Count() > 0) RenderChildren(rc);
}

void TGLHUDSprite::DrawGeometry(TRenderContextInfo& rc) {
  const float cx = Position().x, cy = Position().y;
  const float hw = Width * 0.5f, hh = Height * 0.5f;
  const double radians = static_cast<double>(Rotation) * std::numbers::pi / 180;
  // Counter-clockwise on screen is clockwise in these y-down coordinates.
  const float c = static_cast<float>(std::cos(radians)), s = static_cast<float>(std::sin(radians));
  const float s0 = MirrorU ? 1.0f : 0.0f, s1 = 1 - s0;
  const float tTop = MirrorV ? 0.0f : 1.0f, tBottom = 1 - tTop;
  // Top-left, bottom-left, bottom-right, top-right: counter-clockwise once y points up again.
  const float corners[4][4] = {
      {-hw, -hh, s0, tTop}, {-hw, hh, s0, tBottom}, {hw, hh, s1, tBottom}, {hw, -hh, s1, tTop}};
  glNormal3f(0, 0, 1);
  glBegin(GL_QUADS);
  for (const auto& corner : corners) {
    rc.TexCoordRouter.TexCoord2fv(&corner[2]);
    glVertex2f(cx + corner[0] * c + corner[1] * s, cy - corner[0] * s + corner[1] * c);
  }
  glEnd();
}
