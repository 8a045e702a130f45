// The bone tree of a skeleton. Every node, the skeleton's top-level list included, is a bone
// list that owns its child bones and carries an absolute (model-space) matrix.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Platform/PersistentClasses.h"
#include "Platform/VectorGeometry.h"

class TSkeleton;
class TSkeletonBone;

// Bone trees are walked recursively (matrices, lookups, destruction): the readers refuse trees
// deeper than this many levels, so that no file can exhaust the stack. Real skeletons stay far
// below.
constexpr int cMaxBoneDepth = 1000;
// The readers refuse skeletons of more bones than this, which bounds what a file can ask for
// (hundreds of bytes per bone); real skeletons have hundreds.
constexpr int cMaxBones = 1000000;

class TSkeletonBoneList : public TPersistentObjectList {
  TOLVAY_PERSISTENT_CLASS(TSkeletonBoneList)

public:
  TSkeletonBoneList() = default;
  explicit TSkeletonBoneList(TSkeleton* ownerSkeleton) : OwnerSkeleton(ownerSkeleton) {}
  ~TSkeletonBoneList() override { Clear(); }

  TSkeleton* OwnerSkeleton = nullptr;
  TMatrix44f AbsoluteMatrix = IdentityHmgMatrix;  // model space, for the current pose

  // Child bones in creation order; index not checked.
  TSkeletonBone* Items(int index) const;

  // Depth-first, each bone before its descendants, children in order; first match wins.
  virtual TSkeletonBone* FindBoneById(int id);
  // As FindBoneById, comparing names exactly (case-sensitive).
  virtual TSkeletonBone* FindBoneByName(std::string_view name);
  // Absolute matrices of every descendant from the current pose's local matrices.
  virtual void UpdateAbsoluteMatrices();

  // 1 for the list itself plus every bone below it.
  int CountBones() const;

  // Base list, then version 0; reading sets each child's ParentList.
  void WriteToFiler(TArchiveWriter& writer) const override;
  void ReadFromFiler(TArchiveReader& reader) override;

protected:
  // Items read from an archive must be bones; they join this list and its skeleton.
  void AdoptItem(TPersistentObject* item) override;
  void ItemReleased(TPersistentObject* item) override;
  void AdoptChildren();
};

// The skeleton's top-level list; its AbsoluteMatrix stays the identity.
class TSkeletonRootBoneList : public TSkeletonBoneList {
  TOLVAY_PERSISTENT_CLASS(TSkeletonRootBoneList)

public:
  using TSkeletonBoneList::TSkeletonBoneList;

  void WriteToFiler(TArchiveWriter& writer) const override;
  void ReadFromFiler(TArchiveReader& reader) override;
};

class TSkeletonBone : public TSkeletonBoneList {
  TOLVAY_PERSISTENT_CLASS(TSkeletonBone)

public:
  TSkeletonBone() = default;
  // Appends the bone as the last child of the list and joins the list's skeleton.
  explicit TSkeletonBone(TSkeletonBoneList* parentList);
  ~TSkeletonBone() override;

  TSkeletonBoneList* ParentList = nullptr;  // parent bone, or the skeleton's root list
  int32_t Id = 0;                           // index of this bone's entries in every pose frame
  std::string Name;                         // the SMD node name
  uint32_t DisplayColor = 0xFFFFFFFFu;      // overlay colour: red bits 0-7, green 8-15, blue 16-23, alpha 24-31

  TSkeletonBone* FindBoneById(int id) override;
  TSkeletonBone* FindBoneByName(std::string_view name) override;
  void UpdateAbsoluteMatrices() override;
  // Id 0, empty name, children destroyed.
  void Clean() override;

  // Bone-list part, then version 0, name, Id, DisplayColor.
  void WriteToFiler(TArchiveWriter& writer) const override;
  void ReadFromFiler(TArchiveReader& reader) override;
};

inline TSkeletonBone* TSkeletonBoneList::Items(int index) const { return static_cast<TSkeletonBone*>(Get(index)); }
