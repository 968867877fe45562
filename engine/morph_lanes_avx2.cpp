// The four-sample morph kernel. This file alone is compiled with AVX2 (and never with FMA: a
// fused multiply-add would round differently from the scalar code). It holds only the
// instruction set's primitives and morph::Kernel's instantiation over them, both file-local, and
// calls the scalar pieces in morph_lanes.cpp, so nothing it emits can stand in for baseline code
// elsewhere; it runs only after the processor was seen to have AVX2.
#include <immintrin.h>

#include <cstring>

#include "engine/morph_kernel.h"
#include "engine/morph_lanes.h"

namespace ombrexa {

namespace {

// Four samples side by side in AVX2. The primitives morph::Kernel reads (see there).
struct Avx2 : morph::SetLanes<4> {
  // The group's phases as they are.
  [[gnu::always_inline]] static D load(const double* p, std::ptrdiff_t stride) {
    const __m128d low = _mm_loadh_pd(_mm_load_sd(p), p + stride);
    const __m128d high = _mm_loadh_pd(_mm_load_sd(p + 2 * stride), p + 3 * stride);
    return _mm256_insertf128_pd(_mm256_castpd128_pd256(low), high, 1);
  }

  [[gnu::always_inline]] static void scatter(double* p, std::ptrdiff_t stride, D v) {
    const __m128d low = _mm256_castpd256_pd128(v);
    const __m128d high = _mm256_extractf128_pd(v, 1);
    _mm_store_sd(p, low);
    _mm_storeh_pd(p + stride, low);
    _mm_store_sd(p + 2 * stride, high);
    _mm_storeh_pd(p + 3 * stride, high);
  }

  // The bank's point of each phase: the truncating conversion of 2 * phase, low 16 bits (a
  // folded phase always converts; the bank's own reading relies on the same instruction).
  [[gnu::always_inline]] static __m128i points(D phase) {
    return _mm_and_si128(_mm256_cvttpd_epi32(_mm256_add_pd(phase, phase)), _mm_set1_epi32(0xFFFF));
  }
  static Wide widen(__m128i narrow) { return _mm256_cvtepu32_epi64(narrow); }
  // The double of each 64-bit lane (below 2^52): its bits under the exponent of 2^52, less 2^52.
  static D exact(Wide x) {
    const __m256i bias = _mm256_set1_epi64x(0x4330000000000000);
    return _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(x, bias)), _mm256_castsi256_pd(bias));
  }
  static D toDouble(__m128i x) { return _mm256_cvtepi32_pd(x); }
  static __m128i truncate(D x) { return _mm256_cvttpd_epi32(x); }
  static std::int32_t lastLane(__m128i x) { return _mm_extract_epi32(x, 3); }

  template <typename Points>
  static D table(const morph::Source& source, const Points& at) {
    const __m256i point = at.wide;
    // k = (point * reciprocal) >> 32 in 64-bit lanes, the reciprocal's high half (0 or 1)
    // adding point itself.
    __m256i k = _mm256_srli_epi64(
        _mm256_mul_epu32(point, _mm256_set1_epi64x(static_cast<long long>(source.reciprocalLow))),
        32);
    if (source.reciprocalHigh != 0) k = _mm256_add_epi64(k, point);
    // l = point - k * n is 0 .. n - 1 (the reciprocal is the bank's ceil(2^32 / n)), so its
    // double is point - k * n computed exactly in doubles.
    const D l = at.value - exact(k) * _mm256_set1_pd(source.pointsPerSampleValue);
    const D weight = l * _mm256_set1_pd(source.step);
    // Lanes with a sample after theirs read s[k] and s[k + 1] as one 32-bit word; the others
    // (the table's tail) read word 0, always there, and are replaced below. Four scalar loads:
    // on the processor measured (AMD EPYC) they are faster here than a gather.
    const __m256i inner = _mm256_cmpgt_epi64(_mm256_set1_epi64x(source.count - 1), k);
    alignas(32) std::uint64_t index[kWidth];
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(index), _mm256_and_si256(k, inner));
    const auto* samples = static_cast<const std::uint8_t*>(source.base);
    std::int32_t w[kWidth];
    for (std::int32_t j = 0; j < kWidth; ++j) std::memcpy(&w[j], samples + 2 * index[j], 4);
    D value = morph::Kernel<Avx2>::interpolate(_mm_setr_epi32(w[0], w[1], w[2], w[3]), weight);
    const int innerLanes = _mm256_movemask_pd(_mm256_castsi256_pd(inner));
    if (innerLanes != 0xF) {
      alignas(32) double values[kWidth];
      alignas(32) std::uint64_t points[kWidth];
      _mm256_storeu_pd(values, value);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(points), point);
      for (std::int32_t j = 0; j < kWidth; ++j) {
        if ((innerLanes & (1 << j)) == 0) {
          values[j] = morph::tableAt(*source.choice, static_cast<std::uint32_t>(points[j]));
        }
      }
      value = _mm256_loadu_pd(values);
    }
    return value;
  }

  // Lane j of the indices (0 or more) as an unsigned number, so that addressing with it takes
  // no sign extension.
  template <int kLane>
  [[gnu::always_inline]] static std::size_t at(__m128i index) {
    return static_cast<std::uint32_t>(_mm_extract_epi32(index, kLane));
  }

  // Scalar loads, as for the wavetables: on the processor measured they beat the gathers.
  [[gnu::always_inline]] static D shape(const void* base, __m128i index) {
    const auto* values = static_cast<const float*>(base);
    return _mm256_cvtps_pd(_mm_setr_ps(values[at<0>(index)], values[at<1>(index)],
                                       values[at<2>(index)], values[at<3>(index)]));
  }

  [[gnu::always_inline]] static D noise(const void* base, __m128i index) {
    const auto* values = static_cast<const double*>(base);
    return _mm256_setr_pd(values[at<0>(index)], values[at<1>(index)], values[at<2>(index)],
                          values[at<3>(index)]);
  }

  [[gnu::always_inline]] static __m128i wordsAt(const std::uint8_t* samples, __m128i index) {
    // The sample numbers are 0 or more: as unsigned they need no sign extension.
    const auto word = [samples](int k) {
      std::int32_t w;
      std::memcpy(&w, samples + 2 * std::size_t{static_cast<std::uint32_t>(k)}, sizeof w);
      return w;
    };
    __m128i words = _mm_cvtsi32_si128(word(_mm_cvtsi128_si32(index)));
    words = _mm_insert_epi32(words, word(_mm_extract_epi32(index, 1)), 1);
    words = _mm_insert_epi32(words, word(_mm_extract_epi32(index, 2)), 2);
    return _mm_insert_epi32(words, word(_mm_extract_epi32(index, 3)), 3);
  }

  // At or beyond the wrap limit, NaN (unordered) or with the sign bit set; a point in a tail.
  [[gnu::always_inline]] static bool apart(D phase, D limit, __m128i point, __m128i lastInner) {
    const D fold = _mm256_or_pd(_mm256_cmp_pd(phase, limit, _CMP_NLT_UQ), phase);
    const __m128i tail = _mm_cmpgt_epi32(point, lastInner);
    // Each test its own branch, both rarely taken (the caller's mark reaches only the last).
    return __builtin_expect(!_mm256_testz_pd(fold, fold), 0) ||
           __builtin_expect(!_mm_testz_si128(tail, tail), 0);
  }
};

}  // namespace

void runMorphAvx2(const MorphPattern::Settings& settings, MorphPattern::Walk& walk, double* data,
                  std::ptrdiff_t stride, std::int32_t frames) {
  morph::run<morph::Kernel<Avx2>>(settings, walk, data, stride, frames);
}

}  // namespace ombrexa
