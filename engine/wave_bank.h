// The single store of waveforms every sound source reads: eight basic shapes computed at
// construction and 200 single-cycle wavetables, all 65536 points per cycle. Immutable after
// construction; read by the audio thread unlocked, so several instruments can share one.
//
// A wavetable is kept as its 16-bit source (the resource bytes, read in place) and each point is
// computed on read with the same linear resampling, in the same operations and order, that a
// table of 65536 doubles built at construction would hold: the values are identical to the bit,
// the bank is about 2 MiB instead of 104 MiB, and a lookup touches 16 KiB per table instead of
// 512 KiB. The six deterministic shapes are exactly representable in float and are kept so.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ombrexa {

class WaveBank {
 public:
  static constexpr std::int32_t kTableSize = 65536;
  static constexpr std::int32_t kWavetableCount = 200;
  static constexpr std::int32_t kFirstWavetableId = 201;
  // What a selector chooses from: silence, the six shapes and the noise (the basic choices,
  // all that the low-frequency oscillators offer), then the wavetables.
  static constexpr std::int32_t kBasicChoiceCount = 8;
  static constexpr std::int32_t kChoiceCount = kBasicChoiceCount + kWavetableCount;
  // 100 cycles of 65536 points: twice the limit is a whole number of tables, so wrapping never
  // moves the read position.
  static constexpr double kWrapLimit = 6553600.0;

  // Answers the bytes of the "RAW" resource with this id, or an empty span when it is missing.
  // The bank reads the bytes in place for its whole life: they must stay valid and unchanged
  // until it is destroyed (the module's embedded resources live as long as the module).
  using RawSource = std::function<std::span<const std::uint8_t>(int id)>;

  // UI thread. Builds the shapes (noise from a generator seeded with `seed`) and takes every
  // wavetable's samples from the source. A null source leaves every wavetable silent.
  WaveBank(const RawSource& source, std::uint32_t seed);
  WaveBank(const WaveBank&) = delete;
  WaveBank& operator=(const WaveBank&) = delete;

  struct Choice;

  // Audio thread. The value of the shape chosen by `select` (0..1 over `choiceCount` choices)
  // at trunc(2 * phase) folded into the table.
  double lookup(double select, double phase, std::int32_t choiceCount, bool sampleAndHold) const;
  // Audio thread. The shape `select` picks, resolved once for reading many phases: a loop over
  // a chunk then pays only for the point and the table read. read(choose(...), phase) is
  // lookup(..., phase) to the bit; lookup is written that way.
  Choice choose(double select, std::int32_t choiceCount, bool sampleAndHold) const;
  static double read(const Choice& choice, double phase);

  // One subtraction of kWrapLimit at or above it; anything else is returned unchanged.
  static double wrapPhase(double phase) { return phase >= kWrapLimit ? phase - kWrapLimit : phase; }

  std::int32_t tableSize() const { return kTableSize; }

  // The stepped noise's levels are read at entry (point >> kHeldNoiseShift) + (point != 0):
  // each level holds for a run of 2^kHeldNoiseShift points (see read). For a vector read of
  // the levels beside the scalar one.
  static constexpr std::int32_t kHeldNoiseShift = 10;

 private:
  static constexpr std::int32_t kSilence = 0;
  static constexpr std::int32_t kNoiseChoice = 7;
  static constexpr std::int32_t kFirstTableChoice = kBasicChoiceCount;
  static constexpr std::int32_t kLastChoice = kChoiceCount - 1;
  static constexpr std::int32_t kIndexMask = 0xFFFF;
  // The six shapes before the noise: sine, inverted sine, triangle, rising and falling saw, pulse.
  static constexpr std::int32_t kDeterministicShapes = 6;
  // The stepped noise holds each level for a run of 2^10 = 1024 points.
  static constexpr std::int32_t kHoldShift = kHeldNoiseShift;
  static constexpr std::int32_t kHeldLevels = (kTableSize >> kHoldShift) + 1;

  static_assert(std::endian::native == std::endian::little,
                "samples are read in place as little-endian 16-bit values");

  // One wavetable: `count` samples, sample k on point k * n, n - 1 interpolated points after
  // each, then nothing (0) from point count * n on.
  struct Wavetable {
    // The value at point 0..65535.
    double at(std::uint32_t point) const;
    double sample(std::uint32_t k) const {
      std::int16_t s;
      std::memcpy(&s, samples + 2 * k, sizeof s);
      return static_cast<double>(s) * (1.0 / 65536.0);
    }

    const std::uint8_t* samples = nullptr;
    std::uint32_t count = 0;
    // n, the points each sample spans, and 1 / n as the resampling step.
    std::uint32_t pointsPerSample = 1;
    // ceil(2^32 / n) = (2^32 + e) / n with e < n, so (point * reciprocal) >> 32 is point / n:
    // the excess point * e / (n * 2^32) stays below 1 / n for every point below 65536 (since
    // point * e < 2^32), too little to reach the next whole quotient.
    std::uint64_t reciprocal = std::uint64_t{1} << 32;
    double step = 1.0;
  };

 public:
  // A resolved shape: which kind of storage it reads and where. Valid as long as the bank.
  struct Choice {
    enum Kind : std::uint8_t { kSilent, kShape, kWhiteNoise, kHeldNoise, kTable };
    Kind kind = kSilent;
    const float* shape = nullptr;
    const double* noise = nullptr;
    const Wavetable* table = nullptr;
  };

 private:
  // The choice trunc((choiceCount - 1) * select), clamped into the choices that exist and
  // that the count offers; NaN picks silence.
  static std::int32_t choiceFor(double select, std::int32_t choiceCount);
  static std::uint32_t pointFor(double phase);

  void buildShapes(std::uint32_t seed);
  void takeTable(std::int32_t index, std::span<const std::uint8_t> bytes);

  std::array<std::array<float, kTableSize>, kDeterministicShapes> shapes;
  // White noise needs its doubles. The stepped noise is kept as its levels: entry 0 for point 0
  // (0), entry 1 for points 1..1023 (the level of a draw of 0), entry r + 1 for run r from point
  // 1024 on (the white value at the run's first point).
  std::array<double, kTableSize> whiteNoise;
  std::array<double, kHeldLevels> heldNoise;
  // Wavetable w is built from resource id kFirstWavetableId + w.
  std::array<Wavetable, kWavetableCount> tables;
};

inline std::int32_t WaveBank::choiceFor(double select, std::int32_t choiceCount) {
  // A count below 2 offers nothing but silence (and keeps choiceCount - 1 from overflowing).
  if (choiceCount < 2) return kSilence;
  const double scaled = (static_cast<double>(choiceCount) - 1.0) * select;
  // NaN fails this comparison too and reads silence.
  if (!(scaled >= 1.0)) return kSilence;
  const std::int32_t last = choiceCount - 1 < kLastChoice ? choiceCount - 1 : kLastChoice;
  if (scaled >= static_cast<double>(last)) return last;
  return static_cast<std::int32_t>(scaled);
}

inline std::uint32_t WaveBank::pointFor(double phase) {
  const double twice = phase + phase;
  // Clients keep phases in 0 .. kWrapLimit; anything a 32-bit point cannot hold (NaN and
  // infinity included) reads point 0. The processor's truncating conversion answers
  // 0x80000000 for all of those, whose low 16 bits are 0, so it needs no range check; a C++
  // cast of such a value would be undefined, hence the intrinsic.
#if defined(__SSE2__)
  return static_cast<std::uint32_t>(_mm_cvttsd_si32(_mm_set_sd(twice)) & kIndexMask);
#else
  const double held = twice > -2147483648.0 && twice < 2147483648.0 ? twice : 0.0;
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(held) & kIndexMask);
#endif
}

inline double WaveBank::Wavetable::at(std::uint32_t point) const {
  const auto k = static_cast<std::uint32_t>((std::uint64_t{point} * reciprocal) >> 32);
  const auto l = static_cast<std::int32_t>(point - k * pointsPerSample);
  const double weight = static_cast<double>(l) * step;
  if (k + 1 < count) [[likely]] {
    // On a sample itself (l = 0) this is 1 * s[k] + 0 * s[k + 1] = s[k] to the bit: s[k] is never
    // -0, so adding a zero of either sign leaves it as it is.
    return (1.0 - weight) * sample(k) + weight * sample(k + 1);
  }
  if (k >= count) return 0.0;
  if (l == 0) return sample(k);
  // The tail after the last sample rises toward it from a zero that is never stored; the
  // "+ (1 - weight) * 0" term is kept so the bits are those of the full interpolation.
  return weight * sample(k) + (1.0 - weight) * 0.0;
}

inline WaveBank::Choice WaveBank::choose(double select, std::int32_t choiceCount,
                                         bool sampleAndHold) const {
  const std::int32_t choice = choiceFor(select, choiceCount);
  Choice resolved;
  if (choice == kSilence) return resolved;
  if (choice >= kFirstTableChoice) {
    resolved.kind = Choice::kTable;
    resolved.table = &tables[choice - kFirstTableChoice];
  } else if (choice < kNoiseChoice) {
    resolved.kind = Choice::kShape;
    resolved.shape = shapes[choice - 1].data();
  } else if (!sampleAndHold) {
    resolved.kind = Choice::kWhiteNoise;
    resolved.noise = whiteNoise.data();
  } else {
    resolved.kind = Choice::kHeldNoise;
    resolved.noise = heldNoise.data();
  }
  return resolved;
}

inline double WaveBank::read(const Choice& choice, double phase) {
  // Tests in the order of how often each kind is read; cheaper than a jump table.
  if (choice.kind == Choice::kTable) return choice.table->at(pointFor(phase));
  if (choice.kind == Choice::kShape) return static_cast<double>(choice.shape[pointFor(phase)]);
  if (choice.kind == Choice::kSilent) return 0.0;
  const std::uint32_t point = pointFor(phase);
  if (choice.kind == Choice::kWhiteNoise) return choice.noise[point];
  // Point 0 alone reads entry 0; every other point the entry after its run's number.
  return choice.noise[(point >> kHoldShift) + (point != 0 ? 1u : 0u)];
}

inline double WaveBank::lookup(double select, double phase, std::int32_t choiceCount,
                               bool sampleAndHold) const {
  return read(choose(select, choiceCount, sampleAndHold), phase);
}

}  // namespace ombrexa
