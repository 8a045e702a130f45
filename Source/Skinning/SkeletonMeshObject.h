// The skinned mesh object: vertices bound to bones with weights, bind-space copies of the
// vertices and normals per binding column, and the skinning that rebuilds the drawn vertices
// from those copies and the bones' current absolute matrices.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "Mesh/MeshObject.h"
#include "Skinning/SkinningKernels.h"
#include "Mesh/VectorListIndex.h"

class TSkeleton;

// One bone influence of a vertex; 8 bytes, archived as they lie in memory.
struct TBoneBinding {
  int32_t BoneId = 0;    // id of a bone of the skeleton
  float BoneWeight = 0;  // the share of that bone
};
static_assert(sizeof(TBoneBinding) == 8);

using TVertexBoneWeightDynArray = std::vector<TBoneBinding>;

class TSkeletonMeshObject : public TMorphableMeshObject {
  TOLVAY_PERSISTENT_CLASS(TSkeletonMeshObject)

public:
  TSkeletonMeshObject();
  explicit TSkeletonMeshObject(TMeshObjectList& list);
  ~TSkeletonMeshObject() override;

  // Rows of the binding table; row r describes vertex r.
  int BoundVertexCount() const { return boundVertexCount_; }
  void SetBoundVertexCount(int count);
  // Entries per row (the binding columns).
  int BindingsPerVertex() const { return bindingsPerVertex_; }
  void SetBindingsPerVertex(int count);
  // Row r of the table, BindingsPerVertex entries (index not checked). Entries never written
  // hold (0, 0.0).
  std::span<const TBoneBinding> BoneBindings(int row) const {
    return {bindings_.data() + static_cast<size_t>(row) * static_cast<size_t>(bindingsPerVertex_),
            static_cast<size_t>(bindingsPerVertex_)};
  }
  // Entry `column` of row `row` (neither checked).
  void SetBoneBinding(int row, int column, TBoneBinding binding);
  // True while either dimension is 0.
  bool BindingTableAbsent() const { return bindings_.empty(); }

  // Plain meshes, one per binding column k, holding every vertex and normal in the space of
  // the bone of column k at the bind pose. Built by PrepareBindSpace.
  int BindSpaceMeshCount() const { return static_cast<int>(bindSpaceMeshes_.size()); }
  const TBaseMeshObject& BindSpaceMesh(int column) const { return *bindSpaceMeshes_[static_cast<size_t>(column)]; }

  // Appends a row whose first entry is (boneId, weight); the width becomes 1 when it was 0.
  void AddBoneBinding(int boneId, float weight);
  // Appends a row holding the bindings, widening every row first when they do not fit.
  void AddBoneBindings(std::span<const TBoneBinding> bindings);
  // Index of the first vertex bound to boneId (first entry) with bit-identical position and
  // normal; otherwise a new vertex bound to boneId with weight 1. Constant time per call: the
  // lookup indexes positions and normals as they are appended (also behind its back); values
  // changed in place are re-indexed only after skinning, offsets, assigning the lists, morph
  // targets, clearing or reading.
  int FindOrAddBoundVertex(int boneId, const TAffine3f& position, const TAffine3f& normal);
  // Index of the first vertex whose row starts with the same bindings (ids equal, weights
  // numerically equal) and whose position and normal are bit-identical; otherwise a new one.
  int FindOrAddBoundVertex(std::span<const TBoneBinding> bindings, const TAffine3f& position, const TAffine3f& normal);

  // A morph target whose weight the skeleton's current pose gives, as entry Channel of its
  // MorphWeights (RestWeight where the pose has no such entry): the offset of every vertex's
  // position and normal, in model space at the bind pose. Normals may be empty.
  struct TWeightedMorph {
    int Channel = 0;
    float RestWeight = 0;
    std::vector<TAffine3f> Positions, Normals;
  };
  // The vertices and normals at the bind pose with every weighted morph target at weight 0, and
  // the targets; skinning then places each vertex morphed by the current pose's weights. Set
  // before PrepareBindSpace; every list holds one entry per vertex.
  void SetWeightedMorphs(std::vector<TAffine3f> basePositions, std::vector<TAffine3f> baseNormals,
                         std::vector<TWeightedMorph> morphs);
  const std::vector<TWeightedMorph>& WeightedMorphs() const { return weightedMorphs_; }

  // Rebuilds the bind-space copies from the bones' absolute matrices as they are now.
  void PrepareBindSpace() override;
  // Overwrites VertexList and NormalList from the bind-space copies and the bones' current
  // absolute matrices; normals scaled to unit length when asked. Allocates nothing, unless the
  // weights of weighted morph targets changed (their bind-space copies are then morphed anew).
  void ApplyBonesToMesh(bool normalizeNormals) override;

  // The instruction sets this processor can skin with, narrowest first (empty where only the
  // plain per-vertex code runs), and the one used by the next PrepareBindSpace: AVX-512 where
  // the processor has it, otherwise SSE, unless another was chosen (for tests and
  // measurements; `path` must be supported). Every set gives the same bits.
  static std::vector<TSkinningPath> SupportedSkinningPaths();
  static TSkinningPath SkinningPath();
  static void SetSkinningPath(TSkinningPath path);

  void ClearContent() override;
  void OffsetVertices(const TAffine3f& delta) override;

  // Version 0: BoundVertexCount, BindingsPerVertex, then the rows' bytes.
  void WriteToFiler(TArchiveWriter& writer) const override;
  void ReadFromFiler(TArchiveReader& reader) override;

protected:
  void VerticesReplaced() override { DropBoundVertexIndex(); }

private:
  // The skeleton of the base mesh that owns OwnerList, or none.
  TSkeleton* OwnerSkeleton() const;
  std::span<TBoneBinding> MutableRow(int row) {
    return {bindings_.data() + static_cast<size_t>(row) * static_cast<size_t>(bindingsPerVertex_),
            static_cast<size_t>(bindingsPerVertex_)};
  }
  // Re-lays the table for the current dimensions, keeping the overlap of the old layout.
  void RelayBindings(int oldRows, int oldWidth);
  int AddBoundVertex(std::span<const TBoneBinding> bindings, bool singleBinding, const TAffine3f& position,
                     const TAffine3f& normal);
  // First indexed vertex with these bits whose row satisfies the bindings, or -1.
  int FindBoundVertex(std::span<const TBoneBinding> bindings, bool singleBinding, const TAffine3f& position,
                      const TAffine3f& normal);
  void SyncBoundVertexIndex();
  void DropBoundVertexIndex();
  // Lays the bind space out for the chosen kernels: in chunks of consecutive vertices for several
  // bindings per vertex, and for one where the kernels pick each lane's bone cheaply; by bone
  // otherwise (see skinGroups_).
  void BuildSkinGroups();
  void BuildBoneGroups();
  void BuildConsecutiveChunks();
  bool BoneCountAtMost(size_t limit) const;
  void ApplyBoneGroups(TSkeleton& skeleton, bool normalize);
  void ApplyConsecutiveChunks(TSkeleton& skeleton, bool normalize);
  template <bool Normalize>
  void ApplySingleBinding(TSkeleton& skeleton);
  template <bool Normalize>
  void ApplyWeightedBindings(TSkeleton& skeleton);
  // The absolute matrix of a bone (the identity for an id without a bone), looked up in the
  // skeleton once per ApplyBonesToMesh.
  const TMatrix44f& CachedBoneMatrix(TSkeleton& skeleton, int boneId);

  // One contiguous zero-filled block of BoundVertexCount × BindingsPerVertex bindings; row r
  // starts at r × BindingsPerVertex. Empty when the table is absent.
  std::vector<TBoneBinding> bindings_;
  int boundVertexCount_ = 0;
  int bindingsPerVertex_ = 0;
  std::vector<std::unique_ptr<TBaseMeshObject>> bindSpaceMeshes_;
  // Weighted morph targets, the unmorphed vertices they offset, the bind inverses of the bones
  // the vertices are bound to (by id, kept by PrepareBindSpace), and the weights the bind-space
  // copies were last morphed to (empty: not yet).
  struct TBindInverses {
    TMatrix44f point, direction;
  };
  // Re-morphs the bind-space copies when the pose's weights differ from those last applied.
  void ApplyWeightedMorphs(TSkeleton& skeleton);
  std::vector<TWeightedMorph> weightedMorphs_;
  std::vector<TAffine3f> morphBasePositions_, morphBaseNormals_;
  std::unordered_map<int, TBindInverses> morphInverses_;
  std::vector<float> appliedMorphWeights_, morphWeightScratch_;
  // Matrix of each bone id during one ApplyBonesToMesh (none: not looked up yet). Sized by
  // PrepareBindSpace so that skinning allocates nothing.
  std::vector<const TMatrix44f*> boneMatrixCache_;

  // The kernels the layouts below were built for (their chunk width); null: none.
  const TSkinKernels* skinKernels_ = nullptr;
  // The first bind-space copy laid out for skinning one binding per vertex several vertices at a
  // time: in blocks of consecutive vertices, the vertices of each bone are gathered in chunks
  // of `lanes` with their coordinates side by side (x0..x3, y0..y3, z0..z3, then the normals'
  // for 4 lanes), and the results are written back to the vertices they came from. Built by
  // PrepareBindSpace; any change of the binding table makes it stale until the next one.
  struct TSkinGroup {
    int32_t boneId;
    int32_t firstChunk;
    int32_t chunkCount;
  };
  std::vector<TSkinGroup> skinGroups_;
  // Each group's bone matrix during one ApplyBonesToMesh, as its first float.
  std::vector<const float*> groupMatrices_;
  // Per block: its first group and its first vertex (the next block's are the ends).
  struct TSkinBlock {
    int32_t firstGroup;
    int32_t firstVertex;
  };
  std::vector<TSkinBlock> skinBlocks_;
  std::vector<float> skinSource_;     // 6 × lanes floats per chunk (consecutive: see TSkinKernels)
  std::vector<int32_t> skinTargets_;  // lanes vertex indices per chunk; -1 for an unused lane
  bool skinGroupsCurrent_ = false;
  // Consecutive chunks: the bone id of each slot of the chunks, and the table of the slots'
  // matrices filled by each ApplyBonesToMesh (rows of slotStride_ floats).
  std::vector<int> slotBones_;
  std::vector<float> slotMatrixTable_;
  size_t slotStride_ = 0;

  // Vertices by the bits of (position, normal): the first vertex of each key and a chain to the
  // next vertex with the same key in ascending order, so first-match scans stay short.
  using TVertexKey = std::array<uint32_t, 6>;
  struct TChainEnds {
    int first, last;
  };
  std::unordered_map<TVertexKey, TChainEnds, TBitKeyHash> vertexChains_;
  std::vector<int> nextInChain_;
  int indexedVertexCount_ = 0;
};
