#include <gtest/gtest.h>

#include <cmath>

#include "Platform/VectorGeometry.h"
#include "support/Tolerance.h"

namespace {

TMatrix44f EulerMatrix(float rx, float ry, float rz) {
  return MatrixMultiply(MatrixMultiply(CreateRotationMatrixX(rx), CreateRotationMatrixY(ry)),
                        CreateRotationMatrixZ(rz));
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
    EXPECT_TRUE(
        MatricesNear(QuaternionToMatrix(QuaternionFromEuler(r)), EulerMatrix(r.x, r.y, r.z), kRotationTolerance));
  }
}

TEST(VectorGeometry, MatrixToEulerRecoversTheAnglesAlsoAtAQuarterTurnAboutY) {
  // 1.5707964f is π/2 in single precision: its sine rounds to 1, so M02 is exactly ∓1 and the
  // quarter-turn branch must run even though the single cosine is −4.4e-8, not 0. There X and Z
  // turn about the same axis: at +90° the matrix holds rx − rz, at −90° rx + rz, all given to X.
  // The tolerance covers the single-precision sine, cosine and arctangent on the way.
  const float quarter = 1.5707964f;
  struct Case {
    const char* name;
    TAffine3f angles, expected;
  };
  const Case cases[] = {
      {"general", {0.5f, -0.7f, 2.9f}, {0.5f, -0.7f, 2.9f}},
      {"+90 about Y", {0.3f, quarter, 0}, {0.3f, quarter, 0}},
      {"-90 about Y", {0.3f, -quarter, 0}, {0.3f, -quarter, 0}},
      {"+90 about Y with Z", {0.5f, quarter, 0.2f}, {0.3f, quarter, 0}},
      {"-90 about Y with Z", {0.5f, -quarter, 0.2f}, {0.7f, -quarter, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TMatrix44f m = EulerMatrix(c.angles.x, c.angles.y, c.angles.z);
    const TAffine3f back = MatrixToEuler(m);
    EXPECT_TRUE(Near(back, c.expected, 2e-6f));
    EXPECT_TRUE(MatricesNear(EulerMatrix(back.x, back.y, back.z), m, kRotationTolerance));
  }
}

TEST(VectorGeometry, NormalisingAZeroVectorKeepsItZero) {
  EXPECT_TRUE(BitsEqual(VectorNormalize({0, 0, 0}), TAffine3f{0, 0, 0}));
  EXPECT_TRUE(BitsEqual(VectorNormalize({0, -0.0f, 0}), TAffine3f{0, -0.0f, 0}));
  EXPECT_TRUE(BitsEqual(VectorNormalize({0, 0, -4}), TAffine3f{0, 0, -1}));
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

TEST(VectorGeometry, SlerpStartsAtTheFirstQuaternion) {
  // From no turn to 90° about Z: a quarter of the way is 22.5°, three quarters 67.5°, so the
  // results are (0, 0, sin h, cos h) with h = 11.25° and 33.75°. The tolerance covers the
  // single-precision arccosine and sines.
  const TQuaternion4f none{0, 0, 0, 1}, quarterTurn{0, 0, 0.70710677f, 0.70710677f};
  struct Case {
    float t;
    TQuaternion4f expected;
  };
  const Case cases[] = {
      {0.25f, {0, 0, 0.19509032f, 0.98078528f}},
      {0.75f, {0, 0, 0.55557023f, 0.83146961f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    const TQuaternion4f q = QuaternionSlerp(none, quarterTurn, c.t);
    EXPECT_NEAR(q.x, c.expected.x, 1e-6f);
    EXPECT_NEAR(q.y, c.expected.y, 1e-6f);
    EXPECT_NEAR(q.z, c.expected.z, 1e-6f);
    EXPECT_NEAR(q.w, c.expected.w, 1e-6f);
  }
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
  // Midway between the nudged ones is the quarter turn itself: qY(90°) · qX(0.2 rad) =
  // (s·sin 0.1, s·cos 0.1, −s·sin 0.1, s·cos 0.1) with s = √½.
  EXPECT_NEAR(special.x, 0.07059289f, 1e-6f);
  EXPECT_NEAR(special.y, 0.70357419f, 1e-6f);
  EXPECT_NEAR(special.z, -0.07059289f, 1e-6f);
  EXPECT_NEAR(special.w, 0.70357419f, 1e-6f);
  // The same rotation, within the nudge.
  EXPECT_TRUE(MatricesNear(QuaternionToMatrix(special), EulerMatrix(0.2f, y, 0), 1e-4f));
}

TEST(VectorGeometry, EulerInterpolation) {
  // Expected triples worked out by hand; the tolerance covers the single-precision quaternion
  // and matrix steps between the angles.
  struct Case {
    const char* name;
    TAffine3f a, b;
    float t;
    TAffine3f expected;
  };
  const Case cases[] = {
      {"half of 90 about Z", {0, 0, 0}, {0, 0, cPI / 2}, 0.5f, {0, 0, cPI / 4}},
      {"a quarter of 90 about Z", {0, 0, 0}, {0, 0, cPI / 2}, 0.25f, {0, 0, cPI / 8}},
      {"three quarters of 90 about Z", {0, 0, 0}, {0, 0, cPI / 2}, 0.75f, {0, 0, 3 * cPI / 8}},
      {"a quarter from 0.3 towards 90 about Z", {0, 0, 0.3f}, {0, 0, cPI / 2}, 0.25f, {0, 0, 0.61769908f}},
      // Between two axes: the slerp of (√½, 0, 0, √½) and (0, √½, 0, √½) by one half is
      // (1, 1, 0, 2)/√6, whose matrix has M00 2/3, M01 1/3, M02 −2/3, M12 2/3, M22 1/3, so
      // ry = asin(2/3), rx = atan2(2, 1), rz = atan2(1, 2), not the mean of the angles.
      {"between X and Y", {cPI / 2, 0, 0}, {0, cPI / 2, 0}, 0.5f, {1.1071487f, 0.72972766f, 0.46364761f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(Near(EulerInterpolate(c.a, c.b, c.t), c.expected, 2e-6f));
  }
  // Through ±180°, not through 0 (either sign of π is the same turn).
  const TAffine3f across = EulerInterpolate({0, 0, 170 * cPI / 180}, {0, 0, -170 * cPI / 180}, 0.5f);
  EXPECT_NEAR(across.x, 0, 1e-5f);
  EXPECT_NEAR(across.y, 0, 1e-5f);
  EXPECT_NEAR(std::fabs(across.z), cPI, 1e-5f);
  // Bit-equal triples come back unchanged, whatever the amount.
  TAffine3f same{0.1f, -0.0f, 3.0f};
  EXPECT_TRUE(BitsEqual(EulerInterpolate(same, same, 0.5f), same));
}
