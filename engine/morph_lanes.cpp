#include "engine/morph_lanes.h"

#include <emmintrin.h>

#include <bit>
#include <cstring>

#include "engine/safe_math.h"

namespace ombrexa {

namespace morph {

Source sourceOf(const MorphPattern::Settings& settings, std::int32_t k) {
  const WaveBank::Choice& choice = settings.choices[static_cast<std::size_t>(k)];
  Source source;
  source.choice = &choice;
  switch (choice.kind) {
    case WaveBank::Choice::kSilent: source.kind = Source::kSilent; break;
    case WaveBank::Choice::kShape:
      source.kind = Source::kShape;
      source.base = choice.shape;
      break;
    case WaveBank::Choice::kWhiteNoise:
      source.kind = Source::kWhite;
      source.base = choice.noise;
      break;
    case WaveBank::Choice::kHeldNoise:
      source.kind = Source::kHeld;
      source.base = choice.noise;
      break;
    case WaveBank::Choice::kTable: {
      // The wavetable's type is the bank's own; its fields are reached through the choice.
      const auto& table = *choice.table;
      source.kind = Source::kOther;
      const std::uint64_t n = table.pointsPerSample;
      if (table.count >= 2 && n >= 1 && n <= WaveBank::kTableSize &&
          table.reciprocal == ((std::uint64_t{1} << 32) + n - 1) / n) {
        source.kind = Source::kTable;
        source.base = table.samples;
        source.count = static_cast<std::int32_t>(table.count);
        source.pointsPerSample = static_cast<std::int32_t>(n);
        source.pointsPerSampleValue = static_cast<double>(n);
        source.step = table.step;
        source.reciprocalLow = static_cast<std::uint32_t>(table.reciprocal & 0xFFFFFFFFu);
        source.reciprocalHigh = static_cast<std::uint32_t>(table.reciprocal >> 32);
        source.quotient = quotientMultiplier(source.pointsPerSample);
        if ((n & (n - 1)) == 0) source.shift = std::countr_zero(n);
        source.tailPoint = (source.count - 1) * source.pointsPerSample;
      }
      break;
    }
    default: source.kind = Source::kOther; break;
  }
  return source;
}

void stepFrames(const MorphPattern::Settings& settings, MorphPattern::Walk& walk, double* data,
                std::ptrdiff_t stride, std::int32_t from, std::int32_t to) {
  for (std::int32_t i = from; i < to; ++i) {
    data[i * stride] = MorphPattern::step(settings, walk, data[i * stride]);
  }
}

std::int32_t freeFrames(std::int32_t position, double rate, std::int32_t limit) {
  const auto passes = [&](std::int64_t j) {
    const std::int64_t advanced = std::int64_t{position} + j + 1;
    return advanced <= INT32_MAX && static_cast<double>(advanced) * rate < WaveBank::kTableSize;
  };
  // The samples that pass are a prefix (a larger position's product is never smaller), so an
  // estimate from the step length only needs the test itself at its edge.
  std::int64_t end = std::int64_t{INT32_MAX} - position;
  if (end > limit) end = limit;
  std::int64_t n = end;
  if (rate > 0.0) {
    const double estimate = WaveBank::kTableSize / rate - static_cast<double>(position);
    if (estimate < static_cast<double>(n))
      n = estimate > 0.0 ? static_cast<std::int64_t>(estimate) : 0;
  }
  while (n > 0 && !passes(n - 1)) --n;
  while (n < end && passes(n)) ++n;
  return static_cast<std::int32_t>(n);
}

double quotientMultiplier(std::int32_t n) {
  // The next double up from a positive finite one has the next larger bit pattern.
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(1.0 / n) + 1);
}

void foldPhases(double* phases, std::int32_t count) {
  for (std::int32_t j = 0; j < count; ++j) phases[j] = foldPhase(phases[j]);
}

double readPhase(const WaveBank::Choice& choice, double phase) {
  return WaveBank::read(choice, phase);
}

double tableAt(const WaveBank::Choice& choice, std::uint32_t point) {
  return choice.table->at(point);
}

}  // namespace morph

namespace {

// Two samples side by side in SSE2, which every x86-64 processor has (no gathers: the stored
// values are loaded lane by lane).
struct Sse2 {
  static constexpr std::int32_t kWidth = 2;

  static __m128d phases(const double* p, std::ptrdiff_t stride) {
    __m128d phase = _mm_loadh_pd(_mm_load_sd(p), p + stride);
    const __m128d inside = _mm_and_pd(_mm_cmpge_pd(phase, _mm_setzero_pd()),
                                      _mm_cmplt_pd(phase, _mm_set1_pd(WaveBank::kWrapLimit)));
    if (_mm_movemask_pd(inside) != 3) {
      alignas(16) double lanes[kWidth];
      _mm_store_pd(lanes, phase);
      morph::foldPhases(lanes, kWidth);
      phase = _mm_load_pd(lanes);
    }
    return phase;
  }

  static void store(double* p, std::ptrdiff_t stride, __m128d v) {
    _mm_store_sd(p, v);
    _mm_storeh_pd(p + stride, v);
  }

  // A group's points: as 32-bit lanes, as 64-bit lanes and as doubles.
  struct Points {
    explicit Points(__m128d phase)
        : narrow(_mm_and_si128(_mm_cvttpd_epi32(_mm_add_pd(phase, phase)), _mm_set1_epi32(0xFFFF))),
          wide(_mm_unpacklo_epi32(narrow, _mm_setzero_si128())),
          value(exact(wide)) {}
    std::uint32_t lane(int j) const {
      return static_cast<std::uint32_t>(
          _mm_cvtsi128_si32(j == 0 ? narrow : _mm_srli_si128(narrow, 4)));
    }
    __m128i narrow;
    __m128i wide;
    __m128d value;
  };

  // The double of each 64-bit lane (below 2^52): its bits under the exponent of 2^52, less 2^52.
  static __m128d exact(__m128i x) {
    const __m128i bias = _mm_set1_epi64x(0x4330000000000000);
    return _mm_sub_pd(_mm_castsi128_pd(_mm_or_si128(x, bias)), _mm_castsi128_pd(bias));
  }

  // The same reading as the four-lane kernel's, two lanes wide.
  static __m128d table(const morph::Source& source, const Points& at) {
    __m128i k = _mm_srli_epi64(
        _mm_mul_epu32(at.wide, _mm_set1_epi64x(static_cast<long long>(source.reciprocalLow))), 32);
    if (source.reciprocalHigh != 0) k = _mm_add_epi64(k, at.wide);
    const __m128d l =
        _mm_sub_pd(at.value, _mm_mul_pd(exact(k), _mm_set1_pd(source.pointsPerSampleValue)));
    const __m128d weight = _mm_mul_pd(l, _mm_set1_pd(source.step));
    const auto last = static_cast<std::uint64_t>(source.count - 1);
    const auto k0 = static_cast<std::uint64_t>(_mm_cvtsi128_si64(k));
    const auto k1 = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(k, k)));
    const bool inner0 = k0 < last;
    const bool inner1 = k1 < last;
    const auto* samples = static_cast<const std::uint8_t*>(source.base);
    std::int32_t w0;
    std::int32_t w1;
    std::memcpy(&w0, samples + (inner0 ? 2 * k0 : 0), sizeof w0);
    std::memcpy(&w1, samples + (inner1 ? 2 * k1 : 0), sizeof w1);
    const __m128i words = _mm_unpacklo_epi32(_mm_cvtsi32_si128(w0), _mm_cvtsi32_si128(w1));
    const __m128d scale = _mm_set1_pd(1.0 / 65536.0);
    const __m128d here =
        _mm_mul_pd(_mm_cvtepi32_pd(_mm_srai_epi32(_mm_slli_epi32(words, 16), 16)), scale);
    const __m128d after = _mm_mul_pd(_mm_cvtepi32_pd(_mm_srai_epi32(words, 16)), scale);
    __m128d value = _mm_add_pd(_mm_mul_pd(_mm_sub_pd(_mm_set1_pd(1.0), weight), here),
                               _mm_mul_pd(weight, after));
    if (!inner0 || !inner1) {
      alignas(16) double lanes[kWidth];
      _mm_store_pd(lanes, value);
      if (!inner0) lanes[0] = morph::tableAt(*source.choice, at.lane(0));
      if (!inner1) lanes[1] = morph::tableAt(*source.choice, at.lane(1));
      value = _mm_load_pd(lanes);
    }
    return value;
  }

  [[gnu::always_inline]] static __m128d read(const morph::Source& source, __m128d phase,
                                             const Points& at) {
    switch (source.kind) {
      case morph::Source::kTable: return table(source, at);
      case morph::Source::kShape: {
        const auto* values = static_cast<const float*>(source.base);
        return _mm_set_pd(static_cast<double>(values[at.lane(1)]),
                          static_cast<double>(values[at.lane(0)]));
      }
      case morph::Source::kSilent: return _mm_setzero_pd();
      case morph::Source::kWhite: {
        const auto* values = static_cast<const double*>(source.base);
        return _mm_set_pd(values[at.lane(1)], values[at.lane(0)]);
      }
      case morph::Source::kHeld: {
        // Point 0 reads level 0, any other the level after its run's number.
        const auto* values = static_cast<const double*>(source.base);
        const std::uint32_t p0 = at.lane(0);
        const std::uint32_t p1 = at.lane(1);
        return _mm_set_pd(values[(p1 >> 10) + (p1 != 0 ? 1u : 0u)],
                          values[(p0 >> 10) + (p0 != 0 ? 1u : 0u)]);
      }
      default: {
        alignas(16) double lanes[kWidth];
        _mm_store_pd(lanes, phase);
        for (double& lane : lanes) lane = WaveBank::read(*source.choice, lane);
        return _mm_load_pd(lanes);
      }
    }
  }

  [[gnu::always_inline]] static void mix(const morph::Source& a, const morph::Source& b,
                                         __m128d fraction, double* p, std::ptrdiff_t stride) {
    const __m128d phase = phases(p, stride);
    const Points at(phase);
    const __m128d first = read(a, phase, at);
    const __m128d second = read(b, phase, at);
    store(p, stride, MorphPattern::crossfade(first, second, fraction));
  }

  static void crossfade(const morph::Source& a, const morph::Source& b, double position,
                        double rate, double* p, std::ptrdiff_t stride) {
    // double(position + j) is position + j exactly; x / 65536 is x * 2^-16 to the bit.
    const __m128d fraction = MorphPattern::freeFraction(
        _mm_add_pd(_mm_set1_pd(position), _mm_set_pd(1.0, 0.0)), _mm_set1_pd(rate));
    mix(a, b, fraction, p, stride);
  }

  // mix for the rare group a fast loop leaves, kept out of that loop's code.
  [[gnu::noinline]] static void mixApart(const morph::Source& a, const morph::Source& b,
                                         __m128d fraction, double* p, std::ptrdiff_t stride) {
    mix(a, b, fraction, p, stride);
  }

  // The wavetable reading of the four-lane kernel, two lanes wide (see there).
  struct Place {
    __m128i index;
    __m128d weight;
  };

  static Place placeByShift(__m128i point, __m128i shift, __m128i mask, __m128d step) {
    return {_mm_srl_epi32(point, shift),
            _mm_mul_pd(_mm_cvtepi32_pd(_mm_and_si128(point, mask)), step)};
  }

  static Place placeByQuotient(__m128d point, __m128d quotient, __m128d n, __m128d step) {
    const __m128i k = _mm_cvttpd_epi32(_mm_mul_pd(point, quotient));
    const __m128d l = _mm_sub_pd(point, _mm_mul_pd(_mm_cvtepi32_pd(k), n));
    return {k, _mm_mul_pd(l, step)};
  }

  static __m128i wordsAt(const std::uint8_t* samples, __m128i index) {
    const auto word = [samples](int k) {
      std::int32_t w;
      std::memcpy(&w, samples + 2 * std::size_t{static_cast<std::uint32_t>(k)}, sizeof w);
      return _mm_cvtsi32_si128(w);
    };
    return _mm_unpacklo_epi32(word(_mm_cvtsi128_si32(index)),
                              word(_mm_cvtsi128_si32(_mm_srli_epi64(index, 32))));
  }

  static __m128d interpolate(__m128i words, __m128d weight) {
    const __m128d scale = _mm_set1_pd(1.0 / 65536.0);
    const __m128d here =
        _mm_mul_pd(_mm_cvtepi32_pd(_mm_srai_epi32(_mm_slli_epi32(words, 16), 16)), scale);
    const __m128d after = _mm_mul_pd(_mm_cvtepi32_pd(_mm_srai_epi32(words, 16)), scale);
    return _mm_add_pd(_mm_mul_pd(_mm_sub_pd(_mm_set1_pd(1.0), weight), here),
                      _mm_mul_pd(weight, after));
  }

  enum Pairing { kSameShift, kSameCount, kApart };

  // `fractions(fraction)` gives each group's crossfade weights in turn, or false to end the run
  // there with that group unwritten.
  template <Pairing kPairing, typename Fractions>
  static void tablesRun(const morph::Source& a, const morph::Source& b, Fractions& fractions,
                        double* p, std::ptrdiff_t stride, std::int32_t groups) {
    const __m128d limit = _mm_set1_pd(WaveBank::kWrapLimit);
    const __m128i lastInner =
        _mm_set1_epi32((a.tailPoint < b.tailPoint ? a.tailPoint : b.tailPoint) - 1);
    const __m128i shift = _mm_cvtsi32_si128(a.shift);
    const __m128i mask = _mm_set1_epi32(a.pointsPerSample - 1);
    const __m128d stepA = _mm_set1_pd(a.step);
    const __m128d stepB = _mm_set1_pd(b.step);
    const __m128d quotientA = _mm_set1_pd(a.quotient);
    const __m128d quotientB = _mm_set1_pd(b.quotient);
    const __m128d countA = _mm_set1_pd(a.pointsPerSampleValue);
    const __m128d countB = _mm_set1_pd(b.pointsPerSampleValue);
    const auto* samplesA = static_cast<const std::uint8_t*>(a.base);
    const auto* samplesB = static_cast<const std::uint8_t*>(b.base);
    for (double* const end = p + groups * kWidth * stride; p != end; p += kWidth * stride) {
      __m128d fraction;
      if (!fractions(fraction)) return;
      const __m128d phase = _mm_loadh_pd(_mm_load_sd(p), p + stride);
      const __m128i point =
          _mm_and_si128(_mm_cvttpd_epi32(_mm_add_pd(phase, phase)), _mm_set1_epi32(0xFFFF));
      // The phase at or beyond the wrap limit, NaN or with the sign bit set; a point in a tail
      // (the upper two lanes of the points are 0).
      const __m128d fold = _mm_or_pd(_mm_cmpnlt_pd(phase, limit), phase);
      if ((_mm_movemask_pd(fold) | _mm_movemask_epi8(_mm_cmpgt_epi32(point, lastInner))) != 0)
          [[unlikely]] {
        mixApart(a, b, fraction, p, stride);
        continue;
      }
      Place first;
      Place second;
      if constexpr (kPairing == kSameShift) {
        first = placeByShift(point, shift, mask, stepA);
        second = first;
      } else {
        const __m128d value = _mm_cvtepi32_pd(point);
        first = placeByQuotient(value, quotientA, countA, stepA);
        second = kPairing == kSameCount ? first : placeByQuotient(value, quotientB, countB, stepB);
      }
      const __m128d x = interpolate(wordsAt(samplesA, first.index), first.weight);
      const __m128d y = interpolate(wordsAt(samplesB, second.index), second.weight);
      store(p, stride, MorphPattern::crossfade(x, y, fraction));
    }
  }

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
      const __m128d r = _mm_set1_pd(rate);
      __m128d at = _mm_add_pd(_mm_set1_pd(position), _mm_set_pd(1.0, 0.0));
      auto fractions = [&](__m128d& fraction) {
        fraction = MorphPattern::freeFraction(at, r);
        at = _mm_add_pd(at, _mm_set1_pd(2.0));
        return true;
      };
      tablePairs(a, b, fractions, p, stride, groups);
      return;
    }
    for (std::int32_t g = 0; g < groups; ++g, p += kWidth * stride) {
      crossfade(a, b, position + kWidth * g, rate, p, stride);
    }
  }

  static std::int32_t lockedRun(const morph::Source& a, const morph::Source& b,
                                const MorphPattern::Settings& settings, std::int32_t counter,
                                double* p, std::ptrdiff_t stride, std::int32_t groups,
                                std::int32_t& position) {
    std::int32_t done = 0;
    auto fractions = [&](__m128d& fraction) {
      if (!lockedFraction(settings, counter + kWidth * done, fraction, position)) return false;
      ++done;
      return true;
    };
    if (bothTables(a, b)) {
      tablePairs(a, b, fractions, p, stride, groups);
      return done;
    }
    for (; done < groups; ++done) {
      __m128d fraction;
      if (!lockedFraction(settings, counter + kWidth * done, fraction, position)) break;
      mix(a, b, fraction, p + done * kWidth * stride, stride);
    }
    return done;
  }

  // As the four-lane kernel's, two lanes wide.
  static bool lockedFraction(const MorphPattern::Settings& settings, std::int32_t counter,
                             __m128d& fraction, std::int32_t& position) {
    const __m128d x = _mm_add_pd(_mm_set1_pd(static_cast<double>(counter)), _mm_set_pd(1.0, 0.0));
    const __m128d beats = _mm_div_pd(_mm_mul_pd(x, _mm_set1_pd(settings.bpm)),
                                     _mm_set1_pd(settings.samplesPerMinute));
    const __m128d scaled = _mm_mul_pd(beats, _mm_set1_pd(100.0));
    const __m128d low = _mm_set1_pd(-2147483648.0);
    const __m128d high = _mm_set1_pd(2147483647.0);
    __m128d usable = _mm_and_pd(_mm_cmpgt_pd(scaled, low), _mm_cmplt_pd(scaled, high));
    const __m128d h = _mm_cvtepi32_pd(_mm_cvttpd_epi32(scaled));
    const __m128d m = _mm_set1_pd(static_cast<double>(settings.divisionModulus));
    const __m128d q = _mm_cvtepi32_pd(_mm_cvttpd_epi32(_mm_div_pd(h, m)));
    const __m128d hundredths = _mm_sub_pd(h, _mm_mul_pd(q, m));
    const __m128d target = _mm_div_pd(_mm_mul_pd(hundredths, _mm_set1_pd(WaveBank::kTableSize)),
                                      _mm_set1_pd(settings.divisionHundredths));
    usable = _mm_and_pd(
        usable, _mm_and_pd(_mm_cmpge_pd(target, _mm_setzero_pd()), _mm_cmplt_pd(target, high)));
    if (_mm_movemask_pd(usable) != 3) return false;
    const __m128i positions = _mm_cvttpd_epi32(target);
    fraction = _mm_mul_pd(_mm_cvtepi32_pd(_mm_and_si128(positions, _mm_set1_epi32(0xFFFF))),
                          _mm_set1_pd(1.0 / WaveBank::kTableSize));
    position = _mm_cvtsi128_si32(_mm_srli_si128(positions, 4));
    return true;
  }

  static void single(const morph::Source& a, double* p, std::ptrdiff_t stride) {
    const __m128d phase = phases(p, stride);
    store(p, stride, read(a, phase, Points(phase)));
  }
};

}  // namespace

void runMorphSse2(const MorphPattern::Settings& settings, MorphPattern::Walk& walk, double* data,
                  std::ptrdiff_t stride, std::int32_t frames) {
  morph::run<Sse2>(settings, walk, data, stride, frames);
}

}  // namespace ombrexa
