// The base mesh scene object: defaults, property setters and their notifications, extents,
// barycenter and half-extents, ray intersection, assignment, and rendering with a material
// library on a real offscreen context.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>

#include "Scene/BaseMesh.h"
#include "Platform/Errors.h"
#include "Platform/MaterialLibrary.h"
#include "Skeleton/Skeleton.h"
#include "Skeleton/SkeletonBone.h"
#include "support/OffscreenGL.h"
#include "support/Tolerance.h"

namespace {

using TPixel = std::array<std::uint8_t, 4>;

// A mesh object drawn as plain triangles from the given corners.
TMeshObject& AddTriangles(TGLBaseMesh& mesh, std::initializer_list<TAffine3f> corners) {
  // The constructor puts the object into the mesh's list, so the pointer is not deleted here and
  // the tests find the object again through Items. Every three corners make one triangle; an empty
  // list gives an object without vertices.
  auto* object = new TMeshObject(mesh.MeshObjects());
  for (const TAffine3f& corner : corners) object->VertexList().Add(corner);
  return *object;
}

TEST(BaseMesh, StartsWithThePublishedDefaults) {
  TGLBaseMesh mesh;
  EXPECT_TRUE(mesh.HasStyle(osChangesColorsOrWinding));
  EXPECT_FALSE(mesh.HasStyle(osDrawDirectly));
  EXPECT_TRUE(mesh.UseMeshMaterials());
  EXPECT_EQ(mesh.NormalsOrientation(), mnoDefault);
  EXPECT_TRUE(mesh.AutoCentering.Empty());
  EXPECT_FALSE(mesh.TolerateMissingTextures);
  EXPECT_FALSE(mesh.OverlaySkeleton());
  EXPECT_EQ(mesh.MaterialLibrary(), nullptr);
  EXPECT_EQ(mesh.LightmapLibrary(), nullptr);
  EXPECT_FALSE(mesh.MaterialsResolved());
  // A half-extent cannot be negative, so -1 in x marks the cache as not yet computed.
  EXPECT_EQ(mesh.HalfExtentsCache().x, -1);
  EXPECT_EQ(mesh.MeshObjectList().OwnerMesh(), &mesh);
  EXPECT_EQ(mesh.MeshSkeleton().OwnerMesh, &mesh);
  EXPECT_EQ(&mesh.MeshObjects(), &mesh.MeshObjectList());
}

TEST(BaseMeshGeometry, ExtentsAndBarycenterOfNothing) {
  TGLBaseMesh mesh;
  TAffine3f min, max;
  // The search starts from an inverted box, so that the first vertex would replace both bounds.
  // With no vertex at all the box stays inverted, and callers have to expect infinities.
  mesh.ComputeExtents(min, max);
  constexpr float inf = std::numeric_limits<float>::infinity();
  EXPECT_TRUE(BitsEqual(min, TAffine3f{inf, inf, inf}));
  EXPECT_TRUE(BitsEqual(max, TAffine3f{-inf, -inf, -inf}));
  EXPECT_TRUE(BitsEqual(mesh.UnscaledHalfExtents(), TVector4f{1e30f, 1e30f, 1e30f, 0}));
  AddTriangles(mesh, {});  // a mesh object without vertices
  // With no vertices there is nothing to divide by, and the result must be the origin instead of
  // NaN.
  EXPECT_TRUE(BitsEqual(mesh.ComputeBarycenter(), TAffine3f{0, 0, 0}));
  // Cached until the structure changes, although a mesh object came in.
  EXPECT_TRUE(BitsEqual(mesh.UnscaledHalfExtents(), TVector4f{1e30f, 1e30f, 1e30f, 0}));
}

TEST(BaseMeshGeometry, ExtentsBarycenterAndHalfExtentsCoverEveryMeshObject) {
  TGLBaseMesh mesh;
  AddTriangles(mesh, {{-3, 1, 2}, {1, 4, -8}});
  AddTriangles(mesh, {{2, 2, 2}}).SetIsVisible(false);  // counted too
  TAffine3f min, max;
  mesh.ComputeExtents(min, max);
  EXPECT_TRUE(BitsEqual(min, TAffine3f{-3, 1, -8}));
  EXPECT_TRUE(BitsEqual(max, TAffine3f{2, 4, 2}));
  // The corners add up to (0, 7, -4) and are averaged over all three vertices, whichever object
  // holds them. The expected value multiplies by 1/3 because the bits are compared, and dividing
  // by 3 may round differently.
  EXPECT_TRUE(BitsEqual(mesh.ComputeBarycenter(), TAffine3f{0, 7 * (1.0f / 3), -4 * (1.0f / 3)}));
  // Measured from the origin: per axis the larger of |min| and |max|.
  EXPECT_TRUE(BitsEqual(mesh.UnscaledHalfExtents(), TVector4f{3, 4, 8, 0}));

  // Writing to a vertex in place tells the mesh nothing, so the cached half-extents survive until
  // NotifyStructureChange resets them. Only then does x become the larger of 30 and 2.
  mesh.MeshObjects().Items(0)->VertexList()[0] = {-30, 1, 2};
  EXPECT_TRUE(BitsEqual(mesh.UnscaledHalfExtents(), TVector4f{3, 4, 8, 0}));  // still cached
  mesh.NotifyStructureChange();
  EXPECT_EQ(mesh.HalfExtentsCache().x, -1);
  EXPECT_TRUE(BitsEqual(mesh.UnscaledHalfExtents(), TVector4f{30, 4, 8, 0}));
}

// Two parallel triangles covering (0..4, 0..4) at z = 0 and z = 5, the second in an invisible
// mesh object.
class BaseMeshRay : public ::testing::Test {
protected:
  // The corners run counter-clockwise seen from +Z, so both normals are +Z. Rays through x = y = 1
  // pass inside both triangles.
  void SetUp() override {
    AddTriangles(mesh, {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}});
    AddTriangles(mesh, {{0, 0, 5}, {4, 0, 5}, {0, 4, 5}}).SetIsVisible(false);
  }
  TGLBaseMesh mesh;
};

TEST_F(BaseMeshRay, NearestHitAlongTheRay) {
  struct Row {
    const char* name;
    TVector4f start, vector;
    TAffine3f point;
  };
  const Row rows[] = {
      {"from above: the upper triangle first", {1, 1, 10, 1}, {0, 0, -1, 0}, {1, 1, 5}},
      {"from below: the lower triangle first", {1, 1, -10, 1}, {0, 0, 3, 0}, {1, 1, 0}},
      {"from between, downwards: only forward hits", {1, 1, 2, 1}, {0, 0, -1, 0}, {1, 1, 0}},
      {"from between, upwards", {1, 1, 2, 1}, {0, 0, 1, 0}, {1, 1, 5}},
  };
  // The second row's vector has length 3, so the hit point must not depend on the ray's length.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TVector4f point, normal;
    ASSERT_TRUE(mesh.IntersectRay(row.start, row.vector, &point, &normal));
    EXPECT_TRUE(Near({point.x, point.y, point.z}, row.point, 1e-6f));
    // The normal comes from the triangle's winding and is not turned towards the ray: it is +Z
    // even for the hit from below, which also shows that both sides count.
    EXPECT_TRUE(BitsEqual(normal, TVector4f{0, 0, 1, 0}));
  }
  // Callers that only want to know whether something is hit may pass null for both outputs.
  EXPECT_TRUE(mesh.IntersectRay({1, 1, 10, 1}, {0, 0, -1, 0}, nullptr, nullptr));
}

TEST_F(BaseMeshRay, AMissLeavesTheOutputsUntouched) {
  // Fill values that no hit here would give, so a write on a miss would show. At (5, 5) the ray
  // passes beyond the slanted edge x + y = 4.
  TVector4f point{9, 9, 9, 9}, normal{8, 8, 8, 8};
  EXPECT_FALSE(mesh.IntersectRay({1, 1, 10, 1}, {0, 0, 1, 0}, &point, &normal));   // pointing away
  EXPECT_FALSE(mesh.IntersectRay({5, 5, 10, 1}, {0, 0, -1, 0}, &point, &normal));  // beside both
  EXPECT_TRUE(BitsEqual(point, TVector4f{9, 9, 9, 9}));
  EXPECT_TRUE(BitsEqual(normal, TVector4f{8, 8, 8, 8}));
}

TEST_F(BaseMeshRay, HitsAreReportedInSceneSpace) {
  // The model's Z axis turned to the scene's Y axis, scaled by 2 and moved.
  mesh.SetDirection({0, 1, 0});
  // Together with the direction this sends model (x, y, z) to scene (100 + 2x, 2z, -2y). The upper
  // triangle therefore lies at y = 10 and the lower at y = 0, and the ray falling from y = 50
  // meets the upper one first.
  mesh.SetUp({0, 0, -1});
  mesh.SetScale({2, 2, 2});
  mesh.SetPosition({100, 0, 0});
  TVector4f point, normal;
  // Model point (1, 1, 5) lies at scene (102, 10, -2).
  ASSERT_TRUE(mesh.IntersectRay({102, 50, -2, 1}, {0, -1, 0, 0}, &point, &normal));
  EXPECT_TRUE(Near({point.x, point.y, point.z}, {102, 10, -2}, 1e-5f));
  EXPECT_EQ(point.w, 1);
  // The model's +Z normal is the scene's +Y, unit length whatever the scale.
  EXPECT_TRUE(Near({normal.x, normal.y, normal.z}, {0, 1, 0}, 1e-6f));
  EXPECT_EQ(normal.w, 0);

  // Inverting the orientation flips the reported normal too, not just the drawing.
  mesh.SetNormalsOrientation(mnoInvert);
  ASSERT_TRUE(mesh.IntersectRay({102, 50, -2, 1}, {0, -1, 0, 0}, &point, &normal));
  EXPECT_TRUE(Near({normal.x, normal.y, normal.z}, {0, -1, 0}, 1e-6f));
}

TEST_F(BaseMeshRay, NonUniformScaleKeepsNormalsPerpendicular) {
  // A slanted triangle through (0,0,0), (1,0,1), (0,1,0): normal (-1, 0, 1)/√2 in the model.
  TGLBaseMesh slanted;
  AddTriangles(slanted, {{0, 0, 0}, {1, 0, 1}, {0, 1, 0}});
  // A normal must be divided by the scale where points are multiplied: (-1, 0, 1) becomes (-1, 0,
  // 1/3), which is (-3, 0, 1) before normalizing. Scaling it like a point would give (-1, 0, 3),
  // which is not perpendicular to the surface.
  slanted.SetScale({1, 1, 3});  // scene plane z = 3x: normal (-3, 0, 1)/√10
  TVector4f point, normal;
  ASSERT_TRUE(slanted.IntersectRay({0.25f, 0.25f, 10, 1}, {0, 0, -1, 0}, &point, &normal));
  EXPECT_TRUE(Near({point.x, point.y, point.z}, {0.25f, 0.25f, 0.75f}, 1e-5f));
  const float r = std::sqrt(10.0f);
  EXPECT_TRUE(Near({normal.x, normal.y, normal.z}, {-3 / r, 0, 1 / r}, 1e-6f));
}

TEST(BaseMeshSilhouette, BuiltFromEveryMeshObjectOrFromTheKeptConnectivity) {
  TGLBaseMesh mesh;
  // Two triangles of one square, in two mesh objects (one invisible): the shared diagonal is
  // not an outline edge.
  AddTriangles(mesh, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
  AddTriangles(mesh, {{0, 0, 0}, {1, 1, 0}, {0, 1, 0}}).SetIsVisible(false);
  const TGLSilhouetteParameters fromAbove{{0, 0, 5}, {}, ssOmni, true};
  std::unique_ptr<TGLSilhouette> square = mesh.SilhouetteOf(fromAbove);
  // The six corners merge into the square's four. Its outline has four edges with two indices
  // each, and the cap is two triangles with three each. Without the merge the diagonal would count
  // as an edge of both triangles.
  EXPECT_EQ(square->Vertices.Count(), 4);
  EXPECT_EQ(square->Indices.Count(), 8);
  EXPECT_EQ(square->CapIndices.Count(), 6);
  EXPECT_EQ(mesh.ConnectivityCache(), nullptr);  // the temporary one is gone

  TAffineVectorList single;
  single.Add(0, 0, 0);
  single.Add(2, 0, 0);
  single.Add(0, 2, 0);
  // The mesh takes ownership of this connectivity. It describes a single triangle with three
  // edges, so 6 indices instead of the square's 8 prove that it was used in place of the mesh
  // objects.
  mesh.SetConnectivityCache(std::make_unique<TConnectivity>(single));
  EXPECT_EQ(mesh.SilhouetteOf(fromAbove)->Indices.Count(), 6);  // the kept one is used
}

// --- Properties and notifications ------------------------------------------------------------

TEST(BaseMeshProperties, SettersAskForRedrawsOnlyWhenSomethingChanges) {
  TScene scene;
  auto& mesh = scene.Objects().AddNewChild<TGLBaseMesh>();
  mesh.IncludeStyle(osDrawDirectly);  // every structure change asks (no display list to go stale)
  TGLMaterialLibrary library;
  struct Row {
    const char* name;
    std::function<void()> change;
    int requests;
  };
  const Row rows[] = {
      {"material library", [&] { mesh.SetMaterialLibrary(&library); }, 1},
      {"same material library", [&] { mesh.SetMaterialLibrary(&library); }, 0},
      {"lightmap library", [&] { mesh.SetLightmapLibrary(&library); }, 1},
      {"same lightmap library", [&] { mesh.SetLightmapLibrary(&library); }, 0},
      {"normals inverted", [&] { mesh.SetNormalsOrientation(mnoInvert); }, 1},
      {"same orientation", [&] { mesh.SetNormalsOrientation(mnoInvert); }, 0},
      {"mesh materials off", [&] { mesh.SetUseMeshMaterials(false); }, 1},
      {"mesh materials still off", [&] { mesh.SetUseMeshMaterials(false); }, 0},
      {"overlay on", [&] { mesh.SetOverlaySkeleton(true); }, 1},
      {"overlay still on", [&] { mesh.SetOverlaySkeleton(true); }, 0},
  };
  // The rows build on each other: each "same" or "still" row repeats the value that the row before
  // it set, so they cannot be reordered or run alone.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const int before = scene.RedrawRequestCount();
    row.change();
    EXPECT_EQ(scene.RedrawRequestCount() - before, row.requests);
  }
}

TEST(BaseMeshProperties, ALibraryGoingAwayIsLetGo) {
  TGLBaseMesh mesh, other;
  auto library = std::make_unique<TGLMaterialLibrary>();
  mesh.SetMaterialLibrary(library.get());
  mesh.SetLightmapLibrary(library.get());  // one library in both roles
  other.SetMaterialLibrary(library.get());
  other.SetMaterialLibrary(nullptr);  // unlinked: no longer told
  // One destruction has to clear both roles of the first mesh; either pointer left behind would
  // dangle.
  library.reset();
  EXPECT_EQ(mesh.MaterialLibrary(), nullptr);
  EXPECT_EQ(mesh.LightmapLibrary(), nullptr);
  EXPECT_EQ(other.MaterialLibrary(), nullptr);
}

TEST(BaseMeshProperties, MaterialsAreForgottenByStructureChangesLibraryChangesAndSwitchingThemOff) {
  TGLMaterialLibrary first, second;
  first.Materials.Add("skin");
  second.Materials.Add("skin");
  TGLBaseMesh mesh;
  auto& object = AddTriangles(mesh, {});
  auto* group = new TFGVertexIndexList(object.FaceGroupList());
  group->SetMaterialLabel("skin");
  mesh.SetMaterialLibrary(&first);
  struct Row {
    const char* name;
    std::function<void()> change;
  };
  const Row rows[] = {
      {"structure change", [&] { mesh.NotifyStructureChange(); }},
      {"another library", [&] { mesh.SetMaterialLibrary(mesh.MaterialLibrary() == &first ? &second : &first); }},
      {"mesh materials off", [&] { mesh.SetUseMeshMaterials(false); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each pass starts from a resolved state, so the loss afterwards is due to that row's change
    // alone. The last row leaves mesh materials off, which is why they are switched on here and
    // again after the loop.
    mesh.SetUseMeshMaterials(true);
    mesh.ResolveMaterials();
    ASSERT_TRUE(mesh.MaterialsResolved());
    // Both libraries have a "skin", so comparing with the current library's material also shows
    // that the lookup did not go to the other one.
    EXPECT_EQ(group->ResolvedMaterial(), mesh.MaterialLibrary()->FindMaterial("skin"));
    row.change();
    EXPECT_FALSE(mesh.MaterialsResolved());
    EXPECT_EQ(group->ResolvedMaterial(), nullptr);
  }
  // Without a library every reference resolves to none.
  mesh.SetUseMeshMaterials(true);
  mesh.SetMaterialLibrary(nullptr);
  mesh.ResolveMaterials();
  // The flag says that the lookup has run, not that it found anything: it is true here although
  // the group has no material.
  EXPECT_TRUE(mesh.MaterialsResolved());
  EXPECT_EQ(group->ResolvedMaterial(), nullptr);
}

TEST(BaseMeshAssign, CopiesPropertiesSkeletonAndMeshObjects) {
  TGLMaterialLibrary library;
  TGLBaseMesh source;
  source.SetMaterialLibrary(&library);
  source.SetNormalsOrientation(mnoInvert);
  source.SetUseMeshMaterials(false);
  source.SetOverlaySkeleton(true);
  source.TolerateMissingTextures = true;
  source.AutoCentering = {macCenterZ};
  source.SetPosition({4, 5, 6});
  AddTriangles(source, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
  // Like mesh objects, the bone and the frame join the list given to their constructor and need no
  // delete here.
  auto* bone = new TSkeletonBone(&source.MeshSkeleton().RootBoneList());
  bone->Id = 0;
  new TSkeletonFrame(&source.MeshSkeleton().PoseFrames());

  TGLBaseMesh copy;
  copy.Assign(source);
  EXPECT_EQ(copy.MaterialLibrary(), &library);
  EXPECT_EQ(copy.NormalsOrientation(), mnoInvert);
  EXPECT_FALSE(copy.UseMeshMaterials());
  EXPECT_TRUE(copy.OverlaySkeleton());
  EXPECT_TRUE(copy.TolerateMissingTextures);
  EXPECT_EQ(copy.AutoCentering, (TMeshAutoCenterings{macCenterZ}));
  EXPECT_TRUE(BitsEqual(copy.Position(), TVector4f{4, 5, 6, 1}));
  ASSERT_EQ(copy.MeshObjects().Count(), 1);
  // The copy must be deep: a different object with the same archive, whose owner list is the
  // copy's own. Sharing the object would tie two meshes to one lifetime.
  EXPECT_NE(copy.MeshObjects().Items(0), source.MeshObjects().Items(0));
  EXPECT_EQ(copy.MeshObjects().Items(0)->SaveToString(), source.MeshObjects().Items(0)->SaveToString());
  EXPECT_EQ(copy.MeshObjects().Items(0)->OwnerList(), &copy.MeshObjects());
  EXPECT_EQ(copy.MeshSkeleton().RootBoneList().Count(), 1);
  EXPECT_EQ(copy.MeshSkeleton().PoseFrames().Count(), 1);
  // The back pointer must not be copied along with the skeleton, or the copy's skeleton would
  // refer to the source mesh.
  EXPECT_EQ(copy.MeshSkeleton().OwnerMesh, &copy);

  // The copy registered with the library as the setter does.
  TGLBaseMesh* const holders[] = {&source, &copy};
  {
    TGLMaterialLibrary moved;
    for (TGLBaseMesh* holder : holders) holder->SetMaterialLibrary(&moved);
  }
  for (TGLBaseMesh* holder : holders) EXPECT_EQ(holder->MaterialLibrary(), nullptr);
}

// --- Rendering on a real context -----------------------------------------------------------------

constexpr int Size = 64;
const TPixel Black{0, 0, 0, 255}, White{255, 255, 255, 255}, Red{255, 0, 0, 255}, Green{0, 255, 0, 255};

// OpenGL reports a depth of 1 when nothing has been pushed, so 1 after a rendering means that
// every push had its pop.
GLint ModelViewDepth() {
  GLint depth = 0;
  glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
  return depth;
}

// A material whose texture is one colour, replacing the fragment's.
TGLLibMaterial& AddColourMaterial(TGLMaterialLibrary& library, const std::string& name, TColor32 colour) {
  TGLLibMaterial& material = library.Materials.Add(name);
  TGLTexture& texture = material.Material.Texture();
  texture.SetDisabled(false);
  // In replace mode the pixel takes the texture's colour whatever the current colour is, so the
  // tests can compare exact values. Nearest filtering needs no mipmaps, without which the default
  // minifying filter would leave the texture incomplete.
  texture.SetTextureMode(tmReplace);
  texture.SetMinFilter(miNearest);
  texture.SetMagFilter(maNearest);
  texture.Image().Picture() = TBitmap(2, 2, TPixelFormat::RGB8, colour);
  // The picture was replaced through a reference, so the image is told of the change explicitly.
  texture.Image().NotifyChange();
  return material;
}

// A base mesh that records what the render context held while its geometry was issued.
class TProbeMesh : public TGLBaseMesh {
public:
  bool UnitReserved = false;
  TGLMaterialLibrary* ActiveLibrary = nullptr;
  int Prepared = 0;
  bool Fail = false;
  // With a display list this runs when the list is built, not when it is replayed, so the recorded
  // values belong to the last time geometry was issued. A failure is thrown after recording and
  // before anything is drawn.
  void DrawGeometry(TRenderContextInfo& rc) override {
    UnitReserved = rc.TexCoordRouter.IsReserved(1);
    ActiveLibrary = rc.ActiveMaterialLibrary;
    if (Fail) throw Exception("drawing failed");
    TGLBaseMesh::DrawGeometry(rc);
  }
  void PrepareDrawResources(TRenderContextInfo& rc) override {
    ++Prepared;
    TGLBaseMesh::PrepareDrawResources(rc);
  }
};

// The square from (16, 16) to (48, 48) pixels, counter-clockwise on screen: face group "red"
// is the triangle A B C, face group "green" the triangle A C D.
class BaseMeshDrawing : public ::testing::Test {
protected:
  void SetUp() override {
    gl.SetPixelProjection();
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    // With lighting off and white as the current colour, a group drawn without a material comes
    // out white, which tells it apart from red, green and the black background.
    glColor4f(1, 1, 1, 1);
    AddColourMaterial(library, "red", {255, 0, 0, 255});
    AddColourMaterial(library, "green", {0, 255, 0, 255});
    mesh = &scene.Objects().AddNewChild<TProbeMesh>();
    BuildSquare(*mesh);
    mesh->SetMaterialLibrary(&library);
  }
  // OpenGL keeps an error until it is asked for, so this one check also catches errors raised
  // earlier in the test body.
  void TearDown() override { EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)); }

  static void BuildSquare(TGLBaseMesh& target) {
    auto* object = new TMeshObject(target.MeshObjects());
    object->SetDrawMode(mdmFaceGroups);
    const float corners[4][2] = {{16, 16}, {48, 16}, {48, 48}, {16, 48}};
    for (const auto& c : corners) {
      object->VertexList().Add(c[0], c[1], 0);
      object->NormalList().Add(0, 0, 1);
      object->TexCoordList().Add(0.5f, 0.5f, 0);
    }
    // The two triangles share the diagonal from (16, 16) to (48, 48). "red" covers the side where
    // x is greater than y, "green" the other; the sample pixels (42, 22) and (22, 42) lie well
    // inside each.
    const std::pair<const char*, std::array<int, 3>> groups[] = {{"red", {0, 1, 2}}, {"green", {0, 2, 3}}};
    for (const auto& [label, corners] : groups) {
      auto* group = new TFGVertexIndexList(object->FaceGroupList());
      group->SetMaterialLabel(label);
      for (int i : corners) group->AddVertexIndex(i);
    }
  }

  TFaceGroup& Group(int index) { return *mesh->MeshObjects().Items(0)->FaceGroupList().Items(index); }

  void Render() {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    scene.RenderScene(rc);
  }
  TPixel InRed() const { return gl.Pixel(42, 22); }
  TPixel InGreen() const { return gl.Pixel(22, 42); }

  // The order of the members matters: they are destroyed from the last to the first, so the scene
  // and its mesh go before the library they use, and the context goes last.
  TOffscreenGL gl{Size, Size};
  TRenderContextInfo rc;
  TGLMaterialLibrary library;
  TScene scene;
  TProbeMesh* mesh = nullptr;
};

TEST_F(BaseMeshDrawing, MaterialsAreResolvedByTheFirstRenderingAndForgottenOnStructureChange) {
  EXPECT_FALSE(mesh->MaterialsResolved());
  EXPECT_EQ(Group(0).ResolvedMaterial(), nullptr);
  Render();
  EXPECT_TRUE(mesh->MaterialsResolved());
  EXPECT_EQ(Group(0).ResolvedMaterial(), library.FindMaterial("red"));
  EXPECT_EQ(Group(1).ResolvedMaterial(), library.FindMaterial("green"));
  EXPECT_EQ(InRed(), Red) << PixelText(InRed());
  EXPECT_EQ(InGreen(), Green) << PixelText(InGreen());
  EXPECT_EQ(gl.Pixel(4, 4), Black);
  EXPECT_EQ(mesh->ActiveLibrary, &library);
  EXPECT_EQ(rc.ActiveMaterialLibrary, nullptr);  // only while the mesh draws

  // Resolved references are kept: a renamed material still draws its group (no lookup runs),
  // until a structure change makes the next rendering look the names up again.
  library.FindMaterial("green")->Name = "lime";
  mesh->NotifyChanged();
  Render();
  EXPECT_EQ(Group(1).ResolvedMaterial(), library.FindMaterial("lime"));
  EXPECT_EQ(InGreen(), Green) << PixelText(InGreen());
  mesh->NotifyStructureChange();
  EXPECT_FALSE(mesh->MaterialsResolved());
  Render();
  EXPECT_TRUE(mesh->MaterialsResolved());
  // No material is called "green" any more, so the new lookup finds none. The red group is looked
  // up again as well and must come out unchanged.
  EXPECT_EQ(Group(1).ResolvedMaterial(), nullptr);
  EXPECT_EQ(InGreen(), White) << PixelText(InGreen());  // drawn without a material
  EXPECT_EQ(InRed(), Red) << PixelText(InRed());
}

TEST_F(BaseMeshDrawing, WithoutMeshMaterialsOrLibraryNothingIsLookedUp) {
  mesh->SetUseMeshMaterials(false);
  Render();
  EXPECT_FALSE(mesh->MaterialsResolved());
  EXPECT_EQ(mesh->ActiveLibrary, nullptr);
  EXPECT_EQ(InRed(), White) << PixelText(InRed());

  mesh->SetUseMeshMaterials(true);
  // Switching mesh materials back on is enough: the next rendering resolves the names again
  // without a separate structure change.
  Render();
  EXPECT_EQ(InRed(), Red) << PixelText(InRed());
  // Without a library the next frame draws without materials.
  mesh->SetMaterialLibrary(nullptr);
  Render();
  // Rendering without a library skips the lookup, so the flag stays false. Calling
  // ResolveMaterials directly would set it.
  EXPECT_FALSE(mesh->MaterialsResolved());
  EXPECT_EQ(InRed(), White) << PixelText(InRed());
}

TEST_F(BaseMeshDrawing, DestroyedLibraryIsDroppedBeforeTheNextFrame) {
  auto owned = std::make_unique<TGLMaterialLibrary>();
  AddColourMaterial(*owned, "red", {255, 0, 0, 255});
  mesh->SetMaterialLibrary(owned.get());
  Render();
  EXPECT_EQ(InRed(), Red) << PixelText(InRed());
  owned.reset();
  EXPECT_EQ(mesh->MaterialLibrary(), nullptr);
  // This frame must be drawn anew. Replaying a display list from the first frame would still refer
  // to the destroyed library's texture.
  Render();
  EXPECT_EQ(InRed(), White) << PixelText(InRed());
}

TEST_F(BaseMeshDrawing, InvertedNormalsSwapTheWindingForTheMeshAlone) {
  glEnable(GL_CULL_FACE);
  rc.BufferFaceCulling = true;  // the mesh's own material culls back faces
  // The child covers the same pixels as its parent, so what shows at a sample pixel tells which of
  // the two was drawn.
  auto& child = mesh->AddNewChild<TGLBaseMesh>();
  BuildSquare(child);
  child.SetUseMeshMaterials(false);  // draws white where visible
  mesh->SetNormalsOrientation(mnoInvert);
  Render();
  // The inverted mesh's counter-clockwise square is a back face: culled. Its child draws with the
  // normal winding, white.
  EXPECT_EQ(InRed(), White) << PixelText(InRed());
  // Asked of OpenGL itself and not of the tracked state: a winding left inverted would make
  // objects drawn later lose their front faces.
  GLint frontFace = 0;
  glGetIntegerv(GL_FRONT_FACE, &frontFace);
  EXPECT_EQ(frontFace, GL_CCW);

  mesh->RemoveChild(child);  // freed at the end of the statement
  Render();
  // With the child gone the pixel is black, which proves that the inverted square was culled and
  // not merely covered. The reference to the child is no longer valid here.
  EXPECT_EQ(InRed(), Black) << PixelText(InRed());
  mesh->SetNormalsOrientation(mnoDefault);
  Render();
  EXPECT_EQ(InRed(), Red) << PixelText(InRed());
}

TEST_F(BaseMeshDrawing, LightmapLibraryReservesTextureUnitOneWhileTheMeshDraws) {
  TGLMaterialLibrary lightmaps;
  mesh->SetLightmapLibrary(&lightmaps);
  Render();
  EXPECT_TRUE(mesh->UnitReserved);
  EXPECT_FALSE(rc.TexCoordRouter.IsReserved(1));
  // Unlike the active material library, the lightmap library stays set in the render context after
  // the frame.
  EXPECT_EQ(rc.ActiveLightmapLibrary, &lightmaps);
  mesh->SetLightmapLibrary(nullptr);
  Render();
  // The value is recorded only when geometry is issued, so this also shows that removing the
  // library made the mesh draw anew.
  EXPECT_FALSE(mesh->UnitReserved);
}

TEST_F(BaseMeshDrawing, ShapeOnlyPassesDrawWithoutMaterials) {
  // The mesh has a library and uses its materials, so the pass flag alone has to keep the lookup
  // from running and the library from becoming active.
  rc.SkipMaterials = true;
  Render();
  EXPECT_EQ(mesh->ActiveLibrary, nullptr);
  EXPECT_FALSE(mesh->MaterialsResolved());
}

TEST_F(BaseMeshDrawing, DisplayListIsBuiltOnceAndResourcesArePreparedBeforeIt) {
  Render();
  Render();
  EXPECT_TRUE(mesh->HasListHandle());
  EXPECT_EQ(mesh->Prepared, 1);  // only while no list existed
  EXPECT_EQ(InRed(), Red) << PixelText(InRed());
  mesh->IncludeStyle(osDrawDirectly);
  Render();
  EXPECT_EQ(mesh->Prepared, 1);
  // Releasing the resources drops the display list. Once direct drawing is off again, the next
  // frame has to prepare and build anew, which brings the count to 2.
  mesh->ReleaseGLResources();
  mesh->ExcludeStyle(osDrawDirectly);
  Render();
  EXPECT_EQ(mesh->Prepared, 2);
  EXPECT_EQ(InRed(), Red) << PixelText(InRed());
}

TEST_F(BaseMeshDrawing, FailuresPassOutAndLeaveTheContextAsItWas) {
  TGLMaterialLibrary lightmaps;
  // The lightmap library and the inverted normals make the rendering reserve unit 1 and swap the
  // winding before the failure. Without them the checks afterwards would have nothing to see
  // restored.
  mesh->SetLightmapLibrary(&lightmaps);
  mesh->SetNormalsOrientation(mnoInvert);
  mesh->IncludeStyle(osDrawDirectly);
  mesh->Fail = true;
  try {
    Render();
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "drawing failed");
  }
  EXPECT_FALSE(rc.TexCoordRouter.IsReserved(1));
  EXPECT_EQ(rc.ActiveMaterialLibrary, nullptr);
  EXPECT_EQ(rc.GLStates.FrontFace(), fwCounterClockWise);
  // The mesh's matrix has to be popped while the exception passes through; otherwise each failed
  // frame would leave one more on the stack.
  EXPECT_EQ(ModelViewDepth(), 1);

  mesh->Fail = false;
  // The number 5 stands for no orientation the mesh accepts, so this time the error comes from the
  // mesh's own rendering and not from the probe. The same state has to be restored on that path.
  mesh->SetNormalsOrientation(static_cast<TMeshNormalsOrientation>(5));
  try {
    Render();
    FAIL() << "no error";
  } catch (const EAssertionFailed& e) {
    EXPECT_TRUE(std::regex_match(e.Message(), std::regex(R"(Assertion failure \(Source\\Scene\\BaseMesh, line \d+\))")))
        << e.Message();
  }
  EXPECT_FALSE(rc.TexCoordRouter.IsReserved(1));
  EXPECT_EQ(rc.GLStates.FrontFace(), fwCounterClockWise);
  EXPECT_EQ(ModelViewDepth(), 1);
}

}  // namespace
