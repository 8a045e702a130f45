// Which motor mirrors which: the motor that drives the same joint on the other side of the
// model's left-right plane, and whether its value is mirrored about the centre. The figure's
// table is FigureMirrorTable; a user's map gives its own in its rows ("mirror", "mirrorSign").
#pragma once

#include <array>
#include <cstdint>

#include "Motion/Motion.h"

class TMirrorTable {
public:
  // One motor's mirror: Motor -1 for none; Sign +1 copies the value, −1 mirrors it about the
  // centre 127 (v → 254 − v, so 0 ↔ 254 and 127 stays 127, exactly).
  struct TEntry {
    int Motor = -1;
    int Sign = 1;
    bool operator==(const TEntry&) const = default;
  };

  // No motor mirrored.
  TMirrorTable() = default;

  // Motor `a` mirrors to `b` and `b` to `a`, both with `sign` (a == b: a motor on the centre line
  // that a mirror turns the other way, sign −1). Motors outside 0..254 are ignored.
  void Pair(int a, int b, int sign);
  // The motor's mirror, {-1, 1} for none (and for a motor outside 0..254).
  TEntry Of(int motor) const;
  // A value of `motor` as its mirror motor takes it: 254 − v for sign −1, v for +1.
  static double Mirrored(double value, int sign) { return sign < 0 ? cMaxMotionValue - value : value; }
  bool Empty() const;
  bool operator==(const TMirrorTable&) const = default;

private:
  std::array<TEntry, cMotionMotors> FEntries{};
};
