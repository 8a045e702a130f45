// The portable skinning kernels: 4 lanes of SSE2, which every x86-64 processor has.
#include "Skinning/SkinningKernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace {
struct TLanes {
  using V = __m128;
  using Mask = __m128;
  using Slots = __m128i;
  static constexpr size_t lanes = 4;
  static V Load(const float* p) { return _mm_loadu_ps(p); }
  static V Set1(float v) { return _mm_set1_ps(v); }
  static V Zero() { return _mm_setzero_ps(); }
  static V Add(V a, V b) { return _mm_add_ps(a, b); }
  static V Mul(V a, V b) { return _mm_mul_ps(a, b); }
  static V Div(V a, V b) { return _mm_div_ps(a, b); }
  static V Sqrt(V a) { return _mm_sqrt_ps(a); }
  static Mask IsZero(V a) { return _mm_cmpeq_ps(a, _mm_setzero_ps()); }
  // SSE2 has no blend instruction, so the choice is made bitwise. Each mask lane must be all ones
  // or all zeros, as the compare in IsZero yields; a partly set lane would mix bits of a and b.
  static V Select(Mask m, V a, V b) { return _mm_or_ps(_mm_and_ps(m, a), _mm_andnot_ps(m, b)); }
  static bool AllSet(Mask m) { return _mm_movemask_ps(m) == 0xF; }
  static bool NoneSet(Mask m) { return _mm_movemask_ps(m) == 0; }
  static Slots LoadSlots(const float* p) { return _mm_castps_si128(_mm_loadu_ps(p)); }
  static V Gather(const float* row, Slots slots, size_t) {
    // SSE2 has no gather either, so four scalar reads replace it. The integer move sees just the
    // lowest lane, so shuffles bring the others down: 0x55 copies lane 1 everywhere, 0xAA lane 2,
    // 0xFF lane 3.
    return _mm_setr_ps(row[_mm_cvtsi128_si32(slots)], row[_mm_cvtsi128_si32(_mm_shuffle_epi32(slots, 0x55))],
                       row[_mm_cvtsi128_si32(_mm_shuffle_epi32(slots, 0xAA))],
                       row[_mm_cvtsi128_si32(_mm_shuffle_epi32(slots, 0xFF))]);
  }
  // Writes one entry, since four lanes are a single quarter.
  static void Quarters(V v, __m128* out) { out[0] = v; }
};
}  // namespace

#include "Skinning/SkinningKernelBody.h"

const TSkinKernels* SseSkinKernels() {
  static const TSkinKernels kernels{TSkinningPath::Sse, TLanes::lanes,    SkinChunks,
                                    SkinWeightedChunks, SkinSingleChunks, 0};
  return &kernels;
}
#else
// Null tells the caller that this build has no SSE2 kernels.
const TSkinKernels* SseSkinKernels() { return nullptr; }
#endif
