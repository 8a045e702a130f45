/*
 * Poses a mesh from numbered frames and plays through them over time. AdvanceTime turns elapsed
 * time into whole steps and a fractional delta; AdvanceFrames takes the steps one by one through
 * FollowingFrame and SetCurrentFrame, which also switches the mode at the window's ends.
 * DrawGeometry then builds the pose from the current frame, the following one and the delta, with
 * the attached controllers blended into a skeleton pose. Actor and controllers hold plain pointers
 * to each other, so both sides must be updated together, which SetActor does.
 */
#include "Scene/Actor.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "Platform/Errors.h"
#include "Scene/SkeletonOverlay.h"
#include "Skeleton/Skeleton.h"
#include "Skeleton/SkeletonBone.h"

TGLActor::TGLActor() : animations_(std::make_unique<TActorAnimations>(this)) { IncludeStyle(osDrawDirectly); }

TGLActor::~TGLActor() {
  // Controllers detach themselves while the actor is still whole.
  Destroying();
  // A controller told of the removal calls SetActor(nullptr) and so DetachController, which
  // asserts that the list exists; the list may therefore go only after Destroying.
  attachedControllers_.reset();
  // Points into animations_, so it is cleared before they are destroyed.
  PendingAnimation = nullptr;
  animations_.reset();
}

namespace {

// A stored pose frame by number; the list index error rather than a stray read when frames
// went away under the actor's current frame.
TSkeletonFrame& StoredFrame(TSkeleton& skeleton, int index) {
  if (index < 0 || index >= skeleton.PoseFrames().Count()) throw EListError(index);
  return *skeleton.PoseFrames()[index];
}

}  // namespace

// --- Frames ---------------------------------------------------------------------------------------

int TGLActor::FrameTotal() const {
  TOLVAY_ASSERT(Reference == aarMorph || Reference == aarSkeleton || Reference == aarNone);
  return FramesForReference(Reference);
}

int TGLActor::FramesForReference(TActorAnimationReference reference) const {
  switch (reference) {
    case aarMorph: return MeshObjectList().CommonMorphTargetCount();
    case aarSkeleton: return MeshSkeleton().PoseFrames().Count();
    case aarNone: return 0;
  }
  return 0;
}

// Keeps a waiting smooth switch from holding a pointer to an animation that is gone.
void TGLActor::AnimationDestroyed(const TActorAnimation& animation) {
  if (PendingAnimation == &animation) PendingAnimation = nullptr;
}

void TGLActor::SetCurrentFrame(int value) {
  if (value == currentFrame_) return;
  const int total = FrameTotal();
  if (value > total - 1)
    currentFrame_ = total - 1;
  else if (value < 0)
    currentFrame_ = 0;
  else
    currentFrame_ = value;
  // The delta measures progress between one pair of frames and means nothing for the next pair.
  // AdvanceTime therefore saves its remainder and stores it after the moves.
  CurrentFrameDelta = 0;
  // One chain of else-ifs, so that a call switches the mode at most once: in a window of a single
  // frame, separate tests would turn a bounce backward and at once forward again.
  if (AnimationMode == aamPlayOnce && currentFrame_ == endFrame_)
    AnimationMode = aamNone;
  else if (AnimationMode == aamBounceForward && currentFrame_ == endFrame_)
    AnimationMode = aamBounceBackward;
  else if (AnimationMode == aamBounceBackward && currentFrame_ == startFrame_)
    AnimationMode = aamBounceForward;
  NotifyStructureChange();
  RaiseFrameChanged();
}

void TGLActor::SetStartFrame(int value) {
  // With 20 frames, window 0 to 9 and current frame 3, a start of 12 drags the end and then the
  // current frame to 12.
  if (value >= 0 && value < FrameTotal() && value != startFrame_) startFrame_ = value;
  if (endFrame_ < startFrame_) endFrame_ = startFrame_;
  if (currentFrame_ < startFrame_) SetCurrentFrame(startFrame_);
}

void TGLActor::SetEndFrame(int value) {
  if (value >= 0 && value < FrameTotal() && value != endFrame_) endFrame_ = value;
  // The mirror case: in window 5 to 9 with current frame 7, an end of 3 pulls both the start and
  // the current frame to 3.
  if (startFrame_ > endFrame_) startFrame_ = endFrame_;
  if (currentFrame_ > endFrame_) SetCurrentFrame(endFrame_);
}

void TGLActor::SetOptions(TGLActorOptions options) {
  if (options == options_) return;
  options_ = options;
  NotifyStructureChange();
}

void TGLActor::RaiseFrameChanged() {
  if (OnFrameChanged) OnFrameChanged(this);
}

int TGLActor::FollowingFrame() const {
  // While a smooth switch waits, interpolation heads for the new animation's first frame instead
  // of the next one in the window.
  if (PendingAnimation != nullptr) return PendingAnimation->StartFrame();
  const int c = currentFrame_, s = startFrame_, e = endFrame_;
  int n;
  switch (AnimationMode) {
    case aamNone:
    case aamPlayOnce:
      n = c + 1;
      if (n > e) n = e;
      return n;
    case aamLoop:
    case aamBounceForward:
      n = c + 1;
      // In window 2 to 5, frame 5 gives n = 6 and wraps to 2 + (6 - 5 - 1) = 2. A current frame
      // far past the window can still overshoot, hence the second test.
      if (n > e) n = s + (n - e - 1);
      if (n > e) n = e;
      return n;
    case aamBounceBackward:
    case aamLoopBackward:
      n = c - 1;
      // Backwards in window 2 to 5, frame 2 gives n = 1 and wraps to 5 - (2 - 1 - 1) = 5.
      if (n < s) n = e - (s - n - 1);
      if (n < s) n = s;
      return n;
  }
  TOLVAY_ASSERT(false);
  return c;
}

void TGLActor::AdvanceFrames(int n) {
  for (int i = 0; i < n; ++i) {
    // The following frame is asked for anew at each step, because the step before may have
    // switched the mode or a handler may have moved the window.
    SetCurrentFrame(FollowingFrame());
    if (OnEndFrameReached && currentFrame_ == endFrame_) OnEndFrameReached(this);
    if (OnStartFrameReached && currentFrame_ == startFrame_) OnStartFrameReached(this);
  }
}

int TGLActor::FramesToAdvance(float whole) const {
  if (whole <= static_cast<float>(cMaxFramesPerStep)) return static_cast<int>(whole);
  // Moves that repeat within one cycle of the window: a loop comes back after every frame of
  // it, a bounce after going there and back; played once, the actor rests on EndFrame after at
  // most one pass. One whole cycle plus the remainder lands on the same frame.
  const int length = endFrame_ - startFrame_ + 1;
  const int cycle =
      (AnimationMode == aamBounceForward || AnimationMode == aamBounceBackward) ? 2 * (length - 1) : length;
  if (cycle <= 0) return cMaxFramesPerStep;  // a window turned upside down by a handler: no cycle to use
  // In window 0 to 9, a loop over 70003 frames makes 10 + 3 = 13 moves; a bounce over 70000 has a
  // cycle of 18 and makes 18 + 16 = 34. The extra whole cycle lets a single play still reach its
  // end when the remainder is 0.
  return cycle + static_cast<int>(std::fmod(static_cast<double>(whole), static_cast<double>(cycle)));
}

void TGLActor::AdvanceTime(double deltaTime, double newTime) {
  TGLBaseMesh::AdvanceTime(deltaTime, newTime);
  // Interval is a divisor below, so it must be positive. A pending smooth switch also waits while
  // one of these conditions holds.
  if (AnimationMode == aamNone || Interval <= 0 || startFrame_ == endFrame_ || FrameTotal() <= 1) return;
  // Only finite steps forward play: a NaN would stay in the delta for good, and a clock that
  // ran backwards would drive the interpolated pose outside its two frames.
  if (!std::isfinite(deltaTime) || deltaTime < 0) return;
  // The sum in extended precision, stored as a single (held to the largest single, so that a
  // huge step cannot turn the delta into infinity).
  const long double sum = static_cast<long double>(CurrentFrameDelta) +
                          static_cast<long double>(deltaTime) * 1000.0L / static_cast<long double>(Interval);
  CurrentFrameDelta = static_cast<float>(std::min(sum, static_cast<long double>(std::numeric_limits<float>::max())));
  // With Interval 100, a delta of 0.3 and a step of 0.25 s add up to 2.8: two moves, and about 0.8
  // kept. A delta of exactly 1 stays until the next step.
  if (CurrentFrameDelta > 1) {
    // The switch comes before FramesToAdvance, which reads the new window, and the pointer is
    // cleared before AdvanceFrames, or FollowingFrame would return the animation's StartFrame at
    // every step.
    if (PendingAnimation != nullptr) {
      ApplyAnimation(PendingAnimation, false);
      PendingAnimation = nullptr;
    }
    const float whole = std::trunc(CurrentFrameDelta);
    const float fraction = CurrentFrameDelta - whole;  // exact in single precision
    AdvanceFrames(FramesToAdvance(whole));
    CurrentFrameDelta = fraction;
    // Needed besides SetCurrentFrame's own notice: the delta has changed since then, and a step
    // that rests on the same frame gives none.
    NotifyStructureChange();
  } else if (FrameInterpolation != afpNone) {
    NotifyStructureChange();
  }
}

void TGLActor::DrawGeometry(TRenderContextInfo& rc) {
  const int next = FollowingFrame();
  switch (Reference) {
    case aarMorph:
      // Without frames, AfterModelLoaded leaves the window's end at -1, and a forward mode then
      // yields -1 here: no target to apply.
      if (next >= 0) {
        if (FrameInterpolation == afpLinear)
          MeshObjectList().BlendMorphTargets(currentFrame_, next, CurrentFrameDelta);
        else
          MeshObjectList().ApplyMorphTarget(currentFrame_);
      }
      break;
    case aarSkeleton: {
      TSkeleton& skeleton = MeshSkeleton();
      if (skeleton.PoseFrames().Count() == 0) break;
      if (attachedControllers_ != nullptr) {
        // Entry 0 is the actor's own; each controller that contributes takes the next slot.
        std::vector<TPoseBlendEntry> entries(attachedControllers_->size() + 1,
                                             TPoseBlendEntry{0, 0, 0, 0, nullptr, nullptr, nullptr});
        TPoseBlendEntry& own = entries[0];
        own.FirstFrame = currentFrame_;
        if (next >= 0 && FrameInterpolation == afpLinear) {
          own.SecondFrame = next;
          own.Amount = CurrentFrameDelta;
        } else {
          own.SecondFrame = currentFrame_;
          own.Amount = 0;
        }
        own.BlendWeight = 1;
        // A slot is used up only when the controller returns true; after false the entry is
        // untouched and goes to the next controller. The resize drops the slots left over.
        size_t k = 1;
        for (TGLBaseAnimationControler* controller : *attachedControllers_)
          if (controller->FillBlendEntry(entries[k])) ++k;
        entries.resize(k);
        skeleton.BlendPoses(entries);
      } else if (next >= 0) {
        if (FrameInterpolation == afpLinear)
          skeleton.LerpPose(currentFrame_, next, CurrentFrameDelta);
        else
          skeleton.SetCurrentPoseFrom(StoredFrame(skeleton, currentFrame_));
      }
      // Each branch above only sets the skeleton's pose; this step carries it to the meshes, so it
      // must come before the base class draws them.
      skeleton.ApplyPoseToMeshes(options_.Contains(aoSkeletonNormalizeNormals));
      break;
    }
    case aarNone: break;
  }
  TGLBaseMesh::DrawGeometry(rc);
  if (OverlaySkeleton()) {
    glPushAttrib(GL_ENABLE_BIT);
    // Without the depth test the bones show through the mesh that was just drawn over them.
    glDisable(GL_DEPTH_TEST);
    // The attribute stack must be popped on a throw as well, or the pushed entry would stay on it.
    try {
      DrawOverlay(MeshSkeleton().RootBoneList(), rc);
    } catch (...) {
      glPopAttrib();
      rc.GLStates.Invalidate();
      throw;
    }
    glPopAttrib();
    // glPopAttrib restored switches behind the state cache's back.
    rc.GLStates.Invalidate();
  }
}

void TGLActor::MatchActor(const TGLActor* other) {
  if (other == nullptr) return;
  const int total = FrameTotal();
  if (other->startFrame_ < total) startFrame_ = other->startFrame_;
  if (other->endFrame_ < total) endFrame_ = other->endFrame_;
  Reference = other->Reference;
  if (other->currentFrame_ < total) currentFrame_ = other->currentFrame_;
  CurrentFrameDelta = other->CurrentFrameDelta;
  AnimationMode = other->AnimationMode;
  FrameInterpolation = other->FrameInterpolation;
  // The other actor's pointer belongs to its own list, so the animation is looked up by name in
  // this actor's.
  PendingAnimation =
      other->PendingAnimation != nullptr ? animations_->AnimationByName(other->PendingAnimation->Name) : nullptr;
  // Reading the other's current pose may build it from its frame 0: a cache, not a change.
  TGLActor& source = const_cast<TGLActor&>(*other);
  if (MeshSkeleton().PoseFrames().Count() > 0 && source.MeshSkeleton().PoseFrames().Count() > 0)
    MeshSkeleton().CopyPoseFrom(source.MeshSkeleton());
}

void TGLActor::Assign(const TGLBaseSceneObject& source) {
  TGLBaseMesh::Assign(source);
  const auto* actor = dynamic_cast<const TGLActor*>(&source);
  if (actor == nullptr || actor == this) return;
  // The animations are copied before MatchActor, which looks for the pending one among them by
  // name.
  SetAnimations(actor->Animations());
  AnimationMode = actor->AnimationMode;
  MatchActor(actor);
}

// --- Animations ------------------------------------------------------------------------------------

void TGLActor::SetAnimations(const TActorAnimations& animations) { animations_->Assign(animations); }

std::string TGLActor::CurrentAnimationName() const {
  // Reference takes part in the lookup because morph and skeleton animations may cover the same
  // frame numbers.
  const TActorAnimation* animation = animations_->AnimationAtFrame(currentFrame_, Reference);
  return animation != nullptr ? animation->Name : std::string();
}

void TGLActor::ChangeAnimation(std::string_view name, bool smooth) {
  ApplyAnimation(animations_->AnimationByName(name), smooth);
}

void TGLActor::ApplyAnimation(TActorAnimation* animation, bool smooth) {
  if (animation == nullptr) return;
  if (smooth) {
    PendingAnimation = animation;
    // The blend towards the new animation starts from the whole current frame.
    CurrentFrameDelta = 0;
    return;
  }
  // Reference comes first, since the setters below check their values against FrameTotal, which
  // counts frames of that kind. Start before end works for a later range too: from window 0 to 9,
  // animation 20 to 29 first gives 20 to 20, then 20 to 29.
  Reference = animation->Reference();
  SetStartFrame(animation->StartFrame());
  SetEndFrame(animation->EndFrame());
  SetCurrentFrame(startFrame_);
}

// --- Controllers ----------------------------------------------------------------------------------

void TGLActor::AttachController(TGLBaseAnimationControler* controller) {
  if (attachedControllers_ == nullptr)
    attachedControllers_ = std::make_unique<std::vector<TGLBaseAnimationControler*>>();
  // No test for duplicates here: SetActor returns early for the same actor, which keeps a
  // controller from being listed twice.
  attachedControllers_->push_back(controller);
  FreeNotification(controller);
}

void TGLActor::DetachController(TGLBaseAnimationControler* controller) {
  TOLVAY_ASSERT(attachedControllers_ != nullptr);
  std::erase(*attachedControllers_, controller);
  RemoveFreeNotification(controller);
  // DrawGeometry chooses the blending path by the list's existence, so an empty list is dropped.
  if (attachedControllers_->empty()) attachedControllers_.reset();
}

// --- Models -----------------------------------------------------------------------------------------

void TGLActor::LoadModelStream(const std::string& fileName, std::istream& stream) {
  if (!fileName.empty()) animations_->Clear();
  TGLBaseMesh::LoadModelStream(fileName, stream);
}

void TGLActor::TakeModelFrom(TGLBaseMesh& source) {
  if (&source == this) return;
  // Cleared first, because the animation it points to belongs to the list replaced below.
  PendingAnimation = nullptr;
  if (const auto* actor = dynamic_cast<const TGLActor*>(&source))
    SetAnimations(actor->Animations());
  else
    animations_->Clear();
  TGLBaseMesh::TakeModelFrom(source);
}

void TGLActor::AfterModelLoaded() {
  // Direct writes, because SetCurrentFrame would do nothing if the frame were already 0; this way
  // OnFrameChanged is raised for each loaded model. With 40 frames the window becomes 0 to 39.
  startFrame_ = 0;
  endFrame_ = FrameTotal() - 1;
  currentFrame_ = 0;
  RaiseFrameChanged();
  TGLBaseMesh::AfterModelLoaded();
}

// --- TGLBaseAnimationControler --------------------------------------------------------------------

// NOLINTNEXTLINE(bugprone-exception-escape): as the declaration says
TGLBaseAnimationControler::~TGLBaseAnimationControler() { SetActor(nullptr); }

void TGLBaseAnimationControler::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  // DrawGeometry does not look at this flag; it goes by FillBlendEntry's result alone.
  enabled_ = enabled;
  if (actor_ != nullptr) ControllerChanged();
}

void TGLBaseAnimationControler::SetActor(TGLActor* actor) {
  if (actor == actor_) return;
  // Leaves the old actor before joining the new one, so that a controller is in at most one
  // actor's list.
  if (actor_ != nullptr) actor_->DetachController(this);
  actor_ = actor;
  if (actor != nullptr) {
    actor->AttachController(this);
    ControllerChanged();
  }
}

void TGLBaseAnimationControler::ControllerChanged() {
  if (actor_ != nullptr) actor_->NotifyChanged();
}

bool TGLBaseAnimationControler::FillBlendEntry(TPoseBlendEntry& entry) {
  (void)entry;
  return false;
}

void TGLBaseAnimationControler::Notification(TComponent* component, TOperation operation) {
  // The actor's list is still needed here, as SetActor calls DetachController on the actor being
  // removed.
  if (operation == opRemove && component == actor_) SetActor(nullptr);
  TComponent::Notification(component, operation);
}
