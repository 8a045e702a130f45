// Comparison helpers shared by the tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "Platform/VectorGeometry.h"

// Bit-for-bit equality of two values (0.0 and -0.0 differ).
template <class T>
::testing::AssertionResult BitsEqual(const T& a, const T& b) {
  if (std::memcmp(&a, &b, sizeof(T)) == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "values differ in their bits";
}

inline ::testing::AssertionResult MatrixBitsEqual(const TMatrix44f& a, const TMatrix44f& b) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      if (std::memcmp(&a.m[i][j], &b.m[i][j], sizeof(float)) != 0)
        return ::testing::AssertionFailure()
               << "element [" << i << "][" << j << "]: " << a.m[i][j] << " vs " << b.m[i][j];
  return ::testing::AssertionSuccess();
}

// Vectors within an absolute tolerance per component.
inline ::testing::AssertionResult Near(const TAffine3f& a, const TAffine3f& b, float tolerance) {
  for (int k = 0; k < 3; ++k)
    if (!(std::abs(a[k] - b[k]) <= tolerance))
      return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", " << b.y
                                           << ", " << b.z << ") beyond " << tolerance;
  return ::testing::AssertionSuccess();
}
