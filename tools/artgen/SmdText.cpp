/*
 * Builds SMD text in memory from the skeleton table and a triangle list. Model and animation both
 * start with AppendSkeleton's output, so their node ids and rest pose agree; the model then
 * appends its triangles, in the order given.
 */
#include "SmdText.h"

#include <charconv>

#include "FigureSkeleton.h"

namespace artgen {

namespace {

void AppendSkeleton(std::string& text) {
  text += "version 1\nnodes\n";
  for (const TSkeletonEntry& e : FigureSkeletonTable())
    text += std::to_string(e.Id) + " \"" + e.Name + "\" " + std::to_string(e.Parent) + "\n";
  text += "end\nskeleton\ntime 0\n";
  for (const TSkeletonEntry& e : FigureSkeletonTable()) {
    text += std::to_string(e.Id);
    // The table holds these numbers as text and they go out unchanged, never passing through
    // FormatVertexValue.
    for (const char* value : e.Position) text += std::string(" ") + value;
    for (const char* value : e.Rotation) text += std::string(" ") + value;
    text += "\n";
  }
  text += "end\n";
}

}  // namespace

std::string FormatVertexValue(double value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
  std::string s(buffer, result.ptr);
  // The sign can only be judged after rounding: -0.0000004 becomes "-0.000000" and is mended here,
  // while -0.000001 keeps its minus.
  if (s == "-0.000000") s = "0.000000";
  return s;
}

std::string FigureModelText(const std::vector<TTriangle>& triangles, const std::vector<std::string>& materials) {
  std::string text;
  AppendSkeleton(text);
  text += "triangles\n";
  for (const TTriangle& t : triangles) {
    // Material indexes the list without a check, so pass the list of the builder that made the
    // triangles.
    text += materials[t.Material] + "\n";
    for (const TCorner& c : t.Corner) {
      text += std::to_string(t.Bone);
      for (double value : {c.Position.x, c.Position.y, c.Position.z, c.Normal.x, c.Normal.y, c.Normal.z, c.U, c.V})
        text += " " + FormatVertexValue(value);
      text += "\n";
    }
  }
  text += "end\n";
  return text;
}

std::string FigureAnimationText() {
  std::string text;
  AppendSkeleton(text);
  return text;
}

}  // namespace artgen
