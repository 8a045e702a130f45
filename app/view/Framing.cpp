/*
 * Boxes a mesh twice: first in its own axes, then around that box's corners along the scene's
 * axes. The second box gives the sphere's centre and radius, and the radius gives the distance.
 */
#include "view/Framing.h"

#include <algorithm>
#include <cmath>

#include "Platform/Turntable.h"
#include "Scene/BaseMesh.h"

std::optional<TFraming> FrameMesh(const TGLBaseMesh& mesh, double fieldOfView, double margin) {
  TAffine3f low, high;
  mesh.ComputeExtents(low, high);
  if (!(low.x <= high.x && low.y <= high.y && low.z <= high.z)) return std::nullopt;  // no vertices
  TAffine3f sceneLow{INFINITY, INFINITY, INFINITY}, sceneHigh{-INFINITY, -INFINITY, -INFINITY};
  // The bits of `corner` pick the sides: 5 takes high x, low y and high z.
  for (int corner = 0; corner < 8; ++corner) {
    const TVector4f p = mesh.ToAbsoluteSpace(
        {corner & 1 ? high.x : low.x, corner & 2 ? high.y : low.y, corner & 4 ? high.z : low.z, 1});
    for (int axis = 0; axis < 3; ++axis) {
      sceneLow[axis] = std::min(sceneLow[axis], (&p.x)[axis]);
      sceneHigh[axis] = std::max(sceneHigh[axis], (&p.x)[axis]);
    }
  }
  TFraming framing;
  framing.Centre = VectorScale(VectorAdd(sceneLow, sceneHigh), 0.5f);
  // Half the box's diagonal: sides 2, 4 and 4 give 3.
  framing.Radius = 0.5f * VectorLength(VectorSubtract(sceneHigh, sceneLow));
  if (!std::isfinite(framing.Radius)) return std::nullopt;
  framing.Distance = FramingDistance(framing.Radius, fieldOfView, margin);
  return framing;
}
