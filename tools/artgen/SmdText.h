// The figure's model and home animation as SMD text, version 1.
#pragma once

#include <string>

#include "MeshBuilder.h"

namespace artgen {

// Node list, the single rest pose and every triangle of the mesh, lines ending in LF.
std::string FigureModelText(const std::vector<TTriangle>& triangles, const std::vector<std::string>& materials);
// Node list and the single rest pose, no triangles.
std::string FigureAnimationText();

// A real with six decimals, written without a sign when it rounds to zero.
std::string FormatVertexValue(double value);

}  // namespace artgen
