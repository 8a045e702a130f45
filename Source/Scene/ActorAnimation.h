// Named frame ranges of an actor (animations) and the controllers that blend an animation into
// an actor's pose.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Scene/Actor.h"

class TActorAnimations;
struct TPoseBlendEntry;

// A name, a first and a last frame, and the kind of frames they index.
class TActorAnimation {
public:
  // Clears the owning actor's PendingAnimation when it is this animation.
  ~TActorAnimation();
  TActorAnimation(const TActorAnimation&) = delete;
  TActorAnimation& operator=(const TActorAnimation&) = delete;

  TActorAnimations& Collection() const { return *collection_; }
  // Position in the collection.
  int Index() const;

  // Plain field.
  std::string Name;

  int StartFrame() const { return startFrame_; }
  int EndFrame() const { return endFrame_; }
  TActorAnimationReference Reference() const { return reference_; }
  // Clamped to 0 .. FramesForReference - 1 (-1 when there are none); EndFrame is raised to it.
  void SetStartFrame(int value);
  // Same clamping; StartFrame is lowered to it.
  void SetEndFrame(int value);
  // When different: stored, then StartFrame and EndFrame clamped again to the new kind.
  void SetReference(TActorAnimationReference reference);

  // Frames of this animation's kind in the owning actor (morph targets, pose frames, or 0).
  int FramesForReference() const;

  // Copies Name, StartFrame, EndFrame and Reference directly, without clamping.
  void Assign(const TActorAnimation& source);
  // "%d - %s [%d - %d]": index, name, first and last frame.
  std::string DisplayName() const;

private:
  friend class TActorAnimations;
  // Made by TActorAnimations::AddAnimation: appends itself to the collection, which owns it;
  // fields "", 0, 0, aarMorph.
  explicit TActorAnimation(TActorAnimations& collection);

  TActorAnimations* collection_;
  int startFrame_ = 0;
  int endFrame_ = 0;
  TActorAnimationReference reference_ = aarMorph;
};

// The owning collection of an actor's animations, in order.
class TActorAnimations {
public:
  explicit TActorAnimations(TGLActor* ownerActor) : ownerActor_(ownerActor) {}
  ~TActorAnimations();
  TActorAnimations(const TActorAnimations&) = delete;
  TActorAnimations& operator=(const TActorAnimations&) = delete;

  TGLActor* OwnerActor() const { return ownerActor_; }

  int Count() const { return static_cast<int>(items_.size()); }
  // Range-checked: "List index out of bounds (%d)".
  TActorAnimation& Items(int index) const;
  TActorAnimation& operator[](int index) const { return Items(index); }
  // A new animation appended at the end.
  TActorAnimation& AddAnimation();
  TActorAnimation& Add() { return AddAnimation(); }
  // Frees the animation at the (range-checked) index.
  void Delete(int index);
  // Frees every animation.
  void Clear();
  // This collection becomes a copy of the other's items (fields copied without clamping).
  void Assign(const TActorAnimations& source);

  // The first animation whose Name equals name ignoring ASCII letter case, or none.
  TActorAnimation* AnimationByName(std::string_view name) const;
  // The first animation with StartFrame ≤ frame ≤ EndFrame and this Reference, or none.
  TActorAnimation* AnimationAtFrame(int frame, TActorAnimationReference reference) const;

private:
  friend class TActorAnimation;
  TGLActor* ownerActor_;
  std::vector<std::unique_ptr<TActorAnimation>> items_;
};

// A component that blends something into an actor's pose while attached to it.
class TGLBaseAnimationControler : public TComponent {
public:
  TGLBaseAnimationControler() = default;
  // Detaches from the actor first.
  ~TGLBaseAnimationControler() override;

  bool Enabled() const { return enabled_; }
  // When different: stored; with an actor, ControllerChanged.
  void SetEnabled(bool enabled);
  TGLActor* Actor() const { return actor_; }
  // Detaches from the former actor, attaches to the new one and, with one, ControllerChanged.
  void SetActor(TGLActor* actor);

  // Asks the actor to redraw.
  virtual void ControllerChanged();
  // Fills the blend entry of the actor's drawing; false (entry untouched): no contribution.
  virtual bool FillBlendEntry(TPoseBlendEntry& entry);

protected:
  void Notification(TComponent* component, TOperation operation) override;

private:
  bool enabled_ = true;
  TGLActor* actor_ = nullptr;
};

// Blends one of the actor's animations, by name, at a position Ratio between its first (0) and
// last (1) frame.
class TGLAnimationControler : public TGLBaseAnimationControler {
public:
  const std::string& AnimationName() const { return animationName_; }
  // When different (case-sensitive): stored, ControllerChanged.
  void SetAnimationName(std::string_view name);
  float Ratio() const { return ratio_; }
  // When different: stored clamped to 0 .. 1, ControllerChanged. NaN is ignored (the ratio
  // stays, nothing is asked of the actor).
  void SetRatio(float ratio);

  // Asks the actor to redraw only when AnimationName is set.
  void ControllerChanged() override;
  // Frames and amount at Ratio within the named animation (frame numbers used with the actor's
  // Reference); false when disabled or when the actor has no animation of that name.
  bool FillBlendEntry(TPoseBlendEntry& entry) override;

private:
  std::string animationName_;
  float ratio_ = 0;
};
