// The glTF reader through the base mesh's load: the node tree as the skeleton and its rest
// pose, vertices bound by the inverse bind matrices, four-influence skinning, rigid meshes on their nodes,
// textures and factors, animations sampled at 30 frames per second, the SMD writer keeping
// every position and weight, and clear errors for broken files.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <numbers>
#include <sstream>
#include <utility>
#include <vector>

#include "Scene/Actor.h"
#include "Scene/ActorAnimation.h"
#include "FileFormats/GLTF/GLFileGLTF.h"
#include "Mesh/MeshObject.h"
#include "FileFormats/Import/ModelImport.h"
#include "Platform/Bitmap.h"
#include "Platform/Errors.h"
#include "Platform/MaterialLibrary.h"
#include "Skeleton/Skeleton.h"
#include "Skeleton/SkeletonBone.h"
#include "Skinning/SkeletonMeshObject.h"
#include "support/EncodedBytes.h"
#include "support/Tolerance.h"

namespace {

const std::string cGltf = "fixtures/gltf/arm.gltf";
const std::string cGlb = "fixtures/gltf/arm.glb";

// Poses go through single-precision matrices and Euler angles: a few units in the last place.
constexpr float cTolerance = 4e-6f;

TSkeletonMeshObject& Skin(TGLBaseMesh& mesh, int index) {
  return dynamic_cast<TSkeletonMeshObject&>(*mesh.MeshObjectList().Items(index));
}

// glTF's y-up turned to z-up as the reader does: (x, y, z) -> (x, −z, y).
TAffine3f ZUp(const TAffine3f& v) { return {v.x, -v.z, v.y}; }

void Pose(TGLActor& actor, int frame) {
  TSkeleton& skeleton = actor.MeshSkeleton();
  skeleton.SetCurrentPoseFrom(*skeleton.PoseFrames().Items(frame));
  skeleton.ApplyPoseToMeshes(true);
}

class GLTFReader : public ::testing::TestWithParam<std::string> {};

INSTANTIATE_TEST_SUITE_P(TextAndBinary, GLTFReader, ::testing::Values(cGltf, cGlb), [](const auto& info) {
  return info.param == cGltf ? std::string("gltf") : std::string("glb");
});

TEST_P(GLTFReader, TheScenesNodesBecomeTheSkeletonDepthFirst) {
  TGLActor actor;
  actor.LoadModelFile(GetParam());
  TSkeletonBoneList& roots = actor.MeshSkeleton().RootBoneList();
  ASSERT_EQ(roots.Count(), 3);
  const char* names[] = {"root", "lower", "upper", "body", "prop"};
  for (int id = 0; id < 5; ++id) {
    SCOPED_TRACE(names[id]);
    const TSkeletonBone* bone = roots.FindBoneByName(names[id]);
    ASSERT_NE(bone, nullptr);
    EXPECT_EQ(bone->Id, id);
  }
  EXPECT_EQ(roots.FindBoneByName("upper")->ParentList, roots.FindBoneByName("lower"));
  EXPECT_EQ(roots.FindBoneByName("lower")->ParentList, roots.FindBoneByName("root"));
  ASSERT_EQ(actor.MeshObjectList().Count(), 2);
}

// Frame 0 is the rest pose, the nodes' own transforms: the upper joint (at (0, 1, 0)) stands
// turned 30 degrees about z from the bind pose of the inverse bind matrices, so vertex 2
// (0.5, 2, 0), all upper, is at (0, 1, 0) + R30 (0.5, 1, 0), and vertex 4 (0.2, 1.5, 0), half lower
// and half upper, at ½ (0.2, 1.5, 0) + ½ ((0, 1, 0) + R30 (0.2, 0.5, 0)). The prop's triangle
// (1,0,0), (0,1,0), (0,0,1) is scaled by 2 and moved 3 along x.
TEST_P(GLTFReader, TheRestPoseIsTheNodesOwnTransforms) {
  TGLActor actor;
  actor.LoadModelFile(GetParam());
  Pose(actor, 0);
  const float c = std::cos(cPI / 6), s = std::sin(cPI / 6);
  auto upper = [&](float x, float y) { return TAffine3f{x * c - (y - 1) * s, 1 + x * s + (y - 1) * c, 0}; };
  const TAffine3f turned4 = upper(0.2f, 1.5f);
  const TAffine3f body[] = {{-0.5f, 0, 0},
                            {0.5f, 0, 0},
                            upper(0.5f, 2),
                            upper(-0.5f, 2),
                            {0.5f * (0.2f + turned4.x), 0.5f * (1.5f + turned4.y), 0}};
  TSkeletonMeshObject& skin = Skin(actor, 0);
  ASSERT_EQ(skin.VertexList().Count(), 5);
  for (int v = 0; v < 5; ++v) EXPECT_TRUE(Near(skin.VertexList()[v], ZUp(body[v]), cTolerance)) << v;
  const TAffine3f prop[] = {{5, 0, 0}, {3, 2, 0}, {3, 0, 2}};
  TSkeletonMeshObject& rigid = Skin(actor, 1);
  ASSERT_EQ(rigid.VertexList().Count(), 3);
  for (int v = 0; v < 3; ++v) {
    EXPECT_TRUE(Near(rigid.VertexList()[v], ZUp(prop[v]), cTolerance)) << v;
    EXPECT_EQ(rigid.BoneBindings(v)[0].BoneId, 4);
  }
  const auto& triangles = dynamic_cast<TFGVertexNormalTexIndexList&>(*skin.FaceGroupList().Items(0)).VertexIndexList();
  ASSERT_EQ(triangles.Count(), 12);
  EXPECT_EQ(triangles[2], 4);
}

TEST_P(GLTFReader, AllFourInfluencesAreKeptWithTheirWeights) {
  TGLActor actor;
  actor.LoadModelFile(GetParam());
  TSkeletonMeshObject& skin = Skin(actor, 0);
  ASSERT_EQ(skin.BindingsPerVertex(), 4);
  const TBoneBinding expected[] = {{1, 0.4f}, {2, 0.3f}, {2, 0.2f}, {1, 0.1f}};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(skin.BoneBindings(4)[static_cast<size_t>(k)].BoneId, expected[k].BoneId) << k;
    EXPECT_TRUE(BitsEqual(skin.BoneBindings(4)[static_cast<size_t>(k)].BoneWeight, expected[k].BoneWeight)) << k;
  }
  EXPECT_EQ(skin.BoneBindings(2)[0].BoneId, 2);
  EXPECT_EQ(skin.BoneBindings(2)[0].BoneWeight, 1);
  EXPECT_EQ(skin.BoneBindings(2)[1].BoneWeight, 0);
}

// "wave" turns the upper joint (at (0, 1, 0)) from 0 to 90 degrees about z in one second.
// Vertex 2 (0.5, 2, 0), all upper: (0.5, 1) from the joint turns to (−1, 0.5): (−1, 1.5, 0).
// Vertex 4 (0.2, 1.5, 0), half lower and half upper: (0.1, 0.75, 0) + ½ ((−0.5, 0.2) + (0, 1))
// = (−0.15, 1.35, 0). Halfway, at 45 degrees: vertex 2 at (0.5 c − s, 1 + 0.5 s + c), c = s = √½.
TEST_P(GLTFReader, AnAnimationIsSampledAtThirtyFramesPerSecond) {
  TGLActor actor;
  actor.LoadModelFile(GetParam());
  ASSERT_EQ(actor.Animations().Count(), 1);
  const TActorAnimation& wave = actor.Animations().Items(0);
  EXPECT_EQ(wave.Name, "wave");
  EXPECT_EQ(wave.Reference(), aarSkeleton);
  EXPECT_EQ(wave.StartFrame(), 1);
  EXPECT_EQ(wave.EndFrame(), 31);
  EXPECT_EQ(actor.MeshSkeleton().PoseFrames().Count(), 32);

  TSkeletonMeshObject& skin = Skin(actor, 0);
  Pose(actor, 31);
  EXPECT_TRUE(Near(skin.VertexList()[2], ZUp({-1, 1.5f, 0}), cTolerance));
  EXPECT_TRUE(Near(skin.VertexList()[4], ZUp({-0.15f, 1.35f, 0}), cTolerance));
  EXPECT_TRUE(Near(skin.VertexList()[0], ZUp({-0.5f, 0, 0}), cTolerance));
  Pose(actor, 16);
  const float h = std::sqrt(0.5f);
  EXPECT_TRUE(Near(skin.VertexList()[2], ZUp({0.5f * h - h, 1 + 0.5f * h + h, 0}), cTolerance));
  // The first frame of the animation is its first key: the joint unturned.
  Pose(actor, 1);
  EXPECT_TRUE(Near(skin.VertexList()[2], ZUp({0.5f, 2, 0}), cTolerance));
}

TEST_P(GLTFReader, TheBaseColourTextureAndFactorMakeTheMaterial) {
  TGLMaterialLibrary library;
  TGLActor actor;
  actor.SetMaterialLibrary(&library);
  actor.LoadModelFile(GetParam());
  const std::string label = Skin(actor, 0).FaceGroupList().Items(0)->MaterialLabel();
  EXPECT_EQ(label, GetParam() == cGltf ? "fixtures/gltf/checker.png" : "fixtures/gltf/arm.glb image 0");
  TGLLibMaterial* skin = library.FindMaterial(label);
  ASSERT_NE(skin, nullptr);
  const TBitmap& picture = skin->Material.Texture().Image().Picture();
  ASSERT_EQ(picture.Width(), 2);
  EXPECT_EQ(picture.Pixel(0, 0), (TColor32{255, 0, 0, 255}));
  EXPECT_EQ(picture.Pixel(0, 1), (TColor32{0, 0, 255, 255}));
  EXPECT_EQ(skin->Material.FrontProperties.Diffuse.y, 0.5f);
  TGLLibMaterial* paint = library.FindMaterial(Skin(actor, 1).FaceGroupList().Items(0)->MaterialLabel());
  ASSERT_NE(paint, nullptr);
  EXPECT_EQ(paint->Material.FrontProperties.Diffuse.z, 1);
  EXPECT_EQ(paint->Material.FrontProperties.Diffuse.y, 0.25f);
  // glTF counts t from the top of the picture; the textures count it from the bottom.
  EXPECT_EQ(Skin(actor, 0).TexCoordList()[0].y, 0);
  EXPECT_EQ(Skin(actor, 0).TexCoordList()[4].y, 0.75f);
  actor.SetMaterialLibrary(nullptr);
}

// The SMD text keeps positions to 4 decimals and weights to 6.
TEST(GLTFReaderToSMD, TheSMDWriterKeepsEveryPositionAndWeight) {
  TGLActor glb;
  glb.LoadModelFile(cGlb);
  std::stringstream text;
  glb.SaveModelStream("arm.smd", text);
  TGLActor smd;
  smd.LoadModelStream("arm.smd", text);
  Pose(glb, 0);
  ASSERT_EQ(smd.MeshObjectList().Count(), 1);
  TSkeletonMeshObject& written = Skin(smd, 0);
  int matched = 0;
  for (int m = 0; m < 2; ++m) {
    TSkeletonMeshObject& source = Skin(glb, m);
    for (int v = 0; v < source.VertexList().Count(); ++v) {
      for (int w = 0; w < written.VertexList().Count(); ++w) {
        if (!Near(written.VertexList()[w], source.VertexList()[v], 0.5e-4f)) continue;
        ++matched;
        for (int k = 0; k < source.BindingsPerVertex(); ++k) {
          const TBoneBinding a = source.BoneBindings(v)[static_cast<size_t>(k)];
          if (a.BoneWeight == 0) continue;
          ASSERT_LT(k, written.BindingsPerVertex());
          const TBoneBinding b = written.BoneBindings(w)[static_cast<size_t>(k)];
          EXPECT_EQ(a.BoneId, b.BoneId) << v << " " << k;
          EXPECT_NEAR(a.BoneWeight, b.BoneWeight, 0.5e-6f) << v << " " << k;
        }
        break;
      }
    }
  }
  EXPECT_EQ(matched, 8);
}

// A small document around one triangle: three float positions (36 bytes), three u16 indices
// and padding (8), three u8 VEC4 joints (12), three float VEC4 weights (48) and one inverse
// bind matrix (64), in one buffer given as a data URI. `edit` changes the JSON before reading.
std::string Document(const std::function<void(std::string&)>& edit) {
  std::vector<unsigned char> bytes(168, 0);
  const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  std::memcpy(bytes.data(), positions, 36);
  const std::uint16_t indices[3] = {0, 1, 2};
  std::memcpy(bytes.data() + 36, indices, 6);
  const float weights[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  std::memcpy(bytes.data() + 56, weights, 48);
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::memcpy(bytes.data() + 104, identity, 64);
  const std::string base64 = Base64(bytes);
  std::string text = R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0, 1]}],
 "nodes": [{"name": "joint"}, {"name": "skinned", "mesh": 0, "skin": 0}],
 "skins": [{"joints": [0], "inverseBindMatrices": 4}],
 "meshes": [{"primitives": [{"attributes": {"POSITION": 0, "JOINTS_0": 2, "WEIGHTS_0": 3}, "indices": 1}]}],
 "buffers": [{"byteLength": 168, "uri": "data:application/octet-stream;base64,BASE64"}],
 "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 36}, {"buffer": 0, "byteOffset": 36, "byteLength": 6},
                 {"buffer": 0, "byteOffset": 44, "byteLength": 12}, {"buffer": 0, "byteOffset": 56, "byteLength": 48},
                 {"buffer": 0, "byteOffset": 104, "byteLength": 64}],
 "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3"},
               {"bufferView": 1, "componentType": 5123, "count": 3, "type": "SCALAR"},
               {"bufferView": 2, "componentType": 5121, "count": 3, "type": "VEC4"},
               {"bufferView": 3, "componentType": 5126, "count": 3, "type": "VEC4"},
               {"bufferView": 4, "componentType": 5126, "count": 1, "type": "MAT4"}]})";
  text.replace(text.find("BASE64"), 6, base64);
  edit(text);
  return text;
}

void Replace(std::string& text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
}

// Hangs a chain of `count` nodes (2, 3, ...) below node 0 of the document.
void Chain(std::string& text, int count) {
  std::string nodes = R"({"name": "joint", "children": [2]}, {"name": "skinned", "mesh": 0, "skin": 0})";
  for (int i = 0; i < count; ++i)
    nodes += i + 1 < count ? R"(, {"children": [)" + std::to_string(i + 3) + "]}" : std::string(", {}");
  Replace(text, R"({"name": "joint"}, {"name": "skinned", "mesh": 0, "skin": 0})", nodes);
}

// The load's error, its warnings (when asked for) going to `warnings`.
std::string LoadError(const std::string& text, std::vector<std::string>* warnings = nullptr) {
  TGLActor actor;
  if (warnings != nullptr)
    actor.Import.OnWarning = [warnings](const std::string& warning) { warnings->push_back(warning); };
  std::istringstream stream(text);
  try {
    actor.LoadModelStream("m.gltf", stream);
  } catch (const std::exception& error) {
    return LocatedMessage(error);
  }
  return "no error";
}

TEST(GLTFReaderErrors, BrokenFilesAreClearErrors) {
  EXPECT_EQ(LoadError(Document([](std::string&) {})), "no error");
  struct TRow {
    const char* name;
    std::function<void(std::string&)> edit;
    std::string message;
  } rows[] = {
      {"accessor past its buffer",
       [](std::string& t) { Replace(t, R"("count": 3, "type": "VEC3")", R"("count": 4, "type": "VEC3")"); },
       "m.gltf: mesh 0 primitive 0 POSITION: accessor 0 reaches past its buffer"},
      {"view past its buffer",
       [](std::string& t) {
         Replace(t, R"("byteOffset": 104, "byteLength": 64)", R"("byteOffset": 104, "byteLength": 65)");
       },
       "m.gltf: skin 0: accessor 4: its buffer view reaches past its buffer"},
      {"index past the vertices",
       [](std::string& t) { Replace(t, R"("count": 3, "type": "VEC3")", R"("count": 2, "type": "VEC3")"); },
       "m.gltf: mesh 0 primitive 0 JOINTS_0 has 3 entries for 2 vertices"},
      // The joints' view moved onto the indices: vertex 1 names joint 2.
      {"joint outside the skin",
       [](std::string& t) {
         Replace(t, R"("byteOffset": 44, "byteLength": 12)", R"("byteOffset": 36, "byteLength": 12)");
       },
       "m.gltf: mesh 0 primitive 0 JOINTS_0: vertex 1 names joint 2 of a skin with 1"},
      {"joint node that does not exist", [](std::string& t) { Replace(t, R"("joints": [0])", R"("joints": [0, 7])"); },
       "m.gltf: skin 0 has 2 joints but 1 inverse bind matrices"},
      {"a cycle of nodes", [](std::string& t) { Replace(t, R"("skin": 0})", R"("skin": 0, "children": [0]})"); },
       "m.gltf: node 0 is reached twice: the nodes do not form a tree"},
      {"no scene",
       [](std::string& t) {
         Replace(t, R"("scenes": [{"nodes": [0, 1]}],)", "");
         Replace(t, R"("scene": 0,)", "");
       },
       "m.gltf: no scene"},
      {"wrong accessor type",
       [](std::string& t) {
         Replace(t, R"("componentType": 5121, "count": 3, "type": "VEC4")",
                 R"("componentType": 5126, "count": 3, "type": "VEC4")");
       },
       "m.gltf: mesh 0 primitive 0 JOINTS_0: accessor 2 has the wrong component type"},
      // tinygltf passes a picture's view on unchecked; the reader refuses it.
      {"picture view past its buffer",
       [](std::string& t) {
         Replace(
             t, R"({"buffer": 0, "byteOffset": 104, "byteLength": 64}])",
             R"({"buffer": 0, "byteOffset": 104, "byteLength": 64}, {"buffer": 0, "byteOffset": 160, "byteLength": 64}],
                    "images": [{"bufferView": 5, "mimeType": "image/png"}])");
       },
       "m.gltf: image 0: its buffer view reaches past its buffer"},
      {"a required extension not read",
       [](std::string& t) {
         Replace(t, R"("asset": {"version": "2.0"},)",
                 R"("asset": {"version": "2.0"}, "extensionsUsed": ["KHR_mesh_quantization", "EXT_meshopt_compression"],
                    "extensionsRequired": ["KHR_mesh_quantization", "EXT_meshopt_compression"],)");
       },
       "m.gltf: needs the glTF extension EXT_meshopt_compression, which is not supported"},
      // Node 0 over a chain of nodes 2, 3, ...: node 1 + n is at depth n + 1.
      {"a node chain as deep as allowed", [](std::string& t) { Chain(t, cMaxBoneDepth - 1); }, "no error"},
      {"a node chain one deeper", [](std::string& t) { Chain(t, cMaxBoneDepth); },
       "m.gltf: node " + std::to_string(cMaxBoneDepth + 1) + " is nested deeper than " + std::to_string(cMaxBoneDepth) +
           " levels"},
      {"a 100,000 deep node chain", [](std::string& t) { Chain(t, 100000); },
       "m.gltf: node " + std::to_string(cMaxBoneDepth + 1) + " is nested deeper than " + std::to_string(cMaxBoneDepth) +
           " levels"},
      {"broken JSON", [](std::string& t) { t.resize(t.size() / 2); }, ""},
      {"truncated binary", [](std::string& t) { t = std::string("glTF\x02\0\0\0", 8); }, ""},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string message = LoadError(Document(row.edit));
    if (row.message.empty()) {
      EXPECT_EQ(message.rfind("m.gltf: ", 0), 0u) << message;
      EXPECT_NE(message, "no error");
    } else {
      EXPECT_EQ(message, row.message);
    }
  }
}

// Run in a process of its own, so that no earlier picture has left the decoder a reason.
// A picture is decoded only for a material library, which draws it: read for its data alone
// (info, convert) the model decodes none, so a picture broken after its header goes unnoticed;
// with a library the decoder's failure is named, also where the decoder gives no reason.
TEST(GLTFReaderErrors, APictureIsDecodedOnlyToBeDrawn) {
  const std::string png = ReservedDeflatePng();
  ASSERT_EQ(png.size(), 64u);
  const std::string text = Document([&](std::string& t) {
    Replace(t, R"("accessors": [)", R"("images": [{"uri": "data:image/png;base64,)" + Base64(png) + R"("}],
                "textures": [{"source": 0}], "materials": [{"pbrMetallicRoughness": {"baseColorTexture": {"index": 0}}}],
                "accessors": [)");
    Replace(t, R"("indices": 1})", R"("indices": 1, "material": 0})");
  });
  for (const bool drawn : {false, true}) {
    SCOPED_TRACE(drawn ? "with a library" : "without a library");
    std::vector<std::string> warnings;
    TGLMaterialLibrary library;
    TGLActor actor;
    actor.Import.OnWarning = [&](const std::string& warning) { warnings.push_back(warning); };
    actor.TolerateMissingTextures = true;
    if (drawn) actor.SetMaterialLibrary(&library);
    std::istringstream stream(text);
    EXPECT_NO_THROW(actor.LoadModelStream("m.gltf", stream));
    actor.SetMaterialLibrary(nullptr);
    EXPECT_EQ(
        warnings,
        drawn ? std::vector<std::string>{"m.gltf: image 0 cannot be decoded: picture cannot be decoded: corrupt data"}
              : std::vector<std::string>{});
  }
}

// Pictures are limited in all, from their headers before anything is decoded: of three
// 8192 x 8192 pictures (256 MiB each decoded) the third is refused. Inline data is limited too.
TEST(GLTFReaderErrors, PicturesAndInlineDataAreLimitedInAll) {
  const std::string big = R"({"uri": "data:image/png;base64,)" + Base64(ReservedDeflatePng(8192)) + R"("})";
  std::vector<std::string> warnings;
  const std::string message = LoadError(
      Document([&](std::string& t) {
        Replace(t, R"("accessors": [)", R"("images": [)" + big + ", " + big + ", " + big + R"(], "accessors": [)");
      }),
      &warnings);
  EXPECT_EQ(message, "no error");
  EXPECT_EQ(
      warnings,
      (std::vector<std::string>{
          "m.gltf: image 2 cannot be decoded: the model's pictures would take more than 536870912 bytes in all"}));

  const std::string inline_(cMaxDataUriBytes, 'A');
  EXPECT_EQ(
      LoadError(Document([&](std::string& t) {
        Replace(t, R"("accessors": [)",
                R"("images": [{"uri": "data:image/png;base64,)" + inline_ + R"("}], "accessors": [)");
      })),
      // The buffer's URI (37 characters before its 224 of base64) and the picture's (22 before).
      "m.gltf: data: URIs of " + std::to_string(cMaxDataUriBytes + 22 + 37 + 224) +
          " bytes in all, more than 67108864; keep large buffers and pictures in files beside the model, or in a .glb");
}

// The data of a document being built: one buffer, given as a data URI, with a view and an
// accessor for each array added.
class TBufferBuilder {
public:
  // The accessor of `count` elements of `type` over the values.
  template <class T>
  int Add(const std::vector<T>& values, int componentType, size_t count, const char* type) {
    while (bytes_.size() % 4 != 0) bytes_.push_back(0);
    const size_t offset = bytes_.size(), size = values.size() * sizeof(T);
    bytes_.resize(offset + size);
    std::memcpy(bytes_.data() + offset, values.data(), size);
    const std::string index = std::to_string(accessors_.size());
    views_.push_back(R"({"buffer": 0, "byteOffset": )" + std::to_string(offset) + R"(, "byteLength": )" +
                     std::to_string(size) + "}");
    accessors_.push_back(R"({"bufferView": )" + index + R"(, "componentType": )" + std::to_string(componentType) +
                         R"(, "count": )" + std::to_string(count) + R"(, "type": ")" + type + "\"}");
    return static_cast<int>(accessors_.size()) - 1;
  }
  int Floats(const std::vector<float>& values, size_t components, const char* type) {
    return Add(values, 5126, values.size() / components, type);
  }

  // The document of `members` (scenes, nodes, meshes, animations, ...) with the buffer.
  std::string Document(const std::string& members) const {
    const auto list = [](const std::vector<std::string>& items) {
      std::string text;
      for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
      return "[" + text + "]";
    };
    return R"({"asset": {"version": "2.0"}, )" + members + R"(, "buffers": [{"byteLength": )" +
           std::to_string(bytes_.size()) + R"(, "uri": "data:application/octet-stream;base64,)" + Base64(bytes_) +
           R"("}], "bufferViews": )" + list(views_) + R"(, "accessors": )" + list(accessors_) + "}";
  }

private:
  std::vector<unsigned char> bytes_;
  std::vector<std::string> views_, accessors_;
};

// One sampler of a "moved" node below a root, by frame of the animation (30 a second): its
// translation, or for a rotation about z the pose's Euler angles (0, 0, angle), each worked by
// hand. c = √½ throughout.
TEST(GLTFReaderAnimations, EachSamplerGivesTheValuesWorkedByHandAtItsTimes) {
  const float c = std::sqrt(0.5f);
  const double pi = std::numbers::pi;
  const struct {
    const char* name;
    const char* path;
    const char* interpolation;
    std::vector<float> times, values;  // for a cubic spline, per key: in-tangent, value, out-tangent
    std::vector<std::pair<int, std::array<double, 3>>> frames;
  } rows[] = {
      // Each key holds from its own time until the next key's: at 0.5 s exactly, the second.
      {"STEP",
       "translation",
       "STEP",
       {0, 0.5f, 1},
       {1, 0, 0, 2, 0, 0, 3, 0, 0},
       {{0, {1, 0, 0}}, {6, {1, 0, 0}}, {14, {1, 0, 0}}, {15, {2, 0, 0}}, {29, {2, 0, 0}}, {30, {3, 0, 0}}}},
      // Over a span of 2 s from p0 = 0 with out-tangent m0 = (2, 0, 1) to p1 = 1 with in-tangent
      // m1 = (0, 2, 1) (the first in- and last out-tangent, 9, are never used): the Hermite
      // basis at u = ½ is (½, ⅛, ½, −⅛), so p = ½ p1 + ⅛ · 2 m0 − ⅛ · 2 m1 = (1, 0, ½); at u = ¼ it is
      // (27/32, 9/64, 5/32, −3/64): p = (5/32 + 9/16, 5/32 − 3/16, 5/32 + 9/32 − 3/32).
      {"CUBICSPLINE, tangents scaled by the span",
       "translation",
       "CUBICSPLINE",
       {0, 2},
       {9, 9, 9, 0, 0, 0, 2, 0, 1, 0, 2, 1, 1, 1, 1, 9, 9, 9},
       {{0, {0, 0, 0}}, {15, {0.71875, -0.03125, 0.34375}}, {30, {1, 0, 0.5}}, {60, {1, 1, 1}}}},
      // From unturned to 90° about z, tangents 0: at u = ½ the mean of the two, which normalised
      // is the turn by 45°; at u = ⅓ the basis weighs them 20/27 and 7/27.
      {"CUBICSPLINE rotation, normalised",
       "rotation",
       "CUBICSPLINE",
       {0, 1},
       {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, c, c, 0, 0, 0, 0},
       {{15, {0, 0, pi / 4}},
        {10, {0, 0, 2 * std::atan2(7 * std::sqrt(0.5), 20 + 7 * std::sqrt(0.5))}},
        {30, {0, 0, pi / 2}}}},
      // A third of the way from 0° to 90° is 30°, as a spherical interpolation turns; a straight
      // one, normalised, would give 29.3°.
      {"LINEAR rotation turns evenly",
       "rotation",
       "LINEAR",
       {0, 1},
       {0, 0, 0, 1, 0, 0, c, c},
       {{10, {0, 0, pi / 6}}, {15, {0, 0, pi / 4}}}},
      // 0° to 270° about z: the shorter way is back through −45° to −90°, not on through 135°.
      {"LINEAR rotation the shorter way",
       "rotation",
       "LINEAR",
       {0, 1},
       {0, 0, 0, 1, 0, 0, c, -c},
       {{10, {0, 0, -pi / 6}}, {15, {0, 0, -pi / 4}}, {30, {0, 0, -pi / 2}}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const bool rotation = std::string(row.path) == "rotation";
    TBufferBuilder data;
    const int times = data.Floats(row.times, 1, "SCALAR");
    const int values = data.Floats(row.values, rotation ? 4 : 3, rotation ? "VEC4" : "VEC3");
    const std::string text = data.Document(
        R"("scene": 0, "scenes": [{"nodes": [0]}], "nodes": [{"name": "root", "children": [1]}, {"name": "moved"}],
           "animations": [{"channels": [{"sampler": 0, "target": {"node": 1, "path": ")" +
        std::string(row.path) + R"("}}], "samplers": [{"input": )" + std::to_string(times) + R"(, "output": )" +
        std::to_string(values) + R"(, "interpolation": ")" + row.interpolation + R"("}]}])");
    TGLActor actor;
    std::istringstream stream(text);
    actor.LoadModelStream("m.gltf", stream);
    ASSERT_EQ(actor.Animations().Count(), 1);
    const int first = actor.Animations().Items(0).StartFrame();
    const int bone = actor.MeshSkeleton().RootBoneList().FindBoneByName("moved")->Id;
    for (const auto& [frame, expected] : row.frames) {
      SCOPED_TRACE("frame " + std::to_string(frame));
      ASSERT_LE(first + frame, actor.Animations().Items(0).EndFrame());
      const TSkeletonFrame& pose = *actor.MeshSkeleton().PoseFrames().Items(first + frame);
      if (rotation) {
        // Angles from double-precision quaternions, kept in single precision.
        const TAffine3f angles = pose.BoneRotations[bone];
        EXPECT_TRUE(Near(
            angles, {static_cast<float>(expected[0]), static_cast<float>(expected[1]), static_cast<float>(expected[2])},
            1e-6f));
      } else {
        // Binary fractions: exact.
        const TAffine3f place = pose.BonePositions[bone];
        EXPECT_EQ(place.x, expected[0]);
        EXPECT_EQ(place.y, expected[1]);
        EXPECT_EQ(place.z, expected[2]);
      }
    }
  }
}

// Skin weights that do not add up to 1 are scaled so that they do; weights that do are kept
// bit for bit; a vertex without any weight follows the first joint it names. Joint "b" stands 1 along x
// from "a", both bound where they stand (identity inverse bind matrices).
TEST(GLTFReaderSkins, WeightsAreScaledToAddUpToOne) {
  TBufferBuilder data;
  const int positions = data.Floats({0, 0, 0, 0, 0, 0, 0, 0, 0}, 3, "VEC3");
  const int joints = data.Add(std::vector<std::uint8_t>{0, 1, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0}, 5121, 3, "VEC4");
  const int weights = data.Floats({0.5f, 0.25f, 0, 0, 0, 0, 0, 0, 0.2f, 0.8f, 0, 0}, 4, "VEC4");
  const int indices = data.Add(std::vector<std::uint16_t>{0, 1, 2}, 5123, 3, "SCALAR");
  std::vector<float> identities;
  for (int m = 0; m < 2; ++m) identities.insert(identities.end(), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  const int inverses = data.Floats(identities, 16, "MAT4");
  const std::string text = data.Document(
      R"("scene": 0, "scenes": [{"nodes": [0, 2]}],
         "nodes": [{"name": "a", "children": [1]}, {"name": "b", "translation": [1, 0, 0]}, {"name": "skinned", "mesh": 0, "skin": 0}],
         "skins": [{"joints": [0, 1], "inverseBindMatrices": )" +
      std::to_string(inverses) + R"(}],
         "meshes": [{"primitives": [{"attributes": {"POSITION": )" +
      std::to_string(positions) + R"(, "JOINTS_0": )" + std::to_string(joints) + R"(, "WEIGHTS_0": )" +
      std::to_string(weights) + R"(}, "indices": )" + std::to_string(indices) + "}]}]");
  TGLActor actor;
  std::istringstream stream(text);
  actor.LoadModelStream("m.gltf", stream);
  TSkeletonMeshObject& skin = Skin(actor, 0);
  ASSERT_EQ(skin.VertexList().Count(), 3);
  const int a = actor.MeshSkeleton().RootBoneList().FindBoneByName("a")->Id;
  const int b = actor.MeshSkeleton().RootBoneList().FindBoneByName("b")->Id;
  const struct {
    const char* name;
    std::vector<TBoneBinding> bindings;
    float x;  // where the vertex stands on x
  } rows[] = {
      {"0.5 and 0.25: ⅔ and ⅓", {{a, 2 / 3.0f}, {b, 1 / 3.0f}}, 1 / 3.0f},
      {"no weight: the first joint it names, b", {{b, 1}}, 1},
      {"0.2 and 0.8: as stored", {{a, 0.2f}, {b, 0.8f}}, 0.8f},
  };
  for (int v = 0; v < 3; ++v) {
    const auto& row = rows[v];
    SCOPED_TRACE(row.name);
    for (size_t k = 0; k < row.bindings.size(); ++k) {
      EXPECT_EQ(skin.BoneBindings(v)[k].BoneId, row.bindings[k].BoneId) << k;
      EXPECT_TRUE(BitsEqual(skin.BoneBindings(v)[k].BoneWeight, row.bindings[k].BoneWeight)) << k;
    }
    for (size_t k = row.bindings.size(); k < static_cast<size_t>(skin.BindingsPerVertex()); ++k)
      EXPECT_EQ(skin.BoneBindings(v)[k].BoneWeight, 0) << k;
    // The weighted sum of the joints' places, in single precision.
    EXPECT_TRUE(Near(skin.VertexList()[v], {row.x, 0, 0}, 1e-7f));
  }
}

}  // namespace
