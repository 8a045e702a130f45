#include "StrokeFont.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <stdexcept>

namespace artgen {

namespace {

// Points of an elliptic arc from angle a0 to a1 (degrees, counter-clockwise from +x).
TPolyline Arc(double cx, double cy, double rx, double ry, double a0, double a1, int steps = 16) {
  TPolyline line;
  for (int i = 0; i <= steps; ++i) {
    const double a = (a0 + (a1 - a0) * i / steps) * std::numbers::pi / 180;
    line.push_back({cx + rx * std::cos(a), cy + ry * std::sin(a)});
  }
  return line;
}

TPolyline Join(std::vector<TPolyline> parts) {
  TPolyline line;
  for (auto& p : parts) line.insert(line.end(), p.begin(), p.end());
  return line;
}

constexpr double cX = 0.64;  // x-height of the small letters

std::map<char, TGlyph> MakeFont() {
  std::map<char, TGlyph> f;
  // Capitals, 0.62 wide unless stated.
  f['T'] = {0.78, {{{0, 1}, {0.62, 1}}, {{0.31, 1}, {0.31, 0}}}};
  f['O'] = {0.86,
            {Join({Arc(0.36, 0.64, 0.36, 0.36, 0, 180), Arc(0.36, 0.36, 0.36, 0.36, 180, 360)}),
             {{0.72, 0.36}, {0.72, 0.64}}}};
  f['M'] = {0.9, {{{0, 0}, {0, 1}, {0.37, 0.38}, {0.74, 1}, {0.74, 0}}}};
  f['R'] = {0.76,
            {Join({{{0, 0}, {0, 1}, {0.32, 1}}, Arc(0.32, 0.75, 0.25, 0.25, 90, -90), {{0.32, 0.5}, {0, 0.5}}}),
             {{0.3, 0.5}, {0.6, 0}}}};
  f['D'] = {0.8, {Join({{{0, 0}, {0, 1}, {0.22, 1}}, Arc(0.22, 0.5, 0.44, 0.5, 90, -90), {{0.22, 0}, {0, 0}}})}};
  f['I'] = {0.26, {{{0, 0}, {0, 1}}}};
  f['V'] = {0.82, {{{0, 1}, {0.33, 0}, {0.66, 1}}}};
  f['E'] = {0.7, {{{0.56, 1}, {0, 1}, {0, 0}, {0.56, 0}}, {{0, 0.5}, {0.44, 0.5}}}};
  f['N'] = {0.8, {{{0, 0}, {0, 1}, {0.64, 0}, {0.64, 1}}}};
  f['B'] = {0.76,
            {Join({{{0, 0.5}, {0.28, 0.5}},
                   Arc(0.28, 0.75, 0.24, 0.25, -90, 90),
                   {{0.28, 1}, {0, 1}, {0, 0}, {0.32, 0}},
                   Arc(0.32, 0.25, 0.26, 0.25, -90, 90),
                   {{0.32, 0.5}}})}};
  f['-'] = {0.5, {{{0.04, 0.46}, {0.34, 0.46}}}};
  f[' '] = {0.4, {}};
  // Small letters.
  f['o'] = {0.8, {Arc(0.32, cX / 2, 0.32, cX / 2, 0, 360, 32)}};
  f['l'] = {0.34, {Join({{{0, 1.02}, {0, 0.14}}, Arc(0.14, 0.14, 0.14, 0.14, 180, 270, 8)})}};
  f['v'] = {0.74, {{{0, cX}, {0.29, 0}, {0.58, cX}}}};
  f['a'] = {0.82, {Arc(0.32, cX / 2, 0.32, cX / 2, 0, 360, 32), {{0.64, cX}, {0.64, 0}}}};
  f['y'] = {0.74, {{{0, cX}, {0.3, 0.02}}, {{0.6, cX}, {0.22, -0.36}}}};
  return f;
}

}  // namespace

const TGlyph& StrokeGlyph(char c) {
  static const std::map<char, TGlyph> font = MakeFont();
  const auto it = font.find(c);
  if (it == font.end()) throw std::invalid_argument(std::string("no glyph for '") + c + "'");
  return it->second;
}

double StrokeTextWidth(const std::string& text, double tracking) {
  double w = 0;
  for (char c : text) w += StrokeGlyph(c).Advance + tracking;
  return w - tracking;
}

TShape StrokeText(const std::string& text, double x, double baseline, double capHeight, double penRadius,
                  double tracking) {
  // One union per glyph behind a test of the glyph's box, so a point meets few pens.
  std::vector<TShape> glyphs;
  double pen = x;
  for (char c : text) {
    const TGlyph& g = StrokeGlyph(c);
    std::vector<TShape> pens;
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (const TPolyline& line : g.Strokes)
      for (std::size_t i = 0; i < line.size(); ++i) {
        const double px = pen + line[i].first * capHeight, py = baseline - line[i].second * capHeight;
        x0 = std::min(x0, px - penRadius), x1 = std::max(x1, px + penRadius);
        y0 = std::min(y0, py - penRadius), y1 = std::max(y1, py + penRadius);
        if (i + 1 < line.size())
          pens.push_back(Capsule(px, py, pen + line[i + 1].first * capHeight, baseline - line[i + 1].second * capHeight,
                                 penRadius));
      }
    if (!pens.empty())
      glyphs.push_back([=, shape = Union(std::move(pens))](double px, double py) {
        return px >= x0 && px <= x1 && py >= y0 && py <= y1 && shape(px, py);
      });
    pen += (g.Advance + tracking) * capHeight;
  }
  return Union(std::move(glyphs));
}

}  // namespace artgen
