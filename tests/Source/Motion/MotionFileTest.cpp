// The motion file: what it reads, how it names bad lines, and that writing reads back the same.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "Motion/Motion.h"

namespace {

TMotorKey Key(int motor, double value, TInterpolation interpolation = TInterpolation::Linear, double speed = 0) {
  return TMotorKey{motor, value, interpolation, speed};
}

}  // namespace

TEST(MotionFile, ReadsEveryPart) {
  const TMotion motion = ParseMotion("# a wave\r\n"
                                     "motion 1\n"
                                     "model  robots/my arm.urdf \n"
                                     "map robots/arm.map.json\n"
                                     "\n"
                                     "loop 250 1000\n"
                                     "key 0 1=127 7=140.5/step\t9=0/smooth\n"
                                     "  # between keys\n"
                                     "key 500 1=191.25/ramp:400 7=254/linear\r\n"
                                     "key 1000 1=127\n",
                                     "wave.motion");
  EXPECT_EQ(motion.Model, "robots/my arm.urdf");
  EXPECT_EQ(motion.Map, "robots/arm.map.json");
  ASSERT_TRUE(motion.Loop);
  EXPECT_EQ(*motion.Loop, (TMotionLoop{250, 1000}));
  ASSERT_EQ(motion.Keys.size(), 3u);
  EXPECT_EQ(motion.Keys[0],
            (TKeyframe{0, {Key(1, 127), Key(7, 140.5, TInterpolation::Step), Key(9, 0, TInterpolation::Smooth)}}));
  EXPECT_EQ(motion.Keys[1], (TKeyframe{500, {Key(1, 191.25, TInterpolation::Ramp, 400), Key(7, 254)}}));
  EXPECT_EQ(motion.Keys[2], (TKeyframe{1000, {Key(1, 127)}}));
  EXPECT_EQ(MotionLength(motion), 1000);
}

TEST(MotionFile, OnlyTheHeaderIsNeeded) {
  const TMotion motion = ParseMotion("motion 1");
  EXPECT_EQ(motion, TMotion{});
  EXPECT_EQ(MotionLength(motion), 0);
}

TEST(MotionFile, NamesBadLines) {
  struct TCase {
    const char* Text;
    int Line;
    const char* Message;
  };
  const TCase cases[] = {
      {"", 1, "expected 'motion 1' first, got ''"},
      {"# only a comment\n", 1, "expected 'motion 1' first, got ''"},
      {"motion 2\n", 1, "expected 'motion 1' first, got 'motion 2'"},
      {"key 0 1=2\nmotion 1\n", 1, "expected 'motion 1' first, got 'key 0 1=2'"},
      {"motion 1\nmotion 1\n", 2, "unknown line 'motion 1'"},
      {"motion 1\nframe 0 1=2\n", 2, "unknown line 'frame 0 1=2'"},
      {"motion 1\nmodel a\nmodel b\n", 3, "'model' given twice"},
      {"motion 1\nkey 0 1=2\nmap m.json\n", 3, "'map' after the first key"},
      {"motion 1\nmodel \n", 2, "'model' needs a file name"},
      {"motion 1\nloop 5\n", 2, "expected loop START END, got 'loop 5'"},
      {"motion 1\nloop 5 5\n", 2, "loop end 5 is not after its start 5"},
      {"motion 1\nloop 0 9\nloop 0 9\n", 3, "'loop' given twice"},
      {"motion 1\nloop -1 9\n", 2, "'-1' is not a time in ms (0 to 1000000000000)"},
      {"motion 1\nkey 1000000000001 1=2\n", 2, "'1000000000001' is not a time in ms (0 to 1000000000000)"},
      {"motion 1\nkey 99999999999999999999999 1=2\n", 2,
       "'99999999999999999999999' is not a time in ms (0 to 1000000000000)"},
      {"motion 1\nkey\n", 2, "expected 'key TIME MOTOR=VALUE ...', got 'key'"},
      {"motion 1\nkey 10\n", 2, "key at 10 sets no motor"},
      {"motion 1\nkey 10 1=2\nkey 10 1=3\n", 3, "time 10 is not after the key before (10)"},
      {"motion 1\nkey 10 1=2\nkey 9 1=3\n", 3, "time 9 is not after the key before (10)"},
      {"motion 1\nkey 0 1\n", 2, "expected MOTOR=VALUE, got '1'"},
      {"motion 1\nkey 0 =1\n", 2, "expected MOTOR=VALUE, got '=1'"},
      {"motion 1\nkey 0 1=\n", 2, "expected MOTOR=VALUE, got '1='"},
      {"motion 1\nkey 0 255=1\n", 2, "motor '255' is out of range (0 to 254)"},
      {"motion 1\nkey 0 -1=1\n", 2, "motor '-1' is out of range (0 to 254)"},
      {"motion 1\nkey 0 1=254.5\n", 2, "value '254.5' is out of range (0 to 254)"},
      {"motion 1\nkey 0 1=-0\n", 2, "value '-0' is out of range (0 to 254)"},
      {"motion 1\nkey 0 1=1e2\n", 2, "value '1e2' is out of range (0 to 254)"},
      {"motion 1\nkey 0 1=nan\n", 2, "value 'nan' is out of range (0 to 254)"},
      {"motion 1\nkey 0 1=.5\n", 2, "value '.5' is out of range (0 to 254)"},
      {"motion 1\nkey 0 1=5.\n", 2, "value '5.' is out of range (0 to 254)"},
      {"motion 1\nkey 0 1=2 1=3\n", 2, "motor 1 is set twice in one key"},
      {"motion 1\nkey 0 1=2/cubic\n", 2, "unknown interpolation 'cubic' (step, linear, smooth or ramp:SPEED)"},
      {"motion 1\nkey 0 1=2/\n", 2, "unknown interpolation '' (step, linear, smooth or ramp:SPEED)"},
      {"motion 1\nkey 0 1=2/ramp\n", 2, "unknown interpolation 'ramp' (step, linear, smooth or ramp:SPEED)"},
      {"motion 1\nkey 0 1=2/ramp:0\n", 2, "ramp speed '0' is out of range (above 0 up to 100000 us per second)"},
      {"motion 1\nkey 0 1=2/ramp:100000.5\n", 2,
       "ramp speed '100000.5' is out of range (above 0 up to 100000 us per second)"},
      {"motion 1\nkey 0 1=2/ramp:inf\n", 2, "ramp speed 'inf' is out of range (above 0 up to 100000 us per second)"},
      // Outside text is escaped and cut, never echoed raw.
      {"motion 1\n\x1b[2Jkey\n", 2, "unknown line '\\x1b[2Jkey'"},
      {"motion 1\nkey 0 1=2/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\n", 2,
       "unknown interpolation 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa...' (step, linear, smooth or ramp:SPEED)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    try {
      ParseMotion(c.Text, "walk.motion");
      ADD_FAILURE() << "no error";
    } catch (const EMotionError& error) {
      EXPECT_EQ(error.Message(), c.Message);
      EXPECT_EQ(error.FileName, "walk.motion");
      EXPECT_EQ(error.Line, c.Line);
      EXPECT_EQ(LocatedMessage(error), "walk.motion:" + std::to_string(c.Line) + ": " + c.Message);
    }
  }
}

TEST(MotionFile, WritesWhatItReadsBack) {
  TMotion motion;
  motion.Model = "robots/arm.urdf";
  motion.Map = "arm.map.json";
  motion.Loop = TMotionLoop{0, 1'000'000'000'000};
  motion.Keys = {
      {0, {Key(0, 0), Key(254, 254, TInterpolation::Step)}},
      {1, {Key(3, 0.1, TInterpolation::Smooth), Key(4, 127.00000000000001, TInterpolation::Ramp, 0.3)}},
      // The least double needs hundreds of digits in fixed notation; it still reads back.
      {2, {Key(5, 5e-324, TInterpolation::Ramp, 100000)}},
  };
  const std::string text = WriteMotion(motion);
  const std::string head = "motion 1\n"
                           "model robots/arm.urdf\n"
                           "map arm.map.json\n"
                           "loop 0 1000000000000\n"
                           "key 0 0=0 254=254/step\n"
                           "key 1 3=0.1/smooth 4=127.00000000000001/ramp:0.3\n"
                           "key 2 5=0.000";
  EXPECT_EQ(text.substr(0, head.size()), head);
  EXPECT_EQ(ParseMotion(text), motion);
}

TEST(MotionFile, ReadsTheDocumentedExample) {
  std::ifstream in(TOLVAY_SOURCE_DIR "/docs/walk.motion", std::ios::binary);
  ASSERT_TRUE(in);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const TMotion motion = ParseMotion(text, "walk.motion");
  ASSERT_EQ(motion.Keys.size(), 5u);
  EXPECT_EQ(motion.Loop, (TMotionLoop{0, 2000}));
  EXPECT_EQ(motion.Keys[1].Motors.back(), Key(11, 140.5));
  EXPECT_EQ(ParseMotion(WriteMotion(motion)), motion);
}

TEST(MotionFile, NameEndsBeforeCarriageReturnsAndTabs) {
  // Written back as "model a\tb\r\n", a name that kept its last '\r' would read back shorter.
  const TMotion motion = ParseMotion("motion 1\nmodel a\tb\r\t\r", "cr.motion");
  EXPECT_EQ(motion.Model, "a\tb");
  EXPECT_EQ(ParseMotion(WriteMotion(motion)), motion);
}
