// The scene graph: removal notifications, the update bracket, the object tree and placement,
// time progress, change notifications, drawing on a real offscreen context, and the ray test.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "Platform/Errors.h"
#include "Platform/Scene.h"
#include "support/OffscreenGL.h"
#include "support/Tolerance.h"

namespace {

// A component that journals what it hears.
class TListener : public TComponent {
public:
  explicit TListener(std::vector<std::string>& journal, std::string name) : journal_(journal), name_(std::move(name)) {}
  ~TListener() override { Destroying(); }

protected:
  void Notification(TComponent* component, TOperation operation) override {
    auto* other = dynamic_cast<TListener*>(component);
    journal_.push_back(name_ + " hears " + (other != nullptr ? other->name_ : "?") +
                       (operation == opRemove ? " removed" : " inserted"));
  }

private:
  std::vector<std::string>& journal_;
  std::string name_;
};

TEST(Component, RemovalIsHeardByEveryRegisteredComponentEitherWay) {
  std::vector<std::string> journal;
  auto a = std::make_unique<TListener>(journal, "a");
  auto b = std::make_unique<TListener>(journal, "b");
  auto c = std::make_unique<TListener>(journal, "c");
  a->FreeNotification(b.get());
  a->FreeNotification(b.get());  // registering twice is heard once
  c->FreeNotification(a.get());
  a.reset();
  EXPECT_EQ(journal, (std::vector<std::string>{"c hears a removed", "b hears a removed"}));
  journal.clear();
  // b and c no longer refer to a; nothing is heard of them now.
  b.reset();
  c.reset();
  EXPECT_TRUE(journal.empty());
}

TEST(Component, UnregisteredComponentsHearNothing) {
  std::vector<std::string> journal;
  TListener b(journal, "b");
  {
    TListener a(journal, "a");
    a.FreeNotification(&b);
    b.RemoveFreeNotification(&a);
  }
  EXPECT_TRUE(journal.empty());
}

TEST(Scene, UpdateBracketHoldsRedrawsUntilTheLastCloses) {
  TScene scene;
  int redraws = 0;
  scene.OnChange = [&] { ++redraws; };
  scene.NotifyChange();
  EXPECT_EQ(redraws, 1);
  scene.BeginUpdate();
  scene.BeginUpdate();
  EXPECT_EQ(scene.UpdateCount(), 2);
  scene.NotifyChange();
  scene.NotifyChange();
  scene.EndUpdate();
  EXPECT_EQ(redraws, 1);
  EXPECT_EQ(scene.UpdateCount(), 1);
  scene.EndUpdate();
  EXPECT_EQ(scene.UpdateCount(), 0);
  EXPECT_EQ(redraws, 2);  // once for the closed bracket
  EXPECT_EQ(scene.RedrawRequestCount(), 2);
}

TEST(Scene, ClosingABracketThatIsNotOpenIsAnAssertionFailure) {
  TScene scene;
  try {
    scene.EndUpdate();
    FAIL() << "no error";
  } catch (const EAssertionFailed& e) {
    EXPECT_TRUE(std::regex_match(e.Message(), std::regex(R"(Assertion failure \(Source\\Platform\\Scene, line \d+\))")))
        << e.Message();
  }
  EXPECT_EQ(scene.UpdateCount(), 0);
}

TEST(SceneObject, ChildrenAreOwnedAndLeaveTheirParentWhenDestroyed) {
  TScene scene;
  auto& parent = scene.Objects().AddNewChild<TGLBaseSceneObject>();
  auto& first = parent.AddNewChild<TGLBaseSceneObject>();
  auto& second = parent.AddNewChild<TSceneObject>();
  EXPECT_EQ(parent.Count(), 2);
  EXPECT_EQ(&parent.Children(1), &second);
  EXPECT_EQ(second.Parent(), &parent);
  EXPECT_EQ(second.Scene(), &scene);
  delete &first;
  ASSERT_EQ(parent.Count(), 1);
  EXPECT_EQ(&parent.Children(0), &second);

  std::unique_ptr<TGLBaseSceneObject> taken = parent.RemoveChild(second);
  EXPECT_EQ(taken.get(), &second);
  EXPECT_EQ(parent.Count(), 0);
  EXPECT_EQ(taken->Parent(), nullptr);
  EXPECT_EQ(taken->Scene(), nullptr);
  EXPECT_EQ(parent.RemoveChild(*taken), nullptr);  // not a child any more
}

TEST(SceneObject, ChangesAskTheSceneToRedrawAndStructureChangesOnceUntilRebuilt) {
  TScene scene;
  auto& object = scene.Objects().AddNewChild<TSceneObject>();
  const int before = scene.RedrawRequestCount();
  object.SetPosition({1, 2, 3});
  object.SetVisible(false);
  object.SetVisible(false);  // unchanged: no request
  object.NotifyChanged();
  EXPECT_EQ(scene.RedrawRequestCount(), before + 3);

  // The display list has never been built: it is stale already, so no further request.
  ASSERT_TRUE(object.StructureChanged());
  object.NotifyStructureChange();
  EXPECT_EQ(scene.RedrawRequestCount(), before + 3);
  // An object drawn directly has no list to go stale: every call asks.
  object.IncludeStyle(osDrawDirectly);
  object.NotifyStructureChange();
  object.NotifyStructureChange();
  EXPECT_EQ(scene.RedrawRequestCount(), before + 5);
}

TEST(SceneObject, LocalMatrixFollowsDirectionUpScaleAndPosition) {
  TGLBaseSceneObject object;
  // The figure's placement: its Z axis points up (scene Y), its Y axis away from the camera.
  object.SetDirection({0, 1, 0});
  object.SetUp({0, 0, -1});
  object.SetScale({0.05f, 0.05f, 0.05f});
  object.SetPosition({1, 2, 3});
  const TMatrix44f m = object.LocalMatrix();
  const float expected[4][4] = {{0.05f, 0, 0, 0}, {0, 0, -0.05f, 0}, {0, 0.05f, 0, 0}, {1, 2, 3, 1}};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(m.m[r][c], expected[r][c]) << r << "," << c;
}

TEST(SceneObject, LocalAndAbsoluteSpaceConvertPointsAndDirections) {
  TGLBaseSceneObject parent;
  parent.SetPosition({10, 0, 0});
  parent.SetScale({2, 2, 2});
  auto& child = parent.AddNewChild<TGLBaseSceneObject>();
  child.SetPosition({0, 1, 0});
  child.SetDirection({1, 0, 0});  // local Z along the parent's X
  child.SetUp({0, 1, 0});

  // Local point (0, 0, 1): along the child's Z = parent X, then moved by (0, 1, 0), then the
  // parent's scale 2 and position (10, 0, 0).
  const TVector4f absolutePoint = child.ToAbsoluteSpace({0, 0, 1, 1});
  EXPECT_TRUE(Near({absolutePoint.x, absolutePoint.y, absolutePoint.z}, {12, 2, 0}, 1e-5f));
  EXPECT_EQ(absolutePoint.w, 1);
  // Directions ignore the positions.
  const TVector4f absoluteDirection = child.ToAbsoluteSpace({0, 0, 1, 0});
  EXPECT_TRUE(Near({absoluteDirection.x, absoluteDirection.y, absoluteDirection.z}, {2, 0, 0}, 1e-5f));
  EXPECT_EQ(absoluteDirection.w, 0);
  const TVector4f back = child.ToLocalSpace(absolutePoint);
  EXPECT_TRUE(Near({back.x, back.y, back.z}, {0, 0, 1}, 1e-5f));
}

TEST(SceneObject, AdvanceTimeWalksTheTreeParentFirst) {
  TScene scene;
  std::vector<std::string> order;
  auto& a = scene.Objects().AddNewChild<TGLBaseSceneObject>();
  auto& a1 = a.AddNewChild<TGLBaseSceneObject>();
  auto& b = scene.Objects().AddNewChild<TGLBaseSceneObject>();
  auto journal = [&](const char* name) {
    return [&order, name](TGLBaseSceneObject&, double deltaTime, double newTime) {
      order.push_back(std::string(name) + " " + std::to_string(deltaTime) + " " + std::to_string(newTime));
    };
  };
  a.OnProgress = journal("a");
  a1.OnProgress = journal("a1");
  b.OnProgress = journal("b");
  scene.Progress(0.25, 3.5);
  EXPECT_EQ(order, (std::vector<std::string>{"a 0.250000 3.500000", "a1 0.250000 3.500000", "b 0.250000 3.500000"}));
}

// A square from (16, 16) to (48, 48) in pixels, counting how often its geometry is issued.
class TSquare : public TSceneObject {
public:
  int Draws = 0;
  void DrawGeometry(TRenderContextInfo&) override {
    ++Draws;
    glBegin(GL_QUADS);
    glVertex2f(16, 16);
    glVertex2f(48, 16);
    glVertex2f(48, 48);
    glVertex2f(16, 48);
    glEnd();
  }
};

class SceneDrawing : public ::testing::Test {
protected:
  void SetUp() override {
    gl.SetPixelProjection();
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  TOffscreenGL gl{64, 64};
  TRenderContextInfo rc;
};

TEST_F(SceneDrawing, DisplayListIsReplayedUntilTheStructureChanges) {
  TScene scene;
  auto& square = scene.Objects().AddNewChild<TSquare>();
  glColor4f(0, 1, 0, 1);
  scene.RenderScene(rc);
  scene.RenderScene(rc);
  EXPECT_EQ(square.Draws, 1);
  EXPECT_TRUE(square.HasListHandle());
  EXPECT_EQ(gl.Pixel(32, 32)[1], 255) << PixelText(gl.Pixel(32, 32));
  square.NotifyStructureChange();
  scene.RenderScene(rc);
  EXPECT_EQ(square.Draws, 2);
  square.ReleaseGLResources();
  EXPECT_FALSE(square.HasListHandle());
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(SceneDrawing, DirectObjectsDrawEveryTimeAndHiddenOnesNotAtAll) {
  TScene scene;
  auto& square = scene.Objects().AddNewChild<TSquare>();
  square.IncludeStyle(osDrawDirectly);
  scene.RenderScene(rc);
  scene.RenderScene(rc);
  EXPECT_EQ(square.Draws, 2);
  EXPECT_FALSE(square.HasListHandle());
  square.SetVisible(false);
  scene.RenderScene(rc);
  EXPECT_EQ(square.Draws, 2);
}

TEST_F(SceneDrawing, ObjectsAreDrawnWithTheirPlacement) {
  TScene scene;
  auto& square = scene.Objects().AddNewChild<TSquare>();
  square.IncludeStyle(osDrawDirectly);
  square.SetPosition({-16, -16, 0});  // the square moves to (0, 0) .. (32, 32)
  glColor4f(1, 1, 1, 1);
  scene.RenderScene(rc);
  EXPECT_EQ(gl.Pixel(8, 8)[0], 255);
  EXPECT_EQ(gl.Pixel(40, 40)[0], 0);
  // The model-view matrix is back as it was.
  GLfloat m[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, m);
  EXPECT_EQ(m[12], 0);
  EXPECT_EQ(m[13], 0);
}

// Ray against triangle (0,0,0) (1,0,0) (0,1,0), whose normal is +Z.
struct RayCase {
  const char* name;
  TVector4f start, vector;
  bool hit;
  TAffine3f point;
};

TEST(RayTriangle, ForwardHitsOnlyWithPointAndNormal) {
  const TAffine3f p1{0, 0, 0}, p2{1, 0, 0}, p3{0, 1, 0};
  const RayCase cases[] = {
      {"straight down onto the front", {0.25f, 0.25f, 5, 1}, {0, 0, -1, 0}, true, {0.25f, 0.25f, 0}},
      {"from below onto the back", {0.25f, 0.25f, -5, 1}, {0, 0, 2, 0}, true, {0.25f, 0.25f, 0}},
      {"pointing away", {0.25f, 0.25f, 5, 1}, {0, 0, 1, 0}, false, {}},
      {"beside the triangle", {0.75f, 0.75f, 5, 1}, {0, 0, -1, 0}, false, {}},
      {"parallel to the plane", {-1, 0.25f, 0, 1}, {1, 0, 0, 0}, false, {}},
      {"starting on the plane", {0.25f, 0.25f, 0, 1}, {0, 0, -1, 0}, true, {0.25f, 0.25f, 0}},
      {"through a corner", {0, 0, 1, 1}, {0, 0, -1, 0}, true, {0, 0, 0}},
  };
  for (const RayCase& c : cases) {
    SCOPED_TRACE(c.name);
    TVector4f point{7, 7, 7, 7}, normal{7, 7, 7, 7};
    EXPECT_EQ(RayCastTriangleIntersect(c.start, c.vector, p1, p2, p3, &point, &normal), c.hit);
    if (c.hit) {
      EXPECT_TRUE(Near({point.x, point.y, point.z}, c.point, 1e-6f));
      EXPECT_EQ(point.w, 1);
      EXPECT_TRUE(BitsEqual(normal, TVector4f{0, 0, 1, 0}));
    } else {
      EXPECT_TRUE(BitsEqual(point, TVector4f{7, 7, 7, 7}));  // outputs untouched on a miss
      EXPECT_TRUE(BitsEqual(normal, TVector4f{7, 7, 7, 7}));
    }
  }
  // Outputs are optional.
  EXPECT_TRUE(RayCastTriangleIntersect({0.25f, 0.25f, 5, 1}, {0, 0, -1, 0}, p1, p2, p3, nullptr, nullptr));
}

}  // namespace
