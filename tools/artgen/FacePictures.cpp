// tolvay102.bmp and its layers: a white helmet front with a dark glass screen on which the
// eyes and the mouth glow. Layers are painted in their own coordinates (the layer's top-left
// pixel at its composition place) over the colour they will cover, so their smoothed edges
// blend into the face.
#include <cmath>
#include <numbers>

#include "Pictures.h"
#include "TextureLayout.h"

namespace artgen {

namespace {

using namespace face;

const TRGB cHelmet = Rgb(238, 238, 234);
const TRGB cHelmetShade = Rgb(206, 208, 210);
const TRGB cRim = Rgb(150, 156, 168);
const TRGB cOrange = Rgb(246, 130, 30);
const TRGB cGraphite = Rgb(62, 66, 76);
const TRGB cGlow = Rgb(96, 226, 255);
const TRGB cGlowDeep = Rgb(30, 150, 210);
const TRGB cGlowCore = Rgb(214, 250, 255);
const TRGB cPupil = Rgb(14, 24, 48);
const TRGB cMouthInside = Rgb(12, 46, 66);
const TRGB cTongue = Rgb(236, 112, 132);
const TRGB cBlush = Rgb(255, 122, 96);

constexpr double cScreenX0 = 20, cScreenY0 = 46, cScreenX1 = 236, cScreenY1 = 240, cScreenRadius = 34;

// The dark glass of the screen at face pixel (x, y): deeper at the top, with a faint sheen band.
TRGB Screen(double x, double y) {
  TRGB c = Mix(Rgb(14, 20, 36), Rgb(30, 42, 66), (y - cScreenY0) / (cScreenY1 - cScreenY0));
  const double band = (x + y * 0.8 - 150) / 26;
  if (band > -1 && band < 1) c = Mix(c, Rgb(70, 86, 116), 0.18 * (1 - band * band));
  return c;
}

TShape EyeWindow(int eye, double grow = 0) { return Circle(cEyeCentreX[eye], cEyeCentreY, cEyeRadius + grow); }

// Shapes and paints of a layer are given in face pixels; the layer canvas is offset.
struct TLayer {
  TCanvas Canvas;
  double OffsetX, OffsetY;
  TLayer(int width, int height, double x, double y, TRGB under)
      : Canvas(width, height, under), OffsetX(x), OffsetY(y) {}
  TShape Local(TShape s) const {
    const TBounds& b = s.Bounds();
    const TBounds local{b.X0 - OffsetX, b.Y0 - OffsetY, b.X1 - OffsetX, b.Y1 - OffsetY};
    return {[s = std::move(s), ox = OffsetX, oy = OffsetY](double x, double y) { return s(x + ox, y + oy); }, local};
  }
  TPaint Local(TPaint p) const {
    return [p = std::move(p), ox = OffsetX, oy = OffsetY](double x, double y) { return p(x + ox, y + oy); };
  }
  void Paint(TShape s, TRGB c, double opacity = 1) { Canvas.Paint(Local(std::move(s)), c, opacity); }
  void Paint(TShape s, TPaint p, double opacity = 1) {
    Canvas.Paint(Local(std::move(s)), Local(std::move(p)), opacity);
  }
  // The bottom-left pixel always holds the key.
  TCanvas Finish() {
    Canvas.Erase([h = Canvas.Height()](double x, double y) { return x < 1 && y >= h - 1; });
    return Canvas;
  }
};

TLayer EyeLayer(TRGB under) { return TLayer(cEyeLayerWidth, cEyeLayerHeight, cEyeLayerX, cEyeLayerY, under); }
TLayer MouthLayer(TRGB under) { return TLayer(cMouthLayerWidth, cMouthLayerHeight, cMouthLayerX, cMouthLayerY, under); }

TCanvas PaintBaseFace() {
  TCanvas c(cTextureSize, cTextureSize, cHelmet);
  c.MarkAll();
  // Helmet front: light at the top, a little shaded toward the chin.
  c.Paint(RoundRect(0, cFrontTop, 256, 256, 0),
          [](double, double y) { return Mix(cHelmet, cHelmetShade, (y - cFrontTop) / 240 * 0.6); });
  // Swatches for the rest of the head in the strip above the front.
  auto swatch = [&](const TPixelRect& r, TRGB colour) { c.Paint(RoundRect(r.X0, r.Y0, r.X1, r.Y1, 0), colour); };
  swatch(cHelmetSwatch, cHelmet);
  swatch(cAccentSwatch, cOrange);
  swatch(cDarkSwatch, cGraphite);
  swatch(cGlowSwatch, cGlow);
  // Forehead: an orange status light between two small vents.
  c.Paint(Capsule(112, 27, 144, 27, 4.5), cOrange);
  for (double x : {84.0, 172.0}) c.Paint(Capsule(x - 10, 27, x + 10, 27, 2), cHelmetShade);
  // The screen with a metal rim.
  c.Paint(RoundRect(cScreenX0 - 4, cScreenY0 - 4, cScreenX1 + 4, cScreenY1 + 4, cScreenRadius + 4), cRim);
  c.Paint(RoundRect(cScreenX0, cScreenY0, cScreenX1, cScreenY1, cScreenRadius), Screen);
  // Soft glow rings around the eye windows and blush marks on the cheeks.
  for (int eye = 0; eye < 2; ++eye)
    c.Paint(Ring(cEyeCentreX[eye], cEyeCentreY, cEyeRadius - 1, cEyeRadius + 3), cGlowDeep);
  for (double x : {46.0, 210.0}) c.Paint(Capsule(x - 9, 200, x + 9, 200, 5), cBlush, 0.85);
  // Eye windows: the key colour, through which the eye background and pupils show.
  for (int eye = 0; eye < 2; ++eye) c.Erase(EyeWindow(eye));
  c.Erase([](double x, double y) { return x < 1 && y >= 255; });
  return c;
}

// Eye background: a glowing disc behind each window, larger than the window.
TCanvas PaintEyeBackground() {
  TLayer layer = EyeLayer(cGlowDeep);
  for (int eye = 0; eye < 2; ++eye) {
    const double cx = cEyeCentreX[eye], cy = cEyeCentreY;
    layer.Paint(EyeWindow(eye, 4), [cx, cy](double x, double y) {
      const double d = std::hypot(x - cx, y - cy) / (cEyeRadius + 4);
      return d < 0.55 ? Mix(cGlowCore, cGlow, d / 0.55) : Mix(cGlow, cGlowDeep, (d - 0.55) / 0.45);
    });
  }
  return layer.Finish();
}

// Pupils: dark discs with a light catch, centred in the windows at no shift.
TCanvas PaintPupils() {
  TLayer layer = EyeLayer(cGlow);
  for (int eye = 0; eye < 2; ++eye) {
    const double cx = cEyeCentreX[eye], cy = cEyeCentreY;
    layer.Paint(Circle(cx, cy, 12), cPupil);
    layer.Paint(Ring(cx, cy, 8, 10), Rgb(28, 60, 96));
    layer.Paint(Circle(cx - 4, cy - 4, 3.2), Rgb(240, 252, 255));
  }
  return layer.Finish();
}

// Overlay painted into the base face: reflections on the eye glass.
TCanvas PaintGlassOverlay() {
  TLayer layer = EyeLayer(cGlow);
  for (int eye = 0; eye < 2; ++eye) {
    const double cx = cEyeCentreX[eye], cy = cEyeCentreY;
    const TShape crescent = Subtract(Circle(cx - 2, cy - 2, 20), Circle(cx + 1, cy + 1, 18));
    layer.Paint(Intersect(crescent, [cx, cy](double x, double y) { return x < cx - 2 && y < cy - 2; }),
                Rgb(236, 252, 255), 0.95);
    layer.Paint(Circle(cx + 13, cy + 11, 2.2), Rgb(236, 252, 255));
  }
  return layer.Finish();
}

// Eye shape: upper lids of screen glass closing over the windows, with a glowing lid line.
// open is 1 for the rest shape and 0 for closed eyes.
TCanvas PaintEyeShape(double open) {
  TLayer layer = EyeLayer(Screen(128, cEyeCentreY));
  for (int eye = 0; eye < 2; ++eye) {
    // The lid reaches past the glow ring around the window.
    const double cx = cEyeCentreX[eye], cy = cEyeCentreY, r = cEyeRadius + 4;
    if (open > 0) {
      // The lid's edge sags a little in the middle, like an eyelid.
      const double edge = cy - r + 4 + (2 * r - 4) * (1 - open), sag = 1 + 3 * (1 - open);
      auto lidEdge = [=](double x) { return edge + sag * (1 - std::pow((x - cx) / r, 2)); };
      layer.Paint(Intersect(Circle(cx, cy, r), [=](double x, double y) { return y < lidEdge(x); }), Screen);
      std::vector<TShape> line;
      for (int i = 0; i < 12; ++i) {
        const double x0 = cx - r + 2 * r * i / 12.0, x1 = cx - r + 2 * r * (i + 1) / 12.0;
        line.push_back(Capsule(x0, lidEdge(x0), x1, lidEdge(x1), 1.6));
      }
      if (open < 1) layer.Paint(Intersect(Circle(cx, cy, r - 1), Union(line)), cGlow);
    } else {
      // Closed: the whole window covered, a smiling arc where the eye was.
      layer.Paint(Circle(cx, cy, r), Screen);
      std::vector<TShape> arc;
      for (int i = 0; i < 12; ++i) {
        const double a0 = std::numbers::pi * (0.15 + 0.7 * i / 12.0),
                     a1 = std::numbers::pi * (0.15 + 0.7 * (i + 1) / 12.0);
        arc.push_back(Capsule(cx + 15 * std::cos(a0), cy - 6 + 12 * std::sin(a0), cx + 15 * std::cos(a1),
                              cy - 6 + 12 * std::sin(a1), 2.4));
      }
      layer.Paint(Union(arc), cGlow);
    }
  }
  return layer.Finish();
}

// Mouth: 0 is the resting smile line, 1 to 4 ever wider open mouths.
TCanvas PaintMouth(int wide) {
  TLayer layer = MouthLayer(Screen(128, 195));
  const double cx = 128, top = 190;
  if (wide == 0) {
    std::vector<TShape> smile;
    for (int i = 0; i < 10; ++i) {
      auto y = [&](double t) { return top + 6 * (1 - t * t); };
      const double t0 = -1 + 2 * i / 10.0, t1 = -1 + 2 * (i + 1) / 10.0;
      smile.push_back(Capsule(cx + 22 * t0, y(t0), cx + 22 * t1, y(t1), 2.6));
    }
    layer.Paint(Union(smile), cGlow);
    return layer.Finish();
  }
  // An open mouth: a straight upper lip and a round lower lip, outlined in glow.
  const double halfWidth = 12 + 7 * wide, depth = 6 + 6 * wide;
  auto mouth = [=](double grow) {
    return Intersect(Ellipse(cx, top - 2, halfWidth + grow, depth + grow),
                     [=](double, double y) { return y >= top - 2 - grow; });
  };
  layer.Paint(mouth(2.5), cGlow);
  layer.Paint(mouth(0), cMouthInside);
  if (wide >= 3)
    layer.Paint(Intersect(mouth(0), Ellipse(cx, top - 2 + depth, halfWidth * 0.55, depth * 0.45)), cTongue);
  return layer.Finish();
}

}  // namespace

std::vector<std::string> FacePictureNames() {
  std::vector<std::string> names = {"tolvay102.bmp", "tolvay102yd.bmp", "tolvay102yz.bmp", "tolvay102ym.bmp"};
  for (int n = 1; n <= 5; ++n) names.push_back("tolvay102y" + std::to_string(n) + ".bmp");
  for (int n = 1; n <= 5; ++n) names.push_back("tolvay102z" + std::to_string(n) + ".bmp");
  return names;
}

std::vector<TPicture> PaintFacePictures() {
  std::vector<TCanvas> canvases = {PaintBaseFace(), PaintEyeBackground(), PaintPupils(), PaintGlassOverlay()};
  // Eye shapes: 5 is the rest shape, 1 the most extreme (closed).
  for (int n = 1; n <= 5; ++n) canvases.push_back(PaintEyeShape((n - 1) / 4.0));
  // Mouths: 1 is the rest, 5 the widest.
  for (int n = 1; n <= 5; ++n) canvases.push_back(PaintMouth(n - 1));
  const std::vector<std::string> names = FacePictureNames();
  std::vector<TPicture> pictures;
  for (std::size_t i = 0; i < names.size(); ++i) pictures.push_back({names[i], std::move(canvases[i])});
  return pictures;
}

}  // namespace artgen
