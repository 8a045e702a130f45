// Skinning kernels for 8 lanes of AVX2. This unit alone is built for AVX2 (see CMakeLists.txt);
// it is only called after the processor was found to have it.
#include "Skinning/SkinningKernels.h"

#if defined(__AVX2__)
#include <immintrin.h>

namespace {
// The unnamed namespace matters: the other kernel units define their own TLanes, and same-named
// types with different bodies would break the one-definition rule.
struct TLanes {
  using V = __m256;
  using Mask = __m256;
  using Slots = __m256i;
  static constexpr size_t lanes = 8;
  static V Load(const float* p) { return _mm256_loadu_ps(p); }
  static V Set1(float v) { return _mm256_set1_ps(v); }
  static V Zero() { return _mm256_setzero_ps(); }
  static V Add(V a, V b) { return _mm256_add_ps(a, b); }
  static V Mul(V a, V b) { return _mm256_mul_ps(a, b); }
  static V Div(V a, V b) { return _mm256_div_ps(a, b); }
  static V Sqrt(V a) { return _mm256_sqrt_ps(a); }
  // The ordered compare is false for NaN, and -0 counts as zero.
  static Mask IsZero(V a) { return _mm256_cmp_ps(a, _mm256_setzero_ps(), _CMP_EQ_OQ); }
  // The blend takes its second operand where the mask lane's sign bit is set, hence b before a.
  static V Select(Mask m, V a, V b) { return _mm256_blendv_ps(b, a, m); }
  static bool AllSet(Mask m) { return _mm256_movemask_ps(m) == 0xFF; }
  static bool NoneSet(Mask m) { return _mm256_movemask_ps(m) == 0; }
  // Reinterprets bits without converting: the floats must carry integer indices, as a numeric 3.0f
  // would become index 0x40400000.
  static Slots LoadSlots(const float* p) { return _mm256_castps_si256(_mm256_loadu_ps(p)); }
  // Scale 4 is the size of a float, so slot 5 reads row[5], 20 bytes on.
  static V Gather(const float* row, Slots slots, size_t) { return _mm256_i32gather_ps(row, slots, 4); }
  static void Quarters(V v, __m128* out) {
    out[0] = _mm256_castps256_ps128(v);
    out[1] = _mm256_extractf128_ps(v, 1);
  }
};
}  // namespace

#include "Skinning/SkinningKernelBody.h"

const TSkinKernels* Avx2SkinKernels() {
  static const TSkinKernels kernels{TSkinningPath::Avx2, TLanes::lanes,    SkinChunks,
                                    SkinWeightedChunks,  SkinSingleChunks, 0};
  return &kernels;
}
#else
const TSkinKernels* Avx2SkinKernels() { return nullptr; }
#endif
