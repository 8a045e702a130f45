// The skeleton of a base mesh: its bone tree, its stored pose frames and the working pose
// (CurrentPose) from which the bones' matrices and the skinned meshes are computed.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Platform/PersistentClasses.h"
#include "Platform/VectorLists.h"
#include "Skeleton/SkeletonJoint.h"
#include "Skeleton/SkeletonOwner.h"

class TSkeleton;
class TSkeletonBone;
class TSkeletonRootBoneList;
class TSkeletonFrameList;

// Which rotation list of a frame is authoritative (stored in one byte).
enum TPoseRotationKind : uint8_t { prkEuler = 0, prkQuaternion = 1 };

// A per-bone table of translations and rotations indexed by bone id, with a cache of the
// local matrices built from it. Whoever edits the lists calls InvalidateLocalMatrices.
class TSkeletonFrame : public TPersistentObject {
  TOLVAY_PERSISTENT_CLASS(TSkeletonFrame)

public:
  TSkeletonFrame() = default;
  // Appends itself to the list, taking the next frame number.
  explicit TSkeletonFrame(TSkeletonFrameList* ownerList);
  ~TSkeletonFrame() override;

  TSkeletonFrameList* OwnerFrameList = nullptr;  // the holding list; none for a free frame
  std::string Name;                              // label (the SMD reader: resource name and "time" line)
  TAffineVectorList BonePositions;               // entry i: translation of bone i relative to its parent
  TAffineVectorList BoneRotations;               // entry i: Euler angles in radians (prkEuler)
  TQuaternionList BoneQuaternions;               // entry i: rotation as a quaternion (prkQuaternion)
  // Entry i: scale of bone i along its own axes, applied before its rotation (so its children's
  // positions scale too). Empty for the usual rigid frame; a bone past the list has scale 1.
  TAffineVectorList BoneScales;
  // Entry c: the weight of morph channel c, which skinned mesh objects' weighted morph targets
  // name. Empty for a frame that moves no morph target.
  std::vector<float> MorphWeights;
  TPoseRotationKind RotationKind = prkEuler;

  // The local matrix of every bone, indexed by id; built when the cache is absent.
  const TMatrix44f* LocalMatrices();
  // Number of matrices in the cache (builds it when absent).
  int LocalMatrixCount();
  bool HasLocalMatrices() const { return localMatrices_ != nullptr; }
  void InvalidateLocalMatrices();

  // Version 1: name, positions, rotations, quaternions, kind. Version 0 lacks the last two.
  // Version 2, written only for a frame with scales, adds the scales; version 3, written only
  // for a frame with morph weights, adds the scales (maybe none) and the weights.
  void WriteToFiler(TArchiveWriter& writer) const override;
  void ReadFromFiler(TArchiveReader& reader) override;

private:
  // Local matrix of one bone from its rotation and position.
  TMatrix44f BuildLocalMatrix(int index) const;

  std::unique_ptr<TMatrix44f[]> localMatrices_;  // one contiguous block, or absent
  int localMatrixCount_ = 0;
  // The last discarded cache and the values it was built from. A rebuild takes over every
  // matrix whose bone's values are bit-for-bit unchanged, so a motor command that edits one
  // angle recomputes one matrix and allocates nothing.
  std::unique_ptr<TMatrix44f[]> staleMatrices_;
  int staleCount_ = 0;
  TPoseRotationKind builtKind_ = prkEuler;
  std::vector<TAffine3f> builtPositions_;
  std::vector<TAffine3f> builtRotations_;
  std::vector<TQuaternion4f> builtQuaternions_;
  std::vector<TAffine3f> builtScales_;
};

// Owning list of pose frames; index = frame number, not range-checked.
class TSkeletonFrameList : public TPersistentObjectList {
  TOLVAY_PERSISTENT_CLASS(TSkeletonFrameList)

public:
  TSkeletonFrameList() = default;
  explicit TSkeletonFrameList(TSkeleton* ownerSkeleton) : OwnerSkeleton(ownerSkeleton) {}
  ~TSkeletonFrameList() override { Clear(); }

  TSkeleton* OwnerSkeleton = nullptr;

  TSkeletonFrame* Items(int index) const { return static_cast<TSkeletonFrame*>(Get(index)); }
  TSkeletonFrame* operator[](int index) const { return Items(index); }

protected:
  // Every entry read must be a frame: an empty or foreign entry is refused (invalid cast)
  // before it joins the list, so the list never holds a null frame.
  void AdoptItem(TPersistentObject* item) override;
  void ItemReleased(TPersistentObject* item) override;
};

// Always empty here: kept so skeleton archives that carry a collider list can be read.
class TSkeletonColliderList : public TPersistentObjectList {
  TOLVAY_PERSISTENT_CLASS(TSkeletonColliderList)
};

// One input of TSkeleton::BlendPoses. The caller owns the override lists.
struct TPoseBlendEntry {
  int32_t FirstFrame = 0;
  int32_t SecondFrame = 0;
  float Amount = 0;       // 0 = first frame, 1 = second frame
  float BlendWeight = 1;  // used only on the first entry, for positions only
  const TAffineVectorList* OverridePositions = nullptr;
  const TAffineVectorList* OverrideRotations = nullptr;
  const TQuaternionList* OverrideQuaternions = nullptr;
};

class TSkeleton : public TPersistentObject {
  TOLVAY_PERSISTENT_CLASS(TSkeleton)

public:
  explicit TSkeleton(TSkeletonOwner* ownerMesh = nullptr);
  ~TSkeleton() override;

  TSkeletonOwner* OwnerMesh = nullptr;  // the base mesh whose mesh objects the skeleton deforms
  // The joints between bones where the model file gives them (URDF), in the file's order;
  // empty otherwise. Not archived; cleared with the skeleton.
  std::vector<TSkeletonJoint> Joints;

  TSkeletonRootBoneList& RootBoneList() { return *rootBones_; }
  const TSkeletonRootBoneList& RootBoneList() const { return *rootBones_; }
  TSkeletonFrameList& PoseFrames() { return *frames_; }
  const TSkeletonFrameList& PoseFrames() const { return *frames_; }
  TSkeletonColliderList& ColliderList() { return *colliders_; }

  // The working pose; created as a copy of frame 0 when absent ("List index out of bounds (0)"
  // when there is no frame to copy).
  TSkeletonFrame& CurrentPose();
  bool HasCurrentPose() const { return currentPose_ != nullptr; }
  // Replaces the current pose by a deep copy of a stored frame; earlier edits are lost.
  void SetCurrentPoseFrom(const TSkeletonFrame& frame);
  // Absolute matrices from the current pose, then the owner asked to bring its meshes to them.
  // Does nothing at all when the owner mesh has no mesh objects. Settles a requested application.
  void ApplyPoseToMeshes(bool normalizeNormals);
  // Marks the current pose as edited: the meshes are skinned (normals normalised) by the next
  // ApplyPendingPose, so that many edits in a row cost one skinning. Drawing applies it.
  void RequestPoseApply() { poseApplyPending_ = true; }
  bool PoseApplyPending() const { return poseApplyPending_; }
  // ApplyPoseToMeshes(true) when an application was requested since the last one; whether it ran.
  bool ApplyPendingPose();
  // Copies the other skeleton's current pose into this one and applies it (normals normalised).
  void CopyPoseFrom(TSkeleton& other);
  // The bone with this id through the id table; none where no bone has it.
  // "List index out of bounds (%d)" for an id outside the table.
  TSkeletonBone* FindBoneById(int id);

  // New current pose interpolated between two frames ("List index out of bounds (%d)" for a
  // frame number outside the list).
  void LerpPose(int frameIndex1, int frameIndex2, float lerpFactor);
  // New current pose blended from several entries.
  void BlendPoses(const std::vector<TPoseBlendEntry>& entries);

  // Destroys bones, frames, current pose and colliders; the owner mesh stays.
  void ClearSkeleton();
  void DropBoneIdCache();

  // Version 0: root bones, frames. Version 1 adds the collider list.
  void WriteToFiler(TArchiveWriter& writer) const override;
  void ReadFromFiler(TArchiveReader& reader) override;

private:
  // A stored frame by number; frame numbers outside the list fail with the list index error.
  TSkeletonFrame& Frame(int index) const;
  // A fresh, empty current pose replacing the old one.
  TSkeletonFrame& NewCurrentPose();

  std::unique_ptr<TSkeletonRootBoneList> rootBones_;
  std::unique_ptr<TSkeletonFrameList> frames_;
  std::unique_ptr<TSkeletonFrame> currentPose_;
  std::unique_ptr<std::vector<TSkeletonBone*>> boneIdCache_;
  std::unique_ptr<TSkeletonColliderList> colliders_;
  bool poseApplyPending_ = false;
};
