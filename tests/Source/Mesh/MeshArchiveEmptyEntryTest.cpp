// Archives whose lists hold an empty entry (a nameless class). The generic list keeps such an
// entry as null, but the mesh and skeleton lists' code reaches every item, so they refuse it
// while reading.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Mesh/FaceGroup.h"
#include "Mesh/MeshObject.h"
#include "Platform/Archive.h"
#include "Platform/Errors.h"
#include "Platform/PersistentClasses.h"
#include "Skeleton/Skeleton.h"
#include "Skeleton/SkeletonBone.h"

namespace {

// A list archive: base version, list version 0, then `entries` empty entries.
std::string ListArchive(int entries) {
  TArchiveWriter writer;
  writer.WriteInteger(0);
  writer.WriteInteger(0);
  writer.WriteInteger(entries);
  for (int i = 0; i < entries; ++i) writer.WriteString("");
  return writer.Bytes();
}

TEST(MeshArchiveEmptyEntry, TypedListsRefuseIt) {
  const std::string bytes = ListArchive(1);
  const struct {
    const char* name;
    std::function<void()> read;
  } rows[] = {
      {"mesh objects", [&] { TMeshObjectList list; list.LoadFromString(bytes); }},
      {"face groups", [&] { TFaceGroups list; list.LoadFromString(bytes); }},
      {"morph targets", [&] { TMeshMorphTargetList list; list.LoadFromString(bytes); }},
      {"bones", [&] { TSkeletonBoneList list; list.LoadFromString(bytes); }},
      {"skeleton frames", [&] { TSkeletonFrameList list; list.LoadFromString(bytes); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    try {
      row.read();
      ADD_FAILURE() << "no error";
    } catch (const EInvalidCast& e) {
      EXPECT_EQ(e.Message(), "Invalid class typecast");
    }
  }
}

TEST(MeshArchiveEmptyEntry, AFrameListKeepsTheFramesBeforeTheEmptyEntryAndNoNull) {
  TSkeletonFrame frame;
  frame.BonePositions.Add(1, 2, 3);
  frame.BoneRotations.Add(0, 0, 0);
  const std::string frameBytes = frame.SaveToString();
  TArchiveWriter writer;
  writer.WriteInteger(0);
  writer.WriteInteger(0);
  writer.WriteInteger(2);
  writer.WriteString("TSkeletonFrame");
  writer.WriteBytes(frameBytes.data(), frameBytes.size());
  writer.WriteString("");

  TSkeleton skeleton;
  EXPECT_THROW(skeleton.PoseFrames().LoadFromString(writer.Bytes()), EInvalidCast);
  ASSERT_EQ(skeleton.PoseFrames().Count(), 1);
  ASSERT_NE(skeleton.PoseFrames()[0], nullptr);
  EXPECT_EQ(skeleton.PoseFrames()[0]->OwnerFrameList, &skeleton.PoseFrames());
  // The current pose is built from the frame that was read whole.
  EXPECT_EQ(skeleton.CurrentPose().BonePositions.Count(), 1);
}

TEST(MeshArchiveEmptyEntry, TheGenericListStillKeepsItAsNull) {
  TPersistentObjectList list;
  list.LoadFromString(ListArchive(2));
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Get(0), nullptr);
  EXPECT_EQ(list.Get(1), nullptr);
}

}  // namespace
