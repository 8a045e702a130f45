// The one framing of a mesh in a view, which the figure's F key and a user's model's start view
// and F key use: the sphere around the mesh's box as the mesh stands in the scene, and the
// distance at which it fits.
#include "view/Framing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <vector>

#include "Mesh/MeshObject.h"
#include "Scene/BaseMesh.h"

namespace {

void AddVertices(TGLBaseMesh& mesh, std::initializer_list<TAffine3f> vertices) {
  auto* object = new TMeshObject(mesh.MeshObjects());
  for (const TAffine3f& vertex : vertices) object->VertexList().Add(vertex);
}

}  // namespace

TEST(Framing, TheSphereAroundTheBoxAsTheMeshStandsAndTheDistanceThatFitsIt) {
  const float s = std::sqrt(0.5f);
  struct TRow {
    const char* Case;
    TAffine3f Position, Scale, Direction;
    double FieldOfView, Margin;
    TAffine3f Centre;
    float Radius;
  };
  // The mesh: a box from (-1,-2,-3) to (3,2,1) over two mesh objects; its half-diagonal is 2√3.
  const float r = 2 * std::sqrt(3.0f);
  const std::vector<TRow> rows = {
      {"as it is", {0, 0, 0}, {1, 1, 1}, {0, 0, 1}, 60, 1, {1, 0, -1}, r},
      {"moved and scaled", {10, 0, 0}, {2, 2, 2}, {0, 0, 1}, 60, 1.05, {12, 0, -2}, 2 * r},
      // Turned 45 degrees about y, the box in the scene holds the turned corners: wider in x and z.
      {"turned",
       {0, 0, 0},
       {1, 1, 1},
       {s, 0, s},
       30,
       1.05,
       {std::nanf(""), 0, std::nanf("")},
       0.5f * std::sqrt(2 * 32.0f + 16)},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Case);
    TGLBaseMesh mesh;
    AddVertices(mesh, {{-1, -2, -3}, {1, 1, 1}});
    AddVertices(mesh, {{3, 2, 1}});
    mesh.SetPosition(row.Position);
    mesh.SetScale(row.Scale);
    mesh.SetDirection(row.Direction);
    const std::optional<TFraming> framing = FrameMesh(mesh, row.FieldOfView, row.Margin);
    ASSERT_TRUE(framing.has_value());
    // The corners go through the mesh's float matrix: a few units in the last place.
    const float tolerance = 1e-5f * (1 + row.Radius);
    for (int axis = 0; axis < 3; ++axis) {
      if (!std::isnan(row.Centre[axis])) {
        EXPECT_NEAR(framing->Centre[axis], row.Centre[axis], tolerance) << axis;
      }
    }
    // Turned, the centre keeps its distance from the axis it turned about (NaN: that sense of
    // turning is the scene's own convention, not this function's).
    EXPECT_NEAR(std::hypot(framing->Centre.x - row.Position.x, framing->Centre.z - row.Position.z),
                row.Scale.x * std::sqrt(2.0f), tolerance);
    EXPECT_NEAR(framing->Radius, row.Radius, tolerance);
    const double distance = row.Margin * framing->Radius / std::sin(row.FieldOfView * std::numbers::pi / 360);
    EXPECT_DOUBLE_EQ(framing->Distance, distance);
  }
}

TEST(Framing, NothingToFrameWithoutVerticesOrWithAnEndlessBox) {
  TGLBaseMesh empty;
  EXPECT_FALSE(FrameMesh(empty, 30, 1.05).has_value());
  AddVertices(empty, {});  // a mesh object without vertices
  EXPECT_FALSE(FrameMesh(empty, 30, 1.05).has_value());

  TGLBaseMesh endless;
  AddVertices(endless, {{0, 0, 0}, {std::numeric_limits<float>::infinity(), 0, 0}});
  EXPECT_FALSE(FrameMesh(endless, 30, 1.05).has_value());

  // A single point is framed at its place, from no distance: the callers keep their own bounds.
  TGLBaseMesh point;
  AddVertices(point, {{1, 2, 3}});
  const std::optional<TFraming> framing = FrameMesh(point, 30, 1.05);
  ASSERT_TRUE(framing.has_value());
  EXPECT_EQ(framing->Radius, 0);
  EXPECT_EQ(framing->Distance, 0);
  EXPECT_EQ(framing->Centre.x, 1);
  EXPECT_EQ(framing->Centre.y, 2);
  EXPECT_EQ(framing->Centre.z, 3);
}
