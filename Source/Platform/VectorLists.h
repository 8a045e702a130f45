// Growable arrays of plain values with a count and a capacity. An append to a full list
// raises the capacity by 16 and a larger count fills the new items with zeros. Items are read
// and written by index without a range check. Two-list operations assert equal counts.
//
// The capacity is the list's own bookkeeping; the storage underneath grows geometrically, so
// appending a million items costs linear time although the reported capacity steps by 16.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "Platform/Archive.h"
#include "Platform/Errors.h"
#include "Platform/VectorGeometry.h"

template <class T>
class TBaseVectorList {
public:
  static constexpr int cGrowth = 16;

  TBaseVectorList() = default;
  virtual ~TBaseVectorList() = default;
  TBaseVectorList(const TBaseVectorList&) = default;
  TBaseVectorList& operator=(const TBaseVectorList&) = default;

  int Count() const { return static_cast<int>(items_.size()); }
  int Capacity() const { return capacity_; }

  // A larger count fills the new items with zeros; the capacity follows when exceeded.
  void SetCount(int count) {
    if (count < 0) count = 0;
    if (count > capacity_) capacity_ = count;
    items_.resize(static_cast<size_t>(count), Zero());
  }

  // A capacity below the count cuts the list to it.
  void SetCapacity(int capacity) {
    if (capacity < 0) capacity = 0;
    capacity_ = capacity;
    if (Count() > capacity) items_.resize(static_cast<size_t>(capacity));
    items_.reserve(static_cast<size_t>(capacity));
  }

  // Appends and returns the new item's index.
  int Add(const T& item) {
    if (Count() == capacity_) capacity_ += cGrowth;
    items_.push_back(item);
    return Count() - 1;
  }

  void Clear() {
    items_.clear();
    capacity_ = 0;
  }

  void Assign(const TBaseVectorList& source) {
    items_ = source.items_;
    capacity_ = source.capacity_ > Count() ? source.capacity_ : Count();
  }

  T& operator[](int index) { return items_[static_cast<size_t>(index)]; }
  const T& operator[](int index) const { return items_[static_cast<size_t>(index)]; }
  T* List() { return items_.data(); }
  const T* List() const { return items_.data(); }

  // Range-checked removal: "List index out of bounds (%d)".
  void Delete(int index) {
    if (index < 0 || index >= Count()) throw EListError(index);
    items_.erase(items_.begin() + index);
  }

  // Index of the first item with the same bits, or -1.
  int IndexOf(const T& item) const {
    for (int i = 0; i < Count(); ++i) {
      if (std::memcmp(&items_[static_cast<size_t>(i)], &item, sizeof(T)) == 0) return i;
    }
    return -1;
  }

  int FindOrAdd(const T& item) {
    int index = IndexOf(item);
    return index >= 0 ? index : Add(item);
  }

  // Archive form: count, then the items' bytes.
  void WriteToFiler(TArchiveWriter& writer) const {
    writer.WriteInteger(Count());
    writer.WriteBytes(items_.data(), items_.size() * sizeof(T));
  }

  void ReadFromFiler(TArchiveReader& reader) {
    int count = reader.ReadCount(sizeof(T));
    items_.resize(static_cast<size_t>(count));
    reader.ReadBytes(items_.data(), items_.size() * sizeof(T));
    capacity_ = count;
  }

protected:
  static T Zero() {
    T zero;
    std::memset(static_cast<void*>(&zero), 0, sizeof zero);
    return zero;
  }

  std::vector<T> items_;
  int capacity_ = 0;
};

// 3-component single vectors: positions, normals, Euler triples, texture coordinates.
class TAffineVectorList : public TBaseVectorList<TAffine3f> {
public:
  using TBaseVectorList::Add;
  int Add(float x, float y, float z) { return Add(TAffine3f{x, y, z}); }
  // r[j] += other[j] for every item of this list; other may be longer.
  void Add(const TAffineVectorList& other);
  // Element-wise a + t·(b − a); this list takes the sources' count.
  void Lerp(const TAffineVectorList& a, const TAffineVectorList& b, float t);
  // Euler triples interpolated through quaternions: a copy of a when a and b are the same list
  // or t is 0, a copy of b when t is 1, otherwise EulerInterpolate item by item.
  void AngleLerp(const TAffineVectorList& a, const TAffineVectorList& b, float t);
  // Every component multiplied; nothing happens for a factor of exactly 1 or an empty list.
  void Scale(float factor);
  void Scale(const TAffine3f& factors);
  void Translate(const TAffine3f& delta);
  // Every item scaled to unit length (zero vectors stay zero).
  void Normalize();
  TAffine3f Sum() const;
  // Smallest and largest component values; both zero for an empty list.
  void GetExtents(TAffine3f& min, TAffine3f& max) const;
};

class TVectorList : public TBaseVectorList<TVector4f> {
public:
  void Lerp(const TVectorList& a, const TVectorList& b, float t);
};

class TQuaternionList : public TBaseVectorList<TQuaternion4f> {
public:
  // Element-wise slerp; this list takes the sources' count.
  void Lerp(const TQuaternionList& a, const TQuaternionList& b, float t);
  // r[j] := r[j] · slerp(identity, other[j], 1) for every item of this list; other may be longer.
  void Combine(const TQuaternionList& other);
};

class TIntegerList : public TBaseVectorList<int32_t> {
public:
  using TBaseVectorList::Add;
  // Appends first, first + 1, ..., first + count − 1.
  void AddSerie(int32_t first, int32_t step, int count);
  int64_t Sum() const;
};

class TSingleList : public TBaseVectorList<float> {
public:
  void Lerp(const TSingleList& a, const TSingleList& b, float t);
  void Scale(float factor);
  float Sum() const;
};

class TTexPointList : public TBaseVectorList<TTexPoint> {
public:
  using TBaseVectorList::Add;
  int Add(float s, float t) { return Add(TTexPoint{s, t}); }
  void Lerp(const TTexPointList& a, const TTexPointList& b, float t);
  void Scale(float factor);
  void Translate(const TTexPoint& delta);
};
