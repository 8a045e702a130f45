// Reading SMD text: lines from chunks of the stream, the sections, the vertex and texture
// coordinate indexes that merge equal corners, and the mapping of animations by bone name.
#include "FileFormats/SMD/GLFileSMD.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <istream>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

#include "Scene/Actor.h"
#include "Scene/ActorAnimation.h"
#include "Platform/Errors.h"
#include "Platform/MaterialLibrary.h"
#include "FileFormats/SMD/SMDTextHelpers.h"
#include "Skeleton/Skeleton.h"
#include "Skeleton/SkeletonBone.h"
#include "Skinning/SkeletonMeshObject.h"

using namespace SMDTextHelpers;

namespace {

// ---- Reading

constexpr size_t cChunkSize = size_t{1} << 20;

// The first CR or LF in [first, last), or null.
const char* FindBreak(const char* first, const char* last) {
#ifdef __SSE2__
  // Sixteen bytes at a time: one pass finds either break.
  const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
  for (; last - first >= 16; first += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first));
    const int found = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(chunk, cr), _mm_cmpeq_epi8(chunk, lf)));
    if (found != 0) return first + std::countr_zero(static_cast<unsigned>(found));
  }
#endif
  for (; first < last; ++first)
    if (*first == '\r' || *first == '\n') return first;
  return nullptr;
}

// The lines of a stream, split as they are needed from chunks read one after another. Lines
// before the last Release are dropped, so a large model never sits in memory whole. A line's
// text stays valid until the next call that may read (Has, Line).
class TLineSource {
public:
  TLineSource(std::streambuf* in, size_t chunkSize)
      : in_(in), chunkSize_(std::max<size_t>(chunkSize, 1)), readSize_(std::min<size_t>(chunkSize_, 4096)) {
    if (in_ == nullptr) return;
    const auto here = in_->pubseekoff(0, std::ios::cur, std::ios::in);
    if (here == std::streampos(-1)) return;
    // The size only guides how much room the lists take at once (see TCornerRoom).
    const auto end = in_->pubseekoff(0, std::ios::end, std::ios::in);
    in_->pubseekoff(here, std::ios::beg, std::ios::in);
    if (end != std::streampos(-1) && end > here) textSize_ = static_cast<size_t>(end - here);
  }

  // For texts of other tools; to be called before the first line is asked for. A UTF-8
  // byte-order mark at the start is dropped, and when the first line ends in CR CR LF, every
  // CR CR LF counts as one line break (a tool that wrote CR LF through a text-mode stream).
  void TolerateToolQuirks() {
    constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
    while (end_ < byteOrderMark.size() && ReadMore()) {}
    if (std::string_view(data_.data(), end_).starts_with(byteOrderMark)) scan_ = plain_ = byteOrderMark.size();
    detectDoubleCR_ = true;
  }

  // Whether the text has a line `index` (one not released yet).
  bool Has(size_t index) {
    while (index >= first_ + Held())
      if (!SplitOne()) return false;
    return true;
  }
  // Line `index`; the list index error when the text has no such line.
  std::string_view Line(size_t index) {
    if (!Has(index)) throw EListError(static_cast<long long>(index));
    const TSpan& span = spans_[head_ + (index - first_)];
    return {data_.data() + (span.offset - base_), span.length};
  }
  // The bytes the stream held when reading began, where it can tell (0 otherwise).
  size_t TextSize() const { return textSize_; }
  // Where line `index`, one held, starts in the text.
  size_t Offset(size_t index) const { return spans_[head_ + (index - first_)].offset; }
  // The lines below `index` are not needed any more.
  void Release(size_t index) {
    if (index <= first_) return;
    const size_t dropped = std::min(index - first_, Held());
    first_ += dropped;
    head_ += dropped;
    // The held spans move to the front once the dropped ones are the larger part.
    if (head_ * 2 >= spans_.size()) {
      spans_.erase(spans_.begin(), spans_.begin() + static_cast<std::ptrdiff_t>(head_));
      head_ = 0;
    }
  }

private:
  struct TSpan {
    size_t offset;  // in the whole text
    size_t length;
  };

  // Splits the next line off the text read so far, reading on as needed; false at the end.
  bool SplitOne() {
    for (;;) {
      const char* start = data_.data() + (scan_ - base_);
      const char* const limit = data_.data() + (end_ - base_);
      const char* from = data_.data() + (plain_ - base_);  // [start, from) holds no break
      const char* brk = FindBreak(from, limit);
      if (brk == nullptr) {
        plain_ = end_;
        if (ReadMore()) continue;
        if (start == limit) return false;
        spans_.push_back({scan_, static_cast<size_t>(limit - start)});  // the last line needs no break
        scan_ = plain_ = end_;
        return true;
      }
      // A CR near the end of the text read so far may begin a CR LF (or CR CR LF) break.
      const bool tripleBreaks = doubleCR_ || (detectDoubleCR_ && first_ + Held() == 0);
      if (*brk == '\r' && limit - brk <= (tripleBreaks ? 2 : 1) && !atEnd_) {
        plain_ = scan_ + static_cast<size_t>(brk - start);
        ReadMore();
        continue;
      }
      size_t breakLength = 1;
      if (*brk == '\r' && brk + 1 < limit && brk[1] == '\n')
        breakLength = 2;
      else if (tripleBreaks && *brk == '\r' && limit - brk > 2 && brk[1] == '\r' && brk[2] == '\n')
        breakLength = 3;
      doubleCR_ = doubleCR_ || breakLength == 3;
      const size_t length = static_cast<size_t>(brk - start);
      spans_.push_back({scan_, length});
      scan_ += length + breakLength;
      plain_ = scan_;
      return true;
    }
  }

  // Appends the next chunk of the stream; false when it has ended (or a NUL byte ended the text).
  bool ReadMore() {
    if (atEnd_) return false;
    // The text before the first line still needed goes.
    const size_t keep = Held() == 0 ? scan_ : spans_[head_].offset;
    if (keep > base_) {
      std::memmove(data_.data(), data_.data() + (keep - base_), end_ - keep);
      base_ = keep;
    }
    // Reads start small and double up to the chunk size, so short texts stay cheap.
    const size_t used = end_ - base_;
    if (data_.size() < used + readSize_) data_.resize(std::max(data_.size() * 2, used + readSize_));
    readSize_ = std::min(readSize_ * 2, chunkSize_);
    const std::streamsize got =
        in_ == nullptr ? 0 : in_->sgetn(data_.data() + used, static_cast<std::streamsize>(data_.size() - used));
    if (got <= 0) {
      atEnd_ = true;
      return false;
    }
    size_t added = static_cast<size_t>(got);
    if (const void* nul = std::memchr(data_.data() + used, '\0', added)) {
      added = static_cast<size_t>(static_cast<const char*>(nul) - (data_.data() + used));
      atEnd_ = true;
    }
    end_ += added;
    return added > 0;
  }

  std::streambuf* in_;
  size_t textSize_ = 0;
  size_t chunkSize_;
  size_t readSize_;
  std::vector<char> data_;  // the text from position base_ on
  size_t base_ = 0;
  size_t scan_ = 0;   // where the next line starts
  size_t plain_ = 0;  // the text from scan_ up to here holds no line break
  size_t end_ = 0;    // end of the text read so far
  bool atEnd_ = false;
  bool detectDoubleCR_ = false;  // the first line's break decides doubleCR_
  bool doubleCR_ = false;        // CR CR LF is one line break
  std::vector<TSpan> spans_;     // from head_ on: lines first_, first_ + 1, ...
  size_t head_ = 0;
  size_t first_ = 0;
  size_t Held() const { return spans_.size() - head_; }
};

// Hashes words[0, count) and, when asked, also words[0, count + 1) in the same pass.
std::uint32_t HashWords(const std::uint32_t* words, int count, std::uint32_t* withNext = nullptr) {
  std::uint64_t h = 0x9E3779B97F4A7C15ull;
  auto step = [](std::uint64_t value, std::uint32_t word) {
    value ^= word;
    value *= 0xFF51AFD7ED558CCDull;
    return value ^ (value >> 32);
  };
  for (int i = 0; i < count; ++i) h = step(h, words[i]);
  if (withNext != nullptr) *withNext = static_cast<std::uint32_t>(step(h, words[count]));
  return static_cast<std::uint32_t>(h);
}

// Open addressing over item indices: a slot holds the first item with a key (the item itself
// holds the key) and the last one of the chain of items with that key.
struct TIndexSlot {
  std::uint32_t hash = 0;
  int first = -1;  // -1: empty
  int last = -1;
};

class TIndexSlots {
public:
  // The slot of the key (sameKey(item) tells whether an item has it), or the empty slot where
  // it belongs.
  template <class SameKey>
  TIndexSlot& Find(std::uint32_t hash, SameKey sameKey) {
    for (size_t i = hash & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
      TIndexSlot& slot = slots_[i];
      if (slot.first < 0 || (slot.hash == hash && sameKey(slot.first))) return slot;
    }
  }
  // Fills the empty slot that Find gave; slot references are void afterwards.
  void Fill(TIndexSlot& slot, std::uint32_t hash, int index) {
    slot = {hash, index, index};
    if (++used_ * 2 > slots_.size()) Resize(slots_.size() * 2);
  }
  // Makes room for this many keys at once, rather than doubling up to it step by step.
  void Expect(double keys) {
    size_t size = slots_.size();
    while (size < keys * 2 && size < (size_t{1} << 30)) size *= 2;
    if (size > slots_.size()) Resize(size);
  }
  size_t Used() const { return used_; }
  // Starts fetching the first slot Find(hash, ...) looks at.
  void Prefetch(std::uint32_t hash) const { __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]); }

private:
  void Resize(size_t size) {
    std::vector<TIndexSlot> old(size);
    old.swap(slots_);
    for (const TIndexSlot& item : old)
      if (item.first >= 0) Find(item.hash, [](int) { return false; }) = item;
  }

  std::vector<TIndexSlot> slots_ = std::vector<TIndexSlot>(1024);
  size_t used_ = 0;
};

template <class T>
void CopyBits(std::uint32_t* words, const T& value) {
  std::memcpy(words, &value, sizeof value);
}

// Whether a vector has the bits of three words (compared here, as a call to memcmp would cost
// more than the comparison).
bool SameBits(const TAffine3f& value, const std::uint32_t* words) {
  std::uint32_t bits[3];
  CopyBits(bits, value);
  return ((bits[0] ^ words[0]) | (bits[1] ^ words[1]) | (bits[2] ^ words[2])) == 0;
}

// The vertices of a skinned mesh object by the bits of their position and normal. It gives
// the answers of the mesh object's FindOrAddBoundVertex (the first vertex, in order, whose
// position, normal and bindings match; otherwise a new vertex) with flat tables that stay fast
// for hundreds of thousands of vertices. Vertices are chained by position, normal and first
// bone, so one position shared by many bones stays cheap; a second chain by position and
// normal alone answers a vertex line without links.
class TBoundVertexIndex {
public:
  explicit TBoundVertexIndex(TSkeletonMeshObject& mesh) : mesh_(mesh) {
    for (int i = 0; i < Indexed(); ++i) {
      TKey key;
      const std::uint32_t byBoneHash = KeyOf(i, key).second;
      Append(byBone_, nextByBone_, FindByBone(byBoneHash, key), byBoneHash, i);
    }
  }

  // boneCall: the single-bone form FindOrAddBoundVertex(boneId, ...), bindings[0] = (boneId, 1).
  int FindOrAdd(std::span<const TBoneBinding> bindings, bool boneCall, const TAffine3f& position,
                const TAffine3f& normal) {
    const bool single = boneCall && mesh_.BindingsPerVertex() < 2;
    const bool anyBone = bindings.empty();  // nothing to compare but position and normal
    TKey key;
    MakeKey(key, position, normal, anyBone ? 0 : bindings[0].BoneId);
    std::uint32_t byBoneHash = 0;
    const std::uint32_t byPlaceHash = HashWords(key.data(), 6, &byBoneHash);
    if (anyBone) IndexByPlace();
    TIndexSlot& candidates = anyBone ? FindByPlace(byPlaceHash, key) : FindByBone(byBoneHash, key);
    const std::vector<int>& next = anyBone ? nextByPlace_ : nextByBone_;
    for (int i = candidates.first; i >= 0 && i < mesh_.BoundVertexCount(); i = next[static_cast<size_t>(i)])
      if (RowMatches(mesh_.BoneBindings(i), bindings, single)) return i;
    if (single)
      mesh_.AddBoneBinding(bindings[0].BoneId, 1.0f);
    else
      mesh_.AddBoneBindings(bindings);
    mesh_.VertexList().Add(position);
    const int index = mesh_.NormalList().Add(normal);
    // The slot found above is still the new vertex's in its own table (nothing was filled since).
    if (anyBone) {
      Append(byPlace_, nextByPlace_, candidates, byPlaceHash, index);
      Append(byBone_, nextByBone_, FindByBone(byBoneHash, key), byBoneHash, index);
    } else {
      Append(byBone_, nextByBone_, candidates, byBoneHash, index);
      if (byPlaceIndexed_) Append(byPlace_, nextByPlace_, FindByPlace(byPlaceHash, key), byPlaceHash, index);
    }
    return index;
  }

  // The vertices are expected to grow by this factor: their index takes room for that at once.
  void ExpectGrowth(double factor) { byBone_.Expect(static_cast<double>(byBone_.Used()) * factor); }

private:
  using TKey = std::array<std::uint32_t, 7>;  // position, normal, first bone

  static void MakeKey(TKey& key, const TAffine3f& position, const TAffine3f& normal, int firstBone) {
    CopyBits(key.data(), position);
    CopyBits(key.data() + 3, normal);
    key[6] = static_cast<std::uint32_t>(firstBone);
  }

  int FirstBone(int i) const {
    const auto row = mesh_.BoneBindings(i);
    return row.empty() ? 0 : row[0].BoneId;
  }

  bool SameKey(int i, const TKey& key, bool withBone) const {
    return SameBits(mesh_.VertexList()[i], key.data()) && SameBits(mesh_.NormalList()[i], key.data() + 3) &&
           (!withBone || static_cast<std::uint32_t>(FirstBone(i)) == key[6]);
  }

  static bool RowMatches(std::span<const TBoneBinding> row, std::span<const TBoneBinding> bindings, bool single) {
    if (single) return !row.empty() && row[0].BoneId == bindings[0].BoneId;
    for (size_t j = 0; j < bindings.size(); ++j) {
      // Entries beyond a narrower row hold (0, 0.0), as widening the row would give them.
      const TBoneBinding stored = j < row.size() ? row[j] : TBoneBinding{};
      if (stored.BoneId != bindings[j].BoneId || !(stored.BoneWeight == bindings[j].BoneWeight)) return false;
    }
    return true;
  }

  TIndexSlot& FindByPlace(std::uint32_t hash, const TKey& key) {
    return byPlace_.Find(hash, [&](int i) { return SameKey(i, key, false); });
  }
  TIndexSlot& FindByBone(std::uint32_t hash, const TKey& key) {
    return byBone_.Find(hash, [&](int i) { return SameKey(i, key, true); });
  }

  int Indexed() const { return std::min(mesh_.VertexList().Count(), mesh_.NormalList().Count()); }

  // The key of vertex i and its two hashes (position and normal; with the first bone too). A
  // row without entries counts as bone 0, as widening it would give.
  std::pair<std::uint32_t, std::uint32_t> KeyOf(int i, TKey& key) const {
    MakeKey(key, mesh_.VertexList()[i], mesh_.NormalList()[i], FirstBone(i));
    std::uint32_t byBoneHash = 0;
    const std::uint32_t byPlaceHash = HashWords(key.data(), 6, &byBoneHash);
    return {byPlaceHash, byBoneHash};
  }

  // The chains by position and normal alone serve only vertex lines without links, which most
  // files never have: they are built at the first such line.
  void IndexByPlace() {
    if (byPlaceIndexed_) return;
    byPlaceIndexed_ = true;
    for (int i = 0; i < Indexed(); ++i) {
      TKey key;
      const std::uint32_t byPlaceHash = KeyOf(i, key).first;
      Append(byPlace_, nextByPlace_, FindByPlace(byPlaceHash, key), byPlaceHash, i);
    }
  }

  static void Append(TIndexSlots& slots, std::vector<int>& next, TIndexSlot& slot, std::uint32_t hash, int index) {
    next.resize(static_cast<size_t>(index) + 1, -1);
    if (slot.first < 0) {
      slots.Fill(slot, hash, index);
    } else {
      next[static_cast<size_t>(slot.last)] = index;
      slot.last = index;
    }
  }

  TSkeletonMeshObject& mesh_;
  TIndexSlots byBone_, byPlace_;
  std::vector<int> nextByBone_, nextByPlace_;  // the next vertex with the same key, or -1
  bool byPlaceIndexed_ = false;
};

// Texture coordinates by their bits: the index of the first equal one, or a new one.
class TTexCoordIndex {
public:
  explicit TTexCoordIndex(TAffineVectorList& list) : list_(list) {
    for (int i = 0; i < list.Count(); ++i) {
      const std::uint32_t hash = Hash(list[i]);
      TIndexSlot& slot = Slot(hash, list[i]);
      if (slot.first < 0) slots_.Fill(slot, hash, i);
    }
  }

  // Inlined into the corner's reading, where it cost a call per corner otherwise.
  [[gnu::always_inline]] int FindOrAdd(const TAffine3f& value) {
    const std::uint32_t hash = Hash(value);
    TIndexSlot& slot = Slot(hash, value);
    if (slot.first >= 0) return slot.first;
    const int index = list_.Add(value);
    slots_.Fill(slot, hash, index);
    return index;
  }

  // Starts fetching the slot where FindOrAdd(value) begins to look.
  void Prefetch(const TAffine3f& value) const { slots_.Prefetch(Hash(value)); }

  // The coordinates are expected to grow by this factor: their index takes room for that at once.
  void ExpectGrowth(double factor) { slots_.Expect(static_cast<double>(slots_.Used()) * factor); }

private:
  static std::uint32_t Hash(const TAffine3f& value) {
    std::uint32_t key[3];
    CopyBits(key, value);
    return HashWords(key, 3);
  }
  TIndexSlot& Slot(std::uint32_t hash, const TAffine3f& value) {
    std::uint32_t key[3];
    CopyBits(key, value);
    return slots_.Find(hash, [&](int i) { return SameBits(list_[i], key); });
  }

  TAffineVectorList& list_;
  TIndexSlots slots_;
};

// The corners of recent vertex lines by their text. Neighbouring triangles share corners, and
// an exporter writes a shared corner with the same text each time, so most vertex lines repeat
// one read a little earlier: such a line takes that line's vertex and texture coordinate
// without being split, converted or looked up again. The answer of the indexes for a text does
// not change while vertices are only appended, except when the binding rows widen (a one-bone
// line then also compares weights), so a change of width forgets every line. Only lines read
// as plain numbers are kept: they raise nothing and note nothing.
class TRecentCorners {
public:
  struct TCorner {
    int vertex;
    int texCoord;
  };

  // textSize: the bytes of the text, when known (0 otherwise); a short text takes fewer slots.
  TRecentCorners(int bindingsPerVertex, size_t textSize)
      : width_(bindingsPerVertex),
        slotBits_(textSize == 0
                      ? cMaxSlotBits
                      : std::clamp(static_cast<int>(std::bit_width(textSize / 512)), cMinSlotBits, cMaxSlotBits)),
        slots_(new TSlot[size_t{1} << slotBits_]) {}

  // The corner of an earlier line with the same text, or null.
  const TCorner* Find(std::string_view line, int bindingsPerVertex) {
    if (!on_) return nullptr;
    if (bindingsPerVertex != width_) [[unlikely]] {
      for (size_t i = 0; i < size_t{1} << slotBits_; ++i) slots_[i].length = 0;
      width_ = bindingsPerVertex;
      return nullptr;
    }
    if (line.size() < cMinText || line.size() > cMaxText) return nullptr;
    // A text whose lines hardly repeat (each corner written its own way) would only pay for
    // the table: a window of lines with fewer than one in eight repeated turns it off.
    if (++looked_ == cWindow) {
      on_ = found_ * 8 >= cWindow;
      looked_ = found_ = 0;
    }
    const TSlot& slot = slots_[SlotOf(line)];
    if (slot.length != line.size() || std::memcmp(slot.text, line.data(), line.size()) != 0) return nullptr;
    ++found_;
    return &slot.corner;
  }

  // Keeps the line's corner, in place of the line that had its slot.
  void Remember(std::string_view line, TCorner corner) {
    if (!on_ || line.size() < cMinText || line.size() > cMaxText) return;
    TSlot& slot = slots_[SlotOf(line)];
    slot.length = static_cast<std::uint32_t>(line.size());
    slot.corner = corner;
    std::memcpy(slot.text, line.data(), line.size());
  }

private:
  static constexpr size_t cMinText = 16;
  static constexpr size_t cMaxText = 116;
  static constexpr int cMinSlotBits = 6;
  static constexpr int cMaxSlotBits = 11;  // 256 KiB: a row of a dense mesh back
  struct TSlot {
    std::uint32_t length = 0;  // 0: empty
    TCorner corner;
    char text[cMaxText];
  };
  static_assert(sizeof(TSlot) == 128);

  // From the length and three words of the text (its start, middle and end), which tell apart
  // the lines of a mesh; the whole text is compared on a match.
  size_t SlotOf(std::string_view line) const {
    std::uint64_t first, middle, last;
    std::memcpy(&first, line.data(), 8);
    std::memcpy(&middle, line.data() + line.size() / 2 - 4, 8);
    std::memcpy(&last, line.data() + line.size() - 8, 8);
    const std::uint64_t mixed =
        (first ^ std::rotl(middle, 21) ^ std::rotl(last, 42) ^ line.size()) * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(mixed >> (64 - slotBits_));
  }

  static constexpr int cWindow = 4096;

  int width_;
  int slotBits_;
  std::unique_ptr<TSlot[]> slots_;
  bool on_ = true;
  int looked_ = 0, found_ = 0;  // lines looked up and found in the current window
};

// The fields of a line split by TFieldList, read as TNumberFields reads them.
struct TSplitFields {
  const SMDText::TFieldList& list;
  int Count() const { return list.Count(); }
  float Float(int index) const { return SMDText::StrToFloat(list[index]); }
  std::int32_t Int(int index) const { return SMDText::StrToInt(list[index]); }
  std::string_view Text(int index) const { return list[index]; }
  bool IsNumber(int index) const { return SMDText::IsNumber(list[index]); }
};

// Room for the index lists of large face groups, taken at once for the corners that the rest
// of the text promises, so that the lists are not copied at every doubling. The rest of the
// text may hold other groups too: the pages of the room a group left unused go back to the
// system when the group ends (in huge pages, the room shares pages with what lies around it,
// and is not left untouched). The capacities the lists report are set back to what adding
// alone gives when the reading ends, however it ends.
class TCornerRoom {
public:
  TCornerRoom(size_t textSize, size_t firstOffset) : textSize_(textSize), firstOffset_(firstOffset) {}
  TCornerRoom(const TCornerRoom&) = delete;
  TCornerRoom& operator=(const TCornerRoom&) = delete;
  ~TCornerRoom() {
    for (TFGVertexNormalTexIndexList* group : grown_)
      for (TIntegerList* list : Lists(*group)) {
        ReleaseUnused(*list);
        list->SetCapacity((list->Count() + 15) / 16 * 16);
      }
  }

  // No more corners come to the group: the room it took and left unused goes.
  void Ended(TFGVertexNormalTexIndexList* group) {
    if (group == nullptr || grown_.empty() || grown_.back() != group) return;
    for (TIntegerList* list : Lists(*group)) ReleaseUnused(*list);
  }

  // After a corner was added to the group; offset: where its line starts in the text. When it
  // takes room, it gives the factor by which the corners read so far are expected to grow
  // (else 0). A text may go on with other things than corners, so the room stays within 64
  // times the group so far.
  double Added(TFGVertexNormalTexIndexList& group, size_t offset) {
    ++corners_;
    const int count = group.VertexIndexList().Count();
    if (count != cLargeGroup || offset <= firstOffset_ || offset >= textSize_) return 0;
    const double cornersToCome = static_cast<double>(textSize_ - offset) * static_cast<double>(corners_) /
                                 static_cast<double>(offset - firstOffset_);
    const double capacity = std::min(count + cornersToCome * 1.0625 + 16, 64.0 * count);
    if (capacity >= std::numeric_limits<int>::max()) return 0;
    for (TIntegerList* list : Lists(group)) list->SetCapacity(static_cast<int>(capacity));
    grown_.push_back(&group);
    return 1 + cornersToCome / static_cast<double>(corners_);
  }

private:
  static constexpr int cLargeGroup = 1 << 16;
  // The whole pages between the list's items and the end of its room are handed back; they read
  // as zeros when touched again, which no item there needs. A list that outgrew its room
  // reports at most 15 items beyond its storage, less than a page: nothing goes then.
  static void ReleaseUnused(TIntegerList& list) {
    constexpr uintptr_t cPage = 4096;
    const auto from = (reinterpret_cast<uintptr_t>(list.List() + list.Count()) + cPage - 1) & ~(cPage - 1);
    const auto to = reinterpret_cast<uintptr_t>(list.List() + list.Capacity()) & ~(cPage - 1);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
  }
  static std::array<TIntegerList*, 3> Lists(TFGVertexNormalTexIndexList& group) {
    return {&group.VertexIndexList(), &group.NormalIndexList(), &group.TexCoordIndexList()};
  }

  size_t textSize_;
  size_t firstOffset_;
  size_t corners_ = 0;
  std::vector<TFGVertexNormalTexIndexList*> grown_;
};

class TSMDReader {
public:
  TSMDReader(TGLSMDVectorFile& file, std::streambuf* in)
      : file_(file),
        mesh_(*file.OwnerMesh()),
        sourceName_(file.SourceName),
        lenient_(file.Lenient),
        notes_(file.Notes),
        lines_(in, cChunkSize) {
    if (lenient_) lines_.TolerateToolQuirks();
  }

  // Reads the text; a failure leaves with the file name and the line it concerns.
  void Read();

private:
  void ReadSections();
  // Line `index`, which becomes the line a failure concerns; the list index error past the
  // last line.
  std::string_view Line(size_t index) {
    at_ = index;
    return lines_.Line(index);
  }
  // Strictly the keyword; leniently also with blanks around it.
  bool IsKeyword(std::string_view line, std::string_view keyword) const {
    return line == keyword || (lenient_ && Trim(line) == keyword);
  }
  // Leniently: moves past blank and comment lines.
  void SkipIgnorable(size_t& r) {
    if (!lenient_) return;
    while (lines_.Has(r) && IsIgnorable(lines_.Line(r))) ++r;
  }
  // Whether line `index` exists and reads as a vertex line without error.
  bool ReadsAsVertex(size_t index);
  // A "time" line, in either reading with blanks before it (tools indent frames).
  static bool IsTimeLine(std::string_view line) { return TrimLeft(line).starts_with("time "); }
  // A bone line of a frame: it starts with a digit or a blank, and is no indented "time" line.
  static bool IsBoneLine(std::string_view line) {
    return !line.empty() && std::string_view(" 1234567890").find(line.front()) != std::string_view::npos &&
           !IsTimeLine(line);
  }
  // For a text added to a model: maps its node ids to the model's bones by name when its node
  // list names them with other numbers (lines [first, end) are the node lines).
  void MapNodesByName(size_t first, size_t end);
  // Whether a vertex line may bind to this bone id: a bone of the skeleton has it, or the
  // skeleton has no bones at all (a mesh without a skeleton, which nothing moves). Needs
  // IndexNodeIds first.
  bool IsNodeId(int id) const {
    if (static_cast<unsigned>(id) < nodeIds_.size()) return nodeIds_[static_cast<size_t>(id)] != 0;
    return IsOtherNodeId(id);
  }
  [[gnu::noinline]] bool IsOtherNodeId(int id) const;
  void IndexNodeIds();
  [[noreturn, gnu::noinline, gnu::cold]] static void RefuseVertexBone(int bone) {
    throw Exception("vertex bone " + std::to_string(bone) + " is not in the node list");
  }

  TSkeletonMeshObject& ModelTest();
  void ReadNodes(size_t& r);
  void SkipNodes(size_t& r);
  void ReadFrames(size_t& r);
  // Raises when frames of entriesPerFrame entries would pass the file's MaxFrameBytes.
  void RefuseFrameBeyondLimit(long long frames, long long entriesPerFrame) const;
  void AddAnimation(int firstFrame);
  void ReadTriangles(size_t& r, TSkeletonMeshObject& mesh);
  void ReadFaces(size_t& r, TSkeletonMeshObject& mesh);
  // Calls read(fields) with the line's fields, read in one pass where the line is plain
  // numbers; either kind gives the same values and errors.
  template <class Read>
  auto WithFields(std::string_view line, Read read) {
    if (numbers_.Split(line)) return read(numbers_);
    fields_.Split(line);
    return read(TSplitFields{fields_});
  }
  // Notes each real of a line read without error that is no number (and so read as 0): a bone
  // line's six, or a vertex line's eight and its link weights. Called only when the file asks
  // for notes, after the line's reading, so that the reading itself stays as lean as it was.
  template <class Fields>
  [[gnu::noinline]] void NoteBadNumbers(const Fields& fields, bool vertexLine) {
    auto note = [&](int index) {
      if (fields.IsNumber(index)) return;
      std::string message = "\"";
      message.append(fields.Text(index));
      message += "\" is not a number; read as 0";
      notes_->Add(TSMDReadNotes::snBadNumber, sourceName_,
                  static_cast<int>(std::min<size_t>(at_ + 1, std::numeric_limits<int>::max())), std::move(message));
    };
    for (int index = 1; index <= (vertexLine ? 8 : 6); ++index) note(index);
    if (vertexLine && fields.Count() >= 12)
      for (int k = 0, links = fields.Int(9); k < links; ++k) note(11 + 2 * k);
  }
  // Whether a line's fields are all plain numbers; a line split by TFieldList is not taken as such.
  static bool IsPlain(const SMDText::TNumberFields& fields) { return fields.AllPlain(); }
  static bool IsPlain(const TSplitFields&) { return false; }
  // The vertex and texture coordinate of a vertex line.
  template <class Fields>
  TRecentCorners::TCorner ReadCorner(const Fields& fields, TBoundVertexIndex& vertices, TTexCoordIndex& texCoords);
  // beforeLookup (or nullptr): called once the vertex's fields are read, before its look-up.
  template <class Fields, class BeforeLookup>
  int ReadVertex(const Fields& fields, TBoundVertexIndex& vertices, BeforeLookup beforeLookup);
  void ProvideMaterial(std::string_view name);

  TGLSMDVectorFile& file_;
  TGLBaseMesh& mesh_;
  TSkeleton& Skeleton() { return mesh_.MeshSkeleton(); }
  const std::string& sourceName_;
  const bool lenient_;
  TSMDReadNotes* const notes_;
  TLineSource lines_;
  SMDText::TFieldList fields_;
  SMDText::TNumberFields numbers_;
  SMDText::TFieldList lookahead_;
  std::vector<TBoneBinding> bindings_;
  size_t at_ = 0;  // the line the read is at
  // An added animation read by name: its node id -> the model's bone id (-1: none). Empty:
  // its frames are read by number.
  std::unordered_map<int, int> byName_;
  // The skeleton's bone ids, built at the first vertex line: small ids in a table, others aside.
  std::vector<char> nodeIds_;
  std::unordered_set<int> largeNodeIds_;
};

void TSMDReader::Read() {
  try {
    try {
      ReadSections();
    } catch (EListError& error) {
      // A line or field the text lacks: the list index error, which also says what is missing.
      if (!lines_.Has(at_))
        error.Detail = "the text ends here, before the section's \"end\" line";
      else if (const auto* field = dynamic_cast<const SMDText::EMissingField*>(&error))
        error.Detail = "the line has no field " + std::to_string(field->Index + 1);
      throw;
    }
  } catch (Exception& error) {
    error.FileName = sourceName_;
    error.Line = static_cast<int>(std::min<size_t>(at_ + 1, std::numeric_limits<int>::max()));
    file_.LastLineRead = error.Line;
    throw;
  }
  file_.LastLineRead = static_cast<int>(std::min<size_t>(at_ + 1, std::numeric_limits<int>::max()));
}

void TSMDReader::ReadSections() {
  size_t r = 0;
  SkipIgnorable(r);
  if (!IsKeyword(Line(r), "version 1")) throw Exception("SMD version 1 required");
  ++r;
  SkipIgnorable(r);
  if (!IsKeyword(Line(r), "nodes")) throw Exception("nodes not found");
  ++r;

  TSkeletonMeshObject& model = ModelTest();

  if (Skeleton().RootBoneList().Count() > 0) {
    const size_t first = r;
    SkipNodes(r);
    MapNodesByName(first, r);
  } else {
    ReadNodes(r);
  }
  ++r;  // past the node list's "end"
  SkipIgnorable(r);
  if (!IsKeyword(Line(r), "skeleton")) throw Exception("skeleton not found");
  ++r;

  ReadFrames(r);
  // The strict reading ends here when no "triangles" line follows directly; the lenient one
  // also looks behind blank and comment lines.
  size_t next = r + 1;
  SkipIgnorable(next);
  if (lines_.Has(next) && IsKeyword(lines_.Line(next), "triangles")) {
    r = next + 1;
    ReadTriangles(r, model);
  }
}

TSkeletonMeshObject& TSMDReader::ModelTest() {
  // The whole text up to that line is read (and kept) for this test.
  bool isModel = false;
  for (size_t i = 0; !isModel && lines_.Has(i); ++i)
    isModel = SameTextAscii(lenient_ ? Trim(lines_.Line(i)) : lines_.Line(i), "triangles");
  at_ = 0;  // an animation read alone concerns the whole text
  TMeshObjectList& meshObjects = mesh_.MeshObjectList();
  if (isModel) {
    auto* model = new TSkeletonMeshObject(meshObjects);  // owned by the list
    model->SetDrawMode(mdmFaceGroups);
    return *model;
  }
  if (meshObjects.Count() == 0) throw Exception("SMD is an animation, load model SMD first.");
  auto* model = dynamic_cast<TSkeletonMeshObject*>(meshObjects.Items(0));
  if (model == nullptr) throw EInvalidCast();
  return *model;
}

constexpr int cMaxNodeDepth = cMaxBoneDepth;

void TSMDReader::ReadNodes(size_t& r) {
  // A parent id names the first bone with that id in the tree's depth-first order. The bones
  // read so far are kept with their place in the tree, and each id with its first bone, so
  // every line costs a hash lookup (and, for an id given before, one comparison of places).
  struct TNode {
    TSkeletonBone* bone;
    int parent;      // node index; -1 for a root bone
    int depth;       // 1 for a root bone
    int childIndex;  // in the parent's children (or among the roots)
    int childCount;
  };
  std::vector<TNode> nodes;
  std::unordered_map<int, int> firstById;  // id -> node index
  int rootCount = 0;
  // Whether node a comes before node b (a != b): an ancestor before its descendants, else the
  // order of the children where their paths part.
  auto precedes = [&nodes](int a, int b) {
    while (nodes[static_cast<size_t>(a)].depth > nodes[static_cast<size_t>(b)].depth)
      if ((a = nodes[static_cast<size_t>(a)].parent) == b) return false;
    while (nodes[static_cast<size_t>(b)].depth > nodes[static_cast<size_t>(a)].depth)
      if ((b = nodes[static_cast<size_t>(b)].parent) == a) return true;
    while (nodes[static_cast<size_t>(a)].parent != nodes[static_cast<size_t>(b)].parent) {
      a = nodes[static_cast<size_t>(a)].parent;
      b = nodes[static_cast<size_t>(b)].parent;
    }
    return nodes[static_cast<size_t>(a)].childIndex < nodes[static_cast<size_t>(b)].childIndex;
  };
  TSkeletonRootBoneList& roots = Skeleton().RootBoneList();
  for (;; ++r) {
    SkipIgnorable(r);
    const std::string_view line = Line(r);
    if (IsKeyword(line, "end")) return;
    if (nodes.size() >= static_cast<size_t>(cMaxBones))
      throw Exception("more than " + std::to_string(cMaxBones) + " nodes, got: " + std::string(line));
    fields_.Split(line);
    int parent = -1;
    if (fields_[2] != "-1") {
      const int parentId = SMDText::StrToInt(fields_[2]);
      const auto found = firstById.find(parentId);
      if (found == firstById.end())
        throw Exception("parent node " + std::to_string(parentId) + " not found, got: " + std::string(line));
      parent = found->second;
      if (nodes[static_cast<size_t>(parent)].depth >= cMaxNodeDepth)
        throw Exception("nodes nested deeper than " + std::to_string(cMaxNodeDepth) +
                        " levels, got: " + std::string(line));
    }
    TNode node{nullptr, parent, 1, rootCount, 0};
    if (parent >= 0) {
      TNode& parentNode = nodes[static_cast<size_t>(parent)];
      node.depth = parentNode.depth + 1;
      node.childIndex = parentNode.childCount++;
      node.bone = new TSkeletonBone(parentNode.bone);  // owned by its parent list
    } else {
      ++rootCount;
      node.bone = new TSkeletonBone(&roots);  // owned by the root list
    }
    nodes.push_back(node);
    TSkeletonBone& bone = *node.bone;
    bone.Id = SMDText::StrToInt(fields_[0]);
    bone.Name = std::string(fields_[1]);
    const int index = static_cast<int>(nodes.size()) - 1;
    auto [first, added] = firstById.try_emplace(bone.Id, index);
    if (!added && precedes(index, first->second)) first->second = index;
  }
}

void TSMDReader::SkipNodes(size_t& r) {
  // The node lines are passed over unread.
  size_t end = r;
  while (lines_.Has(end) && lines_.Line(end) != "end") ++end;
  const bool strictPathHolds = lines_.Has(end + 1) && lines_.Line(end + 1) == "skeleton";
  if (lenient_ && !strictPathHolds) {
    // The strict reading fails here; take the first "end" with blanks around it instead.
    end = r;
    while (lines_.Has(end) && Trim(lines_.Line(end)) != "end") ++end;
  }
  r = end;
  Line(r);  // the list index error when the text has no "end"
}

void TSMDReader::MapNodesByName(size_t first, size_t end) {
  struct TNodeName {
    size_t line;
    int id;
    std::string name;
  };
  std::vector<TNodeName> nodes;
  for (size_t i = first; i < end; ++i) {
    const std::string_view line = lines_.Line(i);
    if (lenient_ && IsIgnorable(line)) continue;
    fields_.Split(line);
    // A node list that does not read is passed over unread, as ever: frames go by number.
    if (fields_.Count() < 2) return;
    int id = 0;
    try {
      id = SMDText::StrToInt(fields_[0]);
    } catch (const EConvertError&) {
      return;
    }
    nodes.push_back({i, id, std::string(fields_[1])});
  }
  TSkeletonRootBoneList& bones = Skeleton().RootBoneList();
  bool anyNamed = false, sameNumbers = true;
  for (const TNodeName& node : nodes) {
    const TSkeletonBone* bone = bones.FindBoneByName(node.name);
    anyNamed = anyNamed || bone != nullptr;
    sameNumbers = sameNumbers && bone != nullptr && bone->Id == node.id;
  }
  if (!anyNamed || sameNumbers) return;
  for (const TNodeName& node : nodes) {
    const TSkeletonBone* bone = bones.FindBoneByName(node.name);
    byName_.try_emplace(node.id, bone != nullptr ? bone->Id : -1);
    if (bone == nullptr && notes_ != nullptr)
      notes_->Add(TSMDReadNotes::snMissingBone, sourceName_, static_cast<int>(node.line + 1),
                  "animation bone \"" + node.name + "\" is not in the model; its motion is not used");
  }
}

void TSMDReader::ReadFrames(size_t& r) {
  TSkeletonFrameList& frames = Skeleton().PoseFrames();
  const int boneCount = Skeleton().RootBoneList().CountBones();  // the bones plus one
  const int firstFrame = frames.Count();
  for (;;) {
    lines_.Release(r);
    SkipIgnorable(r);
    std::string_view line = Line(r);
    if (IsKeyword(line, "end")) break;
    if (!line.starts_with("time ")) {
      if (!IsTimeLine(line)) throw Exception("time not found, got: " + std::string(line));
      line = Trim(line);
    }
    RefuseFrameBeyondLimit(frames.Count() + 1, boneCount);
    auto* frame = new TSkeletonFrame(&frames);  // owned by the list
    frame->Name = sourceName_ + " " + std::string(line);
    TAffineVectorList& positions = frame->BonePositions;
    TAffineVectorList& rotations = frame->BoneRotations;
    if (!byName_.empty()) {
      // By name: the model's first frame, with the animation's entries at their bones.
      const TSkeletonFrame* rest = firstFrame > 0 ? frames[0] : nullptr;
      for (int e = 0; e < boneCount; ++e) {
        const bool held = rest != nullptr && e < rest->BonePositions.Count() && e < rest->BoneRotations.Count();
        positions.Add(held ? rest->BonePositions[e] : TAffine3f{});
        rotations.Add(held ? rest->BoneRotations[e] : TAffine3f{});
      }
      for (++r;; ++r) {
        SkipIgnorable(r);
        const std::string_view boneLine = Line(r);
        if (!IsBoneLine(boneLine)) break;
        int id = 0;
        TAffine3f position, rotation;
        WithFields(boneLine, [&](const auto& fields) {
          id = fields.Int(0);
          position = {fields.Float(1), fields.Float(2), fields.Float(3)};
          rotation = {fields.Float(4), fields.Float(5), fields.Float(6)};
          if (notes_ != nullptr) NoteBadNumbers(fields, false);
        });
        const auto found = byName_.find(id);
        if (found == byName_.end()) throw Exception("frame bone " + std::to_string(id) + " is not in the node list");
        if (found->second >= 0 && found->second < boneCount) {
          positions[found->second] = position;
          rotations[found->second] = rotation;
        }
      }
      continue;
    }
    // Entries beyond boneCount + 1 make the frame fail below whatever follows, so they are
    // counted but not stored: an id of 2000000000 must not allocate gigabytes first.
    const int storedLimit = boneCount + 1;
    long long count = 0;
    size_t excessLine = 0;  // the first line that went beyond boneCount entries
    long long excessEntry = 0;
    auto pad = [&](long long target) {
      if (count >= target) return;
      for (long long stored = std::min<long long>(target, storedLimit); positions.Count() < stored;) {
        positions.Add(TAffine3f{});
        rotations.Add(TAffine3f{});
      }
      count = target;
    };
    for (++r;; ++r) {
      SkipIgnorable(r);
      const std::string_view boneLine = Line(r);
      if (!IsBoneLine(boneLine)) break;
      TAffine3f position, rotation;
      WithFields(boneLine, [&](const auto& fields) {
        pad(fields.Int(0));
        position = {fields.Float(1), fields.Float(2), fields.Float(3)};
        rotation = {fields.Float(4), fields.Float(5), fields.Float(6)};
        if (notes_ != nullptr) NoteBadNumbers(fields, false);
      });
      if (positions.Count() < storedLimit) {
        positions.Add(position);
        rotations.Add(rotation);
      }
      if (++count > boneCount && excessLine == 0) {
        excessLine = r;
        excessEntry = count - 1;
      }
    }
    pad(boneCount);
    if (count != boneCount) {
      at_ = excessLine;
      throw Exception("Invalid number of bones in frame " + std::to_string(frames.Count()) + " (entry " +
                      std::to_string(excessEntry) + "; the node list has " + std::to_string(boneCount - 1) + " bones)");
    }
  }
  AddAnimation(firstFrame);
}

void TSMDReader::RefuseFrameBeyondLimit(long long frames, long long entriesPerFrame) const {
  // Two vectors of 12 bytes per entry (position and rotation).
  const auto bytes = static_cast<unsigned long long>(frames) * static_cast<unsigned long long>(entriesPerFrame) * 24;
  if (bytes <= file_.MaxFrameBytes) return;
  throw Exception("pose frames too large: " + std::to_string(frames) + " frames of " + std::to_string(entriesPerFrame) +
                  " bone entries take " + std::to_string(bytes) + " bytes, more than the limit of " +
                  std::to_string(file_.MaxFrameBytes));
}

void TSMDReader::AddAnimation(int firstFrame) {
  auto* actor = dynamic_cast<TGLActor*>(&mesh_);
  if (actor == nullptr) return;
  TActorAnimation& animation = actor->Animations().AddAnimation();
  animation.Name = sourceName_.substr(0, sourceName_.find('.'));
  animation.SetReference(aarSkeleton);
  animation.SetStartFrame(firstFrame);
  animation.SetEndFrame(Skeleton().PoseFrames().Count() - 1);
}

bool TSMDReader::ReadsAsVertex(size_t index) {
  if (!lines_.Has(index)) return false;
  lookahead_.Split(lines_.Line(index));
  try {
    if (lookahead_.Count() < 12) {
      SMDText::StrToInt(lookahead_[0]);
      lookahead_[8];
    } else {
      const int links = SMDText::StrToInt(lookahead_[9]);
      for (int k = 0; k < links; ++k) {
        SMDText::StrToInt(lookahead_[10 + 2 * k]);
        lookahead_[11 + 2 * k];
      }
    }
  } catch (const Exception&) {
    return false;
  }
  return true;
}

void TSMDReader::ReadTriangles(size_t& r, TSkeletonMeshObject& model) {
  ReadFaces(r, model);
  // The indexes of the faces are gone by now, so their memory is back for the skinning data.
  Skeleton().RootBoneList().UpdateAbsoluteMatrices();
  model.PrepareBindSpace();
}

void TSMDReader::ReadFaces(size_t& r, TSkeletonMeshObject& model) {
  IndexNodeIds();
  TBoundVertexIndex vertices(model);
  TTexCoordIndex texCoords(model.TexCoordList());
  TRecentCorners recent(model.BindingsPerVertex(), lines_.TextSize());
  TFGVertexNormalTexIndexList* group = nullptr;
  TCornerRoom room(lines_.TextSize(), lines_.Has(r) ? lines_.Offset(r) : 0);
  bool indexesSized = false;  // the vertex and coordinate indexes took room for the expected count
  for (;;) {
    lines_.Release(r);
    std::string_view material = Line(r);
    if (material == "end") break;
    // Leniently, a blank, comment or spaced "end" line where a material belongs is taken as
    // such only when no vertex line follows it (the strict reading would fail there).
    if (lenient_ && (IsIgnorable(material) || Trim(material) == "end")) {
      if (!ReadsAsVertex(r + 1)) {
        if (Trim(Line(r)) == "end") break;
        ++r;
        continue;
      }
      material = Line(r);  // the look-ahead may have moved the text
    }
    if (group == nullptr || group->MaterialLabel() != material) {
      room.Ended(group);
      group = new TFGVertexNormalTexIndexList(model.FaceGroupList());  // owned by the groups
      group->SetPrimitive(fgpTriangles);
      group->SetMaterialLabel(std::string(material));
      ProvideMaterial(material);
    }
    ++r;
    for (int corner = 0; corner < 3; ++corner, ++r) {
      if (lenient_)
        while (lines_.Has(r) && IsIgnorable(lines_.Line(r)) && !ReadsAsVertex(r)) ++r;
      const std::string_view line = Line(r);
      if (const TRecentCorners::TCorner* seen = recent.Find(line, model.BindingsPerVertex())) {
        group->AddCorner(seen->vertex, seen->vertex, seen->texCoord);
      } else {
        WithFields(line, [&](const auto& fields) {
          const TRecentCorners::TCorner corner = ReadCorner(fields, vertices, texCoords);
          const bool plain = IsPlain(fields);
          if (notes_ != nullptr && !plain) NoteBadNumbers(fields, true);
          group->AddCorner(corner.vertex, corner.vertex, corner.texCoord);
          if (plain) recent.Remember(line, corner);
        });
      }
      // The indexes are filled all over at once, so they grow by at most 16 times here.
      if (const double growth = std::min(room.Added(*group, lines_.Offset(r)), 16.0); growth > 0 && !indexesSized) {
        vertices.ExpectGrowth(growth);
        texCoords.ExpectGrowth(growth);
        indexesSized = true;
      }
    }
  }
}

template <class Fields>
TRecentCorners::TCorner TSMDReader::ReadCorner(const Fields& fields, TBoundVertexIndex& vertices,
                                               TTexCoordIndex& texCoords) {
  if (fields.Count() < 9) {
    // The texture coordinate's missing field fails after the vertex was added.
    const int vertex = ReadVertex(fields, vertices, nullptr);
    return {vertex, texCoords.FindOrAdd({fields.Float(7), fields.Float(8), 0})};
  }
  // Nothing fails after the vertex's fields: the coordinate's slot is fetched from memory
  // while the vertex is looked up.
  TAffine3f texCoord;
  const int vertex = ReadVertex(fields, vertices, [&] {
    texCoord = {fields.Float(7), fields.Float(8), 0};
    texCoords.Prefetch(texCoord);
  });
  return {vertex, texCoords.FindOrAdd(texCoord)};
}

template <class Fields, class BeforeLookup>
int TSMDReader::ReadVertex(const Fields& fields, TBoundVertexIndex& vertices, BeforeLookup beforeLookup) {
  auto vector = [&fields](int first) {
    return TAffine3f{fields.Float(first), fields.Float(first + 1), fields.Float(first + 2)};
  };
  auto checked = [this](int bone) {
    if (!IsNodeId(bone)) [[unlikely]]
      RefuseVertexBone(bone);
    return bone;
  };
  if (fields.Count() < 12) {
    const int bone = checked(fields.Int(0));
    const TAffine3f position = vector(1), normal = vector(4);
    const TBoneBinding binding{bone, 1.0f};
    if constexpr (!std::is_null_pointer_v<BeforeLookup>) beforeLookup();
    return vertices.FindOrAdd({&binding, 1}, true, position, normal);
  }
  // The link count is not trusted: the list grows with the fields actually present, so a
  // count beyond them ends in the list index error.
  const int links = fields.Int(9);
  bindings_.clear();
  for (int k = 0; k < links; ++k) {
    const int bone = checked(fields.Int(10 + 2 * k));
    bindings_.push_back({bone, fields.Float(11 + 2 * k)});
  }
  const TAffine3f position = vector(1), normal = vector(4);
  if constexpr (!std::is_null_pointer_v<BeforeLookup>) beforeLookup();
  return vertices.FindOrAdd(bindings_, false, position, normal);
}

void TSMDReader::IndexNodeIds() {
  constexpr int cTableIds = 1 << 16;
  nodeIds_.clear();
  largeNodeIds_.clear();
  // Depth first over the tree; an explicit stack keeps deep trees safe.
  std::vector<const TSkeletonBoneList*> stack{&Skeleton().RootBoneList()};
  while (!stack.empty()) {
    const TSkeletonBoneList* list = stack.back();
    stack.pop_back();
    for (int i = 0; i < list->Count(); ++i) {
      const TSkeletonBone* bone = list->Items(i);
      if (bone->Id >= 0 && bone->Id < cTableIds) {
        if (nodeIds_.size() <= static_cast<size_t>(bone->Id)) nodeIds_.resize(static_cast<size_t>(bone->Id) + 1, 0);
        nodeIds_[static_cast<size_t>(bone->Id)] = 1;
      } else {
        largeNodeIds_.insert(bone->Id);
      }
      stack.push_back(bone);
    }
  }
}

bool TSMDReader::IsOtherNodeId(int id) const {
  return largeNodeIds_.contains(id) || (nodeIds_.empty() && largeNodeIds_.empty());
}

void TSMDReader::ProvideMaterial(std::string_view name) {
  TGLMaterialLibrary* library = mesh_.MaterialLibrary();
  if (library == nullptr || library->FindMaterial(name) != nullptr) return;
  if (SameTextAscii(name, "null.bmp")) {
    library->CreateTextureMaterial(std::string(name), "");
    return;
  }
  try {
    library->CreateTextureMaterial(std::string(name), mesh_.Import.Resolve(std::string(name)));
  } catch (const ETexture&) {
    if (!mesh_.TolerateMissingTextures) throw;
  }
}

}  // namespace

namespace SMDText {

std::vector<std::string> SplitLines(std::string_view text, size_t chunkSize, bool lenient) {
  std::stringbuf buffer{std::string(text)};
  TLineSource source(&buffer, chunkSize);
  if (lenient) source.TolerateToolQuirks();
  std::vector<std::string> lines;
  for (size_t i = 0; source.Has(i); ++i) lines.emplace_back(source.Line(i));
  return lines;
}
}  // namespace SMDText

void TGLSMDVectorFile::ReadModel(std::istream& stream) { TSMDReader(*this, stream.rdbuf()).Read(); }
