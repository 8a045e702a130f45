// Named frame ranges of an actor (animations). They know the actor only as their owner.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TActorAnimation;
class TActorAnimations;

// Stored in one byte each.
enum TActorAnimationReference : std::uint8_t {
  aarMorph = 0,     // frames are the mesh objects' morph targets
  aarSkeleton = 1,  // frames are the skeleton's pose frames
  aarNone = 2,      // no frames
};

// What holds the animations (the actor), as they see it.
class TActorAnimationOwner {
public:
  // Frames of that kind: the morph targets common to the mesh objects, the skeleton's pose
  // frames, or 0 (for aarNone and for a value outside the enumeration).
  virtual int FramesForReference(TActorAnimationReference reference) const = 0;
  // The animation is being destroyed: a smooth switch that waits for it is forgotten.
  virtual void AnimationDestroyed(const TActorAnimation& animation) = 0;

protected:
  ~TActorAnimationOwner() = default;
};

// A name, a first and a last frame, and the kind of frames they index.
class TActorAnimation {
public:
  // Tells the owning actor, which forgets it as its PendingAnimation.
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
  explicit TActorAnimations(TActorAnimationOwner* ownerActor) : ownerActor_(ownerActor) {}
  ~TActorAnimations();
  TActorAnimations(const TActorAnimations&) = delete;
  TActorAnimations& operator=(const TActorAnimations&) = delete;

  TActorAnimationOwner* OwnerActor() const { return ownerActor_; }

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
  TActorAnimationOwner* ownerActor_;
  std::vector<std::unique_ptr<TActorAnimation>> items_;
};
