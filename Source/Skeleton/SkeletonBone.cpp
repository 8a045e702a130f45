#include "Skeleton/SkeletonBone.h"

#include "Platform/Errors.h"
#include "Skeleton/Skeleton.h"

TOLVAY_REGISTER_CLASS(TSkeletonBoneList);
TOLVAY_REGISTER_CLASS(TSkeletonRootBoneList);
TOLVAY_REGISTER_CLASS(TSkeletonBone);

// ---- TSkeletonBoneList

TSkeletonBone* TSkeletonBoneList::FindBoneById(int id) {
  for (int i = 0; i < Count(); ++i) {
    if (TSkeletonBone* bone = Items(i)->FindBoneById(id)) return bone;
  }
  return nullptr;
}

TSkeletonBone* TSkeletonBoneList::FindBoneByName(std::string_view name) {
  for (int i = 0; i < Count(); ++i) {
    if (TSkeletonBone* bone = Items(i)->FindBoneByName(name)) return bone;
  }
  return nullptr;
}

void TSkeletonBoneList::UpdateAbsoluteMatrices() {
  for (int i = 0; i < Count(); ++i) Items(i)->UpdateAbsoluteMatrices();
}

int TSkeletonBoneList::CountBones() const {
  int count = 1;
  for (int i = 0; i < Count(); ++i) count += Items(i)->CountBones();
  return count;
}

void TSkeletonBoneList::AdoptItem(TPersistentObject* item) {
  auto* bone = dynamic_cast<TSkeletonBone*>(item);
  if (bone == nullptr) throw EInvalidCast();
  bone->ParentList = this;
  bone->OwnerSkeleton = OwnerSkeleton;
}

void TSkeletonBoneList::ItemReleased(TPersistentObject* item) {
  static_cast<TSkeletonBone*>(item)->ParentList = nullptr;
}

void TSkeletonBoneList::AdoptChildren() {
  for (int i = 0; i < Count(); ++i) Items(i)->ParentList = this;
}

void TSkeletonBoneList::WriteToFiler(TArchiveWriter& writer) const {
  TPersistentObjectList::WriteToFiler(writer);
  writer.WriteInteger(0);
}

void TSkeletonBoneList::ReadFromFiler(TArchiveReader& reader) {
  TPersistentObjectList::ReadFromFiler(reader);
  ReadVersion(reader, 0, 0);
  AdoptChildren();
}

// ---- TSkeletonRootBoneList

void TSkeletonRootBoneList::WriteToFiler(TArchiveWriter& writer) const {
  TSkeletonBoneList::WriteToFiler(writer);
  writer.WriteInteger(0);
}

void TSkeletonRootBoneList::ReadFromFiler(TArchiveReader& reader) {
  TSkeletonBoneList::ReadFromFiler(reader);
  ReadVersion(reader, 0, 0);
}

// ---- TSkeletonBone

TSkeletonBone::TSkeletonBone(TSkeletonBoneList* parentList) : ParentList(parentList) {
  if (parentList != nullptr) {
    parentList->Add(this);
    OwnerSkeleton = parentList->OwnerSkeleton;
  }
}

TSkeletonBone::~TSkeletonBone() {
  if (ParentList != nullptr) ParentList->Remove(this);
  ParentList = nullptr;
  Clear();  // children, last first, before the bone's own fields go
}

TSkeletonBone* TSkeletonBone::FindBoneById(int id) {
  if (Id == id) return this;
  return TSkeletonBoneList::FindBoneById(id);
}

TSkeletonBone* TSkeletonBone::FindBoneByName(std::string_view name) {
  if (Name == name) return this;
  return TSkeletonBoneList::FindBoneByName(name);
}

void TSkeletonBone::UpdateAbsoluteMatrices() {
  TSkeletonFrame& pose = OwnerSkeleton->CurrentPose();
  // A bone id outside the pose has no local matrix: fail instead of reading past the cache.
  if (Id < 0 || Id >= pose.LocalMatrixCount()) throw EListError(Id);
  AbsoluteMatrix = MatrixMultiply(pose.LocalMatrices()[Id], ParentList->AbsoluteMatrix);
  TSkeletonBoneList::UpdateAbsoluteMatrices();
}

void TSkeletonBone::Clean() {
  Id = 0;
  Name.clear();
  Clear();
}

void TSkeletonBone::WriteToFiler(TArchiveWriter& writer) const {
  TSkeletonBoneList::WriteToFiler(writer);
  writer.WriteInteger(0);
  writer.WriteString(Name);
  writer.WriteInteger(Id);
  writer.WriteCardinal(DisplayColor);
}

void TSkeletonBone::ReadFromFiler(TArchiveReader& reader) {
  TSkeletonBoneList::ReadFromFiler(reader);
  ReadVersion(reader, 0, 0);
  Name = reader.ReadString();
  Id = reader.ReadInteger();
  DisplayColor = reader.ReadCardinal();
}
