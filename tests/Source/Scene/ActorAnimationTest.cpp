// Actor animations (clamping, lookup, display names) and switching animations at once and
// smoothly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ActorFixture.h"
#include "Platform/Errors.h"
#include "Scene/Actor.h"
#include "Scene/ActorAnimation.h"

namespace {

using Events = std::vector<std::string>;

// A new animation refers to aarMorph with the range 0..0. The setters bring a value down to the
// last frame of the kind, which is -1 when there are none. A start above the end, or an end below
// the start, pulls the other one along: start 10 with 4 skeleton frames gives 3..3.
TEST(ActorAnimation, FrameSettersClampToTheFramesOfTheirKind) {
  struct Row {
    const char* name;
    TActorAnimationReference reference;
    int skeletonFrames;  // the actor has no morph targets
    bool start;          // SetStartFrame, else SetEndFrame
    int value, expectedStart, expectedEnd;
  };
  // A negative value becomes 0 whatever the frame count, while 0 or more comes down to the last
  // frame. So with aarNone a start of 0 gives -1, but -3 gives 0 and lifts the end from -1 to 0.
  // The morph rows set the kind the animation already has, so they still begin at 0..0, and a
  // start of 2 leaves -1..0.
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
  // Removed from the back, so that index 4 still exists for the second call. Frames 0 to 3 are
  // left, and the range 4..5 now lies past them.
  actor.MeshSkeleton().PoseFrames().DeleteAndFree(5);
  actor.MeshSkeleton().PoseFrames().DeleteAndFree(4);
  animation.SetReference(aarSkeleton);  // the same kind: nothing happens
  EXPECT_EQ(animation.EndFrame(), 5);
  // A change to another kind does clamp; aarNone has no frames, so both ends go to -1.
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
  // The leading number is the index in the animation's own list, so the copy shows 0 where the
  // source shows 1.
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
  // Only letter case is ignored: a shorter name or a trailing blank is no match.
  EXPECT_EQ(animations.AnimationByName("walk"), nullptr);
  EXPECT_EQ(animations.AnimationByName("walkhm "), nullptr);
  EXPECT_EQ(animations.AnimationAtFrame(1, aarSkeleton), &animations[1]);
  EXPECT_EQ(animations.AnimationAtFrame(0, aarSkeleton), &animations[0]);
  EXPECT_EQ(animations.AnimationAtFrame(0, aarMorph), &animations[2]);  // the new one: 0..0, aarMorph
  // The skeleton ranges are 0..0 and 1..1, so neither holds frame 2.
  EXPECT_EQ(animations.AnimationAtFrame(2, aarSkeleton), nullptr);
}

TEST(ActorAnimations, IndexOutOfRangeIsAListError) {
  TGLActor actor;
  actor.Animations().AddAnimation();
  // With one animation only index 0 is valid, so these are the nearest indexes beyond either end.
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
  // The animation named "old" is replaced, not kept in front of the copies, or the count would be
  // 3.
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
    // The frame setters check against the frames of the current reference. They need the two
    // skeleton frames to reach frame 1, so the row's own reference is set only afterwards.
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
  // Take empties the journal, so the check after the unknown names below sees only what they
  // raised.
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
  // With Interval 100 a step of 30 ms adds 0.3, so the delta runs 0.3, 0.6, 0.9, 1.2 and passes
  // one on the fourth step. From another frame the actor then jumps to frame 1 and drops the rest.
  // Already on frame 1, it makes one move inside the window 1..1, which reaches the end and the
  // start without a frame change.
  const SmoothCase cases[] = {
      {"from another frame: rests on the animation's start", 0, aamLoop, 4, {"frame 1"}},
      {"already on that frame: the whole frames advance from there", 1, aamLoop, 4, {"end 1", "start 1"}},
      {"mode none never completes", 0, aamNone, 0, {}},
  };
  for (const SmoothCase& c : cases) {
    SCOPED_TRACE(c.name);
    TGLActor actor;
    AddStartupAnimations(actor);
    // A third frame, so that the window can end at 2 and differ from the range of the animation
    // switched to.
    AddSkeletonFrames(actor, 1);
    actor.Reference = aarSkeleton;
    actor.SetEndFrame(2);
    actor.SetCurrentFrame(c.startingFrame);
    actor.AnimationMode = c.mode;
    // A leftover that the switch must clear. If it stayed, 0.5 + 0.3 + 0.3 would pass one on the
    // second step.
    actor.CurrentFrameDelta = 0.5f;
    actor.ChangeAnimation("walkhm", true);
    EXPECT_EQ(actor.PendingAnimation, &actor.Animations()[1]);
    EXPECT_EQ(actor.CurrentFrameDelta, 0);
    EXPECT_EQ(actor.FollowingFrame(), 1);  // drawing interpolates towards the animation's start
    TActorEvents events(actor);
    int steps = 0;
    // The cap of 50 steps ends the loop in mode none, where the animation stays pending.
    while (actor.PendingAnimation != nullptr && steps < 50) {
      actor.AdvanceTime(0.03, 0);
      ++steps;
      // Checked only while the switch is pending, since the step that completes it does raise
      // events.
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
  // PendingAnimation points into the actor's list, so removing the animation has to reset it, or
  // the next step would use a freed object. Delete and Clear are both tried.
  actor.Animations().Delete(1);
  EXPECT_EQ(actor.PendingAnimation, nullptr);
  actor.ChangeAnimation("quodril", true);
  actor.Animations().Clear();
  EXPECT_EQ(actor.PendingAnimation, nullptr);
}

}  // namespace
