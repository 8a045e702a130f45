/*
 * Builds shapes as closures paired with a bounding box, and paints them onto a grid of colours
 * with a parallel mask. The painting and erasing calls walk the pixels near a shape's bounds and
 * test sample points inside each one. Painting raises the mask and erasing clears it, so an erased
 * hole must come after the paint it cuts through. Export turns colours into bytes and lets the
 * mask choose between colour and key.
 */
#include "Canvas.h"

#include <stb/stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace artgen {

TRGB Rgb(int r, int g, int b) { return {r / 255.0, g / 255.0, b / 255.0}; }
// t is not clamped: values outside 0 to 1 extrapolate past a or b, and ToRGB8 clamps the channels
// at the end.
TRGB Mix(TRGB a, TRGB b, double t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

TShape Circle(double cx, double cy, double r) {
  return {[=](double x, double y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; },
          {cx - r, cy - r, cx + r, cy + r}};
}

TShape Ellipse(double cx, double cy, double rx, double ry) {
  return {[=](double x, double y) {
            const double dx = (x - cx) / rx, dy = (y - cy) / ry;
            return dx * dx + dy * dy <= 1;
          },
          {cx - rx, cy - ry, cx + rx, cy + ry}};
}

TShape RoundRect(double x0, double y0, double x1, double y1, double radius) {
  return {[=](double x, double y) {
            // The nearest point of the rectangle shrunk by radius; the shape is all points within
            // radius of it. Radius 0 gives a plain box. Radius must not exceed half the shorter
            // side, or the clamp limits cross.
            const double cx = std::clamp(x, x0 + radius, x1 - radius), cy = std::clamp(y, y0 + radius, y1 - radius);
            return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
          },
          {x0, y0, x1, y1}};
}

TShape Capsule(double ax, double ay, double bx, double by, double r) {
  return {[=](double x, double y) {
            const double dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy;
            // Position of the nearest point along the segment, held between its ends to round them
            // off. Equal end points would divide by zero, so they take t = 0 and give a disc.
            const double t = len2 > 0 ? std::clamp(((x - ax) * dx + (y - ay) * dy) / len2, 0.0, 1.0) : 0.0;
            const double px = ax + t * dx - x, py = ay + t * dy - y;
            return px * px + py * py <= r * r;
          },
          {std::min(ax, bx) - r, std::min(ay, by) - r, std::max(ax, bx) + r, std::max(ay, by) + r}};
}

TShape Ring(double cx, double cy, double r0, double r1) {
  return {[=](double x, double y) {
            const double d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
            return d2 >= r0 * r0 && d2 <= r1 * r1;
          },
          {cx - r1, cy - r1, cx + r1, cy + r1}};
}

TShape Union(std::vector<TShape> shapes) {
  // Starts inside out so the first shape sets all four sides; an empty list stays that way and
  // covers no pixel.
  TBounds b{1e300, 1e300, -1e300, -1e300};
  for (const auto& s : shapes) {
    b.X0 = std::min(b.X0, s.Bounds().X0), b.Y0 = std::min(b.Y0, s.Bounds().Y0);
    b.X1 = std::max(b.X1, s.Bounds().X1), b.Y1 = std::max(b.Y1, s.Bounds().Y1);
  }
  return {[shapes = std::move(shapes)](double x, double y) {
            for (const auto& s : shapes)
              if (s(x, y)) return true;
            return false;
          },
          b};
}

TShape Intersect(TShape a, TShape b) {
  const TBounds& p = a.Bounds();
  const TBounds& q = b.Bounds();
  // Computed before the moves below, since p and q refer into a and b. Shapes that don't overlap
  // give crossed bounds, which contain no point.
  const TBounds bounds{std::max(p.X0, q.X0), std::max(p.Y0, q.Y0), std::min(p.X1, q.X1), std::min(p.Y1, q.Y1)};
  return {[a = std::move(a), b = std::move(b)](double x, double y) { return a(x, y) && b(x, y); }, bounds};
}

TShape Subtract(TShape a, TShape b) {
  const TBounds bounds = a.Bounds();
  return {[a = std::move(a), b = std::move(b)](double x, double y) { return a(x, y) && !b(x, y); }, bounds};
}

TShape Polygon(std::vector<std::pair<double, double>> points) {
  TBounds b{1e300, 1e300, -1e300, -1e300};
  for (const auto& [x, y] : points)
    b.X0 = std::min(b.X0, x), b.Y0 = std::min(b.Y0, y), b.X1 = std::max(b.X1, x), b.Y1 = std::max(b.Y1, y);
  return {[points = std::move(points)](double x, double y) {
            bool inside = false;
            // j trails i and starts at the last point, which closes the outline.
            for (std::size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
              const auto [xi, yi] = points[i];
              const auto [xj, yj] = points[j];
              // The first test skips horizontal edges, so the division never sees yj equal to yi.
              if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) inside = !inside;
            }
            return inside;
          },
          b};
}

template <class F>
void TCanvas::ForPixels(const TShape& shape, F visit) const {
  const TBounds& b = shape.Bounds();
  // Clamping comes before the cast because unbounded shapes carry 1e300, which doesn't fit an int.
  // A shape wholly right of the canvas gets x0 = width_, above x1, so the loop doesn't run.
  const int x0 = static_cast<int>(std::clamp(std::floor(b.X0), 0.0, static_cast<double>(width_)));
  const int x1 = static_cast<int>(std::clamp(std::ceil(b.X1), 0.0, static_cast<double>(width_ - 1)));
  const int y0 = static_cast<int>(std::clamp(std::floor(b.Y0), 0.0, static_cast<double>(height_)));
  const int y1 = static_cast<int>(std::clamp(std::ceil(b.Y1), 0.0, static_cast<double>(height_ - 1)));
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) visit(x, y);
}

TCanvas::TCanvas(int width, int height, TRGB background)
    : width_(width),
      height_(height),
      rgb_(static_cast<std::size_t>(width) * height, background),
      mask_(static_cast<std::size_t>(width) * height, 0.0) {}

double TCanvas::Coverage(const TShape& shape, int x, int y) const {
  int hits = 0;
  for (int sy = 0; sy < 4; ++sy)
    for (int sx = 0; sx < 4; ++sx) hits += shape(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4) ? 1 : 0;
  return hits / 16.0;
}

void TCanvas::Paint(const TShape& shape, const TPaint& paint, double opacity) {
  ForPixels(shape, [&](int x, int y) {
    const double c = Coverage(shape, x, y) * opacity;
    if (c <= 0) return;
    const std::size_t i = Index(x, y);
    rgb_[i] = Mix(rgb_[i], paint(x + 0.5, y + 0.5), c);
    // Coverage accumulates: half cover over a mask of 0.5 gives 0.5 + 0.5 * 0.5 = 0.75.
    mask_[i] = c + mask_[i] * (1 - c);
  });
}

void TCanvas::Paint(const TShape& shape, TRGB colour, double opacity) {
  Paint(
      shape, [colour](double, double) { return colour; }, opacity);
}

void TCanvas::PaintHard(const TShape& shape, TRGB colour) {
  ForPixels(shape, [&](int x, int y) {
    if (Coverage(shape, x, y) >= 0.5) {
      rgb_[Index(x, y)] = colour;
      mask_[Index(x, y)] = 1;
    }
  });
}

void TCanvas::Erase(const TShape& shape) {
  ForPixels(shape, [&](int x, int y) {
    // Only the mask changes; the old colour stays and later paint blends over it.
    if (shape(x + 0.5, y + 0.5)) mask_[Index(x, y)] = 0;
  });
}

void TCanvas::MarkAll() { std::fill(mask_.begin(), mask_.end(), 1.0); }

std::vector<std::uint8_t> TCanvas::ToRGB8(std::uint8_t keyR, std::uint8_t keyG, std::uint8_t keyB) const {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(width_) * height_ * 3);
  auto byte = [](double v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
  for (std::size_t i = 0; i < rgb_.size(); ++i) {
    std::uint8_t* p = &out[i * 3];
    if (mask_[i] < 0.5) {
      p[0] = keyR, p[1] = keyG, p[2] = keyB;
      continue;
    }
    p[0] = byte(rgb_[i].r), p[1] = byte(rgb_[i].g), p[2] = byte(rgb_[i].b);
    // Compared after rounding, as different colours can round to the key. With key (0, 0, 0),
    // painted black becomes (0, 1, 0); a key green of 255 steps down to avoid wrapping.
    if (p[0] == keyR && p[1] == keyG && p[2] == keyB) p[1] = keyG < 255 ? keyG + 1 : keyG - 1;
  }
  return out;
}

void WriteBmp(const std::string& fileName, int width, int height, const std::vector<std::uint8_t>& rgb) {
  if (!stbi_write_bmp(fileName.c_str(), width, height, 3, rgb.data()))
    throw std::runtime_error("cannot write " + fileName);
}

}  // namespace artgen
