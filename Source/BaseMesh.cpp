#include "BaseMesh.h"

#include "Platform/MaterialLibrary.h"
#include "Skeleton.h"

TGLBaseMesh::TGLBaseMesh()
    : meshObjectList_(std::make_unique<TMeshObjectList>(this)), meshSkeleton_(std::make_unique<TSkeleton>(this)) {}

TGLBaseMesh::~TGLBaseMesh() {
  ForgetMaterials();
  if (materialLibrary_ != nullptr) materialLibrary_->RemoveFreeNotification(this);
  meshSkeleton_.reset();
  meshObjectList_.reset();
}

void TGLBaseMesh::SetMaterialLibrary(TGLMaterialLibrary* library) {
  if (library == materialLibrary_) return;
  ForgetMaterials();
  if (materialLibrary_ != nullptr) materialLibrary_->RemoveFreeNotification(this);
  materialLibrary_ = library;
  // A library destroyed while linked is unlinked first, so no reference to it outlives it.
  if (library != nullptr) library->AddFreeNotification(this, [this] { SetMaterialLibrary(nullptr); });
}

void TGLBaseMesh::ResolveMaterials() {
  ForgetMaterials();
  meshObjectList_->ResolveMaterials(materialLibrary_);
  materialsResolved_ = true;
}

void TGLBaseMesh::ForgetMaterials() {
  if (!materialsResolved_) return;
  meshObjectList_->ForgetMaterials();
  materialsResolved_ = false;
}
