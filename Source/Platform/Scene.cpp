#include "Platform/Scene.h"

#include <algorithm>
#include <cmath>

#include "Platform/Errors.h"

// --- TComponent ---------------------------------------------------------------------------------

TComponent::~TComponent() { Destroying(); }

void TComponent::FreeNotification(TComponent* other) {
  if (other == nullptr || other == this) return;
  if (std::find(freeNotifies_.begin(), freeNotifies_.end(), other) == freeNotifies_.end())
    freeNotifies_.push_back(other);
  if (std::find(other->freeNotifies_.begin(), other->freeNotifies_.end(), this) == other->freeNotifies_.end())
    other->freeNotifies_.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* other) {
  if (other == nullptr) return;
  std::erase(freeNotifies_, other);
  std::erase(other->freeNotifies_, this);
}

void TComponent::Destroying() {
  if (destroying_) return;
  destroying_ = true;
  // A handler may unregister others (a controller detaching itself), so take one at a time.
  while (!freeNotifies_.empty()) {
    TComponent* other = freeNotifies_.back();
    freeNotifies_.pop_back();
    std::erase(other->freeNotifies_, this);
    other->Notification(this, opRemove);
  }
}

// --- TGLBaseSceneObject -----------------------------------------------------------------------

TGLBaseSceneObject::TGLBaseSceneObject() = default;

TGLBaseSceneObject::~TGLBaseSceneObject() {
  // Children go last first; each leaves this list as it goes.
  while (!children_.empty()) {
    TGLBaseSceneObject* child = children_.back();
    children_.pop_back();
    child->parent_ = nullptr;
    delete child;
  }
  if (parent_ != nullptr) std::erase(parent_->children_, this);
}

TScene* TGLBaseSceneObject::Scene() const {
  const TGLBaseSceneObject* object = this;
  while (object->parent_ != nullptr) object = object->parent_;
  return object->scene_;
}

TGLBaseSceneObject& TGLBaseSceneObject::AddChild(std::unique_ptr<TGLBaseSceneObject> child) {
  TOLVAY_ASSERT(child != nullptr);
  if (child->parent_ != nullptr) std::erase(child->parent_->children_, child.get());
  child->parent_ = this;
  children_.push_back(child.get());
  NotifyChanged();
  return *child.release();
}

std::unique_ptr<TGLBaseSceneObject> TGLBaseSceneObject::RemoveChild(TGLBaseSceneObject& child) {
  auto found = std::find(children_.begin(), children_.end(), &child);
  if (found == children_.end()) return nullptr;
  children_.erase(found);
  child.parent_ = nullptr;
  NotifyChanged();
  return std::unique_ptr<TGLBaseSceneObject>(&child);
}

void TGLBaseSceneObject::SetPosition(const TAffine3f& position) {
  position_ = {position.x, position.y, position.z, 1};
  TransformationChanged();
}

void TGLBaseSceneObject::SetDirection(const TAffine3f& direction) {
  TAffine3f d = VectorNormalize(direction);
  direction_ = {d.x, d.y, d.z, 0};
  TransformationChanged();
}

void TGLBaseSceneObject::SetUp(const TAffine3f& up) {
  TAffine3f u = VectorNormalize(up);
  up_ = {u.x, u.y, u.z, 0};
  TransformationChanged();
}

void TGLBaseSceneObject::SetScale(const TAffine3f& scale) {
  scale_ = scale;
  TransformationChanged();
}

void TGLBaseSceneObject::SetVisible(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  NotifyChanged();
}

void TGLBaseSceneObject::TransformationChanged() { NotifyChanged(); }

TMatrix44f TGLBaseSceneObject::LocalMatrix() const {
  const TAffine3f z{direction_.x, direction_.y, direction_.z};
  const TAffine3f x = VectorNormalize(VectorCrossProduct({up_.x, up_.y, up_.z}, z));
  const TAffine3f y = VectorCrossProduct(z, x);
  const TAffine3f rows[3] = {VectorScale(x, scale_.x), VectorScale(y, scale_.y), VectorScale(z, scale_.z)};
  TMatrix44f m;
  for (int i = 0; i < 3; ++i) {
    m.m[i][0] = rows[i].x;
    m.m[i][1] = rows[i].y;
    m.m[i][2] = rows[i].z;
    m.m[i][3] = 0;
  }
  m.m[3][0] = position_.x;
  m.m[3][1] = position_.y;
  m.m[3][2] = position_.z;
  m.m[3][3] = 1;
  return m;
}

TMatrix44f TGLBaseSceneObject::AbsoluteMatrix() const {
  TMatrix44f m = LocalMatrix();
  for (const TGLBaseSceneObject* p = parent_; p != nullptr; p = p->parent_) m = MatrixMultiply(m, p->LocalMatrix());
  return m;
}

TMatrix44f TGLBaseSceneObject::InvAbsoluteMatrix() const { return MatrixInvert(AbsoluteMatrix()); }

TVector4f TGLBaseSceneObject::ToLocalSpace(const TVector4f& absolute) const {
  return VectorTransform(absolute, InvAbsoluteMatrix());
}

TVector4f TGLBaseSceneObject::ToAbsoluteSpace(const TVector4f& local) const {
  return VectorTransform(local, AbsoluteMatrix());
}

void TGLBaseSceneObject::NotifyStructureChange() {
  if (structureChanged_ && !HasStyle(osDrawDirectly)) return;
  structureChanged_ = true;
  NotifyChanged();
}

void TGLBaseSceneObject::NotifyChanged() {
  if (TScene* scene = Scene()) scene->NotifyChange();
}

void TGLBaseSceneObject::AdvanceTime(double deltaTime, double newTime) {
  if (OnProgress) OnProgress(*this, deltaTime, newTime);
  // A handler may add children; walk by index.
  for (size_t i = 0; i < children_.size(); ++i) children_[i]->AdvanceTime(deltaTime, newTime);
}

TVector4f TGLBaseSceneObject::UnscaledHalfExtents() { return {0.5f, 0.5f, 0.5f, 0}; }

bool TGLBaseSceneObject::IntersectRay(const TVector4f& rayStart, const TVector4f& rayVector, TVector4f* hitPoint,
                                      TVector4f* hitNormal) {
  (void)rayStart;
  (void)rayVector;
  (void)hitPoint;
  (void)hitNormal;
  return false;
}

void TGLBaseSceneObject::Render(TRenderContextInfo& rc) {
  if (!visible_) return;
  const TMatrix44f local = LocalMatrix();
  const bool restore = HasStyle(osChangesColorsOrWinding);
  const TGLFaceWinding winding = restore ? rc.GLStates.FrontFace() : fwCounterClockWise;
  glPushMatrix();
  // Row-major row-vector storage is exactly OpenGL's column-major column-vector layout.
  glMultMatrixf(&local.m[0][0]);
  // The matrix, winding and colours are put back however the drawing ends.
  struct TRestore {
    TRenderContextInfo& rc;
    bool restore;
    TGLFaceWinding winding;
    ~TRestore() {
      if (restore) {
        rc.GLStates.SetFrontFace(winding);
        rc.GLStates.ResetMaterialColors();
      }
      glPopMatrix();
    }
  } restoreState{rc, restore, winding};
  RenderObject(rc, true, true);
}

void TGLBaseSceneObject::RenderObject(TRenderContextInfo& rc, bool renderSelf, bool renderChildren) {
  if (renderSelf) {
    if (HasStyle(osDrawDirectly) || rc.MergingIntoList)
      DrawGeometry(rc);
    else
      CallList(rc);
  }
  if (renderChildren && Count() > 0) RenderChildren(rc);
}

void TGLBaseSceneObject::RenderChildren(int first, int last, TRenderContextInfo& rc) {
  first = std::max(first, 0);
  last = std::min(last, Count() - 1);
  for (int i = first; i <= last; ++i) Children(i).Render(rc);
}

void TGLBaseSceneObject::CallList(TRenderContextInfo& rc) {
  if (listHandle_ == 0) {
    listHandle_ = glGenLists(1);
    structureChanged_ = true;
  }
  if (structureChanged_) {
    glNewList(listHandle_, GL_COMPILE);
    try {
      DrawGeometry(rc);
    } catch (...) {
      glEndList();
      throw;
    }
    glEndList();
    structureChanged_ = false;
  }
  glCallList(listHandle_);
}

void TGLBaseSceneObject::ReleaseGLResources() {
  if (listHandle_ != 0) glDeleteLists(listHandle_, 1);
  listHandle_ = 0;
  structureChanged_ = true;
}

void TGLBaseSceneObject::Assign(const TGLBaseSceneObject& source) {
  if (&source == this) return;
  position_ = source.position_;
  direction_ = source.direction_;
  up_ = source.up_;
  scale_ = source.scale_;
  visible_ = source.visible_;
  objectStyle_ = source.objectStyle_;
  NotifyStructureChange();
}

// --- TSceneObject ---------------------------------------------------------------------------

void TSceneObject::RenderObject(TRenderContextInfo& rc, bool renderSelf, bool renderChildren) {
  if (renderSelf) {
    const bool direct = HasStyle(osDrawDirectly) || rc.MergingIntoList;
    if (!rc.SkipMaterials) {
      Material.Apply(rc);
      do {
        if (direct)
          DrawGeometry(rc);
        else
          CallList(rc);
      } while (Material.Unapply(rc));
    } else if (direct) {
      DrawGeometry(rc);
    } else {
      CallList(rc);
    }
  }
  if (renderChildren && Count() > 0) RenderChildren(rc);
}

void TSceneObject::ReleaseGLResources() {
  Material.DestroyHandles();
  TGLBaseSceneObject::ReleaseGLResources();
}

// --- TScene ---------------------------------------------------------------------------------

TScene::TScene() : objects_(std::make_unique<TGLBaseSceneObject>()) { objects_->scene_ = this; }

TScene::~TScene() {
  Destroying();
  objects_.reset();
}

void TScene::EndUpdate() {
  TOLVAY_ASSERT(updateCount_ > 0);
  if (--updateCount_ == 0) NotifyChange();
}

void TScene::NotifyChange() {
  if (updateCount_ > 0) return;
  ++redrawRequests_;
  if (OnChange) OnChange();
}

void TScene::Progress(double deltaTime, double newTime) { objects_->AdvanceTime(deltaTime, newTime); }

void TScene::RenderScene(TRenderContextInfo& rc) { objects_->RenderChildren(rc); }

// --- Ray against triangle -----------------------------------------------------------------------

bool RayCastTriangleIntersect(const TVector4f& rayStart, const TVector4f& rayVector, const TAffine3f& p1,
                              const TAffine3f& p2, const TAffine3f& p3, TVector4f* intersectPoint,
                              TVector4f* intersectNormal) {
  // Möller and Trumbore: barycentric coordinates and the ray parameter from three cross products.
  constexpr float epsilon = 1e-30f;
  const TAffine3f origin{rayStart.x, rayStart.y, rayStart.z};
  const TAffine3f direction{rayVector.x, rayVector.y, rayVector.z};
  const TAffine3f edge1 = VectorSubtract(p2, p1);
  const TAffine3f edge2 = VectorSubtract(p3, p1);
  const TAffine3f pvec = VectorCrossProduct(direction, edge2);
  const float det = VectorDotProduct(edge1, pvec);
  if (std::fabs(det) < epsilon) return false;  // ray parallel to the plane (or degenerate triangle)
  const float invDet = 1.0f / det;
  const TAffine3f tvec = VectorSubtract(origin, p1);
  const float u = VectorDotProduct(tvec, pvec) * invDet;
  if (u < 0 || u > 1) return false;
  const TAffine3f qvec = VectorCrossProduct(tvec, edge1);
  const float v = VectorDotProduct(direction, qvec) * invDet;
  if (v < 0 || u + v > 1) return false;
  const float t = VectorDotProduct(edge2, qvec) * invDet;
  if (t < 0) return false;  // behind the start: forward hits only
  if (intersectPoint != nullptr) {
    const TAffine3f p = VectorAdd(origin, VectorScale(direction, t));
    *intersectPoint = {p.x, p.y, p.z, 1};
  }
  if (intersectNormal != nullptr) {
    const TAffine3f n = VectorNormalize(VectorCrossProduct(edge1, edge2));
    *intersectNormal = {n.x, n.y, n.z, 0};
  }
  return true;
}
