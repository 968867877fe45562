// The lane types of the per-sample formulas and their helpers. A formula written over a lane
// type V runs on a plain double (the objects' own steps and the frame-by-frame reference path)
// and on GCC vectors of two or four doubles (the chunk kernels, SSE2 and AVX2), each lane doing
// exactly what the double does: the same IEEE operations in the same order, a comparison giving
// a bool for the double and a per-lane mask for a vector, and `mask ? a : b` a branch for the
// double and a per-lane select for a vector.
//
// Everything here is a template over the lane type or an always-inlined function, so a kernel
// file compiled for AVX2 emits nothing a baseline caller could pick up (scripts/avx2-symbols).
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

namespace ombrexa::lanes {

// The kernels' lane types: two doubles (SSE2, every x86-64 processor) and four (AVX2, only in
// the files compiled for it).
using Lanes2 = double __attribute__((vector_size(16)));
using Lanes4 = double __attribute__((vector_size(32)));

// The number of doubles in a lane type: 1, 2 or 4.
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
  } else {
    static_assert(widthOf<V>() == 4, "lanes of one, two or four doubles");
    return V{at(0), at(1), at(2), at(3)};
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
  } else {
#if defined(__AVX__)
    return _mm256_movemask_pd(reinterpret_cast<__m256d>(mask));
#else
    static_assert(sizeof(M) == 16, "four lanes need the AVX kernel's file");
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
  } else {
#if defined(__AVX__)
    const auto x = reinterpret_cast<__m256d>(a);
    const auto y = reinterpret_cast<__m256d>(b);
    return reinterpret_cast<V>(kUpper ? _mm256_max_pd(x, y) : _mm256_min_pd(x, y));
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
