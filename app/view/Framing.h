#pragma once
// Framing a mesh in a view: the sphere around the box of its vertices, taken into the scene,
// and the camera distance at which that sphere fits the view. The figure's F key and a user's
// model (its start view and its F key) frame through this one function.

#include <optional>

#include "Platform/VectorGeometry.h"

class TGLBaseMesh;

struct TFraming {
  TAffine3f Centre;     // the centre of the sphere, in scene space: where the camera aims
  float Radius = 0;     // scene units
  double Distance = 0;  // from the centre, for the sphere to fit (0 for a single point)
};

// The sphere around the eight corners of the mesh's box (its own axes, every mesh object),
// placed in the scene as the mesh stands, and the distance at which it fills a view whose
// smaller side covers `fieldOfView` degrees, with `margin` (1.05: a twentieth more). Nothing
// when the mesh has no vertices or its box is not finite.
std::optional<TFraming> FrameMesh(const TGLBaseMesh& mesh, double fieldOfView, double margin);
