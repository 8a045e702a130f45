// Actor frames and playback: the frame window and its clamping, the following frame in every
// mode, time-driven playback tables with their events, redraw requests, posing while drawing
// (on a real offscreen context) and matching another actor.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <utility>

#include "Scene/Actor.h"
#include "Scene/ActorAnimation.h"
#include "ActorFixture.h"
#include "Platform/Errors.h"
#include "Skinning/SkeletonMeshObject.h"
#include "support/OffscreenGL.h"
#include "support/Tolerance.h"

namespace {

using Events = std::vector<std::string>;

// Names a mode for traces and for EXPECT_STREQ, so that a failure shows a word and not a number.
// The table is indexed by the enum value, so its order must follow the enum; a value above
// aamLoopBackward gives "?" instead of reading past the table.
const char* ModeName(TActorAnimationMode mode) {
  static const char* const names[] = {"aamNone",          "aamPlayOnce",       "aamLoop",
                                      "aamBounceForward", "aamBounceBackward", "aamLoopBackward"};
  return mode <= aamLoopBackward ? names[mode] : "?";
}

TEST(ActorCreation, StartsWithThePublishedDefaults) {
  TGLActor actor;
  EXPECT_TRUE(actor.HasStyle(osDrawDirectly));
  EXPECT_TRUE(actor.HasStyle(osChangesColorsOrWinding));
  EXPECT_EQ(actor.FrameInterpolation, afpLinear);
  EXPECT_EQ(actor.AnimationMode, aamNone);
  EXPECT_EQ(actor.Interval, 100);
  // Tests that play skeleton frames set Reference to aarSkeleton first, because the frame setters
  // check against the frames of the referenced kind, and a new actor has no morph targets.
  EXPECT_EQ(actor.Reference, aarMorph);
  EXPECT_EQ(actor.StartFrame(), 0);
  EXPECT_EQ(actor.EndFrame(), 0);
  EXPECT_EQ(actor.CurrentFrame(), 0);
  EXPECT_EQ(actor.CurrentFrameDelta, 0);
  EXPECT_TRUE(actor.Options().Contains(aoSkeletonNormalizeNormals));
  EXPECT_EQ(actor.Animations().Count(), 0);
  EXPECT_EQ(actor.Animations().OwnerActor(), &actor);
  EXPECT_EQ(actor.AttachedControllers(), nullptr);
  EXPECT_EQ(actor.PendingAnimation, nullptr);
  EXPECT_FALSE(actor.OverlaySkeleton());
}

TEST(ActorFrames, FrameTotalCountsTheFramesOfTheReferencedKind) {
  TGLActor actor;
  AddSkeletonFrames(actor, 3);
  // The constructors enter the new objects into the list they are given, so no pointer has to be
  // kept or deleted here.
  auto& morph = *new TMorphableMeshObject(actor.MeshObjects());
  for (int i = 0; i < 2; ++i) new TMeshMorphTarget(morph.MorphTargetList());
  const std::pair<TActorAnimationReference, int> rows[] = {{aarMorph, 2}, {aarSkeleton, 3}, {aarNone, 0}};
  for (const auto& [reference, total] : rows) {
    SCOPED_TRACE(static_cast<int>(reference));
    actor.Reference = reference;
    EXPECT_EQ(actor.FrameTotal(), total);
  }
  // 7 is no value of the enum, so FrameTotal finds no kind to count and ends in the assertion.
  actor.Reference = static_cast<TActorAnimationReference>(7);
  try {
    actor.FrameTotal();
    FAIL() << "no error";
  } catch (const EAssertionFailed& e) {
    // The line number is matched as any digits, so edits to the actor's source don't break the
    // test.
    EXPECT_TRUE(std::regex_match(e.Message(), std::regex(R"(Assertion failure \(Source\\Scene\\Actor, line \d+\))")))
        << e.Message();
  }
}

// Setting CurrentFrame: clamping to the frames there are.
TEST(ActorFrames, CurrentFrameIsClampedToTheFrames) {
  struct Row {
    int total, value, expected;
  };
  // A negative value becomes 0 before the frame count matters, so with no frames at all -2 gives
  // 0, while 1 and 3 give -1, the frame before the first.
  const Row rows[] = {{5, 7, 4}, {5, -3, 0}, {5, 2, 2}, {5, 4, 4}, {0, 3, -1}, {0, 1, -1}, {0, -2, 0}, {1, 1, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE("total " + std::to_string(row.total) + ", value " + std::to_string(row.value));
    TGLActor actor;
    actor.Reference = aarSkeleton;
    AddSkeletonFrames(actor, row.total);
    actor.CurrentFrameDelta = 0.5f;
    // The requested value is compared with the current frame before it is clamped. So -3 with 5
    // frames counts as a change and clears the delta, although the frame is 0 before and after.
    actor.SetCurrentFrame(row.value);
    EXPECT_EQ(actor.CurrentFrame(), row.expected);
    EXPECT_EQ(actor.CurrentFrameDelta, row.value == 0 ? 0.5f : 0.0f);  // the same value changes nothing
  }
}

TEST(ActorFrames, SettingTheSameFrameRaisesNothing) {
  TGLActor actor;
  actor.Reference = aarSkeleton;
  AddSkeletonFrames(actor, 3);
  TActorEvents events(actor);
  actor.SetCurrentFrame(2);
  actor.SetCurrentFrame(2);
  actor.SetCurrentFrame(9);  // clamped to 2: still a change request, so it is announced
  EXPECT_EQ(events.Take(), (Events{"frame 2", "frame 2"}));
}

TEST(ActorFrames, WindowSettersIgnoreOutOfRangeValuesAndPullTheOthersAlong) {
  // Each row starts from window 3..3 at frame 3 of 5 frames and calls one setter.
  struct Row {
    const char* name;
    bool start;  // SetStartFrame, else SetEndFrame
    int value, expectedStart, expectedEnd, expectedCurrent;
    Events events;
  };
  // Unlike the setters of an animation, these ignore a value outside 0..4 instead of clamping it.
  // An end of 1 below the start of 3 pulls the start and the current frame down to 1 and raises
  // one frame event; a start of 4 pushes the end and the current frame up in the same way.
  const Row rows[] = {
      {"end below start", false, 1, 1, 1, 1, {"frame 1"}},
      {"end above the frames", false, 5, 3, 3, 3, {}},
      {"end negative", false, -1, 3, 3, 3, {}},
      {"end raised", false, 4, 3, 4, 3, {}},
      {"start raised past end", true, 4, 4, 4, 4, {"frame 4"}},
      {"start lowered", true, 0, 0, 3, 3, {}},
      {"start above the frames", true, 5, 3, 3, 3, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TGLActor actor;
    actor.Reference = aarSkeleton;
    AddSkeletonFrames(actor, 5);
    actor.SetEndFrame(3);
    actor.SetStartFrame(3);
    actor.SetCurrentFrame(3);
    // Attached after the setup, so that the journal holds only what the tested setter raises.
    TActorEvents events(actor);
    if (row.start)
      actor.SetStartFrame(row.value);
    else
      actor.SetEndFrame(row.value);
    EXPECT_EQ(actor.StartFrame(), row.expectedStart);
    EXPECT_EQ(actor.EndFrame(), row.expectedEnd);
    EXPECT_EQ(actor.CurrentFrame(), row.expectedCurrent);
    EXPECT_EQ(events.Take(), row.events);
  }
}

TEST(ActorFrames, FollowingFrameInEveryMode) {
  struct Row {
    TActorAnimationMode mode;
    int start, end, current, expected;
  };
  // 6 frames. A current frame outside the window (set before the window) follows the same
  // formulas, down to the final clamps.
  const Row rows[] = {
      {aamNone, 2, 4, 2, 3},          {aamNone, 2, 4, 4, 4},           {aamPlayOnce, 2, 4, 3, 4},
      {aamPlayOnce, 2, 4, 4, 4},      {aamLoop, 2, 4, 3, 4},           {aamLoop, 2, 4, 4, 2},
      {aamBounceForward, 2, 4, 4, 2}, {aamBounceBackward, 2, 4, 3, 2}, {aamBounceBackward, 2, 4, 2, 4},
      {aamLoopBackward, 2, 4, 2, 4},  {aamLoopBackward, 2, 4, 4, 3},   {aamLoop, 2, 4, 5, 3},
      {aamLoopBackward, 2, 4, 1, 3},  {aamLoop, 0, 1, 5, 1},           {aamLoopBackward, 4, 5, 0, 4},
  };
  // Outside the window the overshoot carries into the wrap. In a loop over 2..4 at frame 5, the
  // next frame would be 6, two past the end, which gives the window's second frame, 3. Over 0..1
  // at 5 the same sum leaves the window and is cut to its end, 1. The backward loop mirrors this:
  // 2..4 at 1 gives 3, and 4..5 at 0 is cut to 4.
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(ModeName(row.mode)) + " window " + std::to_string(row.start) + ".." +
                 std::to_string(row.end) + " at " + std::to_string(row.current));
    TGLActor actor;
    actor.Reference = aarSkeleton;
    AddSkeletonFrames(actor, 6);
    actor.SetEndFrame(row.end);
    actor.SetStartFrame(row.start);
    // SetCurrentFrame clamps to the 6 frames and not to the window, so called last it can leave
    // the actor outside. Called earlier, its frame could be pulled along by the window setters.
    actor.SetCurrentFrame(row.current);
    actor.AnimationMode = row.mode;
    EXPECT_EQ(actor.FollowingFrame(), row.expected);
  }
}

TEST(ActorFrames, FollowingFrameIsThePendingAnimationsStartInEveryMode) {
  TGLActor actor;
  actor.Reference = aarSkeleton;
  AddSkeletonFrames(actor, 6);
  actor.SetEndFrame(5);
  TActorAnimation& walk = actor.Animations().AddAnimation();
  walk.SetReference(aarSkeleton);
  // The new range 0..0 becomes 4..4, as the start pulls the end along.
  walk.SetStartFrame(4);
  // Assigned directly, without ChangeAnimation, so that nothing but the pending animation affects
  // the result.
  actor.PendingAnimation = &walk;
  for (TActorAnimationMode mode :
       {aamNone, aamPlayOnce, aamLoop, aamBounceForward, aamBounceBackward, aamLoopBackward}) {
    SCOPED_TRACE(ModeName(mode));
    actor.AnimationMode = mode;
    EXPECT_EQ(actor.FollowingFrame(), 4);
  }
  // With nothing pending the mode decides again, and 9 is none of the modes, so FollowingFrame
  // ends in the assertion.
  actor.PendingAnimation = nullptr;
  actor.AnimationMode = static_cast<TActorAnimationMode>(9);
  EXPECT_THROW(actor.FollowingFrame(), EAssertionFailed);
}

// One AdvanceTime step and what it must leave.
struct Step {
  double seconds;
  Events events;
  int frame;
  float delta;
  TActorAnimationMode mode;
};

// One row of the playback table. The window and frame are set once and the steps then run on the
// same actor, so each step starts from what the one before left. The two members with defaults
// come last, so that rows can leave them out.
struct PlaybackCase {
  const char* name;
  int frames, start, end, current;
  TActorAnimationMode mode;
  std::vector<Step> steps;
  int interval = 100;
  TActorAnimationReference reference = aarSkeleton;  // set after the window
};

// Steps of 0.25 s add 2.5, of 0.15 s 1.5 and of 0.1 s exactly 1.0 with Interval 100.
const PlaybackCase playbackCases[] = {
    {"loop over 0..3 in steps of 2.5 frames",
     4,
     0,
     3,
     0,
     aamLoop,
     {{0.25, {"frame 1", "frame 2"}, 2, 0.5f, aamLoop},
      {0.25, {"frame 3", "end 3", "frame 0", "start 0", "frame 1"}, 1, 0, aamLoop}}},
    {"play once turns the mode off at the end",
     4,
     0,
     3,
     1,
     aamPlayOnce,
     {{0.15, {"frame 2"}, 2, 0.5f, aamPlayOnce},
      // The second whole frame stays on the end frame: no frame change, the end event again.
      {0.15, {"frame 3", "end 3", "end 3"}, 3, 0, aamNone},
      {0.15, {}, 3, 0, aamNone}}},
    {"bounce forward over 2..4",
     5,
     2,
     4,
     2,
     aamBounceForward,
     {{0.15, {"frame 3"}, 3, 0.5f, aamBounceForward},
      {0.15, {"frame 4", "end 4", "frame 3"}, 3, 0, aamBounceBackward},
      {0.15, {"frame 2", "start 2"}, 2, 0.5f, aamBounceForward},
      {0.15, {"frame 3", "frame 4", "end 4"}, 4, 0, aamBounceBackward}}},
    {"bounce backward over 2..4",
     5,
     2,
     4,
     4,
     aamBounceBackward,
     {{0.15, {"frame 3"}, 3, 0.5f, aamBounceBackward},
      {0.15, {"frame 2", "start 2", "frame 3"}, 3, 0, aamBounceForward}}},
    {"loop backward over 2..4 wraps from the start to the end",
     5,
     2,
     4,
     2,
     aamLoopBackward,
     {{0.15, {"frame 4", "end 4"}, 4, 0.5f, aamLoopBackward},
      {0.15, {"frame 3", "frame 2", "start 2"}, 2, 0, aamLoopBackward}}},
    {"a delta of exactly 1 waits for the next step",
     4,
     0,
     3,
     0,
     aamLoop,
     {{0.1, {}, 0, 1, aamLoop}, {0.1, {"frame 1", "frame 2"}, 2, 0, aamLoop}}},
    {"start equal to end stops all advancing", 4, 2, 2, 2, aamLoop, {{1.0, {}, 2, 0, aamLoop}}},
    {"mode none stands still", 4, 0, 3, 0, aamNone, {{1.0, {}, 0, 0, aamNone}}},
    {"an interval of 0 stands still", 4, 0, 3, 0, aamLoop, {{1.0, {}, 0, 0, aamLoop}}, 0},
    {"no frames of the actor's kind (FrameTotal 0) stands still",
     4,
     0,
     3,
     0,
     aamLoop,
     {{1.0, {}, 0, 0, aamLoop}},
     100,
     aarMorph},
};

// Only a delta above 1 moves the actor, and then by all its whole frames. A first step of 0.1 s
// leaves the delta at 1 and the frame at 0; a second makes it 2, which moves two frames and leaves
// 0. The bounce modes turn on reaching an end of the window: over 2..4 from frame 3 with a delta
// of 2, the moves go to 4 and back to 3.
TEST(ActorPlayback, StepsTable) {
  for (const PlaybackCase& c : playbackCases) {
    SCOPED_TRACE(c.name);
    TGLActor actor;
    actor.Reference = aarSkeleton;
    AddSkeletonFrames(actor, c.frames);
    actor.SetEndFrame(c.end);
    actor.SetStartFrame(c.start);
    actor.SetCurrentFrame(c.current);
    actor.Interval = c.interval;
    // Set after the window and the frame, because with aarMorph and no targets the setters above
    // would refuse the row's values.
    actor.Reference = c.reference;
    actor.AnimationMode = c.mode;
    TActorEvents events(actor);
    int n = 0;
    for (const Step& step : c.steps) {
      SCOPED_TRACE("step " + std::to_string(++n));
      actor.AdvanceTime(step.seconds, step.seconds * n);
      // Taken after each step, so a step's list holds just its own events, in the order they were
      // raised. A frame event comes before the end or start event of the same frame.
      EXPECT_EQ(events.Take(), step.events);
      EXPECT_EQ(actor.CurrentFrame(), step.frame);
      EXPECT_TRUE(BitsEqual(actor.CurrentFrameDelta, step.delta)) << actor.CurrentFrameDelta;
      EXPECT_STREQ(ModeName(actor.AnimationMode), ModeName(step.mode));
    }
  }
}

TEST(ActorPlayback, ThirtyMillisecondStepsAdvanceOnTheFourth) {
  TGLActor actor;
  actor.Reference = aarSkeleton;
  AddSkeletonFrames(actor, 4);
  actor.SetEndFrame(3);
  actor.AnimationMode = aamLoop;
  std::vector<int> frames;
  // With the default Interval of 100, 0.03 s is 0.3 of a frame: 0.3, 0.6 and 0.9 stay below one,
  // and 1.2 makes one move.
  for (int i = 0; i < 4; ++i) {
    actor.AdvanceTime(0.03, 0.03 * (i + 1));
    frames.push_back(actor.CurrentFrame());
  }
  EXPECT_EQ(frames, (std::vector<int>{0, 0, 0, 1}));
  // Four sums of 0.3 rounded to single precision keep "about 0.2".
  EXPECT_NEAR(actor.CurrentFrameDelta, 0.2f, 1e-6f);
}

TEST(ActorPlayback, StepsThatAreNotFiniteOrRunBackwardsMoveNothing) {
  TGLActor actor;
  actor.Reference = aarSkeleton;
  AddSkeletonFrames(actor, 4);
  actor.SetEndFrame(3);
  actor.AnimationMode = aamLoop;
  actor.AdvanceTime(0.05, 0.05);  // half a frame
  ASSERT_EQ(actor.CurrentFrameDelta, 0.5f);
  TActorEvents events(actor);
  // None of these may enter the sum: once the delta were NaN, later steps would leave it NaN and
  // playback would not recover. The last two are finite but negative.
  for (double step : {std::nan(""), HUGE_VAL, -HUGE_VAL, -0.03, -1e300}) {
    SCOPED_TRACE(step);
    actor.AdvanceTime(step, 1);
    EXPECT_EQ(actor.CurrentFrame(), 0);
    EXPECT_TRUE(BitsEqual(actor.CurrentFrameDelta, 0.5f)) << actor.CurrentFrameDelta;
    EXPECT_TRUE(events.Take().empty());
  }
  // Playback goes on from where it stood.
  actor.AdvanceTime(0.06, 1);
  // The kept 0.5 plus 0.6 makes 1.1: one move, with 0.1 left over.
  EXPECT_EQ(actor.CurrentFrame(), 1);
  EXPECT_NEAR(actor.CurrentFrameDelta, 0.1f, 1e-6f);
}

TEST(ActorPlayback, AHugeStepLandsWhereEverySingleMoveWould) {
  // Seven frames 0..6, a frame a millisecond. The frame after N moves from frame 0 is
  // N mod 7 in a loop; a bounce comes back to 0 every 12 moves; played once it stops at 6.
  struct Case {
    const char* name;
    TActorAnimationMode mode;
    double seconds;
    int frame;
    TActorAnimationMode modeAfter;
  };
  // 3e9 moves don't fit a 32-bit int and are too many to make one by one. Both counts are exact as
  // singles, 3e9 being 5859375 times 512, so the remainders 4 and 4 can be relied on. Four moves
  // into a bounce from frame 0 the actor is still on its way up, hence aamBounceForward
  // afterwards.
  const Case cases[] = {
      {"loop, 3e9 moves (3e9 mod 7 = 4)", aamLoop, 3e6, 4, aamLoop},
      {"bounce, 1e8 moves (1e8 mod 12 = 4)", aamBounceForward, 1e5, 4, aamBounceForward},
      {"played once", aamPlayOnce, 3e6, 6, aamNone},
      // The sum stops at the largest single instead of becoming infinite.
      {"beyond the largest single", aamPlayOnce, 1e300, 6, aamNone},
  };
  // Each case needs its own actor, since playing once turns the mode off and the expected frames
  // count from frame 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TGLActor actor;
    actor.Reference = aarSkeleton;
    AddSkeletonFrames(actor, 7);
    actor.SetEndFrame(6);
    actor.Interval = 1;
    actor.AnimationMode = c.mode;
    actor.AdvanceTime(c.seconds, c.seconds);
    EXPECT_EQ(actor.CurrentFrame(), c.frame);
    EXPECT_STREQ(ModeName(actor.AnimationMode), ModeName(c.modeAfter));
    EXPECT_TRUE(BitsEqual(actor.CurrentFrameDelta, 0.0f)) << actor.CurrentFrameDelta;
  }
}

TEST(ActorPlayback, AdvanceFramesStepsAndIgnoresCountsBelowOne) {
  TGLActor actor;
  actor.Reference = aarSkeleton;
  AddSkeletonFrames(actor, 3);
  actor.SetEndFrame(2);
  actor.AnimationMode = aamLoop;
  TActorEvents events(actor);
  // With a count below one there is no move, and a negative count does not play backwards either.
  actor.AdvanceFrames(0);
  actor.AdvanceFrames(-2);
  EXPECT_TRUE(events.Take().empty());
  // Four moves in a loop over 0..2: to 1, to 2 at the end, round to 0 at the start, and to 1.
  actor.AdvanceFrames(4);
  EXPECT_EQ(events.Take(), (Events{"frame 1", "frame 2", "end 2", "frame 0", "start 0", "frame 1"}));
}

TEST(ActorPlayback, StepsAskForARedrawWhileThePoseMoves) {
  TScene scene;
  // The actor has to be a child of the scene's objects, as the scene counts the redraw requests.
  auto& actor = scene.Objects().AddNewChild<TGLActor>();
  actor.Reference = aarSkeleton;
  AddSkeletonFrames(actor, 4);
  actor.SetEndFrame(3);
  actor.AnimationMode = aamLoop;
  struct Row {
    TActorFrameInterpolation interpolation;
    double seconds;
    int requests;
  };
  // An interpolated pose moves at every step; a whole-frame pose only when the frame changes
  // (a frame change and the step's end each ask).
  const Row rows[] = {{afpLinear, 0.03, 1}, {afpNone, 0.03, 0}, {afpNone, 0.15, 2}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.interpolation) + " " + std::to_string(row.seconds));
    actor.FrameInterpolation = row.interpolation;
    // Puts every row on the same footing. Without it, the 0.3 left by the first row would be added
    // to the rows after it.
    actor.CurrentFrameDelta = 0;
    // Read after the changes above, so that the difference covers AdvanceTime alone.
    const int before = scene.RedrawRequestCount();
    actor.AdvanceTime(row.seconds, 0);
    EXPECT_EQ(scene.RedrawRequestCount() - before, row.requests);
  }
}

TEST(ActorPlayback, ProgressReachesTheActorThroughTheScene) {
  TScene scene;
  auto& actor = scene.Objects().AddNewChild<TGLActor>();
  actor.Reference = aarSkeleton;
  AddSkeletonFrames(actor, 2);
  actor.SetEndFrame(1);
  actor.AnimationMode = aamLoop;
  int progress = 0;
  actor.OnProgress = [&](TGLBaseSceneObject&, double, double) { ++progress; };
  // 0.15 s makes 1.5 frames, so one move, from 0 to 1. The scene hands the step to its objects, so
  // the test doesn't call AdvanceTime itself.
  scene.Progress(0.15, 0.15);
  EXPECT_EQ(progress, 1);  // the scene object's own progress ran
  EXPECT_EQ(actor.CurrentFrame(), 1);
}

TEST(ActorMatch, CopiesThePlaybackStateWithoutEvents) {
  TGLActor source, actor;
  // Both actors get the same frames and an animation named "walk", so that frame numbers are valid
  // in either and the pending animation has a counterpart to be found.
  for (TGLActor* a : {&source, &actor}) {
    a->Reference = aarSkeleton;
    AddSkeletonFrames(*a, 4);
    a->Animations().AddAnimation().Name = "walk";
  }
  source.SetEndFrame(3);
  source.SetStartFrame(1);
  source.SetCurrentFrame(2);
  // After SetCurrentFrame, which clears the delta when it is given a new frame.
  source.CurrentFrameDelta = 0.25f;
  source.AnimationMode = aamBounceBackward;
  source.FrameInterpolation = afpNone;
  // Points into the source's own list. Copied as it is, it would tie the other actor to an
  // animation it does not own and could outlive.
  source.PendingAnimation = &source.Animations()[0];
  // Frame 2 places the bone at (2, 0, 0), which shows below that the current pose is copied as
  // well.
  source.MeshSkeleton().SetCurrentPoseFrom(*source.MeshSkeleton().PoseFrames()[2]);

  TActorEvents events(actor);
  actor.MatchActor(&source);
  EXPECT_TRUE(events.Take().empty());
  EXPECT_EQ(actor.StartFrame(), 1);
  EXPECT_EQ(actor.EndFrame(), 3);
  EXPECT_EQ(actor.CurrentFrame(), 2);
  EXPECT_EQ(actor.CurrentFrameDelta, 0.25f);
  EXPECT_EQ(actor.AnimationMode, aamBounceBackward);
  EXPECT_EQ(actor.FrameInterpolation, afpNone);
  EXPECT_EQ(actor.PendingAnimation, &actor.Animations()[0]);  // this actor's own, found by name
  EXPECT_TRUE(BitsEqual(actor.MeshSkeleton().CurrentPose().BonePositions[0], TAffine3f{2, 0, 0}));

  actor.MatchActor(nullptr);  // nothing
  EXPECT_EQ(actor.CurrentFrame(), 2);
}

TEST(ActorMatch, ValuesBeyondThisActorsFramesAreNotCopied) {
  TGLActor source, actor;
  source.Reference = aarSkeleton;
  AddSkeletonFrames(source, 6);
  source.SetEndFrame(5);
  source.SetStartFrame(4);
  source.SetCurrentFrame(5);
  actor.Reference = aarSkeleton;
  AddSkeletonFrames(actor, 3);
  // The window 4..5 and the frame 5 lie beyond this actor's frames 0..2. They are left out and not
  // clamped to 2, so the actor keeps its 0..0 at frame 0.
  actor.MatchActor(&source);
  EXPECT_EQ(actor.StartFrame(), 0);
  EXPECT_EQ(actor.EndFrame(), 0);
  EXPECT_EQ(actor.CurrentFrame(), 0);
}

TEST(ActorAssign, CopiesModelAnimationsAndPlayback) {
  TGLActor source;
  source.Reference = aarSkeleton;
  AddSkeletonFrames(source, 3);
  auto& walk = source.Animations().AddAnimation();
  walk.Name = "walk";
  walk.SetReference(aarSkeleton);
  walk.SetEndFrame(2);
  source.SetEndFrame(2);
  source.SetCurrentFrame(1);
  source.AnimationMode = aamLoop;
  // Three coordinates go in; Position gives them back with w set to 1, as compared below.
  source.SetPosition({1, 2, 3});

  TGLActor copy;
  copy.Assign(source);
  EXPECT_EQ(copy.MeshSkeleton().PoseFrames().Count(), 3);
  ASSERT_EQ(copy.Animations().Count(), 1);
  // The animation's range arrives as 0..2, although the actor's own window stays at 0..0 after
  // this first copy.
  EXPECT_EQ(copy.Animations()[0].DisplayName(), "0 - walk [0 - 2]");
  EXPECT_EQ(copy.AnimationMode, aamLoop);
  EXPECT_EQ(copy.Reference, aarSkeleton);
  EXPECT_TRUE(BitsEqual(copy.Position(), TVector4f{1, 2, 3, 1}));
  // The frame numbers were checked against the copy's frames of its former kind (morph
  // targets: none), so they stayed; a second match, now with skeleton frames, takes them.
  EXPECT_EQ(copy.CurrentFrame(), 0);
  EXPECT_EQ(copy.EndFrame(), 0);
  copy.MatchActor(&source);
  EXPECT_EQ(copy.CurrentFrame(), 1);
  EXPECT_EQ(copy.EndFrame(), 2);
}

// Posing while drawing, on a real context.
class ActorDrawing : public ::testing::Test {
protected:
  // Built before each test body and destroyed after it, so the actors declared in a body are gone
  // while the context still exists.
  TOffscreenGL gl{16, 16};
  TRenderContextInfo rc;
};

TEST_F(ActorDrawing, SkeletonFramesReplaceTheCurrentPoseAtEveryDrawing) {
  TGLActor actor;
  actor.Reference = aarSkeleton;
  AddSkeletonFrames(actor, 3);
  actor.SetEndFrame(2);
  actor.SetCurrentFrame(1);
  TSkeleton& skeleton = actor.MeshSkeleton();

  // Whole frames: a copy of the current frame, whatever was edited before.
  actor.FrameInterpolation = afpNone;
  // An edit that the next drawing must overwrite with frame 1, whose bone is at x = 1 and turned
  // by 0.1.
  skeleton.CurrentPose().BonePositions[0] = {9, 9, 9};
  actor.DrawGeometry(rc);
  EXPECT_TRUE(BitsEqual(skeleton.CurrentPose().BonePositions[0], TAffine3f{1, 0, 0}));
  EXPECT_TRUE(BitsEqual(skeleton.CurrentPose().BoneRotations[0], TAffine3f{0, 0, 0.1f}));

  // Interpolated: what LerpPose makes of the current and the following frame.
  actor.FrameInterpolation = afpLinear;
  // In mode none with the end at 2, the frame after 1 is 2, so a quarter of the way from x = 1 to
  // x = 2 gives 1.25.
  actor.CurrentFrameDelta = 0.25f;
  actor.DrawGeometry(rc);
  // Taken by value, because the LerpPose call below writes its result into the same current pose.
  const TAffine3f drawn = skeleton.CurrentPose().BonePositions[0];
  skeleton.LerpPose(1, 2, 0.25f);
  EXPECT_TRUE(BitsEqual(drawn, skeleton.CurrentPose().BonePositions[0]));
  EXPECT_TRUE(BitsEqual(drawn, TAffine3f{1.25f, 0, 0}));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ActorDrawing, ACurrentFrameWhoseFrameWentAwayIsAListError) {
  TGLActor actor;
  actor.Reference = aarSkeleton;
  AddSkeletonFrames(actor, 3);
  actor.SetEndFrame(2);
  actor.SetCurrentFrame(2);
  actor.FrameInterpolation = afpNone;
  // Deleting a pose frame does not adjust the actor, whose current frame stays 2 while only 0 and
  // 1 are left. The error comes when drawing looks the frame up.
  actor.MeshSkeleton().PoseFrames().DeleteAndFree(2);
  try {
    actor.DrawGeometry(rc);
    FAIL() << "no error";
  } catch (const EListError& e) {
    EXPECT_EQ(e.Message(), "List index out of bounds (2)");
  }
}

TEST_F(ActorDrawing, MorphReferenceWithoutTargetsLeavesAnEditedPoseAlone) {
  TGLActor actor;
  AddSkeletonFrames(actor, 2);  // Reference stays aarMorph; no morph targets exist
  actor.MeshSkeleton().CurrentPose().BonePositions[0] = {7, 8, 9};
  // FrameTotal is 0 for the referenced kind, so there is nothing to pose from and drawing must not
  // fall back on the skeleton frames.
  actor.DrawGeometry(rc);
  EXPECT_TRUE(BitsEqual(actor.MeshSkeleton().CurrentPose().BonePositions[0], TAffine3f{7, 8, 9}));
}

TEST_F(ActorDrawing, MorphTargetsArePosedFromTheCurrentFrame) {
  TGLActor actor;
  auto& morph = *new TMorphableMeshObject(actor.MeshObjects());
  morph.SetIsVisible(false);  // posed but not drawn
  // One base vertex, matched by one vertex in each target; its x tells which frame the mesh was
  // posed from.
  morph.VertexList().Add(0, 0, 0);
  for (float x : {10.0f, 20.0f}) {
    auto* target = new TMeshMorphTarget(morph.MorphTargetList());
    target->VertexList().Add(x, 0, 0);
  }
  actor.FrameInterpolation = afpNone;
  // Whole frames: the first target is copied as it stands, so x is 10.
  actor.DrawGeometry(rc);
  EXPECT_EQ(morph.VertexList()[0].x, 10);
  actor.FrameInterpolation = afpLinear;
  actor.CurrentFrameDelta = 0.5f;
  actor.DrawGeometry(rc);  // window 0..0: the following frame is 0 itself
  EXPECT_EQ(morph.VertexList()[0].x, 10);
  actor.AfterModelLoaded();  // window 0..1
  // From frame 0's 10 towards frame 1's 20 by the delta.
  for (const auto& [delta, x] : {std::pair{0.5f, 15.0f}, {0.25f, 12.5f}, {0.75f, 17.5f}}) {
    actor.CurrentFrameDelta = delta;
    actor.DrawGeometry(rc);
    // 10 plus 10 times the delta. These quarters are exact in single precision, so the comparison
    // needs no tolerance.
    EXPECT_EQ(morph.VertexList()[0].x, x) << delta;
  }
}

TEST(ActorOverlay, TheBonesShowThroughWhatIsInFrontOfThem) {
  TOffscreenGL gl(32, 32);
  // Coordinates are pixels from here on, so the wall's corners at 0 and 32 cover the whole view.
  gl.SetPixelProjection();
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // Without lighting the wall takes the plain colour set by glColor3f, which the pixel check below
  // compares exactly.
  glDisable(GL_LIGHTING);
  // With the test on, the wall fills the depth buffer, and a bone drawn under the same test would
  // be hidden behind it.
  glEnable(GL_DEPTH_TEST);
  // A red wall over the whole view, nearer to the eye (z 0.5) than the bone behind it (z 0),
  // standing for the mesh the actor has drawn.
  glColor3f(1, 0, 0);
  glBegin(GL_QUADS);
  glVertex3f(0, 0, 0.5f);
  glVertex3f(32, 0, 0.5f);
  glVertex3f(32, 32, 0.5f);
  glVertex3f(0, 32, 0.5f);
  glEnd();

  TGLActor actor;
  AddSkeletonFrames(actor, 1);
  TSkeleton& skeleton = actor.MeshSkeleton();
  // 16.5 is the centre of pixel 16, so the bone's point covers the pixel read below.
  skeleton.PoseFrames()[0]->BonePositions[0] = {16.5f, 16.5f, 0};
  // After the move, so that the bone's absolute matrix takes in the new position.
  skeleton.RootBoneList().UpdateAbsoluteMatrices();
  actor.SetOverlaySkeleton(true);
  TRenderContextInfo rc;
  actor.DrawGeometry(rc);

  using Pixel = std::array<std::uint8_t, 4>;
  EXPECT_EQ(gl.Pixel(16, 16), (Pixel{255, 255, 255, 255})) << "the bone's white point: " << PixelText(gl.Pixel(16, 16));
  // Away from the bone the red wall must be untouched, so the overlay paints over the picture and
  // doesn't clear it.
  EXPECT_EQ(gl.Pixel(4, 4), (Pixel{255, 0, 0, 255})) << PixelText(gl.Pixel(4, 4));
  // The overlay has to ignore depth to show through the wall, and must leave the test on for
  // whatever is drawn next.
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ActorDrawing, SkinnedMeshFollowsTheFrameAndTheOverlayRestoresDepthTesting) {
  TGLActor actor;
  actor.Reference = aarSkeleton;
  AddSkeletonFrames(actor, 2);
  actor.SetEndFrame(1);
  auto& skin = *new TSkeletonMeshObject(actor.MeshObjects());
  skin.SetIsVisible(false);
  skin.FindOrAddBoundVertex(0, {0, 1, 0}, {0, 0, 1});
  // Before PrepareBindSpace, which ties the vertex to the bone as its absolute matrix places it at
  // that moment.
  actor.MeshSkeleton().RootBoneList().UpdateAbsoluteMatrices();
  skin.PrepareBindSpace();  // bound at frame 0: bone at the origin, not turned

  actor.FrameInterpolation = afpNone;
  actor.SetCurrentFrame(1);  // bone moved to (1, 0, 0) and turned by 0.1 rad about Z
  actor.SetOverlaySkeleton(true);
  // Switched on here, so that the check after drawing tells whether the overlay put it back.
  glEnable(GL_DEPTH_TEST);
  actor.DrawGeometry(rc);
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
  const TAffine3f moved = skin.VertexList()[0];
  // The bound vertex (0, 1, 0) turned by 0.1 about Z is (-sin 0.1, cos 0.1, 0); the bone's move by
  // 1 along x then gives about (0.9002, 0.9950, 0).
  EXPECT_NEAR(moved.x, 1 - std::sin(0.1f), 1e-6f);  // the vertex turned with the bone, then moved
  EXPECT_NEAR(moved.y, std::cos(0.1f), 1e-6f);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace

// A model read into an actor of its own moves into the shown one without a copy: the same mesh
// objects and skeleton, linked to their new owner, with the animations and the frame window;
// the reader's actor gets the old model, freed with it.
TEST(ActorTakeModel, MovesMeshesSkeletonAndAnimationsAndHandsTheOldModelBack) {
  TGLActor shown, read;
  shown.Reference = read.Reference = aarSkeleton;
  AddSkeletonFrames(shown, 1);
  auto* old = new TSkeletonMeshObject(shown.MeshObjects());
  AddSkeletonFrames(read, 4);
  auto* mesh = new TSkeletonMeshObject(read.MeshObjects());
  read.Animations().AddAnimation().Name = "walk";
  // The addresses of the skeleton and the mesh are noted before the move, so the checks below can
  // tell the same objects from equal copies.
  const TSkeleton* skeleton = &read.MeshSkeleton();
  shown.Animations().AddAnimation().Name = "old";
  // Points at an animation that the move replaces, so it must come back as nullptr and not dangle.
  shown.PendingAnimation = &shown.Animations()[0];

  TActorEvents events(shown);
  shown.TakeModelFrom(read);
  // One frame event is raised even though the actor was at frame 0 already: the pose behind that
  // number is a new one.
  EXPECT_EQ(events.Take(), Events{"frame 0"});
  ASSERT_EQ(shown.MeshObjects().Count(), 1);
  EXPECT_EQ(shown.MeshObjects().Items(0), mesh);
  EXPECT_EQ(mesh->OwnerList()->OwnerMesh(), &shown);
  EXPECT_EQ(&shown.MeshSkeleton(), skeleton);
  EXPECT_EQ(shown.MeshSkeleton().OwnerMesh, &shown);
  // The window opens to the whole of the new model: 4 frames, so it ends at 3, where the old model
  // had only frame 0.
  EXPECT_EQ(shown.EndFrame(), 3);
  ASSERT_EQ(shown.Animations().Count(), 1);
  EXPECT_EQ(shown.Animations()[0].Name, "walk");
  EXPECT_EQ(shown.PendingAnimation, nullptr);
  ASSERT_EQ(read.MeshObjects().Count(), 1);
  // The old mesh is handed over alive. Its owner links must name the reader's actor, because that
  // actor is destroyed on its own and takes the old model with it.
  EXPECT_EQ(read.MeshObjects().Items(0), old);
  EXPECT_EQ(read.MeshObjects().OwnerMesh(), &read);
  EXPECT_EQ(read.MeshSkeleton().OwnerMesh, &read);
  // The single frame of the old skeleton, which shows that the skeletons changed places as well as
  // the mesh lists.
  EXPECT_EQ(read.MeshSkeleton().PoseFrames().Count(), 1);
}
