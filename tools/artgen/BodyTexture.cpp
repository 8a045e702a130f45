// tolvay101.bmp: white armour with orange trim and graphite joints.
#include <cmath>
#include <numbers>

#include "Pictures.h"
#include "TextureLayout.h"

namespace artgen {

namespace {

const TRGB cArmour = Rgb(236, 234, 226);
const TRGB cArmourShade = Rgb(204, 204, 200);
const TRGB cSeam = Rgb(120, 124, 132);
const TRGB cOrange = Rgb(246, 130, 30);
const TRGB cOrangeDark = Rgb(196, 92, 18);
const TRGB cGraphite = Rgb(62, 66, 76);
const TRGB cGraphiteLight = Rgb(104, 110, 124);
const TRGB cGlow = Rgb(90, 232, 255);
const TRGB cGlowCore = Rgb(230, 255, 255);

TShape Box(const TPixelRect& r) { return RoundRect(r.X0, r.Y0, r.X1, r.Y1, 0); }
TShape Rows(const TPixelRect& r, double y0, double y1) { return RoundRect(r.X0, r.Y0 + y0, r.X1, r.Y0 + y1, 0); }

// A vertical gradient that darkens toward the bottom of the rectangle.
TPaint Shaded(const TPixelRect& r, TRGB top, TRGB bottom) {
  return [=](double, double y) { return Mix(top, bottom, (y - r.Y0) / r.Height()); };
}

void PaintTorso(TCanvas& c) {
  const TPixelRect r = body::cTorso;
  c.Paint(Box(r), Shaded(r, cArmour, cArmourShade));
  // Shoulder bevel at the top, a graphite waist band at the bottom with an orange trim.
  c.Paint(Rows(r, 0, 6), cArmourShade);
  c.Paint(Rows(r, 54, 64), cGraphite);
  c.Paint(Rows(r, 51, 54), cOrange);
  // Side seams (x = 64 right side, 192 left side) and the back plate with vents.
  for (double x : {64.0, 192.0}) c.Paint(RoundRect(x - 1, r.Y0 + 6, x + 1, r.Y0 + 51, 0), cSeam);
  for (double x0 : {-40.0, 216.0}) {
    c.Paint(RoundRect(x0, r.Y0 + 12, x0 + 80, r.Y0 + 46, 8), cArmourShade);
    for (int i = 0; i < 4; ++i) {
      const double y = r.Y0 + 18 + i * 7;
      c.Paint(Intersect(Box(r), Capsule(x0 + 24, y, x0 + 56, y, 2)), cGraphite);
    }
  }
  // Chest plate: a panel with a glowing core and two orange marks.
  c.Paint(RoundRect(94, r.Y0 + 8, 162, r.Y0 + 48, 10), cSeam);
  c.Paint(RoundRect(96, r.Y0 + 10, 160, r.Y0 + 46, 9), cArmour);
  c.Paint(Circle(128, r.Y0 + 27, 13), cGraphite);
  c.Paint(Circle(128, r.Y0 + 27, 10), [&](double x, double y) {
    const double d = std::hypot(x - 128, y - (r.Y0 + 27)) / 10;
    return Mix(cGlowCore, cGlow, d);
  });
  for (double x : {104.0, 152.0}) c.Paint(Capsule(x, r.Y0 + 18, x, r.Y0 + 36, 2.5), cOrange);
}

void PaintLimb(TCanvas& c) {
  const TPixelRect r = body::cLimb;
  // Around the limb (u): light on the front half, shaded on the back; dark rims at both ends.
  c.Paint(Box(r), [&](double x, double) {
    const double a = std::cos((x - r.X0) / r.Width() * 2 * std::numbers::pi);
    return Mix(cArmour, cArmourShade, 0.5 + 0.5 * a);
  });
  c.Paint(Rows(r, 0, 4), cGraphite);
  c.Paint(Rows(r, 44, 48), cGraphite);
  c.Paint(Rows(r, 8, 11), cOrange);
  c.Paint(Rows(r, 37, 38), cSeam);
  // Four panel seams along the limb.
  for (int i = 0; i < 4; ++i) {
    const double x = r.X0 + 32 + i * 64;
    c.Paint(RoundRect(x - 1, r.Y0 + 11, x + 1, r.Y0 + 37, 0), cSeam);
  }
}

void PaintJoint(TCanvas& c) {
  const TPixelRect r = body::cJoint;
  c.Paint(Box(r), Shaded(r, cGraphiteLight, cGraphite));
  // Knurled ridges around the hinge and a bright rim at both ends.
  for (int i = 0; i < 16; ++i) {
    const double x = r.X0 + 4 + i * 8;
    c.Paint(RoundRect(x, r.Y0 + 6, x + 3, r.Y1 - 6, 1), cGraphite);
  }
  c.Paint(Rows(r, 0, 3), cGraphiteLight);
  c.Paint(Rows(r, 45, 48), cGraphiteLight);
}

void PaintDisc(TCanvas& c, const TPixelRect& r, TRGB base, TRGB rim, TRGB centre) {
  const double cx = (r.X0 + r.X1) / 2.0, cy = (r.Y0 + r.Y1) / 2.0, radius = r.Width() / 2.0;
  c.Paint(Box(r), base);
  c.Paint(Ring(cx, cy, radius * 0.62, radius * 0.74), rim);
  c.Paint(Circle(cx, cy, radius * 0.28), centre);
  for (int i = 0; i < 4; ++i) {
    const double a = std::numbers::pi / 4 + i * std::numbers::pi / 2;
    c.Paint(Circle(cx + std::cos(a) * radius * 0.46, cy + std::sin(a) * radius * 0.46, 2.2), rim);
  }
}

void PaintAccent(TCanvas& c) {
  const TPixelRect r = body::cAccent;
  c.Paint(Box(r), Shaded(r, cOrange, cOrangeDark));
  c.Paint(Rows(r, 0, 3), cOrangeDark);
  c.Paint(Rows(r, 45, 48), cOrangeDark);
  c.Paint(RoundRect(r.X0 + 38, r.Y0 + 3, r.X0 + 40, r.Y1 - 3, 0), cOrangeDark);
}

// Around the shoe (u) the bottom faces lie between 0.625 and 0.875: the sole.
void PaintShoe(TCanvas& c) {
  const TPixelRect r = body::cShoe;
  c.Paint(Box(r), Shaded(r, cOrange, cOrangeDark));
  c.Paint(RoundRect(r.X0 + 0.625 * r.Width(), r.Y0, r.X0 + 0.875 * r.Width(), r.Y1, 0), Rgb(46, 48, 54));
  c.Paint(RoundRect(r.X0, r.Y0 + 40, r.X1, r.Y0 + 42, 0), cOrangeDark);
}

void PaintPelvis(TCanvas& c) {
  const TPixelRect r = body::cPelvis;
  c.Paint(Box(r), Shaded(r, cGraphiteLight, cGraphite));
  // Orange belt at the top with a white buckle at the front (u = 0.5).
  c.Paint(Rows(r, 0, 14), cOrange);
  c.Paint(Rows(r, 12, 14), cOrangeDark);
  c.Paint(RoundRect(114, r.Y0 + 1, 142, r.Y0 + 13, 3), cArmour);
  c.Paint(RoundRect(120, r.Y0 + 4, 136, r.Y0 + 10, 2), cSeam);
  // Hip panels on both sides.
  for (double x : {64.0, 192.0}) c.Paint(RoundRect(x - 22, r.Y0 + 20, x + 22, r.Y0 + 42, 6), cGraphiteLight);
}

}  // namespace

TCanvas PaintBodyTexture() {
  TCanvas c(cTextureSize, cTextureSize, cArmour);
  c.MarkAll();
  PaintTorso(c);
  PaintLimb(c);
  PaintJoint(c);
  PaintDisc(c, body::cHub, cGraphite, cGraphiteLight, Rgb(200, 204, 210));
  PaintAccent(c);
  PaintDisc(c, body::cAccentCap, cOrange, cOrangeDark, cArmour);
  PaintShoe(c);
  PaintPelvis(c);
  PaintDisc(c, body::cTorsoCap, cArmour, cArmourShade, cOrange);
  c.Paint(Box(body::cBall), Shaded(body::cBall, cGraphiteLight, cGraphite));
  return c;
}

}  // namespace artgen
