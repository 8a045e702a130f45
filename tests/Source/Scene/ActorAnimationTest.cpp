// Actor animations (clamping, lookup, display names), switching animations at once and
// smoothly, and animation controllers: attachment, redraw requests, blend entries and their
// effect on the drawn pose (on a real offscreen context).
#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "Scene/ActorAnimation.h"
#include "ActorFixture.h"
#include "Platform/Errors.h"
#include "support/OffscreenGL.h"
#include "support/Tolerance.h"

namespace {

using Events = std::vector<std::string>;

// The system's start-up state: two skeleton frames, "quodril" on frame 0 and "walkhm" on frame 1,
// as the model reader leaves them (Reference first, then the frames through the setters).
void AddStartupAnimations(TGLActor& actor) {
  AddSkeletonFrames(actor, 2);
  int frame = 0;
  for (const char* name : {"quodril", "walkhm"}) {
    TActorAnimation& animation = actor.Animations().AddAnimation();
    animation.Name = name;
    animation.SetReference(aarSkeleton);
    animation.SetStartFrame(frame);
    animation.SetEndFrame(frame);
    ++frame;
  }
  actor.AfterModelLoaded();
}

TEST(ActorAnimation, FrameSettersClampToTheFramesOfTheirKind) {
  struct Row {
    const char* name;
    TActorAnimationReference reference;
    int skeletonFrames;  // the actor has no morph targets
    bool start;          // SetStartFrame, else SetEndFrame
    int value, expectedStart, expectedEnd;
  };
  const Row rows[] = {
      {"start beyond 4 frames", aarSkeleton, 4, true, 10, 3, 3},
      {"start negative", aarSkeleton, 4, true, -5, 0, 0},
      {"end beyond 4 frames", aarSkeleton, 4, false, 10, 0, 3},
      {"start without frames of the kind", aarSkeleton, 0, true, 10, -1, -1},
      {"morph start without morph targets", aarMorph, 4, true, 2, -1, 0},
      {"morph end without morph targets", aarMorph, 4, false, 5, -1, -1},
      {"none start", aarNone, 4, true, 0, -1, -1},
      {"none end", aarNone, 4, false, 3, -1, -1},
      {"none negative start", aarNone, 4, true, -3, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TGLActor actor;
    AddSkeletonFrames(actor, row.skeletonFrames);
    TActorAnimation& animation = actor.Animations().AddAnimation();
    animation.SetReference(row.reference);  // a new kind clamps the 0..0 of a new animation again
    if (row.start)
      animation.SetStartFrame(row.value);
    else
      animation.SetEndFrame(row.value);
    EXPECT_EQ(animation.StartFrame(), row.expectedStart);
    EXPECT_EQ(animation.EndFrame(), row.expectedEnd);
  }
}

TEST(ActorAnimation, ChangingTheReferenceClampsBothEndsAgain) {
  TGLActor actor;
  AddSkeletonFrames(actor, 6);
  TActorAnimation& animation = actor.Animations().AddAnimation();
  EXPECT_EQ(animation.FramesForReference(), 0);  // aarMorph, no morph targets
  animation.SetReference(aarSkeleton);
  EXPECT_EQ(animation.FramesForReference(), 6);
  animation.SetEndFrame(5);
  animation.SetStartFrame(4);
  actor.MeshSkeleton().PoseFrames().DeleteAndFree(5);
  actor.MeshSkeleton().PoseFrames().DeleteAndFree(4);
  animation.SetReference(aarSkeleton);  // the same kind: nothing happens
  EXPECT_EQ(animation.EndFrame(), 5);
  animation.SetReference(aarNone);
  EXPECT_EQ(animation.StartFrame(), -1);
  EXPECT_EQ(animation.EndFrame(), -1);
}

TEST(ActorAnimation, AssignCopiesWithoutClampingAndDisplayNameShowsTheRange) {
  TGLActor actor;
  AddStartupAnimations(actor);
  EXPECT_EQ(actor.Animations()[1].DisplayName(), "1 - walkhm [1 - 1]");
  TGLActor empty;  // no frames at all: the setters would give -1
  TActorAnimation& copy = empty.Animations().AddAnimation();
  copy.Assign(actor.Animations()[1]);
  EXPECT_EQ(copy.Name, "walkhm");
  EXPECT_EQ(copy.StartFrame(), 1);
  EXPECT_EQ(copy.EndFrame(), 1);
  EXPECT_EQ(copy.Reference(), aarSkeleton);
  EXPECT_EQ(copy.DisplayName(), "0 - walkhm [1 - 1]");
}

TEST(ActorAnimations, LookupByNameIgnoresLetterCaseAndByFrameNeedsTheReference) {
  TGLActor actor;
  AddStartupAnimations(actor);
  TActorAnimations& animations = actor.Animations();
  TActorAnimation& second = animations.AddAnimation();
  second.Name = "WalkHM";  // a later animation of the same name is never found first
  EXPECT_EQ(animations.AnimationByName("WALKHM"), &animations[1]);
  EXPECT_EQ(animations.AnimationByName("walkhm"), &animations[1]);
  EXPECT_EQ(animations.AnimationByName("walk"), nullptr);
  EXPECT_EQ(animations.AnimationByName("walkhm "), nullptr);
  EXPECT_EQ(animations.AnimationAtFrame(1, aarSkeleton), &animations[1]);
  EXPECT_EQ(animations.AnimationAtFrame(0, aarSkeleton), &animations[0]);
  EXPECT_EQ(animations.AnimationAtFrame(0, aarMorph), &animations[2]);  // the new one: 0..0, aarMorph
  EXPECT_EQ(animations.AnimationAtFrame(2, aarSkeleton), nullptr);
}

TEST(ActorAnimations, IndexOutOfRangeIsAListError) {
  TGLActor actor;
  actor.Animations().AddAnimation();
  for (int index : {1, -1}) {
    try {
      actor.Animations().Items(index);
      FAIL() << "no error";
    } catch (const EListError& e) {
      EXPECT_EQ(e.Message(), "List index out of bounds (" + std::to_string(index) + ")");
    }
  }
  EXPECT_THROW(actor.Animations().Delete(3), EListError);
}

TEST(ActorAnimations, AnimationsAreCopiedIntoTheActor) {
  TGLActor source, actor;
  AddStartupAnimations(source);
  actor.Animations().AddAnimation().Name = "old";
  actor.SetAnimations(source.Animations());
  ASSERT_EQ(actor.Animations().Count(), 2);
  EXPECT_EQ(actor.Animations()[1].DisplayName(), "1 - walkhm [1 - 1]");
  EXPECT_NE(&actor.Animations()[1], &source.Animations()[1]);
  EXPECT_EQ(actor.Animations().OwnerActor(), &actor);
}

TEST(ActorCurrentAnimation, NameDependsOnTheActorsReference) {
  TGLActor actor;
  AddStartupAnimations(actor);
  struct Row {
    TActorAnimationReference reference;
    int frame;
    const char* expected;
  };
  // After start-up the actor refers to morph targets: neither skeleton animation matches.
  const Row rows[] = {{aarMorph, 0, ""}, {aarSkeleton, 0, "quodril"}, {aarSkeleton, 1, "walkhm"}, {aarNone, 1, ""}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.reference) + " at " + std::to_string(row.frame));
    actor.Reference = aarSkeleton;
    actor.SetEndFrame(1);
    actor.SetCurrentFrame(row.frame);
    actor.Reference = row.reference;
    EXPECT_EQ(actor.CurrentAnimationName(), row.expected);
  }
}

TEST(ActorChangeAnimation, AtOnceSetsReferenceWindowAndFrame) {
  TGLActor actor;
  AddStartupAnimations(actor);
  ASSERT_EQ(actor.Reference, aarMorph);
  TActorEvents events(actor);
  actor.ChangeAnimation("WALKHM", false);
  EXPECT_EQ(actor.Reference, aarSkeleton);
  EXPECT_EQ(actor.StartFrame(), 1);
  EXPECT_EQ(actor.EndFrame(), 1);
  EXPECT_EQ(actor.CurrentFrame(), 1);
  EXPECT_EQ(events.Take(), (Events{"frame 1"}));
  EXPECT_EQ(actor.CurrentAnimationName(), "walkhm");

  actor.ChangeAnimation("run", false);  // no such animation: nothing
  actor.ChangeAnimation("run", true);
  EXPECT_EQ(actor.PendingAnimation, nullptr);
  EXPECT_EQ(actor.CurrentFrame(), 1);
  EXPECT_TRUE(events.Take().empty());
}

// A smooth switch to "walkhm" (frame 1) from a loop over 0..2 of 3 frames, in 30 ms steps.
struct SmoothCase {
  const char* name;
  int startingFrame;
  TActorAnimationMode mode;
  int stepsUntilDone;  // 0: never within 50 steps
  Events eventsWhenDone;
};

TEST(ActorChangeAnimation, SmoothSwitchCompletesOnTheFirstStepWhoseDeltaExceedsOne) {
  const SmoothCase cases[] = {
      {"from another frame: rests on the animation's start", 0, aamLoop, 4, {"frame 1"}},
      {"already on that frame: the whole frames advance from there", 1, aamLoop, 4, {"end 1", "start 1"}},
      {"mode none never completes", 0, aamNone, 0, {}},
  };
  for (const SmoothCase& c : cases) {
    SCOPED_TRACE(c.name);
    TGLActor actor;
    AddStartupAnimations(actor);
    AddSkeletonFrames(actor, 1);
    actor.Reference = aarSkeleton;
    actor.SetEndFrame(2);
    actor.SetCurrentFrame(c.startingFrame);
    actor.AnimationMode = c.mode;
    actor.CurrentFrameDelta = 0.5f;
    actor.ChangeAnimation("walkhm", true);
    EXPECT_EQ(actor.PendingAnimation, &actor.Animations()[1]);
    EXPECT_EQ(actor.CurrentFrameDelta, 0);
    EXPECT_EQ(actor.FollowingFrame(), 1);  // drawing interpolates towards the animation's start
    TActorEvents events(actor);
    int steps = 0;
    while (actor.PendingAnimation != nullptr && steps < 50) {
      actor.AdvanceTime(0.03, 0);
      ++steps;
      if (actor.PendingAnimation != nullptr) {
        EXPECT_TRUE(events.Journal.empty()) << "step " << steps;
      }
    }
    if (c.stepsUntilDone == 0) {
      EXPECT_NE(actor.PendingAnimation, nullptr);
      EXPECT_EQ(actor.CurrentFrame(), c.startingFrame);
      continue;
    }
    EXPECT_EQ(steps, c.stepsUntilDone);
    EXPECT_EQ(events.Take(), c.eventsWhenDone);
    EXPECT_EQ(actor.CurrentFrame(), 1);
    EXPECT_EQ(actor.StartFrame(), 1);
    EXPECT_EQ(actor.EndFrame(), 1);
    if (c.startingFrame == 1) {
      EXPECT_NEAR(actor.CurrentFrameDelta, 0.2f, 1e-6f);  // 1.2 less one frame; sums of singles
    } else {
      EXPECT_EQ(actor.CurrentFrameDelta, 0);
    }
  }
}

TEST(ActorChangeAnimation, DestroyingThePendingAnimationCancelsTheSwitch) {
  TGLActor actor;
  AddStartupAnimations(actor);
  actor.ChangeAnimation("walkhm", true);
  ASSERT_NE(actor.PendingAnimation, nullptr);
  actor.Animations().Delete(1);
  EXPECT_EQ(actor.PendingAnimation, nullptr);
  actor.ChangeAnimation("quodril", true);
  actor.Animations().Clear();
  EXPECT_EQ(actor.PendingAnimation, nullptr);
}

// --- Controllers ---------------------------------------------------------------------------------

TEST(AnimationControler, RatioIsClampedAndDefaultsHold) {
  TGLAnimationControler controler;
  EXPECT_TRUE(controler.Enabled());
  EXPECT_EQ(controler.Actor(), nullptr);
  EXPECT_EQ(controler.Ratio(), 0);
  // NaN is ignored: the ratio stays where it was.
  const std::pair<float, float> rows[] = {{1.5f, 1}, {-1, 0}, {0.25f, 0.25f}, {1, 1}, {std::nanf(""), 1}};
  for (const auto& [value, stored] : rows) {
    controler.SetRatio(value);
    EXPECT_EQ(controler.Ratio(), stored) << value;
  }
}

TEST(AnimationControler, FillBlendEntryTable) {
  struct Row {
    float ratio;
    int first, second;
    float amount;
  };
  // Animation "walk" spans frames 2 to 5.
  const Row rows[] = {{0, 2, 2, 0}, {1, 5, 5, 0}, {0.5f, 3, 4, 0.5f}, {0.25f, 2, 3, 0.75f}, {0.9f, 4, 5, 0.7f}};
  TGLActor actor;
  AddSkeletonFrames(actor, 6);
  TActorAnimation& walk = actor.Animations().AddAnimation();
  walk.Name = "walk";
  walk.SetReference(aarSkeleton);
  walk.SetEndFrame(5);
  walk.SetStartFrame(2);
  TGLAnimationControler controler;
  controler.SetAnimationName("Walk");  // found ignoring letter case
  controler.SetActor(&actor);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.ratio);
    controler.SetRatio(row.ratio);
    TAffineVectorList positions;
    TPoseBlendEntry entry{9, 9, 9, 9, &positions, &positions, nullptr};
    ASSERT_TRUE(controler.FillBlendEntry(entry));
    EXPECT_EQ(entry.FirstFrame, row.first);
    EXPECT_EQ(entry.SecondFrame, row.second);
    // f = 2 + 3 × ratio is rounded to single precision, whose spacing near 5 is 4.8e-7.
    EXPECT_NEAR(entry.Amount, row.amount, 5e-7f);
    EXPECT_EQ(entry.BlendWeight, 1);
    EXPECT_EQ(entry.OverridePositions, &positions);  // left as it was
    EXPECT_EQ(entry.OverrideRotations, nullptr);
    EXPECT_EQ(entry.OverrideQuaternions, nullptr);
  }
  // The exact values the description gives.
  controler.SetRatio(0.5f);
  TPoseBlendEntry half;
  controler.FillBlendEntry(half);
  EXPECT_TRUE(BitsEqual(half.Amount, 0.5f));
}

TEST(AnimationControler, DisabledOrUnknownAnimationContributesNothing) {
  TGLActor actor;
  AddStartupAnimations(actor);
  TGLAnimationControler controler;
  controler.SetActor(&actor);
  struct Row {
    const char* name;
    bool enabled;
    const char* animation;
  };
  const Row rows[] = {{"disabled", false, "walkhm"}, {"unknown name", true, "run"}, {"no name", true, ""}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    controler.SetEnabled(row.enabled);
    controler.SetAnimationName(row.animation);
    TPoseBlendEntry entry{7, 8, 0.5f, 3, nullptr, nullptr, nullptr};
    EXPECT_FALSE(controler.FillBlendEntry(entry));
    EXPECT_EQ(entry.FirstFrame, 7);
    EXPECT_EQ(entry.SecondFrame, 8);
    EXPECT_EQ(entry.Amount, 0.5f);
    EXPECT_EQ(entry.BlendWeight, 3);
  }
  TGLBaseAnimationControler base;
  TPoseBlendEntry entry;
  EXPECT_FALSE(base.FillBlendEntry(entry));
}

TEST(AnimationControler, AttachmentFollowsActorAndLifetimes) {
  auto actor = std::make_unique<TGLActor>();
  TGLActor other;
  TGLAnimationControler first, second;
  first.SetActor(actor.get());
  second.SetActor(actor.get());
  ASSERT_NE(actor->AttachedControllers(), nullptr);
  EXPECT_EQ(*actor->AttachedControllers(),
            (std::vector<TGLBaseAnimationControler*>{&first, &second}));  // attachment order
  first.SetActor(&other);
  EXPECT_EQ(*actor->AttachedControllers(), (std::vector<TGLBaseAnimationControler*>{&second}));
  EXPECT_EQ(*other.AttachedControllers(), (std::vector<TGLBaseAnimationControler*>{&first}));
  first.SetActor(nullptr);
  EXPECT_EQ(other.AttachedControllers(), nullptr);  // the list goes when it empties
  {
    TGLAnimationControler shortLived;
    shortLived.SetActor(actor.get());
  }
  EXPECT_EQ(*actor->AttachedControllers(), (std::vector<TGLBaseAnimationControler*>{&second}));
  actor.reset();  // the controller hears of it and lets go
  EXPECT_EQ(second.Actor(), nullptr);
}

TEST(AnimationControler, DetachingFromAnActorWithoutControllersIsAnAssertionFailure) {
  TGLActor actor;
  TGLAnimationControler controler;
  try {
    actor.DetachController(&controler);
    FAIL() << "no error";
  } catch (const EAssertionFailed& e) {
    EXPECT_TRUE(std::regex_match(e.Message(), std::regex(R"(Assertion failure \(Source\\Scene\\Actor, line \d+\))"))) << e.Message();
  }
}

TEST(AnimationControler, ChangesAskTheActorToRedraw) {
  TScene scene;
  auto& actor = scene.Objects().AddNewChild<TGLActor>();
  TGLAnimationControler controler;
  const int start = scene.RedrawRequestCount();
  controler.SetActor(&actor);  // no animation name yet: no request
  controler.SetRatio(0.5f);
  EXPECT_EQ(scene.RedrawRequestCount(), start);
  controler.SetAnimationName("walkhm");
  controler.SetAnimationName("walkhm");  // unchanged
  controler.SetRatio(0.75f);
  controler.SetRatio(0.75f);  // unchanged
  controler.SetEnabled(false);
  EXPECT_EQ(scene.RedrawRequestCount(), start + 3);
  controler.SetActor(nullptr);
  controler.SetEnabled(true);  // no actor: no request
  EXPECT_EQ(scene.RedrawRequestCount(), start + 3);

  TGLBaseAnimationControler base;
  base.SetActor(&actor);  // the base asks whatever its state
  EXPECT_EQ(scene.RedrawRequestCount(), start + 4);
}

// The drawn pose with controllers, compared with BlendPoses given the entries the actor must
// build (frame 0 whole: afpNone).
class ControlledDrawing : public ::testing::Test {
protected:
  void SetUp() override {
    AddSkeletonFrames(actor, 3);
    actor.Reference = aarSkeleton;
    actor.FrameInterpolation = afpNone;
    actor.AfterModelLoaded();
    TActorAnimation& all = actor.Animations().AddAnimation();
    all.Name = "all";
    all.SetReference(aarSkeleton);
    all.SetEndFrame(2);
  }

  // The archive of the pose BlendPoses makes of the entries on a copy of the skeleton.
  std::string Expected(const std::vector<TPoseBlendEntry>& entries) {
    TSkeleton reference;
    reference.Assign(actor.MeshSkeleton());
    reference.BlendPoses(entries);
    return reference.CurrentPose().SaveToString();
  }

  ::testing::AssertionResult DrawnPoseIs(const std::string& expected) {
    actor.DrawGeometry(rc);
    const TSkeletonFrame& drawn = actor.MeshSkeleton().CurrentPose();
    if (drawn.SaveToString() == expected) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "drawn position (" << drawn.BonePositions[0].x << ", "
                                         << drawn.BonePositions[0].y << "), rotation z " << drawn.BoneRotations[0].z;
  }

  TOffscreenGL gl{16, 16};
  TRenderContextInfo rc;
  TGLActor actor;
};

TEST_F(ControlledDrawing, EnabledControllersAreBlendedInAttachmentOrder) {
  TGLAnimationControler atEnd, halfway;
  atEnd.SetAnimationName("all");
  atEnd.SetRatio(1);
  halfway.SetAnimationName("all");
  halfway.SetRatio(0.5f);
  atEnd.SetActor(&actor);
  halfway.SetActor(&actor);
  const TPoseBlendEntry own{0, 0, 0, 1, nullptr, nullptr, nullptr};
  const std::string expected = Expected({own, {2, 2, 0, 1, nullptr, nullptr, nullptr}, {1, 2, 0, 1, nullptr, nullptr, nullptr}});
  // Not the actor's frame alone, so the comparison can tell.
  ASSERT_NE(expected, Expected({own}));
  EXPECT_TRUE(DrawnPoseIs(expected));
}

TEST_F(ControlledDrawing, ARatioOfZeroBlendsTheAnimationsFirstFrame) {
  actor.SetCurrentFrame(2);
  TGLAnimationControler atStart;
  atStart.SetAnimationName("all");
  atStart.SetActor(&actor);
  EXPECT_TRUE(DrawnPoseIs(Expected({{2, 2, 0, 1, nullptr, nullptr, nullptr}, {0, 0, 0, 1, nullptr, nullptr, nullptr}})));
}

TEST_F(ControlledDrawing, ControllersThatGiveNothingLeaveTheActorsEntryAlone) {
  TGLAnimationControler disabled, unknown, enabled;
  disabled.SetAnimationName("all");
  disabled.SetRatio(1);
  disabled.SetEnabled(false);
  unknown.SetAnimationName("run");
  enabled.SetAnimationName("all");
  enabled.SetRatio(1);
  disabled.SetActor(&actor);
  unknown.SetActor(&actor);
  const TPoseBlendEntry own{0, 0, 0, 1, nullptr, nullptr, nullptr};
  EXPECT_TRUE(DrawnPoseIs(Expected({own})));
  // A contributing controller after two silent ones takes the first free slot.
  enabled.SetActor(&actor);
  EXPECT_TRUE(DrawnPoseIs(Expected({own, {2, 2, 0, 1, nullptr, nullptr, nullptr}})));
}

TEST_F(ControlledDrawing, InterpolatingActorsBlendTheirOwnEntryTowardsTheFollowingFrame) {
  actor.FrameInterpolation = afpLinear;
  actor.CurrentFrameDelta = 0.25f;
  TGLAnimationControler atEnd;
  atEnd.SetAnimationName("all");
  atEnd.SetRatio(1);
  atEnd.SetActor(&actor);
  EXPECT_TRUE(DrawnPoseIs(Expected({{0, 1, 0.25f, 1, nullptr, nullptr, nullptr}, {2, 2, 0, 1, nullptr, nullptr, nullptr}})));
}

}  // namespace
