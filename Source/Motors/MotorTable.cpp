#include "Motors/MotorTable.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>

namespace {

// v − 127 without overflow: the 64-bit difference keeps every mapping linear in v.
std::int64_t Offset(std::int32_t value) { return static_cast<std::int64_t>(value) - 127; }

// The product rounded to single, then to an integer with ties to even.
std::int32_t RoundProduct(double product) { return RoundTiesToEven(static_cast<float>(product)); }

// |v − 127| / 32 rounded: the step shared by the eye and mouth numbers.
std::int32_t FaceStep(std::int32_t value) {
  return RoundProduct(static_cast<double>(std::llabs(Offset(value))) * 0.03125);
}

}  // namespace

const TMotorEntry* FindMotor(std::uint32_t motor) {
  return motor < static_cast<std::uint32_t>(cMotorCount) ? &MotorTable[motor] : nullptr;
}

const char* MotorDescription(std::uint32_t motor) {
  static constexpr std::array<const char*, cMotorCount> descriptions = {"right arm, lower, about y",
                                                                        "right arm, upper, about z",
                                                                        "right arm, shoulder, about x",
                                                                        "unused",
                                                                        "upper body, about y",
                                                                        "right leg, lower, about y",
                                                                        "right leg, upper, about z",
                                                                        "right leg, hip, about x",
                                                                        "left arm, lower, about y",
                                                                        "left arm, upper, about z",
                                                                        "left arm, shoulder, about x",
                                                                        "upper body, about z",
                                                                        "upper body, about x",
                                                                        "left leg, lower, about y",
                                                                        "left leg, upper, about z",
                                                                        "left leg, hip, about x",
                                                                        "figure position X",
                                                                        "figure position Y",
                                                                        "figure position Z",
                                                                        "whole figure, about x",
                                                                        "whole figure, about y",
                                                                        "whole figure, about z",
                                                                        "pupils left/right",
                                                                        "pupils up/down",
                                                                        "eyes",
                                                                        "mouth"};
  return motor < static_cast<std::uint32_t>(cMotorCount) ? descriptions[motor] : "unused";
}

TMotorMirror FigureMotorMirror(std::uint32_t motor) {
  // Worked out on the figure's skeleton: each sign makes the mirrored bone's turn in model space
  // the reflection of the original's across the plane x = 0.
  static constexpr std::array<TMotorMirror, cMotorCount> mirrors = {{
      {8, -1},  {9, +1},  {10, -1}, {-1, 1},   // 0..3
      {4, -1},  {13, -1}, {14, -1}, {15, -1},  // 4..7
      {0, -1},  {1, +1},  {2, -1},  {11, -1},  // 8..11
      {-1, 1},  {5, -1},  {6, -1},  {7, -1},   // 12..15
      {16, -1}, {-1, 1},  {-1, 1},  {-1, 1},   // 16..19
      {20, -1}, {21, -1}, {22, -1}, {-1, 1},   // 20..23
      {-1, 1},  {-1, 1},                       // 24, 25
  }};
  return motor < static_cast<std::uint32_t>(cMotorCount) ? mirrors[motor] : TMotorMirror{};
}

float MotorValueToAngle(double value) {
  constexpr double halfPi = std::numbers::pi / 2;
  return static_cast<float>((value - 127) / 128.0 * halfPi);
}

float JointAngle(int factor, double value) {
  float angle = MotorValueToAngle(value);
  if (factor < 0) angle = -angle;
  if (factor == 2 || factor == -2) angle = angle * 2.0f;
  return angle;
}

float MotorValueToPosition(std::int32_t value) { return static_cast<float>(2 * Offset(value)); }

std::int32_t RoundTiesToEven(float value) {
  if (std::isnan(value)) return 0;
  // Both limits are exact in single precision (±2^31); 2^31 itself is one past the largest int.
  if (value >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
  if (value <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  const float below = std::floor(value);
  const float fraction = value - below;  // exact: both share the exponent or the value is whole
  auto result = static_cast<std::int64_t>(below);
  if (fraction > 0.5f || (fraction == 0.5f && (result & 1) != 0)) ++result;
  if (result > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(result);
}

std::int32_t PupilShiftXFromValue(std::int32_t value) {
  return RoundProduct(static_cast<double>(Offset(value)) * 0.11);
}

std::int32_t PupilShiftYFromValue(std::int32_t value) {
  return RoundProduct(static_cast<double>(Offset(value)) * 0.19);
}

// |v − 127| / 32 stays below 2^26, so these never leave the 32-bit range.
std::int32_t EyeNumberFromValue(std::int32_t value) { return 5 - FaceStep(value); }

std::int32_t MouthNumberFromValue(std::int32_t value) { return FaceStep(value) + 1; }
