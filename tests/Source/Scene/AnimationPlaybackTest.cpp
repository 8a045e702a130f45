// The animation clock of the viewer's animation bar, stepped exactly.
#include "Scene/AnimationPlayback.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

TEST(AnimationPlayback, StepsThroughItsFramesAtThirtyPerSecondTimesTheSpeed) {
  struct TCase {
    const char* what;
    bool loop;
    double speed;
    std::vector<double> steps;  // seconds
    std::vector<int> frames;    // after each step
    bool playingAtEnd;
  };
  // Steps whose frame counts are exact in binary (0.25 s is 7.5 frames), over 100 frames.
  const std::vector<TCase> cases = {
      {"frames by the time passed", true, 1, {0.5, 0.25, 0.25}, {25, 32, 40}, true},
      {"less than a frame", true, 1, {1.0 / 64, 1.0 / 64}, {10, 10}, true},
      {"loops back to the first", true, 1, {3, 0.5}, {100, 15}, true},
      {"several cycles at once", true, 1, {7}, {20}, true},
      {"stops at the last frame", false, 1, {3, 0.5, 0.5}, {100, 109, 109}, false},
      {"twice as fast", true, 2, {0.5, 0.25}, {40, 55}, true},
      {"half as fast", true, 0.5, {0.5, 0.5}, {17, 25}, true},
      {"no speed moves nothing", true, 0, {10}, {10}, true},
      {"backward or broken steps move nothing",
       true,
       1,
       {-1, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()},
       {10, 10, 10},
       true},
  };
  // Over the 100 frames from 10 to 109 the frame is 10 plus the whole frames passed, wrapped when
  // looping. Seven seconds are 210 frames, two cycles and 10 more, so frame 20. Fractions carry
  // over between steps: at half speed 7.5 frames show 17, and 7.5 more make 25, not 24.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TAnimationPlayback playback;
    playback.SetRange(10, 109);
    playback.Loop = c.loop;
    playback.Speed = c.speed;
    playback.Play();
    // Steps and frames are read in parallel, so a row needs as many frames as steps.
    for (size_t i = 0; i < c.steps.size(); ++i) {
      playback.Advance(c.steps[i]);
      EXPECT_EQ(playback.Frame(), c.frames[i]) << "step " << i;
    }
    EXPECT_EQ(playback.Playing(), c.playingAtEnd);
  }
}

TEST(AnimationPlayback, PausedItKeepsItsFrameAndSeekingClampsIntoTheRange) {
  TAnimationPlayback playback;
  playback.SetRange(5, 9);
  EXPECT_FALSE(playback.Playing());
  // Advance returns false while paused and leaves the position alone, however long the step.
  EXPECT_FALSE(playback.Advance(1));
  EXPECT_EQ(playback.Frame(), 5);
  playback.Seek(8);
  EXPECT_EQ(playback.Frame(), 8);
  EXPECT_EQ(playback.FrameInAnimation(), 3);
  // Time counts from the start of the range, not from frame 0: frame 8 is 3 frames in, and 3 / 30
  // is 0.1 s.
  EXPECT_DOUBLE_EQ(playback.Seconds(), 0.1);
  playback.Seek(100);
  EXPECT_EQ(playback.Frame(), 9);
  playback.Seek(-3);
  EXPECT_EQ(playback.Frame(), 5);
  // At the end of a run without loop, playing starts from the first frame again.
  playback.Loop = false;
  playback.Seek(9);
  playback.Play();
  EXPECT_EQ(playback.Frame(), 5);
  EXPECT_TRUE(playback.Playing());
  EXPECT_TRUE(playback.Advance(0.05));  // 1.5 frames
  // The position is 5 + 1.5 = 6.5, and the frame shown is its whole part.
  EXPECT_EQ(playback.Frame(), 6);
  playback.Pause();
  EXPECT_FALSE(playback.Advance(1));
  EXPECT_EQ(playback.Frame(), 6);
}

}  // namespace
