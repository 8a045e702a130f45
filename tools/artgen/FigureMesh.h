// The figure's shape: every part of the robot, placed on the bind pose of the skeleton.
#pragma once

#include <vector>

#include "MeshBuilder.h"
#include "Platform/VectorGeometry.h"

namespace artgen {

inline constexpr int cHeadTriangles = 644;
inline constexpr int cBodyTriangles = 952;
inline constexpr int cFaceMaterial = 0;  // "tolvay102.bmp"
inline constexpr int cBodyMaterial = 1;  // "tolvay101.bmp"

// Builds the head (face material) first, then the body, from the bones' bind matrices.
// Fails when a part count changes so the totals differ from 644 and 952.
TMeshBuilder BuildFigureMesh(const std::vector<TMatrix44f>& bind);

}  // namespace artgen
