// The turntable camera's arithmetic: through an eye and back, orbit within the tilt limits
// without rolling over, pan that keeps the view, zoom that keeps the point under the mouse,
// and the framing distance. Tolerances: single-precision positions of ~100-unit values.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "Platform/Turntable.h"

namespace {

constexpr double Tolerance = 1e-4;

void ExpectNear(const TAffine3f& a, const TAffine3f& b, double tolerance = Tolerance) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
}

double Dot(const TAffine3f& a, const TAffine3f& b) { return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z; }

// Where a scene point appears in the view, in scene units right and up of the centre, on the
// plane square to the view through the target (for points in that plane, exact).
std::pair<double, double> InView(const TTurntable& t, const TAffine3f& point) {
  const TAffine3f d{point.x - t.Target.x, point.y - t.Target.y, point.z - t.Target.z};
  return {Dot(d, t.Right()), Dot(d, t.Up())};
}

}  // namespace

// Eyes around a target give back their place; the axes are square to each other, right is
// horizontal and up leans towards +y.
TEST(Turntable, ThroughAnEyeAndBack) {
  const TAffine3f target{1, 2, 3};
  for (const TAffine3f& eye :
       {TAffine3f{1, 2, 63}, TAffine3f{61, 2, 3}, TAffine3f{-20, 30, -40}, TAffine3f{5, -10, 3.5f}}) {
    SCOPED_TRACE(testing::Message() << eye.x << " " << eye.y << " " << eye.z);
    const TTurntable t = TTurntable::Through(eye, target);
    ExpectNear(t.Eye(), eye);
    EXPECT_NEAR(Dot(t.Right(), t.Up()), 0, 1e-6);
    EXPECT_NEAR(Dot(t.Right(), t.Forward()), 0, 1e-6);
    EXPECT_NEAR(Dot(t.Up(), t.Forward()), 0, 1e-6);
    EXPECT_EQ(t.Right().y, 0);
    EXPECT_GT(t.Up().y, 0);
  }
  // Straight above is tilted back to the limit; on the target there is no distance.
  EXPECT_EQ(TTurntable::Through({0, 100, 0}, {0, 0, 0}).Elevation, TTurntable::MaxElevation);
  EXPECT_EQ(TTurntable::Through({0, 0, 0}, {0, 0, 0}).Distance, 0);
}

// Orbiting turns about the vertical and tilts; however far one drags, the eye stays within the
// tilt limits, so the view's up never points down (no roll over the top), and the distance and
// target stay.
TEST(Turntable, OrbitNeverRollsOverTheTop) {
  struct TCase {
    double dx, dy, azimuth, elevation;
  } const cases[] = {
      {0, 0, 30, 20},      {25, 0, 20, 20},   {-25, 0, 40, 20},    {0, 50, 30, 40},
      {0, -50, 30, 0},     {0, 1000, 30, 85}, {0, -1000, 30, -85}, {900, 0, 30, 20},  // a whole turn
      {200, 100, -50, 60},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dx << ", " << c.dy);
    TTurntable t;
    t.Target = {1, 2, 3};
    t.Azimuth = 30;
    t.Elevation = 20;
    t.Distance = 60;
    t.Orbit(c.dx, c.dy);
    EXPECT_NEAR(t.Azimuth, c.azimuth, 1e-9);
    EXPECT_NEAR(t.Elevation, c.elevation, 1e-9);
    EXPECT_EQ(t.Distance, 60);
    ExpectNear(t.Target, {1, 2, 3}, 0);
    EXPECT_GT(t.Up().y, 0.08);  // cos 85 degrees
  }
  // Many drags one after the other: still upright.
  TTurntable t;
  t.Distance = 10;
  for (int i = 0; i < 100; ++i) t.Orbit(37, i % 2 ? 400 : -250);
  EXPECT_LE(std::abs(t.Elevation), TTurntable::MaxElevation);
  EXPECT_GT(t.Up().y, 0);
}

// A pan moves the point under the mouse with it: the target moves against the drag in the
// view's plane, and the view's direction and distance stay.
TEST(Turntable, PanMovesTheViewNotItsSize) {
  TTurntable t = TTurntable::Through({-20, 30, -40}, {1, 2, 3});
  const TTurntable before = t;
  const TAffine3f point = t.Target;  // under the mouse at the centre
  t.Pan(30, -10, 0.5);
  EXPECT_EQ(t.Distance, before.Distance);
  EXPECT_EQ(t.Azimuth, before.Azimuth);
  EXPECT_EQ(t.Elevation, before.Elevation);
  const auto [right, up] = InView(t, point);
  EXPECT_NEAR(right, 15, Tolerance);  // 30 pixels to the right, half a unit each
  EXPECT_NEAR(up, 5, Tolerance);      // 10 pixels up
}

// Zooming towards a point keeps it where it is in the view: its offset from the centre shrinks
// with the distance, which is what keeps its angle (and so its pixel) the same.
TEST(Turntable, ZoomKeepsThePointUnderTheMouse) {
  for (double factor : {0.85, 1 / 0.85, 0.5, 3.0}) {
    SCOPED_TRACE(factor);
    TTurntable t = TTurntable::Through({10, 40, 70}, {0, 5, 0});
    const double distance = t.Distance;
    // The point 6 right and 4 down of the centre, in the target's plane.
    const TAffine3f point{t.Target.x + 6 * t.Right().x - 4 * t.Up().x, t.Target.y + 6 * t.Right().y - 4 * t.Up().y,
                          t.Target.z + 6 * t.Right().z - 4 * t.Up().z};
    const double angleRight = 6 / distance, angleUp = -4 / distance;
    t.ZoomToward(6, -4, factor);
    EXPECT_NEAR(t.Distance, distance * factor, 1e-9);
    const auto [right, up] = InView(t, point);
    EXPECT_NEAR(right / t.Distance, angleRight, Tolerance);
    EXPECT_NEAR(up / t.Distance, angleUp, Tolerance);
  }
  // A factor that is no factor changes nothing.
  TTurntable t = TTurntable::Through({10, 40, 70}, {0, 5, 0});
  for (double bad : {0.0, -1.0, double(NAN), double(INFINITY)}) {
    t.ZoomToward(6, -4, bad);
    ExpectNear(t.Eye(), {10, 40, 70});
  }
}

// The framing distance fits a sphere's silhouette into the view's angle; units per pixel
// spread the view's width at a distance over its pixels.
TEST(Turntable, FramingDistanceAndUnitsPerPixel) {
  const double half = 15 * std::numbers::pi / 180;
  EXPECT_NEAR(FramingDistance(10, 30, 1), 10 / std::sin(half), 1e-12);
  EXPECT_NEAR(FramingDistance(10, 30, 1.05), 10.5 / std::sin(half), 1e-12);
  EXPECT_NEAR(UnitsPerPixel(100, 30, 400), 2 * 100 * std::tan(half) / 400, 1e-12);
  EXPECT_NEAR(UnitsPerPixel(100, 30, 0), 2 * 100 * std::tan(half), 1e-12);  // no pixels count as one
}
