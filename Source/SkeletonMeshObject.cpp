#include "SkeletonMeshObject.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "BaseMesh.h"
#include "Platform/Errors.h"
#include "Skeleton.h"
#include "SkeletonBone.h"

TOLVAY_REGISTER_CLASS(TSkeletonMeshObject);

static_assert(std::endian::native == std::endian::little, "bindings are archived as they lie in memory");

namespace {

bool SameVectorBits(const TAffine3f& a, const TAffine3f& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The absolute matrix of the bone with this id; the identity where no bone has it (the vertex
// then stays where its bind-space copy puts it). Ids outside the skeleton's id table raise the
// list index error.
const TMatrix44f& BoneMatrix(TSkeleton& skeleton, int boneId) {
  const TSkeletonBone* bone = skeleton.FindBoneById(boneId);
  return bone != nullptr ? bone->AbsoluteMatrix : IdentityHmgMatrix;
}

// The skinning kernels below are the plain formulas (point and direction transform, then the
// optional normalisation), written over raw float triples so the compiler can run them on
// several vertices at once. The operation order of every value is the one of
// VectorTransformPoint, VectorTransformDirection and VectorNormalize, so results are the same
// bits as those routines give.

// dst[j] = src[j] · M (points) for one run of vertices bound to the same bone.
void TransformPoints(const TMatrix44f& matrix, const TAffine3f* __restrict source, TAffine3f* __restrict target,
                     int count) {
  const float m00 = matrix.m[0][0], m01 = matrix.m[0][1], m02 = matrix.m[0][2];
  const float m10 = matrix.m[1][0], m11 = matrix.m[1][1], m12 = matrix.m[1][2];
  const float m20 = matrix.m[2][0], m21 = matrix.m[2][1], m22 = matrix.m[2][2];
  const float m30 = matrix.m[3][0], m31 = matrix.m[3][1], m32 = matrix.m[3][2];
  const float* __restrict s = &source->x;
  float* __restrict d = &target->x;
  for (int j = 0; j < count; ++j) {
    const float x = s[3 * j], y = s[3 * j + 1], z = s[3 * j + 2];
    d[3 * j] = x * m00 + y * m10 + z * m20 + m30;
    d[3 * j + 1] = x * m01 + y * m11 + z * m21 + m31;
    d[3 * j + 2] = x * m02 + y * m12 + z * m22 + m32;
  }
}

// dst[j] = direction of src[j] · M, scaled to unit length when Normalize (zero stays zero).
template <bool Normalize>
void TransformDirections(const TMatrix44f& matrix, const TAffine3f* __restrict source, TAffine3f* __restrict target,
                         int count) {
  const float m00 = matrix.m[0][0], m01 = matrix.m[0][1], m02 = matrix.m[0][2];
  const float m10 = matrix.m[1][0], m11 = matrix.m[1][1], m12 = matrix.m[1][2];
  const float m20 = matrix.m[2][0], m21 = matrix.m[2][1], m22 = matrix.m[2][2];
  const float* __restrict s = &source->x;
  float* __restrict d = &target->x;
  for (int j = 0; j < count; ++j) {
    const float x = s[3 * j], y = s[3 * j + 1], z = s[3 * j + 2];
    float nx = x * m00 + y * m10 + z * m20;
    float ny = x * m01 + y * m11 + z * m21;
    float nz = x * m02 + y * m12 + z * m22;
    if constexpr (Normalize) {
      const float length = std::sqrt(nx * nx + ny * ny + nz * nz);
      const float divisor = length == 0 ? 1.0f : length;  // x / 1 is x: a zero vector stays as it is
      nx = nx / divisor;
      ny = ny / divisor;
      nz = nz / divisor;
    }
    d[3 * j] = nx;
    d[3 * j + 1] = ny;
    d[3 * j + 2] = nz;
  }
}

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

void TSkeletonMeshObject::RelayBindings(int oldRows, int oldWidth) {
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
  BoneBindings(boundVertexCount_ - 1)[0] = {boneId, weight};
}

void TSkeletonMeshObject::AddBoneBindings(std::span<const TBoneBinding> bindings) {
  const int length = static_cast<int>(bindings.size());
  if (bindingsPerVertex_ < length) SetBindingsPerVertex(length);
  SetBoundVertexCount(boundVertexCount_ + 1);
  std::copy(bindings.begin(), bindings.end(), BoneBindings(boundVertexCount_ - 1).begin());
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

void TSkeletonMeshObject::PrepareBindSpace() {
  bindSpaceMeshes_.clear();
  const int vertexCount = VertexList().Count();
  TOLVAY_ASSERT(NormalList().Count() == vertexCount && boundVertexCount_ >= vertexCount);
  TSkeleton* skeleton = OwnerSkeleton();
  // The inverse bind matrices of each bone, computed once per bone rather than per vertex.
  struct TInverses {
    TMatrix44f point, direction;
  };
  std::unordered_map<int, TInverses> inverses;
  auto inversesOf = [&](int boneId) -> const TInverses& {
    auto found = inverses.find(boneId);
    if (found != inverses.end()) return found->second;
    TInverses result{IdentityHmgMatrix, IdentityHmgMatrix};
    // A bone that does not exist leaves the vertex as it is (its skinning uses the identity).
    TSkeletonBone* bone = skeleton != nullptr ? skeleton->RootBoneList().FindBoneById(boneId) : nullptr;
    if (bone != nullptr) {
      result.point = MatrixInvert(bone->AbsoluteMatrix);
      TMatrix44f rotation = bone->AbsoluteMatrix;
      rotation.m[3][0] = rotation.m[3][1] = rotation.m[3][2] = 0;
      rotation.m[3][3] = 1;
      result.direction = MatrixInvert(rotation);
    }
    return inverses.emplace(boneId, result).first->second;
  };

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
}

void TSkeletonMeshObject::ApplyBonesToMesh(bool normalizeNormals) {
  if (bindSpaceMeshes_.empty()) throw EListError(0);
  if (bindingsPerVertex_ > BindSpaceMeshCount()) throw EListError(BindSpaceMeshCount());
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
  if (bindingsPerVertex_ == 1) {
    ApplySingleBinding(*skeleton, normalizeNormals);
  } else {
    ApplyWeightedBindings(*skeleton, normalizeNormals);
  }
}

void TSkeletonMeshObject::ApplySingleBinding(TSkeleton& skeleton, bool normalizeNormals) {
  const TBaseMeshObject& bindSpace = *bindSpaceMeshes_[0];
  const int n = bindSpace.VertexList().Count();
  const TBoneBinding* rows = bindings_.data();
  const TAffine3f* sourceVertices = bindSpace.VertexList().List();
  const TAffine3f* sourceNormals = bindSpace.NormalList().List();
  TAffine3f* vertices = VertexList().List();
  TAffine3f* normals = NormalList().List();
  // Consecutive vertices bound to the same bone share one matrix lookup and one tight loop.
  // The weight is not used: a vertex bound to one bone follows it fully.
  int i = 0;
  while (i < n) {
    const int boneId = rows[i].BoneId;
    int end = i + 1;
    while (end < n && rows[end].BoneId == boneId) ++end;
    const TMatrix44f& matrix = BoneMatrix(skeleton, boneId);
    TransformPoints(matrix, sourceVertices + i, vertices + i, end - i);
    if (normalizeNormals) {
      TransformDirections<true>(matrix, sourceNormals + i, normals + i, end - i);
    } else {
      TransformDirections<false>(matrix, sourceNormals + i, normals + i, end - i);
    }
    i = end;
  }
}

void TSkeletonMeshObject::ApplyWeightedBindings(TSkeleton& skeleton, bool normalizeNormals) {
  const int n = bindSpaceMeshes_[0]->VertexList().Count();
  const int width = bindingsPerVertex_;
  TAffine3f* vertices = VertexList().List();
  TAffine3f* normals = NormalList().List();
  for (int i = 0; i < n; ++i) {
    TAffine3f vertex{}, normal{};
    std::span<const TBoneBinding> row = BoneBindings(i);
    for (int k = 0; k < width; ++k) {
      const TBoneBinding binding = row[static_cast<size_t>(k)];
      // A column of weight exactly 0 contributes nothing and its bone is not looked up.
      if (binding.BoneWeight == 0) continue;
      const TMatrix44f& matrix = BoneMatrix(skeleton, binding.BoneId);
      const TBaseMeshObject& bindSpace = *bindSpaceMeshes_[static_cast<size_t>(k)];
      vertex = VectorAdd(vertex, VectorScale(VectorTransformPoint(bindSpace.VertexList()[i], matrix), binding.BoneWeight));
      normal = VectorAdd(normal,
                         VectorScale(VectorTransformDirection(bindSpace.NormalList()[i], matrix), binding.BoneWeight));
    }
    vertices[i] = vertex;
    normals[i] = normalizeNormals ? VectorNormalize(normal) : normal;
  }
}

void TSkeletonMeshObject::ClearContent() {
  TMorphableMeshObject::ClearContent();
  boundVertexCount_ = 0;
  bindingsPerVertex_ = 0;
  bindings_ = {};
  bindSpaceMeshes_.clear();
  DropBoundVertexIndex();
}

void TSkeletonMeshObject::OffsetVertices(const TAffine3f& delta) {
  TMorphableMeshObject::OffsetVertices(delta);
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
  boundVertexCount_ = rows;
  bindingsPerVertex_ = width;
  bindings_ = std::vector<TBoneBinding>(bindingCount);
  reader.ReadBytes(bindings_.data(), bindingCount * sizeof(TBoneBinding));
  // The copies belonged to the previous content; the mesh-object list prepares new ones.
  bindSpaceMeshes_.clear();
  DropBoundVertexIndex();
}
