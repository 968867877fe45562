// The instrument's own pseudo-random generator, of the C library kind: a 32-bit linear
// congruential state and 15-bit results (0..32767). Each instrument owns its own, so that
// several instances in one host neither disturb each other nor the host's rand().
#pragma once

#include <cstdint>

namespace ombrexa {

class Random {
 public:
  static constexpr int kMax = 32767;

  explicit Random(std::uint32_t seed = 1) : state(seed) {}

  // Restarts the sequence; the same seed gives the same sequence.
  void seed(std::uint32_t value) { state = value; }

  // Next value in 0..kMax. Unsigned arithmetic: the state wraps, it never overflows.
  int next() {
    state = state * 214013u + 2531011u;
    return static_cast<int>((state >> 16) & 0x7FFFu);
  }

 private:
  std::uint32_t state;
};

}  // namespace ombrexa
