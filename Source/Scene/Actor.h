// The actor: a base mesh whose pose comes from numbered frames (the skeleton's pose frames or the
// mesh objects' morph targets), with a frame window, a playback mode advanced by time, named
// animations and attached animation controllers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Scene/ActorAnimation.h"
#include "Scene/BaseMesh.h"

class TGLBaseAnimationControler;
struct TPoseBlendEntry;

// Stored in one byte each.
enum TActorFrameInterpolation : std::uint8_t {
  afpNone = 0,    // poses are whole frames
  afpLinear = 1,  // poses interpolate towards the following frame by CurrentFrameDelta
};

enum TActorAnimationMode : std::uint8_t {
  aamNone = 0,
  aamPlayOnce = 1,
  aamLoop = 2,
  aamBounceForward = 3,
  aamBounceBackward = 4,
  aamLoopBackward = 5,
};

enum TGLActorOption : std::uint8_t { aoSkeletonNormalizeNormals = 0 };

// Set of TGLActorOption, one bit per value.
class TGLActorOptions {
public:
  constexpr TGLActorOptions() = default;
  constexpr TGLActorOptions(std::initializer_list<TGLActorOption> options) {
    for (TGLActorOption option : options) bits_ = static_cast<std::uint8_t>(bits_ | (1u << option));
  }
  constexpr bool Contains(TGLActorOption option) const { return (bits_ >> option) & 1u; }
  constexpr bool operator==(const TGLActorOptions&) const = default;

private:
  std::uint8_t bits_ = 0;
};

class TGLActor : public TGLBaseMesh, public TActorAnimationOwner {
public:
  // DrawDirectly; FrameInterpolation afpLinear, AnimationMode aamNone, Interval 100,
  // Options [aoSkeletonNormalizeNormals], no animations, no controllers.
  TGLActor();
  // Controllers attached to the actor are told and detach first; then the animations go.
  ~TGLActor() override;

  // --- Frames ---------------------------------------------------------------------------------
  // Number of frames of the kind Reference names: morph targets common to the mesh objects,
  // the skeleton's pose frames, or 0.
  int FrameTotal() const;

  int StartFrame() const { return startFrame_; }
  // Ignored unless 0 ≤ v < FrameTotal; EndFrame and CurrentFrame follow into the window.
  void SetStartFrame(int value);
  int EndFrame() const { return endFrame_; }
  // Ignored unless 0 ≤ v < FrameTotal; StartFrame and CurrentFrame follow into the window.
  void SetEndFrame(int value);
  int CurrentFrame() const { return currentFrame_; }
  // Clamped to 0 .. FrameTotal - 1 (-1 without frames); resets CurrentFrameDelta; switches the
  // mode at the window's ends; NotifyStructureChange; OnFrameChanged. Nothing for the same value.
  void SetCurrentFrame(int value);

  // Plain fields: setting them has no side effect.
  TActorAnimationReference Reference = aarMorph;
  float CurrentFrameDelta = 0;  // progress towards FollowingFrame, 0 to 1
  TActorFrameInterpolation FrameInterpolation = afpLinear;
  int Interval = 100;  // milliseconds per frame
  TActorAnimationMode AnimationMode = aamNone;

  TGLActorOptions Options() const { return options_; }
  void SetOptions(TGLActorOptions options);

  // The frame after CurrentFrame in the present mode (the pending animation's StartFrame while
  // a smooth switch waits).
  int FollowingFrame() const;
  // n single steps to FollowingFrame, each raising the end and start events where due.
  void AdvanceFrames(int n);
  // The scene object's progress, then playback: CurrentFrameDelta grows by
  // deltaTime·1000/Interval and whole frames are advanced when it exceeds 1.
  // A step that is negative or not finite (NaN, infinity) moves no frame and leaves the delta
  // alone. A step over more than cMaxFramesPerStep frames advances one cycle of the window plus
  // the remainder, landing where the full count would (the events of the skipped cycles are not
  // raised); the delta never exceeds the largest single.
  void AdvanceTime(double deltaTime, double newTime) override;
  static constexpr int cMaxFramesPerStep = 1 << 16;
  // Poses the meshes from the frames of Reference (with the controllers blended in), draws
  // them, then the bone overlay when OverlaySkeleton is on.
  void DrawGeometry(TRenderContextInfo& rc) override;

  // Copies another actor's playback state directly (no events); nothing for none.
  void MatchActor(const TGLActor* other);
  // The base mesh's assignment, then the animations, AnimationMode and MatchActor. A source
  // that is not an actor gives the base mesh's assignment only.
  void Assign(const TGLBaseSceneObject& source) override;

  // Sender: the actor.
  TNotifyEvent OnFrameChanged;
  TNotifyEvent OnEndFrameReached;
  TNotifyEvent OnStartFrameReached;

  // --- Animations ---------------------------------------------------------------------------
  // The named frame ranges, owned by the actor.
  TActorAnimations& Animations() { return *animations_; }
  const TActorAnimations& Animations() const { return *animations_; }
  // The actor's animations become a copy of the given ones.
  void SetAnimations(const TActorAnimations& animations);
  // Target of a smooth switch, an animation of Animations, or none.
  TActorAnimation* PendingAnimation = nullptr;
  // What the animations ask of their actor (FrameTotal's count for any kind; PendingAnimation
  // forgotten when it is the destroyed animation).
  int FramesForReference(TActorAnimationReference reference) const override;
  void AnimationDestroyed(const TActorAnimation& animation) override;

  // Name of the animation that holds CurrentFrame with the actor's Reference; "" for none.
  std::string CurrentAnimationName() const;
  // ApplyAnimation of the animation so named (letter case ignored); nothing when none is.
  void ChangeAnimation(std::string_view name, bool smooth);
  // Smooth: the switch waits for the next advancing step. Otherwise Reference, window and
  // CurrentFrame are set from the animation now. Nothing for none.
  void ApplyAnimation(TActorAnimation* animation, bool smooth);

  // --- Controllers --------------------------------------------------------------------------
  // The controllers blended into the pose, in attachment order; the list exists only while it
  // is not empty. The controllers call these when their Actor changes.
  const std::vector<TGLBaseAnimationControler*>* AttachedControllers() const { return attachedControllers_.get(); }
  void AttachController(TGLBaseAnimationControler* controller);
  // Assertion failure when no controller is attached.
  void DetachController(TGLBaseAnimationControler* controller);

  // --- Models -------------------------------------------------------------------------------
  // Empties Animations first (for a non-empty name), then the base mesh's load.
  void LoadModelStream(const std::string& fileName, std::istream& stream) override;
  // The base mesh's, with a copy of the source's animations when it is an actor (none
  // otherwise).
  void TakeModelFrom(TGLBaseMesh& source) override;
  // Window 0 .. FrameTotal - 1 and frame 0 written directly, OnFrameChanged, then the base.
  void AfterModelLoaded() override;
  // The actor draws directly and prepares nothing ahead.
  void PrepareDrawResources(TRenderContextInfo& rc) override { (void)rc; }

private:
  void RaiseFrameChanged();
  // How many single moves AdvanceTime makes for `whole` frames (see AdvanceTime).
  int FramesToAdvance(float whole) const;

  int startFrame_ = 0;
  int endFrame_ = 0;
  int currentFrame_ = 0;
  TGLActorOptions options_{aoSkeletonNormalizeNormals};
  std::unique_ptr<TActorAnimations> animations_;
  std::unique_ptr<std::vector<TGLBaseAnimationControler*>> attachedControllers_;
};

// A component that blends something into an actor's pose while attached to it.
class TGLBaseAnimationControler : public TComponent {
public:
  TGLBaseAnimationControler() = default;
  // Detaches from the actor first.
  // NOLINTNEXTLINE(bugprone-exception-escape): only the actor's list assertion throws, and SetActor keeps it true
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
