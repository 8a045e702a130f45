#include "Skinning/SkeletonMeshObject.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <deque>
#include <unordered_map>
#include <unordered_set>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Platform/Errors.h"
#include "Platform/ParallelFor.h"
#include "Skinning/SkinningKernels.h"
#include "Skeleton/Skeleton.h"
#include "Skeleton/SkeletonBone.h"
#include "Skeleton/SkeletonOwner.h"

TOLVAY_REGISTER_CLASS(TSkeletonMeshObject);

namespace {
constexpr int cMaxCachedBoneId = 65535;
// Bone-ordered blocks of vertices: small enough that the vertices written for one block stay in
// the cache.
constexpr int cSkinBlockVertices = 1024;
// Skinning is shared between threads in pieces of about this many vertices (one binding each):
// some 20 to 50 µs of work.
constexpr size_t cSkinPieceVertices = 16384;
// Handing the pieces to sleeping helper threads costs about 100 µs on a busy machine (measured
// with bench's BM_SkinningThreads on 2 and 15 cores), about 150,000 vertex·bindings of work:
// a mesh of fewer vertex·bindings than this skins on the calling thread alone, without a hand-off.
constexpr size_t cSkinShareVertexBindings = 196608;
}  // namespace

static_assert(std::endian::native == std::endian::little, "bindings are archived as they lie in memory");

namespace {

// The kernels of every instruction set this processor has, narrowest first.
std::vector<const TSkinKernels*> SupportedKernels() {
  std::vector<const TSkinKernels*> kernels;
  if (const TSkinKernels* sse = SseSkinKernels()) kernels.push_back(sse);
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  if (const TSkinKernels* avx2 = Avx2SkinKernels(); avx2 != nullptr && __builtin_cpu_supports("avx2"))
    kernels.push_back(avx2);
  if (const TSkinKernels* avx512 = Avx512SkinKernels(); avx512 != nullptr && __builtin_cpu_supports("avx512f"))
    kernels.push_back(avx512);
#endif
  return kernels;
}

const std::vector<const TSkinKernels*>& Kernels() {
  static const std::vector<const TSkinKernels*> kernels = SupportedKernels();
  return kernels;
}

// The kernels layouts are built for from now on, unless chosen otherwise: the widest set that
// beat the portable one where measured. AVX2 did not (its gathers and the padding of 8-lane bone
// groups cost more than its width gains), so it is skipped; null without any kernels (the
// per-vertex paths then do all the work).
std::atomic<const TSkinKernels*>& ChosenKernels() {
  static std::atomic<const TSkinKernels*> chosen{[] {
    const TSkinKernels* best = nullptr;
    for (const TSkinKernels* kernels : Kernels())
      if (kernels->path != TSkinningPath::Avx2) best = kernels;
    return best;
  }()};
  return chosen;
}

bool SameVectorBits(const TAffine3f& a, const TAffine3f& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The absolute matrix of the bone with this id; the identity where no bone has it (the vertex
// then stays where its bind-space copy puts it). Ids outside the skeleton's id table raise the
// list index error.
const TMatrix44f& BoneMatrix(TSkeleton& skeleton, int boneId) {
  const TSkeletonBone* bone = skeleton.FindBoneById(boneId);
  return bone != nullptr ? bone->AbsoluteMatrix : IdentityHmgMatrix;
}

#if defined(__SSE2__)
// Skinning with SSE: one vertex per instruction, its x, y and z in the lanes. Every lane computes
// its value with the operations and the order of VectorTransformPoint, VectorTransformDirection
// and VectorNormalize (no fused multiply-add: the project builds with -ffp-contract=off), so
// the results are the bits those routines give.

struct TMatrixRows {
  __m128 r0, r1, r2, r3;
};

TMatrixRows LoadRows(const TMatrix44f& m) {
  return {_mm_loadu_ps(m.m[0]), _mm_loadu_ps(m.m[1]), _mm_loadu_ps(m.m[2]), _mm_loadu_ps(m.m[3])};
}

// The vector's x, y, z in lanes 0-2. Reading 16 bytes is fine for every vector but the last
// of its list, which is read field by field.
__m128 LoadVector(const TAffine3f* v, bool last) {
  return last ? _mm_setr_ps(v->x, v->y, v->z, 0.0f) : _mm_loadu_ps(&v->x);
}

// Writes exactly the 12 bytes of the vector.
void StoreVector(TAffine3f* v, __m128 value) {
  _mm_storel_pi(reinterpret_cast<__m64*>(&v->x), value);
  _mm_store_ss(&v->z, _mm_movehl_ps(value, value));
}

// ((x·row0 + y·row1) + z·row2) + row3, lane by lane.
__m128 TransformPoint(__m128 v, const TMatrixRows& m) {
  __m128 r = _mm_mul_ps(_mm_shuffle_ps(v, v, 0x00), m.r0);
  r = _mm_add_ps(r, _mm_mul_ps(_mm_shuffle_ps(v, v, 0x55), m.r1));
  r = _mm_add_ps(r, _mm_mul_ps(_mm_shuffle_ps(v, v, 0xAA), m.r2));
  return _mm_add_ps(r, m.r3);
}

__m128 TransformDirection(__m128 v, const TMatrixRows& m) {
  __m128 r = _mm_mul_ps(_mm_shuffle_ps(v, v, 0x00), m.r0);
  r = _mm_add_ps(r, _mm_mul_ps(_mm_shuffle_ps(v, v, 0x55), m.r1));
  return _mm_add_ps(r, _mm_mul_ps(_mm_shuffle_ps(v, v, 0xAA), m.r2));
}

// Each component divided by sqrt((x² + y²) + z²); a zero vector stays as it is.
__m128 Normalized(__m128 v) {
  const __m128 squares = _mm_mul_ps(v, v);
  __m128 sum = _mm_add_ss(squares, _mm_shuffle_ps(squares, squares, 0x55));
  sum = _mm_add_ss(sum, _mm_shuffle_ps(squares, squares, 0xAA));
  const __m128 length = _mm_sqrt_ss(sum);
  if (_mm_cvtss_f32(length) == 0.0f) return v;
  return _mm_div_ps(v, _mm_shuffle_ps(length, length, 0x00));
}

#endif

}  // namespace

TSkeletonMeshObject::TSkeletonMeshObject() = default;

TSkeletonMeshObject::TSkeletonMeshObject(TMeshObjectList& list) : TMorphableMeshObject(list) {}

TSkeletonMeshObject::~TSkeletonMeshObject() { TSkeletonMeshObject::ClearContent(); }

TSkeleton* TSkeletonMeshObject::OwnerSkeleton() const {
  TMeshObjectList* list = OwnerList();
  if (list == nullptr || list->OwnerMesh() == nullptr) return nullptr;
  return &list->OwnerMesh()->MeshSkeleton();
}

// ---- Binding table

void TSkeletonMeshObject::SetBoundVertexCount(int count) {
  TOLVAY_ASSERT(count >= 0);
  if (count == boundVertexCount_) return;
  const int oldRows = boundVertexCount_;
  boundVertexCount_ = count;
  RelayBindings(oldRows, bindingsPerVertex_);
}

void TSkeletonMeshObject::SetBindingsPerVertex(int count) {
  TOLVAY_ASSERT(count >= 0);
  if (count == bindingsPerVertex_) return;
  const int oldWidth = bindingsPerVertex_;
  bindingsPerVertex_ = count;
  RelayBindings(boundVertexCount_, oldWidth);
}

void TSkeletonMeshObject::SetBoneBinding(int row, int column, TBoneBinding binding) {
  MutableRow(row)[static_cast<size_t>(column)] = binding;
  skinGroupsCurrent_ = false;
}

void TSkeletonMeshObject::RelayBindings(int oldRows, int oldWidth) {
  skinGroupsCurrent_ = false;
  const auto rows = static_cast<size_t>(boundVertexCount_);
  const auto width = static_cast<size_t>(bindingsPerVertex_);
  if (rows * width == 0) {
    bindings_ = {};
    return;
  }
  if (width == static_cast<size_t>(oldWidth) || bindings_.empty()) {
    // Rows keep their place when only the row count changes: growing appends zero-filled rows
    // (amortised, so adding vertices one by one stays linear), shrinking drops the last ones.
    bindings_.resize(rows * width);
    return;
  }
  std::vector<TBoneBinding> relaid(rows * width);
  const size_t keptRows = std::min(rows, static_cast<size_t>(oldRows));
  const size_t keptWidth = std::min(width, static_cast<size_t>(oldWidth));
  for (size_t r = 0; r < keptRows; ++r) {
    std::copy_n(bindings_.begin() + static_cast<ptrdiff_t>(r * static_cast<size_t>(oldWidth)), keptWidth,
                relaid.begin() + static_cast<ptrdiff_t>(r * width));
  }
  bindings_ = std::move(relaid);
}

void TSkeletonMeshObject::AddBoneBinding(int boneId, float weight) {
  if (bindingsPerVertex_ <= 0) SetBindingsPerVertex(1);
  SetBoundVertexCount(boundVertexCount_ + 1);
  MutableRow(boundVertexCount_ - 1)[0] = {boneId, weight};
}

void TSkeletonMeshObject::AddBoneBindings(std::span<const TBoneBinding> bindings) {
  const int length = static_cast<int>(bindings.size());
  if (bindingsPerVertex_ < length) SetBindingsPerVertex(length);
  SetBoundVertexCount(boundVertexCount_ + 1);
  std::copy(bindings.begin(), bindings.end(), MutableRow(boundVertexCount_ - 1).begin());
}

// ---- Bound vertex lookup

void TSkeletonMeshObject::DropBoundVertexIndex() {
  vertexChains_.clear();
  nextInChain_.clear();
  indexedVertexCount_ = 0;
}

void TSkeletonMeshObject::SyncBoundVertexIndex() {
  const int count = std::min(VertexList().Count(), NormalList().Count());
  if (count < indexedVertexCount_) DropBoundVertexIndex();
  for (int i = indexedVertexCount_; i < count; ++i) {
    TVertexKey key;
    std::memcpy(key.data(), &VertexList()[i], sizeof(TAffine3f));
    std::memcpy(key.data() + 3, &NormalList()[i], sizeof(TAffine3f));
    nextInChain_.push_back(-1);
    auto [chain, added] = vertexChains_.try_emplace(key, TChainEnds{i, i});
    if (!added) {
      nextInChain_[static_cast<size_t>(chain->second.last)] = i;
      chain->second.last = i;
    }
  }
  indexedVertexCount_ = count;
}

int TSkeletonMeshObject::FindBoundVertex(std::span<const TBoneBinding> bindings, bool singleBinding,
                                         const TAffine3f& position, const TAffine3f& normal) {
  SyncBoundVertexIndex();
  TVertexKey key;
  std::memcpy(key.data(), &position, sizeof position);
  std::memcpy(key.data() + 3, &normal, sizeof normal);
  auto chain = vertexChains_.find(key);
  if (chain == vertexChains_.end()) return -1;
  // The chain holds the vertices with these bits in ascending order: the first whose row
  // matches is the answer. Rows are read as they are now.
  for (int i = chain->second.first; i >= 0; i = nextInChain_[static_cast<size_t>(i)]) {
    if (i >= boundVertexCount_) break;  // no row: later vertices have none either
    if (!SameVectorBits(VertexList()[i], position) || !SameVectorBits(NormalList()[i], normal)) continue;
    std::span<const TBoneBinding> row = BoneBindings(i);
    if (singleBinding) {
      if (!row.empty() && row[0].BoneId == bindings[0].BoneId) return i;
      continue;
    }
    bool same = true;
    for (size_t j = 0; j < bindings.size() && same; ++j) {
      // Entries beyond a narrower row count as (0, 0.0), what widening the row would give them.
      const TBoneBinding stored = j < row.size() ? row[j] : TBoneBinding{};
      same = stored.BoneId == bindings[j].BoneId && stored.BoneWeight == bindings[j].BoneWeight;
    }
    if (same) return i;
  }
  return -1;
}

int TSkeletonMeshObject::AddBoundVertex(std::span<const TBoneBinding> bindings, bool singleBinding,
                                        const TAffine3f& position, const TAffine3f& normal) {
  if (singleBinding) {
    AddBoneBinding(bindings[0].BoneId, 1.0f);
  } else {
    AddBoneBindings(bindings);
  }
  VertexList().Add(position);
  return NormalList().Add(normal);
}

int TSkeletonMeshObject::FindOrAddBoundVertex(int boneId, const TAffine3f& position, const TAffine3f& normal) {
  const TBoneBinding binding{boneId, 1.0f};
  const bool singleBinding = bindingsPerVertex_ < 2;
  int index = FindBoundVertex({&binding, 1}, singleBinding, position, normal);
  return index >= 0 ? index : AddBoundVertex({&binding, 1}, singleBinding, position, normal);
}

int TSkeletonMeshObject::FindOrAddBoundVertex(std::span<const TBoneBinding> bindings, const TAffine3f& position,
                                              const TAffine3f& normal) {
  int index = FindBoundVertex(bindings, false, position, normal);
  return index >= 0 ? index : AddBoundVertex(bindings, false, position, normal);
}

// ---- Bind space and skinning

namespace {

// Bone ids to places in a list of bones, the first place of each id. Ids usually run 0..n-1:
// such a range indexes a flat table; ids spread wider are hashed.
class TBoneIdIndex {
public:
  explicit TBoneIdIndex(const std::vector<TSkeletonBone*>& bones) {
    if (bones.empty()) return;
    auto [low, high] = std::minmax_element(
        bones.begin(), bones.end(), [](const TSkeletonBone* a, const TSkeletonBone* b) { return a->Id < b->Id; });
    const int64_t span = int64_t{(*high)->Id} - (*low)->Id + 1;
    dense_ = span <= 4 * static_cast<int64_t>(bones.size()) + 1024;
    lowest_ = (*low)->Id;
    if (dense_) table_.assign(static_cast<size_t>(span), -1);
    for (size_t place = bones.size(); place-- > 0;) {  // backwards, so the first place wins
      const int id = bones[place]->Id;
      if (dense_)
        table_[static_cast<size_t>(int64_t{id} - lowest_)] = static_cast<int>(place);
      else
        hashed_[id] = static_cast<int>(place);
    }
  }

  // The place of the first bone with the id, or -1.
  int Find(int id) const {
    if (!dense_) {
      const auto found = hashed_.find(id);
      return found != hashed_.end() ? found->second : -1;
    }
    const int64_t offset = int64_t{id} - lowest_;
    return offset >= 0 && offset < static_cast<int64_t>(table_.size()) ? table_[static_cast<size_t>(offset)] : -1;
  }

private:
  bool dense_ = false;
  int lowest_ = 0;
  std::vector<int> table_;
  std::unordered_map<int, int> hashed_;
};

}  // namespace

void TSkeletonMeshObject::PrepareBindSpace() {
  bindSpaceMeshes_.clear();
  const int vertexCount = VertexList().Count();
  TOLVAY_ASSERT(NormalList().Count() == vertexCount && boundVertexCount_ >= vertexCount);
  TSkeleton* skeleton = OwnerSkeleton();
  // The inverse bind matrices of each bone, computed once per bone rather than per vertex.
  struct TInverses {
    TMatrix44f point, direction;
  };
  // Each id's bone as the tree search finds it (the first in depth-first order), the tree
  // walked once rather than once per id.
  std::vector<TSkeletonBone*> bones;  // depth-first order
  if (skeleton != nullptr && bindingsPerVertex_ > 0 && vertexCount > 0) {
    std::vector<std::pair<const TSkeletonBoneList*, int>> stack{{&skeleton->RootBoneList(), 0}};
    while (!stack.empty()) {
      auto& [list, next] = stack.back();
      if (next == list->Count()) {
        stack.pop_back();
        continue;
      }
      TSkeletonBone* bone = list->Items(next++);
      bones.push_back(bone);
      stack.emplace_back(bone, 0);
    }
  }
  const TBoneIdIndex byId(bones);
  // Per bone (by its place in `bones`), its inverses once computed; a bone that does not exist
  // leaves the vertex as it is (its skinning uses the identity).
  // A deque keeps each entry in place as more are added.
  std::deque<TInverses> inverses;
  std::vector<int> inversesAt(bones.size(), -1);
  const TInverses identity{IdentityHmgMatrix, IdentityHmgMatrix};
  // Vertices come in runs of the same bone: the last answer is kept.
  int lastId = 0;
  const TInverses* last = nullptr;
  auto inversesOf = [&](int boneId) -> const TInverses& {
    if (last != nullptr && boneId == lastId) return *last;
    lastId = boneId;
    const int place = byId.Find(boneId);
    if (place < 0) return *(last = &identity);
    int& at = inversesAt[static_cast<size_t>(place)];
    if (at < 0) {
      const TSkeletonBone* bone = bones[static_cast<size_t>(place)];
      TMatrix44f rotation = bone->AbsoluteMatrix;
      rotation.m[3][0] = rotation.m[3][1] = rotation.m[3][2] = 0;
      rotation.m[3][3] = 1;
      at = static_cast<int>(inverses.size());
      inverses.push_back({MatrixInvert(bone->AbsoluteMatrix), MatrixInvert(rotation)});
    }
    return *(last = &inverses[static_cast<size_t>(at)]);
  };
  morphInverses_.clear();
  appliedMorphWeights_.clear();
  if (!weightedMorphs_.empty())
    for (int j = 0; j < vertexCount; ++j)
      for (int k = 0; k < bindingsPerVertex_; ++k) {
        const int id = BoneBindings(j)[static_cast<size_t>(k)].BoneId;
        if (morphInverses_.count(id) == 0) {
          const TInverses& inverse = inversesOf(id);
          morphInverses_[id] = {inverse.point, inverse.direction};
        }
      }

  for (int k = 0; k < bindingsPerVertex_; ++k) {
    auto mesh = std::make_unique<TBaseMeshObject>();
    mesh->AssignVertices(VertexList());
    mesh->AssignNormals(NormalList());
    for (int j = 0; j < vertexCount; ++j) {
      const TInverses& inverse = inversesOf(BoneBindings(j)[static_cast<size_t>(k)].BoneId);
      mesh->VertexList()[j] = VectorTransformPoint(VertexList()[j], inverse.point);
      mesh->NormalList()[j] = VectorTransformDirection(NormalList()[j], inverse.direction);
    }
    bindSpaceMeshes_.push_back(std::move(mesh));
  }
  // One slot per bone id in use (ids beyond a sane range are looked up directly each time).
  int highestId = -1;
  for (const TBoneBinding& binding : bindings_) highestId = std::max(highestId, binding.BoneId);
  boneMatrixCache_.assign(static_cast<size_t>(std::min(highestId, cMaxCachedBoneId) + 1), nullptr);
  BuildSkinGroups();
}

void TSkeletonMeshObject::BuildSkinGroups() {
  skinGroups_.clear();
  skinBlocks_.clear();
  skinSource_.clear();
  skinTargets_.clear();
  slotBones_.clear();
  slotMatrixTable_.clear();
  skinKernels_ = ChosenKernels().load();
  skinGroupsCurrent_ = false;
  if (skinKernels_ == nullptr || bindSpaceMeshes_.empty()) return;
  if (bindingsPerVertex_ == 1 && BoneCountAtMost(skinKernels_->singleChunkSlots)) {
    BuildConsecutiveChunks();
  } else if (bindingsPerVertex_ == 1) {
    BuildBoneGroups();
  } else if (bindingsPerVertex_ > 1 && BindSpaceMeshCount() >= bindingsPerVertex_) {
    BuildConsecutiveChunks();
  } else {
    return;
  }
  skinGroupsCurrent_ = true;
}

void TSkeletonMeshObject::BuildBoneGroups() {
  const auto lanes = static_cast<size_t>(skinKernels_->lanes);
  const TBaseMeshObject& bindSpace = *bindSpaceMeshes_[0];
  const int n = bindSpace.VertexList().Count();
  // First the plan: every vertex in skinning order and the groups over it. Then the chunk
  // arrays are allocated once at their final size, so that a large model is not copied and
  // faulted in again at every doubling of a growing vector.
  std::vector<int> order(static_cast<size_t>(n)), rankOf, firstOfRank;
  std::vector<int32_t> groupFirst;  // per group, its first position in `order`
  std::unordered_map<int, int> rank;
  size_t chunks = 0;
  for (int blockStart = 0; blockStart < n; blockStart += cSkinBlockVertices) {
    const int blockEnd = std::min(n, blockStart + cSkinBlockVertices);
    skinBlocks_.push_back({static_cast<int32_t>(skinGroups_.size()), blockStart});
    // The block's vertices by bone, bones in the order they first appear, vertices in their
    // order within a bone (a counting sort on the bone's rank).
    rank.clear();
    rankOf.clear();
    for (int i = blockStart; i < blockEnd; ++i) {
      auto found = rank.try_emplace(bindings_[static_cast<size_t>(i)].BoneId, static_cast<int>(rank.size())).first;
      rankOf.push_back(found->second);
    }
    firstOfRank.assign(rank.size() + 1, 0);
    for (int r : rankOf) ++firstOfRank[static_cast<size_t>(r) + 1];
    for (size_t r = 1; r < firstOfRank.size(); ++r) firstOfRank[r] += firstOfRank[r - 1];
    int* blockOrder = order.data() + blockStart;
    for (size_t k = 0; k < rankOf.size(); ++k)
      blockOrder[firstOfRank[static_cast<size_t>(rankOf[k])]++] = blockStart + static_cast<int>(k);
    for (int first = blockStart; first < blockEnd;) {
      const int boneId = bindings_[static_cast<size_t>(order[static_cast<size_t>(first)])].BoneId;
      int last = first;
      while (last < blockEnd && bindings_[static_cast<size_t>(order[static_cast<size_t>(last)])].BoneId == boneId)
        ++last;
      const auto chunkCount = (static_cast<size_t>(last - first) + lanes - 1) / lanes;
      skinGroups_.push_back({boneId, static_cast<int32_t>(chunks), static_cast<int32_t>(chunkCount)});
      groupFirst.push_back(first);
      chunks += chunkCount;
      first = last;
    }
  }
  skinBlocks_.push_back({static_cast<int32_t>(skinGroups_.size()), n});  // the end
  groupMatrices_.assign(skinGroups_.size(), nullptr);

  skinTargets_.assign(chunks * lanes, -1);
  skinSource_.assign(chunks * 6 * lanes, 0.0f);
  // Groups follow each other in `order`: group g runs up to the next group's first vertex.
  groupFirst.push_back(n);
  for (size_t g = 0; g < skinGroups_.size(); ++g) {
    const size_t firstChunk = static_cast<size_t>(skinGroups_[g].firstChunk);
    for (int k = groupFirst[g]; k < groupFirst[g + 1]; ++k) {
      const size_t offset = static_cast<size_t>(k - groupFirst[g]);
      const size_t chunk = firstChunk + offset / lanes, lane = offset % lanes;
      const int vertex = order[static_cast<size_t>(k)];
      skinTargets_[chunk * lanes + lane] = vertex;
      float* chunkFloats = skinSource_.data() + chunk * 6 * lanes;
      const TAffine3f& v = bindSpace.VertexList()[vertex];
      const TAffine3f& normal = bindSpace.NormalList()[vertex];
      for (size_t c = 0; c < 3; ++c) {
        chunkFloats[c * lanes + lane] = v[static_cast<int>(c)];
        chunkFloats[(3 + c) * lanes + lane] = normal[static_cast<int>(c)];
      }
    }
  }
}

bool TSkeletonMeshObject::BoneCountAtMost(size_t limit) const {
  std::unordered_set<int> bones;
  for (const TBoneBinding& binding : bindings_) {
    if (bones.insert(binding.BoneId).second && bones.size() > limit) return false;
  }
  return true;
}

void TSkeletonMeshObject::BuildConsecutiveChunks() {
  const auto lanes = static_cast<size_t>(skinKernels_->lanes);
  const auto width = static_cast<size_t>(bindingsPerVertex_);
  const auto n = static_cast<size_t>(bindSpaceMeshes_[0]->VertexList().Count());
  // Bones get slots in the order skinning vertex by vertex would look them up; of several
  // bindings, a zero weight looks nothing up, so its lane takes slot 0 and is masked.
  std::unordered_map<int, int32_t> slotOf;
  auto slotFor = [&](const TBoneBinding& binding) -> int32_t {
    if (width > 1 && binding.BoneWeight == 0) return 0;
    auto [found, added] = slotOf.try_emplace(binding.BoneId, static_cast<int32_t>(slotBones_.size()));
    if (added) slotBones_.push_back(binding.BoneId);
    return found->second;
  };
  skinSource_.assign(((n + lanes - 1) / lanes) * width * 8 * lanes, 0.0f);
  for (size_t i = 0; i < n; ++i) {
    const size_t chunk = i / lanes, lane = i % lanes;
    for (size_t k = 0; k < width; ++k) {
      float* column = skinSource_.data() + (chunk * width + k) * 8 * lanes;
      const TBaseMeshObject& bindSpace = *bindSpaceMeshes_[k];
      const TAffine3f& v = bindSpace.VertexList()[static_cast<int>(i)];
      const TAffine3f& normal = bindSpace.NormalList()[static_cast<int>(i)];
      const TBoneBinding& binding = bindings_[i * width + k];
      for (size_t c = 0; c < 3; ++c) {
        column[c * lanes + lane] = v[static_cast<int>(c)];
        column[(3 + c) * lanes + lane] = normal[static_cast<int>(c)];
      }
      column[6 * lanes + lane] = binding.BoneWeight;
      const int32_t slot = slotFor(binding);
      std::memcpy(&column[7 * lanes + lane], &slot, sizeof slot);
    }
  }
  // Rows of 32 floats at least, so that a 16-lane kernel can pick from two registers.
  slotStride_ = std::max<size_t>(32, slotBones_.size());
  slotMatrixTable_.assign(12 * slotStride_, 0.0f);
}

void TSkeletonMeshObject::SetWeightedMorphs(std::vector<TAffine3f> basePositions, std::vector<TAffine3f> baseNormals,
                                            std::vector<TWeightedMorph> morphs) {
  const size_t n = basePositions.size();
  if (baseNormals.size() != n) throw EListError(static_cast<int>(baseNormals.size()));
  for (const TWeightedMorph& morph : morphs)
    if (morph.Channel < 0 || morph.Positions.size() != n || (!morph.Normals.empty() && morph.Normals.size() != n))
      throw EListError(morph.Channel);
  morphBasePositions_ = std::move(basePositions);
  morphBaseNormals_ = std::move(baseNormals);
  weightedMorphs_ = std::move(morphs);
  morphInverses_.clear();
  appliedMorphWeights_.clear();
}

void TSkeletonMeshObject::ApplyWeightedMorphs(TSkeleton& skeleton) {
  const int n = bindSpaceMeshes_[0]->VertexList().Count();
  if (weightedMorphs_.empty() || morphBasePositions_.size() != static_cast<size_t>(n)) return;
  const std::vector<float>* poseWeights = skeleton.HasCurrentPose() ? &skeleton.CurrentPose().MorphWeights : nullptr;
  std::vector<float>& weights = morphWeightScratch_;  // sized once: unchanged weights cost no allocation
  weights.resize(weightedMorphs_.size());
  for (size_t t = 0; t < weightedMorphs_.size(); ++t) {
    const size_t channel = static_cast<size_t>(weightedMorphs_[t].Channel);
    weights[t] = poseWeights != nullptr && channel < poseWeights->size() ? (*poseWeights)[channel]
                                                                         : weightedMorphs_[t].RestWeight;
  }
  if (weights == appliedMorphWeights_) return;
  appliedMorphWeights_ = weights;
  // Morphed in model space at the bind pose, then into the space of each column's bone.
  for (int j = 0; j < n; ++j) {
    TAffine3f position = morphBasePositions_[static_cast<size_t>(j)],
              normal = morphBaseNormals_[static_cast<size_t>(j)];
    for (size_t t = 0; t < weightedMorphs_.size(); ++t) {
      const float w = weights[t];
      if (w == 0) continue;
      const TWeightedMorph& morph = weightedMorphs_[t];
      const TAffine3f& d = morph.Positions[static_cast<size_t>(j)];
      position = {position.x + w * d.x, position.y + w * d.y, position.z + w * d.z};
      if (!morph.Normals.empty()) {
        const TAffine3f& e = morph.Normals[static_cast<size_t>(j)];
        normal = {normal.x + w * e.x, normal.y + w * e.y, normal.z + w * e.z};
      }
    }
    for (int k = 0; k < BindSpaceMeshCount(); ++k) {
      const auto found = morphInverses_.find(BoneBindings(j)[static_cast<size_t>(k)].BoneId);
      TBaseMeshObject& copy = *bindSpaceMeshes_[static_cast<size_t>(k)];
      copy.VertexList()[j] =
          found != morphInverses_.end() ? VectorTransformPoint(position, found->second.point) : position;
      copy.NormalList()[j] =
          found != morphInverses_.end() ? VectorTransformDirection(normal, found->second.direction) : normal;
    }
  }
  BuildSkinGroups();
}

void TSkeletonMeshObject::ApplyBonesToMesh(bool normalizeNormals) {
  if (bindSpaceMeshes_.empty()) throw EListError(0);
  if (bindingsPerVertex_ > BindSpaceMeshCount()) throw EListError(BindSpaceMeshCount());
  if (!weightedMorphs_.empty()) {
    TSkeleton* owner = OwnerSkeleton();
    TOLVAY_ASSERT(owner != nullptr);
    ApplyWeightedMorphs(*owner);
  }
  const int n = bindSpaceMeshes_[0]->VertexList().Count();
  // Every list written or read below holds n entries, or the kernels would leave their storage.
  TOLVAY_ASSERT(VertexList().Count() == n && NormalList().Count() == n && boundVertexCount_ >= n);
  for (int k = 0; k < std::max(bindingsPerVertex_, 1); ++k) {
    const TBaseMeshObject& copy = *bindSpaceMeshes_[static_cast<size_t>(k)];
    TOLVAY_ASSERT(copy.VertexList().Count() == n && copy.NormalList().Count() == n);
  }
  TSkeleton* skeleton = OwnerSkeleton();
  TOLVAY_ASSERT(skeleton != nullptr);
  DropBoundVertexIndex();  // positions and normals change in place
  // Each bone is looked up once per call; the cache was sized by PrepareBindSpace.
  std::fill(boneMatrixCache_.begin(), boneMatrixCache_.end(), nullptr);
  if (skinGroupsCurrent_ && !skinBlocks_.empty()) {
    ApplyBoneGroups(*skeleton, normalizeNormals);
  } else if (skinGroupsCurrent_) {
    ApplyConsecutiveChunks(*skeleton, normalizeNormals);
  } else if (bindingsPerVertex_ == 1) {
    normalizeNormals ? ApplySingleBinding<true>(*skeleton) : ApplySingleBinding<false>(*skeleton);
  } else {
    normalizeNormals ? ApplyWeightedBindings<true>(*skeleton) : ApplyWeightedBindings<false>(*skeleton);
  }
}

std::vector<TSkinningPath> TSkeletonMeshObject::SupportedSkinningPaths() {
  std::vector<TSkinningPath> paths;
  for (const TSkinKernels* kernels : Kernels()) paths.push_back(kernels->path);
  return paths;
}

TSkinningPath TSkeletonMeshObject::SkinningPath() {
  const TSkinKernels* chosen = ChosenKernels().load();
  return chosen != nullptr ? chosen->path : TSkinningPath::Sse;
}

void TSkeletonMeshObject::SetSkinningPath(TSkinningPath path) {
  for (const TSkinKernels* kernels : Kernels()) {
    if (kernels->path == path) {
      ChosenKernels().store(kernels);
      return;
    }
  }
  TOLVAY_ASSERT(false);
}

const TMatrix44f& TSkeletonMeshObject::CachedBoneMatrix(TSkeleton& skeleton, int boneId) {
  if (static_cast<unsigned>(boneId) >= boneMatrixCache_.size()) return BoneMatrix(skeleton, boneId);
  const TMatrix44f*& cached = boneMatrixCache_[static_cast<size_t>(boneId)];
  if (cached == nullptr) cached = &BoneMatrix(skeleton, boneId);
  return *cached;
}

void TSkeletonMeshObject::ApplyBoneGroups(TSkeleton& skeleton, bool normalize) {
  // Every group's matrix first, here and in group order, so that the blocks may then be shared
  // between threads (and a missing bone fails before any vertex has moved).
  for (size_t g = 0; g < skinGroups_.size(); ++g)
    groupMatrices_[g] = &CachedBoneMatrix(skeleton, skinGroups_[g].boneId).m[0][0];
  auto* vertices = &VertexList().List()->x;
  auto* normals = &NormalList().List()->x;
  const auto lanes = static_cast<size_t>(skinKernels_->lanes);
  // A block writes its vertices in bone order, not one after the other, which the processor
  // does not foresee: the next block's vertices and normals are fetched while this one works.
  auto prefetch = [](const float* first, const float* end) {
    for (const char* line = reinterpret_cast<const char*>(first); line < reinterpret_cast<const char*>(end); line += 64)
      __builtin_prefetch(line, 1);
  };
  const size_t blocks = skinBlocks_.size() - 1;
  const size_t work = static_cast<size_t>(VertexList().Count()) * static_cast<size_t>(bindingsPerVertex_);
  const size_t grain = work < cSkinShareVertexBindings ? blocks : cSkinPieceVertices / cSkinBlockVertices;
  ParallelFor(blocks, grain, [&](size_t begin, size_t end) {
    for (size_t block = begin; block < end; ++block) {
      if (block + 1 < end) {
        const ptrdiff_t next = skinBlocks_[block + 1].firstVertex, nextEnd = skinBlocks_[block + 2].firstVertex;
        prefetch(vertices + 3 * next, vertices + 3 * nextEnd);
        prefetch(normals + 3 * next, normals + 3 * nextEnd);
      }
      for (int32_t g = skinBlocks_[block].firstGroup; g < skinBlocks_[block + 1].firstGroup; ++g) {
        const TSkinGroup& group = skinGroups_[static_cast<size_t>(g)];
        const auto first = static_cast<size_t>(group.firstChunk);
        skinKernels_->skinChunks(groupMatrices_[static_cast<size_t>(g)], skinSource_.data() + first * 6 * lanes,
                                 skinTargets_.data() + first * lanes, static_cast<size_t>(group.chunkCount), vertices,
                                 normals, normalize);
      }
    }
  });
}

void TSkeletonMeshObject::ApplyConsecutiveChunks(TSkeleton& skeleton, bool normalize) {
  // Each slot's matrix, looked up in the order vertex-by-vertex skinning would.
  for (size_t slot = 0; slot < slotBones_.size(); ++slot) {
    const TMatrix44f& m = CachedBoneMatrix(skeleton, slotBones_[slot]);
    for (size_t r = 0; r < 4; ++r) {
      for (size_t c = 0; c < 3; ++c) slotMatrixTable_[(3 * r + c) * slotStride_ + slot] = m.m[r][c];
    }
  }
  const auto n = static_cast<size_t>(VertexList().Count());
  const auto lanes = static_cast<size_t>(skinKernels_->lanes);
  const auto columns = static_cast<size_t>(bindingsPerVertex_);
  float* vertices = &VertexList().List()->x;
  float* normals = &NormalList().List()->x;
  // Pieces of whole chunks, holding about the same work whatever the number of columns.
  const size_t pieceChunks = std::max<size_t>(1, cSkinPieceVertices / (lanes * columns));
  ParallelFor(n, n * columns < cSkinShareVertexBindings ? n : pieceChunks * lanes, [&](size_t begin, size_t end) {
    const float* source = skinSource_.data() + begin / lanes * columns * 8 * lanes;
    if (columns == 1) {
      skinKernels_->skinSingleChunks(slotMatrixTable_.data(), slotStride_, source, end - begin, vertices + 3 * begin,
                                     normals + 3 * begin, normalize);
    } else {
      skinKernels_->skinWeightedChunks(slotMatrixTable_.data(), slotStride_, source, bindingsPerVertex_, end - begin,
                                       vertices + 3 * begin, normals + 3 * begin, normalize);
    }
  });
}

template <bool Normalize>
void TSkeletonMeshObject::ApplySingleBinding(TSkeleton& skeleton) {
  const TBaseMeshObject& bindSpace = *bindSpaceMeshes_[0];
  const int n = bindSpace.VertexList().Count();
  const TBoneBinding* rows = bindings_.data();
  const TAffine3f* sourceVertices = bindSpace.VertexList().List();
  const TAffine3f* sourceNormals = bindSpace.NormalList().List();
  TAffine3f* vertices = VertexList().List();
  TAffine3f* normals = NormalList().List();
  // The weight is not used: a vertex bound to one bone follows it fully. Consecutive vertices
  // of the same bone keep its matrix at hand.
#if defined(__SSE2__)
  TMatrixRows matrix{};
  for (int i = 0; i < n; ++i) {
    if (i == 0 || rows[i].BoneId != rows[i - 1].BoneId) matrix = LoadRows(CachedBoneMatrix(skeleton, rows[i].BoneId));
    const bool last = i == n - 1;
    StoreVector(vertices + i, TransformPoint(LoadVector(sourceVertices + i, last), matrix));
    __m128 normal = TransformDirection(LoadVector(sourceNormals + i, last), matrix);
    if constexpr (Normalize) normal = Normalized(normal);
    StoreVector(normals + i, normal);
  }
#else
  for (int i = 0; i < n; ++i) {
    const TMatrix44f& matrix = CachedBoneMatrix(skeleton, rows[i].BoneId);
    vertices[i] = VectorTransformPoint(sourceVertices[i], matrix);
    const TAffine3f normal = VectorTransformDirection(sourceNormals[i], matrix);
    normals[i] = Normalize ? VectorNormalize(normal) : normal;
  }
#endif
}

template <bool Normalize>
void TSkeletonMeshObject::ApplyWeightedBindings(TSkeleton& skeleton) {
  const int n = bindSpaceMeshes_[0]->VertexList().Count();
  const auto width = static_cast<size_t>(bindingsPerVertex_);
  TAffine3f* vertices = VertexList().List();
  TAffine3f* normals = NormalList().List();
  for (int i = 0; i < n; ++i) {
    const TBoneBinding* row = bindings_.data() + static_cast<size_t>(i) * width;
#if defined(__SSE2__)
    const bool last = i == n - 1;
    __m128 vertex = _mm_setzero_ps(), normal = _mm_setzero_ps();
#else
    TAffine3f vertex{}, normal{};
#endif
    for (size_t k = 0; k < width; ++k) {
      // A column of weight exactly 0 contributes nothing and its bone is not looked up.
      if (row[k].BoneWeight == 0) continue;
      const TMatrix44f& matrix = CachedBoneMatrix(skeleton, row[k].BoneId);
      const TBaseMeshObject& bindSpace = *bindSpaceMeshes_[k];
      // Weights are used as they are, not normalised to a sum of 1.
#if defined(__SSE2__)
      const TMatrixRows rows = LoadRows(matrix);
      const __m128 weight = _mm_set1_ps(row[k].BoneWeight);
      const __m128 point = TransformPoint(LoadVector(bindSpace.VertexList().List() + i, last), rows);
      const __m128 direction = TransformDirection(LoadVector(bindSpace.NormalList().List() + i, last), rows);
      vertex = _mm_add_ps(vertex, _mm_mul_ps(point, weight));
      normal = _mm_add_ps(normal, _mm_mul_ps(direction, weight));
#else
      vertex =
          VectorAdd(vertex, VectorScale(VectorTransformPoint(bindSpace.VertexList()[i], matrix), row[k].BoneWeight));
      normal = VectorAdd(normal,
                         VectorScale(VectorTransformDirection(bindSpace.NormalList()[i], matrix), row[k].BoneWeight));
#endif
    }
#if defined(__SSE2__)
    if constexpr (Normalize) normal = Normalized(normal);
    StoreVector(vertices + i, vertex);
    StoreVector(normals + i, normal);
#else
    vertices[i] = vertex;
    normals[i] = Normalize ? VectorNormalize(normal) : normal;
#endif
  }
}

void TSkeletonMeshObject::ClearContent() {
  TMorphableMeshObject::ClearContent();
  boundVertexCount_ = 0;
  bindingsPerVertex_ = 0;
  bindings_ = {};
  bindSpaceMeshes_.clear();
  boneMatrixCache_.clear();
  weightedMorphs_.clear();
  morphBasePositions_.clear();
  morphBaseNormals_.clear();
  morphInverses_.clear();
  appliedMorphWeights_.clear();
  BuildSkinGroups();
  DropBoundVertexIndex();
}

void TSkeletonMeshObject::OffsetVertices(const TAffine3f& delta) {
  TMorphableMeshObject::OffsetVertices(delta);
  // The offsets are directions; the unmorphed places move with the vertices.
  for (TAffine3f& p : morphBasePositions_) p = {p.x + delta.x, p.y + delta.y, p.z + delta.z};
  DropBoundVertexIndex();
}

// ---- Archive

void TSkeletonMeshObject::WriteToFiler(TArchiveWriter& writer) const {
  TMorphableMeshObject::WriteToFiler(writer);
  writer.WriteInteger(0);
  writer.WriteInteger(boundVertexCount_);
  writer.WriteInteger(bindingsPerVertex_);
  writer.WriteBytes(bindings_.data(), bindings_.size() * sizeof(TBoneBinding));
}

void TSkeletonMeshObject::ReadFromFiler(TArchiveReader& reader) {
  TMorphableMeshObject::ReadFromFiler(reader);
  ReadVersion(reader, 0, 0);
  const int rows = reader.ReadCount(0);
  const int width = reader.ReadCount(0);
  const size_t bindingCount = static_cast<size_t>(rows) * static_cast<size_t>(width);
  if (bindingCount > reader.Remaining() / sizeof(TBoneBinding)) {
    throw EReadError("Archive count " + std::to_string(bindingCount) + " exceeds the " +
                     std::to_string(reader.Remaining()) + " bytes left");
  }
  // Loading makes one bind-space copy per column. Without rows the table takes no bytes, so a few
  // bytes could ask for millions of copies: the width of an empty table is held to a fixed bound
  // (a property of the object, not of the file, so whatever loads also writes back and loads).
  constexpr int cMaxEmptyTableWidth = 65536;
  if (rows == 0 && width > cMaxEmptyTableWidth) {
    throw EReadError("Archive count " + std::to_string(width) + " exceeds " + std::to_string(cMaxEmptyTableWidth) +
                     " bindings per vertex");
  }
  boundVertexCount_ = rows;
  bindingsPerVertex_ = width;
  bindings_ = std::vector<TBoneBinding>(bindingCount);
  reader.ReadBytes(bindings_.data(), bindingCount * sizeof(TBoneBinding));
  // The copies belonged to the previous content; the mesh-object list prepares new ones.
  bindSpaceMeshes_.clear();
  BuildSkinGroups();
  DropBoundVertexIndex();
}
