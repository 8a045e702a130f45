// Mesh objects and face groups drawn on a real offscreen OpenGL context.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Mesh/MeshObject.h"
#include "Platform/Errors.h"
#include "Platform/GLExtensions.h"
#include "Platform/MaterialLibrary.h"
#include "Platform/RenderContext.h"
#include "Scene/MeshDrawing.h"
#include "support/OffscreenGL.h"

namespace {

using TPixel = std::array<std::uint8_t, 4>;

// Side of the offscreen surface in pixels. The square and the three probe points lie within 0 to
// 63, so a probe reads a real pixel.
constexpr int Size = 64;
// Read-backs as 8-bit red, green, blue and alpha. Black is what SetUp clears to and White is the
// current colour it leaves, so an uncoloured mesh that draws shows up as White.
const TPixel Black{0, 0, 0, 255};
const TPixel White{255, 255, 255, 255};
const TPixel Magenta{255, 0, 255, 255};

// The square from (16, 16) to (48, 48) in window pixels: corners A, B, C, D counter-clockwise.
const TAffine3f A{16, 16, 0}, B{48, 16, 0}, C{48, 48, 0}, D{16, 48, 0};
// Window pixels inside the triangle A B C, inside A C D, and outside the square.
constexpr int InABC[2] = {42, 22}, InACD[2] = {22, 42}, Outside[2] = {6, 6};

// Records what happens while a mesh draws: material applications and the groups drawn.
std::vector<std::string> journal;

// A material that journals its applications and draws everything in `passes` passes.
class TJournalMaterial : public TGLLibMaterial {
public:
  TJournalMaterial(std::string name, int passes) : TGLLibMaterial(std::move(name)), passes_(passes) {}

  // Restarts the pass countdown, so a material applied again later in the same drawing gets its
  // full number of passes once more.
  void ApplyMaterial(TRenderContextInfo& rc) override {
    journal.push_back("apply " + Name);
    passesLeft_ = passes_;
    TGLLibMaterial::ApplyMaterial(rc);
  }
  // Returning true asks the drawing for another pass. With passes_ = 2 the first call counts down
  // to 1 and returns true; the second reaches 0 and goes on to the base class. The base unapply
  // thus runs once per application, on the last pass, which keeps it paired with the base apply.
  bool UnapplyMaterial(TRenderContextInfo& rc) override {
    journal.push_back("unapply " + Name);
    if (--passesLeft_ > 0) return true;
    return TGLLibMaterial::UnapplyMaterial(rc);
  }

private:
  int passes_;
  int passesLeft_ = 0;
};

// A vertex-index group with a name for the journal.
class TJournalGroup : public TFGVertexIndexList {
public:
  // Handing the list to the base constructor enters the group into it, so tests create groups with
  // new and keep no pointer for deletion.
  TJournalGroup(TFaceGroups& groups, std::string name) : TFGVertexIndexList(groups), Name(std::move(name)) {}
  const std::string Name;
};

// The drawing, journalling the name of each named group it draws.
class TJournalDrawing : public TMeshDrawing {
public:
  using TMeshDrawing::Draw;
  // The name is written before the base class draws, so the journal gives the order in which
  // groups are reached, including groups that have no indices. The using declaration above keeps
  // the mesh and list overloads visible, which this override would otherwise hide.
  void Draw(TFaceGroup& group, TRenderContextInfo& rc) override {
    if (const auto* named = dynamic_cast<const TJournalGroup*>(&group)) journal.push_back(named->Name);
    TMeshDrawing::Draw(group, rc);
  }
};

// Vertex indices 0 to 3 stand for A, B, C, D in that order; the index lists in the tests rely on
// it. The normals point along +z, which is also the light direction in the colour material test.
void AddSquareVertices(TMeshObject& mesh) {
  for (const TAffine3f& v : {A, B, C, D}) {
    mesh.VertexList().Add(v);
    mesh.NormalList().Add(0, 0, 1);
  }
}

// Gives one colour to each vertex present at the time of the call, so the vertices must be added
// first. The equal counts matter: a colour list of another length does not switch colour material
// on.
void SetColours(TMeshObject& mesh, TVector4f colour) {
  mesh.ColorList().Clear();
  for (int i = 0; i < mesh.VertexList().Count(); ++i) mesh.ColorList().Add(colour);
}

// Appends a group of the given kind to the mesh and returns it, so that a caller can chain a
// setter such as SetLightmapSlot or add corners afterwards. An empty index list is allowed for
// kinds filled through AddCorner.
template <class Group>
Group& AddGroup(TMeshObject& mesh, TFaceGroupPrimitive primitive, std::initializer_list<int> indices) {
  auto* group = new Group(mesh.FaceGroupList());
  group->SetPrimitive(primitive);
  for (int i : indices) group->AddVertexIndex(i);
  return *group;
}

// Compared before and after a drawing to show that each attribute push was matched by a pop.
GLint AttribStackDepth() {
  GLint depth = 0;
  glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &depth);
  return depth;
}

class MeshDrawing : public ::testing::Test {
protected:
  // Also called by the table-driven tests at the start of each case, so it has to bring back
  // everything a previous drawing could have changed, not just the initial state.
  void SetUp() override {
    // The journal lives at namespace scope and would otherwise carry entries over from the
    // preceding test.
    journal.clear();
    gl.SetPixelProjection();
    // Without lighting the vertex or current colour reaches the pixel unchanged, which allows
    // exact comparisons.
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    // OpenGL leaves the current colour undefined after drawing with an enabled colour array, so
    // white has to be set again before the next uncoloured mesh.
    glColor4f(1, 1, 1, 1);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }

  TPixel At(const int (&xy)[2]) const { return gl.Pixel(xy[0], xy[1]); }

  // Every client array the drawing may have used is off again and no error is pending.
  static void ExpectCleanState() {
    EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
    EXPECT_FALSE(glIsEnabled(GL_NORMAL_ARRAY));
    EXPECT_FALSE(glIsEnabled(GL_COLOR_ARRAY));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
    // OpenGL keeps an error flag until it is read, so this also catches an error raised by an
    // earlier call in the test.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }

  // Declared first, so the context exists before the library and the drawing are constructed and
  // is destroyed after them, while textures held by the library's materials may still need it.
  TOffscreenGL gl{Size, Size};
  TRenderContextInfo rc;
  TGLMaterialLibrary library;
  TJournalDrawing drawing;
};

}  // namespace

// Each draw mode and face-group kind fills the square; with a colour per vertex the colours
// drive the pixels, otherwise the current colour (white) does.
TEST_F(MeshDrawing, EveryModeAndKindFillsTheSquare) {
  // One way to build the square and the colour both of its triangles must show; the text names the
  // failing case in the trace.
  struct Case {
    const char* what;
    std::function<void(TMeshObject&)> build;
    TPixel expected;
  };
  const TVector4f magenta{1, 0, 1, 1};
  const Case cases[] = {
      {"triangles",
       [&](TMeshObject& m) {
         // No draw mode is set and no group is added: the default mode takes each three
         // consecutive vertices as a triangle, so A and C are written out twice.
         for (const TAffine3f& v : {A, B, C, A, C, D}) m.VertexList().Add(v);
         SetColours(m, magenta);
       },
       Magenta},
      {"triangle strip",
       [&](TMeshObject& m) {
         // A strip reuses the last two vertices, so the order A, B, D, C gives the triangles A B D
         // and B D C. In the order A, B, C, D the two triangles would overlap and leave part of
         // the square empty.
         for (const TAffine3f& v : {A, B, D, C}) m.VertexList().Add(v);
         m.SetDrawMode(mdmTriangleStrip);
       },
       White},
      {"vertex indices, triangles",
       [&](TMeshObject& m) {
         AddSquareVertices(m);
         SetColours(m, magenta);
         m.SetDrawMode(mdmFaceGroups);
         AddGroup<TFGVertexIndexList>(m, fgpTriangles, {0, 1, 2, 0, 2, 3});
       },
       Magenta},
      {"vertex indices, triangles alt",
       [&](TMeshObject& m) {
         AddSquareVertices(m);
         m.SetDrawMode(mdmFaceGroups);
         AddGroup<TFGVertexIndexList>(m, fgpTrianglesAlt, {0, 1, 2, 0, 2, 3});
       },
       White},
      {"vertex indices, strip",
       [&](TMeshObject& m) {
         AddSquareVertices(m);
         SetColours(m, magenta);
         m.SetDrawMode(mdmFaceGroups);
         // Strip order again, this time through the indices: 3 before 2 means D before C.
         AddGroup<TFGVertexIndexList>(m, fgpTriangleStrip, {0, 1, 3, 2});
       },
       Magenta},
      {"vertex indices, fan",
       [&](TMeshObject& m) {
         AddSquareVertices(m);
         m.SetDrawMode(mdmFaceGroups);
         AddGroup<TFGVertexIndexList>(m, fgpTriangleFan, {0, 1, 2, 3});
       },
       White},
      {"vertex indices, quads",
       [&](TMeshObject& m) {
         AddSquareVertices(m);
         SetColours(m, magenta);
         m.SetDrawMode(mdmFaceGroups);
         AddGroup<TFGVertexIndexList>(m, fgpQuads, {0, 1, 2, 3});
       },
       Magenta},
      {"vertex, normal and texture indices (immediate mode, no colours sent)",
       [&](TMeshObject& m) {
         AddSquareVertices(m);
         for (int i = 0; i < 4; ++i) m.TexCoordList().Add(0, 0, 0);
         m.SetDrawMode(mdmFaceGroups);
         auto& group = AddGroup<TFGVertexNormalTexIndexList>(m, fgpTriangleFan, {});
         // The three indices of a corner differ on purpose: the normal stays at 0 while the
         // texture index runs 3, 2, 1, 0. Only the vertex index decides the position, so mixing up
         // the lists would distort the square.
         for (int i : {0, 1, 2, 3}) group.AddCorner(i, 0, 3 - i);
       },
       White},
      {"vertex, normal and texture indices with the vertices' colours",
       [&](TMeshObject& m) {
         AddSquareVertices(m);
         SetColours(m, magenta);
         m.SetDrawMode(mdmFaceGroups);
         auto& group = AddGroup<TFGVertexColourNormalTexIndexList>(m, fgpTriangleFan, {});
         for (int i : {0, 1, 2, 3}) group.AddCorner(i, i, i);
       },
       Magenta},
      {"vertex indices alone in a list that could name normals and textures (drawn from the arrays)",
       [&](TMeshObject& m) {
         AddSquareVertices(m);
         m.SetDrawMode(mdmFaceGroups);
         AddGroup<TFGVertexNormalTexIndexList>(m, fgpTriangles, {0, 1, 2, 0, 2, 3});
       },
       White},
      {"vertex indices with corner texture coordinates",
       [&](TMeshObject& m) {
         AddSquareVertices(m);
         SetColours(m, magenta);
         m.SetDrawMode(mdmFaceGroups);
         auto& group = AddGroup<TFGIndexTexCoordList>(m, fgpTriangles, {0, 1, 2, 0, 2, 3});
         // This kind holds one texture coordinate per corner, not per vertex: six for the six
         // indices, although the mesh has four vertices.
         for (int i = 0; i < 6; ++i) group.CornerTexCoords().Add(0.5f, 0.5f, 0);
       },
       Magenta},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the picture left by the previous case; without this a case that draws nothing could
    // pass on old pixels.
    SetUp();
    TMeshObject mesh;
    c.build(mesh);
    drawing.Draw(mesh, rc);
    EXPECT_EQ(At(InABC), c.expected) << PixelText(At(InABC));
    EXPECT_EQ(At(InACD), c.expected) << PixelText(At(InACD));
    // A pixel outside the square shows that the mesh did not spill over, which the two inner
    // probes cannot tell.
    EXPECT_EQ(At(Outside), Black) << PixelText(At(Outside));
    ExpectCleanState();
  }
}

// Without the optional extensions the same drawing takes the plain paths.
TEST_F(MeshDrawing, DrawsWithoutTheOptionalExtensions) {
  // Stays in scope until the test ends, so the drawing below sees a set of extensions with nothing
  // available.
  TExtensionsOverride none{TGLExtensions{}};
  TMeshObject mesh;
  AddSquareVertices(mesh);
  mesh.LightmapCoordList().SetCount(4);
  mesh.SetDrawMode(mdmFaceGroups);
  // The slot is set although no material was added to the library. If the slot were looked up, it
  // would lie beyond the library and raise an assertion, so the drawing succeeding shows that it
  // is left alone.
  AddGroup<TFGVertexIndexList>(mesh, fgpQuads, {0, 1, 2, 3}).SetLightmapSlot(0);
  rc.ActiveLightmapLibrary = &library;  // no multitexturing: no lightmap is selected
  drawing.Draw(mesh, rc);
  EXPECT_EQ(At(InABC), White);
  ExpectCleanState();
}

// Five vertices hold one whole triangle, A B C. The remaining D and A do not make a second one and
// are dropped, so the other half of the square stays black.
TEST_F(MeshDrawing, FiveVerticesAsTrianglesDrawOneTriangle) {
  TMeshObject mesh;
  for (const TAffine3f& v : {A, B, C, D, A}) mesh.VertexList().Add(v);
  drawing.Draw(mesh, rc);
  EXPECT_EQ(At(InABC), White);
  EXPECT_EQ(At(InACD), Black);
  ExpectCleanState();
}

// A colour per vertex switches colour material on for the drawing (ambient and diffuse follow
// the colours), resets the material colours, and pops the switch again afterwards.
TEST_F(MeshDrawing, ColourMaterialIsPushedAndPopped) {
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  // A light position with a fourth component of 0 is a direction. It matches the normals (0, 0,
  // 1), so the diffuse term is at its full value.
  const float towardsViewer[4] = {0, 0, 1, 0}, full[4] = {1, 1, 1, 1}, none[4] = {0, 0, 0, 1};
  glLightfv(GL_LIGHT0, GL_POSITION, towardsViewer);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, full);
  // Removes the default global ambient light, leaving diffuse colour plus emission as the whole
  // result.
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, none);
  const float blueEmission[4] = {0, 0, 1, 1};
  // A visible leftover: if the drawing did not reset the emission, the red square would come out
  // as (255, 0, 255).
  glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, blueEmission);
  const GLint depth = AttribStackDepth();

  TMeshObject mesh;
  AddSquareVertices(mesh);
  mesh.SetDrawMode(mdmFaceGroups);
  AddGroup<TFGVertexIndexList>(mesh, fgpQuads, {0, 1, 2, 3});
  SetColours(mesh, {1, 0, 0, 1});
  drawing.Draw(mesh, rc);
  // Red from the colours through colour material; the blue emission was reset to black.
  EXPECT_EQ(At(InABC), (TPixel{255, 0, 0, 255})) << PixelText(At(InABC));
  EXPECT_FALSE(glIsEnabled(GL_COLOR_MATERIAL));
  EXPECT_EQ(AttribStackDepth(), depth);
  // Popping brings back the colour material switch but not the material colours, so the reset
  // emission is still black after the drawing.
  float emission[4];
  glGetMaterialfv(GL_FRONT, GL_EMISSION, emission);
  EXPECT_EQ(emission[2], 0.0f);

  // Colours that do not match the vertices: no colour material, so the material set here is
  // lit, not the red colours.
  mesh.ColorList().SetCount(5);
  // 0.4 of 255 is 102, the value expected in the three colour channels below.
  const float grey[4] = {0.4f, 0.4f, 0.4f, 1};
  glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, grey);
  drawing.Draw(mesh, rc);
  EXPECT_EQ(At(InABC), (TPixel{102, 102, 102, 255})) << PixelText(At(InABC));
  EXPECT_EQ(AttribStackDepth(), depth);

  // No vertices and no colours: 0 = 0, so the switch is pushed and popped around nothing.
  TMeshObject empty;
  drawing.Draw(empty, rc);
  EXPECT_FALSE(glIsEnabled(GL_COLOR_MATERIAL));
  EXPECT_EQ(AttribStackDepth(), depth);
  ExpectCleanState();
}

// In list order a material is applied once per run of neighbouring groups that share it; with
// grouping by material, once for all of its groups.
TEST_F(MeshDrawing, MaterialRunsAndMaterialGroups) {
  auto& m1 = static_cast<TJournalMaterial&>(library.Materials.Add(std::make_unique<TJournalMaterial>("m1", 1)));
  auto& m2 = static_cast<TJournalMaterial&>(library.Materials.Add(std::make_unique<TJournalMaterial>("m2", 1)));
  (void)m1, (void)m2;
  TMeshObject mesh;
  AddSquareVertices(mesh);
  mesh.SetDrawMode(mdmFaceGroups);
  // A and C share m1 but B stands between them, so list order has to apply m1 twice.
  const std::pair<const char*, const char*> groups[] = {{"A", "m1"}, {"B", "m2"}, {"C", "m1"}, {"plain", ""}};
  for (const auto& [name, material] : groups) {
    auto* group = new TJournalGroup(mesh.FaceGroupList(), name);
    group->SetMaterialLabel(material);
  }
  // Adds the indices 0, 1, 2 to A. The other groups stay empty and appear in the journal without
  // touching pixels.
  static_cast<TFGVertexIndexList*>(mesh.FaceGroupList().Items(0))->VertexIndexList().AddSerie(0, 1, 3);
  // Turns the labels into materials of the library. The context needs the active library as well,
  // or the groups draw without any material.
  mesh.ResolveMaterials(&library);
  rc.ActiveMaterialLibrary = &library;

  drawing.Draw(mesh, rc);
  EXPECT_EQ(journal, (std::vector<std::string>{"apply m1", "A", "unapply m1", "apply m2", "B", "unapply m2", "apply m1",
                                               "C", "unapply m1", "plain"}));
  EXPECT_EQ(At(InABC), White);  // group A's triangle, drawn for real

  journal.clear();
  mesh.SetRenderOptions({mroGroupByMaterial});
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);  // a fresh pass number each time: every group draws again
    drawing.Draw(mesh, rc);
    EXPECT_EQ(journal,
              (std::vector<std::string>{"apply m1", "A", "C", "unapply m1", "apply m2", "B", "unapply m2", "plain"}));
    // Without this the second round would be compared with the entries of both rounds.
    journal.clear();
  }
  ExpectCleanState();
}

TEST_F(MeshDrawing, TwoPassMaterialsDrawTheirGroupsInBothPasses) {
  library.Materials.Add(std::make_unique<TJournalMaterial>("twice", 2));
  library.Materials.Add(std::make_unique<TJournalMaterial>("once", 1));
  TMeshObject mesh;
  AddSquareVertices(mesh);
  mesh.SetDrawMode(mdmFaceGroups);
  // A and B form a run with a two-pass material, C interrupts it and D uses the same material
  // again.
  const std::pair<const char*, const char*> groups[] = {{"A", "twice"}, {"B", "twice"}, {"C", "once"}, {"D", "twice"}};
  for (const auto& [name, material] : groups)
    (new TJournalGroup(mesh.FaceGroupList(), name))->SetMaterialLabel(material);
  mesh.ResolveMaterials(&library);
  rc.ActiveMaterialLibrary = &library;

  // For the run A, B the first unapply returns true and both groups are drawn again; the second
  // returns false and ends the run. The material is not applied anew between the passes, so the
  // journal has one apply and two unapplies per run.
  drawing.Draw(mesh, rc);
  EXPECT_EQ(journal,
            (std::vector<std::string>{"apply twice", "A", "B", "unapply twice", "A", "B", "unapply twice", "apply once",
                                      "C", "unapply once", "apply twice", "D", "unapply twice", "D", "unapply twice"}));
  journal.clear();
  // Grouping moves D into the first run, so each of the two passes draws A, B and D before C gets
  // its turn.
  mesh.SetRenderOptions({mroGroupByMaterial});
  drawing.Draw(mesh, rc);
  EXPECT_EQ(journal, (std::vector<std::string>{"apply twice", "A", "B", "D", "unapply twice", "A", "B", "D",
                                               "unapply twice", "apply once", "C", "unapply once"}));
}

// The labels are resolved, but the context has no active material library, so no apply or unapply
// reaches the journal.
TEST_F(MeshDrawing, WithoutALibraryGroupsDrawInOrderAndCullingIsLeftAlone) {
  library.Materials.Add(std::make_unique<TJournalMaterial>("m1", 1));
  TMeshObject mesh;
  AddSquareVertices(mesh);
  mesh.SetDrawMode(mdmFaceGroups);
  for (const char* name : {"A", "B"}) (new TJournalGroup(mesh.FaceGroupList(), name))->SetMaterialLabel("m1");
  mesh.ResolveMaterials(&library);
  rc.BufferFaceCulling = false;
  // Culling is on while the buffer setting says off. If the drawing restored the buffer setting
  // here too, culling would be off at the end.
  rc.StateCache.Enable(stCullFace);
  drawing.Draw(mesh, rc);
  EXPECT_EQ(journal, (std::vector<std::string>{"A", "B"}));
  EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
}

// Materials may switch culling; after the groups it is the viewer's setting again.
TEST_F(MeshDrawing, CullingIsPutBackToTheBufferSetting) {
  struct Case {
    bool bufferCulling;
    TFaceCulling materialCulling;
  };
  // In both cases the material asks for the opposite of the buffer setting, so a drawing that left
  // the material's choice in place would fail.
  for (const Case c : {Case{false, fcCull}, Case{true, fcNoCull}}) {
    SCOPED_TRACE(c.bufferCulling);
    // Declared before the mesh and therefore destroyed after it, since the mesh's groups refer to
    // its materials.
    TGLMaterialLibrary materials;
    materials.Materials.Add("m").Material.FaceCulling = c.materialCulling;
    TMeshObject mesh;
    AddSquareVertices(mesh);
    mesh.SetDrawMode(mdmFaceGroups);
    AddGroup<TFGVertexIndexList>(mesh, fgpQuads, {0, 1, 2, 3}).SetMaterialLabel("m");
    mesh.ResolveMaterials(&materials);
    TRenderContextInfo context;
    context.ActiveMaterialLibrary = &materials;
    context.BufferFaceCulling = c.bufferCulling;
    drawing.Draw(mesh, context);
    EXPECT_EQ(static_cast<bool>(glIsEnabled(GL_CULL_FACE)), c.bufferCulling);
    // OpenGL and the state cache are checked separately, because the two have to agree after the
    // drawing.
    EXPECT_EQ(context.StateCache.IsEnabled(stCullFace), c.bufferCulling);
  }
}

// A group's lightmap is bound on texture unit 1 and modulates the colour; afterwards the
// unit is off again.
TEST_F(MeshDrawing, LightmapOnTextureUnitOne) {
  // Without multitexturing no lightmap is selected, and the green pixel below could not appear.
  ASSERT_TRUE(GLExtensions().ARB_multitexture);
  TGLLibMaterial& lightmap = library.CreateTextureMaterial("lightmap", "");
  lightmap.Material.Texture().Image().Picture() = TBitmap(4, 4, TPixelFormat::RGB8, {0, 255, 0, 255});
  // The picture was replaced in place, so the image is told about it before the material is
  // prepared.
  lightmap.Material.Texture().Image().NotifyChange();
  lightmap.PrepareMaterial();

  TMeshObject mesh;
  AddSquareVertices(mesh);
  // One coordinate per vertex. The picture is a uniform green, so the exact spot sampled does not
  // matter.
  for (int i = 0; i < 4; ++i) mesh.LightmapCoordList().Add(0.5f, 0.5f);
  mesh.SetDrawMode(mdmFaceGroups);
  AddGroup<TFGVertexIndexList>(mesh, fgpTriangles, {0, 1, 2}).SetLightmapSlot(0);
  AddGroup<TFGVertexIndexList>(mesh, fgpTriangles, {0, 2, 3});  // no lightmap: unit 1 off for it
  rc.ActiveLightmapLibrary = &library;
  drawing.Draw(mesh, rc);
  // White modulated by green: red and blue are multiplied by 0, green by 1.
  EXPECT_EQ(At(InABC), (TPixel{0, 255, 0, 255})) << PixelText(At(InABC));
  EXPECT_EQ(At(InACD), White) << PixelText(At(InACD));
  EXPECT_FALSE(mesh.LightmapUnitOn());
  // Texture enables belong to the active unit, so unit 1 has to be selected for the query and unit
  // 0 again afterwards.
  GLExtensions().ActiveTextureARB(GL_TEXTURE1_ARB);
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  GLExtensions().ActiveTextureARB(GL_TEXTURE0_ARB);
  ExpectCleanState();

  // A slot beyond the lightmap library is an assertion failure.
  static_cast<TFaceGroup*>(mesh.FaceGroupList().Items(0))->SetLightmapSlot(1);
  // The library holds one material, so slot 0 is the last valid one. The state check that follows
  // shows that the arrays are switched off when the drawing ends by an exception too.
  EXPECT_THROW(drawing.Draw(mesh, rc), EAssertionFailed);
  ExpectCleanState();
}

TEST_F(MeshDrawing, AssertionsOfTheDrawing) {
  TMeshObject mesh;
  AddSquareVertices(mesh);
  mesh.SetDrawMode(mdmFaceGroups);
  EXPECT_THROW(drawing.EnableLightmapUnit(mesh, rc), EAssertionFailed);  // arrays not bound

  auto& quads = AddGroup<TFGVertexNormalTexIndexList>(mesh, fgpQuads, {0, 1, 2, 3});
  EXPECT_THROW(drawing.Draw(mesh, rc), EAssertionFailed);  // quads in immediate mode
  // A fan is accepted in immediate mode, so the next failure comes from the length of the normal
  // indices: three against four vertex indices.
  quads.SetPrimitive(fgpTriangleFan);
  quads.NormalIndexList().AddSerie(0, 1, 3);  // shorter than the vertex indices
  EXPECT_THROW(drawing.Draw(mesh, rc), EAssertionFailed);
  // Brings the normal indices to four, which makes this group valid and leaves the group added
  // next as the one that fails.
  quads.NormalIndexList().Add(0);
  auto& corners = AddGroup<TFGIndexTexCoordList>(mesh, fgpTriangles, {0, 1, 2});
  EXPECT_THROW(drawing.Draw(mesh, rc), EAssertionFailed);  // no corner texture coordinates
  corners.CornerTexCoords().SetCount(3);
  // With three texture coordinates for three corners both groups are valid, and the mesh draws
  // normally after the earlier failures.
  drawing.Draw(mesh, rc);
  mesh.SetDrawMode(static_cast<TMeshDrawMode>(7));
  EXPECT_THROW(drawing.Draw(mesh, rc), EAssertionFailed);
  ExpectCleanState();
  EXPECT_EQ(AttribStackDepth(), 0);
}

// A kind of face group the drawing does not know is an assertion failure, not a silent skip.
TEST_F(MeshDrawing, AnUnknownKindOfFaceGroupIsAnAssertionFailure) {
  // Derives directly from the base group, so it is none of the index list kinds the drawing
  // handles.
  class TUnknownGroup : public TFaceGroup {
  public:
    using TFaceGroup::TFaceGroup;
    int CountTriangles() const override { return 0; }
  };
  TMeshObject mesh;
  AddSquareVertices(mesh);
  mesh.SetDrawMode(mdmFaceGroups);
  new TUnknownGroup(mesh.FaceGroupList());
  EXPECT_THROW(drawing.Draw(mesh, rc), EAssertionFailed);
  ExpectCleanState();
}

// Indices beyond the lists are rejected before the group draws anything, whichever kind.
TEST_F(MeshDrawing, IndicesBeyondTheListsDrawNothing) {
  // The bad index is the number that the error message must quote.
  struct Case {
    const char* what;
    std::function<void(TMeshObject&)> build;
    int badIndex;
  };
  const Case cases[] = {
      {"vertex index list, index at the vertex count",
       [](TMeshObject& m) {
         AddGroup<TFGVertexIndexList>(m, fgpTriangles, {0, 1, 4});
       },
       4},
      {"vertex index list, index beyond the shorter colour array",
       [](TMeshObject& m) {
         // Four vertices but two colours: the shortest array sets the limit, so index 2 is
         // rejected although that vertex exists.
         m.ColorList().SetCount(2);
         AddGroup<TFGVertexIndexList>(m, fgpTriangles, {0, 1, 2});
       },
       2},
      {"immediate mode, negative vertex index",
       [](TMeshObject& m) {
         AddGroup<TFGVertexNormalTexIndexList>(m, fgpTriangles, {0, -1, 2});
       },
       -1},
      {"immediate mode, texture index",
       [](TMeshObject& m) {
         m.TexCoordList().SetCount(4);
         // Vertex 0 and normal 0 are valid, which leaves the texture index 9 against four
         // coordinates as the cause.
         AddGroup<TFGVertexNormalTexIndexList>(m, fgpTriangles, {}).AddCorner(0, 0, 9);
       },
       9},
      {"corner texture coordinates, vertex index",
       [](TMeshObject& m) {
         auto& group = AddGroup<TFGIndexTexCoordList>(m, fgpTriangles, {0, 1, 5});
         // Three coordinates for three corners satisfy the length check, so the vertex index 5 is
         // what fails.
         group.CornerTexCoords().SetCount(3);
       },
       5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    TMeshObject mesh;
    AddSquareVertices(mesh);
    mesh.SetDrawMode(mdmFaceGroups);
    c.build(mesh);
    try {
      drawing.Draw(mesh, rc);
      // Reached when the drawing did not throw; it ends the whole test, so later cases are not
      // run.
      FAIL();
    } catch (const EListError& e) {
      EXPECT_EQ(e.Message(), "List index out of bounds (" + std::to_string(c.badIndex) + ")");
    }
    EXPECT_EQ(At(InABC), Black);
    ExpectCleanState();
    EXPECT_EQ(AttribStackDepth(), 0);
  }
}

TEST_F(MeshDrawing, ListDrawsAndPreparesVisibleMeshObjectsOnly) {
  TGLLibMaterial& material = library.CreateTextureMaterial("tex", "");
  material.Material.Texture().Image().Picture() = TBitmap(2, 2, TPixelFormat::RGB8, {255, 255, 0, 255});
  material.Material.Texture().Image().NotifyChange();
  TMeshObjectList list;
  auto* hidden = new TMeshObject(list);
  // The hidden mesh covers A C D and the visible one A B C, so each probe pixel answers for one of
  // them.
  for (const TAffine3f& v : {A, C, D}) hidden->VertexList().Add(v);
  hidden->SetIsVisible(false);
  auto* shown = new TMeshObject(list);
  AddSquareVertices(*shown);
  shown->SetDrawMode(mdmFaceGroups);
  AddGroup<TFGVertexIndexList>(*shown, fgpTriangles, {0, 1, 2}).SetMaterialLabel("tex");
  list.ResolveMaterials(&library);
  rc.ActiveMaterialLibrary = &library;
  drawing.PrepareForDrawing(list, rc);
  // The texture handle is already there before the first drawing, so it comes from the
  // preparation.
  EXPECT_NE(material.Material.Texture().Handle(), 0u);  // prepared through the visible mesh
  drawing.Draw(list, rc);
  EXPECT_EQ(At(InABC), (TPixel{255, 255, 0, 255})) << PixelText(At(InABC));
  EXPECT_EQ(At(InACD), Black);
  ExpectCleanState();
}
