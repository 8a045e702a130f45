// Skinning kernels for 16 lanes of AVX-512F. This unit alone is built for AVX-512F (see
// CMakeLists.txt); it is only called after the processor was found to have it.
#include "Skinning/SkinningKernels.h"

#if defined(__AVX512F__)
// GCC 12's own AVX-512 intrinsics fill don't-care operands with deliberately undefined values,
// which its (maybe-)uninitialized warnings report once they are inlined here.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>

namespace {
struct TLanes {
  using V = __m512;
  using Mask = __mmask16;
  using Slots = __m512i;
  static constexpr size_t lanes = 16;
  static V Load(const float* p) { return _mm512_loadu_ps(p); }
  static V Set1(float v) { return _mm512_set1_ps(v); }
  static V Zero() { return _mm512_setzero_ps(); }
  static V Add(V a, V b) { return _mm512_add_ps(a, b); }
  static V Mul(V a, V b) { return _mm512_mul_ps(a, b); }
  static V Div(V a, V b) { return _mm512_div_ps(a, b); }
  static V Sqrt(V a) { return _mm512_sqrt_ps(a); }
  static Mask IsZero(V a) { return _mm512_cmp_ps_mask(a, _mm512_setzero_ps(), _CMP_EQ_OQ); }
  static V Select(Mask m, V a, V b) { return _mm512_mask_blend_ps(m, b, a); }
  static bool AllSet(Mask m) { return m == 0xFFFF; }
  static bool NoneSet(Mask m) { return m == 0; }
  static Slots LoadSlots(const float* p) { return _mm512_castps_si512(_mm512_loadu_ps(p)); }
  // Up to 32 slots: a two-register permute picks each lane's value, far cheaper than a gather.
  static V Gather(const float* row, Slots slots, size_t stride) {
    if (stride <= 32) return _mm512_permutex2var_ps(_mm512_loadu_ps(row), slots, _mm512_loadu_ps(row + 16));
    return _mm512_i32gather_ps(slots, row, 4);
  }
  static void Quarters(V v, __m128* out) {
    out[0] = _mm512_castps512_ps128(v);
    out[1] = _mm512_extractf32x4_ps(v, 1);
    out[2] = _mm512_extractf32x4_ps(v, 2);
    out[3] = _mm512_extractf32x4_ps(v, 3);
  }
};
}  // namespace

#include "Skinning/SkinningKernelBody.h"

const TSkinKernels* Avx512SkinKernels() {
  static const TSkinKernels kernels{TSkinningPath::Avx512, TLanes::lanes,    SkinChunks,
                                    SkinWeightedChunks,    SkinSingleChunks, 32};
  return &kernels;
}
#else
const TSkinKernels* Avx512SkinKernels() { return nullptr; }
#endif
