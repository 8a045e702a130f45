#include "Skeleton/Skeleton.h"

#include <algorithm>

#include "Platform/Errors.h"
#include "Skeleton/SkeletonBone.h"

TOLVAY_REGISTER_CLASS(TSkeletonFrame);
TOLVAY_REGISTER_CLASS(TSkeletonFrameList);
TOLVAY_REGISTER_CLASS(TSkeletonColliderList);
TOLVAY_REGISTER_CLASS(TSkeleton);

// ---- TSkeletonFrame

TSkeletonFrame::TSkeletonFrame(TSkeletonFrameList* ownerList) : OwnerFrameList(ownerList) {
  if (ownerList != nullptr) ownerList->Add(this);
}

TSkeletonFrame::~TSkeletonFrame() {
  if (OwnerFrameList != nullptr) OwnerFrameList->Remove(this);
}

TMatrix44f TSkeletonFrame::BuildLocalMatrix(int i) const {
  TMatrix44f m;
  if (RotationKind == prkEuler) {
    // A zero angle contributes no factor: the same values as a rotation by 0, without the work.
    const TAffine3f& r = BoneRotations[i];
    m = r.x != 0 ? CreateRotationMatrixX(r.x) : IdentityHmgMatrix;
    if (r.y != 0) m = MatrixMultiply(m, CreateRotationMatrixY(r.y));
    if (r.z != 0) m = MatrixMultiply(m, CreateRotationMatrixZ(r.z));
  } else {
    m = QuaternionToMatrix(BoneQuaternions[i]);
  }
  // Positions missing from a short list read as zero rather than past the list.
  TAffine3f p = i < BonePositions.Count() ? BonePositions[i] : TAffine3f{};
  if (i < BoneScales.Count()) {
    // Row vectors: scaling the rotation's rows scales along the bone's own axes first.
    const TAffine3f& s = BoneScales[i];
    for (int column = 0; column < 3; ++column) {
      m.m[0][column] *= s.x;
      m.m[1][column] *= s.y;
      m.m[2][column] *= s.z;
    }
  }
  m.m[3][0] = p.x;
  m.m[3][1] = p.y;
  m.m[3][2] = p.z;
  m.m[3][3] = 1;
  return m;
}

const TMatrix44f* TSkeletonFrame::LocalMatrices() {
  if (localMatrices_ != nullptr) return localMatrices_.get();
  const int n = RotationKind == prkEuler ? BoneRotations.Count() : BoneQuaternions.Count();
  const size_t count = static_cast<size_t>(n);
  const bool reusable = staleMatrices_ != nullptr && staleCount_ == n && builtKind_ == RotationKind;
  localMatrices_ = reusable ? std::move(staleMatrices_) : std::make_unique<TMatrix44f[]>(count);
  localMatrixCount_ = n;
  builtPositions_.resize(count);
  builtScales_.resize(count);
  if (RotationKind == prkEuler) {
    builtRotations_.resize(count);
  } else {
    builtQuaternions_.resize(count);
  }
  for (int i = 0; i < n; ++i) {
    const size_t k = static_cast<size_t>(i);
    const TAffine3f position = i < BonePositions.Count() ? BonePositions[i] : TAffine3f{};
    const TAffine3f scale = i < BoneScales.Count() ? BoneScales[i] : TAffine3f{1, 1, 1};
    const bool unchanged = reusable && SameBits(position, builtPositions_[k]) && SameBits(scale, builtScales_[k]) &&
                           (RotationKind == prkEuler ? SameBits(BoneRotations[i], builtRotations_[k])
                                                     : SameBits(BoneQuaternions[i], builtQuaternions_[k]));
    if (unchanged) continue;
    localMatrices_[k] = BuildLocalMatrix(i);
    builtPositions_[k] = position;
    builtScales_[k] = scale;
    if (RotationKind == prkEuler) {
      builtRotations_[k] = BoneRotations[i];
    } else {
      builtQuaternions_[k] = BoneQuaternions[i];
    }
  }
  builtKind_ = RotationKind;
  staleMatrices_.reset();
  staleCount_ = 0;
  return localMatrices_.get();
}

int TSkeletonFrame::LocalMatrixCount() {
  LocalMatrices();
  return localMatrixCount_;
}

void TSkeletonFrame::InvalidateLocalMatrices() {
  if (localMatrices_ != nullptr) {
    staleMatrices_ = std::move(localMatrices_);
    staleCount_ = localMatrixCount_;
  }
  localMatrixCount_ = 0;
}

void TSkeletonFrame::WriteToFiler(TArchiveWriter& writer) const {
  TPersistentObject::WriteToFiler(writer);
  const bool morphed = !MorphWeights.empty();
  const bool scaled = BoneScales.Count() > 0 || morphed;
  writer.WriteInteger(morphed ? 3 : scaled ? 2 : 1);
  writer.WriteString(Name);
  BonePositions.WriteToFiler(writer);
  BoneRotations.WriteToFiler(writer);
  BoneQuaternions.WriteToFiler(writer);
  writer.WriteInteger(RotationKind);
  if (scaled) BoneScales.WriteToFiler(writer);
  if (morphed) {
    writer.WriteInteger(static_cast<int32_t>(MorphWeights.size()));
    for (float weight : MorphWeights) writer.WriteSingle(weight);
  }
}

void TSkeletonFrame::ReadFromFiler(TArchiveReader& reader) {
  TPersistentObject::ReadFromFiler(reader);
  int version = ReadVersion(reader, 0, 3);
  Name = reader.ReadString();
  BonePositions.ReadFromFiler(reader);
  BoneRotations.ReadFromFiler(reader);
  if (version >= 1) {
    BoneQuaternions.ReadFromFiler(reader);
    int kind = reader.ReadInteger();
    if (kind != prkEuler && kind != prkQuaternion) {
      throw EReadError("TSkeletonFrame : unknown rotation kind " + std::to_string(kind));
    }
    RotationKind = static_cast<TPoseRotationKind>(kind);
  }
  BoneScales.Clear();
  if (version >= 2) BoneScales.ReadFromFiler(reader);
  MorphWeights.clear();
  if (version >= 3) {
    MorphWeights.resize(static_cast<size_t>(reader.ReadCount(sizeof(float))));
    for (float& weight : MorphWeights) weight = reader.ReadSingle();
  }
  InvalidateLocalMatrices();
}

// ---- TSkeletonFrameList

void TSkeletonFrameList::ItemReleased(TPersistentObject* item) {
  static_cast<TSkeletonFrame*>(item)->OwnerFrameList = nullptr;
}

void TSkeletonFrameList::AdoptItem(TPersistentObject* item) {
  auto* frame = dynamic_cast<TSkeletonFrame*>(item);
  if (frame == nullptr) throw EInvalidCast();
  frame->OwnerFrameList = this;
}

// ---- TSkeleton

TSkeleton::TSkeleton(TSkeletonOwner* ownerMesh)
    : OwnerMesh(ownerMesh),
      rootBones_(std::make_unique<TSkeletonRootBoneList>(this)),
      frames_(std::make_unique<TSkeletonFrameList>(this)),
      colliders_(std::make_unique<TSkeletonColliderList>()) {}

TSkeleton::~TSkeleton() {
  DropBoneIdCache();
  currentPose_.reset();
  frames_.reset();
  rootBones_.reset();
  colliders_.reset();
}

TSkeletonFrame& TSkeleton::CurrentPose() {
  if (currentPose_ == nullptr) {
    if (frames_->Count() == 0) throw EListError(0);
    SetCurrentPoseFrom(*frames_->Items(0));
  }
  return *currentPose_;
}

void TSkeleton::SetCurrentPoseFrom(const TSkeletonFrame& frame) {
  auto pose = std::make_unique<TSkeletonFrame>();
  pose->Assign(frame);
  currentPose_ = std::move(pose);
}

TSkeletonFrame& TSkeleton::NewCurrentPose() {
  currentPose_.reset();
  currentPose_ = std::make_unique<TSkeletonFrame>();
  return *currentPose_;
}

void TSkeleton::ApplyPoseToMeshes(bool normalizeNormals) {
  poseApplyPending_ = false;
  if (OwnerMesh == nullptr || !OwnerMesh->HasMeshesToPose()) return;
  rootBones_->UpdateAbsoluteMatrices();
  OwnerMesh->ApplyPoseToMeshObjects(normalizeNormals);
}

bool TSkeleton::ApplyPendingPose() {
  if (!poseApplyPending_) return false;
  ApplyPoseToMeshes(true);
  return true;
}

void TSkeleton::CopyPoseFrom(TSkeleton& other) {
  CurrentPose().Assign(other.CurrentPose());  // reading the copy drops the matrix cache
  ApplyPoseToMeshes(true);
}

TSkeletonBone* TSkeleton::FindBoneById(int id) {
  if (boneIdCache_ == nullptr) {
    boneIdCache_ = std::make_unique<std::vector<TSkeletonBone*>>();
    // Each bone before its children, children in order; a later bone with the same id wins.
    auto fill = [this](auto& self, const TSkeletonBoneList& list) -> void {
      for (int i = 0; i < list.Count(); ++i) {
        TSkeletonBone* bone = list.Items(i);
        if (bone->Id >= 0) {
          if (static_cast<size_t>(bone->Id) >= boneIdCache_->size())
            boneIdCache_->resize(static_cast<size_t>(bone->Id) + 1);
          (*boneIdCache_)[static_cast<size_t>(bone->Id)] = bone;
        }
        self(self, *bone);
      }
    };
    fill(fill, *rootBones_);
  }
  if (id < 0 || static_cast<size_t>(id) >= boneIdCache_->size()) throw EListError(id);
  return (*boneIdCache_)[static_cast<size_t>(id)];
}

TSkeletonFrame& TSkeleton::Frame(int index) const {
  if (index < 0 || index >= frames_->Count()) throw EListError(index);
  return *frames_->Items(index);
}

namespace {

// The pose's scales between two frames'; none where neither frame has any, and a bone missing
// from one frame's list counts as scale 1 there.
void LerpScales(TSkeletonFrame& pose, const TSkeletonFrame& first, const TSkeletonFrame& second, float t) {
  const int n = std::max(first.BoneScales.Count(), second.BoneScales.Count());
  if (n == 0) return;
  auto padded = [n](const TAffineVectorList& scales) {
    TAffineVectorList result;
    result.SetCount(n);
    for (int i = 0; i < n; ++i) result[i] = i < scales.Count() ? scales[i] : TAffine3f{1, 1, 1};
    return result;
  };
  pose.BoneScales.Lerp(padded(first.BoneScales), padded(second.BoneScales), t);
}

// Morph weights between two frames, linearly; a channel only one frame has keeps its weight.
void LerpMorphWeights(TSkeletonFrame& pose, const TSkeletonFrame& first, const TSkeletonFrame& second, float t) {
  const std::vector<float>& a0 = first.MorphWeights;
  const std::vector<float>& b0 = second.MorphWeights;
  const size_t n = std::max(a0.size(), b0.size());
  pose.MorphWeights.assign(n, 0.0f);
  for (size_t c = 0; c < n; ++c) {
    const float a = c < a0.size() ? a0[c] : b0[c];
    const float b = c < b0.size() ? b0[c] : a0[c];
    pose.MorphWeights[c] = t == 0 ? a : t == 1 ? b : a + t * (b - a);
  }
}

}  // namespace

void TSkeleton::LerpPose(int frameIndex1, int frameIndex2, float lerpFactor) {
  TSkeletonFrame& first = Frame(frameIndex1);
  TSkeletonFrame& second = Frame(frameIndex2);
  TSkeletonFrame& pose = NewCurrentPose();
  pose.RotationKind = first.RotationKind;
  pose.BonePositions.Lerp(first.BonePositions, second.BonePositions, lerpFactor);
  LerpScales(pose, first, second, lerpFactor);
  LerpMorphWeights(pose, first, second, lerpFactor);
  if (pose.RotationKind == prkEuler) {
    pose.BoneRotations.AngleLerp(first.BoneRotations, second.BoneRotations, lerpFactor);
  } else {
    pose.BoneQuaternions.Lerp(first.BoneQuaternions, second.BoneQuaternions, lerpFactor);
  }
}

void TSkeleton::BlendPoses(const std::vector<TPoseBlendEntry>& entries) {
  if (entries.empty()) throw EAssertionFailed("Assertion failure", "Source\\GLVectorFileObjects", 3003);
  const TPoseBlendEntry& e0 = entries.front();
  if (entries.size() == 1) {
    LerpPose(e0.FirstFrame, e0.SecondFrame, e0.Amount);
    return;
  }
  TSkeletonFrame& first = Frame(e0.FirstFrame);
  TSkeletonFrame& second = Frame(e0.SecondFrame);
  TSkeletonFrame& pose = NewCurrentPose();
  pose.RotationKind = first.RotationKind;

  pose.BonePositions.Lerp(first.BonePositions, second.BonePositions, e0.Amount);
  // Scales are not added up: the first entry's stand.
  LerpScales(pose, first, second, e0.Amount);
  // Morph weights likewise.
  LerpMorphWeights(pose, first, second, e0.Amount);
  if (e0.BlendWeight != 1) pose.BonePositions.Scale(e0.BlendWeight);
  for (size_t i = 1; i < entries.size(); ++i) {
    const TPoseBlendEntry& e = entries[i];
    if (e.OverridePositions != nullptr) {
      pose.BonePositions.Add(*e.OverridePositions);
    } else {
      TAffineVectorList positions;
      positions.Lerp(Frame(e.FirstFrame).BonePositions, Frame(e.SecondFrame).BonePositions, e.Amount);
      pose.BonePositions.Add(positions);
    }
  }

  if (pose.RotationKind == prkEuler) {
    pose.BoneRotations.AngleLerp(first.BoneRotations, second.BoneRotations, e0.Amount);
    for (size_t i = 1; i < entries.size(); ++i) {
      const TPoseBlendEntry& e = entries[i];
      if (e.OverrideRotations != nullptr) {
        pose.BoneRotations.Add(*e.OverrideRotations);
      } else {
        TAffineVectorList rotations;
        rotations.AngleLerp(Frame(e.FirstFrame).BoneRotations, Frame(e.SecondFrame).BoneRotations, e.Amount);
        pose.BoneRotations.Add(rotations);
      }
    }
  } else {
    pose.BoneQuaternions.Lerp(first.BoneQuaternions, second.BoneQuaternions, e0.Amount);
    for (size_t i = 1; i < entries.size(); ++i) {
      const TPoseBlendEntry& e = entries[i];
      if (e.OverrideQuaternions != nullptr) {
        pose.BoneQuaternions.Combine(*e.OverrideQuaternions);
      } else {
        TQuaternionList quaternions;
        quaternions.Lerp(Frame(e.FirstFrame).BoneQuaternions, Frame(e.SecondFrame).BoneQuaternions, e.Amount);
        pose.BoneQuaternions.Combine(quaternions);
      }
    }
  }
}

void TSkeleton::ClearSkeleton() {
  DropBoneIdCache();
  rootBones_->Clear();
  frames_->Clear();
  currentPose_.reset();
  colliders_->Clear();
  Joints.clear();
}

void TSkeleton::DropBoneIdCache() { boneIdCache_.reset(); }

void TSkeleton::WriteToFiler(TArchiveWriter& writer) const {
  TPersistentObject::WriteToFiler(writer);
  writer.WriteInteger(0);
  rootBones_->WriteToFiler(writer);
  frames_->WriteToFiler(writer);
}

void TSkeleton::ReadFromFiler(TArchiveReader& reader) {
  TPersistentObject::ReadFromFiler(reader);
  int version = ReadVersion(reader, 0, 1);
  rootBones_->ReadFromFiler(reader);
  frames_->ReadFromFiler(reader);
  if (version == 1) colliders_->ReadFromFiler(reader);
}
