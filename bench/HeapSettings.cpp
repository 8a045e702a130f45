// The benchmarks read models under the allocator settings of the programs that read them
// (tolvay-smd, tolvay): freed memory stays with the process for the next allocation instead of
// going back to the system and coming again as fresh pages. Without them a benchmark that
// repeats a read pays a page fault per page of every large block on each repetition, which on
// this virtual machine costs more than the reading itself and swings from run to run.
#include "Platform/HeapSettings.h"

namespace {

const bool heapKept = [] {
  ApplyHeapSettings({.mmapThreshold = 32 << 20, .trimThreshold = 256 << 20, .hugePageReserve = 128 << 20});
  return true;
}();

}  // namespace
