// The hostile files through tolvay-smd info: each ends with its exit status and message, well
// within a time limit and a memory bound.
#include <gtest/gtest.h>

#include "support/HostileFiles.h"

namespace {

// Sanitizers take about three times the memory.
#if defined(__SANITIZE_ADDRESS__)
constexpr THostileBounds cBounds{120, std::uint64_t{768} << 20, 48};
#else
constexpr THostileBounds cBounds{120, std::uint64_t{160} << 20, 16};
#endif

TEST(HostileFiles, InfoEndsEachWithItsStatusAndMessageWithinBounds) {
  ExpectHostileOutcomes(
      TOLVAY_SMD_PATH,
      [](const THostileFile& file) {
        return std::vector<std::string>{"info", file.Model, "--textures"};
      },
      &THostileFile::Info, cBounds);
}

}  // namespace
