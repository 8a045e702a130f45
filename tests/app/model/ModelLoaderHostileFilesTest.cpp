// The hostile files through the viewer's load (the real program on the X server): each ends
// with its exit status and message, well within a time limit and a memory bound.
#include "AppTest.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/HostileFiles.h"

namespace {

// The viewer's own floor (Qt, the GL driver) is larger than a tool's; sanitizers take about
// three times the memory.
#if defined(__SANITIZE_ADDRESS__)
constexpr THostileBounds cBounds{120, std::uint64_t{1536} << 20, 64};
#else
constexpr THostileBounds cBounds{120, std::uint64_t{400} << 20, 32};
#endif

TEST(HostileFilesViewer, TheLoadEndsEachWithItsStatusAndMessageWithinBounds) {
  TOLVAY_REQUIRE_X_DISPLAY();
  ExpectHostileOutcomes(
      TOLVAY_PATH,
      [](const THostileFile& file) {
        return std::vector<std::string>{"--model", file.Model, "--quit-after", "0.2"};
      },
      &THostileFile::Viewer, cBounds);
}

}  // namespace
