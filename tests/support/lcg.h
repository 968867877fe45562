// A small generator of the tests' own: seeded, reproducible, and free of anything that could
// allocate or lock, so the render thread of a real-time test may call it.
#pragma once

#include <cstdint>

namespace ombrexa::testing {

struct Lcg {
  std::uint64_t state;
  std::uint32_t next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>(state >> 33);
  }
  int below(int n) { return n > 0 ? static_cast<int>(next() % static_cast<std::uint32_t>(n)) : 0; }
  float unit() { return static_cast<float>(next() >> 8) * (1.0f / 16777216.0f); }
};

}  // namespace ombrexa::testing
