// The figure's model text: the skeleton table, the triangle runs, the bindings and normals,
// where the face sits, and how the mesh follows every motor joint.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <numeric>
#include <regex>
#include <set>
#include <sstream>

#include "ArtworkFiles.h"
#include "Scene/Actor.h"
#include "Mesh/FaceGroup.h"
#include "Motors/MotorDispatch.h"
#include "Mesh/MeshObject.h"
#include "Skeleton/Skeleton.h"
#include "Skinning/SkeletonMeshObject.h"
#include "support/FigureSkeleton.h"
#include "support/Tolerance.h"

namespace {

const TModelText& Model() {
  static const TModelText model = ParseModelText(ReadFile(AssetsFolder() / "quodril.smd"));
  return model;
}

TAffine3f Sub(TAffine3f a, TAffine3f b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
TAffine3f Cross(TAffine3f a, TAffine3f b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Dot(TAffine3f a, TAffine3f b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float Length(TAffine3f a) { return std::sqrt(Dot(a, a)); }

void ExpectSkeletonIsTheTable(const TModelText& text) {
  const auto& table = FigureBoneTable();
  ASSERT_EQ(text.Nodes.size(), table.size());
  ASSERT_EQ(text.Frame.size(), table.size());
  const std::regex sixDecimals(R"(-?\d+\.\d{6})");
  for (std::size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(table[i].name);
    EXPECT_EQ(text.Nodes[i].Id, table[i].id);
    EXPECT_EQ(text.Nodes[i].Name, table[i].name);
    EXPECT_EQ(text.Nodes[i].Parent, table[i].parent);
    EXPECT_EQ(text.Frame[i].Id, table[i].id);
    for (int k = 0; k < 6; ++k) {
      const std::string& value = text.Frame[i].Values[k];
      SCOPED_TRACE(value);
      EXPECT_TRUE(std::regex_match(value, sixDecimals));
      // Read as the model reader reads it; the sign of a zero counts.
      const float expected = k < 3 ? table[i].position[k] : table[i].rotation[k - 3];
      EXPECT_TRUE(BitsEqual(ParseReal(value), expected));
    }
  }
}

}  // namespace

TEST(FigureModel, NodeListAndPoseAreTheSkeletonTable) { ExpectSkeletonIsTheTable(Model()); }

TEST(FigureModel, HomeAnimationIsTheSameSkeletonWithoutTriangles) {
  const std::string text = ReadFile(AssetsFolder() / "walkhm.smd");
  const TModelText animation = ParseModelText(text);
  ExpectSkeletonIsTheTable(animation);
  EXPECT_FALSE(animation.HasTriangles);
  // Word for word the model's text up to its triangles.
  const std::string model = ReadFile(AssetsFolder() / "quodril.smd");
  EXPECT_EQ(model.substr(0, text.size()), text);
  EXPECT_EQ(model.substr(text.size(), 10), "triangles\n");
}

TEST(FigureModel, HeadTrianglesComeFirstThenTheBody) {
  const auto& triangles = Model().Triangles;
  ASSERT_EQ(triangles.size(), 1596u);
  for (std::size_t i = 0; i < triangles.size(); ++i)
    ASSERT_EQ(triangles[i].Material, i < 644 ? "tolvay102.bmp" : "tolvay101.bmp") << "triangle " << i;
}

TEST(FigureModel, EveryCornerIsBoundToABoneOfTheSkeleton) {
  std::set<int> ids;
  for (const auto& node : Model().Nodes) ids.insert(node.Id);
  std::set<int> headBones;
  for (const auto& t : Model().Triangles)
    for (const auto& c : t.Corner) {
      ASSERT_TRUE(ids.count(c.Bone)) << "bone " << c.Bone;
      if (t.Material == "tolvay102.bmp") headBones.insert(c.Bone);
    }
  // The face material belongs to the head: the head bone and the crown bone above it.
  EXPECT_EQ(headBones, (std::set<int>{25, 26}));
}

// Six decimals leave each component within 5e-7 of the unit vector's, so the length of a
// written normal lies within about 1e-6 of 1; single-precision reading adds 1e-7.
TEST(FigureModel, NormalsHaveUnitLength) {
  for (const auto& t : Model().Triangles)
    for (const auto& c : t.Corner) ASSERT_NEAR(Length(c.Normal), 1.0f, 2e-6f);
}

// The viewer culls back faces: every triangle must wind counter-clockwise seen from the side
// its normals point to, and must have an area.
TEST(FigureModel, TrianglesWindTowardsTheirNormals) {
  int index = 0;
  for (const auto& t : Model().Triangles) {
    SCOPED_TRACE(index++);
    const TAffine3f face =
        Cross(Sub(t.Corner[1].Position, t.Corner[0].Position), Sub(t.Corner[2].Position, t.Corner[0].Position));
    ASSERT_GT(Length(face), 1e-3f);
    TAffine3f normals{};
    for (const auto& c : t.Corner) normals = {normals.x + c.Normal.x, normals.y + c.Normal.y, normals.z + c.Normal.z};
    ASSERT_GT(Dot(face, normals), 0);
  }
}

TEST(FigureModel, TextureCoordinatesLieInsideTheirPicture) {
  for (const auto& t : Model().Triangles)
    for (const auto& c : t.Corner) {
      ASSERT_GE(c.U, 0.0f);
      ASSERT_LE(c.U, 1.0f);
      ASSERT_GE(c.V, 0.0f);
      ASSERT_LE(c.V, 1.0f);
    }
}

// Textures are uploaded bottom row first, so v = 0 is the bottom row of the picture. The
// model point showing a face pixel is found through the head triangle whose texture
// coordinates contain it.
namespace {

struct TFacePoint {
  bool Found = false;
  TAffine3f Position, Normal;
};

TFacePoint WhereFacePixelShows(double px, double py) {
  const double u = (px + 0.5) / 256, v = 1 - (py + 0.5) / 256;
  for (const auto& t : Model().Triangles) {
    if (t.Material != "tolvay102.bmp") continue;
    const auto& a = t.Corner[0];
    const auto& b = t.Corner[1];
    const auto& c = t.Corner[2];
    const double d = (b.U - a.U) * (c.V - a.V) - (c.U - a.U) * (b.V - a.V);
    if (std::abs(d) < 1e-12) continue;
    const double s = ((u - a.U) * (c.V - a.V) - (c.U - a.U) * (v - a.V)) / d;
    const double r = ((b.U - a.U) * (v - a.V) - (u - a.U) * (b.V - a.V)) / d;
    if (s < 0 || r < 0 || s + r > 1) continue;
    auto mix = [&](TAffine3f p, TAffine3f q, TAffine3f w) {
      return TAffine3f{static_cast<float>(p.x + s * (q.x - p.x) + r * (w.x - p.x)),
                       static_cast<float>(p.y + s * (q.y - p.y) + r * (w.y - p.y)),
                       static_cast<float>(p.z + s * (q.z - p.z) + r * (w.z - p.z))};
    };
    return {true, mix(a.Position, b.Position, c.Position), mix(a.Normal, b.Normal, c.Normal)};
  }
  return {};
}

}  // namespace

TEST(FigureModel, FaceLooksForwardWithThePictureUpright) {
  // Eye centres and the mouth in picture pixels (y downwards), as the face layers place them.
  const TFacePoint leftOfPicture = WhereFacePixelShows(80, 148), rightOfPicture = WhereFacePixelShows(176, 148),
                   mouth = WhereFacePixelShows(128, 195);
  ASSERT_TRUE(leftOfPicture.Found && rightOfPicture.Found && mouth.Found);
  for (const TFacePoint* p : {&leftOfPicture, &rightOfPicture, &mouth}) {
    // On the front of the head, facing model -Y.
    EXPECT_LT(p->Normal.y, -0.99f);
    EXPECT_GT(p->Position.z, 108.5f);
    EXPECT_LT(p->Position.z, 208.5f);
    // In the scene (direction (0, 1, 0), up (0, 0, -1)) model -Y points to +Z, towards the
    // camera at (0, 10, 60).
    const TAffine3f scene{p->Position.x * 0.05f, p->Position.z * 0.05f, -p->Position.y * 0.05f};
    const TAffine3f sceneNormal{p->Normal.x, p->Normal.z, -p->Normal.y};
    EXPECT_GT(Dot(sceneNormal, Sub(TAffine3f{0, 10, 60}, scene)), 0);
  }
  // Model +X shows on the right of the screen: the picture is not mirrored.
  EXPECT_LT(leftOfPicture.Position.x, -10);
  EXPECT_GT(rightOfPicture.Position.x, 10);
  // The picture's top is up: the eyes above the mouth.
  EXPECT_GT(leftOfPicture.Position.z, mouth.Position.z + 10);
  EXPECT_NEAR(leftOfPicture.Position.z, rightOfPicture.Position.z, 1e-3);
}

// The base face's bottom-left pixel holds its key, so the composed face shows whatever lay
// beneath there (white at first): no head triangle may show that pixel.
TEST(FigureModel, KeyCornerOfTheFaceIsNotOnTheHead) { EXPECT_FALSE(WhereFacePixelShows(0, 255).Found); }

// The figure read by the project's SMD reader into an actor, as the viewer loads it, so poses
// are applied by the project's own skinning.
namespace {

struct TLoadedFigure {
  TGLActor Actor;
  TSkeletonMeshObject* Skin = nullptr;           // owned by the actor's mesh object list
  std::vector<std::array<int, 3>> CornerVertex;  // per triangle of the file, its vertex indices
};

std::unique_ptr<TLoadedFigure> LoadFigure() {
  auto figure = std::make_unique<TLoadedFigure>();
  std::istringstream text(ReadFile(AssetsFolder() / "quodril.smd"));
  figure->Actor.LoadModelStream("quodril.smd", text);
  figure->Skin = dynamic_cast<TSkeletonMeshObject*>(figure->Actor.MeshObjectList().Items(0));
  // Face groups hold the corners in file order, one group per material run.
  const TFaceGroups& groups = figure->Skin->FaceGroupList();
  for (int g = 0; g < groups.Count(); ++g) {
    const TIntegerList& corners = static_cast<TFGVertexIndexList*>(groups.Items(g))->VertexIndexList();
    for (int i = 0; i + 2 < corners.Count(); i += 3)
      figure->CornerVertex.push_back({corners[i], corners[i + 1], corners[i + 2]});
  }
  figure->Actor.MeshSkeleton().ApplyPoseToMeshes(true);
  return figure;
}

// Pieces of the mesh: triangles of one bone joined through shared corner positions.
std::vector<std::vector<int>> MeshPieces(const TLoadedFigure& figure) {
  const int n = figure.Skin->VertexList().Count();
  std::vector<int> parent(n);
  std::iota(parent.begin(), parent.end(), 0);
  auto find = [&](int v) {
    while (parent[v] != v) v = parent[v] = parent[parent[v]];
    return v;
  };
  std::map<std::tuple<int, std::uint32_t, std::uint32_t, std::uint32_t>, int> byPlace;
  const auto& triangles = Model().Triangles;
  for (std::size_t t = 0; t < triangles.size(); ++t)
    for (int k = 0; k < 3; ++k) {
      const auto& c = triangles[t].Corner[k];
      std::uint32_t bits[3];
      std::memcpy(bits, &c.Position, sizeof bits);
      const auto key = std::make_tuple(c.Bone, bits[0], bits[1], bits[2]);
      const int v = figure.CornerVertex[t][k];
      const auto [it, added] = byPlace.emplace(key, v);
      parent[find(v)] = find(it->second);
      parent[find(figure.CornerVertex[t][(k + 1) % 3])] = find(v);
    }
  std::map<int, std::vector<int>> groups;
  for (int v = 0; v < n; ++v) groups[find(v)].push_back(v);
  std::vector<std::vector<int>> pieces;
  for (auto& [root, members] : groups) pieces.push_back(std::move(members));
  return pieces;
}

// True when the pieces, in their current pose, form one group through touching bounding boxes.
::testing::AssertionResult PiecesHangTogether(const TLoadedFigure& figure,
                                              const std::vector<std::vector<int>>& pieces) {
  const auto& vertices = figure.Skin->VertexList();
  std::vector<std::array<float, 6>> boxes;
  for (const auto& piece : pieces) {
    std::array<float, 6> box{1e9f, 1e9f, 1e9f, -1e9f, -1e9f, -1e9f};
    for (int v : piece)
      for (int k = 0; k < 3; ++k) {
        box[k] = std::min(box[k], vertices[v][k]);
        box[k + 3] = std::max(box[k + 3], vertices[v][k]);
      }
    boxes.push_back(box);
  }
  auto touch = [&](int a, int b) {
    for (int k = 0; k < 3; ++k)
      if (boxes[a][k] > boxes[b][k + 3] + 0.5f || boxes[b][k] > boxes[a][k + 3] + 0.5f) return false;
    return true;
  };
  std::vector<bool> reached(pieces.size(), false);
  std::vector<int> stack{0};
  reached[0] = true;
  while (!stack.empty()) {
    const int a = stack.back();
    stack.pop_back();
    for (int b = 0; b < static_cast<int>(pieces.size()); ++b)
      if (!reached[b] && touch(a, b)) {
        reached[b] = true;
        stack.push_back(b);
      }
  }
  for (std::size_t p = 0; p < pieces.size(); ++p)
    if (!reached[p])
      return ::testing::AssertionFailure()
             << "a piece of bone " << figure.Skin->BoneBindings(pieces[p][0])[0].BoneId << " hangs apart";
  return ::testing::AssertionSuccess();
}

std::set<int> Subtree(int bone) {
  std::set<int> ids{bone};
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& node : Model().Nodes)
      if (ids.count(node.Parent) && ids.insert(node.Id).second) grew = true;
  }
  return ids;
}

}  // namespace

TEST(FigureModel, RestPoseReproducesTheFileAndHangsTogether) {
  const auto figure = LoadFigure();
  ASSERT_EQ(figure->CornerVertex.size(), Model().Triangles.size());
  const auto pieces = MeshPieces(*figure);
  EXPECT_GT(pieces.size(), 20u);
  EXPECT_TRUE(PiecesHangTogether(*figure, pieces));
  // Skinned at the bind pose the vertices come back where the file puts them, up to the
  // rounding of the two single-precision transforms (the figure spans about 400 units).
  const auto& triangles = Model().Triangles;
  for (std::size_t t = 0; t < triangles.size(); ++t)
    for (int k = 0; k < 3; ++k)
      ASSERT_TRUE(Near(figure->Skin->VertexList()[figure->CornerVertex[t][k]], triangles[t].Corner[k].Position, 1e-3f));
}

// Each piece faces outwards: its triangles, weighted by area, face away from the piece's middle.
// An inside-out piece would be lit from the wrong side and culled where it should show.
TEST(FigureModel, EveryPieceFacesOutwards) {
  const auto figure = LoadFigure();
  const auto pieces = MeshPieces(*figure);
  std::vector<int> pieceOf(figure->Skin->VertexList().Count());
  for (std::size_t p = 0; p < pieces.size(); ++p)
    for (int v : pieces[p]) pieceOf[v] = static_cast<int>(p);
  std::vector<TAffine3f> middle(pieces.size());
  std::vector<float> count(pieces.size(), 0);
  const auto& triangles = Model().Triangles;
  for (std::size_t t = 0; t < triangles.size(); ++t)
    for (const auto& c : triangles[t].Corner) {
      const int p = pieceOf[figure->CornerVertex[t][0]];
      middle[p] = {middle[p].x + c.Position.x, middle[p].y + c.Position.y, middle[p].z + c.Position.z};
      count[p] += 1;
    }
  for (std::size_t p = 0; p < pieces.size(); ++p)
    middle[p] = {middle[p].x / count[p], middle[p].y / count[p], middle[p].z / count[p]};
  std::vector<float> outwards(pieces.size(), 0);
  for (std::size_t t = 0; t < triangles.size(); ++t) {
    const auto& c = triangles[t].Corner;
    const int p = pieceOf[figure->CornerVertex[t][0]];
    const TAffine3f face = Cross(Sub(c[1].Position, c[0].Position), Sub(c[2].Position, c[0].Position));
    const TAffine3f centre{(c[0].Position.x + c[1].Position.x + c[2].Position.x) / 3,
                           (c[0].Position.y + c[1].Position.y + c[2].Position.y) / 3,
                           (c[0].Position.z + c[1].Position.z + c[2].Position.z) / 3};
    outwards[p] += Dot(face, Sub(centre, middle[p]));
  }
  for (std::size_t p = 0; p < pieces.size(); ++p)
    EXPECT_GT(outwards[p], 0) << "piece of bone " << figure->Skin->BoneBindings(pieces[p][0])[0].BoneId;
}

// Every joint motor, turned through its range, bends the mesh beyond the joint and nowhere
// else, and leaves no piece floating.
TEST(FigureModel, EveryMotorJointBendsTheMeshAndKeepsItTogether) {
  const auto figure = LoadFigure();
  const auto pieces = MeshPieces(*figure);
  TSkeleton& skeleton = figure->Actor.MeshSkeleton();
  int joints = 0;
  for (int motor = 0; motor < cMotorCount; ++motor) {
    const TMotorEntry& m = MotorTable[motor];
    if (m.Action != maJoint) continue;
    ++joints;
    skeleton.SetCurrentPoseFrom(*skeleton.PoseFrames()[0]);
    skeleton.ApplyPoseToMeshes(true);
    const TAffineVectorList rest = figure->Skin->VertexList();
    const std::set<int> turning = Subtree(m.Entry);
    for (int value : {0, 64, 191, 255}) {
      SCOPED_TRACE("motor " + std::to_string(motor) + " value " + std::to_string(value));
      ASSERT_TRUE(SetJointAngle(skeleton, m.Entry, m.Component, m.Factor, value));
      const auto& posed = figure->Skin->VertexList();
      float moved = 0;
      for (int v = 0; v < posed.Count(); ++v) {
        if (turning.count(figure->Skin->BoneBindings(v)[0].BoneId))
          moved = std::max(moved, Length(Sub(posed[v], rest[v])));
        else
          ASSERT_TRUE(BitsEqual(posed[v], rest[v])) << "vertex " << v << " moved outside the turning part";
      }
      EXPECT_GT(moved, 5.0f);
      EXPECT_TRUE(PiecesHangTogether(*figure, pieces));
    }
  }
  EXPECT_EQ(joints, 18);  // 14 bones, three of them on all three axes
}
