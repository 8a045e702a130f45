#include <gtest/gtest.h>

#include <cmath>

#include "Platform/VectorGeometry.h"
#include "support/Tolerance.h"

namespace {

TMatrix44f EulerMatrix(float rx, float ry, float rz) {
  return MatrixMultiply(MatrixMultiply(CreateRotationMatrixX(rx), CreateRotationMatrixY(ry)), CreateRotationMatrixZ(rz));
}

// Tolerance for comparing two single-precision rotation matrices reached by different routes.
constexpr float kRotationTolerance = 2e-6f;

::testing::AssertionResult MatricesNear(const TMatrix44f& a, const TMatrix44f& b, float tolerance) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      if (!(std::fabs(a.m[i][j] - b.m[i][j]) <= tolerance))
        return ::testing::AssertionFailure() << "[" << i << "][" << j << "] " << a.m[i][j] << " vs " << b.m[i][j];
  return ::testing::AssertionSuccess();
}

}  // namespace

TEST(VectorGeometry, ElementaryRotationsUseSingleRoundedCosineAndSine) {
  const float a = 0.7f;
  const float c = static_cast<float>(std::cos(0.7f)), s = static_cast<float>(std::sin(0.7f));
  TMatrix44f x{{{1, 0, 0, 0}, {0, c, s, 0}, {0, -s, c, 0}, {0, 0, 0, 1}}};
  TMatrix44f y{{{c, 0, -s, 0}, {0, 1, 0, 0}, {s, 0, c, 0}, {0, 0, 0, 1}}};
  TMatrix44f z{{{c, s, 0, 0}, {-s, c, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  EXPECT_TRUE(MatrixBitsEqual(CreateRotationMatrixX(a), x));
  EXPECT_TRUE(MatrixBitsEqual(CreateRotationMatrixY(a), y));
  EXPECT_TRUE(MatrixBitsEqual(CreateRotationMatrixZ(a), z));
}

TEST(VectorGeometry, RowVectorsComposeLeftToRight) {
  // A quarter turn about Z takes the X axis to the Y axis; then a translation moves it.
  TMatrix44f m = MatrixMultiply(CreateRotationMatrixZ(cPI / 2), CreateTranslationMatrix({10, 0, 0}));
  EXPECT_TRUE(Near(VectorTransformPoint({1, 0, 0}, m), {10, 1, 0}, 1e-6f));
  EXPECT_TRUE(Near(VectorTransformDirection({1, 0, 0}, m), {0, 1, 0}, 1e-6f));
}

TEST(VectorGeometry, InverseUndoesTheTransformAndFallsBackToIdentityWhenSingular) {
  TMatrix44f m = MatrixMultiply(EulerMatrix(0.3f, -1.1f, 2.0f), CreateTranslationMatrix({4, -5, 6}));
  TMatrix44f product = MatrixMultiply(m, MatrixInvert(m));
  EXPECT_TRUE(MatricesNear(product, IdentityHmgMatrix, 1e-5f));

  TMatrix44f singular = CreateScaleMatrix({1, 0, 1});
  EXPECT_TRUE(MatrixBitsEqual(MatrixInvert(singular), IdentityHmgMatrix));
  // A determinant of 1e-42 is below the 1e-40 limit; 1e-39 is above it.
  EXPECT_TRUE(MatrixBitsEqual(MatrixInvert(CreateScaleMatrix({1e-14f, 1e-14f, 1e-14f})), IdentityHmgMatrix));
  EXPECT_FALSE(MatrixBitsEqual(MatrixInvert(CreateScaleMatrix({1e-13f, 1e-13f, 1e-13f})), IdentityHmgMatrix));
}

TEST(VectorGeometry, EulerMatrixEqualsQuaternionMatrixOfZYXProduct) {
  const TAffine3f cases[] = {{0.3f, -0.4f, 1.2f}, {1.570796f, 1.570796f, 0}, {-2.5f, 0.1f, 3.0f}, {0, 0, cPI / 2}};
  for (const TAffine3f& r : cases) {
    SCOPED_TRACE(::testing::Message() << r.x << " " << r.y << " " << r.z);
    EXPECT_TRUE(MatricesNear(QuaternionToMatrix(QuaternionFromEuler(r)), EulerMatrix(r.x, r.y, r.z), kRotationTolerance));
  }
}

TEST(VectorGeometry, MatrixToEulerRecoversPrincipalAngles) {
  const TAffine3f r{0.5f, -0.7f, 2.9f};
  TAffine3f back = MatrixToEuler(EulerMatrix(r.x, r.y, r.z));
  EXPECT_TRUE(Near(back, r, 1e-5f));
}

TEST(VectorGeometry, QuaternionNormalisationOfZeroGivesIdentity) {
  EXPECT_TRUE(BitsEqual(QuaternionNormalize({0, 0, 0, 0}), TQuaternion4f{0, 0, 0, 1}));
  EXPECT_TRUE(MatrixBitsEqual(QuaternionToMatrix({0, 0, 0, 0}), IdentityHmgMatrix));
}

TEST(VectorGeometry, HamiltonProductFollowsTheStatedComponents) {
  TQuaternion4f p{1, 2, 3, 4}, q{5, 6, 7, 8};
  TQuaternion4f r = QuaternionMultiply(p, q);
  EXPECT_EQ(r.x, 4 * 5 + 1 * 8 + 2 * 7 - 3 * 6);
  EXPECT_EQ(r.y, 4 * 6 + 2 * 8 + 3 * 5 - 1 * 7);
  EXPECT_EQ(r.z, 4 * 7 + 3 * 8 + 1 * 6 - 2 * 5);
  EXPECT_EQ(r.w, 4 * 8 - 1 * 5 - 2 * 6 - 3 * 7);
}

TEST(VectorGeometry, SlerpTakesTheShorterArc) {
  // 170° and -170° about Z meet at 180°, not at 0°.
  TQuaternion4f a = QuaternionFromAngleAxis(170, {0, 0, 1}), b = QuaternionFromAngleAxis(-170, {0, 0, 1});
  TQuaternion4f mid = QuaternionSlerp(a, b, 0.5f);
  EXPECT_NEAR(std::fabs(mid.z), 1.0f, 1e-6f);
  EXPECT_NEAR(mid.w, 0.0f, 1e-6f);
  // Identical quaternions take the linear branch and stay put.
  EXPECT_TRUE(BitsEqual(QuaternionSlerp(a, a, 0.3f), QuaternionNormalize(a)));
}

TEST(VectorGeometry, NinetyDegreesAboutYUsesTheNudgedMidpoint) {
  // 1.5707964f is π/2 in single precision and converts to exactly 90 degrees.
  const float y = 1.5707964f;
  ASSERT_EQ(y * 57.29578f, 90.0f);
  TQuaternion4f special = QuaternionFromEuler({0.2f, y, 0});
  TQuaternion4f expected =
      QuaternionSlerp(QuaternionMultiply(QuaternionFromAngleAxis(0, {0, 0, 1}),
                                         QuaternionMultiply(QuaternionFromAngleAxis(90.0f - 0.001f, {0, 1, 0}),
                                                            QuaternionFromAngleAxis(0.2f * 57.29578f, {1, 0, 0}))),
                      QuaternionMultiply(QuaternionFromAngleAxis(0, {0, 0, 1}),
                                         QuaternionMultiply(QuaternionFromAngleAxis(90.0f + 0.001f, {0, 1, 0}),
                                                            QuaternionFromAngleAxis(0.2f * 57.29578f, {1, 0, 0}))),
                      0.5f);
  EXPECT_TRUE(BitsEqual(special, expected));
  // The same rotation, within the nudge.
  EXPECT_TRUE(MatricesNear(QuaternionToMatrix(special), EulerMatrix(0.2f, y, 0), 1e-4f));
}

TEST(VectorGeometry, EulerInterpolation) {
  struct Case {
    TAffine3f a, b;
    float t;
    TAffine3f expected;
  };
  const Case cases[] = {
      {{0, 0, 0}, {0, 0, cPI / 2}, 0.5f, {0, 0, cPI / 4}},
      // Through ±180°, not through 0.
      {{0, 0, 170 * cPI / 180}, {0, 0, -170 * cPI / 180}, 0.5f, {0, 0, cPI}},
  };
  for (const Case& c : cases) {
    TAffine3f r = EulerInterpolate(c.a, c.b, c.t);
    SCOPED_TRACE(::testing::Message() << r.x << " " << r.y << " " << r.z);
    EXPECT_NEAR(r.x, c.expected.x, 1e-5f);
    EXPECT_NEAR(r.y, c.expected.y, 1e-5f);
    EXPECT_NEAR(std::fabs(r.z), std::fabs(c.expected.z), 1e-5f);
  }
  // Bit-equal triples come back unchanged, whatever the amount.
  TAffine3f same{0.1f, -0.0f, 3.0f};
  EXPECT_TRUE(BitsEqual(EulerInterpolate(same, same, 0.5f), same));
  // Between two different axes the result is the slerped rotation, not the mean of the angles.
  TAffine3f mixed = EulerInterpolate({cPI / 2, 0, 0}, {0, cPI / 2, 0}, 0.5f);
  TQuaternion4f q = QuaternionSlerp(QuaternionFromEuler({cPI / 2, 0, 0}), QuaternionFromEuler({0, cPI / 2, 0}), 0.5f);
  EXPECT_TRUE(MatricesNear(EulerMatrix(mixed.x, mixed.y, mixed.z), QuaternionToMatrix(q), kRotationTolerance));
  EXPECT_FALSE(Near(mixed, {cPI / 4, cPI / 4, 0}, 1e-3f));
}
