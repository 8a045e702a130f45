// Single-precision vector, matrix and quaternion types and routines.
// Matrices act on row vectors (v' = v · M) with the translation in the fourth row, so
// v · A · B applies A first. Every routine computes in single precision in a fixed
// operation order: the project builds with -ffp-contract=off so results are the same bits
// on every machine.
#pragma once

#include <cstdint>

struct TAffine3f {
  float x = 0, y = 0, z = 0;
  constexpr float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
  constexpr float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
};

struct TVector4f {
  float x = 0, y = 0, z = 0, w = 0;
};

// Imaginary part x, y, z, then the real part w; the identity is (0, 0, 0, 1).
struct TQuaternion4f {
  float x = 0, y = 0, z = 0, w = 1;
};

// Texture coordinate pair.
struct TTexPoint {
  float s = 0, t = 0;
};

// 4 x 4 matrix stored row by row: m[row][column].
struct TMatrix44f {
  float m[4][4] = {};
};

// Bit-for-bit equality: 0.0 and -0.0 differ, a NaN equals the same NaN pattern.
bool SameBits(const TAffine3f& a, const TAffine3f& b);
bool SameBits(const TVector4f& a, const TVector4f& b);
bool SameBits(const TQuaternion4f& a, const TQuaternion4f& b);
bool SameBits(const TTexPoint& a, const TTexPoint& b);

// ---- Affine vectors
TAffine3f VectorAdd(const TAffine3f& a, const TAffine3f& b);
TAffine3f VectorSubtract(const TAffine3f& a, const TAffine3f& b);
TAffine3f VectorScale(const TAffine3f& v, float factor);
TAffine3f VectorLerp(const TAffine3f& a, const TAffine3f& b, float t);  // a + t·(b − a)
float VectorDotProduct(const TAffine3f& a, const TAffine3f& b);
TAffine3f VectorCrossProduct(const TAffine3f& a, const TAffine3f& b);
float VectorLength(const TAffine3f& v);
// Each component divided by the length; a zero vector has no direction and is returned unchanged.
TAffine3f VectorNormalize(const TAffine3f& v);

// ---- Matrices
constexpr TMatrix44f IdentityHmgMatrix{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

// Elementary rotations; cosine and sine are rounded to single before use.
TMatrix44f CreateRotationMatrixX(float angle);
TMatrix44f CreateRotationMatrixY(float angle);
TMatrix44f CreateRotationMatrixZ(float angle);
TMatrix44f CreateTranslationMatrix(const TAffine3f& t);
TMatrix44f CreateScaleMatrix(const TAffine3f& s);
// C = A · B, C[i][j] = Σk A[i][k] · B[k][j], summed with k ascending.
TMatrix44f MatrixMultiply(const TMatrix44f& a, const TMatrix44f& b);
// Determinant by cofactor expansion along the first row.
float MatrixDeterminant(const TMatrix44f& m);
// Adjugate divided by the determinant; the identity when |determinant| < 1e-40.
TMatrix44f MatrixInvert(const TMatrix44f& m);
// (x, y, z, 1) · M without the fourth component.
TAffine3f VectorTransformPoint(const TAffine3f& v, const TMatrix44f& m);
// First three components of (x, y, z, 0) · M.
TAffine3f VectorTransformDirection(const TAffine3f& v, const TMatrix44f& m);
TVector4f VectorTransform(const TVector4f& v, const TMatrix44f& m);

// ---- Quaternions
// Divided by its length when that exceeds 1e-30, otherwise the identity.
TQuaternion4f QuaternionNormalize(const TQuaternion4f& q);
// Hamilton product p · q.
TQuaternion4f QuaternionMultiply(const TQuaternion4f& p, const TQuaternion4f& q);
// Spherical interpolation along the shorter arc, result normalised.
TQuaternion4f QuaternionSlerp(const TQuaternion4f& a, const TQuaternion4f& b, float t);
// Rotation of angleDegrees about a unit axis: (axis · sin h, cos h), h = half the angle in radians.
TQuaternion4f QuaternionFromAngleAxis(float angleDegrees, const TAffine3f& axis);
// Quaternion of Euler angles in radians composed about X, then Y, then Z (qZ · qY · qX),
// with the slerp of two nudged quaternions when the Y angle is ±90°.
TQuaternion4f QuaternionFromEuler(const TAffine3f& radians);
// Rotation matrix of the (normalised) quaternion, fourth row and column of the identity.
TMatrix44f QuaternionToMatrix(const TQuaternion4f& q);
// Euler triple (x, y, z) in radians of a rotation matrix: ry = asin(−M02), and so on. When M02
// is exactly ±1 (Y a quarter turn either way) the whole remaining turn is given to X and rz is 0.
TAffine3f MatrixToEuler(const TMatrix44f& m);
// Euler interpolation: a when a and b are the same bits, else through slerp of quaternions.
TAffine3f EulerInterpolate(const TAffine3f& a, const TAffine3f& b, float t);

constexpr float cPI = 3.14159265358979323846f;
