// Connectivity of shared edges and silhouettes seen from a point or along a direction.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "Platform/Silhouette.h"

namespace {

// The cube [-1, 1]³ as 12 triangles wound counter-clockwise seen from outside.
TAffineVectorList Cube() {
  const TAffine3f quads[6][4] = {
      {{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}},      // +Z
      {{-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}, {1, -1, -1}},  // -Z
      {{1, -1, -1}, {1, 1, -1}, {1, 1, 1}, {1, -1, 1}},      // +X
      {{-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}},  // -X
      {{-1, 1, -1}, {-1, 1, 1}, {1, 1, 1}, {1, 1, -1}},      // +Y
      {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}},  // -Y
  };
  TAffineVectorList triangles;
  for (const auto& q : quads)
    for (int i : {0, 1, 2, 0, 2, 3}) triangles.Add(q[i]);
  return triangles;
}

std::string Point(const TVector4f& v) {
  auto text = [](float f) { return std::to_string(static_cast<int>(f)); };
  return "(" + text(v.x) + "," + text(v.y) + "," + text(v.z) + ")";
}

// The silhouette's edges as "from>to" position texts.
std::set<std::string> Edges(const TGLSilhouette& s) {
  std::set<std::string> edges;
  for (int i = 0; i + 1 < s.Indices.Count(); i += 2)
    edges.insert(Point(s.Vertices[s.Indices[i]]) + ">" + Point(s.Vertices[s.Indices[i + 1]]));
  return edges;
}

TEST(Connectivity, SharedCornersAndEdgesOfACube) {
  const TConnectivity cube(Cube());
  EXPECT_EQ(cube.VertexCount(), 8);
  EXPECT_EQ(cube.TriangleCount(), 12);
  EXPECT_EQ(cube.EdgeCount(), 18);  // 12 cube edges and 6 face diagonals
}

TEST(Silhouette, OutlineOfACubeSeenFromDifferentPlaces) {
  const TConnectivity cube(Cube());
  const std::set<std::string> frontSquare{"(-1,-1,1)>(1,-1,1)", "(1,-1,1)>(1,1,1)", "(1,1,1)>(-1,1,1)",
                                          "(-1,1,1)>(-1,-1,1)"};
  struct Row {
    const char* name;
    TGLSilhouetteParameters parameters;
    std::set<std::string> edges;
  };
  const Row rows[] = {
      {"from a point above +Z", {{0, 0, 10}, {}, ssOmni, false}, frontSquare},
      {"along -Z", {{}, {0, 0, -1}, ssParallel, false}, frontSquare},
      {"from a corner's side: a hexagon",
       {{10, 10, 10}, {}, ssOmni, false},
       {"(1,-1,1)>(1,-1,-1)", "(1,-1,-1)>(1,1,-1)", "(1,1,-1)>(-1,1,-1)", "(-1,1,-1)>(-1,1,1)", "(-1,1,1)>(-1,-1,1)",
        "(-1,-1,1)>(1,-1,1)"}},
      {"from inside: every face faces away", {{0, 0, 0}, {}, ssOmni, false}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TGLSilhouette silhouette;
    cube.CreateSilhouette(row.parameters, silhouette);
    EXPECT_EQ(silhouette.Vertices.Count(), 8);
    EXPECT_EQ(Edges(silhouette), row.edges);
    EXPECT_EQ(silhouette.CapIndices.Count(), 0);
  }
}

TEST(Silhouette, CappingListsTheTrianglesFacingTheViewerAfterExistingContent) {
  const TConnectivity cube(Cube());
  TGLSilhouette silhouette;
  silhouette.Vertices.Add({7, 7, 7, 1});  // already there: new indices follow it
  cube.CreateSilhouette({{0, 0, 10}, {}, ssOmni, true}, silhouette);
  EXPECT_EQ(silhouette.Vertices.Count(), 9);
  ASSERT_EQ(silhouette.CapIndices.Count(), 6);  // the two triangles of the +Z face
  for (int i = 0; i < silhouette.CapIndices.Count(); ++i) {
    EXPECT_GE(silhouette.CapIndices[i], 1);
    EXPECT_EQ(silhouette.Vertices[silhouette.CapIndices[i]].z, 1);
  }
}

TEST(Silhouette, OpenEdgesCountOnlyWhenTheirTriangleFacesTheViewer) {
  TAffineVectorList triangle;
  triangle.Add(0, 0, 0);
  triangle.Add(1, 0, 0);
  triangle.Add(0, 1, 0);
  const TConnectivity open(triangle);
  TGLSilhouette front, back;
  open.CreateSilhouette({{0, 0, 5}, {}, ssOmni, false}, front);
  open.CreateSilhouette({{0, 0, -5}, {}, ssOmni, false}, back);
  EXPECT_EQ(Edges(front), (std::set<std::string>{"(0,0,0)>(1,0,0)", "(1,0,0)>(0,1,0)", "(0,1,0)>(0,0,0)"}));
  EXPECT_TRUE(Edges(back).empty());
}

}  // namespace
