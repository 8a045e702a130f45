// An invisible marker: a point of the scene other objects refer to (a camera's target, a
// parent that moves a group of children).
#pragma once

#include "Platform/Scene.h"

class TGLDummyCube : public TGLBaseSceneObject {
public:
  // Edge length in scene units of the cube outline shown when VisibleAtRunTime is set.
  float CubeSize = 1;
  // Draws the outline (unlit lines in EdgeColor); off by default, the marker shows nothing.
  bool VisibleAtRunTime = false;
  TVector4f EdgeColor{1, 1, 1, 1};

  // Half the cube in each direction.
  TVector4f UnscaledHalfExtents() override;
  void DrawGeometry(TRenderContextInfo& rc) override;
};
