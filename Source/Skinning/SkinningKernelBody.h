// The skinning kernels written once over a vector type. Included by each kernel translation unit
// after it has defined `TLanes` for its instruction set:
//   V, Mask            the float vector and the comparison result
//   lanes              floats per V (a multiple of 4)
//   Load, Set1, Zero, Add, Mul, Div, Sqrt
//   IsZero(v)          lanes equal to 0 (ordered)
//   Select(m, a, b)    a where m is set, b elsewhere
//   AllSet(m), NoneSet(m)
//   Slots              the int vector of bone slots; LoadSlots(p) reads `lanes` int32 stored
//                      in float storage
//   Gather(row, slots, stride)  row[slot] per lane (stride: the table's row length)
//   Quarters(v, out)   out[q] = lanes 4q..4q+3
// Only intrinsics are used here: no inline code is shared with the rest of the program, so a unit
// built for wider instructions cannot lend them to code that runs anywhere.

namespace {

using V = TLanes::V;
constexpr size_t cLanes = TLanes::lanes;
constexpr int cQuarters = static_cast<int>(cLanes / 4);
// How far ahead the kernels fetch what they will read and write, in chunks.
constexpr size_t cPrefetchChunks = 4;

// Asks for the cache lines of [p + ahead, p + ahead + bytes) ahead of use (for writing when
// `forWrite`). The address is only a hint: it may lie past the end of the data.
template <bool forWrite = false>
inline void FetchAhead(const float* p, size_t ahead, size_t bytes) {
  const auto start = reinterpret_cast<uintptr_t>(p) + ahead * sizeof(float);
  for (size_t line = 0; line < bytes; line += 64)
    __builtin_prefetch(reinterpret_cast<const void*>(start + line), forWrite);
}

// Writes exactly the 12 bytes of triple `index`.
inline void StoreTriple(float* triples, int32_t index, __m128 value) {
  float* target = triples + 3 * static_cast<ptrdiff_t>(index);
  _mm_storel_pi(reinterpret_cast<__m64*>(target), value);
  _mm_store_ss(target + 2, _mm_movehl_ps(value, value));
}

// Writes the (x, y, z) of every lane to the triples `indexOf(lane)`, for the lanes before
// `used` (a full chunk takes the unrolled path).
template <class IndexOf>
inline void ScatterChunk(V px, V py, V pz, V qx, V qy, V qz, IndexOf indexOf, size_t used, float* vertices,
                         float* normals) {
  __m128 x[cQuarters], y[cQuarters], z[cQuarters], nx[cQuarters], ny[cQuarters], nz[cQuarters];
  TLanes::Quarters(px, x);
  TLanes::Quarters(py, y);
  TLanes::Quarters(pz, z);
  TLanes::Quarters(qx, nx);
  TLanes::Quarters(qy, ny);
  TLanes::Quarters(qz, nz);
  for (int q = 0; q < cQuarters; ++q) {
    __m128 pw = _mm_setzero_ps(), qw = _mm_setzero_ps();
    _MM_TRANSPOSE4_PS(x[q], y[q], z[q], pw);
    _MM_TRANSPOSE4_PS(nx[q], ny[q], nz[q], qw);
    const __m128 points[4] = {x[q], y[q], z[q], pw}, directions[4] = {nx[q], ny[q], nz[q], qw};
    const size_t first = 4 * static_cast<size_t>(q);
    if (first + 4 <= used) {
      for (size_t lane = 0; lane < 4; ++lane) {
        StoreTriple(vertices, indexOf(first + lane), points[lane]);
        StoreTriple(normals, indexOf(first + lane), directions[lane]);
      }
      continue;
    }
    for (size_t lane = 0; first + lane < used; ++lane) {
      StoreTriple(vertices, indexOf(first + lane), points[lane]);
      StoreTriple(normals, indexOf(first + lane), directions[lane]);
    }
    return;
  }
}

// Divides the normal by sqrt((x² + y²) + z²), by 1 where that is 0.
inline void Normalize(V& qx, V& qy, V& qz) {
  const V length =
      TLanes::Sqrt(TLanes::Add(TLanes::Add(TLanes::Mul(qx, qx), TLanes::Mul(qy, qy)), TLanes::Mul(qz, qz)));
  const V divisor = TLanes::Select(TLanes::IsZero(length), TLanes::Set1(1.0f), length);
  qx = TLanes::Div(qx, divisor);
  qy = TLanes::Div(qy, divisor);
  qz = TLanes::Div(qz, divisor);
}

// ((x·m0j + y·m1j) + z·m2j) + m3j for the point, the same without m3j for the normal.
template <bool Normalized>
void SkinChunksOf(const float* matrix, const float* source, const int32_t* targets, size_t chunkCount, float* vertices,
                  float* normals) {
  using T = TLanes;
  const V m00 = T::Set1(matrix[0]), m01 = T::Set1(matrix[1]), m02 = T::Set1(matrix[2]);
  const V m10 = T::Set1(matrix[4]), m11 = T::Set1(matrix[5]), m12 = T::Set1(matrix[6]);
  const V m20 = T::Set1(matrix[8]), m21 = T::Set1(matrix[9]), m22 = T::Set1(matrix[10]);
  const V m30 = T::Set1(matrix[12]), m31 = T::Set1(matrix[13]), m32 = T::Set1(matrix[14]);
  for (size_t chunk = 0; chunk < chunkCount; ++chunk) {
    const float* lanes = source + chunk * 6 * cLanes;
    FetchAhead(lanes, cPrefetchChunks * 6 * cLanes, 6 * cLanes * sizeof(float));
    const V x = T::Load(lanes), y = T::Load(lanes + cLanes), z = T::Load(lanes + 2 * cLanes);
    const V px = T::Add(T::Add(T::Add(T::Mul(x, m00), T::Mul(y, m10)), T::Mul(z, m20)), m30);
    const V py = T::Add(T::Add(T::Add(T::Mul(x, m01), T::Mul(y, m11)), T::Mul(z, m21)), m31);
    const V pz = T::Add(T::Add(T::Add(T::Mul(x, m02), T::Mul(y, m12)), T::Mul(z, m22)), m32);
    const V nx = T::Load(lanes + 3 * cLanes), ny = T::Load(lanes + 4 * cLanes), nz = T::Load(lanes + 5 * cLanes);
    V qx = T::Add(T::Add(T::Mul(nx, m00), T::Mul(ny, m10)), T::Mul(nz, m20));
    V qy = T::Add(T::Add(T::Mul(nx, m01), T::Mul(ny, m11)), T::Mul(nz, m21));
    V qz = T::Add(T::Add(T::Mul(nx, m02), T::Mul(ny, m12)), T::Mul(nz, m22));
    if constexpr (Normalized) Normalize(qx, qy, qz);
    const int32_t* target = targets + chunk * cLanes;
    size_t used = cLanes;
    if (target[cLanes - 1] < 0) {
      used = 0;
      while (used < cLanes && target[used] >= 0) ++used;
    }
    ScatterChunk(
        px, py, pz, qx, qy, qz, [target](size_t lane) { return target[lane]; }, used, vertices, normals);
  }
}

void SkinChunks(const float* matrix, const float* source, const int32_t* targets, size_t chunkCount, float* vertices,
                float* normals, bool normalize) {
  if (normalize) {
    SkinChunksOf<true>(matrix, source, targets, chunkCount, vertices, normals);
  } else {
    SkinChunksOf<false>(matrix, source, targets, chunkCount, vertices, normals);
  }
}

// Writes four consecutive vertices' (x, y, z) lanes as 12 packed floats at `target`.
inline void StorePacked(float* target, __m128 x, __m128 y, __m128 z) {
  const __m128 xy = _mm_unpacklo_ps(x, y), xyHigh = _mm_unpackhi_ps(x, y);
  _mm_storeu_ps(target, _mm_shuffle_ps(xy, _mm_shuffle_ps(z, x, _MM_SHUFFLE(1, 1, 0, 0)), _MM_SHUFFLE(2, 0, 1, 0)));
  _mm_storeu_ps(target + 4,
                _mm_shuffle_ps(_mm_shuffle_ps(y, z, _MM_SHUFFLE(1, 1, 1, 1)), xyHigh, _MM_SHUFFLE(1, 0, 2, 0)));
  _mm_storeu_ps(target + 8, _mm_shuffle_ps(_mm_shuffle_ps(z, x, _MM_SHUFFLE(3, 3, 2, 2)),
                                           _mm_shuffle_ps(y, z, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(2, 0, 2, 0)));
}

// A full chunk of consecutive vertices from `first` is written packed; a partial one lane by lane.
inline void StoreConsecutive(V px, V py, V pz, V qx, V qy, V qz, size_t first, size_t used, float* vertices,
                             float* normals) {
  if (used < cLanes) {
    ScatterChunk(
        px, py, pz, qx, qy, qz, [first](size_t lane) { return static_cast<int32_t>(first + lane); }, used, vertices,
        normals);
    return;
  }
  __m128 x[cQuarters], y[cQuarters], z[cQuarters];
  TLanes::Quarters(px, x);
  TLanes::Quarters(py, y);
  TLanes::Quarters(pz, z);
  for (int q = 0; q < cQuarters; ++q)
    StorePacked(vertices + 3 * (first + 4 * static_cast<size_t>(q)), x[q], y[q], z[q]);
  TLanes::Quarters(qx, x);
  TLanes::Quarters(qy, y);
  TLanes::Quarters(qz, z);
  for (int q = 0; q < cQuarters; ++q) StorePacked(normals + 3 * (first + 4 * static_cast<size_t>(q)), x[q], y[q], z[q]);
}

// Weighted: the sum described in TSkinKernels; otherwise one column whose bone the vertex
// follows fully, its weight not used.
template <bool Normalized, bool Weighted>
void SkinConsecutiveChunksOf(const float* table, size_t stride, const float* source, int columns, size_t vertexCount,
                             float* vertices, float* normals) {
  using T = TLanes;
  const V zero = T::Zero();
  for (size_t first = 0; first < vertexCount; first += cLanes) {
    V px = zero, py = zero, pz = zero, qx = zero, qy = zero, qz = zero;
    // The vertices and normals written a few chunks on, and (below) the source read then: the
    // processor alone keeps too few of these in flight for the memory's bandwidth.
    FetchAhead<true>(vertices + 3 * first, 3 * cPrefetchChunks * cLanes, 3 * cLanes * sizeof(float));
    FetchAhead<true>(normals + 3 * first, 3 * cPrefetchChunks * cLanes, 3 * cLanes * sizeof(float));
    for (int k = 0; k < columns; ++k, source += 8 * cLanes) {
      FetchAhead(source, cPrefetchChunks * static_cast<size_t>(columns) * 8 * cLanes, 8 * cLanes * sizeof(float));
      const V w = T::Load(source + 6 * cLanes);
      // A weight of exactly 0 adds nothing (its bone was not even looked up).
      const auto skip = T::IsZero(w);
      if (Weighted && T::AllSet(skip)) continue;
      const TLanes::Slots slots = T::LoadSlots(source + 7 * cLanes);
      V m[12];
      for (size_t e = 0; e < 12; ++e) m[e] = T::Gather(table + e * stride, slots, stride);
      const V x = T::Load(source), y = T::Load(source + cLanes), z = T::Load(source + 2 * cLanes);
      const V nx = T::Load(source + 3 * cLanes), ny = T::Load(source + 4 * cLanes), nz = T::Load(source + 5 * cLanes);
      const V ax = T::Add(T::Add(T::Add(T::Mul(x, m[0]), T::Mul(y, m[3])), T::Mul(z, m[6])), m[9]);
      const V ay = T::Add(T::Add(T::Add(T::Mul(x, m[1]), T::Mul(y, m[4])), T::Mul(z, m[7])), m[10]);
      const V az = T::Add(T::Add(T::Add(T::Mul(x, m[2]), T::Mul(y, m[5])), T::Mul(z, m[8])), m[11]);
      const V bx = T::Add(T::Add(T::Mul(nx, m[0]), T::Mul(ny, m[3])), T::Mul(nz, m[6]));
      const V by = T::Add(T::Add(T::Mul(nx, m[1]), T::Mul(ny, m[4])), T::Mul(nz, m[7]));
      const V bz = T::Add(T::Add(T::Mul(nx, m[2]), T::Mul(ny, m[5])), T::Mul(nz, m[8]));
      if constexpr (!Weighted) {
        px = ax, py = ay, pz = az, qx = bx, qy = by, qz = bz;
        continue;
      }
      const V sx = T::Add(px, T::Mul(ax, w)), sy = T::Add(py, T::Mul(ay, w)), sz = T::Add(pz, T::Mul(az, w));
      const V tx = T::Add(qx, T::Mul(bx, w)), ty = T::Add(qy, T::Mul(by, w)), tz = T::Add(qz, T::Mul(bz, w));
      if (T::NoneSet(skip)) {
        px = sx, py = sy, pz = sz, qx = tx, qy = ty, qz = tz;
        continue;
      }
      // Lanes of weight 0 keep their sum (adding 0 · v could turn -0 into +0, or a sum into NaN).
      px = T::Select(skip, px, sx), py = T::Select(skip, py, sy), pz = T::Select(skip, pz, sz);
      qx = T::Select(skip, qx, tx), qy = T::Select(skip, qy, ty), qz = T::Select(skip, qz, tz);
    }
    if constexpr (Normalized) Normalize(qx, qy, qz);
    const size_t left = vertexCount - first;
    StoreConsecutive(px, py, pz, qx, qy, qz, first, left < cLanes ? left : cLanes, vertices, normals);
  }
}

void SkinWeightedChunks(const float* table, size_t stride, const float* source, int columns, size_t vertexCount,
                        float* vertices, float* normals, bool normalize) {
  if (normalize) {
    SkinConsecutiveChunksOf<true, true>(table, stride, source, columns, vertexCount, vertices, normals);
  } else {
    SkinConsecutiveChunksOf<false, true>(table, stride, source, columns, vertexCount, vertices, normals);
  }
}

void SkinSingleChunks(const float* table, size_t stride, const float* source, size_t vertexCount, float* vertices,
                      float* normals, bool normalize) {
  if (normalize) {
    SkinConsecutiveChunksOf<true, false>(table, stride, source, 1, vertexCount, vertices, normals);
  } else {
    SkinConsecutiveChunksOf<false, false>(table, stride, source, 1, vertexCount, vertices, normals);
  }
}

}  // namespace
