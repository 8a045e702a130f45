// ParallelFor: every index runs exactly once, in pieces of the grain, on the calling thread and
// the helpers; a call made while another is shared out runs on its own thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "Platform/ParallelFor.h"

namespace {

struct TPiece {
  size_t begin, end;
};

// The pieces body saw (in any order), sorted.
std::vector<TPiece> PiecesOf(size_t count, size_t grain) {
  std::mutex mutex;
  std::vector<TPiece> pieces;
  ParallelFor(count, grain, [&](size_t begin, size_t end) {
    std::lock_guard lock(mutex);
    pieces.push_back({begin, end});
  });
  std::sort(pieces.begin(), pieces.end(), [](const TPiece& a, const TPiece& b) { return a.begin < b.begin; });
  return pieces;
}

TEST(ParallelFor, PiecesCoverTheRangeOnceInGrainSteps) {
  struct Case {
    size_t count, grain;
  };
  // Empty, one short piece, exact multiples, a short last piece, a grain of 0 (taken as 1).
  const Case cases[] = {{0, 4}, {3, 4}, {4, 4}, {16, 4}, {17, 4}, {100000, 16384}, {5, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " by " << c.grain);
    const std::vector<TPiece> pieces = PiecesOf(c.count, c.grain);
    const size_t grain = std::max<size_t>(c.grain, 1);
    ASSERT_EQ(pieces.size(), (c.count + grain - 1) / grain);
    size_t next = 0;
    for (const TPiece& piece : pieces) {
      EXPECT_EQ(piece.begin, next);
      EXPECT_EQ(piece.end, std::min(c.count, next + grain));
      next = piece.end;
    }
    EXPECT_EQ(next, c.count);
  }
}

TEST(ParallelFor, HelpersTakePiecesWhenTheProcessorHasThem) {
  std::mutex mutex;
  std::set<std::thread::id> threads;
  std::atomic<size_t> done{0};
  // Pieces long enough that a woken helper finds some left.
  ParallelFor(40, 1, [&](size_t, size_t) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::lock_guard lock(mutex);
    threads.insert(std::this_thread::get_id());
    ++done;
  });
  EXPECT_EQ(done.load(), 40u);
  EXPECT_TRUE(threads.count(std::this_thread::get_id()));
  EXPECT_EQ(threads.size() > 1, ParallelForHelperCount() > 0);
  EXPECT_LE(threads.size(), ParallelForHelperCount() + 1);
}

TEST(ParallelFor, CallsWhileAnotherIsSharedOutRunAndFinish) {
  // A call from inside a piece, and calls from two threads at once: each covers its own range
  // exactly once and none waits for the other forever.
  std::vector<std::atomic<int>> outer(64), inner(64 * 32);
  ParallelFor(outer.size(), 1, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      ++outer[i];
      ParallelFor(32, 4, [&](size_t b, size_t e) {
        for (size_t j = b; j < e; ++j) ++inner[i * 32 + j];
      });
    }
  });
  std::vector<std::atomic<int>> first(100000), second(100000);
  auto fill = [](std::vector<std::atomic<int>>& counts) {
    for (int round = 0; round < 20; ++round) {
      ParallelFor(counts.size(), 1000, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) ++counts[i];
      });
    }
  };
  std::thread other([&] { fill(second); });
  fill(first);
  other.join();
  for (const auto& count : outer) EXPECT_EQ(count.load(), 1);
  for (const auto& count : inner) ASSERT_EQ(count.load(), 1);
  for (const auto& count : first) ASSERT_EQ(count.load(), 20);
  for (const auto& count : second) ASSERT_EQ(count.load(), 20);
}

}  // namespace
