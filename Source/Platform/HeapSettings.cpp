#include "Platform/HeapSettings.h"

#include <malloc.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace {

// mallopt takes an int.
int Option(size_t value) { return static_cast<int>(std::min<size_t>(value, std::numeric_limits<int>::max())); }

}  // namespace

void ApplyHeapSettings(const THeapSettings& settings) {
  mallopt(M_TRIM_THRESHOLD, Option(settings.trimThreshold));
  const size_t reserve = settings.hugePageReserve;
  if (reserve > 0 && reserve < settings.trimThreshold) {
    // One block of the reserve's size from the heap itself (not mapped on its own), marked for
    // huge pages and freed: it stays at the heap's top, untouched, for the blocks to come.
    mallopt(M_MMAP_THRESHOLD, Option(std::max(settings.mmapThreshold, 2 * reserve)));
    if (void* block = std::malloc(reserve)) {
      constexpr uintptr_t cHugePage = uintptr_t{2} << 20;
      const auto start = reinterpret_cast<uintptr_t>(block);
      const uintptr_t from = (start + cHugePage - 1) & ~(cHugePage - 1), to = (start + reserve) & ~(cHugePage - 1);
      if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
      std::free(block);
    }
  }
  mallopt(M_MMAP_THRESHOLD, Option(settings.mmapThreshold));
}
