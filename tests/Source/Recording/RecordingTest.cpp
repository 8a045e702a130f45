/*
 * Tests the text form of a recording in both directions, and how its commands map to video frames.
 * Tables pair an input text with the commands ParseRecording should return, or with the line and
 * message of the ERecordingError it should throw. The writing test joins RecordingHeader and
 * RecordingLine output and parses it back, so reader and writer have to change together.
 * Everything runs on strings in memory, without files or a real clock.
 */
#include "Recording/Recording.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using TCommands = std::vector<TRecordedCommand>;

struct TGoodCase {
  const char* Name;
  std::string Text;
  // A fourth value in a command is the exact fraction beside the rounded whole one. "+2.0" is
  // expected as the three-value form, so a fraction of zero reads the same as a whole number.
  TCommands Expected;
};

struct TBadCase {
  const char* Name;
  std::string Text;
  int Line;
  std::string Message;
};

}  // namespace

TEST(Recording, ReadsWellFormedRecordings) {
  // Ties go to the even neighbour, so 143.5 and 144.5 both become 144. At the limits, 2147483646.5
  // rounds to 2147483646 and -2147483647.5 to -2147483648, both still within 32 bits.
  const TGoodCase cases[] = {
      {"empty", "", {}},
      {"header only", "# tolvay recording started 2026-12-15T10:00:00Z\n", {}},
      {"header and commands",
       "# tolvay recording started x\n0 1 191\n40 1 127\n40 16 140\n",
       {{0, 1, 191}, {40, 1, 127}, {40, 16, 140}}},
      {"blank lines, comments, tabs and CRLF", "\n# note\r\n 5\t2  255 \r\n\n#x\n7 3 0", {{5, 2, 255}, {7, 3, 0}}},
      {"signs and the 32-bit range", "0 -1 +2\n1 2147483647 -2147483648\n", {{0, -1, 2}, {1, 2147483647, -2147483648}}},
      {"the latest time", "1000000000000 0 0\n", {{1000000000000, 0, 0}}},
      {"a '#' only at the line's start is a comment", "#0 1 2\n", {}},
      // a move's steps: the nearest whole value beside the fraction, ties to even
      {"values with a fraction",
       "1530 1 143.25\n1540 1 143.5\n1550 1 144.5\n1560 2 -0.75\n1570 2 +2.0\n",
       {{1530, 1, 143, 143.25}, {1540, 1, 144, 143.5}, {1550, 1, 144, 144.5}, {1560, 2, -1, -0.75}, {1570, 2, 2}}},
      {"a fraction at the 32-bit limits",
       "0 1 2147483646.5\n0 1 -2147483647.5\n",
       {{0, 1, 2147483646, 2147483646.5}, {0, 1, -2147483648, -2147483647.5}}},
  };
  for (const TGoodCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(ParseRecording(c.Text), c.Expected);
  }
}

TEST(Recording, NamesTheLineOfAMalformedRecording) {
  // The number of fields is judged before their contents, so "hello" is reported as a wrong shape
  // and not as a bad integer. In the value field, text with a point gets "not a valid value" and
  // text without one "not a valid integer value"; time and motor always need integers. The cut
  // keeps 40 characters of input: "0 1 2 " is 6 of them, which leaves 34 sevens before the dots.
  const TBadCase cases[] = {
      {"two fields", "# h\n0 1 2\n10 5\n", 3, "expected MILLISECONDS MOTOR VALUE, got '10 5'"},
      {"four fields", "0 1 2 3\r\n", 1, "expected MILLISECONDS MOTOR VALUE, got '0 1 2 3'"},
      {"a word", "\n\nhello\n", 3, "expected MILLISECONDS MOTOR VALUE, got 'hello'"},
      {"not a number", "0 x 2\n", 1, "'x' is not a valid integer value"},
      {"a fraction", "0.5 1 2\n", 1, "'0.5' is not a valid integer value"},
      {"two signs", "0 1 +-2\n", 1, "'+-2' is not a valid integer value"},
      {"a lone sign", "0 + 2\n", 1, "'+' is not a valid integer value"},
      {"motor beyond 32 bits", "0 2147483648 2\n", 1, "'2147483648' is not a valid integer value"},
      {"value beyond 32 bits", "0 1 -2147483649\n", 1, "'-2147483649' is not a valid integer value"},
      {"time beyond 64 bits", "99999999999999999999 1 2\n", 1, "'99999999999999999999' is not a valid integer value"},
      {"negative time", "-1 1 2\n", 1, "time -1 is out of range (0 to 1000000000000 ms)"},
      {"time too late", "1000000000001 1 2\n", 1, "time 1000000000001 is out of range (0 to 1000000000000 ms)"},
      {"time going back", "10 1 2\n20 1 2\n19 1 2\n", 3, "time 19 is earlier than the line before (20)"},
      // Outside input reaches the message escaped and cut, never raw or whole.
      {"escape sequences", "0 1 2\n\x1b]0;owned\x07 1 2\n", 2, "'\\x1b]0;owned\\x07' is not a valid integer value"},
      {"quotes and backslashes", "0 'a\\b\" 2\n", 1, "'\\x27a\\x5cb\\x22' is not a valid integer value"},
      {"a long line is cut to 40 characters", "0 1 2 " + std::string(100000, '7') + "\n", 1,
       "expected MILLISECONDS MOTOR VALUE, got '0 1 2 " + std::string(34, '7') + "...'"},
      {"a long number is cut", "0 1 " + std::string(100, '9') + "\n", 1,
       "'" + std::string(40, '9') + "...' is not a valid integer value"},
      {"a control byte in a short line", "0\x01 1 2\n", 1, "'0\\x01' is not a valid integer value"},
      {"a fraction without digits before the point", "0 1 .5\n", 1, "'.5' is not a valid value"},
      {"a fraction without digits after it", "0 1 5.\n", 1, "'5.' is not a valid value"},
      {"an exponent", "0 1 1.5e2\n", 1, "'1.5e2' is not a valid value"},
      {"two points", "0 1 1.2.3\n", 1, "'1.2.3' is not a valid value"},
      {"a fraction beyond 32 bits", "0 1 2147483647.5\n", 1, "'2147483647.5' is not a valid value"},
      {"a fractional motor", "0 1.5 2\n", 1, "'1.5' is not a valid integer value"},
      {"a control byte in a value", "0 1 5.\xb5\n", 1, "'5.\\xb5' is not a valid value"},
  };
  for (const TBadCase& c : cases) {
    SCOPED_TRACE(c.Name);
    try {
      ParseRecording(c.Text);
      // ADD_FAILURE records the failure and goes on, where FAIL would leave the test and skip the
      // remaining cases.
      ADD_FAILURE() << "accepted";
    } catch (const ERecordingError& error) {
      EXPECT_EQ(error.Line, c.Line);
      EXPECT_EQ(std::string(error.what()), c.Message);
    }
  }
}

// A line of millions of fields is refused with a message as short as any other's.
TEST(Recording, AHugeLineIsRefusedWithAShortMessage) {
  // Ten million characters in five million fields; the message must still quote no more than the
  // first 40.
  std::string line;
  for (int i = 0; i < 5'000'000; ++i) line += "1 ";
  try {
    ParseRecording(line + "\n");
    ADD_FAILURE() << "accepted";
  } catch (const ERecordingError& error) {
    EXPECT_EQ(error.Line, 1);
    EXPECT_EQ(std::string(error.what()), "expected MILLISECONDS MOTOR VALUE, got '" + line.substr(0, 40) + "...'");
  }
}

TEST(Recording, WritesWhatItReads) {
  EXPECT_EQ(RecordingHeader("tolvay", "2026-12-15T10:00:00.000Z"),
            "# tolvay recording started 2026-12-15T10:00:00.000Z\n");
  // Covers the latest time allowed and both ends of the 32-bit range, which have to survive
  // writing and reading.
  const TCommands commands = {{0, 1, 191}, {17, -3, 2147483647}, {1000000000000, -2147483648, 0}};
  std::string text = RecordingHeader("tolvay", "now");
  // The header starts with '#', so the parser skips it as a comment and the text reads back as the
  // commands alone.
  for (const TRecordedCommand& command : commands) text += RecordingLine(command);
  EXPECT_EQ(text, "# tolvay recording started now\n0 1 191\n17 -3 2147483647\n1000000000000 -2147483648 0\n");
  EXPECT_EQ(ParseRecording(text), commands);
  // fractions in the shortest form that reads back exactly; whole values as today
  const TCommands fractional = {{1530, 1, 143, 143.25}, {1540, 1, 140, 140.1}, {1550, 1, 0, 1e-300}};
  text.clear();
  for (const TRecordedCommand& command : fractional) text += RecordingLine(command);
  // The first 31 characters end just after the third line's time. The rest is left to the round
  // trip below: since the parser refuses exponents, 1e-300 has to be written out in plain digits,
  // hundreds of them.
  EXPECT_EQ(text.substr(0, 31), "1530 1 143.25\n1540 1 140.1\n1550");
  EXPECT_EQ(ParseRecording(text), fractional);
}

// Frame k shows the commands at t ≤ k × 1000 / fps: exactly on a frame's time it is in that frame.
TEST(Recording, FramesOnAFixedClock) {
  struct TCase {
    std::int64_t Milliseconds;
    int Fps;
    std::int64_t Frame;
  };
  // The frame is milliseconds × fps / 1000 rounded up: 33 ms at 30 fps gives 0.99, so frame 1, and
  // 34 ms gives 1.02, so frame 2. The last case gives 7000000000, which needs more than 32 bits.
  const TCase cases[] = {
      {0, 30, 0},
      {1, 30, 1},
      {33, 30, 1},
      {34, 30, 2},
      {100, 30, 3},
      {101, 30, 4},
      {1000, 30, 30},
      {1000, 1, 1},
      {1001, 1, 2},
      {5, 1000, 5},
      {1000000000000, 1000, 1000000000000},
      {1000000000000, 7, 7000000000},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Milliseconds) + " ms at " + std::to_string(c.Fps));
    EXPECT_EQ(FrameOfCommand(c.Milliseconds, c.Fps), c.Frame);
  }
  // The count is the last command's frame plus one, as frame 0 counts too: 1000 ms falls in frame
  // 30, giving 31, and 1001 ms in frame 31, giving 32. An empty recording still has one frame.
  EXPECT_EQ(FrameCount({}, 30), 1);
  EXPECT_EQ(FrameCount({{0, 1, 2}}, 30), 1);
  EXPECT_EQ(FrameCount({{0, 1, 2}, {1000, 1, 2}}, 30), 31);
  EXPECT_EQ(FrameCount({{0, 1, 2}, {1001, 1, 2}}, 30), 32);
}
