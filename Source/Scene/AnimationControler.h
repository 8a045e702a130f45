// The controller that blends one of an actor's animations into its pose, by name and ratio.
#pragma once

#include <string>
#include <string_view>

#include "Scene/Actor.h"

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
