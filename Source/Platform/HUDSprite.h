// A picture drawn in screen space over the 3D image (a banner, a logo).
#pragma once

#include "Platform/Scene.h"

// A Width x Height rectangle of the viewport, centred at (Position.x, Position.y) pixels from
// the viewport's top-left corner (y downwards), textured with its material's texture from the
// picture's top-left to its bottom-right. Drawn with depth testing and depth writes off, so it
// covers whatever was drawn before it and never hides what follows; the camera and the
// object's direction, up and scale play no part.
class TGLHUDSprite : public TSceneObject {
public:
  // Drawn directly: its rectangle follows Position and the size fields without a display list.
  TGLHUDSprite() { IncludeStyle(osDrawDirectly); }

  float Width = 16;
  float Height = 16;
  // Turns the rectangle about its centre, degrees counter-clockwise on screen.
  float Rotation = 0;
  // Flip the picture left to right, or top to bottom.
  bool MirrorU = false;
  bool MirrorV = false;

  void RenderObject(TRenderContextInfo& rc, bool renderSelf, bool renderChildren) override;
  // The textured rectangle in the pixel projection RenderObject sets up.
  void DrawGeometry(TRenderContextInfo& rc) override;
};
