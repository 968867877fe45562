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

  // The group's phases as they are.
  static __m256d load(const double* p, std::ptrdiff_t stride) {
    const __m128d low = _mm_loadh_pd(_mm_load_sd(p), p + stride);
    const __m128d high = _mm_loadh_pd(_mm_load_sd(p + 2 * stride), p + 3 * stride);
    return _mm256_insertf128_pd(_mm256_castpd128_pd256(low), high, 1);
  }

  // The group's phases, folded as the step folds them (most need nothing).
  static __m256d phases(const double* p, std::ptrdiff_t stride) {
    __m256d phase = stride == 1 ? _mm256_loadu_pd(p) : load(p, stride);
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
    scatter(p, stride, v);
  }

  static void scatter(double* p, std::ptrdiff_t stride, __m256d v) {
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

  [[gnu::always_inline]] static void mix(const morph::Source& a, const morph::Source& b,
                                         __m256d fraction, double* p, std::ptrdiff_t stride) {
    const __m256d phase = phases(p, stride);
    const Points point(phase);
    const __m256d first = read(a, phase, point);
    const __m256d second = read(b, phase, point);
    const __m256d out = MorphPattern::crossfade(first, second, fraction);
    store(p, stride, out);
  }

  // mix for the rare group a fast loop leaves, kept out of that loop's code.
  [[gnu::noinline]] static void mixApart(const morph::Source& a, const morph::Source& b,
                                         __m256d fraction, double* p, std::ptrdiff_t stride) {
    mix(a, b, fraction, p, stride);
  }

  static void crossfade(const morph::Source& a, const morph::Source& b, double position,
                        double rate, double* p, std::ptrdiff_t stride) {
    // double(position + j) is position + j exactly; x / 65536 is x * 2^-16 to the bit.
    const __m256d fraction = MorphPattern::freeFraction(
        _mm256_add_pd(_mm256_set1_pd(position), _mm256_setr_pd(0.0, 1.0, 2.0, 3.0)),
        _mm256_set1_pd(rate));
    mix(a, b, fraction, p, stride);
  }

  // Where each lane's point falls in a wavetable: the sample number and the interpolation
  // weight, as the bank's reading computes them.
  struct Place {
    __m128i index;
    __m256d weight;
  };

  // n a power of two: the sample number is point >> log2 n, and l = point - k * n its low bits.
  static Place placeByShift(__m128i point, __m128i shift, __m128i mask, __m256d step) {
    return {_mm_srl_epi32(point, shift),
            _mm256_mul_pd(_mm256_cvtepi32_pd(_mm_and_si128(point, mask)), step)};
  }

  // Any n: k is the truncated product with the quotient multiplier; l = point - k * n is exact
  // in doubles (both below 2^32), so its double is the bank's double(l).
  static Place placeByQuotient(__m256d point, __m256d quotient, __m256d n, __m256d step) {
    const __m128i k = _mm256_cvttpd_epi32(_mm256_mul_pd(point, quotient));
    const __m256d l = _mm256_sub_pd(point, _mm256_mul_pd(_mm256_cvtepi32_pd(k), n));
    return {k, _mm256_mul_pd(l, step)};
  }

  // s[k] and s[k + 1] of each lane as one 32-bit word, for lanes below the table's tail.
  static __m128i wordsAt(const std::uint8_t* samples, __m128i index) {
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

  // (1 - weight) * s[k] + weight * s[k + 1], each sample as double(s) * (1 / 65536).
  static __m256d interpolate(__m128i words, __m256d weight) {
    const __m256d scale = _mm256_set1_pd(1.0 / 65536.0);
    const __m256d here =
        _mm256_mul_pd(_mm256_cvtepi32_pd(_mm_srai_epi32(_mm_slli_epi32(words, 16), 16)), scale);
    const __m256d after = _mm256_mul_pd(_mm256_cvtepi32_pd(_mm_srai_epi32(words, 16)), scale);
    return _mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(_mm256_set1_pd(1.0), weight), here),
                         _mm256_mul_pd(weight, after));
  }

  // How a pair of wavetables is read: both with the same power-of-two n, both with the same n,
  // or each with its own.
  enum Pairing { kSameShift, kSameCount, kApart };

  // Groups of a walk between two wavetables. A group with a phase the step would fold, or
  // a point in either table's tail, goes through mix; all others take the lanes' own reading.
  // `fractions(fraction)` gives each group's crossfade weights in turn, or false to end the run
  // there with that group unwritten.
  template <Pairing kPairing, typename Fractions>
  static void tablesRun(const morph::Source& a, const morph::Source& b, Fractions& fractions,
                        double* p, std::ptrdiff_t stride, std::int32_t groups) {
    const __m256d limit = _mm256_set1_pd(WaveBank::kWrapLimit);
    const __m128i lastInner =
        _mm_set1_epi32((a.tailPoint < b.tailPoint ? a.tailPoint : b.tailPoint) - 1);
    const __m128i shift = _mm_cvtsi32_si128(a.shift);
    const __m128i mask = _mm_set1_epi32(a.pointsPerSample - 1);
    const __m256d stepA = _mm256_set1_pd(a.step);
    const __m256d stepB = _mm256_set1_pd(b.step);
    const __m256d quotientA = _mm256_set1_pd(a.quotient);
    const __m256d quotientB = _mm256_set1_pd(b.quotient);
    const __m256d countA = _mm256_set1_pd(a.pointsPerSampleValue);
    const __m256d countB = _mm256_set1_pd(b.pointsPerSampleValue);
    const auto* samplesA = static_cast<const std::uint8_t*>(a.base);
    const auto* samplesB = static_cast<const std::uint8_t*>(b.base);
    for (double* const end = p + groups * kWidth * stride; p != end; p += kWidth * stride) {
      __m256d fraction;
      if (!fractions(fraction)) return;
      const __m256d phase = load(p, stride);
      const __m128i point = points(phase);
      // At or beyond the wrap limit, NaN (unordered) or with the sign bit set.
      const __m256d fold = _mm256_or_pd(_mm256_cmp_pd(phase, limit, _CMP_NLT_UQ), phase);
      const __m128i tail = _mm_cmpgt_epi32(point, lastInner);
      if (!_mm256_testz_pd(fold, fold) || !_mm_testz_si128(tail, tail)) [[unlikely]] {
        mixApart(a, b, fraction, p, stride);
        continue;
      }
      Place first;
      Place second;
      if constexpr (kPairing == kSameShift) {
        first = placeByShift(point, shift, mask, stepA);
        second = first;
      } else {
        const __m256d value = _mm256_cvtepi32_pd(point);
        first = placeByQuotient(value, quotientA, countA, stepA);
        second = kPairing == kSameCount ? first : placeByQuotient(value, quotientB, countB, stepB);
      }
      const __m256d x = interpolate(wordsAt(samplesA, first.index), first.weight);
      const __m256d y = interpolate(wordsAt(samplesB, second.index), second.weight);
      scatter(p, stride, MorphPattern::crossfade(x, y, fraction));
    }
  }

  // Runs `groups` groups of wavetable pairs through tablesRun, in the reading their spacings allow.
  template <typename Fractions>
  static void tablePairs(const morph::Source& a, const morph::Source& b, Fractions& fractions,
                         double* p, std::ptrdiff_t stride, std::int32_t groups) {
    if (a.pointsPerSample != b.pointsPerSample) {
      tablesRun<kApart>(a, b, fractions, p, stride, groups);
    } else if (a.shift >= 0) {
      tablesRun<kSameShift>(a, b, fractions, p, stride, groups);
    } else {
      tablesRun<kSameCount>(a, b, fractions, p, stride, groups);
    }
  }

  static bool bothTables(const morph::Source& a, const morph::Source& b) {
    return a.kind == morph::Source::kTable && b.kind == morph::Source::kTable;
  }

  static void freeRun(const morph::Source& a, const morph::Source& b, double position, double rate,
                      double* p, std::ptrdiff_t stride, std::int32_t groups) {
    if (bothTables(a, b)) {
      // The step positions of the group's lanes as doubles, exact while below 2^53; double(p) *
      // rate / 65536 as the step computes it (the division by a power of two is exact scaling).
      const __m256d r = _mm256_set1_pd(rate);
      __m256d at = _mm256_add_pd(_mm256_set1_pd(position), _mm256_setr_pd(0.0, 1.0, 2.0, 3.0));
      auto fractions = [&](__m256d& fraction) {
        fraction = MorphPattern::freeFraction(at, r);
        at = _mm256_add_pd(at, _mm256_set1_pd(4.0));
        return true;
      };
      tablePairs(a, b, fractions, p, stride, groups);
      return;
    }
    for (std::int32_t g = 0; g < groups; ++g, p += kWidth * stride) {
      crossfade(a, b, position + kWidth * g, rate, p, stride);
    }
  }

  // Up to `groups` tempo-locked groups from sample counter `counter` on (none of them reaching
  // the division's length); the number done, ending before the first group a lane of which
  // leaves the lanes' conversions.
  static std::int32_t lockedRun(const morph::Source& a, const morph::Source& b,
                                const MorphPattern::Settings& settings, std::int32_t counter,
                                double* p, std::ptrdiff_t stride, std::int32_t groups,
                                std::int32_t& position) {
    std::int32_t done = 0;
    auto fractions = [&](__m256d& fraction) {
      if (!lockedFraction(settings, counter + kWidth * done, fraction, position)) return false;
      ++done;
      return true;
    };
    if (bothTables(a, b)) {
      tablePairs(a, b, fractions, p, stride, groups);
      return done;
    }
    for (; done < groups; ++done) {
      __m256d fraction;
      if (!lockedFraction(settings, counter + kWidth * done, fraction, position)) break;
      mix(a, b, fraction, p + done * kWidth * stride, stride);
    }
    return done;
  }

  // The crossfade weights of the tempo-locked group from sample counter `counter` on, and the
  // step position its last sample leaves; false, with neither set, where a lane's conversion
  // leaves the range in which the truncating instruction is truncToInt32,
  // or its step position is negative. The remainder by the division's modulus is taken in
  // doubles: for |h| < 2^53 the truncated quotient of double(h) / double(m) is h / m exactly.
  static bool lockedFraction(const MorphPattern::Settings& settings, std::int32_t counter,
                             __m256d& fraction, std::int32_t& position) {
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
    fraction = _mm256_mul_pd(_mm256_cvtepi32_pd(_mm_and_si128(positions, _mm_set1_epi32(0xFFFF))),
                             _mm256_set1_pd(1.0 / WaveBank::kTableSize));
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
