#include "Platform/VectorLists.h"

#include <algorithm>

void TAffineVectorList::Add(const TAffineVectorList& other) {
  TOLVAY_ASSERT(other.Count() >= Count());
  for (int j = 0; j < Count(); ++j) (*this)[j] = VectorAdd((*this)[j], other[j]);
}

void TAffineVectorList::Lerp(const TAffineVectorList& a, const TAffineVectorList& b, float t) {
  TOLVAY_ASSERT(a.Count() == b.Count());
  SetCount(a.Count());
  for (int j = 0; j < a.Count(); ++j) (*this)[j] = VectorLerp(a[j], b[j], t);
}

void TAffineVectorList::AngleLerp(const TAffineVectorList& a, const TAffineVectorList& b, float t) {
  if (&a == &b || t == 0.0f) {
    if (this != &a) Assign(a);
    return;
  }
  if (t == 1.0f) {
    if (this != &b) Assign(b);
    return;
  }
  TOLVAY_ASSERT(a.Count() == b.Count());
  SetCount(a.Count());
  for (int j = 0; j < a.Count(); ++j) (*this)[j] = EulerInterpolate(a[j], b[j], t);
}

void TAffineVectorList::Scale(float factor) {
  if (factor == 1.0f || Count() == 0) return;
  for (auto& v : items_) v = VectorScale(v, factor);
}

void TAffineVectorList::Scale(const TAffine3f& factors) {
  for (auto& v : items_) v = {v.x * factors.x, v.y * factors.y, v.z * factors.z};
}

void TAffineVectorList::Translate(const TAffine3f& delta) {
  for (auto& v : items_) v = VectorAdd(v, delta);
}

void TAffineVectorList::Normalize() {
  for (auto& v : items_) v = VectorNormalize(v);
}

TAffine3f TAffineVectorList::Sum() const {
  TAffine3f sum;
  for (const auto& v : items_) sum = VectorAdd(sum, v);
  return sum;
}

void TAffineVectorList::GetExtents(TAffine3f& min, TAffine3f& max) const {
  min = max = TAffine3f{};
  if (items_.empty()) return;
  min = max = items_.front();
  for (const auto& v : items_) {
    for (int k = 0; k < 3; ++k) {
      min[k] = std::min(min[k], v[k]);
      max[k] = std::max(max[k], v[k]);
    }
  }
}

void TVectorList::Lerp(const TVectorList& a, const TVectorList& b, float t) {
  TOLVAY_ASSERT(a.Count() == b.Count());
  SetCount(a.Count());
  for (int j = 0; j < a.Count(); ++j) {
    const TVector4f &p = a[j], &q = b[j];
    (*this)[j] = {p.x + t * (q.x - p.x), p.y + t * (q.y - p.y), p.z + t * (q.z - p.z), p.w + t * (q.w - p.w)};
  }
}

void TQuaternionList::Lerp(const TQuaternionList& a, const TQuaternionList& b, float t) {
  TOLVAY_ASSERT(a.Count() == b.Count());
  SetCount(a.Count());
  for (int j = 0; j < a.Count(); ++j) (*this)[j] = QuaternionSlerp(a[j], b[j], t);
}

void TQuaternionList::Combine(const TQuaternionList& other) {
  TOLVAY_ASSERT(other.Count() >= Count());
  const TQuaternion4f identity;
  for (int j = 0; j < Count(); ++j) {
    (*this)[j] = QuaternionMultiply((*this)[j], QuaternionSlerp(identity, other[j], 1.0f));
  }
}

void TIntegerList::AddSerie(int32_t first, int32_t step, int count) {
  for (int i = 0; i < count; ++i) Add(first + i * step);
}

int64_t TIntegerList::Sum() const {
  int64_t sum = 0;
  for (int32_t v : items_) sum += v;
  return sum;
}

void TSingleList::Lerp(const TSingleList& a, const TSingleList& b, float t) {
  TOLVAY_ASSERT(a.Count() == b.Count());
  SetCount(a.Count());
  for (int j = 0; j < a.Count(); ++j) (*this)[j] = a[j] + t * (b[j] - a[j]);
}

void TSingleList::Scale(float factor) {
  if (factor == 1.0f || Count() == 0) return;
  for (auto& v : items_) v *= factor;
}

float TSingleList::Sum() const {
  float sum = 0;
  for (float v : items_) sum += v;
  return sum;
}

void TTexPointList::Lerp(const TTexPointList& a, const TTexPointList& b, float t) {
  TOLVAY_ASSERT(a.Count() == b.Count());
  SetCount(a.Count());
  for (int j = 0; j < a.Count(); ++j) (*this)[j] = {a[j].s + t * (b[j].s - a[j].s), a[j].t + t * (b[j].t - a[j].t)};
}

void TTexPointList::Scale(float factor) {
  if (factor == 1.0f || Count() == 0) return;
  for (auto& v : items_) v = {v.s * factor, v.t * factor};
}

void TTexPointList::Translate(const TTexPoint& delta) {
  for (auto& v : items_) v = {v.s + delta.s, v.t + delta.t};
}
