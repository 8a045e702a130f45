// The vector kernels of skinning, one set per instruction-set width, chosen at run time for the
// processor at hand. They work on plain float arrays so that the wider sets can live in their own
// translation units, built for those instructions, without sharing inline code with the rest.
//
// Every kernel computes each value with the operations and order of VectorTransformPoint,
// VectorTransformDirection and VectorNormalize (no fused multiply-add), so every set gives the
// same bits: IEEE addition, multiplication, division and square root are correctly rounded at
// any vector width.
#pragma once

#include <cstddef>
#include <cstdint>

// The instruction sets skinning runs on, narrowest first. Sse is the portable one.
enum class TSkinningPath { Sse, Avx2, Avx512 };

struct TSkinKernels {
  TSkinningPath path;
  // Vertices side by side in one vector: the width of a chunk of the bind-space layouts.
  int lanes;

  // One bone's chunks (see TSkeletonMeshObject::skinGroups_). `matrix`: the bone's 4×4 matrix,
  // row-major. `source`: chunkCount chunks of 6 × lanes floats (x, y, z, then the normals' x,
  // y, z, one lane per vertex). `targets`: lanes vertex indices per chunk, -1 for an unused lane
  // (only at the end of the last chunk). Results go to the (x, y, z) triples `vertices` and
  // `normals` at those indices; normals divided by their length when `normalize` (a zero normal
  // stays as it is).
  void (*skinChunks)(const float* matrix, const float* source, const int32_t* targets, size_t chunkCount,
                     float* vertices, float* normals, bool normalize);

  // Weighted bindings, lanes consecutive vertices per chunk from vertex 0. Per chunk and per
  // binding column: x, y, z, normal x, y, z, weight (each `lanes` floats), then `lanes` int32
  // bone slots (8 × lanes values). `boneTable`: 12 rows of `slotStride` floats, row 3·r + c
  // holding element (r, c) of each slot's matrix for rows r 0..3 (3: the translation) and
  // columns c 0..2; a slot is below `slotStride`. Per vertex: the sum from zero, column by column, of weight × transformed point (a
  // weight of exactly 0 adds nothing), the same for the normal. Writes vertices
  // 0..vertexCount-1.
  void (*skinWeightedChunks)(const float* boneTable, size_t slotStride, const float* source, int columns,
                             size_t vertexCount, float* vertices, float* normals, bool normalize);

  // One binding per vertex in the layout of skinWeightedChunks with one column: each vertex
  // follows its bone fully (the weight is not read).
  void (*skinSingleChunks)(const float* boneTable, size_t slotStride, const float* source, size_t vertexCount,
                           float* vertices, float* normals, bool normalize);
  // Up to this many bones, one binding per vertex takes skinSingleChunks (the matrices are picked
  // per lane cheaply); beyond, skinChunks over vertices grouped by bone.
  size_t singleChunkSlots;
};

// The kernels of each set; null for a set this build does not have.
const TSkinKernels* SseSkinKernels();
const TSkinKernels* Avx2SkinKernels();
const TSkinKernels* Avx512SkinKernels();
