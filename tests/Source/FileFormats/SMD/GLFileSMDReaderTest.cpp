// The SMD reader through the base mesh's load and add operations: what it builds, every
// stated error with its exact message, and the edge cases of the format.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

#include "Scene/Actor.h"
#include "Scene/ActorAnimation.h"
#include "Mesh/MeshObject.h"
#include "Platform/Errors.h"
#include "Platform/MaterialLibrary.h"
#include "SMDTestSupport.h"
#include "Skeleton/Skeleton.h"
#include "Skeleton/SkeletonBone.h"
#include "Skinning/SkeletonMeshObject.h"
#include "support/Tolerance.h"

namespace {

// The three blocks take five, five and six lines, so in cModel the nodes have the 0-based line
// indexes 0 to 4, the frame 5 to 9 and the triangles 10 to 15. Several messages expected below
// carry such an index, for example 14 for a record cut off after its second vertex line. A line
// added or removed here shifts them.
const std::string cNodes = Text({"version 1", "nodes", "  0 \"root\" -1", "  1 \"child\" 0", "end"});
// Both bones are listed, so the frame's third entry, one past the bones, is left to the reader's
// padding.
const std::string cFrame = Text({"skeleton", "time 0", "  0 1.000000 2.000000 3.000000 0.000000 0.000000 0.000000",
                                 "  1 0.000000 0.000000 1.000000 0.000000 0.000000 1.570796", "end"});
// The corners differ in position and in texture coordinate, so they give three vertices and three
// texture coordinates. The third belongs to bone 1, which lets a test tell the bindings of the two
// bones apart.
const std::string cTriangles =
    Text({"triangles", "a.bmp", "  0 0 0 0 0 0 1 0 0", "  0 1 0 0 0 0 1 1 0", "  1 0 1 0 0 0 1 0 1", "end"});
const std::string cModel = cNodes + cFrame + cTriangles;
// The same nodes and frame with the word "triangles" nowhere in the text, which is what makes the
// reader take it for an animation.
const std::string cAnimation = cNodes + cFrame;

// A model whose triangle section holds the given records (material line, three vertex lines).
std::string ModelWith(std::initializer_list<std::string_view> triangleLines) {
  // The nodes and the frame fill line indexes 0 to 9 and the keyword takes 10, so the first given
  // line, a material name, has index 11. Each record must hold four lines, or the closing "end" is
  // read as part of the last one.
  std::string text = cNodes + cFrame + "triangles\n";
  for (std::string_view line : triangleLines) text += std::string(line) + "\n";
  return text + "end\n";
}

// The cast is to a reference, so a mesh object of another type throws std::bad_cast here instead
// of handing the test a null pointer.
TSkeletonMeshObject& Skin(TGLBaseMesh& mesh, int index = 0) {
  return dynamic_cast<TSkeletonMeshObject&>(*mesh.MeshObjectList().Items(index));
}

// Goes through Skin, so both the mesh object and the face group must have the expected type;
// either mismatch throws.
TFGVertexNormalTexIndexList& Group(TGLBaseMesh& mesh, int index, int object = 0) {
  return dynamic_cast<TFGVertexNormalTexIndexList&>(*Skin(mesh, object).FaceGroupList().Items(index));
}

// Copies the list into a vector, which gtest can compare as a whole and print in full when an
// expectation fails.
std::vector<int> Ints(const TIntegerList& list) {
  std::vector<int> values;
  for (int i = 0; i < list.Count(); ++i) values.push_back(list[i]);
  return values;
}

::testing::AssertionResult BitEqualVectors(const TAffine3f& a, const TAffine3f& b) {
  // Stops at the first component that differs but reports both vectors whole, so the failure shows
  // the values around it too.
  for (int k = 0; k < 3; ++k)
    if (!BitsEqual(a[k], b[k]))
      return ::testing::AssertionFailure()
             << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", " << b.y << ", " << b.z << ")";
  return ::testing::AssertionSuccess();
}

// ---- Errors

struct TErrorCase {
  // Shown by SCOPED_TRACE, so a failing row can be told from the others in the loop.
  const char* what;
  bool onModel;  // added to an actor that holds cModel, instead of loaded into an empty one
  std::string text;
  std::string message;  // exact
};

TEST(SMDReader, EveryStatedErrorEndsTheReadWithItsExactMessage) {
  // The version and "nodes" checks come before the model test, so texts that fail there need no
  // triangles. Texts meant to fail later either end in cTriangles to pass the model test or are
  // added to a loaded model. The number in a list index message is the 0-based line or field that
  // was asked for: a vertex line of seven fields has 0 to 6 and fails at 7.
  const std::vector<TErrorCase> cases = {
      {"empty text", false, "", "List index out of bounds (0)"},
      {"one line", false, "version 1", "List index out of bounds (1)"},
      {"other version", false, Text({"version 2", "nodes"}), "SMD version 1 required"},
      {"capital V", false, Text({"Version 1", "nodes"}), "SMD version 1 required"},
      {"trailing blank", false, Text({"version 1 ", "nodes"}), "SMD version 1 required"},
      {"comment first", false, "// tool\n" + cModel, "SMD version 1 required"},
      {"blank second line", false, Text({"version 1", "", "nodes"}), "nodes not found"},
      {"capital N", false, Text({"version 1", "Nodes"}), "nodes not found"},
      {"animation first", false, cAnimation, "SMD is an animation, load model SMD first."},
      {"node list without end", true, Text({"version 1", "nodes", "  0 \"root\" -1"}), "List index out of bounds (3)"},
      {"empty node line", false, Text({"version 1", "nodes", ""}) + cTriangles, "List index out of bounds (2)"},
      {"node line of two fields", false, Text({"version 1", "nodes", "0 \"a\""}) + cTriangles,
       "List index out of bounds (2)"},
      {"parent not an integer", false, Text({"version 1", "nodes", "  0 \"a\" x"}) + cTriangles,
       "'x' is not a valid integer value"},
      {"unknown parent", false, Text({"version 1", "nodes", "  0 \"a\" -1", "  1 \"b\" 5"}) + cTriangles,
       "parent node 5 not found, got:   1 \"b\" 5"},
      {"parent defined later", false,
       Text({"version 1", "nodes", "  1 \"b\" 2", "  2 \"c\" -1", "end"}) + cFrame + cTriangles,
       "parent node 2 not found, got:   1 \"b\" 2"},
      {"id not an integer", false, Text({"version 1", "nodes", "1.5 \"a\" -1"}) + cTriangles,
       "'1.5' is not a valid integer value"},
      {"id beyond 32 bits", false, Text({"version 1", "nodes", "2147483648 \"a\" -1"}) + cTriangles,
       "'2147483648' is not a valid integer value"},
      {"no skeleton line", false, cNodes + Text({"skeletons", "end"}) + cTriangles, "skeleton not found"},
      {"text ends after the nodes", true, cNodes, "List index out of bounds (5)"},
      {"capital T", false, cNodes + Text({"skeleton", "Time 0", "end"}) + cTriangles, "time not found, got: Time 0"},
      {"empty line in a frame", false, cNodes + Text({"skeleton", "time 0", "  0 0 0 0 0 0 0", "", "end"}) + cTriangles,
       "time not found, got: "},
      {"tab before a bone id", false, cNodes + Text({"skeleton", "time 0", "\t0 0 0 0 0 0 0", "end"}) + cTriangles,
       "time not found, got: \t0 0 0 0 0 0 0"},
      {"minus before a bone id", false, cNodes + Text({"skeleton", "time 0", "-1 0 0 0 0 0 0", "end"}) + cTriangles,
       "time not found, got: -1 0 0 0 0 0 0"},
      {"bone line of five fields", false, cNodes + Text({"skeleton", "time 0", "  0 1 2 3 4", "end"}) + cTriangles,
       "List index out of bounds (5)"},
      {"bone id not an integer", false, cNodes + Text({"skeleton", "time 0", " x 1 2 3 4 5 6", "end"}) + cTriangles,
       "'x' is not a valid integer value"},
      // Two bones: three entries per frame (the bones plus one); a fourth is too many.
      {"too many entries", false,
       cNodes + Text({"skeleton", "time 0", "0 0 0 0 0 0 0", "3 0 0 0 0 0 0", "end"}) + cTriangles,
       "Invalid number of bones in frame 1 (entry 3; the node list has 2 bones)"},
      {"too many entries in the second frame", false,
       cNodes + Text({"skeleton", "time 0", "time 1", "2 0 0 0 0 0 0", "2 0 0 0 0 0 0", "end"}) + cTriangles,
       "Invalid number of bones in frame 2 (entry 3; the node list has 2 bones)"},
      // An id of 2000000000 pads no gigabytes first.
      {"huge bone id", false, cNodes + Text({"skeleton", "time 0", "2000000000 0 0 0 0 0 0", "end"}) + cTriangles,
       "Invalid number of bones in frame 1 (entry 2000000000; the node list has 2 bones)"},
      {"text ends in the skeleton", true, cNodes + Text({"skeleton", "time 0", "0 0 0 0 0 0 0"}),
       "List index out of bounds (8)"},
      {"truncated triangle record", false,
       cNodes + cFrame + Text({"triangles", "a.bmp", "0 0 0 0 0 0 1 0 0", "0 1 0 0 0 0 1 0 0"}),
       "List index out of bounds (14)"},
      {"truncated record before end", false,
       cNodes + cFrame + Text({"triangles", "a.bmp", "0 0 0 0 0 0 1 0 0", "0 1 0 0 0 0 1 0 0", "end"}),
       "'end' is not a valid integer value"},
      {"vertex line of seven fields", false,
       ModelWith({"a.bmp", "0 0 0 0 0 0 1", "0 1 0 0 0 0 1 0 0", "0 0 1 0 0 0 1 0 0"}), "List index out of bounds (7)"},
      {"vertex bone not an integer", false,
       ModelWith({"a.bmp", "b 0 0 0 0 0 1 0 0", "0 1 0 0 0 0 1 0 0", "0 0 1 0 0 0 1 0 0"}),
       "'b' is not a valid integer value"},
      {"link count beyond 32 bits", false,
       ModelWith({"a.bmp", "0 0 0 0 0 0 1 0 0 4000000000 0 1", "0 1 0 0 0 0 1 0 0", "0 0 1 0 0 0 1 0 0"}),
       "'4000000000' is not a valid integer value"},
      {"link count beyond the fields", false,
       ModelWith({"a.bmp", "0 0 0 0 0 0 1 0 0 2000000000 0 1", "0 1 0 0 0 0 1 0 0", "0 0 1 0 0 0 1 0 0"}),
       "List index out of bounds (12)"},
      {"link bone not an integer", false,
       ModelWith({"a.bmp", "0 0 0 0 0 0 1 0 0 1 x 1", "0 1 0 0 0 0 1 0 0", "0 0 1 0 0 0 1 0 0"}),
       "'x' is not a valid integer value"},
      {"bone id beyond the frames", false,
       Text({"version 1", "nodes", "0 \"a\" -1", "7 \"b\" 0", "end", "skeleton", "time 0", "0 0 0 0 0 0 0", "end",
             "triangles", "a.bmp", "  0 0 0 0 0 0 1 0 0", "  0 1 0 0 0 0 1 1 0", "  7 0 1 0 0 0 1 0 1", "end"}),
       "List index out of bounds (7)"},
  };
  for (const TErrorCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Nothing is rolled back after a failed read, so each case needs an actor of its own.
    TTestActor actor;
    if (c.onModel) LoadText(actor, "model.smd", cModel);
    // ErrorOf gives an empty string when nothing is thrown, so a case that wrongly succeeds fails
    // the comparison below.
    const std::string message = ErrorOf([&] {
      if (c.onModel)
        AddText(actor, "text.smd", c.text);
      else
        LoadText(actor, "text.smd", c.text);
    });
    EXPECT_EQ(message, c.message);
  }
}

TEST(SMDReader, NodesNestedDeeperThanAThousandLevelsAreRefused) {
  // The bone tree is walked recursively; a file must not be able to exhaust the stack.
  auto chain = [](int depth) {
    // Node i names i - 1 as its parent. Node 0 thereby gets -1 and becomes the root, and a chain
    // of depth nodes is exactly depth levels deep.
    std::string text = "version 1\nnodes\n";
    for (int i = 0; i < depth; ++i) text += std::to_string(i) + " \"b\" " + std::to_string(i - 1) + "\n";
    // The time block lists no bones and is padded by the reader; the one triangle repeats a corner
    // on bone 0. The text is thus a complete model, and the nesting is the one thing that can stop
    // the read.
    return text +
           "end\nskeleton\ntime 0\nend\ntriangles\nm\n0 0 0 0 0 0 1 0 0\n0 0 0 0 0 0 1 0 0\n0 0 0 0 0 0 1 0 0\nend\n";
  };
  TTestActor deep;
  LoadText(deep, "m.smd", chain(1000));
  // CountBones gives one more than the nodes read: 1001 for this chain of 1000, as it gives 3 for
  // the two nodes of cModel.
  EXPECT_EQ(deep.MeshSkeleton().RootBoneList().CountBones(), 1001);
  TTestActor deeper;
  EXPECT_EQ(ErrorOf([&] { LoadText(deeper, "m.smd", chain(1001)); }),
            "nodes nested deeper than 1000 levels, got: 1000 \"b\" 999");
  // The refused node was the 1001st. The 1000 before it stay in the skeleton, which makes the same
  // count as for the chain that passed.
  EXPECT_EQ(deeper.MeshSkeleton().RootBoneList().CountBones(), 1001);
  // A repeated id goes to the tree search, whose first match (the chain's end) sets the depth.
  std::string repeatedText = chain(1000);
  // The second 999 is a root, at level 1. Were it taken as the parent, node 5000 would sit at
  // level 2 and be accepted; the error shows that the chain's 999, at level 1000, was found first.
  repeatedText.insert(repeatedText.find("end\nskeleton"), "999 \"again\" -1\n5000 \"x\" 999\n");
  TTestActor repeated;
  EXPECT_EQ(ErrorOf([&] { LoadText(repeated, "m.smd", repeatedText); }),
            "nodes nested deeper than 1000 levels, got: 5000 \"x\" 999");
}

TEST(SMDReader, ALinkCountOfBillionsInASmallFileAllocatesNothingLarge) {
  // The first count does not fit a signed 32-bit integer and fails as a number. The other two fit,
  // 2147483647 being the largest that does, and fail when the links run out of fields.
  for (std::string count : {"4000000000", "2000000000", "2147483647"}) {
    SCOPED_TRACE(count);
    const std::string text =
        ModelWith({"a.bmp", "0 0 0 0 0 0 1 0 0 " + count + " 0 1", "0 1 0 0 0 0 1 0 0", "0 0 1 0 0 0 1 0 0"});
    // Guards the point of the test: the count must come from a small text, so that room sized by
    // the count would be out of proportion to the input.
    ASSERT_LE(text.size(), 400u);
    TTestActor actor;
    const std::string message = ErrorOf([&] { LoadText(actor, "m.smd", text); });
    // The line has twelve fields, 0 to 11. The first link takes fields 10 and 11, so the second
    // asks for field 12, whatever the size of the count.
    EXPECT_TRUE(message == "List index out of bounds (12)" || message == "'4000000000' is not a valid integer value")
        << message;
    // The failure comes before the vertex is added, although the mesh object itself already
    // exists.
    EXPECT_EQ(Skin(actor).VertexList().Count(), 0);
  }
}

TEST(SMDReader, AnAnimationAddedOverAMeshObjectThatIsNotSkinnedIsAnInvalidCast) {
  TTestActor actor;
  // An actor without mesh objects would have cAnimation refused as an animation without a model.
  // This plain object gets the text past that test, so the read fails at the cast to the skinned
  // type instead.
  new TMeshObject(actor.MeshObjectList());
  EXPECT_EQ(ErrorOf([&] { AddText(actor, "walk.smd", cAnimation); }), "Invalid class typecast");
}

TEST(SMDReader, NothingBuiltBeforeAFailureIsRolledBack) {
  TTestActor actor;
  // One whole triangle, then a second record that breaks at its second corner, where the line has
  // seven fields and field 7 is asked for. The failure thus leaves a finished group and a begun
  // one to look at.
  const std::string text = ModelWith({"a.bmp", "0 0 0 0 0 0 1 0 0", "0 1 0 0 0 0 1 0 0", "0 0 1 0 0 0 1 0 0", "b.bmp",
                                      "0 0 0 0 0 0 1 0 0", "0 0 0 0 0 0 1"});
  EXPECT_EQ(ErrorOf([&] { LoadText(actor, "m.smd", text); }), "List index out of bounds (7)");
  EXPECT_EQ(actor.MeshSkeleton().RootBoneList().CountBones(), 3);
  EXPECT_EQ(actor.MeshSkeleton().PoseFrames().Count(), 1);
  // The animation record is made before the triangles are read, so it is there although the
  // triangle section failed.
  ASSERT_EQ(actor.Animations().Count(), 1);
  EXPECT_EQ(actor.Animations()[0].Name, "m");
  ASSERT_EQ(actor.MeshObjectList().Count(), 1);
  EXPECT_EQ(Skin(actor).FaceGroupList().Count(), 2);
  EXPECT_EQ(Group(actor, 0).CountTriangles(), 1);
  // The second group has the vertex of its first corner; the failing line added nothing.
  EXPECT_EQ(Ints(Group(actor, 1).VertexIndexList()), std::vector<int>{0});
  // The first corner of "b.bmp" repeats the first corner of "a.bmp" and shares vertex 0 across the
  // groups, so the first triangle's three vertices are all there are.
  EXPECT_EQ(Skin(actor).VertexList().Count(), 3);
  EXPECT_EQ(Skin(actor).BindSpaceMeshCount(), 0);  // never prepared
}

// ---- What the reader builds

TEST(SMDReader, AModelBuildsBonesAFrameASkinnedMeshAndAnAnimation) {
  TTestActor actor;
  LoadText(actor, "model.smd", cModel);
  TSkeleton& skeleton = actor.MeshSkeleton();
  // Asserted, not just expected, because the next line takes item 0; the other counts in this test
  // guard the indexing after them in the same way.
  ASSERT_EQ(skeleton.RootBoneList().Count(), 1);
  TSkeletonBone* root = skeleton.RootBoneList().Items(0);
  EXPECT_EQ(root->Id, 0);
  EXPECT_EQ(root->Name, "root");
  ASSERT_EQ(root->Count(), 1);
  EXPECT_EQ(root->Items(0)->Id, 1);
  EXPECT_EQ(root->Items(0)->Name, "child");

  ASSERT_EQ(skeleton.PoseFrames().Count(), 1);
  const TSkeletonFrame& frame = *skeleton.PoseFrames()[0];
  // The name is made of the source name and the frame's time line, so frames from different files
  // stay distinguishable in one list.
  EXPECT_EQ(frame.Name, "model.smd time 0");
  EXPECT_EQ(frame.RotationKind, prkEuler);
  ASSERT_EQ(frame.BonePositions.Count(), 3);  // two bones plus one
  ASSERT_EQ(frame.BoneRotations.Count(), 3);
  EXPECT_TRUE(BitEqualVectors(frame.BonePositions[0], {1, 2, 3}));
  EXPECT_TRUE(BitEqualVectors(frame.BoneRotations[1], {0, 0, 1.570796f}));
  // The entry past the two bones was not in the file; padding filled it with zeros.
  EXPECT_TRUE(BitEqualVectors(frame.BonePositions[2], {0, 0, 0}));

  ASSERT_EQ(actor.MeshObjectList().Count(), 1);
  TSkeletonMeshObject& skin = Skin(actor);
  EXPECT_EQ(skin.DrawMode(), mdmFaceGroups);
  EXPECT_EQ(skin.VertexList().Count(), 3);
  EXPECT_EQ(skin.BindingsPerVertex(), 1);
  // A vertex line of nine fields names its bone in field 0 and gets one binding of weight 1. The
  // third corner is the one on bone 1.
  EXPECT_EQ(skin.BoneBindings(2)[0].BoneId, 1);
  EXPECT_TRUE(BitsEqual(skin.BoneBindings(2)[0].BoneWeight, 1.0f));
  ASSERT_EQ(skin.FaceGroupList().Count(), 1);
  TFGVertexNormalTexIndexList& group = Group(actor, 0);
  EXPECT_EQ(group.MaterialLabel(), "a.bmp");
  EXPECT_EQ(group.Primitive(), fgpTriangles);
  // The three lists run in parallel, one entry per corner. Here they are equal since each corner
  // brings a new vertex and a new texture coordinate; the lists part as soon as corners share one
  // but not the other.
  EXPECT_EQ(Ints(group.VertexIndexList()), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(Ints(group.NormalIndexList()), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(Ints(group.TexCoordIndexList()), (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(BitEqualVectors(skin.TexCoordList()[1], {1, 0, 0}));
  // Prepared at frame 0: skinning with that pose gives back the file's positions.
  ASSERT_EQ(skin.BindSpaceMeshCount(), 1);
  skeleton.ApplyPoseToMeshes(true);
  // Compared with a tolerance, because the position goes into bone space and back through matrices
  // and need not return bit for bit.
  EXPECT_TRUE(Near(skin.VertexList()[2], {0, 1, 0}, 1e-6f));

  ASSERT_EQ(actor.Animations().Count(), 1);
  // The extension is dropped: the record takes the source name up to its first dot, while the
  // frame above keeps the whole name.
  EXPECT_EQ(actor.Animations()[0].Name, "model");
  EXPECT_EQ(actor.Animations()[0].Reference(), aarSkeleton);
  EXPECT_EQ(actor.Animations()[0].StartFrame(), 0);
  EXPECT_EQ(actor.Animations()[0].EndFrame(), 0);
}

TEST(SMDReader, AnAnimationAppendsItsFramesAndRecordWithoutReadingItsNodes) {
  TTestActor actor;
  LoadText(actor, "model.smd", cModel);
  // Its node lines are passed over unread, malformed or not.
  const std::string animation = Text({"version 1", "nodes", "garbage \"", "end", "skeleton", "time 7", "1 0 0 2 0 0 0",
                                      "time 3", "0 5 0 0 0 0 0", "end"});
  AddText(actor, "walk.smd", animation);
  // Adding the same text again is not recognised as a repeat. It appends two more frames and a
  // second record named "walk".
  AddText(actor, "walk.smd", animation);
  EXPECT_EQ(actor.MeshSkeleton().RootBoneList().CountBones(), 3);
  EXPECT_EQ(actor.MeshObjectList().Count(), 1);
  const TSkeletonFrameList& frames = actor.MeshSkeleton().PoseFrames();
  // One frame from the model and two from each of the two additions.
  ASSERT_EQ(frames.Count(), 5);
  // Frames in file order, whatever numbers their time lines carry.
  EXPECT_EQ(frames[1]->Name, "walk.smd time 7");
  EXPECT_EQ(frames[2]->Name, "walk.smd time 3");
  // The frame lists bone 1 alone, so entry 0 is padding and the listed position lands in entry 1.
  EXPECT_TRUE(BitEqualVectors(frames[1]->BonePositions[1], {0, 0, 2}));
  EXPECT_TRUE(BitEqualVectors(frames[2]->BonePositions[0], {5, 0, 0}));
  ASSERT_EQ(actor.Animations().Count(), 3);
  // Each record covers the frames its own file appended. One frame was there before the first
  // "walk", so it runs from 1 to 2, and the next starts at 3.
  const std::vector<std::tuple<std::string, int, int>> expected = {{"model", 0, 0}, {"walk", 1, 2}, {"walk", 3, 4}};
  for (int a = 0; a < 3; ++a) {
    SCOPED_TRACE(a);
    EXPECT_EQ(std::make_tuple(actor.Animations()[a].Name, actor.Animations()[a].StartFrame(),
                              actor.Animations()[a].EndFrame()),
              expected[static_cast<size_t>(a)]);
  }
}

TEST(SMDReader, FramesArePaddedToTheBonesPlusOneInIdOrderOfArrival) {
  // Two bones: three entries per frame.
  struct TCase {
    const char* what;
    std::vector<std::string> boneLines;
    // Three values, one for each entry the padded frame must hold; the other components are zero
    // in the bone lines.
    std::vector<float> xs;  // position x of each entry
  };
  // An id beyond the entries so far first pads up to its place; an id at or below them is appended
  // at the end. For "out of order appended", id 1 pads entry 0 and takes entry 1 with 2, then id 0
  // finds its place taken and becomes entry 2 with 1. A negative id needs the leading blank, since
  // a line that begins with a minus is not taken as a bone line.
  const std::vector<TCase> cases = {
      {"all bones", {"0 1 0 0 0 0 0", "1 2 0 0 0 0 0"}, {1, 2, 0}},
      {"one entry more", {"0 1 0 0 0 0 0", "1 2 0 0 0 0 0", "2 3 0 0 0 0 0"}, {1, 2, 3}},
      {"gaps filled", {"1 2 0 0 0 0 0"}, {0, 2, 0}},
      {"none listed", {}, {0, 0, 0}},
      {"out of order appended", {"1 2 0 0 0 0 0", "0 1 0 0 0 0 0"}, {0, 2, 1}},
      {"repeated appended", {"0 1 0 0 0 0 0", "0 4 0 0 0 0 0"}, {1, 4, 0}},
      {"negative id appended", {" -5 7 0 0 0 0 0"}, {7, 0, 0}},
      {"leading blanks", {"     1 2 0 0 0 0 0"}, {0, 2, 0}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = cNodes + "skeleton\ntime 0\n";
    for (const std::string& line : c.boneLines) text += line + "\n";
    TTestActor actor;
    // The triangles are there to pass the model test; the frame is the part under test.
    LoadText(actor, "m.smd", text + "end\n" + cTriangles);
    const TSkeletonFrame& frame = *actor.MeshSkeleton().PoseFrames()[0];
    ASSERT_EQ(frame.BonePositions.Count(), 3);
    ASSERT_EQ(frame.BoneRotations.Count(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(BitsEqual(frame.BonePositions[i].x, c.xs[static_cast<size_t>(i)])) << i;
  }
}

TEST(SMDReader, TheModelTestIgnoresLetterCaseButTheSectionNeedsTheExactLine) {
  struct TCase {
    const char* what;
    // All the tails contain the word in some letter case, so all the texts count as models. The
    // section is read just where the line after the skeleton's "end" is exactly "triangles".
    std::string tail;  // after the skeleton's end
    int triangles;
  };
  const std::vector<TCase> cases = {
      {"exact", cTriangles, 1},
      {"capitals", Text({"TRIANGLES", "a.bmp", "0 0 0 0 0 0 1 0 0", "0 1 0 0 0 0 1 0 0", "0 0 1 0 0 0 1 0 0", "end"}),
       0},
      {"not directly after the skeleton", "\n" + cTriangles, 0},
      {"only somewhere later", Text({"rest", "Triangles"}), 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TTestActor actor;
    LoadText(actor, "m.smd", cNodes + cFrame + c.tail);
    // The mesh object is made for any text that passes the model test, so it exists, without
    // triangles, even where the section is skipped.
    ASSERT_EQ(actor.MeshObjectList().Count(), 1);
    EXPECT_EQ(Skin(actor).CountTriangles(), c.triangles);
    // Preparing the mesh for skinning goes with reading the section, so a skipped section leaves
    // no bind space mesh.
    EXPECT_EQ(Skin(actor).BindSpaceMeshCount(), c.triangles > 0 ? 1 : 0);
  }
}

TEST(SMDReader, LinesAfterTheClosingEndAreNotRead) {
  TTestActor actor;
  // The unbalanced quote would matter to a field splitter, but the read has stopped at the closing
  // "end".
  LoadText(actor, "m.smd", cModel + "anything\n\"unbalanced\n");
  EXPECT_EQ(Skin(actor).CountTriangles(), 1);
}

TEST(SMDReader, LineBreaksOfEveryKindAndANulByteReadTheSame) {
  // Replaces each LF by the given line end, so the converted texts differ from cModel in their
  // breaks alone.
  auto convert = [](const std::string& text, std::string_view lineEnd) {
    std::string out;
    for (char c : text) out += c == '\n' ? std::string(lineEnd) : std::string(1, c);
    return out;
  };
  TTestActor reference;
  LoadText(reference, "m.smd", cModel);
  const std::string expected = SaveText(reference);
  // The last text is built with an explicit length of 9, the NUL, seven letters and the LF.
  // Without the length the string would stop at the NUL and be empty, and the case would test
  // nothing.
  for (const std::string& text :
       {convert(cModel, "\r\n"), convert(cModel, "\r"), cModel.substr(0, cModel.size() - 1),  // no final line break
        cModel + std::string("\0garbage\n", 9)}) {
    TTestActor actor;
    LoadText(actor, "m.smd", text);
    EXPECT_EQ(SaveText(actor), expected);
  }
}

TEST(SMDReader, FaceGroupsFollowRunsOfOneMaterialLine) {
  const std::string v = "0 0 0 0 0 0 1 0 0";
  TTestActor actor;
  // A run ends where the material line changes, so the first two "A" records make one group while
  // the "A" after "B" starts another. The name is taken untrimmed, which makes "A " a material of
  // its own.
  LoadText(actor, "m.smd", ModelWith({"A", v, v, v, "A", v, v, v, "B", v, v, v, "A", v, v, v, "A ", v, v, v}));
  const TFaceGroups& groups = Skin(actor).FaceGroupList();
  ASSERT_EQ(groups.Count(), 4);
  const std::vector<std::pair<std::string, int>> expected = {{"A", 2}, {"B", 1}, {"A", 1}, {"A ", 1}};
  for (int g = 0; g < 4; ++g)
    EXPECT_EQ(std::make_pair(groups.Items(g)->MaterialLabel(), groups.Items(g)->CountTriangles()),
              expected[static_cast<size_t>(g)]);
  EXPECT_EQ(Skin(actor).VertexList().Count(), 1);  // one corner, shared by all
}

// A stream that cannot tell its size (as a pipe): the reader cannot plan room ahead.
class TUnseekableBuffer : public std::streambuf {
public:
  // The get area points into text_, so the pointers are set after the member has taken the string.
  // The default seek functions of std::streambuf report failure, and this is what keeps the size
  // from the reader.
  explicit TUnseekableBuffer(std::string text) : text_(std::move(text)) {
    setg(text_.data(), text_.data(), text_.data() + text_.size());
  }

private:
  // Owns the characters the get area points to. It must not change while a stream reads from the
  // buffer, and a copy of the object would still point at the original's characters.
  std::string text_;
};

// Capacities as adding alone leaves them: the next multiple of 16.
::testing::AssertionResult CapacitiesAsAdded(TGLBaseMesh& mesh) {
  const TFaceGroups& groups = Skin(mesh).FaceGroupList();
  // Checks all three index lists of each group. For 68970 items the expected capacity is (68970 +
  // 15) / 16 * 16 = 68976, and an empty list must report 0.
  for (int g = 0; g < groups.Count(); ++g)
    for (const TIntegerList* list :
         {&Group(mesh, g).VertexIndexList(), &Group(mesh, g).NormalIndexList(), &Group(mesh, g).TexCoordIndexList()})
      if (list->Capacity() != (list->Count() + 15) / 16 * 16)
        return ::testing::AssertionFailure()
               << "group " << g << ": " << list->Count() << " items, capacity " << list->Capacity();
  return ::testing::AssertionSuccess();
}

TEST(SMDReader, LargeFaceGroupsReadTheSameWhetherOrNotTheStreamTellsItsSize) {
  // Over 65536 corners in one group, where the reader takes room for the rest of the text at
  // once: the model and the capacities the lists report must not show it.
  std::string triangles;
  // The first 22990 triangles make one group of 68970 corners, past the 65536 mark, and the last
  // ten a small group after it. Room taken for the rest of the text in the large group must not
  // show in either.
  for (int t = 0; t < 23000; ++t) {
    triangles += t < 22990 ? "a\n" : "b\n";
    // The positions repeat, with at most 7000 values of x and three of z, so the index lists grow
    // long while the vertices stay few.
    for (int corner = 0; corner < 3; ++corner)
      triangles += "0 " + std::to_string((t + corner) % 7000) + " 0.5 " + std::to_string(t % 3) + " 0 0 1 0.25 0\n";
  }
  const std::string text = cNodes + cFrame + "triangles\n" + triangles + "end\n";
  TTestActor seekable, unseekable;
  LoadText(seekable, "m.smd", text);
  // Declared before the stream that uses it, so that it also outlives the stream.
  TUnseekableBuffer buffer(text);
  std::istream stream(&buffer);
  unseekable.LoadModelStream("m.smd", stream);
  // Confirms that the group really is past the mark; with fewer corners the comparison would pass
  // without exercising the early room.
  EXPECT_EQ(Group(seekable, 0).VertexIndexList().Count(), 22990 * 3);
  EXPECT_EQ(SaveText(seekable), SaveText(unseekable));
  EXPECT_TRUE(CapacitiesAsAdded(seekable));
  EXPECT_TRUE(CapacitiesAsAdded(unseekable));

  // A failure after the room was taken leaves the capacities as adding gives them too.
  TTestActor failed;
  // The closing "end" is replaced by a record that begins a third run and fails at its first bone
  // id, after both large and small group were filled.
  const std::string broken = cNodes + cFrame + "triangles\n" + triangles + "a\nx 0 0 0 0 0 1 0 0\n";
  EXPECT_EQ(ErrorOf([&] { LoadText(failed, "m.smd", broken); }), "'x' is not a valid integer value");
  EXPECT_EQ(Group(failed, 0).VertexIndexList().Count(), 22990 * 3);
  EXPECT_TRUE(CapacitiesAsAdded(failed));
}

TEST(SMDReader, CornersShareAVertexOnlyWhenBonePositionAndNormalAreBitEqual) {
  TTestActor actor;
  // Bone, position and normal decide the vertex; the texture coordinate is matched on its own. The
  // second corner thus has vertex 0 with texture coordinate 1, while the third has vertex 1 with
  // texture coordinate 0.
  LoadText(actor, "m.smd",
           ModelWith({"a", "0 1 2 3 0 0 1 0.5 0.5", "0 1 2 3 0 0 1 0.25 0.5",  // same vertex, other tex coord
                      "1 1 2 3 0 0 1 0.5 0.5",                                 // other bone
                      "a", "0 1 2 3 -0.0 0 1 0.5 0.5",                         // negative zero in the normal
                      "0 1.000000 2 3 0 0 1.0 0.5 0.5",                        // the same numbers written otherwise
                      "0 1 2 3 0 0 1 0.5 0.50000001"}));                       // rounds to the same single
  TSkeletonMeshObject& skin = Skin(actor);
  // The fourth corner differs from the first just by the sign of a zero, yet it gets vertex 2. The
  // last two are compared as numbers, not as text, and return to vertex 0.
  EXPECT_EQ(Ints(Group(actor, 0).VertexIndexList()), (std::vector<int>{0, 0, 1, 2, 0, 0}));
  EXPECT_EQ(Ints(Group(actor, 0).TexCoordIndexList()), (std::vector<int>{0, 1, 0, 0, 0, 0}));
  EXPECT_EQ(skin.VertexList().Count(), 3);
  EXPECT_EQ(skin.TexCoordList().Count(), 2);
  EXPECT_TRUE(BitEqualVectors(skin.NormalList()[2], {-0.0f, 0, 1}));
}

TEST(SMDReader, ARepeatedVertexLineIsMatchedAsTheRowsAreWhenItComes) {
  // A one-bone line matches a one-link vertex of its bone whatever the weight while every row
  // holds one binding, and only a weight of 1 once the rows widen: the same text then gives
  // another vertex than before.
  TTestActor actor;
  LoadText(actor, "m.smd",
           ModelWith({"a",
                      "0 1 2 3 0 0 1 0.5 0.5 1 0 0.25",            // vertex 0: bone 0 with weight 0.25
                      "0 1 2 3 0 0 1 0.5 0.5",                     // bone 0: vertex 0
                      "0 1 2 3 0 0 1 0.5 0.5",                     // again: vertex 0
                      "a", "0 4 5 6 0 0 1 0.5 0.5 2 0 0.5 1 0.5",  // two links: vertex 1, the rows widen
                      "0 1 2 3 0 0 1 0.5 0.5",                     // weight 1 against 0.25: vertex 2
                      "0 1 2 3 0 0 1 0.5 0.5",                     // again: vertex 2
                      "a", "0 4 5 6 0 0 1 0.5 0.5 2 0 0.5 1 0.5",  // vertex 1
                      "0 1 2 3 0 0 1 0.5 0.5 1 0 0.25",            // vertex 0
                      "0 1 2 3 0 0 1 0.5 0.5"}));                  // vertex 2
  TSkeletonMeshObject& skin = Skin(actor);
  // Corners 2, 3, 5, 6 and 9 are the same text. The first two of them give vertex 0 and the other
  // three vertex 2, because the rows widened at corner 4. A memory of lines by their text must
  // therefore be dropped when the width changes.
  EXPECT_EQ(Ints(Group(actor, 0).VertexIndexList()), (std::vector<int>{0, 0, 0, 1, 2, 2, 1, 0, 2}));
  EXPECT_EQ(Ints(Group(actor, 0).TexCoordIndexList()), (std::vector<int>(9, 0)));
  ASSERT_EQ(skin.BoundVertexCount(), 3);
  // Matching the one-bone lines to this vertex did not overwrite its weight.
  EXPECT_TRUE(BitsEqual(skin.BoneBindings(0)[0].BoneWeight, 0.25f));
  EXPECT_TRUE(BitsEqual(skin.BoneBindings(2)[0].BoneWeight, 1.0f));

  // With another line first after the widening: the one-bone line is forgotten at the change of
  // width, not only where it comes again itself.
  TTestActor other;
  LoadText(other, "m.smd",
           ModelWith({"a", "0 1 2 3 0 0 1 0.5 0.5 1 0 0.25", "0 1 2 3 0 0 1 0.5 0.5", "0 1 2 3 0 0 1 0.5 0.5", "a",
                      "0 4 5 6 0 0 1 0.5 0.5 2 0 0.5 1 0.5",  // vertex 1, the rows widen
                      "0 7 8 9 0 0 1 0.5 0.5",                // vertex 2
                      "0 1 2 3 0 0 1 0.5 0.5"}));             // weight 1 against 0.25: vertex 3
  // The repeated line is the last corner here. A remembered answer from before the widening would
  // give 0 instead of 3.
  EXPECT_EQ(Ints(Group(other, 0).VertexIndexList()), (std::vector<int>{0, 0, 0, 1, 2, 3}));
  ASSERT_EQ(Skin(other).BoundVertexCount(), 4);
  EXPECT_TRUE(BitsEqual(Skin(other).BoneBindings(3)[0].BoneWeight, 1.0f));
}

TEST(SMDReader, VertexLinesReadTheSameWhetherTheirTextRepeatsOrNot) {
  // A grid whose shared corners repeat their text, near (the same quad) and far (the row
  // before), in runs of two materials; halfway down, two-link lines widen the binding rows.
  // Columns 2k and 2k + 1 share their place and differ only in the texture coordinate at the
  // end of the line (or in the links too).
  // The same text with three blanks appended to make every line unique (control characters
  // are blanks too) is the reference: no line there repeats an earlier one.
  // Read from the start, and after 4,500 lines that never repeat (each spells the first corner
  // with its own number of trailing zeros), where the reader stops looking for repeats.
  constexpr int columns = 60, rows = 40;
  // Gives the vertex line for column i and row j. Equal arguments give equal text, which is what
  // makes the shared corners of the grid repeat their lines.
  auto corner = [&](int i, int j) {
    char line[160];
    // Rows 0 to 19 go to bone 0 and the rest to bone 1; the min is for the bottom row, where 40 *
    // 2 / 40 would give 2.
    const int bone = std::min(1, j * 2 / rows);
    // Position uses i / 2, so columns 2 and 3 both get x = 1, while the texture coordinate uses i
    // itself and keeps them apart.
    std::snprintf(line, sizeof line, "%d %d.000000 %d.500000 %.6f 0.000000 0.000000 1.000000 %.6f %.6f", bone, i / 2, j,
                  (i / 2 * j) % 7 * 0.25, static_cast<double>(i) / columns, static_cast<double>(j) / rows);
    std::string text = line;
    // Begins at row 21, so the lines before it are read with one binding per row and the lines
    // after it with two. Taking every third column mixes linked and plain lines from there on.
    if (j > rows / 2 && i % 3 == 0) text += " 2 0 0.5 1 0.5";
    return text;
  };
  using TTriangle = std::array<std::pair<int, int>, 3>;
  std::string blanks;  // the 30 blanks that break no line
  // The codes 1 to 32 without LF and CR leave 30 characters, the base used below to number the
  // lines.
  for (char c = 1; c <= 32; ++c)
    if (c != '\n' && c != '\r') blanks += c;
  for (const bool uniqueFirst : {false, true}) {
    SCOPED_TRACE(uniqueFirst ? "after lines that never repeat" : "from the start");
    std::string repeated, unique;
    if (uniqueFirst)
      for (int n = 0; n < 4500; n += 3) {
        repeated += "a\n";
        for (int k = n; k < n + 3; ++k) {
          const auto zeros = [](int count) { return std::string(static_cast<size_t>(count), '0'); };
          // The three counts of zeros are k written in base 16: k = 300 gives 12, 2 and 1. No two
          // of the 4500 lines are alike, yet all mean the grid's corner (0, 0), so they add no
          // vertex or texture coordinate beyond the grid's own.
          repeated += "0 0.000000" + zeros(k % 16) + " 0.500000" + zeros(k / 16 % 16) +
                      " 0.000000 0.000000 0.000000 1.000000 0.000000 0.000000" + zeros(k / 256) + "\n";
        }
      }
    // Both texts begin with the same lines; from here on each gets the same records, differing
    // just in the appended blanks.
    unique = repeated;
    int count = 0;
    for (int j = 0; j < rows; ++j)
      for (int i = 0; i < columns; ++i)
        for (const auto& triangle :
             {TTriangle{{{i, j}, {i + 1, j}, {i + 1, j + 1}}}, TTriangle{{{i, j}, {i + 1, j + 1}, {i, j + 1}}}}) {
          // The material changes every ten columns and is swapped from row to row, so the groups
          // change often and corners are shared across them.
          const std::string material = (i / 10 + j) % 2 == 0 ? "a\n" : "b\n";
          repeated += material;
          unique += material;
          for (const auto& [ci, cj] : triangle) {
            repeated += corner(ci, cj) + "\n";
            unique += corner(ci, cj);
            // Writes the running corner number as three digits in base 30. That gives 27000
            // different endings, enough for the grid's 40 * 60 * 2 * 3 = 14400 corners. A larger
            // grid would need more digits to stay unique.
            for (int digit = 0, rest = count++; digit < 3; ++digit, rest /= 30)
              unique += blanks[static_cast<size_t>(rest % 30)];
            unique += '\n';
          }
        }
    TTestActor fromRepeated, fromUnique;
    LoadText(fromRepeated, "m.smd", cNodes + cFrame + "triangles\n" + repeated + "end\n");
    LoadText(fromUnique, "m.smd", cNodes + cFrame + "triangles\n" + unique + "end\n");
    TSkeletonMeshObject &a = Skin(fromRepeated), &b = Skin(fromUnique);
    // The loop below indexes both meshes with one counter, so the test must stop here if the
    // counts differ.
    ASSERT_EQ(a.FaceGroupList().Count(), b.FaceGroupList().Count());
    for (int g = 0; g < a.FaceGroupList().Count(); ++g) {
      SCOPED_TRACE("group " + std::to_string(g));
      EXPECT_EQ(Ints(Group(fromRepeated, g).VertexIndexList()), Ints(Group(fromUnique, g).VertexIndexList()));
      EXPECT_EQ(Ints(Group(fromRepeated, g).TexCoordIndexList()), Ints(Group(fromUnique, g).TexCoordIndexList()));
    }
    // The grid has 61 * 41 = 2501 corners. Fewer vertices than that shows that neighbouring
    // columns share theirs.
    EXPECT_LT(a.VertexList().Count(), (columns + 1) * (rows + 1));  // places shared
    EXPECT_EQ(a.VertexList().Count(), b.VertexList().Count());
    // Each grid corner has a texture coordinate of its own, so these stay at 2501 even where the
    // vertices are shared.
    EXPECT_EQ(a.TexCoordList().Count(), (columns + 1) * (rows + 1));
    EXPECT_EQ(b.TexCoordList().Count(), (columns + 1) * (rows + 1));
    // Shows that the two-link lines did widen the rows, and makes the two-entry loop below valid.
    ASSERT_EQ(a.BindingsPerVertex(), 2);
    ASSERT_EQ(a.BoundVertexCount(), b.BoundVertexCount());
    for (int v = 0; v < a.BoundVertexCount(); ++v)
      for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(a.BoneBindings(v)[static_cast<size_t>(k)].BoneId, b.BoneBindings(v)[static_cast<size_t>(k)].BoneId);
        EXPECT_TRUE(BitsEqual(a.BoneBindings(v)[static_cast<size_t>(k)].BoneWeight,
                              b.BoneBindings(v)[static_cast<size_t>(k)].BoneWeight));
      }
    EXPECT_EQ(SaveText(fromRepeated), SaveText(fromUnique));
  }
}

TEST(SMDReader, VertexLinesWithTwelveOrMoreFieldsCarryWeightedLinks) {
  TTestActor actor;
  LoadText(actor, "m.smd",
           ModelWith({"a",
                      "0 0 0 0 0 0 1 0 0 3",                           // ten fields: one bone
                      "1 1 0 0 0 0 1 0 0 3 9",                         // eleven: one bone
                      "7 2 0 0 0 0 1 0 0 2 0 0.25 1 0.75",             // field 0 ignored, two links
                      "a", "7 2 0 0 0 0 1 0 0 2 0 0.25 1 0.75 extra",  // the same links: shared
                      "7 2 0 0 0 0 1 0 0 2 0 0.25 1 0.5",              // other weight: new vertex
                      "7 2 0 0 0 0 1 0 0 1 0 0.25 0 0"}));             // one link that matches the first entry
  TSkeletonMeshObject& skin = Skin(actor);
  // From twelve fields on, field 9 is the number of links and bone and weight pairs follow. The
  // last corner has the single link (0, 0.25) and is compared with that many entries, so it
  // matches vertex 2 although that vertex has a second link.
  EXPECT_EQ(Ints(Group(actor, 0).VertexIndexList()), (std::vector<int>{0, 1, 2, 2, 3, 2}));
  ASSERT_EQ(skin.BindingsPerVertex(), 2);
  EXPECT_EQ(skin.BoneBindings(0)[0].BoneId, 0);
  // With eleven fields the extra two are ignored and field 0 still names the bone.
  EXPECT_EQ(skin.BoneBindings(1)[0].BoneId, 1);
  EXPECT_TRUE(BitsEqual(skin.BoneBindings(0)[1].BoneWeight, 0.0f));  // widened rows hold (0, 0)
  EXPECT_EQ(skin.BoneBindings(2)[1].BoneId, 1);
  EXPECT_TRUE(BitsEqual(skin.BoneBindings(2)[0].BoneWeight, 0.25f));
  EXPECT_TRUE(BitsEqual(skin.BoneBindings(3)[1].BoneWeight, 0.5f));
}

TEST(SMDReader, ALinkCountOfZeroOrLessGivesAVertexWithoutBones) {
  TTestActor actor;
  // Twelve fields make the reader look at the link count, and a count of 0 or -3 means no pair is
  // read. The letters after it would otherwise fail as integers.
  LoadText(actor, "m.smd",
           ModelWith({"a", "0 0 0 0 0 0 1 0 0 0 x x", "0 1 0 0 0 0 1 0 0 -3 x x", "0 0 0 0 0 0 1 0 0 0 y y"}));
  TSkeletonMeshObject& skin = Skin(actor);
  // The third corner differs from the first just in the unread fields, so it shares vertex 0.
  EXPECT_EQ(Ints(Group(actor, 0).VertexIndexList()), (std::vector<int>{0, 1, 0}));
  EXPECT_EQ(skin.VertexList().Count(), 2);
  // Each vertex still has its row, even though a row holds no bindings.
  EXPECT_EQ(skin.BoundVertexCount(), 2);
  EXPECT_EQ(skin.BindingsPerVertex(), 0);
}

TEST(SMDReader, TheAnimationIsNamedAfterTheSourceNameUpToItsFirstDot) {
  // The cut is at the first dot of the whole name, folders included: "dir.v2/m.smd" gives "dir",
  // and a name that starts with dots gives an empty one.
  const std::vector<std::pair<std::string, std::string>> cases = {{"quodril.smd", "quodril"}, {"plain", "plain"},
                                                                  {"a.b.smd", "a"},           {"dir.v2/m.smd", "dir"},
                                                                  {"../assets/m.smd", ""},    {"M.SMD", "M"}};
  for (const auto& [name, animation] : cases) {
    SCOPED_TRACE(name);
    TTestActor actor;
    // Made anew for each name, since a read uses the stream up.
    std::istringstream stream(cModel);
    // The reader is chosen by the name's extension; "plain" has none, so read it directly.
    if (name == "plain") {
      TGLSMDVectorFile reader(&actor);
      // Set before the read, because the animation's name is taken from it.
      reader.SourceName = name;
      reader.ReadModel(stream);
    } else {
      actor.LoadModelStream(name, stream);
    }
    ASSERT_EQ(actor.Animations().Count(), 1);
    EXPECT_EQ(actor.Animations()[0].Name, animation);
  }
}

TEST(SMDReader, ASkeletonWithoutTimeBlocksAddsNoFrameButARecord) {
  TTestActor actor;
  LoadText(actor, "model.smd", cModel);
  // Its nodes are passed over and its skeleton section closes at once, so the file brings no frame
  // at all.
  AddText(actor, "empty.smd", cNodes + Text({"skeleton", "end"}));
  EXPECT_EQ(actor.MeshSkeleton().PoseFrames().Count(), 1);
  ASSERT_EQ(actor.Animations().Count(), 2);
  // Start 1 and end 0, as the clamping setters leave them with one skeleton frame.
  EXPECT_EQ(actor.Animations()[1].Name, "empty");
  // The list still has the model's frame alone, so both bounds end up at 0 and the record covers
  // that frame.
  EXPECT_EQ(actor.Animations()[1].StartFrame(), 0);
  EXPECT_EQ(actor.Animations()[1].EndFrame(), 0);
}

TEST(SMDReader, AModelAddedToBonesIsBoundAtTheCurrentPoseNotItsOwnFrame) {
  TTestActor actor;
  LoadText(actor, "model.smd", cModel);
  TSkeleton& skeleton = actor.MeshSkeleton();
  skeleton.RootBoneList().UpdateAbsoluteMatrices();
  // Turn the root: the current pose is no longer frame 0.
  skeleton.CurrentPose().BoneRotations[0] = {0, 0, 1.0f};
  // The rotation was written straight into the pose's list; the local matrices made from the old
  // value have to be dropped before the pose is used again.
  skeleton.CurrentPose().InvalidateLocalMatrices();
  // Its own frame would place the bones elsewhere; its node lines are not read.
  AddText(actor, "second.smd",
          Text({"version 1", "nodes", "end", "skeleton", "time 0", "0 50 0 0 0 0 0", "end", "triangles", "b",
                "0 0 0 0 0 0 1 0 0", "0 1 0 0 0 0 1 0 0", "1 0 1 0 0 0 1 0 0", "end"}));
  // Asserted since the checks below take mesh object 1.
  ASSERT_EQ(actor.MeshObjectList().Count(), 2);
  // The added model lists no nodes and uses the bones already there; its frame is still appended,
  // which makes two.
  EXPECT_EQ(skeleton.RootBoneList().CountBones(), 3);
  EXPECT_EQ(skeleton.PoseFrames().Count(), 2);
  skeleton.ApplyPoseToMeshes(false);
  // The second mesh was bound at the current pose, so that pose leaves it where the file put it;
  // the first, bound at frame 0, turns with the root.
  EXPECT_TRUE(Near(Skin(actor, 1).VertexList()[1], {1, 0, 0}, 1e-6f));
  // The looser tolerance makes this stricter: the vertex must have moved by clearly more than
  // rounding.
  EXPECT_FALSE(Near(Skin(actor, 0).VertexList()[1], {1, 0, 0}, 1e-3f));
}

TEST(SMDReader, APlainBaseMeshGetsNoAnimationRecord) {
  TGLBaseMesh mesh;
  LoadText(mesh, "m.smd", cModel);
  // The base mesh still gets the mesh object and the frame; the animation record is the one part
  // that depends on the actor.
  EXPECT_EQ(mesh.MeshObjectList().Count(), 1);
  EXPECT_EQ(mesh.MeshSkeleton().PoseFrames().Count(), 1);
}

TEST(SMDReader, FieldsMayBeSeparatedByCommasAndQuoted) {
  TTestActor actor;
  // A comma inside quotes belongs to the field and a doubled quote inside them stands for one, so
  // "r,o""ot" is read as one name. Quoted numbers are converted like plain ones.
  LoadText(actor, "m.smd",
           Text({"version 1", "nodes", "0,\"r,o\"\"ot\",-1", "end", "skeleton", "time 0", "0,\"1.5\",-0.000000,2,0,0,0",
                 "end", "triangles", "a", "0,0,0,0,0,0,1,0,0", "0,1,0,0,0,0,1,0,0", "0,0,1,0,0,0,1,0,0", "end"}));
  EXPECT_EQ(actor.MeshSkeleton().RootBoneList().Items(0)->Name, "r,o\"ot");
  // The negative zero in the text must keep its sign.
  EXPECT_TRUE(BitEqualVectors(actor.MeshSkeleton().PoseFrames()[0]->BonePositions[0], {1.5f, -0.0f, 2}));
}

// ---- Materials

class SMDReaderMaterials : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folder.
    dir_ = std::filesystem::temp_directory_path() / ("tolvay-smd-materials-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    // A 1 x 1 24-bit bitmap.
    const unsigned char bitmap[] = {'B', 'M', 58, 0, 0, 0, 0, 0, 0,  0, 54, 0, 0, 0, 40, 0, 0,   0, 1, 0,
                                    0,   0,   1,  0, 0, 0, 1, 0, 24, 0, 0,  0, 0, 0, 4,  0, 0,   0, 0, 0,
                                    0,   0,   0,  0, 0, 0, 0, 0, 0,  0, 0,  0, 0, 0, 0,  0, 255, 0};
    // The stream is a temporary, closed at the end of this statement, so the picture is complete
    // on disk before a test loads it.
    std::ofstream(dir_ / "tex.bmp", std::ios::binary).write(reinterpret_cast<const char*>(bitmap), sizeof bitmap);
    actor_.SetMaterialLibrary(&library_);
  }
  // The tests of one process use the same folder name, so it is removed after each of them.
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Picture() const { return (dir_ / "tex.bmp").string(); }

  std::filesystem::path dir_;
  // Declared before the actor that is given its address, so it is destroyed after the actor.
  TGLMaterialLibrary library_;
  TTestActor actor_;
};

TEST_F(SMDReaderMaterials, OneLibraryMaterialPerNewNameWithItsPicture) {
  const std::string v = "0 0 0 0 0 0 1 0 0";
  // Five records with four different names. The second use of the picture adds nothing, while
  // "null.bmp" and "NULL.BMP" count as two names.
  LoadText(actor_, "m.smd",
           ModelWith({Picture(), v, v, v, "null.bmp", v, v, v, Picture(), v, v, v, "NULL.BMP", v, v, v, "", v, v, v}));
  ASSERT_EQ(library_.Materials.Count(), 4);
  EXPECT_EQ(library_.Materials[0].Name, Picture());
  // A width of 1 shows that the picture was really loaded; a material without one has a width of
  // 0.
  EXPECT_EQ(library_.Materials[0].Material.Texture().Image().Width(), 1);
  // "null.bmp" in any case and the empty name open no file.
  for (int i : {1, 2, 3}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(library_.Materials[i].Material.Texture().Image().Width(), 0);
  }
  EXPECT_EQ(library_.Materials[1].Name, "null.bmp");
  EXPECT_EQ(library_.Materials[2].Name, "NULL.BMP");
  EXPECT_EQ(library_.Materials[3].Name, "");
  EXPECT_FALSE(library_.Materials[3].Material.Texture().Disabled());
}

TEST_F(SMDReaderMaterials, MaterialsAlreadyInTheLibraryAreKept) {
  TGLLibMaterial& existing = library_.Materials.Add("missing.bmp");
  const std::string v = "0 0 0 0 0 0 1 0 0";
  // The material names no picture that the test creates, and the load is expected to pass without
  // an error, so a name the library already has opens no file.
  LoadText(actor_, "m.smd", ModelWith({"missing.bmp", v, v, v}));
  EXPECT_EQ(library_.Materials.Count(), 1);
  // Compares addresses, so an entry replaced by a new one of the same name would fail too.
  EXPECT_EQ(&library_.Materials[0], &existing);
}

TEST_F(SMDReaderMaterials, AMissingPictureEndsTheReadUnlessTolerated) {
  const std::string v = "0 0 0 0 0 0 1 0 0";
  const std::string missing = (dir_ / "none.bmp ").string();  // the trailing blank is part of the name
  // The picture exists without the trailing blank. The error shows that the name goes to the file
  // system untrimmed.
  EXPECT_EQ(ErrorOf([&] {
              LoadText(actor_, "m.smd", ModelWith({Picture() + " ", v, v, v}));
            }),
            "Could not open file: " + Picture() + " ");
  EXPECT_EQ(library_.Materials.Count(), 1);  // appended before the picture failed
  // The material is made before the corners of its record are read, so its failure leaves no
  // triangle.
  EXPECT_EQ(Skin(actor_).CountTriangles(), 0);

  actor_.TolerateMissingTextures = true;
  LoadText(actor_, "m.smd", ModelWith({missing, v, v, v}));
  // The actor already has the mesh object of the failed load. Skin looks at the first object, so
  // this also shows that loading replaced it.
  EXPECT_EQ(Skin(actor_).CountTriangles(), 1);
  // The library is not cleared by a load: the entry left by the failed read is still there, and
  // the tolerated one comes after it.
  ASSERT_EQ(library_.Materials.Count(), 2);
  EXPECT_EQ(library_.Materials[1].Name, missing);
  EXPECT_EQ(library_.Materials[1].Material.Texture().Image().Width(), 0);
}

// ---- The figure's own texts

// Counts of the figure's text read independently: distinct (bone, position, normal) corners
// and distinct texture coordinates, as singles.
struct TTextCounts {
  int triangles = 0, vertices = 0, texCoords = 0;
  // Each run of equal material lines with its number of triangles, in file order, as the reader
  // forms its face groups.
  std::vector<std::pair<std::string, int>> runs;
};

TTextCounts CountTriangles(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  // Skips to the section by comparing whole lines. std::getline strips the LF alone, so a text
  // with CR LF ends would never match and all counts would stay 0.
  while (std::getline(in, line) && line != "triangles") {}
  TTextCounts counts;
  // The set orders numbers by value, so 0 and -0 are one corner here, while the reader keeps them
  // apart. The two counts agree as long as no corners of the text differ in that alone.
  std::set<std::tuple<int, float, float, float, float, float, float>> vertices;
  std::set<std::pair<float, float>> texCoords;
  while (std::getline(in, line) && line != "end") {
    if (counts.runs.empty() || counts.runs.back().first != line) counts.runs.emplace_back(line, 0);
    ++counts.runs.back().second;
    ++counts.triangles;
    // Takes the three vertex lines of the record, so the outer loop sees a material line or the
    // closing "end" each time.
    for (int k = 0; k < 3 && std::getline(in, line); ++k) {
      std::istringstream fields(line);
      int bone;
      float p[8];
      fields >> bone;
      for (float& value : p) {
        std::string field;
        fields >> field;
        // Converts straight to single, so texts that round to the same single count once, as they
        // do in the reader.
        value = std::strtof(field.c_str(), nullptr);
      }
      // Fields after the ninth are not read, so this count holds for texts without weighted links.
      vertices.emplace(bone, p[0], p[1], p[2], p[3], p[4], p[5]);
      texCoords.emplace(p[6], p[7]);
    }
  }
  counts.vertices = static_cast<int>(vertices.size());
  counts.texCoords = static_cast<int>(texCoords.size());
  return counts;
}

TEST(SMDReaderFigure, TheFigureModelThenItsHomeAnimation) {
  TOLVAY_REQUIRE_FILE(AssetsDir() / "quodril.smd");
  TOLVAY_REQUIRE_FILE(AssetsDir() / "walkhm.smd");
  const std::string model = ReadFile(AssetsDir() / "quodril.smd");
  TTestActor actor;
  LoadText(actor, "quodril.smd", model);
  AddText(actor, "walkhm.smd", ReadFile(AssetsDir() / "walkhm.smd"));

  TSkeleton& skeleton = actor.MeshSkeleton();
  // CountBones is one more than the bones, so the figure has 27. The 28 entries per frame checked
  // below are those bones plus one.
  EXPECT_EQ(skeleton.RootBoneList().CountBones(), 28);
  EXPECT_EQ(skeleton.FindBoneById(19)->Name, "rt_fr_root");
  ASSERT_EQ(skeleton.PoseFrames().Count(), 2);
  EXPECT_EQ(skeleton.PoseFrames()[0]->Name, "quodril.smd time 0");
  EXPECT_EQ(skeleton.PoseFrames()[1]->Name, "walkhm.smd time 0");
  for (int f = 0; f < 2; ++f) EXPECT_EQ(skeleton.PoseFrames()[f]->BonePositions.Count(), 28);

  ASSERT_EQ(actor.MeshObjectList().Count(), 1);
  const TTextCounts expected = CountTriangles(model);
  TSkeletonMeshObject& skin = Skin(actor);
  EXPECT_EQ(skin.CountTriangles(), 1596);
  EXPECT_EQ(expected.triangles, 1596);
  // Compared with the independent count, so that corners wrongly merged or wrongly kept apart by
  // the reader both show.
  EXPECT_EQ(skin.VertexList().Count(), expected.vertices);
  EXPECT_EQ(skin.TexCoordList().Count(), expected.texCoords);
  ASSERT_EQ(skin.FaceGroupList().Count(), 2);
  EXPECT_EQ(Group(actor, 0).MaterialLabel(), "tolvay102.bmp");
  EXPECT_EQ(Group(actor, 1).MaterialLabel(), "tolvay101.bmp");
  // The runs are indexed below, and their number must equal the face groups for the comparison by
  // position to make sense.
  ASSERT_EQ(expected.runs.size(), 2u);
  EXPECT_EQ(Group(actor, 0).CountTriangles(), expected.runs[0].second);
  EXPECT_EQ(Group(actor, 1).CountTriangles(), expected.runs[1].second);

  ASSERT_EQ(actor.Animations().Count(), 2);
  EXPECT_EQ(actor.Animations()[0].Name, "quodril");
  EXPECT_EQ(actor.Animations()[0].StartFrame(), 0);
  EXPECT_EQ(actor.Animations()[0].EndFrame(), 0);
  EXPECT_EQ(actor.Animations()[1].Name, "walkhm");
  // The model's frame is 0, so the single frame of the added file starts and ends at 1.
  EXPECT_EQ(actor.Animations()[1].StartFrame(), 1);
  EXPECT_EQ(actor.Animations()[1].EndFrame(), 1);
  // Adding an animation leaves the actor at the model's frame.
  EXPECT_EQ(actor.StartFrame(), 0);
  EXPECT_EQ(actor.CurrentFrame(), 0);
}

}  // namespace
