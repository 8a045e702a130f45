#include "Motion/MotionMirror.h"

#include <algorithm>

namespace {

bool InRange(int motor) { return motor >= 0 && motor < cMotionMotors; }

}  // namespace

void TMirrorTable::Pair(int a, int b, int sign) {
  if (!InRange(a) || !InRange(b)) return;
  const int s = sign < 0 ? -1 : 1;
  FEntries[static_cast<std::size_t>(a)] = {b, s};
  FEntries[static_cast<std::size_t>(b)] = {a, s};
}

TMirrorTable::TEntry TMirrorTable::Of(int motor) const {
  return InRange(motor) ? FEntries[static_cast<std::size_t>(motor)] : TEntry{};
}

bool TMirrorTable::Empty() const {
  return std::all_of(FEntries.begin(), FEntries.end(), [](const TEntry& entry) { return entry.Motor < 0; });
}
