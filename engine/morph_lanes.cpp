#include "engine/morph_lanes.h"

#include <emmintrin.h>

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

// Two samples side by side in SSE2, which every x86-64 processor has. The points and the table
// reads are per lane (SSE2 has no gather); the crossfade is the vector part.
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

  static __m128d read(const morph::Source& source, __m128d phase) {
    if (source.kind == morph::Source::kSilent) return _mm_setzero_pd();
    alignas(16) double lanes[kWidth];
    _mm_store_pd(lanes, phase);
    for (double& lane : lanes) lane = WaveBank::read(*source.choice, lane);
    return _mm_load_pd(lanes);
  }

  static void crossfade(const morph::Source& a, const morph::Source& b, double position,
                        double rate, double* p, std::ptrdiff_t stride) {
    const __m128d phase = phases(p, stride);
    const __m128d first = read(a, phase);
    const __m128d second = read(b, phase);
    // double(position + j) is position + j exactly; x / 65536 is x * 2^-16 to the bit.
    const __m128d fraction = _mm_mul_pd(
        _mm_mul_pd(_mm_add_pd(_mm_set1_pd(position), _mm_set_pd(1.0, 0.0)), _mm_set1_pd(rate)),
        _mm_set1_pd(1.0 / WaveBank::kTableSize));
    const __m128d out = _mm_add_pd(_mm_mul_pd(first, _mm_sub_pd(_mm_set1_pd(1.0), fraction)),
                                   _mm_mul_pd(second, fraction));
    store(p, stride, out);
  }

  static void single(const morph::Source& a, double* p, std::ptrdiff_t stride) {
    store(p, stride, read(a, phases(p, stride)));
  }
};

}  // namespace

void runMorphSse2(const MorphPattern::Settings& settings, MorphPattern::Walk& walk, double* data,
                  std::ptrdiff_t stride, std::int32_t frames) {
  morph::run<Sse2>(settings, walk, data, stride, frames);
}

}  // namespace ombrexa
