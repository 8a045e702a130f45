// A picture being painted: colours in [0, 1] plus a mask of the pixels painted so far.
// Shapes are inside-tests sampled 4 x 4 per pixel, so edges are smooth and every result is
// reproducible bit for bit. Colour-keyed layers are painted over the colour that will lie
// beneath them, and every pixel left unpainted becomes the key colour when written.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

namespace artgen {

struct TRGB {
  double r = 0, g = 0, b = 0;
};
TRGB Rgb(int r, int g, int b);  // from 8-bit values
TRGB Mix(TRGB a, TRGB b, double t);

// A rectangle outside which a shape has no point (unbounded unless given).
struct TBounds {
  double X0 = -1e300, Y0 = -1e300, X1 = 1e300, Y1 = 1e300;
};

// Inside-test of a shape at a point in pixel units (pixel (x, y) covers [x, x+1) x [y, y+1)),
// with bounds that let painting skip the pixels the shape cannot touch.
class TShape {
public:
  TShape() = default;
  template <class F>
  requires std::is_invocable_r_v<bool, F, double, double> &&
      (!std::is_same_v<std::decay_t<F>, TShape>)TShape(F inside, TBounds bounds = {})
      : inside_(std::move(inside)), bounds_(bounds) {}

  bool operator()(double x, double y) const {
    return x >= bounds_.X0 && x <= bounds_.X1 && y >= bounds_.Y0 && y <= bounds_.Y1 && inside_(x, y);
  }
  const TBounds& Bounds() const { return bounds_; }

private:
  std::function<bool(double, double)> inside_;
  TBounds bounds_;
};
// Colour of a paint at a point, for gradients.
using TPaint = std::function<TRGB(double x, double y)>;

TShape Circle(double cx, double cy, double r);
TShape Ellipse(double cx, double cy, double rx, double ry);
TShape RoundRect(double x0, double y0, double x1, double y1, double radius);
TShape Capsule(double ax, double ay, double bx, double by, double r);  // a thick line with round ends
TShape Ring(double cx, double cy, double r0, double r1);
TShape Union(std::vector<TShape> shapes);
TShape Intersect(TShape a, TShape b);
TShape Subtract(TShape a, TShape b);
TShape Polygon(std::vector<std::pair<double, double>> points);  // even-odd rule

class TCanvas {
public:
  TCanvas(int width, int height, TRGB background);

  int Width() const { return width_; }
  int Height() const { return height_; }

  // Paints shape with paint (or a plain colour) at the given opacity; marks the pixels painted.
  void Paint(const TShape& shape, const TPaint& paint, double opacity = 1);
  void Paint(const TShape& shape, TRGB colour, double opacity = 1);
  // As Paint, but a pixel is painted fully or not at all (no smoothed edge).
  void PaintHard(const TShape& shape, TRGB colour);
  // Unmarks the pixels whose centre lies in shape: they become the key colour when written.
  void Erase(const TShape& shape);
  // Marks every pixel as painted (an opaque picture).
  void MarkAll();

  TRGB At(int x, int y) const { return rgb_[Index(x, y)]; }
  bool Painted(int x, int y) const { return mask_[Index(x, y)] >= 0.5; }

  // 8-bit RGB rows, top row first; unpainted pixels get the key colour. A painted pixel that
  // would come out equal to the key is nudged by one step of green so the key stays unique.
  std::vector<std::uint8_t> ToRGB8(std::uint8_t keyR, std::uint8_t keyG, std::uint8_t keyB) const;

private:
  std::size_t Index(int x, int y) const { return static_cast<std::size_t>(y) * width_ + x; }
  // Calls visit(x, y) for every pixel that the shape's bounds touch.
  template <class F>
  void ForPixels(const TShape& shape, F visit) const;
  double Coverage(const TShape& shape, int x, int y) const;

  int width_, height_;
  std::vector<TRGB> rgb_;
  std::vector<double> mask_;
};

// Writes 24-bit RGB rows (top row first) as a Windows bitmap file; throws on failure.
void WriteBmp(const std::string& fileName, int width, int height, const std::vector<std::uint8_t>& rgb);

}  // namespace artgen
