// A small geometric stroke font for the banner: each glyph is a set of polylines drawn with
// round pens. Units: cap height 1, baseline at 0, y upwards.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "Canvas.h"

namespace artgen {

using TPolyline = std::vector<std::pair<double, double>>;

struct TGlyph {
  double Advance = 0;  // width including the gap to the next glyph
  std::vector<TPolyline> Strokes;
};

// The glyph of a character; throws for a character the font lacks.
const TGlyph& StrokeGlyph(char c);
// Width of a text in cap heights, with extra tracking between glyphs.
double StrokeTextWidth(const std::string& text, double tracking = 0);
// The text as a shape: baseline starts at (x, baseline) in pixels, cap height and pen radius in pixels.
TShape StrokeText(const std::string& text, double x, double baseline, double capHeight, double penRadius,
                  double tracking = 0);

}  // namespace artgen
