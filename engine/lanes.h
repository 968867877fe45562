// The lane types of the per-sample formulas and their helpers. A formula written over a lane
// type V runs on a plain double (the objects' own steps and the frame-by-frame reference path)
// and on GCC vectors of two, four or eight doubles (the chunk kernels, SSE2, AVX2 and AVX-512),
// each lane doing exactly what the double does: the same IEEE operations in the same order, a
// comparison giving a bool for the double and a per-lane mask for a vector, and `mask ? a : b`
// a branch for the double and a per-lane select for a vector.
//
// Everything here is a template over the lane type or an always-inlined function, so a kernel
// file compiled for AVX2 or AVX-512 emits nothing a baseline caller could pick up
// (scripts/avx2-symbols).
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "engine/safe_math.h"
#include "engine/wave_bank.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__AVX__)
#include <immintrin.h>
#endif

// On a frame's lambda in the kernels' loops: inlined in the eight-lane kernel, where GCC's
// inliner otherwise leaves the larger bodies out of line, a call per frame with its vectors
// passed through memory (twice as slow). The narrower kernels are left to the inliner, which
// inlines them already.
#if defined(__AVX512F__)
#define OMBREXA_EIGHT_LANE_INLINE __attribute__((always_inline))
#else
#define OMBREXA_EIGHT_LANE_INLINE
#endif

namespace ombrexa::lanes {

// The kernels' lane types: two doubles (SSE2, every x86-64 processor), four (AVX2) and eight
// (AVX-512), the wider ones only in the files compiled for them.
using Lanes2 = double __attribute__((vector_size(16)));
using Lanes4 = double __attribute__((vector_size(32)));
#if defined(__AVX512F__)
using Lanes8 = double __attribute__((vector_size(64)));
#endif

// The number of doubles in a lane type: 1, 2, 4 or 8.
template <typename V>
constexpr std::int32_t widthOf() {
  return static_cast<std::int32_t>(sizeof(V) / sizeof(double));
}

// Lane j of v.
template <typename V>
inline double lane(const V& v, std::int32_t j) {
  if constexpr (std::is_same_v<V, double>) {
    (void)j;
    return v;
  } else {
    return v[j];
  }
}

// A vector whose lane j is at(j), built in registers: writing single lanes of a vector through
// memory and reading it whole would stall on every store.
template <typename V, typename F>
[[gnu::always_inline]] inline V gather(F at) {
  if constexpr (std::is_same_v<V, double>) {
    return at(0);
  } else if constexpr (widthOf<V>() == 2) {
    return V{at(0), at(1)};
  } else if constexpr (widthOf<V>() == 4) {
    return V{at(0), at(1), at(2), at(3)};
  } else {
    static_assert(widthOf<V>() == 8, "lanes of one, two, four or eight doubles");
    return V{at(0), at(1), at(2), at(3), at(4), at(5), at(6), at(7)};
  }
}

// A double or a vector of doubles with x in every lane, exactly (a -0.0 stays -0.0, as a sum
// with a zero vector would not keep it).
template <typename V>
inline V splat(double x) {
  return gather<V>([x](std::int32_t) { return x; });
}

template <typename V>
inline V load(const double* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename V>
inline void store(double* p, V v) {
  std::memcpy(p, &v, sizeof v);
}

// Per lane: finite (x - x is 0 for every finite x, NaN for infinity and NaN).
template <typename V>
inline auto isFinite(V x) {
  return x - x == splat<V>(0.0);
}

// Per lane: the flag stored as 1.0.
template <typename V>
inline auto isSet(V flag) {
  return flag != splat<V>(0.0);
}

// Per lane: both conditions hold (the lanes' masks combined bit by bit; plain logic for one).
template <typename M>
inline M both(M a, M b) {
  return a & b;
}
inline bool both(bool a, bool b) { return a && b; }

// The lanes' conditions as bits, lane j's in bit j.
template <typename M>
inline int laneBits(M mask) {
  if constexpr (sizeof(M) == 16) {
    return _mm_movemask_pd(reinterpret_cast<__m128d>(mask));
  } else if constexpr (sizeof(M) == 32) {
#if defined(__AVX__)
    return _mm256_movemask_pd(reinterpret_cast<__m256d>(mask));
#else
    static_assert(sizeof(M) == 16, "four lanes need the AVX kernel's file");
    return 0;
#endif
  } else {
#if defined(__AVX512DQ__)
    // A comparison of eight-lane vectors gives 64-bit integer lanes, all ones or all zeros:
    // their top bits are the conditions.
    return _mm512_movepi64_mask(reinterpret_cast<__m512i>(mask));
#else
    static_assert(sizeof(M) == 16, "eight lanes need the AVX-512 kernel's file");
    return 0;
#endif
  }
}

// Every lane's condition holds.
template <typename M>
inline bool all(M mask) {
  if constexpr (std::is_same_v<M, bool>) {
    return mask;
  } else {
    return laneBits(mask) == (1 << (sizeof(M) / sizeof(double))) - 1;
  }
}

// No lane's condition holds.
template <typename M>
inline bool none(M mask) {
  if constexpr (std::is_same_v<M, bool>) {
    return !mask;
  } else {
    return laneBits(mask) == 0;
  }
}

// The processor's minimum (kUpper false) or maximum (true), lane by lane: only ever compared
// with a range after a run, so how they treat NaN does not matter (a NaN phase stays NaN and
// fails that test).
template <bool kUpper, typename V>
[[gnu::always_inline]] inline V extreme(V a, V b) {
  if constexpr (widthOf<V>() == 2) {
    const auto x = reinterpret_cast<__m128d>(a);
    const auto y = reinterpret_cast<__m128d>(b);
    return reinterpret_cast<V>(kUpper ? _mm_max_pd(x, y) : _mm_min_pd(x, y));
  } else if constexpr (widthOf<V>() == 4) {
#if defined(__AVX__)
    const auto x = reinterpret_cast<__m256d>(a);
    const auto y = reinterpret_cast<__m256d>(b);
    return reinterpret_cast<V>(kUpper ? _mm256_max_pd(x, y) : _mm256_min_pd(x, y));
#else
    return a;
#endif
  } else {
#if defined(__AVX512F__)
    // The masked forms with every lane on (the same instructions): GCC's plain forms start
    // from an undefined vector, which its header leaves uninitialised and warns of.
    const auto x = reinterpret_cast<__m512d>(a);
    const auto y = reinterpret_cast<__m512d>(b);
    const __m512d none = _mm512_setzero_pd();
    return reinterpret_cast<V>(kUpper ? _mm512_mask_max_pd(none, 0xFF, x, y)
                                      : _mm512_mask_min_pd(none, 0xFF, x, y));
#else
    return a;
#endif
  }
}
template <typename V>
[[gnu::always_inline]] inline V lower(V a, V b) {
  return extreme<false>(a, b);
}
template <typename V>
[[gnu::always_inline]] inline V upper(V a, V b) {
  return extreme<true>(a, b);
}

// Every lane of p is a phase foldPhase keeps as it is.
template <typename V>
inline bool inRange(V p) {
  if constexpr (std::is_same_v<V, double>) {
    return p >= 0.0 && p < WaveBank::kWrapLimit;
  } else if constexpr (widthOf<V>() == 2) {
    // The comparisons as the instructions themselves: without SSE4.1 the compiler would turn
    // the masks of the generic form into integers lane by lane.
    const auto x = reinterpret_cast<__m128d>(p);
    const __m128d inside = _mm_and_pd(_mm_cmpge_pd(x, _mm_setzero_pd()),
                                      _mm_cmplt_pd(x, _mm_set1_pd(WaveBank::kWrapLimit)));
    return _mm_movemask_pd(inside) == 0x3;
#if defined(__AVX512F__)
  } else if constexpr (widthOf<V>() == 8) {
    // Straight into mask bits: the generic form widens each comparison's mask to a vector and
    // back. Ordered comparisons, as the generic ones: a NaN lane is outside.
    const auto x = reinterpret_cast<__m512d>(p);
    const __mmask8 inside = _mm512_cmp_pd_mask(x, _mm512_setzero_pd(), _CMP_GE_OQ) &
                            _mm512_cmp_pd_mask(x, _mm512_set1_pd(WaveBank::kWrapLimit), _CMP_LT_OQ);
    return inside == 0xFF;
#endif
  } else {
    return all((p >= splat<V>(0.0)) & (p < splat<V>(WaveBank::kWrapLimit)));
  }
}

// foldPhase lane by lane: a phase already in range (every lane, nearly always) is kept as it
// is, any other lane goes through the scalar fold.
template <typename V>
[[gnu::always_inline]] inline V fold(V p) {
  if constexpr (std::is_same_v<V, double>) {
    return foldPhase(p);
  } else {
    if (inRange(p)) return p;
    return gather<V>([&](std::int32_t j) { return foldPhase(lane(p, j)); });
  }
}

// WaveBank::wrapPhase lane by lane.
template <typename V>
[[gnu::always_inline]] inline V wrap(V p) {
  const V limit = splat<V>(WaveBank::kWrapLimit);
  return p >= limit ? p - limit : p;
}

// The bank's read of each lane's choice at its phase.
template <typename V>
[[gnu::always_inline]] inline V read(const WaveBank::Choice* choices, V phase) {
  return gather<V>([&](std::int32_t j) { return WaveBank::read(choices[j], lane(phase, j)); });
}

}  // namespace ombrexa::lanes
