// The camera: the perspective rule, the view towards its target, and orbiting the target.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "Platform/Camera.h"
#include "Platform/DummyCube.h"
#include "Platform/SceneViewer.h"
#include "support/OffscreenGL.h"
#include "support/Tolerance.h"

namespace {

// An unlit square of Size x Size scene units in the object's XY plane, centred on its origin.
class TSquare : public TGLBaseSceneObject {
public:
  explicit TSquare(float size) : size_(size) { IncludeStyle(osDrawDirectly); }
  void DrawGeometry(TRenderContextInfo& rc) override {
    rc.GLStates.Disable(stLighting);
    rc.GLStates.Disable(stCullFace);
    glColor3f(1, 1, 1);
    const float h = size_ / 2;
    glBegin(GL_QUADS);
    glVertex3f(-h, -h, 0);
    glVertex3f(h, -h, 0);
    glVertex3f(h, h, 0);
    glVertex3f(-h, h, 0);
    glEnd();
  }

private:
  float size_;
};

struct TCameraScene {
  TScene scene;
  TGLDummyCube& target = scene.Objects().AddNewChild<TGLDummyCube>();
  TGLCamera& camera = scene.Objects().AddNewChild<TGLCamera>();

  TCameraScene() {
    camera.SetPosition({0, 10, 60});
    camera.SetTargetObject(&target);
  }
};

double Distance(const TAffine3f& a, const TAffine3f& b) {
  const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Columns of white pixels on row y (window coordinates) and where the run starts.
struct TRun {
  int First = -1;
  int Count = 0;
};
TRun WhiteRun(const TOffscreenGL& gl, int y) {
  TRun run;
  for (int x = 0; x < gl.Width(); ++x)
    if (gl.Pixel(x, y)[0] == 255) {
      if (run.First < 0) run.First = x;
      ++run.Count;
    }
  return run;
}

}  // namespace

// The near plane and the view's extent at it, for viewports of several shapes. Expected values
// are the rule's closed forms worked out by hand (9600 / (25.4 · m)); the tolerance covers the
// last bits of double rounding only.
TEST(Camera, PerspectiveFrustumFollowsTheFocalLengthAtNinetySixDpi) {
  struct TCase {
    int width, height;
    double zNear, right, top;
  } const cases[] = {
      {408, 377, 9600.0 / (25.4 * 408), 0.5, 377.0 / 816},
      {377, 408, 9600.0 / (25.4 * 408), 377.0 / 816, 0.5},
      {816, 754, 9600.0 / (25.4 * 816), 0.5, 754.0 / 1632},
      {100, 100, 9600.0 / 2540, 0.5, 0.5},
      {0, 0, 9600.0 / 25.4, 0.5, 0.5},  // an empty viewport counts as one pixel
  };
  TGLCamera camera;
  camera.DepthOfView = 500;
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    const TFrustum f = camera.PerspectiveFrustum(c.width, c.height);
    EXPECT_NEAR(f.ZNear, c.zNear, 1e-12);
    EXPECT_NEAR(f.Right, c.right, 1e-15);
    EXPECT_EQ(f.Left, -f.Right);
    EXPECT_NEAR(f.Top, c.top, 1e-15);
    EXPECT_EQ(f.Bottom, -f.Top);
    EXPECT_EQ(f.ZFar, f.ZNear + 500);
    // Every pixel covers the same angle: tan of the half-angle across w pixels is w / 755.9.
    EXPECT_NEAR(f.Right / f.ZNear, std::max(c.width, 1) * 25.4 / (4 * 50 * 96), 1e-12);
  }
}

// A larger viewport shows more of the scene, not a larger figure: a 20-unit square 60 units in
// front of the camera covers the same number of pixels in a small and in a large viewport
// (20 / 60 · 2 · 50 · 96 / 25.4 ≈ 126 pixels; one pixel of rasterisation slack).
TEST(Camera, LargerViewportShowsMoreOfTheSceneAtTheSameScale) {
  TCameraScene s;
  s.camera.SetPosition({0, 0, 60});
  s.scene.Objects().AddNewChild<TSquare>(20.0f);
  TSceneViewer viewer;
  viewer.Camera = &s.camera;
  int widths[2] = {};
  int index = 0;
  for (const auto& [w, h] : {std::pair{200, 160}, std::pair{400, 320}}) {
    SCOPED_TRACE(testing::Message() << w << " x " << h);
    TOffscreenGL gl(w, h);
    viewer.Render(w, h);
    const TRun run = WhiteRun(gl, h / 2);
    EXPECT_NEAR(run.First + run.Count / 2.0, w / 2.0, 1.0);  // centred
    widths[index++] = run.Count;
  }
  EXPECT_NEAR(widths[0], 20.0 / 60 * 2 * 50 * 96 / 25.4, 1.0);
  EXPECT_EQ(widths[0], widths[1]);
}

// With a field of view, the smaller side covers that angle whatever the size in pixels: a
// 20-unit square 60 units away covers the same share of the smaller side in a small and a large
// viewport, of either shape (one pixel of rasterisation slack at each size).
TEST(Camera, FieldOfViewShowsTheSameSceneLargerInALargerViewport) {
  TGLCamera frustumOnly;
  frustumOnly.FieldOfView = 30;
  frustumOnly.NearPlane = 0.5f;
  frustumOnly.DepthOfView = 500;
  for (const auto& [w, h] : {std::pair{400, 300}, std::pair{300, 400}, std::pair{1, 1}}) {
    SCOPED_TRACE(testing::Message() << w << " x " << h);
    const TFrustum f = frustumOnly.PerspectiveFrustum(w, h);
    EXPECT_EQ(f.ZNear, 0.5);
    EXPECT_EQ(f.ZFar, 500.5);
    EXPECT_NEAR(std::min(f.Right, f.Top) / f.ZNear, std::tan(15 * std::numbers::pi / 180), 1e-15);
    EXPECT_NEAR(f.Right / f.Top, double(w) / h, 1e-15);
  }

  TCameraScene s;
  s.camera.SetPosition({0, 0, 60});
  s.camera.FieldOfView = 30;
  s.scene.Objects().AddNewChild<TSquare>(20.0f);
  TSceneViewer viewer;
  viewer.Camera = &s.camera;
  for (const auto& [w, h] : {std::pair{200, 160}, std::pair{500, 400}, std::pair{400, 500}}) {
    SCOPED_TRACE(testing::Message() << w << " x " << h);
    TOffscreenGL gl(w, h);
    viewer.Render(w, h);
    const TRun run = WhiteRun(gl, h / 2);
    const double expected = 20.0 / (2 * 60 * std::tan(15 * std::numbers::pi / 180)) * std::min(w, h);
    EXPECT_NEAR(run.Count, expected, 1.0);
    EXPECT_NEAR(run.First + run.Count / 2.0, w / 2.0, 1.0);
  }
}

// The view matrix puts the eye at the origin and the target straight ahead on −Z, with the
// camera's up vector pointing up on screen. Tolerance: single-precision rounding of ~60-unit
// values.
TEST(Camera, ViewMatrixLooksFromThePositionAtTheTarget) {
  TCameraScene s;
  s.target.SetPosition({3, -2, 5});
  const TMatrix44f view = s.camera.ViewMatrix();
  const double d = Distance({0, 10, 60}, {3, -2, 5});
  EXPECT_TRUE(Near(VectorTransformPoint({0, 10, 60}, view), {0, 0, 0}, 1e-5f));
  EXPECT_TRUE(Near(VectorTransformPoint({3, -2, 5}, view), {0, 0, static_cast<float>(-d)}, 1e-4f));
  // A point above the target stays above it on screen, in the plane x = 0.
  const TAffine3f above = VectorTransformPoint({3, 8, 5}, view);
  EXPECT_NEAR(above.x, 0, 1e-4);
  EXPECT_GT(above.y, 0);

  // Without a target the camera looks along its direction.
  s.camera.SetTargetObject(nullptr);
  s.camera.SetDirection({1, 0, 0});
  EXPECT_TRUE(Near(VectorTransformPoint({10, 10, 60}, s.camera.ViewMatrix()), {0, 0, -10}, 1e-5f));
}

// Orbit steps from the camera's start at (0, 10, 60) around the origin. Expected positions
// come from rotating by hand; the tolerance covers single-precision rounding of ~60-unit
// coordinates.
TEST(Camera, OrbitAroundTargetTurnsAndPitchesAtUnchangedDistance) {
  const double d = std::sqrt(3700.0);
  const double startAngle = std::acos(10 / d);  // about 80.5 degrees from up
  const double rad = std::numbers::pi / 180;
  const double poleMargin = 0.025;
  struct TCase {
    const char* name;
    float pitch, turn;
    TAffine3f expected;
  } const cases[] = {
      {"nothing", 0, 0, {0, 10, 60}},
      // Right-handed about up: a negative turn swings the camera towards −X.
      {"turn -10",
       0,
       -10,
       {static_cast<float>(60 * std::sin(-10 * rad)), 10, static_cast<float>(60 * std::cos(10 * rad))}},
      {"turn 90", 0, 90, {60, 10, 0}},
      // A positive pitch moves the camera down around the target.
      {"pitch 10",
       10,
       0,
       {0, static_cast<float>(d * std::cos(startAngle + 10 * rad)),
        static_cast<float>(d * std::sin(startAngle + 10 * rad))}},
      // Clamped 0.025 rad short of straight below and straight above.
      {"pitch 100",
       100,
       0,
       {0, static_cast<float>(-d * std::cos(poleMargin)), static_cast<float>(d * std::sin(poleMargin))}},
      {"pitch -100",
       -100,
       0,
       {0, static_cast<float>(d * std::cos(poleMargin)), static_cast<float>(d * std::sin(poleMargin))}},
      {"pitch 100 and turn 180",
       100,
       180,
       {0, static_cast<float>(-d * std::cos(poleMargin)), static_cast<float>(-d * std::sin(poleMargin))}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TCameraScene s;
    s.camera.OrbitAroundTarget(c.pitch, c.turn);
    EXPECT_TRUE(Near(s.camera.AbsolutePosition(), c.expected, 2e-5f));
    EXPECT_NEAR(Distance(s.camera.AbsolutePosition(), {0, 0, 0}), d, 2e-5);
    EXPECT_TRUE(BitsEqual(s.camera.Up().y, 1.0f));
    EXPECT_EQ(s.camera.TargetObject(), &s.target);
  }
}

// Two drag steps as the viewport makes them: (0, -10) then (10, 0) degrees.
TEST(Camera, OrbitStepsAccumulate) {
  TCameraScene s;
  s.camera.OrbitAroundTarget(0, -10);
  s.camera.OrbitAroundTarget(10, 0);
  const double d = std::sqrt(3700.0);
  const double angle = std::acos(10 / d) + 10 * std::numbers::pi / 180;
  const double horizontal = d * std::sin(angle);
  const double turn = -10 * std::numbers::pi / 180;
  EXPECT_TRUE(Near(s.camera.AbsolutePosition(),
                   {static_cast<float>(horizontal * std::sin(turn)), static_cast<float>(d * std::cos(angle)),
                    static_cast<float>(horizontal * std::cos(turn))},
                   2e-5f));
}

// The new position is written in the camera's parent's frame, so the absolute position is the
// one on the sphere around the target.
TEST(Camera, OrbitOfACameraWithAMovedParent) {
  TScene scene;
  TGLDummyCube& target = scene.Objects().AddNewChild<TGLDummyCube>();
  TGLDummyCube& rig = scene.Objects().AddNewChild<TGLDummyCube>();
  rig.SetPosition({5, 0, 0});
  TGLCamera& camera = rig.AddNewChild<TGLCamera>();
  camera.SetPosition({-5, 10, 60});  // absolute (0, 10, 60)
  camera.SetTargetObject(&target);
  camera.OrbitAroundTarget(0, 90);
  EXPECT_TRUE(Near(camera.AbsolutePosition(), {60, 10, 0}, 2e-5f));
  EXPECT_TRUE(Near({camera.Position().x, camera.Position().y, camera.Position().z}, {55, 10, 0}, 2e-5f));
}

TEST(Camera, OrbitWithoutTargetOrFromTheTargetDoesNothing) {
  TCameraScene s;
  s.camera.SetTargetObject(nullptr);
  s.camera.OrbitAroundTarget(30, 30);
  EXPECT_TRUE(BitsEqual(s.camera.AbsolutePosition(), TAffine3f{0, 10, 60}));

  s.camera.SetTargetObject(&s.target);
  s.camera.SetPosition({0, 0, 0});
  s.camera.OrbitAroundTarget(30, 30);
  EXPECT_TRUE(BitsEqual(s.camera.AbsolutePosition(), TAffine3f{0, 0, 0}));
}

// Straight above the target the offset is parallel to up; right falls back to +X and the
// orbit still moves the camera off the pole.
TEST(Camera, OrbitFromStraightAbove) {
  TCameraScene s;
  s.camera.SetPosition({0, 60, 0});
  s.camera.OrbitAroundTarget(0, 0);
  // Clamped to 0.025 rad from up: up (0, 1, 0) turned about right = +X by that angle is
  // (0, cos a, sin a).
  EXPECT_TRUE(Near(s.camera.AbsolutePosition(),
                   {0, static_cast<float>(60 * std::cos(0.025)), static_cast<float>(60 * std::sin(0.025))}, 2e-5f));
}

// The target is not owned: when it goes away the camera forgets it.
TEST(Camera, ForgetsATargetThatIsDestroyed) {
  TCameraScene s;
  std::unique_ptr<TGLBaseSceneObject> removed = s.scene.Objects().RemoveChild(s.target);
  ASSERT_TRUE(removed);
  EXPECT_EQ(s.camera.TargetObject(), &s.target);
  removed.reset();
  EXPECT_EQ(s.camera.TargetObject(), nullptr);
}
