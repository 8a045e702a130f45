// The timeline's rows: limbs read from the words of a motor's description and bone name, and
// the figure's own map grouped as its table says.
#include "MotionRows.h"

#include <gtest/gtest.h>

#include "support/FigureSkeleton.h"
#include "Skeleton/Skeleton.h"

TEST(MotionRows, LimbsComeFromTheWordsOfDescriptionAndBone) {
  struct TCase {
    const char* Description;
    const char* Bone;
    TLimb Limb;
  } const cases[] = {
      {"right arm, upper, about z", "", TLimb::Arms},
      {"bone rt_fr_up_leg, about z", "rt_fr_up_leg", TLimb::Arms},  // the figure's front legs are its arms
      {"bone lt_bk_down_leg, about y", "lt_bk_down_leg", TLimb::Legs},
      {"", "LeftKnee", TLimb::Other},  // one word, not "knee"
      {"", "left_knee", TLimb::Legs},
      {"left hip, about x", "", TLimb::Legs},
      {"upper body, about y", "", TLimb::Body},
      {"figure position X", "", TLimb::Body},
      {"", "neck_pitch", TLimb::Head},
      {"head tilt", "", TLimb::Head},
      {"eyes", "", TLimb::Face},
      {"pupils up/down", "", TLimb::Face},
      {"", "jaw", TLimb::Face},
      {"gripper", "tool0", TLimb::Other},
      {"", "", TLimb::Other},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Description) + " / " + c.Bone);
    EXPECT_EQ(LimbOf(c.Description, c.Bone), c.Limb);
  }
}

// The figure's 25 driven motors (3 drives nothing) in the limbs' order, each limb by motor
// number; a motor the motion sets beyond the map comes last, in "other".
TEST(MotionRows, TheFiguresMapGroupsByLimb) {
  TSkeleton figure;
  BuildFigureSkeleton(figure);
  const TMotorMap map = BuiltInMotorMap(figure);
  std::vector<std::pair<TLimb, int>> rows;
  for (const TMotionRow& row : MotionRows(map, {3, 40})) rows.emplace_back(row.Limb, row.Motor);
  const std::vector<std::pair<TLimb, int>> expected = {
      {TLimb::Arms, 0},  {TLimb::Arms, 1},  {TLimb::Arms, 2},  {TLimb::Arms, 8},  {TLimb::Arms, 9},  {TLimb::Arms, 10},
      {TLimb::Legs, 5},  {TLimb::Legs, 6},  {TLimb::Legs, 7},  {TLimb::Legs, 13}, {TLimb::Legs, 14}, {TLimb::Legs, 15},
      {TLimb::Body, 4},  {TLimb::Body, 11}, {TLimb::Body, 12}, {TLimb::Body, 16}, {TLimb::Body, 17}, {TLimb::Body, 18},
      {TLimb::Body, 19}, {TLimb::Body, 20}, {TLimb::Body, 21}, {TLimb::Face, 22}, {TLimb::Face, 23}, {TLimb::Face, 24},
      {TLimb::Face, 25}, {TLimb::Other, 3}, {TLimb::Other, 40}};
  EXPECT_EQ(rows, expected);
  EXPECT_EQ(MotionRows(map, {40}).back().Name, "motor 40");
}
