// The figure's 27-bone skeleton with its rest pose, as the embedded model defines it.
#pragma once

#include <string>
#include <vector>

#include "Platform/VectorGeometry.h"

class TSkeleton;

struct FigureBoneRow {
  int id;
  const char* name;
  int parent;
  TAffine3f position;
  TAffine3f rotation;
};

// The table of ids, names, parents, positions and rotations (radians), -0 kept as negative zero.
const std::vector<FigureBoneRow>& FigureBoneTable();

// Builds the bones into the skeleton and appends one pose frame of CountBones entries
// (27 bones + 1 = 28; the spare entry is zero) holding the rest pose.
void BuildFigureSkeleton(TSkeleton& skeleton);
