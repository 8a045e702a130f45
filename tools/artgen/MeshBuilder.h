// Builds the figure's triangles part by part: lofted sections, rounded boxes and fans, each
// part bound to one bone and drawn with one material. Geometry is computed in double
// precision in model space at the bind pose; normals are smoothed inside a part across
// edges flatter than the part's crease angle, so chamfers and caps keep crisp edges.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace artgen {

struct TVec3 {
  double x = 0, y = 0, z = 0;
};

TVec3 operator+(TVec3 a, TVec3 b);
TVec3 operator-(TVec3 a, TVec3 b);
TVec3 operator*(TVec3 a, double s);
TVec3 operator*(double s, TVec3 a);
double Dot(TVec3 a, TVec3 b);
TVec3 Cross(TVec3 a, TVec3 b);
double Length(TVec3 a);
TVec3 Normalized(TVec3 a);

// An orthonormal, right-handed frame: local (a, b, c) lies at O + a·X + b·Y + c·Z.
struct TFrame {
  TVec3 O, X{1, 0, 0}, Y{0, 1, 0}, Z{0, 0, 1};
  TVec3 At(double a, double b, double c) const { return O + X * a + Y * b + Z * c; }
  TVec3 Dir(double a, double b, double c) const { return X * a + Y * b + Z * c; }
};
// Frame at origin o whose Z axis points along axis and whose X axis is as close as possible to xHint.
TFrame MakeFrame(TVec3 o, TVec3 axis, TVec3 xHint);

// A rectangle of a texture in texture coordinates (u to the right, v upwards).
struct TUVRect {
  double u0 = 0, v0 = 0, u1 = 1, v1 = 1;
  double U(double s) const { return u0 + (u1 - u0) * s; }
  double V(double t) const { return v0 + (v1 - v0) * t; }
};
// The rectangle of pixels [x0, x1) x [y0, y1) of a size x size picture, y counted from the top.
TUVRect PixelRect(int size, int x0, int y0, int x1, int y1);

struct TCorner {
  TVec3 Position;
  TVec3 Normal;
  double U = 0, V = 0;
};

struct TTriangle {
  int Bone = 0;
  int Material = 0;  // index into the builder's material names
  TCorner Corner[3];
};

// One ring of a loft: a section at height T along the loft axis with half sizes A (along X)
// and B (along Y), centred at (OffsetX, OffsetY).
struct TRing {
  double T = 0, A = 1, B = 1, OffsetX = 0, OffsetY = 0;
};

enum class TCap { None, Flat, Centre };

struct TLoftSpec {
  TFrame Frame;
  std::vector<TRing> Rings;  // at least two, in increasing T
  int Sides = 8;             // points per section
  double Squareness = 2;     // superellipse exponent of the section: 2 = ellipse, larger = squarer
  double Phase = 0;          // angle of the first section point, in turns
  TCap StartCap = TCap::None, EndCap = TCap::None;
  // A pole closes an end to a point at this height instead of a flat cap (used when set).
  bool StartPole = false, EndPole = false;
  double StartPoleT = 0, EndPoleT = 0;
  TUVRect Side;  // u around the section, v along the loft
  TUVRect Cap;   // the section's square [-1, 1]² mapped onto it
};

struct TBoxSpec {
  TFrame Frame;                // box centred at the frame's origin
  double Half[3] = {1, 1, 1};  // half sizes along X, Y, Z
  double Radius = 0.2;         // edge rounding radius
  int Arc = 1;                 // segments per 45 degrees of rounding
  int Middle[3] = {1, 1, 1};   // flat segments across each axis
  // Texture coordinates of a point of the cube face (axis 0..2, sign ±1) given its local
  // position and outward normal.
  std::function<void(int axis, int sign, TVec3 local, TVec3 normal, double& u, double& v)> Map;
};

class TMeshBuilder {
public:
  explicit TMeshBuilder(std::vector<std::string> materials);

  // Starts a part: every triangle until the next BeginPart is bound to bone and smoothed
  // with the others of the part across edges of less than creaseDegrees.
  void BeginPart(const std::string& name, int bone, int material, double creaseDegrees = 40);

  // Triangle with corners in counter-clockwise order seen from outside.
  void Triangle(TVec3 p0, TVec3 p1, TVec3 p2, double u0, double v0, double u1, double v1, double u2, double v2);
  // Quad p0 p1 p2 p3 counter-clockwise from outside, split along p0-p2.
  void Quad(const TVec3 p[4], const double u[4], const double v[4]);

  void Loft(const TLoftSpec& form);
  void RoundedBox(const TBoxSpec& form);

  // Finishes the last part (normals) and returns every triangle in creation order.
  const std::vector<TTriangle>& Finish();

  const std::vector<std::string>& Materials() const { return materials_; }
  struct TPartInfo {
    std::string Name;
    int Bone, Material, First, Count;
  };
  const std::vector<TPartInfo>& Parts() const { return parts_; }

private:
  void SmoothPart();

  std::vector<std::string> materials_;
  std::vector<TTriangle> triangles_;
  std::vector<TPartInfo> parts_;
  double crease_ = 40;
  bool finished_ = false;
};

}  // namespace artgen
