#include "Platform/VectorGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

template <class T>
bool SameBytes(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

constexpr float cDegToRad = 0.017453292519943295f;  // π / 180
constexpr float cRadToDeg = 57.29578f;

float RoundedCos(float a) { return static_cast<float>(std::cos(static_cast<double>(a))); }
float RoundedSin(float a) { return static_cast<float>(std::sin(static_cast<double>(a))); }

// Determinant of the 3 x 3 matrix with rows (a1 a2 a3), (b1 b2 b3), (c1 c2 c3).
float Determinant3(float a1, float a2, float a3, float b1, float b2, float b3, float c1, float c2, float c3) {
  return a1 * (b2 * c3 - b3 * c2) - b1 * (a2 * c3 - a3 * c2) + c1 * (a2 * b3 - a3 * b2);
}

// Determinant of the minor of m without the given row and column.
float Minor(const TMatrix44f& m, int row, int column) {
  float e[9];
  int n = 0;
  for (int i = 0; i < 4; ++i) {
    if (i == row) continue;
    for (int j = 0; j < 4; ++j) {
      if (j != column) e[n++] = m.m[i][j];
    }
  }
  return Determinant3(e[0], e[1], e[2], e[3], e[4], e[5], e[6], e[7], e[8]);
}

float Dot4(const TQuaternion4f& a, const TQuaternion4f& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

// Wraps degrees into −180 to 180.
float WrapDegrees(float angle) {
  float wrapped = std::fmod(angle + 180.0f, 360.0f);
  if (wrapped < 0) wrapped += 360.0f;
  return wrapped - 180.0f;
}

TQuaternion4f QuaternionFromEulerDegrees(float x, float y, float z) {
  TQuaternion4f qx = QuaternionFromAngleAxis(x, {1, 0, 0});
  TQuaternion4f qy = QuaternionFromAngleAxis(y, {0, 1, 0});
  TQuaternion4f qz = QuaternionFromAngleAxis(z, {0, 0, 1});
  return QuaternionMultiply(qz, QuaternionMultiply(qy, qx));
}

}  // namespace

bool SameBits(const TAffine3f& a, const TAffine3f& b) { return SameBytes(a, b); }
bool SameBits(const TVector4f& a, const TVector4f& b) { return SameBytes(a, b); }
bool SameBits(const TQuaternion4f& a, const TQuaternion4f& b) { return SameBytes(a, b); }
bool SameBits(const TTexPoint& a, const TTexPoint& b) { return SameBytes(a, b); }

TAffine3f VectorAdd(const TAffine3f& a, const TAffine3f& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
TAffine3f VectorSubtract(const TAffine3f& a, const TAffine3f& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
TAffine3f VectorScale(const TAffine3f& v, float f) { return {v.x * f, v.y * f, v.z * f}; }

TAffine3f VectorLerp(const TAffine3f& a, const TAffine3f& b, float t) {
  return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)};
}

float VectorDotProduct(const TAffine3f& a, const TAffine3f& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

TAffine3f VectorCrossProduct(const TAffine3f& a, const TAffine3f& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float VectorLength(const TAffine3f& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

TAffine3f VectorNormalize(const TAffine3f& v) {
  float length = VectorLength(v);
  if (length == 0) return v;  // a zero vector has no direction: keep it rather than make NaNs
  return {v.x / length, v.y / length, v.z / length};
}

TMatrix44f CreateRotationMatrixX(float angle) {
  float c = RoundedCos(angle), s = RoundedSin(angle);
  return {{{1, 0, 0, 0}, {0, c, s, 0}, {0, -s, c, 0}, {0, 0, 0, 1}}};
}

TMatrix44f CreateRotationMatrixY(float angle) {
  float c = RoundedCos(angle), s = RoundedSin(angle);
  return {{{c, 0, -s, 0}, {0, 1, 0, 0}, {s, 0, c, 0}, {0, 0, 0, 1}}};
}

TMatrix44f CreateRotationMatrixZ(float angle) {
  float c = RoundedCos(angle), s = RoundedSin(angle);
  return {{{c, s, 0, 0}, {-s, c, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
}

TMatrix44f CreateTranslationMatrix(const TAffine3f& t) {
  TMatrix44f m = IdentityHmgMatrix;
  m.m[3][0] = t.x;
  m.m[3][1] = t.y;
  m.m[3][2] = t.z;
  return m;
}

TMatrix44f CreateScaleMatrix(const TAffine3f& s) {
  TMatrix44f m = IdentityHmgMatrix;
  m.m[0][0] = s.x;
  m.m[1][1] = s.y;
  m.m[2][2] = s.z;
  return m;
}

TMatrix44f MatrixMultiply(const TMatrix44f& a, const TMatrix44f& b) {
  TMatrix44f c;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      c.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
    }
  }
  return c;
}

float MatrixDeterminant(const TMatrix44f& m) {
  return m.m[0][0] * Minor(m, 0, 0) - m.m[0][1] * Minor(m, 0, 1) + m.m[0][2] * Minor(m, 0, 2) -
         m.m[0][3] * Minor(m, 0, 3);
}

TMatrix44f MatrixInvert(const TMatrix44f& m) {
  float det = MatrixDeterminant(m);
  if (std::fabs(det) < 1e-40f) return IdentityHmgMatrix;
  TMatrix44f inverse;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      float cofactor = Minor(m, j, i);  // transposed: the adjugate
      if ((i + j) % 2 != 0) cofactor = -cofactor;
      inverse.m[i][j] = cofactor / det;
    }
  }
  return inverse;
}

TAffine3f VectorTransformPoint(const TAffine3f& v, const TMatrix44f& m) {
  return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0] + m.m[3][0],
          v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1] + m.m[3][1],
          v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2] + m.m[3][2]};
}

TAffine3f VectorTransformDirection(const TAffine3f& v, const TMatrix44f& m) {
  return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0], v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
          v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]};
}

TVector4f VectorTransform(const TVector4f& v, const TMatrix44f& m) {
  float r[4];
  for (int j = 0; j < 4; ++j) r[j] = v.x * m.m[0][j] + v.y * m.m[1][j] + v.z * m.m[2][j] + v.w * m.m[3][j];
  return {r[0], r[1], r[2], r[3]};
}

TQuaternion4f QuaternionNormalize(const TQuaternion4f& q) {
  float length = std::sqrt(Dot4(q, q));
  if (length > 1e-30f) return {q.x / length, q.y / length, q.z / length, q.w / length};
  return {};
}

TQuaternion4f QuaternionMultiply(const TQuaternion4f& p, const TQuaternion4f& q) {
  return {p.w * q.x + p.x * q.w + p.y * q.z - p.z * q.y, p.w * q.y + p.y * q.w + p.z * q.x - p.x * q.z,
          p.w * q.z + p.z * q.w + p.x * q.y - p.y * q.x, p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z};
}

TQuaternion4f QuaternionSlerp(const TQuaternion4f& a, const TQuaternion4f& source, float t) {
  TQuaternion4f b = source;
  float d = Dot4(a, b);
  if (d < 0) {
    b = {-b.x, -b.y, -b.z, -b.w};
    d = -d;
  }
  float k1, k2;
  if (1.0f - d > 1e-30f) {
    float omega = std::acos(d);
    float s = std::sin(omega);
    k1 = std::sin((1.0f - t) * omega) / s;
    k2 = std::sin(t * omega) / s;
  } else {
    k1 = 1.0f - t;
    k2 = t;
  }
  return QuaternionNormalize({k1 * a.x + k2 * b.x, k1 * a.y + k2 * b.y, k1 * a.z + k2 * b.z, k1 * a.w + k2 * b.w});
}

TQuaternion4f QuaternionFromAngleAxis(float angleDegrees, const TAffine3f& axis) {
  float half = angleDegrees * 0.5f * cDegToRad;
  float s = std::sin(half);
  return {axis.x * s, axis.y * s, axis.z * s, std::cos(half)};
}

TQuaternion4f QuaternionFromEuler(const TAffine3f& radians) {
  float x = radians.x * cRadToDeg, y = radians.y * cRadToDeg, z = radians.z * cRadToDeg;
  float wrappedY = WrapDegrees(y);
  // At ±90° about Y the Euler triple is degenerate (gimbal lock): use the midpoint of two
  // quaternions nudged a thousandth of a degree either side.
  if (std::fabs(wrappedY - 90.0f) < 1e-30f || std::fabs(wrappedY + 90.0f) < 1e-30f) {
    return QuaternionSlerp(QuaternionFromEulerDegrees(x, y - 0.001f, z), QuaternionFromEulerDegrees(x, y + 0.001f, z),
                           0.5f);
  }
  return QuaternionFromEulerDegrees(x, y, z);
}

TMatrix44f QuaternionToMatrix(const TQuaternion4f& source) {
  TQuaternion4f q = QuaternionNormalize(source);
  float x = q.x, y = q.y, z = q.z, w = q.w;
  TMatrix44f m = IdentityHmgMatrix;
  m.m[0][0] = 1 - 2 * (y * y + z * z);
  m.m[0][1] = 2 * (x * y + z * w);
  m.m[0][2] = 2 * (x * z - y * w);
  m.m[1][0] = 2 * (x * y - z * w);
  m.m[1][1] = 1 - 2 * (x * x + z * z);
  m.m[1][2] = 2 * (y * z + x * w);
  m.m[2][0] = 2 * (x * z + y * w);
  m.m[2][1] = 2 * (y * z - x * w);
  m.m[2][2] = 1 - 2 * (x * x + y * y);
  return m;
}

TAffine3f MatrixToEuler(const TMatrix44f& m) {
  // Rounding can push |M02| a hair past 1; clamp so the arcsine stays defined.
  const float sinY = std::clamp(-m.m[0][2], -1.0f, 1.0f);
  const float ry = std::asin(sinY);
  // In single precision cos(asin(±1)) is about −4.4e-8, never 0: the element itself tells
  // when Y is a quarter turn and X and Z turn about the same axis.
  if (std::fabs(sinY) != 1.0f) {
    return {std::atan2(m.m[1][2], m.m[2][2]), ry, std::atan2(m.m[0][1], m.m[0][0])};
  }
  // Row 1 is (sin(rx − rz), cos(rx − rz), 0) at +90° and (−sin(rx + rz), cos(rx + rz), 0) at
  // −90°: all the turn goes to X.
  return {std::atan2(sinY * m.m[1][0], m.m[1][1]), ry, 0};
}

TAffine3f EulerInterpolate(const TAffine3f& a, const TAffine3f& b, float t) {
  if (SameBits(a, b)) return a;
  TQuaternion4f q = QuaternionSlerp(QuaternionFromEuler(a), QuaternionFromEuler(b), t);
  return MatrixToEuler(QuaternionToMatrix(q));
}
