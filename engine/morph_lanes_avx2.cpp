// The four-sample morph kernel. This file alone is compiled with AVX2 (and never with FMA: a
// fused multiply-add would round differently from the scalar code). It calls no inline function
// shared with other files, only its own file-local code, intrinsics and the scalar pieces in
// morph_lanes.cpp, so nothing it emits can stand in for baseline code elsewhere; it runs only
// after the processor was seen to have AVX2.
#include <immintrin.h>

#include <cstring>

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
      _mm256_storeu_pd(lanes, phase);
      morph::foldPhases(lanes, kWidth);
      phase = _mm256_loadu_pd(lanes);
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

  static __m256d table(const morph::Source& source, __m256i point, __m256d pointValue) {
    // k = (point * reciprocal) >> 32 in 64-bit lanes, the reciprocal's high half (0 or 1)
    // adding point itself.
    __m256i k = _mm256_srli_epi64(
        _mm256_mul_epu32(point, _mm256_set1_epi64x(static_cast<long long>(source.reciprocalLow))),
        32);
    if (source.reciprocalHigh != 0) k = _mm256_add_epi64(k, point);
    // l = point - k * n is 0 .. n - 1 (the reciprocal is the bank's ceil(2^32 / n)), so its
    // double is point - k * n computed exactly in doubles.
    const __m256d l = _mm256_sub_pd(
        pointValue, _mm256_mul_pd(exact(k), _mm256_set1_pd(source.pointsPerSampleValue)));
    const __m256d weight = _mm256_mul_pd(l, _mm256_set1_pd(source.step));
    // Lanes with a sample after theirs read s[k] and s[k + 1] as one 32-bit word; the others
    // (the table's tail) read word 0, always there, and are replaced below. Four scalar loads:
    // on the processor measured (AMD EPYC) they are faster here than a gather.
    const __m256i inner = _mm256_cmpgt_epi64(_mm256_set1_epi64x(source.count - 1), k);
    alignas(32) std::uint64_t index[kWidth];
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(index), _mm256_and_si256(k, inner));
    const auto* samples = static_cast<const std::uint8_t*>(source.base);
    std::int32_t w[kWidth];
    for (std::int32_t j = 0; j < kWidth; ++j) std::memcpy(&w[j], samples + 2 * index[j], 4);
    const __m128i words = _mm_setr_epi32(w[0], w[1], w[2], w[3]);
    const __m256d scale = _mm256_set1_pd(1.0 / 65536.0);
    const __m256d here =
        _mm256_mul_pd(_mm256_cvtepi32_pd(_mm_srai_epi32(_mm_slli_epi32(words, 16), 16)), scale);
    const __m256d after = _mm256_mul_pd(_mm256_cvtepi32_pd(_mm_srai_epi32(words, 16)), scale);
    __m256d value = _mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(_mm256_set1_pd(1.0), weight), here),
                                  _mm256_mul_pd(weight, after));
    const int innerLanes = _mm256_movemask_pd(_mm256_castsi256_pd(inner));
    if (innerLanes != 0xF) {
      alignas(32) double lanes[kWidth];
      alignas(32) std::uint64_t at[kWidth];
      _mm256_storeu_pd(lanes, value);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), point);
      for (std::int32_t j = 0; j < kWidth; ++j) {
        if ((innerLanes & (1 << j)) == 0) {
          lanes[j] = morph::tableAt(*source.choice, static_cast<std::uint32_t>(at[j]));
        }
      }
      value = _mm256_loadu_pd(lanes);
    }
    return value;
  }

  // The double of each 64-bit lane (below 2^52): its bits under the exponent of 2^52, less 2^52.
  static __m256d exact(__m256i x) {
    const __m256i bias = _mm256_set1_epi64x(0x4330000000000000);
    return _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(x, bias)), _mm256_castsi256_pd(bias));
  }

  // Scalar loads, as for the wavetables: on the processor measured they beat the gathers.
  static __m256d shape(const morph::Source& source, __m128i index) {
    const auto* values = static_cast<const float*>(source.base);
    return _mm256_cvtps_pd(
        _mm_setr_ps(values[_mm_extract_epi32(index, 0)], values[_mm_extract_epi32(index, 1)],
                    values[_mm_extract_epi32(index, 2)], values[_mm_extract_epi32(index, 3)]));
  }

  static __m256d noise(const morph::Source& source, __m128i index) {
    const auto* values = static_cast<const double*>(source.base);
    return _mm256_setr_pd(values[_mm_extract_epi32(index, 0)], values[_mm_extract_epi32(index, 1)],
                          values[_mm_extract_epi32(index, 2)], values[_mm_extract_epi32(index, 3)]);
  }

  // A group's points: as 32-bit lanes, as 64-bit lanes and as doubles.
  struct Points {
    explicit Points(__m256d phase)
        : narrow(points(phase)), wide(_mm256_cvtepu32_epi64(narrow)), value(exact(wide)) {}
    __m128i narrow;
    __m256i wide;
    __m256d value;
  };

  static __m256d read(const morph::Source& source, __m256d phase, const Points& at) {
    const __m128i point = at.narrow;
    // Tests in the order of how often each kind is read, as the bank's own read does.
    if (source.kind == morph::Source::kTable) return table(source, at.wide, at.value);
    if (source.kind == morph::Source::kShape) return shape(source, point);
    if (source.kind == morph::Source::kSilent) return _mm256_setzero_pd();
    if (source.kind == morph::Source::kWhite) return noise(source, point);
    if (source.kind == morph::Source::kHeld) {
      // Point 0 reads level 0, any other the level after its run's number.
      const __m128i level =
          _mm_add_epi32(_mm_add_epi32(_mm_srli_epi32(point, 10), _mm_set1_epi32(1)),
                        _mm_cmpeq_epi32(point, _mm_setzero_si128()));
      return noise(source, level);
    }
    alignas(32) double lanes[kWidth];
    _mm256_storeu_pd(lanes, phase);
    for (double& lane : lanes) lane = morph::readPhase(*source.choice, lane);
    return _mm256_loadu_pd(lanes);
  }

  static void mix(const morph::Source& a, const morph::Source& b, __m256d fraction, double* p,
                  std::ptrdiff_t stride) {
    const __m256d phase = phases(p, stride);
    const Points point(phase);
    const __m256d first = read(a, phase, point);
    const __m256d second = read(b, phase, point);
    const __m256d out =
        _mm256_add_pd(_mm256_mul_pd(first, _mm256_sub_pd(_mm256_set1_pd(1.0), fraction)),
                      _mm256_mul_pd(second, fraction));
    store(p, stride, out);
  }

  static void crossfade(const morph::Source& a, const morph::Source& b, double position,
                        double rate, double* p, std::ptrdiff_t stride) {
    // double(position + j) is position + j exactly; x / 65536 is x * 2^-16 to the bit.
    const __m256d fraction = _mm256_mul_pd(
        _mm256_mul_pd(_mm256_add_pd(_mm256_set1_pd(position), _mm256_setr_pd(0.0, 1.0, 2.0, 3.0)),
                      _mm256_set1_pd(rate)),
        _mm256_set1_pd(1.0 / WaveBank::kTableSize));
    mix(a, b, fraction, p, stride);
  }

  // The tempo-locked group from sample counter `counter` on; false, with nothing written, where
  // a lane's conversion leaves the range in which the truncating instruction is truncToInt32,
  // or its step position is negative. The remainder by the division's modulus is taken in
  // doubles: for |h| < 2^53 the truncated quotient of double(h) / double(m) is h / m exactly.
  static bool lockedCrossfade(const morph::Source& a, const morph::Source& b,
                              const MorphPattern::Settings& settings, std::int32_t counter,
                              double* p, std::ptrdiff_t stride, std::int32_t& position) {
    const __m256d x = _mm256_add_pd(_mm256_set1_pd(static_cast<double>(counter)),
                                    _mm256_setr_pd(0.0, 1.0, 2.0, 3.0));
    const __m256d beats = _mm256_div_pd(_mm256_mul_pd(x, _mm256_set1_pd(settings.bpm)),
                                        _mm256_set1_pd(settings.samplesPerMinute));
    const __m256d scaled = _mm256_mul_pd(beats, _mm256_set1_pd(100.0));
    const __m256d low = _mm256_set1_pd(-2147483648.0);
    const __m256d high = _mm256_set1_pd(2147483647.0);
    __m256d usable = _mm256_and_pd(_mm256_cmp_pd(scaled, low, _CMP_GT_OQ),
                                   _mm256_cmp_pd(scaled, high, _CMP_LT_OQ));
    const __m256d h = _mm256_cvtepi32_pd(_mm256_cvttpd_epi32(scaled));
    const __m256d m = _mm256_set1_pd(static_cast<double>(settings.divisionModulus));
    const __m256d q = _mm256_cvtepi32_pd(_mm256_cvttpd_epi32(_mm256_div_pd(h, m)));
    const __m256d hundredths = _mm256_sub_pd(h, _mm256_mul_pd(q, m));
    const __m256d target =
        _mm256_div_pd(_mm256_mul_pd(hundredths, _mm256_set1_pd(WaveBank::kTableSize)),
                      _mm256_set1_pd(settings.divisionHundredths));
    usable =
        _mm256_and_pd(usable, _mm256_and_pd(_mm256_cmp_pd(target, _mm256_setzero_pd(), _CMP_GE_OQ),
                                            _mm256_cmp_pd(target, high, _CMP_LT_OQ)));
    if (_mm256_movemask_pd(usable) != 0xF) return false;
    const __m128i positions = _mm256_cvttpd_epi32(target);
    // A position of 0 or more: its remainder by 65536 is its low 16 bits.
    const __m256d fraction =
        _mm256_mul_pd(_mm256_cvtepi32_pd(_mm_and_si128(positions, _mm_set1_epi32(0xFFFF))),
                      _mm256_set1_pd(1.0 / WaveBank::kTableSize));
    mix(a, b, fraction, p, stride);
    position = _mm_extract_epi32(positions, 3);
    return true;
  }

  static void single(const morph::Source& a, double* p, std::ptrdiff_t stride) {
    const __m256d phase = phases(p, stride);
    store(p, stride, read(a, phase, Points(phase)));
  }
};

}  // namespace

void runMorphAvx2(const MorphPattern::Settings& settings, MorphPattern::Walk& walk, double* data,
                  std::ptrdiff_t stride, std::int32_t frames) {
  morph::run<Avx2>(settings, walk, data, stride, frames);
}

}  // namespace ombrexa
