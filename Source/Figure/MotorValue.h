// Motor values with a fraction, as the servo port's pulse widths and ramps give them
// (127 + 127 × (pw − neutral) / range). Today's mappings extended to fractions: a whole value
// takes exactly the path and gives exactly the bits of the integer commands.
#pragma once

#include <cstdint>

class TMotorMap;
class TMotorTarget;

// (v − 127) / 128 × π/2 in double, rounded to single; for a whole v the bits of
// MotorValueToAngle(v).
float FractionalMotorValueToAngle(double value);

// Whether the value is whole and fits 32 bits (then it is carried out as an integer command).
bool IsWholeMotorValue(double value);

// Carries out a motor value through the map (or the figure's table when `map` is null):
// whole values through HandleMotorCommand; otherwise joints take the fractional angle (with
// the factor as JointAngle applies it), positions unitsPerStep × (v − 127) rounded to single,
// and face numbers the value rounded to the nearest whole one (ties to even). Failures
// propagate.
void HandleMotorValue(const TMotorMap* map, std::uint32_t motor, double value, TMotorTarget& target);
