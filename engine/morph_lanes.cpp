#include "engine/morph_lanes.h"

#include <emmintrin.h>

#include <bit>
#include <cstring>

#include "engine/morph_kernel.h"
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
      // The reciprocal is ceil(2^32 / n) when it is the one r with (r - 1) * n < 2^32 <= r * n;
      // tested so, with r at most 2^32 (so that neither product overflows), it takes no
      // division, and a walk with frequent step changes takes two sources per change.
      const std::uint64_t r = table.reciprocal;
      constexpr std::uint64_t kTwo32 = std::uint64_t{1} << 32;
      if (table.count >= 2 && n >= 1 && n <= WaveBank::kTableSize && r >= 1 && r <= kTwo32 &&
          r * n >= kTwo32 && (r - 1) * n < kTwo32) {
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
// values are loaded lane by lane). The primitives morph::Kernel reads (see there).
struct Sse2 : morph::SetLanes<2> {
  [[gnu::always_inline]] static D load(const double* p, std::ptrdiff_t stride) {
    return _mm_loadh_pd(_mm_load_sd(p), p + stride);
  }

  [[gnu::always_inline]] static void scatter(double* p, std::ptrdiff_t stride, D v) {
    _mm_store_sd(p, v);
    _mm_storeh_pd(p + stride, v);
  }

  [[gnu::always_inline]] static __m128i points(D phase) {
    return _mm_and_si128(_mm_cvttpd_epi32(_mm_add_pd(phase, phase)), _mm_set1_epi32(0xFFFF));
  }
  static Wide widen(__m128i narrow) { return _mm_unpacklo_epi32(narrow, _mm_setzero_si128()); }
  // The double of each 64-bit lane (below 2^52): its bits under the exponent of 2^52, less 2^52.
  static D exact(Wide x) {
    const __m128i bias = _mm_set1_epi64x(0x4330000000000000);
    return _mm_sub_pd(_mm_castsi128_pd(_mm_or_si128(x, bias)), _mm_castsi128_pd(bias));
  }
  static D toDouble(__m128i x) { return _mm_cvtepi32_pd(x); }
  static __m128i truncate(D x) { return _mm_cvttpd_epi32(x); }
  static std::int32_t lastLane(__m128i x) { return _mm_cvtsi128_si32(_mm_srli_si128(x, 4)); }
  static std::uint32_t lane(__m128i x, int j) {
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(j == 0 ? x : _mm_srli_si128(x, 4)));
  }

  // The same reading as the four-lane kernel's, two lanes wide.
  template <typename Points>
  static D table(const morph::Source& source, const Points& at) {
    __m128i k = _mm_srli_epi64(
        _mm_mul_epu32(at.wide, _mm_set1_epi64x(static_cast<long long>(source.reciprocalLow))), 32);
    if (source.reciprocalHigh != 0) k = _mm_add_epi64(k, at.wide);
    const D l = at.value - exact(k) * _mm_set1_pd(source.pointsPerSampleValue);
    const D weight = l * _mm_set1_pd(source.step);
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
    D value = morph::Kernel<Sse2>::interpolate(words, weight);
    if (!inner0 || !inner1) {
      alignas(16) double values[kWidth];
      _mm_store_pd(values, value);
      if (!inner0) values[0] = morph::tableAt(*source.choice, lane(at.narrow, 0));
      if (!inner1) values[1] = morph::tableAt(*source.choice, lane(at.narrow, 1));
      value = _mm_load_pd(values);
    }
    return value;
  }

  [[gnu::always_inline]] static D shape(const void* base, __m128i index) {
    const auto* values = static_cast<const float*>(base);
    return _mm_set_pd(static_cast<double>(values[lane(index, 1)]),
                      static_cast<double>(values[lane(index, 0)]));
  }

  [[gnu::always_inline]] static D noise(const void* base, __m128i index) {
    const auto* values = static_cast<const double*>(base);
    return _mm_set_pd(values[lane(index, 1)], values[lane(index, 0)]);
  }

  [[gnu::always_inline]] static __m128i wordsAt(const std::uint8_t* samples, __m128i index) {
    const auto word = [samples](int k) {
      std::int32_t w;
      std::memcpy(&w, samples + 2 * std::size_t{static_cast<std::uint32_t>(k)}, sizeof w);
      return _mm_cvtsi32_si128(w);
    };
    return _mm_unpacklo_epi32(word(_mm_cvtsi128_si32(index)),
                              word(_mm_cvtsi128_si32(_mm_srli_epi64(index, 32))));
  }

  // The phase at or beyond the wrap limit, NaN or with the sign bit set; a point in a tail (the
  // upper two lanes of the points are 0).
  [[gnu::always_inline]] static bool apart(D phase, D limit, __m128i point, __m128i lastInner) {
    const D fold = _mm_or_pd(_mm_cmpnlt_pd(phase, limit), phase);
    return (_mm_movemask_pd(fold) | _mm_movemask_epi8(_mm_cmpgt_epi32(point, lastInner))) != 0;
  }
};

}  // namespace

void runMorphSse2(const MorphPattern::Settings& settings, MorphPattern::Walk& walk, double* data,
                  std::ptrdiff_t stride, std::int32_t frames) {
  morph::run<morph::Kernel<Sse2>>(settings, walk, data, stride, frames);
}

}  // namespace ombrexa
