// The benchmarks read models under the allocator settings of tolvay-smd: freed memory stays with
// the process for the next allocation instead of going back to the system and coming again as
// fresh pages, and the model lies in huge pages. Without them a benchmark that
// repeats a read pays a page fault per page of every large block on each repetition, which on
// this virtual machine costs more than the reading itself and swings from run to run.
#include "Platform/HeapSettings.h"

namespace {

const bool heapKept = [] {
  ApplyHeapSettings(cModelReaderHeap);
  return true;
}();

}  // namespace
