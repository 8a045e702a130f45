#include "Platform/Errors.h"

#include <gtest/gtest.h>

// Readers that know the line of a failure put it in front of the unchanged message.
TEST(LocatedMessage, PrefixesFileAndLineOnlyWhenALineIsKnown) {
  EInvalidVectorFile withFile("Unexpected end of file");
  withFile.FileName = "robot.smd";
  withFile.Line = 12;
  EXPECT_EQ(LocatedMessage(withFile), "robot.smd:12: Unexpected end of file");

  EInvalidVectorFile unnamed("Unexpected end of file");
  unnamed.Line = 3;
  EXPECT_EQ(LocatedMessage(unnamed), "3: Unexpected end of file");

  EInvalidVectorFile noLine("Unexpected end of file");
  noLine.FileName = "robot.smd";
  EXPECT_EQ(LocatedMessage(noLine), "Unexpected end of file");
  EXPECT_EQ(LocatedMessage(std::runtime_error("plain")), "plain");
}
