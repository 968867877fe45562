// The filters of all sixteen halves side by side over a chunk: lane k is slot k (2 * voice +
// half), so a vector of two or four doubles runs two or four filters at once. Each lane does
// exactly what Filter::step's recursion does on a double, in the same operations and order:
// the recursion is one template used for both, and the ends of a voice, bypassed filters and
// lanes of silent voices are per-lane selects whose other side is thrown away.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "engine/filter.h"

namespace ombrexa {

struct FilterLanes {
  static constexpr std::int32_t kLanes = 16;
  static constexpr std::int32_t kFrames = 256;
  // In: each half's oscillator value; out: its filter's output (a bypassed lane keeps its input).
  std::array<std::array<double, kLanes>, kFrames> signal{};
  // Each half's cutoff input with its modulation added.
  std::array<std::array<double, kLanes>, kFrames> cutoff{};
  // The recursions' state, loaded before a run and written back after it.
  std::array<double, kLanes> low{};
  std::array<double, kLanes> band{};
  // Frames the lane runs in this chunk; 0 leaves it alone. A double, for the lane compare.
  std::array<double, kLanes> frames{};
  // 1.0 where the half's filter is off and its input passes unchanged.
  std::array<double, kLanes> bypassed{};
};

// Audio thread. Runs every lane with frames above 0 over its frames, at this damping.
using FilterLanesRun = void (*)(FilterLanes& lanes, double damping);

// UI thread. The widest kernel the processor runs: AVX2, four lanes, where it has it, else
// SSE2, two lanes, which every x86-64 processor has. OMBREXA_KERNEL=sse2 in the environment
// forces the SSE2 kernel (tests run both).
FilterLanesRun chooseFilterLanes();
// Any thread. "avx2" or "sse2".
const char* filterLanesName(FilterLanesRun run);

// The kernels, one per instruction set; each lives in its own file, compiled for its set.
void runFilterLanesSse2(FilterLanes& lanes, double damping);
void runFilterLanesAvx2(FilterLanes& lanes, double damping);

namespace lanes {

template <typename V>
inline V load(const double* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename V>
inline void store(double* p, V v) {
  std::memcpy(p, &v, sizeof v);
}

// The kernel over a lane type V, a GCC vector of doubles; instantiated only in the file of its
// instruction set.
template <typename V>
inline void runFilters(FilterLanes& lanes, double damping) {
  constexpr std::int32_t kWidth = static_cast<std::int32_t>(sizeof(V) / sizeof(double));
  const V zero = splat<V>(0.0);
  const V one = splat<V>(1.0);
  for (std::int32_t g = 0; g < FilterLanes::kLanes; g += kWidth) {
    double longest = 0.0;
    for (std::int32_t k = g; k < g + kWidth; ++k) {
      const double n = lanes.frames[static_cast<std::size_t>(k)];
      if (n > longest) longest = n;
    }
    if (!(longest > 0.0)) continue;
    const auto count = static_cast<std::int32_t>(
        longest < FilterLanes::kFrames ? longest : static_cast<double>(FilterLanes::kFrames));
    const V length = load<V>(&lanes.frames[static_cast<std::size_t>(g)]);
    const auto filtering = load<V>(&lanes.bypassed[static_cast<std::size_t>(g)]) == zero;
    V low = load<V>(&lanes.low[static_cast<std::size_t>(g)]);
    V band = load<V>(&lanes.band[static_cast<std::size_t>(g)]);
    V frame = zero;
    for (std::int32_t i = 0; i < count; ++i) {
      double* signal = &lanes.signal[static_cast<std::size_t>(i)][static_cast<std::size_t>(g)];
      const V x = load<V>(signal);
      const V f = load<V>(&lanes.cutoff[static_cast<std::size_t>(i)][static_cast<std::size_t>(g)]);
      V l = low;
      V b = band;
      const V y = Filter::recursion(l, b, x, f, damping);
      // A lane past its voice's end, or bypassed, keeps its state as it was.
      const auto running = (frame < length) & filtering;
      low = running ? l : low;
      band = running ? b : band;
      store<V>(signal, filtering ? y : x);
      frame = frame + one;
    }
    store<V>(&lanes.low[static_cast<std::size_t>(g)], low);
    store<V>(&lanes.band[static_cast<std::size_t>(g)], band);
  }
}

}  // namespace lanes
}  // namespace ombrexa
