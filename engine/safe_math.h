// Conversions the engine objects share where a setting becomes an integer, a table index or a
// phase. Inside the ranges the instrument passes they give exactly what a plain cast or a plain
// comparison gives; outside them they give a defined, harmless answer instead of undefined
// behaviour (a double that does not fit the integer type must never reach a cast).
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/wave_bank.h"

namespace ombrexa {

// Truncation toward zero into 32 bits, saturating at both ends; NaN gives 0.
inline std::int32_t truncToInt32(double x) noexcept {
  if (!(x == x)) return 0;
  if (x >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (x <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(x);
}

// The entry trunc(x) of a table of `count` entries: below the first reads the first, beyond the
// last reads the last, NaN reads the first.
inline std::int32_t tableEntry(double x, std::int32_t count) noexcept {
  const std::int32_t index = truncToInt32(x);
  if (index < 0) return 0;
  return index < count ? index : count - 1;
}

// Counters that grow while a voice sounds stop at the top of their range rather than overflow
// (2^31 samples is about 13.5 hours at 44.1 kHz).
inline std::int32_t saturatingIncrement(std::int32_t counter) noexcept {
  return counter < std::numeric_limits<std::int32_t>::max() ? counter + 1 : counter;
}

// Brings a phase into 0 .. WaveBank::kWrapLimit, where the bank reads it. A phase already there
// is returned unchanged (the common case: one comparison pair). A phase that ran backward below
// 0 comes back one wrap limit higher; since twice the limit is a whole number of table cycles,
// this continues the waveform. Non-finite phases restart at 0.
inline double foldPhase(double phase) noexcept {
  constexpr double kLimit = WaveBank::kWrapLimit;
  if (phase >= 0.0 && phase < kLimit) return phase;
  if (!std::isfinite(phase)) return 0.0;
  double folded = std::fmod(phase, kLimit);
  if (folded < 0.0) folded += kLimit;
  // A tiny negative remainder plus the limit can round up to the limit itself.
  return folded < kLimit ? folded : 0.0;
}

// A usable rate or tempo: positive and finite.
inline bool isPositiveFinite(double x) noexcept {
  return x > 0.0 && x < std::numeric_limits<double>::infinity();
}

}  // namespace ombrexa
