#include <gtest/gtest.h>

#include <regex>

#include "Platform/VectorLists.h"
#include "support/Tolerance.h"

TEST(VectorLists, AppendGrowsCapacityBySixteenAndLargerCountFillsZeros) {
  TAffineVectorList list;
  EXPECT_EQ(list.Capacity(), 0);
  EXPECT_EQ(list.Add(1, 2, 3), 0);
  EXPECT_EQ(list.Capacity(), 16);
  for (int i = 1; i < 16; ++i) list.Add(1, 1, 1);
  EXPECT_EQ(list.Capacity(), 16);
  EXPECT_EQ(list.Add(9, 9, 9), 16);
  EXPECT_EQ(list.Capacity(), 32);

  TQuaternionList quaternions;
  quaternions.SetCount(2);
  // Zero-filled, not identity quaternions.
  EXPECT_TRUE(BitsEqual(quaternions[1], TQuaternion4f{0, 0, 0, 0}));
  list.SetCount(40);
  EXPECT_TRUE(BitsEqual(list[39], TAffine3f{0, 0, 0}));
  EXPECT_GE(list.Capacity(), 40);
  list.SetCapacity(3);
  EXPECT_EQ(list.Count(), 3);
}

TEST(VectorLists, FindIsBitForBit) {
  TAffineVectorList list;
  list.Add(0, 1, 2);
  list.Add(-0.0f, 1, 2);
  EXPECT_EQ(list.IndexOf({-0.0f, 1, 2}), 1);
  EXPECT_EQ(list.IndexOf({0, 1, 3}), -1);
  EXPECT_EQ(list.FindOrAdd({0, 1, 2}), 0);
  EXPECT_EQ(list.FindOrAdd({5, 5, 5}), 2);
  EXPECT_EQ(list.Count(), 3);

  TTexPointList points;
  points.Add(0.5f, -0.0f);
  EXPECT_EQ(points.IndexOf({0.5f, 0.0f}), -1);
  EXPECT_EQ(points.FindOrAdd({0.5f, -0.0f}), 0);
}

TEST(VectorLists, ElementWiseOperations) {
  TAffineVectorList a, b, r;
  a.Add(0, 0, 0);
  a.Add(2, 4, 6);
  b.Add(10, 0, 0);
  b.Add(2, 4, 10);
  r.Lerp(a, b, 0.25f);
  EXPECT_TRUE(BitsEqual(r[0], TAffine3f{2.5f, 0, 0}));
  EXPECT_TRUE(BitsEqual(r[1], TAffine3f{2, 4, 7}));

  r.Add(a);
  EXPECT_TRUE(BitsEqual(r[1], TAffine3f{4, 8, 13}));
  r.Scale(0.5f);
  EXPECT_TRUE(BitsEqual(r[1], TAffine3f{2, 4, 6.5f}));
  r.Translate({1, 1, 1});
  EXPECT_TRUE(BitsEqual(r[0], TAffine3f{2.25f, 1, 1}));
  EXPECT_TRUE(BitsEqual(r.Sum(), TAffine3f{5.25f, 6, 8.5f}));

  TAffine3f min, max;
  a.GetExtents(min, max);
  EXPECT_TRUE(BitsEqual(min, TAffine3f{0, 0, 0}));
  EXPECT_TRUE(BitsEqual(max, TAffine3f{2, 4, 6}));

  TAffineVectorList normals;
  normals.Add(3, 0, 4);
  normals.Add(0, 0, 0);
  normals.Normalize();
  EXPECT_TRUE(BitsEqual(normals[0], TAffine3f{0.6f, 0, 0.8f}));
  EXPECT_TRUE(BitsEqual(normals[1], TAffine3f{0, 0, 0}));
}

TEST(VectorLists, CountMismatchRaisesTheAssertionError) {
  TAffineVectorList a, b, r;
  a.SetCount(2);
  b.SetCount(3);
  try {
    r.Lerp(a, b, 0.5f);
    FAIL() << "no assertion error";
  } catch (const EAssertionFailed& e) {
    EXPECT_TRUE(
        std::regex_match(e.what(), std::regex(R"(Assertion failure \(Source\\Platform\\VectorLists, line \d+\))")))
        << e.what();
  }
  TQuaternionList q1, q2, q3;
  q1.SetCount(1);
  q2.SetCount(2);
  EXPECT_THROW(q3.Lerp(q1, q2, 0.5f), EAssertionFailed);
  // Adding a longer list is fine; a shorter one is not.
  a.Add(b);
  EXPECT_THROW(b.Add(a), EAssertionFailed);
}

TEST(VectorLists, AngleLerpCopiesAtTheEndsAndInterpolatesBetween) {
  TAffineVectorList a, b, r;
  a.Add(0.1f, 0.2f, 0.3f);
  b.Add(0, 0, cPI / 2);
  r.AngleLerp(a, b, 0);
  EXPECT_TRUE(BitsEqual(r[0], a[0]));
  r.AngleLerp(a, b, 1);
  EXPECT_TRUE(BitsEqual(r[0], b[0]));
  r.AngleLerp(a, a, 0.5f);
  EXPECT_TRUE(BitsEqual(r[0], a[0]));
  r.AngleLerp(a, b, 0.5f);
  EXPECT_TRUE(BitsEqual(r[0], EulerInterpolate(a[0], b[0], 0.5f)));
}

TEST(VectorLists, ArchiveRoundTripAndCorruptCounts) {
  TAffineVectorList list;
  list.Add(1, -0.0f, 3);
  TArchiveWriter writer;
  list.WriteToFiler(writer);
  TAffineVectorList back;
  TArchiveReader reader(writer.Bytes());
  back.ReadFromFiler(reader);
  ASSERT_EQ(back.Count(), 1);
  EXPECT_TRUE(BitsEqual(back[0], list[0]));

  // A count of two billion in a few bytes is refused before anything is allocated.
  TArchiveWriter corrupt;
  corrupt.WriteInteger(2000000000);
  corrupt.WriteSingle(1);
  TArchiveReader corruptReader(corrupt.Bytes());
  EXPECT_THROW(back.ReadFromFiler(corruptReader), EReadError);
}
