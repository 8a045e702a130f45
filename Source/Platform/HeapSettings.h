// How the process heap treats large blocks, set once at start by the programs that read models
// and keep them (the viewer, tolvay-smd, the benchmarks).
#pragma once

#include <cstddef>

struct THeapSettings {
  // Blocks at least this large are mapped from the system on their own and unmapped when freed.
  size_t mmapThreshold = 0;
  // Free memory at the top of the heap beyond this goes back to the system.
  size_t trimThreshold = 0;
  // This much heap set aside at once, to be backed by transparent huge pages where the system
  // gives them on request (0: none). A model's tables and indexes then fault in 2 MiB at a time
  // rather than 4 KiB, and their lookups miss the address cache less. Below trimThreshold, or
  // the heap would hand it back at once.
  size_t hugePageReserve = 0;
};

// A program that reads one model and exits (tolvay-smd, and the benchmarks that read as it
// does): freed memory stays for the next allocation, and the model's tables and indexes (up to
// 128 MiB of them, each block below 32 MiB) lie in huge pages.
inline constexpr THeapSettings cModelReaderHeap{
    .mmapThreshold = 32 << 20, .trimThreshold = 256 << 20, .hugePageReserve = 128 << 20};

// Applies the settings; a part the system refuses is left as it was.
void ApplyHeapSettings(const THeapSettings& settings);
