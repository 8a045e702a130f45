#include "MeshBuilder.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <stdexcept>
#include <tuple>

namespace artgen {

TVec3 operator+(TVec3 a, TVec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
TVec3 operator-(TVec3 a, TVec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
TVec3 operator*(TVec3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
TVec3 operator*(double s, TVec3 a) { return a * s; }
double Dot(TVec3 a, TVec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
TVec3 Cross(TVec3 a, TVec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Length(TVec3 a) { return std::sqrt(Dot(a, a)); }
TVec3 Normalized(TVec3 a) { return a * (1.0 / Length(a)); }

TFrame MakeFrame(TVec3 o, TVec3 axis, TVec3 xHint) {
  TFrame f;
  f.O = o;
  f.Z = Normalized(axis);
  f.X = Normalized(xHint - f.Z * Dot(xHint, f.Z));
  f.Y = Cross(f.Z, f.X);
  return f;
}

TUVRect PixelRect(int size, int x0, int y0, int x1, int y1) {
  const double s = size;
  return {x0 / s, 1 - y1 / s, x1 / s, 1 - y0 / s};
}

TMeshBuilder::TMeshBuilder(std::vector<std::string> materials) : materials_(std::move(materials)) {}

void TMeshBuilder::BeginPart(const std::string& name, int bone, int material, double creaseDegrees) {
  if (!parts_.empty()) SmoothPart();
  parts_.push_back({name, bone, material, static_cast<int>(triangles_.size()), 0});
  crease_ = creaseDegrees;
}

void TMeshBuilder::Triangle(TVec3 p0, TVec3 p1, TVec3 p2, double u0, double v0, double u1, double v1, double u2,
                            double v2) {
  if (parts_.empty()) throw std::logic_error("triangle outside a part");
  // Every triangle must have a real area; the six-decimal text keeps about 1e-6 units.
  if (Length(Cross(p1 - p0, p2 - p0)) < 1e-4)
    throw std::logic_error("degenerate triangle in part " + parts_.back().Name);
  TTriangle t;
  t.Bone = parts_.back().Bone;
  t.Material = parts_.back().Material;
  t.Corner[0] = {p0, {}, u0, v0};
  t.Corner[1] = {p1, {}, u1, v1};
  t.Corner[2] = {p2, {}, u2, v2};
  triangles_.push_back(t);
  ++parts_.back().Count;
}

void TMeshBuilder::Quad(const TVec3 p[4], const double u[4], const double v[4]) {
  Triangle(p[0], p[1], p[2], u[0], v[0], u[1], v[1], u[2], v[2]);
  Triangle(p[0], p[2], p[3], u[0], v[0], u[2], v[2], u[3], v[3]);
}

namespace {

double SignedPower(double value, double exponent) {
  return value < 0 ? -std::pow(-value, exponent) : std::pow(value, exponent);
}

// Unit-square coordinates of section point j of n on a superellipse.
void SectionPoint(const TLoftSpec& form, int j, double& x, double& y) {
  const double angle = 2 * std::numbers::pi * (static_cast<double>(j) / form.Sides + form.Phase);
  double c = std::cos(angle), s = std::sin(angle);
  if (std::abs(c) < 1e-12) c = 0;
  if (std::abs(s) < 1e-12) s = 0;
  x = SignedPower(c, 2 / form.Squareness);
  y = SignedPower(s, 2 / form.Squareness);
}

}  // namespace

void TMeshBuilder::Loft(const TLoftSpec& form) {
  const int n = form.Sides;
  const int rings = static_cast<int>(form.Rings.size());
  auto point = [&](int r, int j) {
    double x, y;
    SectionPoint(form, j % n, x, y);
    const TRing& ring = form.Rings[r];
    return form.Frame.At(ring.OffsetX + ring.A * x, ring.OffsetY + ring.B * y, ring.T);
  };
  auto centre = [&](int r) {
    const TRing& ring = form.Rings[r];
    return form.Frame.At(ring.OffsetX, ring.OffsetY, ring.T);
  };

  // v runs along the profile by arc length, poles included.
  std::vector<double> along(rings, 0);
  double total = 0, poleStart = 0, poleEnd = 0;
  auto mean = [](const TRing& r) { return (r.A + r.B) / 2; };
  if (form.StartPole) poleStart = std::hypot(form.Rings[0].T - form.StartPoleT, mean(form.Rings[0]));
  total = poleStart;
  for (int r = 0; r < rings; ++r) {
    if (r > 0)
      total += std::hypot(form.Rings[r].T - form.Rings[r - 1].T, mean(form.Rings[r]) - mean(form.Rings[r - 1]));
    along[r] = total;
  }
  if (form.EndPole) poleEnd = std::hypot(form.EndPoleT - form.Rings[rings - 1].T, mean(form.Rings[rings - 1]));
  total += poleEnd;
  auto v = [&](double a) { return form.Side.V(a / total); };
  auto u = [&](int j) { return form.Side.U(static_cast<double>(j) / n); };

  for (int r = 0; r + 1 < rings; ++r)
    for (int j = 0; j < n; ++j) {
      const TVec3 p[4] = {point(r, j), point(r, j + 1), point(r + 1, j + 1), point(r + 1, j)};
      const double us[4] = {u(j), u(j + 1), u(j + 1), u(j)};
      const double vs[4] = {v(along[r]), v(along[r]), v(along[r + 1]), v(along[r + 1])};
      Quad(p, us, vs);
    }

  auto capUV = [&](int j, double& cu, double& cv) {
    double x, y;
    SectionPoint(form, j % n, x, y);
    cu = form.Cap.U((x + 1) / 2);
    cv = form.Cap.V((y + 1) / 2);
  };
  for (int end = 0; end < 2; ++end) {
    const bool start = end == 0;
    const int r = start ? 0 : rings - 1;
    const bool pole = start ? form.StartPole : form.EndPole;
    const TCap cap = start ? form.StartCap : form.EndCap;
    if (pole) {
      const TVec3 tip =
          form.Frame.At(form.Rings[r].OffsetX, form.Rings[r].OffsetY, start ? form.StartPoleT : form.EndPoleT);
      const double vt = start ? v(0) : v(total);
      for (int j = 0; j < n; ++j) {
        const double ut = (u(j) + u(j + 1)) / 2;
        if (start)
          Triangle(tip, point(r, j + 1), point(r, j), ut, vt, u(j + 1), v(along[r]), u(j), v(along[r]));
        else
          Triangle(tip, point(r, j), point(r, j + 1), ut, vt, u(j), v(along[r]), u(j + 1), v(along[r]));
      }
    } else if (cap == TCap::Centre) {
      const TVec3 c = centre(r);
      const double cu = form.Cap.U(0.5), cv = form.Cap.V(0.5);
      for (int j = 0; j < n; ++j) {
        double u0, v0, u1, v1;
        capUV(j, u0, v0);
        capUV(j + 1, u1, v1);
        if (start)
          Triangle(c, point(r, j + 1), point(r, j), cu, cv, u1, v1, u0, v0);
        else
          Triangle(c, point(r, j), point(r, j + 1), cu, cv, u0, v0, u1, v1);
      }
    } else if (cap == TCap::Flat) {
      double ua, va;
      capUV(0, ua, va);
      for (int j = 1; j + 1 < n; ++j) {
        double u0, v0, u1, v1;
        capUV(j, u0, v0);
        capUV(j + 1, u1, v1);
        if (start)
          Triangle(point(r, 0), point(r, j + 1), point(r, j), ua, va, u1, v1, u0, v0);
        else
          Triangle(point(r, 0), point(r, j), point(r, j + 1), ua, va, u0, v0, u1, v1);
      }
    }
  }
}

void TMeshBuilder::RoundedBox(const TBoxSpec& form) {
  // Grid coordinates along each axis: equal angle steps over the rounded edges, equal
  // steps across the flat middle.
  std::vector<double> grid[3];
  for (int k = 0; k < 3; ++k) {
    const double h = form.Half[k], r = form.Radius, flat = h - r;
    auto& g = grid[k];
    for (int a = form.Arc; a >= 1; --a) g.push_back(-(flat + r * std::tan(std::numbers::pi / 4 * a / form.Arc)));
    for (int m = 0; m <= form.Middle[k]; ++m) g.push_back(-flat + 2 * flat * m / form.Middle[k]);
    for (int a = 1; a <= form.Arc; ++a) g.push_back(flat + r * std::tan(std::numbers::pi / 4 * a / form.Arc));
  }
  auto surface = [&](TVec3 q, TVec3& local, TVec3& normal) {
    const double c[3] = {q.x, q.y, q.z};
    double inner[3], d[3];
    for (int k = 0; k < 3; ++k) {
      const double flat = form.Half[k] - form.Radius;
      inner[k] = std::clamp(c[k], -flat, flat);
      d[k] = c[k] - inner[k];
    }
    normal = Normalized({d[0], d[1], d[2]});
    local = TVec3{inner[0], inner[1], inner[2]} + normal * form.Radius;
  };
  for (int axis = 0; axis < 3; ++axis)
    for (int sign = -1; sign <= 1; sign += 2) {
      const int i = (axis + 1) % 3, j = (axis + 2) % 3;
      const auto& gi = grid[i];
      const auto& gj = grid[j];
      for (std::size_t a = 0; a + 1 < gi.size(); ++a)
        for (std::size_t b = 0; b + 1 < gj.size(); ++b) {
          double cube[4][3];
          const std::size_t ia[4] = {a, a + 1, a + 1, a};
          const std::size_t jb[4] = {b, b, b + 1, b + 1};
          for (int c = 0; c < 4; ++c) {
            cube[c][axis] = sign * form.Half[axis];
            cube[c][i] = gi[ia[c]];
            cube[c][j] = gj[jb[c]];
          }
          TVec3 p[4];
          double us[4], vs[4];
          for (int c = 0; c < 4; ++c) {
            TVec3 local, normal;
            surface({cube[c][0], cube[c][1], cube[c][2]}, local, normal);
            form.Map(axis, sign, local, normal, us[c], vs[c]);
            p[c] = form.Frame.At(local.x, local.y, local.z);
          }
          // e_i × e_j = e_axis, so the grid order is counter-clockwise seen from the + side.
          if (sign > 0) {
            Quad(p, us, vs);
          } else {
            const TVec3 q[4] = {p[0], p[3], p[2], p[1]};
            const double uq[4] = {us[0], us[3], us[2], us[1]}, vq[4] = {vs[0], vs[3], vs[2], vs[1]};
            Quad(q, uq, vq);
          }
        }
    }
}

void TMeshBuilder::SmoothPart() {
  const TPartInfo& part = parts_.back();
  const double cosCrease = std::cos(crease_ * std::numbers::pi / 180);
  // Corners are gathered by position rounded to the text's precision.
  using TKey = std::tuple<long long, long long, long long>;
  auto key = [](TVec3 p) { return TKey{std::llround(p.x * 1e5), std::llround(p.y * 1e5), std::llround(p.z * 1e5)}; };
  std::vector<TVec3> faceNormal(part.Count);
  std::map<TKey, std::vector<std::pair<int, int>>> corners;  // triangle, corner
  for (int t = 0; t < part.Count; ++t) {
    const TTriangle& tri = triangles_[part.First + t];
    faceNormal[t] = Normalized(
        Cross(tri.Corner[1].Position - tri.Corner[0].Position, tri.Corner[2].Position - tri.Corner[0].Position));
    for (int c = 0; c < 3; ++c) corners[key(tri.Corner[c].Position)].push_back({t, c});
  }
  // Each face contributes its normal weighted by its angle at the shared corner.
  auto cornerAngle = [&](int t, int c) {
    const TTriangle& tri = triangles_[part.First + t];
    const TVec3 p = tri.Corner[c].Position;
    const TVec3 a = Normalized(tri.Corner[(c + 1) % 3].Position - p);
    const TVec3 b = Normalized(tri.Corner[(c + 2) % 3].Position - p);
    return std::acos(std::clamp(Dot(a, b), -1.0, 1.0));
  };
  for (int t = 0; t < part.Count; ++t) {
    TTriangle& tri = triangles_[part.First + t];
    for (int c = 0; c < 3; ++c) {
      TVec3 sum;
      for (auto [s, sc] : corners[key(tri.Corner[c].Position)])
        if (Dot(faceNormal[s], faceNormal[t]) >= cosCrease) sum = sum + faceNormal[s] * cornerAngle(s, sc);
      tri.Corner[c].Normal = Normalized(sum);
    }
  }
}

const std::vector<TTriangle>& TMeshBuilder::Finish() {
  if (!finished_ && !parts_.empty()) SmoothPart();
  finished_ = true;
  return triangles_;
}

}  // namespace artgen
