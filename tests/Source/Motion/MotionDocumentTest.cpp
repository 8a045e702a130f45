// Editing a motion: each edit's exact result, its undo back to the motion before and its redo,
// the saved mark, and what an edit refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "Motion/MotionDocument.h"

namespace {

using TRefs = std::vector<TKeyRef>;

// Builds a key with the defaults the motion text also has: a bare "1=100" parses to a linear key
// with speed 0, so Key(1, 100) equals it.
TMotorKey Key(int motor, double value, TInterpolation interpolation = TInterpolation::Linear, double speed = 0) {
  return TMotorKey{motor, value, interpolation, speed};
}

// The motion every edit below starts from.
const char* const cStart = "motion 1\n"
                           "key 0 1=100 2=50/step\n"
                           "key 100 2=60/smooth 1=110\n"
                           "key 200 1=120/ramp:400\n";

// One row of the edit table. Edit runs against a fresh document and must make exactly one undo
// step, because the loop undoes once and then expects nothing left to undo. Expected is motion
// text that gets parsed before comparing, and UndoName must show up as the undo name after the
// edit and as the redo name after the undo.
struct TEditCase {
  const char* Name;
  std::function<TRefs(TMotionDocument&)> Edit;  // returns the refs the edit gives back ({} for none)
  const char* Expected;                         // the motion after it
  const char* UndoName;
  TRefs Refs;
};

}  // namespace

// Motions shown as their file in failures.
void PrintTo(const TMotion& motion, std::ostream* out) { *out << "\n" << WriteMotion(motion); }

// Runs each edit on its own document, then walks it through undo and redo, checking the motion,
// the step names and the modified flag at each stop. The edits share no state, so rows can be
// added or reordered freely.
TEST(MotionDocument, EditsUndoAndRedoExactly) {
  const TEditCase cases[] = {
      {"key at a new time creates a keyframe in order",
       [](TMotionDocument& d) {
         // 150 falls between the keyframes at 100 and 200, so a new one is inserted there, with
         // its motors in the order given: 2, then 1.
         d.SetKeys(150, {Key(2, 70), Key(1, 115.5, TInterpolation::Step)});
         return TRefs{};
       },
       "motion 1\nkey 0 1=100 2=50/step\nkey 100 2=60/smooth 1=110\nkey 150 2=70 1=115.5/step\nkey 200 "
       "1=120/ramp:400\n",
       "Key",
       {}},
      {"key at an existing time replaces those motors in place and keeps the others",
       [](TMotionDocument& d) {
         // Motor 1 is already at 100 and takes 111 in its old place behind motor 2, while motor 7
         // is new there and goes to the end.
         d.SetKeys(100, {Key(1, 111), Key(7, 3)});
         return TRefs{};
       },
       "motion 1\nkey 0 1=100 2=50/step\nkey 100 2=60/smooth 1=111 7=3\nkey 200 1=120/ramp:400\n",
       "Key",
       {}},
      {"key clamps values to 0..254, drops a speed that is no ramp's, and a motor given twice keeps the last",
       [](TMotionDocument& d) {
         // Motor 3 comes twice but yields one key, in the place of its first mention ahead of
         // motor 4. Its last value, 254.5, is clamped to 254, and the speed 50 is dropped because
         // a smooth key carries none.
         d.SetKeys(300, {Key(3, 255), Key(4, -0.0, TInterpolation::Smooth, 50), Key(3, 254.5)});
         return TRefs{};
       },
       "motion 1\nkey 0 1=100 2=50/step\nkey 100 2=60/smooth 1=110\nkey 200 1=120/ramp:400\nkey 300 3=254 4=0/smooth\n",
       "Key",
       {}},
      {"delete removes keys, and keyframes left without a motor",
       [](TMotionDocument& d) {
         // Keyframe 200 held only motor 1, so it disappears, while keyframe 0 stays because motor
         // 1 is left in it. The refs {100, 9} and {5, 1} match no key and are skipped without an
         // error.
         d.DeleteKeys({{200, 1}, {0, 2}, {100, 9}, {5, 1}});
         return TRefs{};
       },
       "motion 1\nkey 0 1=100\nkey 100 2=60/smooth 1=110\n",
       "Delete keys",
       {}},
      {"move keeps values and interpolation and replaces the key it lands on",
       [](TMotionDocument& d) {
         // Motor 2 goes from 0 to 100 and replaces 60/smooth there; motor 1 goes from 100 to 200
         // and replaces 120/ramp:400. The returned refs name the keys at their new times.
         return d.MoveKeys({{0, 2}, {100, 1}}, 100);
       },
       "motion 1\nkey 0 1=100\nkey 100 2=50/step\nkey 200 1=110\n",
       "Move keys",
       {{100, 2}, {200, 1}}},
      {"move of keys onto each other's old times: each lands where asked",
       [](TMotionDocument& d) {
         // The targets 100 and 200 are also the old times of other moved keys. Writing the keys
         // one after another in place would let the key from 0 overwrite the one at 100 before
         // that had moved on, so all values must be taken from the motion before the edit.
         return d.MoveKeys({{0, 1}, {100, 1}, {200, 1}}, 100);
       },
       "motion 1\nkey 0 2=50/step\nkey 100 2=60/smooth 1=100\nkey 200 1=110\nkey 300 1=120/ramp:400\n",
       "Move keys",
       {{100, 1}, {200, 1}, {300, 1}}},
      {"move clamps at 0, and of two keys that land together the later one stays",
       [](TMotionDocument& d) {
         // 0 - 150 and 100 - 150 are both negative and clamp to 0. The key that came from 100 wins
         // there with 110, and only one ref is returned for the two keys passed in.
         return d.MoveKeys({{0, 1}, {100, 1}}, -150);
       },
       "motion 1\nkey 0 1=110 2=50/step\nkey 100 2=60/smooth\nkey 200 1=120/ramp:400\n",
       "Move keys",
       {{0, 1}}},
      {"move into a new time between keyframes",
       [](TMotionDocument& d) {
         // 200 - 150 = 50, where no keyframe exists yet, so one is created; the one at 200 loses
         // its only motor and goes.
         return d.MoveKeys({{200, 1}}, -150);
       },
       "motion 1\nkey 0 1=100 2=50/step\nkey 50 1=120/ramp:400\nkey 100 2=60/smooth 1=110\n",
       "Move keys",
       {{50, 1}}},
      {"paste puts the clip's keys at the time, replacing those motors' keys there",
       [](TMotionDocument& d) {
         // The clip counts times from its earliest key, 100, so its keys sit at offsets 0 and 100
         // and land at 200 and 300. Motor 1's old key at 200 is replaced by 110, after Copy has
         // already taken its 120/ramp:400 for 300.
         return d.Paste(d.Copy({{100, 1}, {200, 1}, {100, 2}}), 200);
       },
       "motion 1\nkey 0 1=100 2=50/step\nkey 100 2=60/smooth 1=110\nkey 200 1=110 2=60/smooth\nkey 300 "
       "1=120/ramp:400\n",
       "Paste",
       {{200, 1}, {200, 2}, {300, 1}}},
      {"interpolation of some keys, ramp speed given",
       [](TMotionDocument& d) {
         // {50, 1} matches no key and is skipped; values stay as they are.
         d.SetInterpolation({{0, 1}, {100, 2}, {50, 1}}, TInterpolation::Ramp, 250.5);
         return TRefs{};
       },
       "motion 1\nkey 0 1=100/ramp:250.5 2=50/step\nkey 100 2=60/ramp:250.5 1=110\nkey 200 1=120/ramp:400\n",
       "Interpolation",
       {}},
      {"interpolation away from a ramp drops its speed",
       [](TMotionDocument& d) {
         d.SetInterpolation({{200, 1}}, TInterpolation::Step, 99);
         return TRefs{};
       },
       "motion 1\nkey 0 1=100 2=50/step\nkey 100 2=60/smooth 1=110\nkey 200 1=120/step\n",
       "Interpolation",
       {}},
      {"loop set",
       [](TMotionDocument& d) {
         d.SetLoop(TMotionLoop{100, 200});
         return TRefs{};
       },
       "motion 1\nloop 100 200\nkey 0 1=100 2=50/step\nkey 100 2=60/smooth 1=110\nkey 200 1=120/ramp:400\n",
       "Loop",
       {}},
  };
  const TMotion start = ParseMotion(cStart);
  for (const TEditCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TMotionDocument document(start, "walk.motion");
    EXPECT_FALSE(document.Modified());
    const TRefs refs = c.Edit(document);
    // Comparing parsed motions rather than text keeps the check independent of how a row's text is
    // laid out.
    const TMotion expected = ParseMotion(c.Expected);
    EXPECT_EQ(document.Motion(), expected) << WriteMotion(document.Motion());
    EXPECT_EQ(ParseMotion(WriteMotion(document.Motion())), document.Motion());
    EXPECT_EQ(refs, c.Refs);
    EXPECT_TRUE(document.Modified());
    EXPECT_EQ(document.UndoName(), c.UndoName);
    EXPECT_EQ(document.RedoName(), "");
    document.Undo();
    EXPECT_EQ(document.Motion(), start);
    // The document started out unmodified, so undoing its only step brings it back to the saved
    // mark.
    EXPECT_FALSE(document.Modified());
    EXPECT_FALSE(document.CanUndo());
    EXPECT_EQ(document.RedoName(), c.UndoName);
    document.Redo();
    EXPECT_EQ(document.Motion(), expected);
    EXPECT_TRUE(document.Modified());
    EXPECT_FALSE(document.CanRedo());
  }
}

TEST(MotionDocument, UndoRestoresTheOrderOfMotorsInAKeyframe) {
  // Motors in a keyframe keep the order they were written in; a deleted one comes back in its place.
  const TMotion start = ParseMotion("motion 1\nkey 0 9=1 3=2 5=3\nkey 10 3=4\n");
  TMotionDocument document(start);
  // Keyframe 10 holds only motor 3 and vanishes with it, so the undo has to bring back a whole
  // keyframe as well as motor 3's middle place in keyframe 0.
  document.DeleteKeys({{0, 3}, {10, 3}});
  EXPECT_EQ(document.Motion(), ParseMotion("motion 1\nkey 0 9=1 5=3\n"));
  // Creates a keyframe at 10 again, this time with motor 9, so the first undo must remove it
  // before the second restores the original one.
  document.MoveKeys({{0, 9}}, 10);
  document.Undo();
  document.Undo();
  EXPECT_EQ(document.Motion(), start);
}

// Each call is valid but leaves the motion as it was: a value or interpolation already set, a key
// that isn't there, a zero delta, no refs, no loop to clear, an empty mirror table. None may add
// an undo step or set the modified flag.
TEST(MotionDocument, EditsThatChangeNothingLeaveNoStep) {
  TMotionDocument document(ParseMotion(cStart));
  document.SetKeys(0, {Key(1, 100)});
  document.DeleteKeys({{50, 1}});
  document.MoveKeys({{0, 1}}, 0);
  document.MoveKeys({}, 10);
  document.SetLoop(std::nullopt);
  document.SetInterpolation({{0, 2}}, TInterpolation::Step);
  document.Mirror({{0, 1}}, TMirrorTable{});
  EXPECT_FALSE(document.CanUndo());
  EXPECT_FALSE(document.Modified());
}

TEST(MotionDocument, SavedMarkFollowsUndoAndRedo) {
  TMotionDocument document(ParseMotion(cStart), "a.motion");
  document.SetKeys(0, {Key(1, 1)});  // step 1
  document.SetKeys(0, {Key(1, 2)});  // step 2
  document.MarkSaved("b.motion");
  EXPECT_EQ(document.FileName(), "b.motion");
  EXPECT_FALSE(document.Modified());
  document.Undo();
  EXPECT_TRUE(document.Modified());
  document.Redo();
  EXPECT_FALSE(document.Modified());
  // Undone back past the saved state, then a new edit: the saved state cannot come back.
  document.Undo();
  document.SetKeys(0, {Key(1, 2)});
  EXPECT_EQ(document.Motion().Keys.front().Motors.front().Value, 2);
  // The motion equals the saved one again, yet counts as modified: the mark belongs to a step in
  // the history, not to the contents, and the new edit discarded that step.
  EXPECT_TRUE(document.Modified());
  EXPECT_FALSE(document.CanRedo());
  document.Undo();
  document.Undo();
  EXPECT_EQ(document.Motion(), ParseMotion(cStart));
  EXPECT_TRUE(document.Modified());  // the file holds step 2's motion
  EXPECT_FALSE(document.CanUndo());
  document.Undo();  // nothing left: no change
  EXPECT_EQ(document.Motion(), ParseMotion(cStart));
  EXPECT_EQ(document.UndoName(), "");
}

// A refused edit throws EMotionError with the exact message and must be all or nothing: the motion
// stays equal to the start and no undo step appears.
TEST(MotionDocument, RefusesWhatTheFileCannotHold) {
  struct TCase {
    const char* Name;
    std::function<void(TMotionDocument&)> Edit;
    const char* Message;
  };
  const TCase cases[] = {
      {"motor above 254",
       [](TMotionDocument& d) {
         // The valid key for motor 1 comes first, so this also shows that nothing is applied
         // before the whole list is checked.
         d.SetKeys(0, {Key(1, 5), Key(255, 1)});
       },
       "motor 255 is out of range (0 to 254)"},
      {"negative motor", [](TMotionDocument& d) { d.SetKeys(0, {Key(-1, 1)}); }, "motor -1 is out of range (0 to 254)"},
      {"value not a number", [](TMotionDocument& d) { d.SetKeys(0, {Key(1, std::nan(""))}); },
       "the value of motor 1 is not a number"},
      {"negative time", [](TMotionDocument& d) { d.SetKeys(-1, {Key(1, 1)}); },
       "time -1 is out of range (0 to 1000000000000 ms)"},
      {"ramp without a speed", [](TMotionDocument& d) { d.SetKeys(0, {Key(1, 1, TInterpolation::Ramp, 0)}); },
       "ramp speed 0 is out of range (above 0 up to 100000 us per second)"},
      {"interpolation ramp too fast",
       [](TMotionDocument& d) {
         d.SetInterpolation({{0, 1}}, TInterpolation::Ramp, 100001);
       },
       "ramp speed 100001 is out of range (above 0 up to 100000 us per second)"},
      {"loop ending at its start",
       [](TMotionDocument& d) {
         d.SetLoop(TMotionLoop{5, 5});
       },
       "the loop from 5 to 5 ms must end after it starts, within 0 to 1000000000000 ms"},
      {"paste beyond the last time",
       [](TMotionDocument& d) {
         // The clip has offsets 0 and 200. The first key would fit at 999999999900, but the second
         // would pass the limit by 100, so the whole paste is refused, whereas a move clamps.
         d.Paste(d.Copy({{0, 1}, {200, 1}}), cMaxMotionMilliseconds - 100);
       },
       "a key pasted at 999999999900 + 200 ms is out of range (0 to 1000000000000 ms)"},
  };
  const TMotion start = ParseMotion(cStart);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TMotionDocument document(start);
    try {
      c.Edit(document);
      // Reached only when the edit did not throw.
      ADD_FAILURE() << "no error";
    } catch (const EMotionError& error) {
      EXPECT_STREQ(error.what(), c.Message);
    }
    EXPECT_EQ(document.Motion(), start);
    EXPECT_FALSE(document.CanUndo());
  }
}

TEST(MotionDocument, MoveClampsHugeDeltasWithoutOverflow) {
  TMotionDocument document(ParseMotion(cStart));
  // 200 + INT64_MAX does not fit in 64 bits, and signed overflow is undefined, so the delta must
  // be limited before it is added.
  EXPECT_EQ(document.MoveKeys({{200, 1}}, INT64_MAX), (TRefs{{cMaxMotionMilliseconds, 1}}));
  // The key lands on time 0 and replaces motor 1's 100 there.
  EXPECT_EQ(document.MoveKeys({{cMaxMotionMilliseconds, 1}}, INT64_MIN), (TRefs{{0, 1}}));
  EXPECT_EQ(document.Motion(), ParseMotion("motion 1\nkey 0 1=120/ramp:400 2=50/step\nkey 100 2=60/smooth 1=110\n"));
}

TEST(MotionDocument, TakesOnlyAMotionThatWritesAndReadsBackAsItself) {
  // Builds keyframes directly, without the parser or SetKeys, so that invalid ones can reach the
  // constructor.
  const auto frame = [](std::int64_t t, std::vector<TMotorKey> motors) { return TKeyframe{t, std::move(motors)}; };
  const struct {
    const char* Name;
    TMotion Motion;
    const char* Message;
  } cases[] = {
      {"times out of order",
       {"", "", std::nullopt, {frame(10, {Key(1, 1)}), frame(10, {Key(2, 1)})}},
       "time 10 is not after the key before (10)"},
      {"negative time",
       {"", "", std::nullopt, {frame(-1, {Key(1, 1)})}},
       "time -1 is out of range (0 to 1000000000000 ms)"},
      {"a key without a motor", {"", "", std::nullopt, {frame(0, {})}}, "key at 0 sets no motor"},
      {"a motor twice", {"", "", std::nullopt, {frame(0, {Key(3, 1), Key(3, 2)})}}, "motor 3 is set twice in one key"},
      {"a value above 254",
       {"", "", std::nullopt, {frame(5, {Key(3, 254.5)})}},
       "motor 3 at 5 has a value or speed a motion file cannot hold"},
      {"a speed on a linear key",
       {"", "", std::nullopt, {frame(5, {Key(3, 1, TInterpolation::Linear, 10)})}},
       "motor 3 at 5 has a value or speed a motion file cannot hold"},
      {"a motor above 254", {"", "", std::nullopt, {frame(5, {Key(255, 1)})}}, "motor 255 is out of range (0 to 254)"},
      {"a loop ending before it starts",
       {"", "", TMotionLoop{10, 5}, {}},
       "the loop from 10 to 5 ms must end after it starts, within 0 to 1000000000000 ms"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    try {
      TMotionDocument document(c.Motion);
      ADD_FAILURE() << "no error";
    } catch (const EMotionError& error) {
      EXPECT_STREQ(error.what(), c.Message);
    }
  }
  // −0 is 0 to the motion and written as 0.
  const TMotionDocument zero(TMotion{"", "", std::nullopt, {frame(0, {Key(1, -0.0)})}});
  // -0.0 compares equal to 0.0, so only the written text can show that the sign is gone.
  EXPECT_EQ(WriteMotion(zero.Motion()), "motion 1\nkey 0 1=0\n");
}
