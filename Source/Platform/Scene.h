// The scene graph: components that tell each other when they go away, the scene with its update
// bracket and redraw requests, and scene objects placed by position, direction, up and scale,
// with children, time progress, change notifications and drawing.
#pragma once

#include <GL/gl.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Platform/MaterialLibrary.h"
#include "Platform/RenderContext.h"
#include "Platform/VectorGeometry.h"

class TComponent;
class TScene;

enum TOperation : std::uint8_t { opInsert, opRemove };

// A plain event; the sender is the component that raises it.
using TNotifyEvent = std::function<void(TComponent* sender)>;

// Base of every object that refers to other objects it does not own. A component registered
// with FreeNotification hears Notification(this, opRemove) when this one goes away, and the
// registration is mutual, so whichever side goes first tells the other.
class TComponent {
public:
  TComponent() = default;
  // Tells every registered component (Destroying), if the derived destructor has not done so.
  virtual ~TComponent();
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  void FreeNotification(TComponent* other);
  void RemoveFreeNotification(TComponent* other);
  // True from the start of Destroying on.
  bool IsDestroying() const { return destroying_; }

protected:
  // Heard when a registered component goes away (opRemove).
  virtual void Notification(TComponent* component, TOperation operation) {
    (void)component;
    (void)operation;
  }
  // Sends the removal notifications. A class whose Notification handlers reach back into it
  // calls this first in its own destructor, while the whole object is still alive; later calls
  // do nothing.
  void Destroying();

private:
  std::vector<TComponent*> freeNotifies_;
  bool destroying_ = false;
};

// Style flags of a scene object (bits of ObjectStyle).
enum TGLObjectStyle : std::uint8_t {
  osDrawDirectly = 1,            // DrawGeometry runs at every rendering instead of a display list
  osChangesColorsOrWinding = 2,  // drawing may change colours or the front-face winding
};

// A node of the scene graph. Owns its children (destroyed with it); a child destroyed on its own
// leaves its parent first. Transformation: the object's local Z axis is Direction, its local Y
// axis Up (made orthogonal to Direction), X is Y × Z; each axis is multiplied by Scale and the
// origin moved to Position. Matrices act on row vectors (v' = v · M) like the rest of the code.
class TGLBaseSceneObject : public TComponent {
public:
  TGLBaseSceneObject();
  // Frees the children and the display list name (which needs the context that made it: call
  // ReleaseGLResources first when it may still be in use); leaves the parent.
  ~TGLBaseSceneObject() override;

  // --- Tree -------------------------------------------------------------------------------
  TGLBaseSceneObject* Parent() const { return parent_; }
  // The scene whose tree holds the object, or none.
  TScene* Scene() const;
  int Count() const { return static_cast<int>(children_.size()); }
  // Index not checked; callers stay below Count().
  TGLBaseSceneObject& Children(int index) const { return *children_[static_cast<size_t>(index)]; }
  // Takes ownership of child (taken out of its former parent first) and appends it.
  TGLBaseSceneObject& AddChild(std::unique_ptr<TGLBaseSceneObject> child);
  template <class T, class... Args>
  T& AddNewChild(Args&&... args) {
    return static_cast<T&>(AddChild(std::make_unique<T>(std::forward<Args>(args)...)));
  }
  // Hands the child back to the caller; none when it is not a child of this object.
  std::unique_ptr<TGLBaseSceneObject> RemoveChild(TGLBaseSceneObject& child);

  // --- Placement --------------------------------------------------------------------------
  // Position with w = 1, Direction and Up with w = 0 (Direction and Up are normalised).
  const TVector4f& Position() const { return position_; }
  const TVector4f& Direction() const { return direction_; }
  const TVector4f& Up() const { return up_; }
  const TAffine3f& Scale() const { return scale_; }
  void SetPosition(const TAffine3f& position);
  void SetDirection(const TAffine3f& direction);
  void SetUp(const TAffine3f& up);
  void SetScale(const TAffine3f& scale);
  bool Visible() const { return visible_; }
  void SetVisible(bool visible);

  // Object space to parent space.
  TMatrix44f LocalMatrix() const;
  // Object space to scene space (the local matrices of the object and its ancestors).
  TMatrix44f AbsoluteMatrix() const;
  TMatrix44f InvAbsoluteMatrix() const;
  // Points have w = 1, directions w = 0; w passes through unchanged.
  TVector4f ToLocalSpace(const TVector4f& absolute) const;
  TVector4f ToAbsoluteSpace(const TVector4f& local) const;

  // --- Style and notifications -----------------------------------------------------------
  std::uint8_t ObjectStyle() const { return objectStyle_; }
  bool HasStyle(TGLObjectStyle style) const { return (objectStyle_ & style) != 0; }
  void IncludeStyle(TGLObjectStyle style) { objectStyle_ = static_cast<std::uint8_t>(objectStyle_ | style); }
  void ExcludeStyle(TGLObjectStyle style) { objectStyle_ = static_cast<std::uint8_t>(objectStyle_ & ~style); }

  // The geometry changed: the display list becomes stale and the scene is asked to redraw
  // (only the first time until the list is rebuilt, every time for a DrawDirectly object).
  virtual void NotifyStructureChange();
  // Something visible changed: the scene is asked to redraw.
  virtual void NotifyChanged();
  // True while the display list must be rebuilt before it is replayed.
  bool StructureChanged() const { return structureChanged_; }

  // --- Time -------------------------------------------------------------------------------
  // One step of the frame driver, deltaTime and newTime in seconds: OnProgress, then the
  // children in order.
  virtual void AdvanceTime(double deltaTime, double newTime);
  std::function<void(TGLBaseSceneObject& sender, double deltaTime, double newTime)> OnProgress;

  // --- Geometry queries ------------------------------------------------------------------
  // Half-extents in object space before scaling, (x, y, z, 0); a unit cube for the base.
  virtual TVector4f UnscaledHalfExtents();
  // Ray given in scene space; on a hit the outputs (when given) receive the scene-space point
  // and normal. The base object has no surface: false.
  virtual bool IntersectRay(const TVector4f& rayStart, const TVector4f& rayVector, TVector4f* hitPoint,
                            TVector4f* hitNormal);

  // --- Drawing (the OpenGL context must be current) --------------------------------------
  // Draws the object when visible: its local matrix multiplied onto the model-view matrix,
  // RenderObject(rc, true, true), the matrix restored. An object that may change colours or
  // winding has the default material colours and winding put back after it.
  void Render(TRenderContextInfo& rc);
  // The per-frame entry: the object itself (display list or DrawGeometry) and its children.
  virtual void RenderObject(TRenderContextInfo& rc, bool renderSelf, bool renderChildren);
  // Issues the object's geometry; nothing for the base.
  virtual void DrawGeometry(TRenderContextInfo& rc) { (void)rc; }
  // Render of children first to last (indices clamped to the list).
  void RenderChildren(int first, int last, TRenderContextInfo& rc);
  void RenderChildren(TRenderContextInfo& rc) { RenderChildren(0, Count() - 1, rc); }
  bool HasListHandle() const { return listHandle_ != 0; }
  GLuint ListHandle() const { return listHandle_; }
  // Replays the display list, rebuilding it from DrawGeometry first when absent or stale.
  void CallList(TRenderContextInfo& rc);
  // Deletes the display list; the context that made it must be current.
  virtual void ReleaseGLResources();

  // Copies placement, visibility and style (not the children) from another scene object.
  virtual void Assign(const TGLBaseSceneObject& source);

private:
  void TransformationChanged();

  TGLBaseSceneObject* parent_ = nullptr;
  TScene* scene_ = nullptr;                    // set on the scene's root object only
  std::vector<TGLBaseSceneObject*> children_;  // owned
  TVector4f position_{0, 0, 0, 1};
  TVector4f direction_{0, 0, 1, 0};
  TVector4f up_{0, 1, 0, 0};
  TAffine3f scale_{1, 1, 1};
  bool visible_ = true;
  std::uint8_t objectStyle_ = 0;
  bool structureChanged_ = true;
  GLuint listHandle_ = 0;

  friend class TScene;
};

// A scene object with its own material, applied around its geometry.
class TSceneObject : public TGLBaseSceneObject {
public:
  TGLMaterial Material;

  // The material is applied (unless the render context skips materials), the geometry drawn
  // and drawn again while the material asks for another pass; then the children.
  void RenderObject(TRenderContextInfo& rc, bool renderSelf, bool renderChildren) override;
  void ReleaseGLResources() override;
};

// The scene: the root of the object tree, the update bracket and the redraw requests.
class TScene : public TComponent {
public:
  TScene();
  ~TScene() override;

  // The root object; the scene's objects are its children.
  TGLBaseSceneObject& Objects() { return *objects_; }

  // The update bracket: while it is open, change notifications wait; closing the last one
  // notifies once. Closing a bracket that is not open is an assertion failure.
  void BeginUpdate() { ++updateCount_; }
  void EndUpdate();
  int UpdateCount() const { return updateCount_; }

  // A change that viewers should show: a redraw request unless an update bracket is open.
  void NotifyChange();
  // Number of redraw requests issued so far.
  int RedrawRequestCount() const { return redrawRequests_; }
  // Called for every redraw request (the viewers hook their repaint here).
  std::function<void()> OnChange;

  // One frame-driver step: AdvanceTime on every object of the tree.
  void Progress(double deltaTime, double newTime);
  // Draws every visible object of the tree.
  void RenderScene(TRenderContextInfo& rc);

private:
  std::unique_ptr<TGLBaseSceneObject> objects_;
  int updateCount_ = 0;
  int redrawRequests_ = 0;
};

// Ray against triangle (p1, p2, p3), both faces: true when the ray meets it at or beyond its
// start (t ≥ 0). On a hit the outputs (when given) receive the point (w = 1) and the unit normal
// of the triangle's plane, (p2 - p1) × (p3 - p1) normalised (w = 0).
bool RayCastTriangleIntersect(const TVector4f& rayStart, const TVector4f& rayVector, const TAffine3f& p1,
                              const TAffine3f& p2, const TAffine3f& p3, TVector4f* intersectPoint,
                              TVector4f* intersectNormal);
