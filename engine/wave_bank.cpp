#include "engine/wave_bank.h"

#include <algorithm>
#include <cmath>

#include "engine/random.h"

namespace ombrexa {

namespace {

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
    takeTable(w, bytes);
  }
}

void WaveBank::buildShapes(std::uint32_t seed) {
  Random random(seed);
  auto& sine = shapes[0];
  auto& invertedSine = shapes[1];
  auto& triangle = shapes[2];
  auto& risingSaw = shapes[3];
  auto& fallingSaw = shapes[4];
  auto& pulse = shapes[5];

  // Each value is computed in double and then stored as float, which holds it exactly: the
  // sine is rounded to single precision by definition, the inverted sine negates it, and the
  // triangle, saws and pulse are multiples of 2^-15 in [-1, 1] (a falling saw's -0 included).
  for (std::int32_t i = 0; i < kTableSize; ++i) {
    const double x = static_cast<double>(i);

    sine[i] = static_cast<float>(std::sin(x * (1.0 / 65536.0) * kSineCycle));
    invertedSine[i] = -sine[i];

    double t;
    if (i <= 16384) {
      t = x * (1.0 / 16384.0);
    } else if (i <= 49152) {
      t = 1.0 - (x - 16384.0) * (1.0 / 16384.0);
    } else {
      t = (x - 49152.0) * (1.0 / 16384.0) - 1.0;
    }
    triangle[i] = static_cast<float>(t);

    // Both saws and the pulse pass through 0 exactly at their jump in the middle of the cycle.
    double up = 0.0, down = 0.0;
    if (i < 32768) {
      up = x * (1.0 / 32768.0);
      down = -x * (1.0 / 32768.0);
    } else if (i > 32768) {
      up = (x - 32768.0) * (1.0 / 32768.0) - 1.0;
      down = 1.0 - (x - 32768.0) * (1.0 / 32768.0);
    }
    risingSaw[i] = static_cast<float>(up);
    fallingSaw[i] = static_cast<float>(down);
    pulse[i] = (i == 0 || i == 32768) ? 0.0f : (i < 32768 ? 1.0f : -1.0f);

    // One draw for every point, point 0 included. The stepped noise needs no table of its own:
    // each run of 1024 holds the white value of its first point.
    const float h = static_cast<float>(random.next()) * (1.0f / 32768.0f);
    whiteNoise[i] = i == 0 ? 0.0 : noiseLevel(h);
  }

  heldNoise[0] = 0.0;
  heldNoise[1] = noiseLevel(0.0f);
  for (std::int32_t run = 1; run < kHeldLevels - 1; ++run) {
    heldNoise[run + 1] = whiteNoise[run << kHoldShift];
  }
}

void WaveBank::takeTable(std::int32_t index, std::span<const std::uint8_t> bytes) {
  Wavetable& table = tables[index];
  const std::size_t count = std::min<std::size_t>(bytes.size() / 2, kTableSize);
  // Fewer than two bytes hold no sample: the table stays silent and nothing divides by zero.
  if (count == 0) return;
  const std::uint32_t n = kTableSize / static_cast<std::uint32_t>(count);
  table.samples = bytes.data();
  table.count = static_cast<std::uint32_t>(count);
  table.pointsPerSample = n;
  table.reciprocal = ((std::uint64_t{1} << 32) + n - 1) / n;
  table.step = 1.0 / static_cast<double>(n);
}

}  // namespace ombrexa
