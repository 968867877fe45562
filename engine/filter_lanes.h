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
#include "engine/lanes.h"

namespace ombrexa {

struct FilterLanes {
  static constexpr std::int32_t kLanes = 16;
  static constexpr std::int32_t kFrames = 256;
  // A value per frame (row) and lane (column).
  using Rows = std::array<std::array<double, kLanes>, kFrames>;
  // The filters' input. Over a chunk it holds, in turn: the rate oscillators' values (raised to
  // 0..1) while the modulation kernel runs; the Vco phases it leaves; the waveforms the morph
  // patterns read there, each in place of its phase.
  Rows signal{};
  // Each half's filter output (a bypassed lane's is its input).
  Rows output{};
  // The filters' cutoff. Over a chunk it holds, in turn: the pitch modulation in semitone steps
  // while the modulation kernel runs; the cutoff inputs with their sweep added, which it
  // leaves; the frequency coefficients the filter kernel puts in their place before its
  // recursions.
  Rows cutoff{};
  // The same rows under the name of what each stage finds in them (no copy: each is the row set
  // above it).
  Rows& rateValues() { return signal; }
  Rows& phases() { return signal; }
  Rows& waveforms() { return signal; }
  const Rows& waveforms() const { return signal; }
  Rows& pitch() { return cutoff; }
  Rows& cutoffInputs() { return cutoff; }
  Rows& coefficients() { return cutoff; }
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

// What the recursions of frame i read and write: its waveforms, its coefficients and its
// outputs, from lane 0 on.
struct FrameRows {
  FrameRows(FilterLanes& lanes, std::int32_t i)
      : waveform(lanes.waveforms()[static_cast<std::size_t>(i)].data()),
        coefficient(lanes.coefficients()[static_cast<std::size_t>(i)].data()),
        output(lanes.output[static_cast<std::size_t>(i)].data()) {}
  const double* waveform;
  const double* coefficient;
  double* output;
};

// The kernel over a lane type V, a GCC vector of doubles; instantiated only in the file of its
// instruction set. The groups of lanes with frames to run go through each frame together: one
// group's recursion is a chain of dependent operations, so several in flight keep the
// processor busy where one alone would wait on each result.
template <typename V>
inline void runFilters(FilterLanes& lanes, double damping) {
  constexpr std::int32_t kWidth = widthOf<V>();
  constexpr std::int32_t kGroups = FilterLanes::kLanes / kWidth;
  const V zero = splat<V>(0.0);
  std::array<std::int32_t, kGroups> group{};
  std::array<V, kGroups> length{};
  std::array<decltype(zero == zero), kGroups> filtering{};
  std::array<V, kGroups> low{};
  std::array<V, kGroups> band{};
  std::int32_t groups = 0;
  double longest = 0.0;
  for (std::int32_t g = 0; g < FilterLanes::kLanes; g += kWidth) {
    double groupLongest = 0.0;
    for (std::int32_t k = g; k < g + kWidth; ++k) {
      const double n = lanes.frames[static_cast<std::size_t>(k)];
      if (n > groupLongest) groupLongest = n;
    }
    if (!(groupLongest > 0.0)) continue;
    if (groupLongest > longest) longest = groupLongest;
    const auto at = static_cast<std::size_t>(g);
    const auto n = static_cast<std::size_t>(groups++);
    group[n] = g;
    length[n] = load<V>(&lanes.frames[at]);
    filtering[n] = load<V>(&lanes.bypassed[at]) == zero;
    low[n] = load<V>(&lanes.low[at]);
    band[n] = load<V>(&lanes.band[at]);
  }
  const auto count = static_cast<std::int32_t>(
      longest < FilterLanes::kFrames ? longest : static_cast<double>(FilterLanes::kFrames));
  // Group n's recursion state back into the lanes.
  const auto keepState = [&](std::size_t u) {
    const auto at = static_cast<std::size_t>(group[u]);
    store<V>(&lanes.low[at], low[u]);
    store<V>(&lanes.band[at], band[u]);
  };
  // The coefficients first: they depend on nothing but the cutoff, so this pass has no chain
  // from frame to frame, and the recursion's own pass below is shorter by the whole series.
  // A group whose cutoff inputs hold the same bits in every frame (no oscillator on the cutoff,
  // its envelope holding still) takes one coefficient for all of them: the same input gives
  // the same coefficient. The comparison stops at the first frame that differs.
  for (std::int32_t n = 0; n < groups; ++n) {
    double* const first =
        &lanes.cutoffInputs()[0][static_cast<std::size_t>(group[static_cast<std::size_t>(n)])];
    std::int32_t same = 1;
    while (same < count && std::memcmp(first + same * FilterLanes::kLanes, first, sizeof(V)) == 0) {
      ++same;
    }
    if (same == count) {
      const V coefficient = Filter::coefficientOf(load<V>(first));
      for (std::int32_t i = 0; i < count; ++i)
        store<V>(first + i * FilterLanes::kLanes, coefficient);
      continue;
    }
    for (std::int32_t i = 0; i < count; ++i) {
      double* const f = first + i * FilterLanes::kLanes;
      store<V>(f, Filter::coefficientOf(load<V>(f)));
    }
  }
  // Every group running every frame through its filters: the frames' recursions run
  // unchecked, their finiteness gathered on the side, and a group that met a non-finite value
  // (a NaN or infinite input, or a damping the loop cannot hold) runs again, checked, below.
  bool unchecked = true;
  for (std::int32_t n = 0; n < groups; ++n) {
    const auto u = static_cast<std::size_t>(n);
    unchecked = unchecked && lanes::all(length[u] >= splat<V>(static_cast<double>(count))) &&
                lanes::all(filtering[u]);
  }
  if (unchecked) {
    std::array<V, kGroups> startLow = low;
    std::array<V, kGroups> startBand = band;
    // Each frame adds y - y and band - band, 0 for finite values and NaN for any other, so a
    // group's sum stays 0 exactly while its outputs and state are all finite, which is what the
    // recursion's own test asks. (A sum keeps the two-lane kernel in vector instructions, where
    // the test's masks combined frame by frame were taken apart lane by lane.)
    std::array<V, kGroups> unfinite{};
    for (std::int32_t i = 0; i < count; ++i) {
      const FrameRows rows(lanes, i);
      for (std::int32_t n = 0; n < groups; ++n) {
        const auto u = static_cast<std::size_t>(n);
        const auto at = static_cast<std::size_t>(group[u]);
        V y;
        Filter::unchecked(low[u], band[u], load<V>(rows.waveform + at),
                          load<V>(rows.coefficient + at), damping, y);
        unfinite[u] = unfinite[u] + ((y - y) + (band[u] - band[u]));
        store<V>(rows.output + at, y);
      }
    }
    bool again = false;
    for (std::int32_t n = 0; n < groups; ++n) {
      const auto u = static_cast<std::size_t>(n);
      if (lanes::all(unfinite[u] == zero)) continue;
      low[u] = startLow[u];
      band[u] = startBand[u];
      again = true;
    }
    if (!again) {
      for (std::int32_t n = 0; n < groups; ++n) keepState(static_cast<std::size_t>(n));
      return;
    }
    // Only the groups that met one run again; the others keep what they have.
    std::int32_t kept = 0;
    for (std::int32_t n = 0; n < groups; ++n) {
      const auto u = static_cast<std::size_t>(n);
      if (lanes::all(unfinite[u] == zero)) {
        keepState(u);
        continue;
      }
      const auto k = static_cast<std::size_t>(kept++);
      group[k] = group[u];
      length[k] = length[u];
      filtering[k] = filtering[u];
      low[k] = low[u];
      band[k] = band[u];
    }
    groups = kept;
  }
  for (std::int32_t i = 0; i < count; ++i) {
    const V frame = splat<V>(static_cast<double>(i));
    const FrameRows rows(lanes, i);
    for (std::int32_t n = 0; n < groups; ++n) {
      const auto u = static_cast<std::size_t>(n);
      const auto at = static_cast<std::size_t>(group[u]);
      const V x = load<V>(rows.waveform + at);
      const V coefficient = load<V>(rows.coefficient + at);
      V l = low[u];
      V b = band[u];
      const V y = Filter::recursionWith(l, b, x, coefficient, damping);
      // A lane past its voice's end, or bypassed, keeps its state as it was.
      const auto running = (frame < length[u]) & filtering[u];
      low[u] = running ? l : low[u];
      band[u] = running ? b : band[u];
      store<V>(rows.output + at, filtering[u] ? y : x);
    }
  }
  for (std::int32_t n = 0; n < groups; ++n) keepState(static_cast<std::size_t>(n));
}

}  // namespace lanes
}  // namespace ombrexa
