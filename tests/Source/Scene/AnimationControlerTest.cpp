// Animation controllers: attachment to actors, redraw requests, blend entries and their effect on
// the drawn pose (on a real offscreen context).
#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "ActorFixture.h"
#include "Platform/Errors.h"
#include "Scene/Actor.h"
#include "Scene/ActorAnimation.h"
#include "Scene/AnimationControler.h"
#include "support/OffscreenGL.h"
#include "support/Tolerance.h"

namespace {

TEST(AnimationControler, RatioIsClampedAndDefaultsHold) {
  TGLAnimationControler controler;
  EXPECT_TRUE(controler.Enabled());
  EXPECT_EQ(controler.Actor(), nullptr);
  EXPECT_EQ(controler.Ratio(), 0);
  // NaN is ignored: the ratio stays where it was.
  const std::pair<float, float> rows[] = {{1.5f, 1}, {-1, 0}, {0.25f, 0.25f}, {1, 1}, {std::nanf(""), 1}};
  // The rows share one controller, so their order matters: the NaN row expects 1 only because the
  // row before it stored 1.
  for (const auto& [value, stored] : rows) {
    controler.SetRatio(value);
    EXPECT_EQ(controler.Ratio(), stored) << value;
  }
}

// At ratio 0 and 1 both frames are the end of the span itself with amount 0, so no frame past 5 is
// named; the skeleton has none. In between, the first frame is the whole part of the position and
// the second the one after it: ratio 0.9 gives 4.7, so frames 4 and 5 with amount 0.7.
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
    // The entry starts with 9s and two set pointers, so the checks can tell what the call writes:
    // the two frames, the amount and the weight, but none of the override pointers.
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
  // At ratio 0.5 the position is 2 + 3 × 0.5 = 3.5, which single precision holds exactly, so the
  // amount can be compared bit by bit instead of within a tolerance.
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
  // Each row has one reason to contribute nothing. The name "walkhm" in the first row leaves the
  // switch as the cause, and the later rows turn the controller on again so that only the name can
  // be.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    controler.SetEnabled(row.enabled);
    controler.SetAnimationName(row.animation);
    // Values that no default would give: a call that returns false must not have written to the
    // entry, since the caller may reuse the same slot for the next controller.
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
    // The controller goes out of scope while still attached. Its destruction must take it out of
    // the actor's list, which would otherwise keep a dangling pointer.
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
    // FAIL records the failure and returns from the test; it throws nothing that the handler below
    // could catch.
    FAIL() << "no error";
  } catch (const EAssertionFailed& e) {
    // The whole message must match, but the line number may be any, so edits to the actor's source
    // do not break the check.
    EXPECT_TRUE(std::regex_match(e.Message(), std::regex(R"(Assertion failure \(Source\\Scene\\Actor, line \d+\))")))
        << e.Message();
  }
}

TEST(AnimationControler, ChangesAskTheActorToRedraw) {
  TScene scene;
  auto& actor = scene.Objects().AddNewChild<TGLActor>();
  TGLAnimationControler controler;
  // Later counts are relative to this one, so requests made while the actor was added to the scene
  // do not matter.
  const int start = scene.RedrawRequestCount();
  controler.SetActor(&actor);  // no animation name yet: no request
  controler.SetRatio(0.5f);
  EXPECT_EQ(scene.RedrawRequestCount(), start);
  controler.SetAnimationName("walkhm");
  controler.SetAnimationName("walkhm");  // unchanged
  controler.SetRatio(0.75f);
  controler.SetRatio(0.75f);  // unchanged
  controler.SetEnabled(false);
  // The three requests come from the first name, the ratio 0.75 and the switching off. The
  // repeated calls add none. Disabling counts as a change of the picture, because the controller's
  // entry drops out of the pose.
  EXPECT_EQ(scene.RedrawRequestCount(), start + 3);
  controler.SetActor(nullptr);
  controler.SetEnabled(true);  // no actor: no request
  EXPECT_EQ(scene.RedrawRequestCount(), start + 3);

  // Still attached when the test ends. It is declared after the scene, so it is destroyed first
  // and detaches while the actor still exists.
  TGLBaseAnimationControler base;
  base.SetActor(&actor);  // the base asks whatever its state
  EXPECT_EQ(scene.RedrawRequestCount(), start + 4);
}

// The drawn pose with controllers, compared with BlendPoses given the entries the actor must
// build (frame 0 whole: afpNone).
class ControlledDrawing : public ::testing::Test {
protected:
  void SetUp() override {
    // Three frames make "all" span frames 0 to 2, so a ratio r lands on frame 2 × r: 0.5 on frame
    // 1 and 1 on frame 2.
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
    // Blending overwrites the current pose of the skeleton it runs on. Working on a copy keeps the
    // actor's own pose for the drawing to produce, so the two results stay independent.
    TSkeleton reference;
    reference.Assign(actor.MeshSkeleton());
    reference.BlendPoses(entries);
    return reference.CurrentPose().SaveToString();
  }

  ::testing::AssertionResult DrawnPoseIs(const std::string& expected) {
    // Drawing is what gathers the entries and blends them, so the current pose may be read only
    // afterwards. The archives are compared whole and exactly; the failure text shows just the
    // first bone, so it can print equal-looking numbers when another bone differs.
    actor.DrawGeometry(rc);
    const TSkeletonFrame& drawn = actor.MeshSkeleton().CurrentPose();
    if (drawn.SaveToString() == expected) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "drawn position (" << drawn.BonePositions[0].x << ", "
                                         << drawn.BonePositions[0].y << "), rotation z " << drawn.BoneRotations[0].z;
  }

  // Declared first, so the context exists before the actor and is destroyed after it; members go
  // in reverse order.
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
  // The actor's own entry comes first, then one entry per controller. Ratio 0.5 lands exactly on
  // frame 1, yet the entry still names the following frame 2, with amount 0; only the ends of the
  // span name one frame twice.
  const std::string expected =
      Expected({own, {2, 2, 0, 1, nullptr, nullptr, nullptr}, {1, 2, 0, 1, nullptr, nullptr, nullptr}});
  // Not the actor's frame alone, so the comparison can tell.
  ASSERT_NE(expected, Expected({own}));
  EXPECT_TRUE(DrawnPoseIs(expected));
}

TEST_F(ControlledDrawing, ARatioOfZeroBlendsTheAnimationsFirstFrame) {
  // The actor stands on frame 2 so that its own entry differs from the controller's. The ratio is
  // left at its default 0, which must still add frame 0 and not count as "no contribution".
  actor.SetCurrentFrame(2);
  TGLAnimationControler atStart;
  atStart.SetAnimationName("all");
  atStart.SetActor(&actor);
  EXPECT_TRUE(
      DrawnPoseIs(Expected({{2, 2, 0, 1, nullptr, nullptr, nullptr}, {0, 0, 0, 1, nullptr, nullptr, nullptr}})));
}

TEST_F(ControlledDrawing, ControllersThatGiveNothingLeaveTheActorsEntryAlone) {
  TGLAnimationControler disabled, unknown, enabled;
  disabled.SetAnimationName("all");
  // At ratio 1 this controller would add frame 2 if it were counted, and the drawn pose would no
  // longer match the actor's entry alone.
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
  // With linear interpolation the delta becomes the amount of the actor's own entry: frames 0 and
  // 1 at 0.25. The controller's entry is still worked out from its ratio alone.
  actor.CurrentFrameDelta = 0.25f;
  TGLAnimationControler atEnd;
  atEnd.SetAnimationName("all");
  atEnd.SetRatio(1);
  atEnd.SetActor(&actor);
  EXPECT_TRUE(
      DrawnPoseIs(Expected({{0, 1, 0.25f, 1, nullptr, nullptr, nullptr}, {2, 2, 0, 1, nullptr, nullptr, nullptr}})));
}

}  // namespace
