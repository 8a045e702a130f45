// The banner over the viewport: the robot's face as an emblem, the name and a tag line,
// on black, which the viewer shows as transparent. Everything drawn is outlined in a dark
// colour with a hard edge, so no pixel between the art and the black is nearly black.
#include "Pictures.h"
#include "StrokeFont.h"

namespace artgen {

TCanvas PaintBanner() {
  constexpr int cWidth = 378, cHeight = 128;
  TCanvas c(cWidth, cHeight, Rgb(0, 0, 0));
  const TRGB outline = Rgb(20, 26, 46), white = Rgb(246, 246, 240), orange = Rgb(246, 130, 30),
             glow = Rgb(110, 228, 255), glass = Rgb(22, 30, 52);

  const TShape emblem = RoundRect(14, 26, 92, 96, 18);
  const TShape name = StrokeText("Tolvay", 108, 80, 58, 5.2, 0.04);
  const TShape tag = StrokeText("MOTOR-DRIVEN ROBOT", 110, 108, 12, 1.6, 0.28);
  c.PaintHard(Union({RoundRect(10, 22, 96, 100, 22), StrokeText("Tolvay", 108, 80, 58, 8.2, 0.04),
                     StrokeText("MOTOR-DRIVEN ROBOT", 110, 108, 12, 3.6, 0.28)}),
              outline);
  // Emblem: the helmet with its screen face, two eyes and a smile.
  c.Paint(emblem, white);
  c.Paint(RoundRect(20, 40, 86, 90, 12), glass);
  c.Paint(Capsule(46, 33, 60, 33, 2.5), orange);
  for (double x : {39.0, 67.0}) {
    c.Paint(Circle(x, 60, 8), glow);
    c.Paint(Circle(x + 1, 61, 3.5), glass);
  }
  c.Paint(Union({Capsule(45, 76, 53, 79, 1.8), Capsule(53, 79, 61, 76, 1.8)}), glow);
  c.Paint(name, white);
  c.Paint(tag, glow);
  return c;
}

}  // namespace artgen
