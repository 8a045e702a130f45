/*
 * Turns an animation name and a ratio into the pair of frames and the mix amount that an actor
 * blends. The setters store a changed value and then call ControllerChanged; FillBlendEntry looks
 * the name up afresh on each call, so no pointer to an animation is kept that could outlive it.
 */
#include "Scene/AnimationControler.h"

#include <algorithm>
#include <cmath>

#include "Scene/ActorAnimation.h"
#include "Skeleton/Skeleton.h"

// --- TGLAnimationControler ------------------------------------------------------------------------

void TGLAnimationControler::SetAnimationName(std::string_view name) {
  if (name == animationName_) return;
  animationName_ = std::string(name);
  ControllerChanged();
}

void TGLAnimationControler::SetRatio(float ratio) {
  // NaN has no place between the first and last frame: it is ignored.
  if (ratio == ratio_ || std::isnan(ratio)) return;
  ratio_ = std::clamp(ratio, 0.0f, 1.0f);
  ControllerChanged();
}

void TGLAnimationControler::ControllerChanged() {
  if (!animationName_.empty()) TGLBaseAnimationControler::ControllerChanged();
}

bool TGLAnimationControler::FillBlendEntry(TPoseBlendEntry& entry) {
  // On a false return the entry has not been written to.
  if (!Enabled() || Actor() == nullptr) return false;
  const TActorAnimation* animation = Actor()->Animations().AnimationByName(animationName_);
  if (animation == nullptr) return false;
  if (ratio_ == 0) {
    entry.FirstFrame = animation->StartFrame();
    entry.SecondFrame = animation->StartFrame();
    entry.Amount = 0;
  } else if (ratio_ == 1) {
    // The general formula would give a SecondFrame one past the last frame here.
    entry.FirstFrame = animation->EndFrame();
    entry.SecondFrame = animation->EndFrame();
    entry.Amount = 0;
  } else {
    // For frames 10 to 20 at ratio 0.25, f is 12.5: FirstFrame 12, SecondFrame 13, Amount 0.5.
    const float f = static_cast<float>(animation->StartFrame()) +
                    static_cast<float>(animation->EndFrame() - animation->StartFrame()) * ratio_;
    entry.FirstFrame = static_cast<int>(std::trunc(f));
    entry.SecondFrame = entry.FirstFrame + 1;
    entry.Amount = f - std::trunc(f);
  }
  entry.BlendWeight = 1;
  entry.OverrideRotations = nullptr;
  entry.OverrideQuaternions = nullptr;
  return true;
}
