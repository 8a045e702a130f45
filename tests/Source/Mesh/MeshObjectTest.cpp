/*
 * Tests mesh objects and the list that holds them: who owns what, how triangles are collected in
 * each draw mode, extents and offsets, morph targets, material lookup and the archive format. Most
 * tests build a small mesh from V(i) values, call one operation on the object or on its whole
 * list, and compare vectors bit for bit. Several output lists start with a marker item, which
 * tells replacing from appending. The archive tests write the expected bytes by hand, part by part
 * from the base class down, and set them against SaveToString and LoadFromString.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Mesh/FaceGroup.h"
#include "Mesh/MeshObject.h"
#include "Platform/Archive.h"
#include "Platform/Errors.h"
#include "Platform/MaterialLibrary.h"
#include "Scene/BaseMesh.h"
#include "Skeleton/Skeleton.h"
#include "Skinning/SkeletonMeshObject.h"
#include "support/ListArchive.h"
#include "support/Tolerance.h"

namespace {

// The extents of a mesh object without vertices are inverted infinities, so the tests need the
// exact value to compare with.
constexpr float inf = std::numeric_limits<float>::infinity();

TAffineVectorList Vectors(std::initializer_list<TAffine3f> items) {
  TAffineVectorList list;
  for (const TAffine3f& v : items) list.Add(v);
  return list;
}

// The i-th test vertex: distinct coordinates so any mix-up shows.
TAffine3f V(int i) { return {static_cast<float>(i), static_cast<float>(10 * i), static_cast<float>(100 * i)}; }

::testing::AssertionResult ListBitsEqual(const TAffineVectorList& actual, const TAffineVectorList& expected) {
  // Unequal counts end the check here, since the loop runs over the length of actual and reads
  // expected at the same positions.
  if (actual.Count() != expected.Count())
    return ::testing::AssertionFailure() << "count " << actual.Count() << " vs " << expected.Count();
  for (int i = 0; i < actual.Count(); ++i) {
    if (!BitsEqual(actual[i], expected[i]))
      return ::testing::AssertionFailure()
             << "item " << i << ": (" << actual[i].x << ", " << actual[i].y << ", " << actual[i].z << ") vs ("
             << expected[i].x << ", " << expected[i].y << ", " << expected[i].z << ")";
  }
  return ::testing::AssertionSuccess();
}

// A mesh object holding vertices V(0) .. V(count - 1) with matching normals and texture
// coordinates (normal i = V(i) + 1000 on x, texture coordinate i = V(i) scaled by 0.5).
void FillMesh(TMeshObject& mesh, int count) {
  // It appends and starts again from V(0) on each call: filling with 5 and then with 1 leaves six
  // vertices, the last of them V(0) again.
  for (int i = 0; i < count; ++i) {
    mesh.VertexList().Add(V(i));
    mesh.NormalList().Add(VectorAdd(V(i), {1000, 0, 0}));
    mesh.TexCoordList().Add(VectorScale(V(i), 0.5f));
  }
}

}  // namespace

// ---- Ownership

TEST(MeshObjectOwnership, CreatedInListAndRemovedWhenDestroyed) {
  TMeshObjectList list;
  auto* a = new TMeshObject(list);
  auto* b = new TMorphableMeshObject(list);
  auto* c = new TSkeletonMeshObject(list);
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Items(0), a);
  EXPECT_EQ(list.Items(2), c);
  EXPECT_EQ(b->OwnerList(), &list);
  // The destructor takes the object out of its list, and the items after it move up: c goes from
  // position 2 to position 1.
  delete b;
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Items(1), c);
  // Clearing cuts each link first, so no item tries to take itself out of the list.
  list.ClearContent();
  EXPECT_EQ(list.Count(), 0);
}

TEST(MeshObjectOwnership, FaceGroupsAndMorphTargetsFollowTheSameRule) {
  TMorphableMeshObject mesh;
  // A face group reaches its mesh object through the list it was created in, so giving the
  // constructor the right list sets up both links.
  auto* g1 = new TFGVertexIndexList(mesh.FaceGroupList());
  auto* g2 = new TFGVertexNormalTexIndexList(mesh.FaceGroupList());
  EXPECT_EQ(g1->OwnerGroups(), &mesh.FaceGroupList());
  EXPECT_EQ(g2->OwnerMeshObject(), &mesh);
  EXPECT_EQ(g1->LightmapSlot(), -1);
  delete g1;
  ASSERT_EQ(mesh.FaceGroupList().Count(), 1);
  EXPECT_EQ(mesh.FaceGroupList().Items(0), g2);

  auto* t1 = new TMeshMorphTarget(mesh.MorphTargetList());
  new TMeshMorphTarget(mesh.MorphTargetList());
  EXPECT_EQ(t1->OwnerTargetList(), &mesh.MorphTargetList());
  EXPECT_EQ(mesh.MorphTargetList().OwnerMeshObject(), &mesh);
  delete t1;
  EXPECT_EQ(mesh.MorphTargetList().Count(), 1);
}

TEST(MeshObjectOwnership, BaseMeshOwnsListAndSkeleton) {
  TGLBaseMesh mesh;
  EXPECT_EQ(mesh.MeshObjects().OwnerMesh(), &mesh);
  // Two accessors give the same list, not two copies; the addresses are compared to make sure of
  // it.
  EXPECT_EQ(&mesh.MeshObjectList(), &mesh.MeshObjects());
  EXPECT_EQ(mesh.MeshSkeleton().OwnerMesh, &mesh);
}

TEST(MeshObjectOwnership, ListsAcceptOnlyTheirItemKind) {
  struct Case {
    const char* what;
    TPersistentObjectList& list;
    const char* wrongItem;
  };
  // The lists start empty, so the count of 0 checked at the end means that the refused item was
  // not left behind.
  TMeshObjectList meshes;
  TFaceGroups groups;
  TMeshMorphTargetList targets;
  const Case cases[] = {
      {"a face group in a mesh object list", meshes, "TFGVertexIndexList"},
      {"a mesh object in a face group list", groups, "TMeshObject"},
      {"a mesh object in a morph target list", targets, "TMeshObject"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TPersistentObjectList holder;
    // The generic list takes any persistent class, which makes it a simple way to write an archive
    // with an item of the wrong kind. The release hands the new object over from its smart pointer
    // to the list.
    holder.Add(CreatePersistentObject(c.wrongItem).release());
    try {
      // The class name in the archive is known and its object can be made; it is the type check of
      // the typed list that refuses it.
      c.list.LoadFromString(holder.SaveToString());
      FAIL();
    } catch (const EInvalidCast& e) {
      EXPECT_EQ(e.Message(), "Invalid class typecast");
    }
    EXPECT_EQ(c.list.Count(), 0);
  }
}

TEST(MeshObjectContent, ClearContentEmptiesEveryList) {
  // The morphable class is used because it has the morph target list in addition to all the lists
  // of a plain mesh object.
  TMorphableMeshObject mesh;
  FillMesh(mesh, 3);
  mesh.ColorList().Add(TVector4f{1, 1, 1, 1});
  mesh.LightmapCoordList().Add(0.5f, 0.5f);
  new TFGVertexIndexList(mesh.FaceGroupList());
  new TMeshMorphTarget(mesh.MorphTargetList());
  mesh.ClearContent();
  EXPECT_EQ(mesh.VertexList().Count(), 0);
  EXPECT_EQ(mesh.NormalList().Count(), 0);
  EXPECT_EQ(mesh.TexCoordList().Count(), 0);
  EXPECT_EQ(mesh.ColorList().Count(), 0);
  EXPECT_EQ(mesh.LightmapCoordList().Count(), 0);
  EXPECT_EQ(mesh.FaceGroupList().Count(), 0);
  EXPECT_EQ(mesh.MorphTargetList().Count(), 0);
  // A capacity of 0 shows that the storage was given back too, not just the count reset.
  EXPECT_EQ(mesh.VertexList().Capacity(), 0);
}

TEST(MeshObjectContent, ResolveMaterialsByExactName) {
  TGLMaterialLibrary library;
  TGLLibMaterial& m1 = library.Materials.Add("Skin");
  TMeshObjectList list;
  auto* mesh = new TMeshObject(list);
  // Visibility must not matter here: a group in a hidden mesh object gets its material as well, so
  // it is ready when the object is shown.
  auto* hidden = new TMeshObject(list);
  hidden->SetIsVisible(false);
  auto* exact = new TFGVertexIndexList(mesh->FaceGroupList());
  auto* otherCase = new TFGVertexIndexList(mesh->FaceGroupList());
  auto* unnamed = new TFGVertexIndexList(mesh->FaceGroupList());
  auto* invisibleOnes = new TFGVertexIndexList(hidden->FaceGroupList());
  exact->SetMaterialLabel("Skin");
  // This label differs only in case and must find nothing, because names are compared exactly.
  otherCase->SetMaterialLabel("skin");
  invisibleOnes->SetMaterialLabel("Skin");
  (void)unnamed;

  list.ResolveMaterials(&library);
  EXPECT_EQ(exact->ResolvedMaterial(), &m1);
  EXPECT_EQ(otherCase->ResolvedMaterial(), nullptr);
  EXPECT_EQ(unnamed->ResolvedMaterial(), nullptr);
  EXPECT_EQ(invisibleOnes->ResolvedMaterial(), &m1);
  list.ForgetMaterials();
  EXPECT_EQ(exact->ResolvedMaterial(), nullptr);
  EXPECT_EQ(invisibleOnes->ResolvedMaterial(), nullptr);
  list.ResolveMaterials(&library);
  // Resolving against no library drops the links made by the call before, so no group keeps a
  // pointer into a library that is no longer used.
  list.ResolveMaterials(nullptr);
  EXPECT_EQ(exact->ResolvedMaterial(), nullptr);
}

TEST(MeshObjectContent, BaseMeshForgetsMaterialsOfALibraryThatGoesAway) {
  TGLBaseMesh mesh;
  auto* group = new TFGVertexIndexList((new TMeshObject(mesh.MeshObjects()))->FaceGroupList());
  group->SetMaterialLabel("m");
  {
    // The library lives only in this inner block while the mesh outlives it. When it is destroyed
    // the mesh has to drop the library, the resolved flag and the pointer in each group, or they
    // would refer to freed materials.
    TGLMaterialLibrary library;
    library.Materials.Add("m");
    mesh.SetMaterialLibrary(&library);
    mesh.ResolveMaterials();
    EXPECT_TRUE(mesh.MaterialsResolved());
    EXPECT_NE(group->ResolvedMaterial(), nullptr);
  }
  EXPECT_EQ(mesh.MaterialLibrary(), nullptr);
  EXPECT_FALSE(mesh.MaterialsResolved());
  EXPECT_EQ(group->ResolvedMaterial(), nullptr);
}

// ---- Triangles and counts

TEST(MeshObjectTriangles, FiveVerticesAsTriangles) {
  TMeshObject mesh;
  FillMesh(mesh, 5);
  // Counting and collecting treat leftovers differently: 5 vertices count as 5 / 3 = 1 triangle,
  // but the collected list is empty unless the vertex count is a multiple of 3.
  EXPECT_EQ(mesh.CountTriangles(), 1);
  TAffineVectorList texCoords = Vectors({V(9)}), normals;
  auto triangles = mesh.CollectTriangles(&texCoords, &normals);
  EXPECT_EQ(triangles->Count(), 0);
  // The attribute lists are copies whatever the vertex count, replacing what they held.
  EXPECT_TRUE(ListBitsEqual(texCoords, mesh.TexCoordList()));
  EXPECT_TRUE(ListBitsEqual(normals, mesh.NormalList()));

  // The sixth vertex makes two whole triangles, so the result is now the vertex list itself, item
  // for item. Passing null for both attribute outputs is allowed.
  FillMesh(mesh, 1);  // six vertices now
  EXPECT_EQ(mesh.CountTriangles(), 2);
  EXPECT_TRUE(ListBitsEqual(*mesh.CollectTriangles(nullptr, nullptr), mesh.VertexList()));
}

TEST(MeshObjectTriangles, StripOfFiveGivesThreeTriangles) {
  TMeshObject mesh;
  FillMesh(mesh, 5);
  mesh.SetDrawMode(mdmTriangleStrip);
  EXPECT_EQ(mesh.CountTriangles(), 3);
  // The marker V(42) stays at position 0 and the strip adds 3 triangles of 3 corners, giving 10
  // items. The corners run 0, 1, 2, 3, 2, 1, 2, 3, 4, so position 4 holds the item of vertex 3.
  // The normals have no marker, and their position 8 is vertex 4.
  TAffineVectorList texCoords = Vectors({V(42)}), normals;
  auto triangles = mesh.CollectTriangles(&texCoords, &normals);
  EXPECT_TRUE(ListBitsEqual(*triangles, Vectors({V(0), V(1), V(2), V(3), V(2), V(1), V(2), V(3), V(4)})));
  // Strip lists are appended to what the caller's lists held.
  ASSERT_EQ(texCoords.Count(), 10);
  EXPECT_TRUE(BitsEqual(texCoords[0], V(42)));
  EXPECT_TRUE(BitsEqual(texCoords[4], mesh.TexCoordList()[3]));
  EXPECT_TRUE(BitsEqual(normals[8], mesh.NormalList()[4]));

  // One vertex minus 2 would be negative; the count must stop at 0.
  TMeshObject tiny;
  FillMesh(tiny, 1);
  tiny.SetDrawMode(mdmTriangleStrip);
  EXPECT_EQ(tiny.CountTriangles(), 0);
}

TEST(MeshObjectTriangles, BaseMeshObjectCopiesOnlyWholeTriangles) {
  TBaseMeshObject base;
  base.VertexList() = Vectors({V(1), V(2), V(3)});
  base.NormalList() = Vectors({V(4), V(5), V(6)});
  // The base class has no texture coordinates of its own, so the caller's list must keep its V(7),
  // while the normals are replaced.
  TAffineVectorList texCoords = Vectors({V(7)}), normals = Vectors({V(8)});
  EXPECT_TRUE(ListBitsEqual(*base.CollectTriangles(&texCoords, &normals), base.VertexList()));
  EXPECT_TRUE(ListBitsEqual(normals, base.NormalList()));
  EXPECT_TRUE(ListBitsEqual(texCoords, Vectors({V(7)})));
  // With 4 vertices nothing is collected, and here the normals are left alone too. TMeshObject
  // differs: it replaces the attribute lists whatever the count.
  base.VertexList().Add(V(9));
  normals = Vectors({V(8)});
  EXPECT_EQ(base.CollectTriangles(nullptr, &normals)->Count(), 0);
  EXPECT_TRUE(ListBitsEqual(normals, Vectors({V(8)})));
}

TEST(MeshObjectTriangles, FaceGroupModeSumsAndConcatenatesTheGroups) {
  TMeshObject mesh;
  FillMesh(mesh, 6);
  mesh.SetDrawMode(mdmFaceGroups);
  auto* fan = new TFGVertexIndexList(mesh.FaceGroupList());
  fan->SetPrimitive(fgpTriangleFan);
  // Four fan indices give 2 triangles and the three corners below give 1 more, hence the count of
  // 3 and the 9 items in each output.
  for (int i : {0, 1, 2, 3}) fan->AddVertexIndex(i);
  auto* corners = new TFGVertexNormalTexIndexList(mesh.FaceGroupList());
  corners->AddCorner(5, 0, 1);
  corners->AddCorner(4, 0, 2);
  corners->AddCorner(3, 0, 3);
  EXPECT_EQ(mesh.CountTriangles(), 3);
  TAffineVectorList texCoords, normals;
  auto triangles = mesh.CollectTriangles(&texCoords, &normals);
  EXPECT_TRUE(ListBitsEqual(*triangles, Vectors({V(0), V(1), V(2), V(0), V(2), V(3), V(5), V(4), V(3)})));
  EXPECT_EQ(texCoords.Count(), 9);
  // The fan takes positions 0 to 5, so position 7 is the second corner of the other group, added
  // with texture index 2. All of its corners use normal 0, which position 8 checks.
  EXPECT_TRUE(BitsEqual(texCoords[7], mesh.TexCoordList()[2]));
  EXPECT_TRUE(BitsEqual(normals[8], mesh.NormalList()[0]));
}

TEST(MeshObjectTriangles, UnknownDrawModeIsAnAssertionFailure) {
  TMeshObject mesh;
  // The value is accepted when it is set and fails only when a method has to choose by draw mode.
  mesh.SetDrawMode(static_cast<TMeshDrawMode>(3));
  EXPECT_THROW(mesh.CountTriangles(), EAssertionFailed);
  EXPECT_THROW(mesh.CollectTriangles(nullptr, nullptr), EAssertionFailed);
}

TEST(MeshObjectTriangles, ListConcatenatesEveryMeshObject) {
  TMeshObjectList list;
  auto* a = new TMeshObject(list);
  FillMesh(*a, 3);
  auto* b = new TMeshObject(list);
  FillMesh(*b, 4);
  b->SetDrawMode(mdmTriangleStrip);
  b->SetIsVisible(false);  // invisible mesh objects count too
  // The marker makes the appending visible: 3 corners from a and 6 from the strip of b follow it,
  // so 10 texture coordinates but only 9 normals.
  TAffineVectorList texCoords = Vectors({V(77)}), normals;
  auto triangles = list.CollectTriangles(&texCoords, &normals);
  EXPECT_TRUE(ListBitsEqual(*triangles, Vectors({V(0), V(1), V(2), V(0), V(1), V(2), V(3), V(2), V(1)})));
  // The caller's list is appended to, even though a's own operation replaces content.
  ASSERT_EQ(texCoords.Count(), 10);
  EXPECT_TRUE(BitsEqual(texCoords[0], V(77)));
  EXPECT_EQ(normals.Count(), 9);
}

// ---- Extents, sums, offsets

TEST(MeshObjectExtents, EmptyAndFilled) {
  TMeshObject empty;
  TAffine3f min, max;
  // With no vertices the minimum stays at plus infinity and the maximum at minus infinity. No
  // point can lie between them, so ContainsPoint is false even at the origin.
  empty.ComputeExtents(min, max);
  EXPECT_TRUE(BitsEqual(min, TAffine3f{inf, inf, inf}));
  EXPECT_TRUE(BitsEqual(max, TAffine3f{-inf, -inf, -inf}));
  EXPECT_FALSE(empty.ContainsPoint({0, 0, 0}));

  TMeshObjectList list;
  // The list starts from 1e30 and -1e30 instead of infinity, and an empty list returns just these
  // values.
  list.ComputeExtents(min, max);
  EXPECT_TRUE(BitsEqual(min, TAffine3f{1e30f, 1e30f, 1e30f}));
  EXPECT_TRUE(BitsEqual(max, TAffine3f{-1e30f, -1e30f, -1e30f}));

  // Its inverted extents can't lower a minimum or raise a maximum, so an empty object needs no
  // special case in the merge.
  new TMeshObject(list);  // no vertices: merges nothing
  auto* a = new TMeshObject(list);
  a->VertexList() = Vectors({{-1, 2, 3}, {4, -5, 6}});
  auto* b = new TMeshObject(list);
  b->VertexList() = Vectors({{0, 0, -7}});
  b->SetIsVisible(false);
  // The box spans both filled objects: the -7 in z comes from b, which is invisible, and the other
  // limits from a.
  list.ComputeExtents(min, max);
  EXPECT_TRUE(BitsEqual(min, TAffine3f{-1, -5, -7}));
  EXPECT_TRUE(BitsEqual(max, TAffine3f{4, 2, 6}));
}

TEST(MeshObjectExtents, ContainsPointIncludesTheFaces) {
  TMeshObject mesh;
  mesh.VertexList() = Vectors({{-1, -2, -3}, {1, 2, 3}});
  struct Case {
    TAffine3f p;
    bool inside;
  };
  // The box runs from (-1, -2, -3) to (1, 2, 3), and points on a face or a corner count as inside.
  // The next float above 1 is already outside, so the comparison has no tolerance.
  const Case cases[] = {
      {{0, 0, 0}, true},
      {{1, 0, 0}, true},
      {{-1, -2, -3}, true},
      {{1, 2, 3}, true},
      {{std::nextafter(1.0f, 2.0f), 0, 0}, false},
      {{0, 0, -3.5f}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.p.x << ", " << c.p.y << ", " << c.p.z);
    EXPECT_EQ(mesh.ContainsPoint(c.p), c.inside);
  }
}

TEST(MeshObjectExtents, VertexSumAndOffsets) {
  TMeshObjectList list;
  auto* plain = new TMeshObject(list);
  plain->VertexList() = Vectors({{1, 2, 3}, {4, 5, 6}});
  auto* morphable = new TMorphableMeshObject(list);
  morphable->VertexList() = Vectors({{10, 10, 10}});
  auto* target = new TMeshMorphTarget(morphable->MorphTargetList());
  target->VertexList() = Vectors({{0, 0, 0}});
  morphable->SetIsVisible(false);

  // Sum and count start with values in them because the method adds to both: x becomes 0.5 + 1 + 4
  // = 5.5, and the count goes from 1 to 3 with two vertices.
  TAffine3f sum{0.5f, 0, 0};
  int count = 1;
  plain->AccumulateVertexSum(sum, count);
  EXPECT_TRUE(BitsEqual(sum, TAffine3f{5.5f, 7, 9}));
  EXPECT_EQ(count, 3);

  // Morph targets have to move with their mesh object, or applying one later would put the mesh
  // back where it was. The target vertex at the origin must therefore end at the offset itself,
  // and the object being invisible changes nothing.
  list.OffsetVertices({1, -1, 0.5f});
  EXPECT_TRUE(BitsEqual(plain->VertexList()[1], TAffine3f{5, 4, 6.5f}));
  EXPECT_TRUE(BitsEqual(morphable->VertexList()[0], TAffine3f{11, 9, 10.5f}));
  EXPECT_TRUE(BitsEqual(target->VertexList()[0], TAffine3f{1, -1, 0.5f}));
}

// ---- Morph targets

TEST(MeshObjectMorphTargets, ApplyAndBlend) {
  TMorphableMeshObject mesh;
  mesh.VertexList() = Vectors({{9, 9, 9}});
  mesh.NormalList() = Vectors({{0, 0, 1}});
  // Index 0 is accepted even without targets, but any other index is an error.
  mesh.ApplyMorphTarget(0);  // no targets: nothing happens
  EXPECT_TRUE(BitsEqual(mesh.VertexList()[0], TAffine3f{9, 9, 9}));
  EXPECT_THROW(mesh.ApplyMorphTarget(1), EAssertionFailed);

  auto* a = new TMeshMorphTarget(mesh.MorphTargetList());
  a->VertexList() = Vectors({{0, 0, 0}});
  a->NormalList() = Vectors({{1, 0, 0}});
  auto* b = new TMeshMorphTarget(mesh.MorphTargetList());
  b->VertexList() = Vectors({{2, 4, 8}});
  b->NormalList() = Vectors({{0, 1, 0}});
  auto* verticesOnly = new TMeshMorphTarget(mesh.MorphTargetList());
  verticesOnly->VertexList() = Vectors({{5, 5, 5}});

  mesh.ApplyMorphTarget(1);
  EXPECT_TRUE(BitsEqual(mesh.VertexList()[0], TAffine3f{2, 4, 8}));
  EXPECT_TRUE(BitsEqual(mesh.NormalList()[0], TAffine3f{0, 1, 0}));
  mesh.ApplyMorphTarget(2);  // a target without normals leaves the normals
  EXPECT_TRUE(BitsEqual(mesh.VertexList()[0], TAffine3f{5, 5, 5}));
  EXPECT_TRUE(BitsEqual(mesh.NormalList()[0], TAffine3f{0, 1, 0}));
  // There are three targets, so 3 is the first index past the end.
  for (int bad : {3, -1}) EXPECT_THROW(mesh.ApplyMorphTarget(bad), EAssertionFailed) << bad;

  // A quarter of the way from (0, 0, 0) to (2, 4, 8) is (0.5, 1, 2). The normals are mixed the
  // same way to (0.75, 0.25, 0) and then brought back to unit length, as a mix of two unit vectors
  // is generally shorter.
  mesh.BlendMorphTargets(0, 1, 0.25f);
  EXPECT_TRUE(BitsEqual(mesh.VertexList()[0], TAffine3f{0.5f, 1, 2}));
  EXPECT_TRUE(BitsEqual(mesh.NormalList()[0], VectorNormalize({0.75f, 0.25f, 0})));
  // Factors 0 and 1 must give the first and the second target exactly, without rounding.
  mesh.BlendMorphTargets(0, 1, 0);
  EXPECT_TRUE(BitsEqual(mesh.VertexList()[0], TAffine3f{0, 0, 0}));
  mesh.BlendMorphTargets(0, 1, 1);
  EXPECT_TRUE(BitsEqual(mesh.VertexList()[0], TAffine3f{2, 4, 8}));
  EXPECT_THROW(mesh.BlendMorphTargets(0, 3, 0.5f), EAssertionFailed);

  // Blending pairs the vertices by position, so two targets with 2 and 1 vertices can't be blended
  // and the call must refuse them.
  b->VertexList().Add(1, 1, 1);  // lengths differ now
  EXPECT_THROW(mesh.BlendMorphTargets(0, 1, 0.5f), EAssertionFailed);
}

TEST(MeshObjectMorphTargets, ListActsOnMorphableMeshObjectsOnly) {
  TMeshObjectList list;
  EXPECT_EQ(list.CommonMorphTargetCount(), 0);
  // A skeleton mesh object can hold morph targets but has none here, so the common count stays 0.
  new TSkeletonMeshObject(list);
  EXPECT_EQ(list.CommonMorphTargetCount(), 0);

  TMeshObjectList mixed;
  auto* plain = new TMeshObject(mixed);
  plain->VertexList() = Vectors({{1, 1, 1}});
  auto* two = new TMorphableMeshObject(mixed);
  auto* three = new TMorphableMeshObject(mixed);
  for (int i = 0; i < 2; ++i) (new TMeshMorphTarget(two->MorphTargetList()))->VertexList() = Vectors({V(i)});
  for (int i = 0; i < 3; ++i) (new TMeshMorphTarget(three->MorphTargetList()))->VertexList() = Vectors({V(i + 5)});
  // The common count is the smallest among the morphable objects, here 2 of 2 and 3. The plain
  // object has no targets and is left out, or it would force the result to 0.
  EXPECT_EQ(mixed.CommonMorphTargetCount(), 2);
  // Every morphable object applies its own target 1: V(1) in the first, and V(1 + 5) = V(6) in the
  // second. The plain one keeps its vertex.
  mixed.ApplyMorphTarget(1);
  EXPECT_TRUE(BitsEqual(two->VertexList()[0], V(1)));
  EXPECT_TRUE(BitsEqual(three->VertexList()[0], V(6)));
  EXPECT_TRUE(BitsEqual(plain->VertexList()[0], TAffine3f{1, 1, 1}));
  // With factor 1 the blend ends on target 1, so the vertex must equal the one that applying the
  // target gave.
  mixed.BlendMorphTargets(0, 1, 1);
  EXPECT_TRUE(BitsEqual(three->VertexList()[0], V(6)));
}

// --- Archives ------------------------------------------------------------------------------

namespace {

// The archive layout of each class, written field by field in the documented order. Each
// helper writes an empty object of its class with the given version of its own part.
void ObjectPart(TArchiveWriter& w) { w.WriteInteger(0); }
// Any change to the generic list format shows up in every layout that holds a face group or morph
// target list, since they all use this helper.
void EmptyListPart(TArchiveWriter& w) {
  ObjectPart(w);
  w.WriteInteger(0);  // list version
  w.WriteInteger(0);  // count
}
// The flag at the end belongs to version 1 alone. Derived parts call this with the default, so
// they always contain it.
void BaseMeshPart(TArchiveWriter& w, int version = 1) {
  ObjectPart(w);
  w.WriteInteger(version);
  w.WriteString("");  // MeshName
  w.WriteInteger(0);  // VertexList
  w.WriteInteger(0);  // NormalList
  if (version >= 1) w.WriteBoolean(true);
}
// Only this class's own version is a parameter; the base part is written in its current version,
// so a bad number here is the only thing wrong with the archive.
void MeshObjectPart(TArchiveWriter& w, int version = 0, int optionSetSize = 1) {
  BaseMeshPart(w);
  w.WriteInteger(version);
  w.WriteInteger(0);                    // TexCoordList
  if (version == 1) w.WriteInteger(0);  // LightmapCoordList
  w.WriteInteger(0);                    // ColorList
  EmptyListPart(w);                     // FaceGroupList
  w.WriteInteger(0);                    // DrawMode
  w.WriteInteger(optionSetSize);
  // The loop stops after 8 bytes even if the size claims more, while the size itself is written
  // unchanged.
  for (int i = 0; i < optionSetSize && i < 8; ++i) w.WriteBytes("\0", 1);
}
void MorphablePart(TArchiveWriter& w, int version = 0) {
  MeshObjectPart(w);
  w.WriteInteger(version);
  EmptyListPart(w);  // MorphTargetList
}
void SkeletonMeshPart(TArchiveWriter& w, int version = 0) {
  MorphablePart(w);
  w.WriteInteger(version);
  w.WriteInteger(0);  // BoundVertexCount
  w.WriteInteger(0);  // BindingsPerVertex
}
void MorphTargetPart(TArchiveWriter& w, int version = 0) {
  BaseMeshPart(w);
  w.WriteInteger(version);
}
void FaceGroupPart(TArchiveWriter& w, int version = 0) {
  ObjectPart(w);
  w.WriteInteger(version);
  w.WriteString("");                    // MaterialLabel
  if (version == 1) w.WriteInteger(3);  // LightmapSlot
}
// The base part comes first and has a version of its own, so a test can make either part unknown.
// Version 1 of the base part adds the lightmap slot, version 0 leaves it out.
void VertexIndexPart(TArchiveWriter& w, int version = 0, int faceGroupVersion = 0) {
  FaceGroupPart(w, faceGroupVersion);
  w.WriteInteger(version);
  w.WriteInteger(0);  // VertexIndexList
  w.WriteInteger(0);  // Primitive
}
// No parameter reaches the parts below, so both are written in version 0 and the archive has no
// lightmap slot.
void NormalTexPart(TArchiveWriter& w, int version = 0) {
  VertexIndexPart(w);
  w.WriteInteger(version);
  w.WriteInteger(0);  // NormalIndexList
  w.WriteInteger(0);  // TexCoordIndexList
}
void IndexTexCoordPart(TArchiveWriter& w, int version = 0) {
  VertexIndexPart(w);
  w.WriteInteger(version);
  w.WriteInteger(0);  // CornerTexCoords
}

// Taking the layout as a function lets each table row name just its class and its writer call,
// while the writer is created and read out here.
std::string Bytes(const std::function<void(TArchiveWriter&)>& write) {
  TArchiveWriter writer;
  write(writer);
  return writer.Bytes();
}

// A list holding every class with every kind of face group, all fields set.
void FillEverything(TMeshObjectList& list) {
  auto* plain = new TMeshObject(list);
  plain->SetMeshName("plain");
  plain->SetDrawMode(mdmFaceGroups);
  plain->SetRenderOptions({mroGroupByMaterial});
  for (int i = 0; i < 4; ++i) {
    const float f = static_cast<float>(i);
    plain->VertexList().Add(f, -f, 0.5f * f);
    // The negative zero in odd items equals zero in an ordinary comparison, so it reveals a loss
    // that only a bitwise check can see.
    plain->NormalList().Add(0, 0, i % 2 == 0 ? 1.0f : -0.0f);
    plain->TexCoordList().Add(f / 4, 1 - f / 4, 0);
    // Without these coordinates the object would be saved as version 0, and the lightmap branch of
    // the format would go untested.
    plain->LightmapCoordList().Add(f / 8, f / 16);
    plain->ColorList().Add(TVector4f{f / 3, 0.25f, 1, 0.5f});
  }
  auto* byVertex = new TFGVertexIndexList(plain->FaceGroupList());
  byVertex->SetMaterialLabel("Skin");
  // The slot turns this group into a version 1 archive; the other groups keep -1 and are saved as
  // version 0, so one list covers both.
  byVertex->SetLightmapSlot(3);
  byVertex->SetPrimitive(fgpQuads);
  for (int i : {0, 1, 2, 3}) byVertex->AddVertexIndex(i);
  auto* byCorner = new TFGVertexNormalTexIndexList(plain->FaceGroupList());
  byCorner->SetMaterialLabel("tolvay101.bmp");
  byCorner->AddCorner(0, 1, 2);
  byCorner->AddCorner(3, 2, 1);
  byCorner->AddCorner(1, 1, 1);
  auto* cornerTex = new TFGIndexTexCoordList(plain->FaceGroupList());
  cornerTex->SetPrimitive(fgpTriangleFan);
  for (int i : {2, 1, 0}) {
    cornerTex->AddVertexIndex(i);
    cornerTex->CornerTexCoords().Add(0.1f * static_cast<float>(i), 0.2f, 0.3f);
  }

  auto* morphable = new TMorphableMeshObject(list);
  morphable->SetMeshName("morph");
  morphable->SetIsVisible(false);
  morphable->SetDrawMode(mdmTriangleStrip);
  morphable->VertexList().Add(1, 2, 3);
  auto* target = new TMeshMorphTarget(morphable->MorphTargetList());
  target->SetMeshName("smile");
  target->VertexList().Add(4, 5, 6);
  target->NormalList().Add(0, 1, 0);

  auto* skin = new TSkeletonMeshObject(list);
  skin->SetMeshName("skin");
  skin->SetDrawMode(mdmFaceGroups);
  // Two bindings for the first vertex and one for the second make the stored bindings uneven. The
  // weights of the pair add up to 1.
  const TBoneBinding pair[] = {{4, 0.25f}, {9, 0.75f}};
  skin->FindOrAddBoundVertex(pair, {1, 1, 1}, {0, 0, 1});
  skin->FindOrAddBoundVertex(2, {2, 2, 2}, {0, 1, 0});
  auto* skinGroup = new TFGVertexNormalTexIndexList(skin->FaceGroupList());
  skinGroup->SetMaterialLabel("tolvay102.bmp");
  for (int i : {0, 1, 0}) skinGroup->AddVertexIndex(i);
}

}  // namespace

// The documented field order, checked on empty objects of every class.
TEST(MeshArchive, LayoutOfEveryClass) {
  struct Case {
    const char* className;
    std::function<void(TArchiveWriter&)> layout;
  };
  const Case cases[] = {
      {"TBaseMeshObject", [](TArchiveWriter& w) { BaseMeshPart(w); }},
      {"TMeshObject", [](TArchiveWriter& w) { MeshObjectPart(w); }},
      {"TMorphableMeshObject", [](TArchiveWriter& w) { MorphablePart(w); }},
      {"TSkeletonMeshObject", [](TArchiveWriter& w) { SkeletonMeshPart(w); }},
      {"TMeshMorphTarget", [](TArchiveWriter& w) { MorphTargetPart(w); }},
      {"TFGVertexIndexList", [](TArchiveWriter& w) { VertexIndexPart(w); }},
      {"TFGVertexNormalTexIndexList", [](TArchiveWriter& w) { NormalTexPart(w); }},
      {"TFGIndexTexCoordList", [](TArchiveWriter& w) { IndexTexCoordPart(w); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.className);
    // The comparison covers the complete archive of a new object, so it also fixes the defaults:
    // visible, draw mode 0, no lightmap slot and empty lists.
    EXPECT_EQ(CreatePersistentObject(c.className)->SaveToString(), Bytes(c.layout));
  }
}

TEST(MeshArchive, ListWithEveryKindReadsBackEqual) {
  TMeshObjectList written;
  FillEverything(written);
  const std::string bytes = written.SaveToString();

  TMeshObjectList read;
  // The list is not empty before the load, so the count of 3 below shows that reading replaces the
  // content and doesn't add to it.
  new TMeshObject(read);  // replaced by the read
  read.LoadFromString(bytes);
  // Equal bytes cover all stored fields. They can't show the owner links, which the loader has to
  // set again and which are checked one by one below.
  EXPECT_EQ(read.SaveToString(), bytes);
  ASSERT_EQ(read.Count(), 3);

  // Spot checks of the content and every owner link restored.
  auto* plain = read.Items(0);
  EXPECT_EQ(plain->ClassName(), "TMeshObject");
  EXPECT_EQ(plain->MeshName(), "plain");
  EXPECT_EQ(plain->DrawMode(), mdmFaceGroups);
  EXPECT_TRUE(plain->RenderOptions().Contains(mroGroupByMaterial));
  EXPECT_TRUE(BitsEqual(plain->NormalList()[1], TAffine3f{0, 0, -0.0f}));
  EXPECT_EQ(plain->LightmapCoordList().Count(), 4);
  ASSERT_EQ(plain->FaceGroupList().Count(), 3);
  EXPECT_EQ(plain->OwnerList(), &read);
  EXPECT_EQ(plain->FaceGroupList().OwnerMeshObject(), plain);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(plain->FaceGroupList().Items(i)->OwnerGroups(), &plain->FaceGroupList());
  // The list hands out face groups by their base type, so the cast both checks which class was
  // restored and gives access to its own fields.
  auto* byVertex = dynamic_cast<TFGVertexIndexList*>(plain->FaceGroupList().Items(0));
  ASSERT_NE(byVertex, nullptr);
  EXPECT_EQ(byVertex->MaterialLabel(), "Skin");
  EXPECT_EQ(byVertex->LightmapSlot(), 3);
  EXPECT_EQ(byVertex->Primitive(), fgpQuads);
  auto* byCorner = dynamic_cast<TFGVertexNormalTexIndexList*>(plain->FaceGroupList().Items(1));
  ASSERT_NE(byCorner, nullptr);
  // This group was saved without a slot, so the -1 comes from the reader.
  EXPECT_EQ(byCorner->LightmapSlot(), -1);
  EXPECT_EQ(byCorner->TexCoordIndexList()[1], 1);
  auto* cornerTex = dynamic_cast<TFGIndexTexCoordList*>(plain->FaceGroupList().Items(2));
  ASSERT_NE(cornerTex, nullptr);
  EXPECT_EQ(cornerTex->CornerTexCoords().Count(), 3);

  auto* morphable = dynamic_cast<TMorphableMeshObject*>(read.Items(1));
  ASSERT_NE(morphable, nullptr);
  EXPECT_FALSE(morphable->IsVisible());
  ASSERT_EQ(morphable->MorphTargetList().Count(), 1);
  EXPECT_EQ(morphable->MorphTargetList().Items(0)->OwnerTargetList(), &morphable->MorphTargetList());
  EXPECT_EQ(morphable->MorphTargetList().Items(0)->MeshName(), "smile");

  auto* skin = dynamic_cast<TSkeletonMeshObject*>(read.Items(2));
  ASSERT_NE(skin, nullptr);
  EXPECT_EQ(skin->BindingsPerVertex(), 2);
  // Vertex 0 was added with bones 4 and 9; finding 9 at position 1 shows that the order of its
  // bindings was kept.
  EXPECT_EQ(skin->BoneBindings(0)[1].BoneId, 9);
  // The list prepared the bind space; without a base mesh no bone exists, so it is the identity.
  ASSERT_EQ(skin->BindSpaceMeshCount(), 2);
  EXPECT_TRUE(BitsEqual(skin->BindSpaceMesh(1).VertexList()[1], TAffine3f{2, 2, 2}));
}

TEST(MeshArchive, OlderVersions) {
  TBaseMeshObject base;
  // The object starts invisible so that the default can be seen: the old archive says nothing
  // about visibility, and the load has to make it visible.
  base.SetIsVisible(false);
  base.LoadFromString(Bytes([](TArchiveWriter& w) { BaseMeshPart(w, 0); }));
  EXPECT_TRUE(base.IsVisible());

  TMeshObject mesh;
  // A coordinate from before the load must not survive an archive that has no lightmap list.
  mesh.LightmapCoordList().Add(1, 1);
  mesh.LoadFromString(Bytes([](TArchiveWriter& w) { MeshObjectPart(w, 0); }));
  EXPECT_EQ(mesh.LightmapCoordList().Count(), 0);

  // The face group's version follows its lightmap slot.
  TFGVertexIndexList group;
  // The helper writes slot 3 in version 1, so the group needs the same value for the bytes to
  // match.
  group.SetLightmapSlot(3);
  EXPECT_EQ(group.SaveToString(), Bytes([](TArchiveWriter& w) { VertexIndexPart(w, 0, 1); }));
  TFGVertexIndexList read;
  read.LoadFromString(group.SaveToString());
  EXPECT_EQ(read.LightmapSlot(), 3);
  group.SetLightmapSlot(-1);
  EXPECT_EQ(group.SaveToString(), Bytes([](TArchiveWriter& w) { VertexIndexPart(w, 0, 0); }));
  // The object read into still has slot 3, so a reader that only skipped the absent field would
  // fail here.
  read.LoadFromString(group.SaveToString());
  EXPECT_EQ(read.LightmapSlot(), -1);
}

TEST(MeshArchive, UnknownVersionsGiveTheirExactMessage) {
  struct Case {
    const char* className;
    std::function<void(TArchiveWriter&)> layout;
    const char* message;
  };
  // In each row the parts before the bad version are valid, so the reader reaches it and the
  // message must give exactly that number. A bad base part of a face group is reported under the
  // name of the derived class.
  const Case cases[] = {
      {"TBaseMeshObject", [](TArchiveWriter& w) { BaseMeshPart(w, 2); }, "TBaseMeshObject : unknown archive version 2"},
      {"TBaseMeshObject", [](TArchiveWriter& w) { BaseMeshPart(w, -1); },
       "TBaseMeshObject : unknown archive version -1"},
      {"TMeshObject", [](TArchiveWriter& w) { MeshObjectPart(w, 2); }, "TMeshObject : unknown archive version 2"},
      {"TMeshObject", [](TArchiveWriter& w) { MeshObjectPart(w, -3); }, "TMeshObject : unknown archive version -3"},
      {"TMorphableMeshObject", [](TArchiveWriter& w) { MorphablePart(w, 1); },
       "TMorphableMeshObject : unknown archive version 1"},
      {"TSkeletonMeshObject", [](TArchiveWriter& w) { SkeletonMeshPart(w, 1); },
       "TSkeletonMeshObject : unknown archive version 1"},
      {"TMeshMorphTarget", [](TArchiveWriter& w) { MorphTargetPart(w, -1); },
       "TMeshMorphTarget : unknown archive version -1"},
      {"TFGVertexIndexList", [](TArchiveWriter& w) { VertexIndexPart(w, 0, 2); },
       "TFGVertexIndexList : unknown archive version 2"},
      {"TFGVertexIndexList", [](TArchiveWriter& w) { VertexIndexPart(w, 0, -1); },
       "TFGVertexIndexList : unknown archive version -1"},
      {"TFGVertexIndexList", [](TArchiveWriter& w) { VertexIndexPart(w, 1); },
       "TFGVertexIndexList : unknown archive version 1"},
      {"TFGVertexNormalTexIndexList", [](TArchiveWriter& w) { NormalTexPart(w, 1); },
       "TFGVertexNormalTexIndexList : unknown archive version 1"},
      {"TFGIndexTexCoordList", [](TArchiveWriter& w) { IndexTexCoordPart(w, 7); },
       "TFGIndexTexCoordList : unknown archive version 7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    auto object = CreatePersistentObject(c.className);
    try {
      // The version is read before the fields it governs, so the load must stop there, before the
      // rest of the bytes could be taken for the wrong fields.
      object->LoadFromString(Bytes(c.layout));
      FAIL();
    } catch (const EFilerException& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

TEST(MeshArchive, OptionSetOfAnotherSizeIsAnAssertionFailure) {
  TMeshObject mesh;
  // One byte is the stored size of the render options. A size of 0 or 2 can't be mapped onto them
  // and fails as an assertion, while a wrong version raises EFilerException.
  for (int size : {0, 2}) {
    SCOPED_TRACE(size);
    EXPECT_THROW(mesh.LoadFromString(Bytes([size](TArchiveWriter& w) { MeshObjectPart(w, 0, size); })),
                 EAssertionFailed);
  }
}

// A list archive with an empty entry (a nameless class): the generic list keeps it as null, but
// the mesh lists' code reaches every item, so they refuse it while reading.
TEST(MeshArchiveEmptyEntry, TypedListsRefuseIt) {
  // Only types are passed, so the helper has to make both the lists and the archive itself;
  // another typed list is covered by adding its type here.
  ExpectListsRefuseAnEmptyEntry<TMeshObjectList, TFaceGroups, TMeshMorphTargetList>();
}
