#include <gtest/gtest.h>

#include "Platform/VectorLists.h"
#include "Mesh/VectorListIndex.h"

TEST(VectorListIndex, FirstIndexOfTheSameBits) {
  TTexPointList list;
  TVectorListIndex index(list);
  EXPECT_EQ(index.FindOrAdd(list, {0.5f, 0.25f}), 0);
  EXPECT_EQ(index.FindOrAdd(list, {0.0f, 1.0f}), 1);
  EXPECT_EQ(index.FindOrAdd(list, {0.5f, 0.25f}), 0);
  EXPECT_EQ(index.FindOrAdd(list, {-0.0f, 1.0f}), 2);  // -0 is another value bit for bit
  EXPECT_EQ(list.Count(), 3);
  // Duplicates appended behind the index's back: the first index still answers.
  list.Add(0.5f, 0.25f);
  list.Add(7.0f, 7.0f);
  list.Add(7.0f, 7.0f);
  EXPECT_EQ(index.IndexOf({0.5f, 0.25f}), 0);
  EXPECT_EQ(index.IndexOf({7.0f, 7.0f}), 4);
  EXPECT_EQ(index.IndexOf({8.0f, 7.0f}), -1);
}

TEST(VectorListIndex, FollowsAListThatShrankOrWasEditedAndReset) {
  TAffineVectorList list;
  TVectorListIndex index(list);
  for (int i = 0; i < 5; ++i) list.Add(static_cast<float>(i), 0, 0);
  EXPECT_EQ(index.IndexOf({3, 0, 0}), 3);
  list.SetCount(2);
  EXPECT_EQ(index.IndexOf({3, 0, 0}), -1);
  list.Add(3, 0, 0);
  EXPECT_EQ(index.IndexOf({3, 0, 0}), 2);
  list[0] = {9, 9, 9};  // an edit in place needs a reset
  index.Reset();
  EXPECT_EQ(index.IndexOf({9, 9, 9}), 0);
  EXPECT_EQ(index.IndexOf({0, 0, 0}), -1);
}
