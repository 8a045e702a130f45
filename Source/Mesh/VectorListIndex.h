// Constant-time lookup of values in a vector list by their exact bits, with the list's own
// first-match semantics (IndexOf / FindOrAdd return the lowest index holding the value).
// Readers that de-duplicate hundreds of thousands of values use it instead of the list's
// linear IndexOf.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <unordered_map>
#include <utility>

// The bits of a plain value as 32-bit words; equal keys mean bit-for-bit equal values.
template <class T>
using TBitKey = std::array<uint32_t, sizeof(T) / sizeof(uint32_t)>;

template <class T>
TBitKey<T> MakeBitKey(const T& value) {
  static_assert(sizeof(T) % sizeof(uint32_t) == 0 && std::is_trivially_copyable_v<T>);
  TBitKey<T> key;
  std::memcpy(key.data(), &value, sizeof(T));
  return key;
}

struct TBitKeyHash {
  template <size_t N>
  size_t operator()(const std::array<uint32_t, N>& key) const {
    uint64_t h = 0x9E3779B97F4A7C15ull;
    for (uint32_t word : key) {
      h ^= word;
      h *= 0xFF51AFD7ED558CCDull;
      h ^= h >> 32;
    }
    return static_cast<size_t>(h);
  }
};

// Index over one list (TAffineVectorList, TTexPointList, ...). It follows appends made to the
// list by anyone: items added since the last call are indexed on the next call, and a list that
// shrank is indexed afresh. Items changed in place behind its back need Reset().
template <class List>
class TVectorListIndex {
public:
  using Item = std::remove_cvref_t<decltype(std::declval<const List&>()[0])>;

  explicit TVectorListIndex(const List& list) : list_(&list) {}

  // Lowest index of an item with the same bits as value, or -1.
  int IndexOf(const Item& value) {
    Sync();
    auto found = first_.find(MakeBitKey(value));
    return found == first_.end() ? -1 : found->second;
  }

  // IndexOf, or value appended to list (the list this index was made for) and its new index.
  int FindOrAdd(List& list, const Item& value) {
    int index = IndexOf(value);
    return index >= 0 ? index : list.Add(value);
  }

  void Reset() {
    first_.clear();
    indexed_ = 0;
  }

private:
  void Sync() {
    if (list_->Count() < indexed_) Reset();
    for (; indexed_ < list_->Count(); ++indexed_) first_.try_emplace(MakeBitKey((*list_)[indexed_]), indexed_);
  }

  const List* list_;
  std::unordered_map<TBitKey<Item>, int, TBitKeyHash> first_;
  int indexed_ = 0;
};
