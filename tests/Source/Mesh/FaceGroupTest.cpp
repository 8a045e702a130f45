/*
 * Checks how face groups turn index lists into flat triangle lists: how many triangles each
 * primitive gives, in what corner order, and which normals and texture coordinates go with each
 * corner. The first tests drive a free-standing group and hand it the source vertices; the later
 * ones build groups inside a TMeshObject, whose vertex, normal and texture coordinate lists the
 * indices point into. Expected lists are built from the same V(i) positions and compared item by
 * item. An unknown primitive must end in EAssertionFailed, an index out of range in EListError.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Mesh/FaceGroup.h"
#include "Mesh/MeshObject.h"
#include "Platform/Errors.h"
#include "support/Tolerance.h"

namespace {

// The i-th test vertex: distinct coordinates so any mix-up shows.
TAffine3f V(int i) { return {static_cast<float>(i), static_cast<float>(10 * i), static_cast<float>(100 * i)}; }

TIntegerList Indices(std::initializer_list<int> items) {
  TIntegerList list;
  for (int i : items) list.Add(i);
  return list;
}

// The source positions that a list of indices picks, as a vector list.
TAffineVectorList Picked(std::initializer_list<int> indices) {
  TAffineVectorList list;
  for (int i : indices) list.Add(V(i));
  return list;
}

::testing::AssertionResult ListBitsEqual(const TAffineVectorList& actual, const TAffineVectorList& expected) {
  // The counts must match before the loop runs, because it uses the positions of actual to index
  // expected as well.
  if (actual.Count() != expected.Count())
    return ::testing::AssertionFailure() << "count " << actual.Count() << " vs " << expected.Count();
  for (int i = 0; i < actual.Count(); ++i)
    if (!BitsEqual(actual[i], expected[i])) return ::testing::AssertionFailure() << "item " << i << " differs";
  return ::testing::AssertionSuccess();
}

// Item i is V(i), so the values in an expanded list tell directly which indices were read, and in
// what order.
TAffineVectorList Source(int count) {
  TAffineVectorList list;
  for (int i = 0; i < count; ++i) list.Add(V(i));
  return list;
}

// A mesh object with `count` vertices V(i), normals V(i + 100) and texture coordinates V(i + 200).
void FillMesh(TMeshObject& mesh, int count) {
  // The offsets keep the three attributes apart: with fewer than 100 vertices, V(105) in a result
  // can only be normal 5 and V(205) only texture coordinate 5.
  for (int i = 0; i < count; ++i) {
    mesh.VertexList().Add(V(i));
    mesh.NormalList().Add(V(i + 100));
    mesh.TexCoordList().Add(V(i + 200));
  }
}

}  // namespace

TEST(FaceGroupPrimitives, TriangleCounts) {
  struct Case {
    TFaceGroupPrimitive primitive;
    int indices, triangles;
  };
  // Leftover indices never make a triangle: 7 indices as triangles give 7 / 3 = 2, and 11 as quads
  // give two whole quads, so 4. Strips and fans give the index count minus 2, but not less than
  // zero, which the rows with 1 and 2 indices check.
  const Case cases[] = {
      {fgpTriangles, 0, 0},     {fgpTriangles, 7, 2},   {fgpTrianglesAlt, 9, 3}, {fgpTriangleStrip, 1, 0},
      {fgpTriangleStrip, 5, 3}, {fgpTriangleFan, 2, 0}, {fgpTriangleFan, 6, 4},  {fgpQuads, 8, 4},
      {fgpQuads, 11, 4},        {fgpQuads, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "primitive " << int{c.primitive} << ", " << c.indices << " indices");
    TFGVertexIndexList group;
    group.SetPrimitive(c.primitive);
    for (int i = 0; i < c.indices; ++i) group.AddVertexIndex(i);
    EXPECT_EQ(group.CountTriangles(), c.triangles);
  }
  TFGVertexIndexList bad;
  // The setter takes a value that names no primitive; the error comes only when the triangles are
  // counted.
  bad.SetPrimitive(static_cast<TFaceGroupPrimitive>(5));
  EXPECT_THROW(bad.CountTriangles(), EAssertionFailed);
}

TEST(FaceGroupPrimitives, ExpandToTriangles) {
  struct Case {
    const char* what;
    TFaceGroupPrimitive primitive;
    std::initializer_list<int> indices;
    std::initializer_list<int> corners;
  };
  // In a strip each odd triangle swaps its outer corners so that all face the same way: indices 0
  // to 4 give (0,1,2), then (3,2,1), then (2,3,4). A quad 0, 1, 2, 3 is cut along the diagonal
  // from its first to its third corner, giving (0,1,2) and (0,2,3).
  const Case cases[] = {
      {"triangles drop a partial triangle", fgpTriangles, {4, 3, 2, 1, 0}, {4, 3, 2}},
      {"triangles alt", fgpTrianglesAlt, {0, 1, 2, 3, 4, 5}, {0, 1, 2, 3, 4, 5}},
      {"strip alternates its winding", fgpTriangleStrip, {0, 1, 2, 3, 4}, {0, 1, 2, 3, 2, 1, 2, 3, 4}},
      {"fan", fgpTriangleFan, {5, 0, 1, 2}, {5, 0, 1, 5, 1, 2}},
      {"quads split in two", fgpQuads, {0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}},
      {"quads drop a partial quad", fgpQuads, {0, 1, 2, 3, 4, 5}, {0, 1, 2, 0, 2, 3}},
      {"fewer than three indices", fgpTriangleFan, {0, 1}, {}},
  };
  const TAffineVectorList source = Source(8);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TFGVertexIndexList group;
    group.SetPrimitive(c.primitive);
    // The output starts with one vertex in it, and so does the expected list, to prove that the
    // expansion appends and doesn't clear.
    TAffineVectorList out = Picked({7});
    group.ExpandToTriangles(source, &out, Indices(c.indices));
    TAffineVectorList expected = Picked({7});
    for (int k : c.corners) expected.Add(V(k));
    EXPECT_TRUE(ListBitsEqual(out, expected));
  }
}

TEST(FaceGroupPrimitives, ExpandFromAnEmptySourceKeepsOutputsAligned) {
  TFGVertexIndexList group;
  group.SetPrimitive(fgpTriangleFan);
  TAffineVectorList out;
  // A fan of 7 indices gives 5 triangles, so 15 corners. An empty source still yields one zero
  // vector for each of them; otherwise this output would be shorter than the other attribute
  // lists.
  group.ExpandToTriangles(TAffineVectorList(), &out, Indices({0, 1, 2, 3, 4, 5, 6}));
  ASSERT_EQ(out.Count(), 15);
  for (int i = 0; i < out.Count(); ++i) EXPECT_TRUE(BitsEqual(out[i], TAffine3f{0, 0, 0})) << i;
  group.ExpandToTriangles(Source(3), nullptr, Indices({0, 1, 2}));  // no output list: nothing
  group.SetPrimitive(static_cast<TFaceGroupPrimitive>(9));
  EXPECT_THROW(group.ExpandToTriangles(Source(3), &out, Indices({0, 1, 2})), EAssertionFailed);
}

TEST(FaceGroupPrimitives, ReverseWindingReversesTheVertexIndices) {
  TFGVertexNormalTexIndexList group;
  group.AddCorner(1, 4, 7);
  group.AddCorner(2, 5, 8);
  group.AddCorner(3, 6, 9);
  // Only the vertex indices turn round, from 1, 2, 3 to 3, 2, 1. Corner 0 then pairs vertex 3 with
  // normal 4, which it had not been added with.
  group.ReverseWinding();
  EXPECT_EQ(group.VertexIndexList()[0], 3);
  EXPECT_EQ(group.VertexIndexList()[2], 1);
  EXPECT_EQ(group.NormalIndexList()[0], 4);  // the other index lists stay
}

TEST(FaceGroupTriangles, EachKindAppendsItsAttributes) {
  TMeshObject mesh;
  FillMesh(mesh, 6);
  // The constructor puts the group into the list it is given, so the raw pointer serves only to
  // fill the group.
  auto* byVertex = new TFGVertexIndexList(mesh.FaceGroupList());
  for (int i : {0, 1, 2}) byVertex->AddVertexIndex(i);
  auto* byCorner = new TFGVertexNormalTexIndexList(mesh.FaceGroupList());
  byCorner->AddCorner(3, 5, 0);
  byCorner->AddCorner(4, 4, 1);
  byCorner->AddCorner(5, 3, 2);
  auto* sharedIndices = new TFGVertexNormalTexIndexList(mesh.FaceGroupList());
  for (int i : {5, 4, 3}) sharedIndices->AddVertexIndex(i);  // empty normal and texture index lists
  auto* cornerTex = new TFGIndexTexCoordList(mesh.FaceGroupList());
  // As a strip, 0, 2, 4, 5 gives (0,2,4) and (5,4,2). Its own texture coordinates must follow the
  // same swap by corner position, not by vertex index: 300, 301, 302, then 303, 302, 301.
  cornerTex->SetPrimitive(fgpTriangleStrip);
  for (int i : {0, 2, 4, 5}) cornerTex->AddVertexIndex(i);
  for (int i : {300, 301, 302, 303}) cornerTex->CornerTexCoords().Add(V(i));

  TAffineVectorList vertices, texCoords, normals;
  // The groups append in list order, three corners for each of the first three and six for the
  // strip, so all three outputs hold 15 items and stay parallel.
  mesh.FaceGroupList().AppendTriangles(&vertices, &texCoords, &normals);
  EXPECT_TRUE(ListBitsEqual(vertices, Picked({0, 1, 2, 3, 4, 5, 5, 4, 3, 0, 2, 4, 5, 4, 2})));
  EXPECT_TRUE(
      ListBitsEqual(normals, Picked({100, 101, 102, 105, 104, 103, 105, 104, 103, 100, 102, 104, 105, 104, 102})));
  EXPECT_TRUE(
      ListBitsEqual(texCoords, Picked({200, 201, 202, 200, 201, 202, 205, 204, 203, 300, 301, 302, 303, 302, 301})));
}

TEST(FaceGroupTriangles, CornerTexCoordsByPrimitive) {
  struct Case {
    TFaceGroupPrimitive primitive;
    std::initializer_list<int> corners;
  };
  // Each group has four corners. As triangles the fourth is a leftover and its coordinate 303 must
  // not appear; a fan or a strip uses it in a second triangle.
  const Case cases[] = {
      {fgpTriangles, {300, 301, 302}},
      {fgpTrianglesAlt, {300, 301, 302}},
      {fgpTriangleFan, {300, 301, 302, 300, 302, 303}},
      {fgpTriangleStrip, {300, 301, 302, 303, 302, 301}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.primitive});
    TMeshObject mesh;
    FillMesh(mesh, 4);
    auto* group = new TFGIndexTexCoordList(mesh.FaceGroupList());
    group->SetPrimitive(c.primitive);
    for (int i = 0; i < 4; ++i) {
      group->AddVertexIndex(i);
      group->CornerTexCoords().Add(V(300 + i));
    }
    TAffineVectorList texCoords;
    group->AppendTriangles(nullptr, &texCoords, nullptr);
    EXPECT_TRUE(ListBitsEqual(texCoords, Picked(c.corners)));
  }
  TMeshObject mesh;
  auto* quads = new TFGIndexTexCoordList(mesh.FaceGroupList());
  // The group has no indices at all and still throws below, so it is the pairing of quads with a
  // texture coordinate output that is refused, not any particular data.
  quads->SetPrimitive(fgpQuads);
  TAffineVectorList vertices, texCoords;
  EXPECT_THROW(quads->AppendTriangles(&vertices, &texCoords, nullptr), EAssertionFailed);
  quads->AppendTriangles(&vertices, nullptr, nullptr);  // without texture coordinates quads expand
}

// Indices beyond the mesh object's lists are rejected: the list index error names the first
// offending index and nothing is appended.
TEST(FaceGroupTriangles, IndicesBeyondTheListsAreRejected) {
  struct Case {
    const char* what;
    int vertices, normals, texCoords;
    std::initializer_list<int> vertexIndices, normalIndices, texIndices;
    int badIndex;
  };
  // The last row has no normal indices, so the vertex indices pick the normals too: index 3 is
  // valid for 4 vertices but not for 2 normals. In the texture row it is 4, the first index past
  // the end, that the message must name.
  const Case cases[] = {
      {"vertex index at the count", 3, 3, 3, {0, 1, 3}, {}, {}, 3},
      {"negative vertex index", 3, 3, 3, {0, -2, 1}, {}, {}, -2},
      {"normal index beyond the normals", 3, 3, 3, {0, 1, 2}, {0, 1, 7}, {}, 7},
      {"texture index beyond the texture coordinates", 3, 3, 3, {0, 1, 2}, {}, {0, 4, 1}, 4},
      {"vertex index beyond a shorter normal list", 4, 2, 4, {0, 1, 3}, {}, {}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TMeshObject mesh;
    for (int i = 0; i < c.vertices; ++i) mesh.VertexList().Add(V(i));
    for (int i = 0; i < c.normals; ++i) mesh.NormalList().Add(V(i));
    for (int i = 0; i < c.texCoords; ++i) mesh.TexCoordList().Add(V(i));
    auto* group = new TFGVertexNormalTexIndexList(mesh.FaceGroupList());
    group->VertexIndexList() = Indices(c.vertexIndices);
    group->NormalIndexList() = Indices(c.normalIndices);
    group->TexCoordIndexList() = Indices(c.texIndices);
    TAffineVectorList vertices, texCoords, normals;
    try {
      // All three outputs are requested, so that every index list is checked, even where the
      // vertex indices alone would be valid.
      group->AppendTriangles(&vertices, &texCoords, &normals);
      FAIL();
    } catch (const EListError& e) {
      EXPECT_EQ(e.Message(), "List index out of bounds (" + std::to_string(c.badIndex) + ")");
    }
    // The sum is zero only if no output grew. In the normal and texture rows the vertices alone
    // could have been expanded, so this catches a check that comes after the first append.
    EXPECT_EQ(vertices.Count() + texCoords.Count() + normals.Count(), 0);
  }
  // An attribute list that is empty is filled with zeros, not checked.
  TMeshObject noNormals;
  for (int i = 0; i < 3; ++i) noNormals.VertexList().Add(V(i));
  auto* group = new TFGVertexIndexList(noNormals.FaceGroupList());
  for (int i : {2, 1, 0}) group->AddVertexIndex(i);
  TAffineVectorList vertices, normals;
  group->AppendTriangles(&vertices, nullptr, &normals);
  EXPECT_TRUE(ListBitsEqual(vertices, Picked({2, 1, 0})));
  EXPECT_EQ(normals.Count(), 3);
  // Only the indices an expansion reads are checked: a partial triangle's are not.
  group->AddVertexIndex(99);
  // The group now holds 2, 1, 0, 99. The fourth index starts a triangle that is never completed,
  // so 99 is not read although the mesh has only 3 vertices. Clearing first makes the count below
  // that of this call alone.
  vertices.Clear();
  group->AppendTriangles(&vertices, nullptr, nullptr);
  EXPECT_EQ(vertices.Count(), 3);
}
