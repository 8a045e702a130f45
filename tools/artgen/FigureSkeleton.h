// The figure's fixed skeleton: its node list and rest pose as the model text stores them,
// and the bind-pose matrices computed from them with the project's own routines.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "Platform/VectorGeometry.h"

namespace artgen {

struct TSkeletonEntry {
  int Id;
  const char* Name;
  int Parent;  // -1 for a root bone
  // Values exactly as written in the model text (six decimals; a leading minus marks -0).
  std::array<const char*, 3> Position;
  std::array<const char*, 3> Rotation;
};

// The 27 bones, ids 0 to 26, in the order of the node list.
const std::vector<TSkeletonEntry>& FigureSkeletonTable();

// Value of one table text, read as the model reader reads it (negative zero kept).
float TableValue(const char* text);

// Absolute (model-space) matrix of every bone at the rest pose, indexed by id, computed by the
// project's skeleton (local = Rx · Ry · Rz with the position in the fourth row,
// absolute = local · parent absolute).
std::vector<TMatrix44f> FigureBindMatrices();

}  // namespace artgen
