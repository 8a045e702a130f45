// ApplyHeapSettings: the huge-page reserve is heap memory that later blocks are carved from.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "Platform/HeapSettings.h"

namespace {

// The flags of the mapping that holds `address`, from /proc/self/smaps ("" when none does).
std::string MappingFlags(const void* address) {
  std::ifstream smaps("/proc/self/smaps");
  const auto target = reinterpret_cast<uintptr_t>(address);
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    uintptr_t from = 0, to = 0;
    char dash = 0;
    std::istringstream range(line);
    if (range >> std::hex >> from >> dash >> to && dash == '-' && line.find(':') > line.find(' ')) {
      inside = from <= target && target < to;
    } else if (inside && line.rfind("VmFlags:", 0) == 0) {
      return line;
    }
  }
  return "";
}

TEST(HeapSettings, LaterBlocksComeFromTheHugePageReserve) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's allocator stands in for the heap";
#endif
  ApplyHeapSettings({.mmapThreshold = 32 << 20, .trimThreshold = 256 << 20, .hugePageReserve = 64 << 20});
  // A block of several huge pages, below the mmap threshold: taken from the reserve, which the
  // heap kept (it lies below the trim threshold) and which is marked for huge pages ("hg").
  void* block = std::malloc(12 << 20);
  ASSERT_NE(block, nullptr);
  const std::string flags = MappingFlags(static_cast<char*>(block) + (6 << 20));
  std::free(block);
  EXPECT_NE(flags.find(" hg"), std::string::npos) << flags;
}

}  // namespace
