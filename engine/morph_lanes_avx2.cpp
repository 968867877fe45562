// The four-sample morph kernel. This file alone is compiled with AVX2 (and never with FMA: a
// fused multiply-add would round differently from the scalar code). It calls no inline function
// shared with other files, only its own file-local code, intrinsics and the scalar pieces in
// morph_lanes.cpp, so nothing it emits can stand in for baseline code elsewhere; it runs only
// after the processor was seen to have AVX2.
#include <immintrin.h>

#include "engine/morph_lanes.h"

namespace ombrexa {

namespace {

struct Avx2 {
  static constexpr std::int32_t kWidth = 4;

  // The group's phases, folded as the step folds them (most need nothing).
  static __m256d phases(const double* p, std::ptrdiff_t stride) {
    __m256d phase;
    if (stride == 1) {
      phase = _mm256_loadu_pd(p);
    } else {
      const __m128d low = _mm_loadh_pd(_mm_load_sd(p), p + stride);
      const __m128d high = _mm_loadh_pd(_mm_load_sd(p + 2 * stride), p + 3 * stride);
      phase = _mm256_insertf128_pd(_mm256_castpd128_pd256(low), high, 1);
    }
    const __m256d inside =
        _mm256_and_pd(_mm256_cmp_pd(phase, _mm256_setzero_pd(), _CMP_GE_OQ),
                      _mm256_cmp_pd(phase, _mm256_set1_pd(WaveBank::kWrapLimit), _CMP_LT_OQ));
    if (_mm256_movemask_pd(inside) != 0xF) {
      alignas(32) double lanes[kWidth];
      _mm256_store_pd(lanes, phase);
      morph::foldPhases(lanes, kWidth);
      phase = _mm256_load_pd(lanes);
    }
    return phase;
  }

  static void store(double* p, std::ptrdiff_t stride, __m256d v) {
    if (stride == 1) {
      _mm256_storeu_pd(p, v);
      return;
    }
    const __m128d low = _mm256_castpd256_pd128(v);
    const __m128d high = _mm256_extractf128_pd(v, 1);
    _mm_store_sd(p, low);
    _mm_storeh_pd(p + stride, low);
    _mm_store_sd(p + 2 * stride, high);
    _mm_storeh_pd(p + 3 * stride, high);
  }

  // The bank's point of each phase: the truncating conversion of 2 * phase, low 16 bits (a
  // folded phase always converts; the bank's own reading relies on the same instruction).
  static __m128i points(__m256d phase) {
    return _mm_and_si128(_mm256_cvttpd_epi32(_mm256_add_pd(phase, phase)), _mm_set1_epi32(0xFFFF));
  }

  static __m256d table(const morph::Source& source, __m128i point) {
    // k = (point * reciprocal) >> 32, with the reciprocal's high half (0 or 1) adding point.
    const __m256i wide = _mm256_cvtepu32_epi64(point);
    __m256i quotient = _mm256_srli_epi64(
        _mm256_mul_epu32(wide, _mm256_set1_epi64x(static_cast<long long>(source.reciprocalLow))),
        32);
    if (source.reciprocalHigh != 0) quotient = _mm256_add_epi64(quotient, wide);
    const __m128i k = _mm256_castsi256_si128(
        _mm256_permutevar8x32_epi32(quotient, _mm256_setr_epi32(0, 2, 4, 6, 0, 0, 0, 0)));
    // l = point - k * n in 32-bit wrapping arithmetic, read as signed.
    const __m128i l =
        _mm_sub_epi32(point, _mm_mullo_epi32(k, _mm_set1_epi32(source.pointsPerSample)));
    const __m256d weight = _mm256_mul_pd(_mm256_cvtepi32_pd(l), _mm256_set1_pd(source.step));
    // Lanes with a sample after theirs read s[k] and s[k + 1] as one 32-bit word; the others
    // (the table's tail) read word 0, always there, and are replaced below.
    const __m128i inner =
        _mm_cmpgt_epi32(_mm_set1_epi32(source.count), _mm_add_epi32(k, _mm_set1_epi32(1)));
    const __m128i words =
        _mm_mask_i32gather_epi32(_mm_setzero_si128(), static_cast<const int*>(source.base),
                                 _mm_and_si128(k, inner), _mm_set1_epi32(-1), 2);
    const __m256d scale = _mm256_set1_pd(1.0 / 65536.0);
    const __m256d here =
        _mm256_mul_pd(_mm256_cvtepi32_pd(_mm_srai_epi32(_mm_slli_epi32(words, 16), 16)), scale);
    const __m256d after = _mm256_mul_pd(_mm256_cvtepi32_pd(_mm_srai_epi32(words, 16)), scale);
    __m256d value = _mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(_mm256_set1_pd(1.0), weight), here),
                                  _mm256_mul_pd(weight, after));
    const int innerLanes = _mm_movemask_ps(_mm_castsi128_ps(inner));
    if (innerLanes != 0xF) {
      alignas(32) double lanes[kWidth];
      alignas(16) std::uint32_t at[kWidth];
      _mm256_store_pd(lanes, value);
      _mm_store_si128(reinterpret_cast<__m128i*>(at), point);
      for (std::int32_t j = 0; j < kWidth; ++j) {
        if ((innerLanes & (1 << j)) == 0) lanes[j] = morph::tableAt(*source.choice, at[j]);
      }
      value = _mm256_load_pd(lanes);
    }
    return value;
  }

  // Doubles of a noise at four indices. The masked form with a zero start, because the plain
  // one's undefined start value trips the compiler's uninitialised-use warning.
  static __m256d gather(const morph::Source& source, __m128i index) {
    return _mm256_mask_i32gather_pd(_mm256_setzero_pd(), static_cast<const double*>(source.base),
                                    index, _mm256_castsi256_pd(_mm256_set1_epi64x(-1)), 8);
  }

  static __m256d read(const morph::Source& source, __m256d phase, __m128i point) {
    switch (source.kind) {
      case morph::Source::kTable: return table(source, point);
      case morph::Source::kShape:
        return _mm256_cvtps_pd(_mm_mask_i32gather_ps(_mm_setzero_ps(),
                                                     static_cast<const float*>(source.base), point,
                                                     _mm_castsi128_ps(_mm_set1_epi32(-1)), 4));
      case morph::Source::kSilent: return _mm256_setzero_pd();
      case morph::Source::kWhite: return gather(source, point);
      case morph::Source::kHeld: {
        // Point 0 reads level 0, any other the level after its run's number.
        const __m128i level =
            _mm_add_epi32(_mm_add_epi32(_mm_srli_epi32(point, 10), _mm_set1_epi32(1)),
                          _mm_cmpeq_epi32(point, _mm_setzero_si128()));
        return gather(source, level);
      }
      default: {
        alignas(32) double lanes[kWidth];
        _mm256_store_pd(lanes, phase);
        for (double& lane : lanes) lane = morph::readPhase(*source.choice, lane);
        return _mm256_load_pd(lanes);
      }
    }
  }

  static void crossfade(const morph::Source& a, const morph::Source& b, double position,
                        double rate, double* p, std::ptrdiff_t stride) {
    const __m256d phase = phases(p, stride);
    const __m128i point = points(phase);
    const __m256d first = read(a, phase, point);
    const __m256d second = read(b, phase, point);
    // double(position + j) is position + j exactly; x / 65536 is x * 2^-16 to the bit.
    const __m256d fraction = _mm256_mul_pd(
        _mm256_mul_pd(_mm256_add_pd(_mm256_set1_pd(position), _mm256_setr_pd(0.0, 1.0, 2.0, 3.0)),
                      _mm256_set1_pd(rate)),
        _mm256_set1_pd(1.0 / WaveBank::kTableSize));
    const __m256d out =
        _mm256_add_pd(_mm256_mul_pd(first, _mm256_sub_pd(_mm256_set1_pd(1.0), fraction)),
                      _mm256_mul_pd(second, fraction));
    store(p, stride, out);
  }

  static void single(const morph::Source& a, double* p, std::ptrdiff_t stride) {
    const __m256d phase = phases(p, stride);
    store(p, stride, read(a, phase, points(phase)));
  }
};

}  // namespace

void runMorphAvx2(const MorphPattern::Settings& settings, MorphPattern::Walk& walk, double* data,
                  std::ptrdiff_t stride, std::int32_t frames) {
  morph::run<Avx2>(settings, walk, data, stride, frames);
}

}  // namespace ombrexa
