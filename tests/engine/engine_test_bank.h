// A wave bank for the engine object tests: the basic shapes, plus three wavetables of constant
// level so that a crossfade between them shows its weight directly.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/wave_bank.h"

namespace ombrexa::testing {

// Selector values of the shape choices the tests use (choice = trunc(207 * select)).
inline constexpr double kNone = 0.0;
inline constexpr double kSine = static_cast<double>(0.007f);
inline constexpr double kRisingSaw = static_cast<double>(0.021f);
inline constexpr double kPulse = static_cast<double>(0.031f);
inline constexpr double kWhiteNoise = static_cast<double>(0.035f);
// Wavetables 0, 1 and 2 (choices 8, 9, 10): constant 0, constant +0.25, constant -0.25 at
// every point below 65529 (the last seven points are the table's rising tail).
inline constexpr double kZeroTable = 8.5 / 207.0;
inline constexpr double kQuarterTable = 9.5 / 207.0;
inline constexpr double kMinusQuarterTable = 10.5 / 207.0;
inline constexpr double kQuarter = 0.25;

// A phase that reads point 200, where all three constant tables hold their level, the pulse is
// +1 and the sine and saws are small and positive.
inline constexpr double kFlatPhase = 100.0;

inline const WaveBank& testBank() {
  static const std::vector<std::uint8_t> zero(16384, 0);
  static const std::vector<std::uint8_t> quarter = [] {
    std::vector<std::uint8_t> bytes(16384);
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
      bytes[i] = 0x00;  // 16384 little-endian: 0.25 after scaling by 1/65536
      bytes[i + 1] = 0x40;
    }
    return bytes;
  }();
  static const std::vector<std::uint8_t> minusQuarter = [] {
    std::vector<std::uint8_t> bytes(16384);
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
      bytes[i] = 0x00;  // -16384
      bytes[i + 1] = 0xC0;
    }
    return bytes;
  }();
  static const WaveBank bank(
      [](int id) -> std::span<const std::uint8_t> {
        if (id == 201) return zero;
        if (id == 202) return quarter;
        if (id == 203) return minusQuarter;
        return {};
      },
      12345u);
  return bank;
}

}  // namespace ombrexa::testing
