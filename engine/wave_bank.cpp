#include "engine/wave_bank.h"

#include <algorithm>
#include <cmath>

#include "engine/random.h"

namespace ombrexa {

namespace {

constexpr std::int32_t kSilence = 0;
constexpr std::int32_t kNoiseChoice = 7;
constexpr std::int32_t kFirstTableChoice = 8;
constexpr std::int32_t kLastChoice = kFirstTableChoice + WaveBank::kWavetableCount - 1;

constexpr std::int32_t kWhiteNoise = 6;
constexpr std::int32_t kHeldNoise = 7;
// The stepped noise holds one random level for this many points.
constexpr std::int32_t kHoldLength = 1024;
// A little short of 2 pi: the sine's cycle ends a hair before point 65536, which the shape
// keeps on purpose (its values are part of the instrument's sound).
constexpr double kSineCycle = 6.283185307;

// Maps a 15-bit draw h (0..32767/32768) onto -32766/32767 .. about +1.00009.
double noiseLevel(float h) {
  return ((static_cast<double>(h) * 10923.0) * 3.0 * 2.0 - 32766.0) / 32767.0;
}

}  // namespace

WaveBank::WaveBank(const RawSource& source, std::uint32_t seed) {
  buildShapes(seed);
  for (std::int32_t w = 0; w < kWavetableCount; ++w) {
    std::span<const std::uint8_t> bytes;
    if (source) bytes = source(kFirstWavetableId + w);
    loadTable(w, bytes);
  }
}

WaveBank::~WaveBank() = default;

void WaveBank::buildShapes(std::uint32_t seed) {
  Random random(seed);
  Table& sine = shapes[0];
  Table& invertedSine = shapes[1];
  Table& triangle = shapes[2];
  Table& risingSaw = shapes[3];
  Table& fallingSaw = shapes[4];
  Table& pulse = shapes[5];
  Table& white = shapes[kWhiteNoise];
  Table& held = shapes[kHeldNoise];

  float heldLevel = 0.0f;
  for (std::int32_t i = 0; i < kTableSize; ++i) {
    const double x = static_cast<double>(i);

    // The sine is stored at single precision; the inverted sine negates the stored value.
    sine[i] = static_cast<double>(static_cast<float>(std::sin(x * (1.0 / 65536.0) * kSineCycle)));
    invertedSine[i] = -sine[i];

    if (i <= 16384) {
      triangle[i] = x * (1.0 / 16384.0);
    } else if (i <= 49152) {
      triangle[i] = 1.0 - (x - 16384.0) * (1.0 / 16384.0);
    } else {
      triangle[i] = (x - 49152.0) * (1.0 / 16384.0) - 1.0;
    }

    // Both saws and the pulse pass through 0 exactly at their jump in the middle of the cycle.
    if (i < 32768) {
      risingSaw[i] = x * (1.0 / 32768.0);
      fallingSaw[i] = -x * (1.0 / 32768.0);
    } else if (i > 32768) {
      risingSaw[i] = (x - 32768.0) * (1.0 / 32768.0) - 1.0;
      fallingSaw[i] = 1.0 - (x - 32768.0) * (1.0 / 32768.0);
    } else {
      risingSaw[i] = 0.0;
      fallingSaw[i] = 0.0;
    }
    if (i == 0 || i == 32768) {
      pulse[i] = 0.0;
    } else {
      pulse[i] = i < 32768 ? 1.0 : -1.0;
    }

    // One draw for every point, point 0 included, shared by both noises so that each held run
    // starts on the white-noise value of its first point.
    const float h = static_cast<float>(random.next()) * (1.0f / 32768.0f);
    if (i == 0) {
      white[i] = 0.0;
      held[i] = 0.0;
    } else {
      if (i % kHoldLength == 0) heldLevel = h;
      white[i] = noiseLevel(h);
      held[i] = noiseLevel(heldLevel);
    }
  }
}

void WaveBank::loadTable(std::int32_t index, std::span<const std::uint8_t> bytes) {
  // Allocated and silent even when the resource is missing, so every choice reads a table.
  tables[index] = std::make_unique<double[]>(kTableSize);
  double* table = tables[index].get();

  const std::size_t count = std::min<std::size_t>(bytes.size() / 2, kTableSize);
  // Fewer than two bytes hold no sample: the table stays silent and nothing divides by zero.
  if (count == 0) return;
  const std::int32_t n = kTableSize / static_cast<std::int32_t>(count);
  const double step = 1.0 / static_cast<double>(n);

  auto sampleAt = [&](std::size_t k) {
    const auto bits = static_cast<std::uint16_t>(bytes[2 * k] | (bytes[2 * k + 1] << 8));
    return static_cast<double>(static_cast<std::int16_t>(bits)) * (1.0 / 65536.0);
  };

  // Sample k lands on point k * n with n - 1 linearly interpolated points before it; the count
  // is at most 65536 / n, so the writes never pass the end of the table.
  std::int32_t point = 0;
  double previous = sampleAt(0);
  table[point++] = previous;
  for (std::size_t k = 1; k < count; ++k) {
    const double current = sampleAt(k);
    for (std::int32_t l = 1; l < n; ++l) {
      const double weight = static_cast<double>(l) * step;
      table[point++] = (1.0 - weight) * previous + weight * current;
    }
    table[point++] = current;
    previous = current;
  }
  // The tail rises from 1/n of the last sample to (n - 1)/n of it, interpolating toward a
  // zero that is never written; the kept "+ (1 - weight) * 0" term leaves the bits as they are.
  for (std::int32_t l = 1; l < n; ++l) {
    const double weight = static_cast<double>(l) * step;
    table[point++] = weight * previous + (1.0 - weight) * 0.0;
  }
}

std::int32_t WaveBank::choiceFor(double select, std::int32_t choiceCount) {
  // A count below 2 offers nothing but silence (and keeps choiceCount - 1 from overflowing).
  if (choiceCount < 2) return kSilence;
  const double scaled = (static_cast<double>(choiceCount) - 1.0) * select;
  // NaN fails this comparison too and reads silence.
  if (!(scaled >= 1.0)) return kSilence;
  const std::int32_t last = std::min(choiceCount - 1, kLastChoice);
  if (scaled >= static_cast<double>(last)) return last;
  return static_cast<std::int32_t>(scaled);
}

double WaveBank::lookup(double select, double phase, std::int32_t choiceCount,
                        bool sampleAndHold) const {
  const std::int32_t choice = choiceFor(select, choiceCount);
  if (choice == kSilence) return 0.0;

  double twice = phase + phase;
  // Clients keep phases in 0 .. kWrapLimit; anything a 32-bit point cannot hold (NaN and
  // infinity included) reads point 0, as the processor's own conversion would give.
  if (!(twice > -2147483648.0 && twice < 2147483648.0)) twice = 0.0;
  const std::int32_t point = static_cast<std::int32_t>(twice) & indexMask;

  if (choice < kNoiseChoice) return shapes[choice - 1][point];
  if (choice == kNoiseChoice) return shapes[sampleAndHold ? kHeldNoise : kWhiteNoise][point];
  return tables[choice - kFirstTableChoice][point];
}

double WaveBank::wrapPhase(double phase) {
  return phase >= kWrapLimit ? phase - kWrapLimit : phase;
}

}  // namespace ombrexa
