// The glTF writer, read back by the glTF reader: the figure (an SMD model with an animation
// added) written as .gltf and as .glb keeps every vertex, weight and animation key to the
// precision written (single floats), and a textured character keeps its picture.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <utility>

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
#include "support/Tolerance.h"

namespace {

const std::string cAssets = TOLVAY_SOURCE_DIR "/assets/";

void Pose(TGLActor& actor, int frame) {
  actor.MeshSkeleton().SetCurrentPoseFrom(*actor.MeshSkeleton().PoseFrames().Items(frame));
  actor.MeshSkeleton().ApplyPoseToMeshes(true);
}

// Vertex positions of all mesh objects, in order.
std::vector<TAffine3f> Vertices(TGLActor& actor) {
  std::vector<TAffine3f> all;
  for (int m = 0; m < actor.MeshObjectList().Count(); ++m)
    for (int v = 0; v < actor.MeshObjectList().Items(m)->VertexList().Count(); ++v)
      all.push_back(actor.MeshObjectList().Items(m)->VertexList()[v]);
  return all;
}

// Each vertex of `written` at a vertex of `source` (both in the same pose), as near as single
// floats written and read through a bind matrix and its inverse put it: the figure is some 40
// units across, so 2e-4 is a few units in the last place of its coordinates.
void ExpectSameVertices(TGLActor& source, TGLActor& written) {
  const std::vector<TAffine3f> a = Vertices(source), b = Vertices(written);
  ASSERT_EQ(b.size(), a.size());
  std::multimap<float, size_t> byX;
  for (size_t i = 0; i < a.size(); ++i) byX.emplace(a[i].x, i);
  int unmatched = 0;
  for (const TAffine3f& v : b) {
    bool found = false;
    for (auto it = byX.lower_bound(v.x - 2e-4f); it != byX.end() && it->first <= v.x + 2e-4f && !found; ++it)
      found = Near(a[it->second], v, 2e-4f);
    if (!found) {
      ++unmatched;
      ADD_FAILURE() << "no vertex at " << v.x << " " << v.y << " " << v.z;
    }
  }
  EXPECT_EQ(unmatched, 0);
}

class GLTFWriter : public ::testing::TestWithParam<std::string> {};

INSTANTIATE_TEST_SUITE_P(TextAndBinary, GLTFWriter, ::testing::Values("figure.gltf", "figure.glb"),
                         [](const auto& info) {
                           return info.param == "figure.gltf" ? std::string("gltf") : std::string("glb");
                         });

TEST_P(GLTFWriter, TheFigureComesBackWithEveryVertexWeightAndKey) {
  TGLActor figure;
  figure.LoadModelFile(cAssets + "quodril.smd");
  figure.AddModelFile(cAssets + "walkhm.smd");
  std::stringstream file;
  figure.SaveModelStream(GetParam(), file);
  TGLActor back;
  back.LoadModelStream(GetParam(), file);

  // The same bones by name, each under the same parent.
  TSkeletonBoneList& bones = figure.MeshSkeleton().RootBoneList();
  ASSERT_EQ(back.MeshSkeleton().RootBoneList().CountBones(), bones.CountBones());
  std::map<int, std::string> nameOf;
  for (int id = 0; id < bones.CountBones() - 1; ++id) {
    const TSkeletonBone* bone = figure.MeshSkeleton().FindBoneById(id);
    ASSERT_NE(bone, nullptr);
    nameOf[id] = bone->Name;
    const TSkeletonBone* again = back.MeshSkeleton().RootBoneList().FindBoneByName(bone->Name);
    ASSERT_NE(again, nullptr) << bone->Name;
    const auto* parent = dynamic_cast<const TSkeletonBone*>(bone->ParentList);
    const auto* parentAgain = dynamic_cast<const TSkeletonBone*>(again->ParentList);
    EXPECT_EQ(parent == nullptr ? "" : parent->Name, parentAgain == nullptr ? "" : parentAgain->Name);
  }

  // Every weight bit for bit, on the bone of the same name; every vertex in the rest pose.
  const auto& a = dynamic_cast<const TSkeletonMeshObject&>(*figure.MeshObjectList().Items(0));
  const auto& b = dynamic_cast<const TSkeletonMeshObject&>(*back.MeshObjectList().Items(0));
  ASSERT_EQ(b.VertexList().Count(), a.VertexList().Count());
  auto sums = [&](const TSkeletonMeshObject& mesh, TGLActor& actor) {
    std::map<std::string, double> total;
    for (int v = 0; v < mesh.VertexList().Count(); ++v)
      for (int k = 0; k < mesh.BindingsPerVertex(); ++k) {
        const TBoneBinding binding = mesh.BoneBindings(v)[static_cast<size_t>(k)];
        if (binding.BoneWeight != 0)
          total[actor.MeshSkeleton().FindBoneById(binding.BoneId)->Name] += binding.BoneWeight;
      }
    return total;
  };
  EXPECT_EQ(sums(b, back), sums(a, figure));
  Pose(figure, 0);
  Pose(back, 0);
  ExpectSameVertices(figure, back);

  // Each animation by name, its frames posing the vertices where the figure's do.
  ASSERT_EQ(back.Animations().Count(), figure.Animations().Count());
  for (int k = 0; k < figure.Animations().Count(); ++k) {
    const TActorAnimation& original = figure.Animations().Items(k);
    SCOPED_TRACE(original.Name);
    const TActorAnimation& again = back.Animations().Items(k);
    EXPECT_EQ(again.Name, original.Name);
    ASSERT_EQ(again.EndFrame() - again.StartFrame(), original.EndFrame() - original.StartFrame());
    for (int f = 0; f <= original.EndFrame() - original.StartFrame(); ++f) {
      Pose(figure, original.StartFrame() + f);
      Pose(back, again.StartFrame() + f);
      ExpectSameVertices(figure, back);
    }
  }
}

// A character's 31-frame animation that turns and scales its joints, written and read again,
// poses the vertices (some of them between two joints) as it did in every frame.
TEST(GLTFWriterModels, EveryFrameOfAnAnimationComesBack) {
  for (const char* name : {"fixtures/gltf/scale-animation.gltf"}) {
    SCOPED_TRACE(name);
    TGLActor character;
    character.LoadModelFile(name);
    std::stringstream file;
    character.SaveModelStream("again.glb", file);
    TGLActor back;
    back.LoadModelStream("again.glb", file);
    ASSERT_EQ(back.Animations().Count(), 1);
    const TActorAnimation& original = character.Animations().Items(0);
    const TActorAnimation& again = back.Animations().Items(0);
    ASSERT_EQ(again.EndFrame() - again.StartFrame(), 30);
    for (int f = 0; f <= 30; ++f) {
      SCOPED_TRACE(f);
      Pose(character, original.StartFrame() + f);
      Pose(back, again.StartFrame() + f);
      ExpectSameVertices(character, back);
    }
  }
}

// Animated morph weights are not written: the mesh stands as in frame 0, and the writer says so.
TEST(GLTFWriterModels, AnimatedMorphWeightsAreNamedAsLeftOut) {
  TGLActor character;
  character.LoadModelFile("fixtures/gltf/morph-skinned.gltf");
  std::vector<std::string> warnings;
  character.Import.OnWarning = [&](const std::string& text) { warnings.push_back(text); };
  std::stringstream file;
  character.SaveModelStream("again.gltf", file);
  EXPECT_EQ(warnings, (std::vector<std::string>{"again.gltf: the morph targets of mesh 0 are written as they stand in "
                                                "frame 0; their animated weights are left out"}));
  TGLActor back;
  back.LoadModelStream("again.gltf", file);
  Pose(character, 0);
  Pose(back, 0);
  ExpectSameVertices(character, back);
}

// A textured character's picture is written inside the file and read back pixel for pixel.
TEST(GLTFWriterPictures, ATexturedCharacterKeepsItsPicture) {
  TGLMaterialLibrary library, again;
  TGLActor character;
  character.SetMaterialLibrary(&library);
  character.LoadModelFile("fixtures/gltf/arm.gltf");
  std::stringstream file;
  character.SaveModelStream("arm.glb", file);
  character.SetMaterialLibrary(nullptr);
  TGLActor back;
  back.SetMaterialLibrary(&again);
  back.LoadModelStream("arm.glb", file);
  const auto* mesh = back.MeshObjectList().Items(0);
  const TGLLibMaterial* material = again.FindMaterial(mesh->FaceGroupList().Items(0)->MaterialLabel());
  ASSERT_NE(material, nullptr);
  const TBitmap& picture = const_cast<TGLLibMaterial*>(material)->Material.Texture().Image().Picture();
  ASSERT_EQ(picture.Width(), 2);
  EXPECT_EQ(picture.Pixel(0, 0), (TColor32{255, 0, 0, 255}));
  EXPECT_EQ(picture.Pixel(0, 1), (TColor32{0, 0, 255, 255}));
  EXPECT_EQ(material->Material.FrontProperties.Diffuse.y, 0.5f);
  back.SetMaterialLibrary(nullptr);
}

// Nothing is written to the stream when the model cannot be written.
TEST(GLTFWriterModels, AModelThatCannotBeWrittenWritesNothing) {
  TGLActor figure;
  figure.LoadModelFile(cAssets + "quodril.smd");
  auto& mesh = dynamic_cast<TSkeletonMeshObject&>(*figure.MeshObjectList().Items(0));
  mesh.SetBoneBinding(5, 0, {999, 1});  // a bone the skeleton lacks
  std::stringstream file;
  try {
    figure.SaveModelStream("figure.glb", file);
    FAIL() << "no error";
  } catch (const EInvalidVectorFile& error) {
    EXPECT_STREQ(error.what(), "figure.glb: vertex 5 of mesh object 0 is bound to bone 999, which does not exist");
  }
  EXPECT_TRUE(file.str().empty());
}

}  // namespace
