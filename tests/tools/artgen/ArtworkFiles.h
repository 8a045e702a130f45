// Reading the committed artwork for the tests: the assets folder, its pictures and the model text.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "Platform/Bitmap.h"
#include "Platform/VectorGeometry.h"
#include "support/TestFiles.h"

inline std::filesystem::path AssetsFolder() { return std::filesystem::path(TOLVAY_SOURCE_DIR) / "assets"; }

TBitmap LoadAsset(const std::string& name);

// One node line, one bone line of the single frame, one vertex line.
struct TNodeLine {
  int Id;
  std::string Name;
  int Parent;
};
struct TBoneLine {
  int Id;
  std::vector<std::string> Values;  // six: position x, y, z, rotation x, y, z, as written
};
struct TVertexLine {
  int Bone;
  TAffine3f Position, Normal;
  float U, V;
};
struct TTriangleRecord {
  std::string Material;
  TVertexLine Corner[3];
};

// The model text as the artwork writes it: "version 1", nodes, one "time 0" frame, and
// optionally triangles. Malformed text fails the calling test with the line number.
struct TModelText {
  std::vector<TNodeLine> Nodes;
  std::vector<TBoneLine> Frame;
  bool HasTriangles = false;
  std::vector<TTriangleRecord> Triangles;
};
TModelText ParseModelText(const std::string& text);

// A real field read as the model reader reads it: locale-independent, rounded to single, the
// sign of a zero kept. A field that is not a whole real fails the calling test.
float ParseReal(const std::string& text);
