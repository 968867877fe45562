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
  // leaves; the frequency coefficients the filter kernel puts in their place, a frame ahead of
  // its recursions or before them (where every group's inputs hold still over a chunk whose
  // lanes all filter every frame, they stay as they are: one coefficient per group serves).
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

// The instruction sets the chunk kernels are built for, narrowest first. The filter and morph
// kernels have four lanes under both AVX2 and AVX-512 (they cost the same in every sound); only
// the modulation kernel has eight under AVX-512.
enum class KernelSet { kSse2, kAvx2, kAvx512 };

// Any thread. The widest set the processor runs: AVX-512 (F, DQ, VL and BW, what the eight-lane
// kernel is built for) where it has it, else AVX2, else SSE2, which every x86-64 processor has.
KernelSet widestKernelSet();
// UI thread. The set the instrument runs: the widest, unless OMBREXA_KERNEL=avx2 or =sse2 in
// the environment caps it at that set (tests and measurements run every set the processor
// has); any other value changes nothing.
KernelSet chooseKernelSet();
// Any thread. "avx512", "avx2" or "sse2".
const char* kernelSetName(KernelSet set);

// UI thread. The filter kernel of chooseKernelSet's set: AVX2, four lanes, under AVX2 or
// AVX-512, else SSE2, two lanes.
FilterLanesRun chooseFilterLanes();
// Any thread. The filter kernel's own set: "avx2" or "sse2".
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

// The recursions' state of at most this many vectors is pinned in registers over a frame: the
// compiler, left alone, spills some of it to make room for the coefficients' constants, and
// each spilled value puts a store and a load on the chain. (Eight of sixteen vector registers;
// the two-lane kernel's eight groups would need all sixteen, so it is left to the compiler.)
constexpr std::int32_t kHeldInRegisters = 8;

// An empty instruction that takes and gives back a and b in vector registers: the compiler
// keeps them there around it, and emits nothing for it.
template <typename V>
[[gnu::always_inline]] inline void inRegisters(V& a, V& b) {
  asm("" : "+x"(a), "+x"(b));
}

// The unchecked run of `Count` groups (their first lanes at group[0..Count-1]) over `count`
// frames, every lane filtering every frame. The loops over the groups are unrolled whole, so
// that each group's state keeps registers of its own over the chunk: a loop over a number of
// groups known only when running keeps it in memory, each frame's state a store and a load on
// the recursion's chain. kMoving: each frame's coefficients are formed in its rows, in place of
// its cutoff inputs, one frame ahead of the recursions, whose chain of dependent operations
// leaves the processor room for them (a pass forming them all first finds no such room, and
// forming them in registers beside the recursions leaves too few for the state); else each
// group's one coefficient serves every frame, held[n]. Each group's outputs are summed in
// total[n], after the recursions: any non-finite output leaves its sum non-finite.
template <typename V, std::int32_t Count, bool kMoving>
inline void runUnchecked(FilterLanes& lanes, const std::int32_t* group, V* lowState, V* bandState,
                         const V* held, V* total, std::int32_t count, double damping) {
  std::array<std::size_t, Count> at{};
  std::array<V, Count> low{};
  std::array<V, Count> band{};
#pragma GCC unroll 8
  for (std::int32_t n = 0; n < Count; ++n) {
    const auto u = static_cast<std::size_t>(n);
    at[u] = static_cast<std::size_t>(group[u]);
    low[u] = lowState[u];
    band[u] = bandState[u];
  }
  // Frame i's coefficients in place of its cutoff inputs.
  const auto formCoefficients = [&](std::int32_t i) {
    double* const row = lanes.cutoffInputs()[static_cast<std::size_t>(i)].data();
#pragma GCC unroll 8
    for (std::int32_t n = 0; n < Count; ++n) {
      double* const f = row + at[static_cast<std::size_t>(n)];
      store<V>(f, Filter::coefficientOf(load<V>(f)));
    }
  };
  if constexpr (kMoving) formCoefficients(0);
  for (std::int32_t i = 0; i < count; ++i) {
    if constexpr (kMoving) {
      if (i + 1 < count) formCoefficients(i + 1);
    }
    const FrameRows rows(lanes, i);
#pragma GCC unroll 8
    for (std::int32_t n = 0; n < Count; ++n) {
      const auto u = static_cast<std::size_t>(n);
      const V coefficient = kMoving ? load<V>(rows.coefficient + at[u]) : held[u];
      V y;
      Filter::unchecked(low[u], band[u], load<V>(rows.waveform + at[u]), coefficient, damping, y);
      store<V>(rows.output + at[u], y);
      if constexpr (Count * 2 <= kHeldInRegisters) inRegisters(low[u], band[u]);
    }
  }
  std::array<V, Count> sum{};
#pragma GCC unroll 8
  for (std::int32_t n = 0; n < Count; ++n) {
    const auto u = static_cast<std::size_t>(n);
    lowState[u] = low[u];
    bandState[u] = band[u];
    sum[u] = splat<V>(0.0);
  }
  for (std::int32_t i = 0; i < count; ++i) {
    const FrameRows rows(lanes, i);
#pragma GCC unroll 8
    for (std::int32_t n = 0; n < Count; ++n) {
      const auto u = static_cast<std::size_t>(n);
      sum[u] = sum[u] + load<V>(rows.output + at[u]);
    }
  }
#pragma GCC unroll 8
  for (std::int32_t n = 0; n < Count; ++n) {
    total[static_cast<std::size_t>(n)] = sum[static_cast<std::size_t>(n)];
  }
}

// runUnchecked for `groups` groups, 1 .. the lanes' group count, each count its own loop.
template <typename V, bool kMoving, std::int32_t Count = 1>
inline void runUncheckedGroups(std::int32_t groups, FilterLanes& lanes, const std::int32_t* group,
                               V* low, V* band, const V* held, V* total, std::int32_t count,
                               double damping) {
  if constexpr (Count < FilterLanes::kLanes / widthOf<V>()) {
    if (groups != Count) {
      runUncheckedGroups<V, kMoving, Count + 1>(groups, lanes, group, low, band, held, total, count,
                                                damping);
      return;
    }
  }
  runUnchecked<V, Count, kMoving>(lanes, group, low, band, held, total, count, damping);
}

// The kernel over a lane type V, a GCC vector of doubles; instantiated only in the file of its
// instruction set. The groups of lanes with frames to run go through each frame together: one
// group's recursion is a chain of dependent operations, so several in flight keep the
// processor busy where one alone would wait on each result. Each group takes the cheapest run
// that gives its lanes the scalar bits: a group whose lanes all filter the whole chunk, or have
// no frames at all (voices not sounding), runs unchecked; a group whose lanes are all bypassed
// or without frames passes its input; any other group (a voice ending within the chunk, lanes
// of one group bypassed and not) runs the general loop, checked frame by frame.
template <typename V>
inline void runFilters(FilterLanes& lanes, double damping) {
  constexpr std::int32_t kWidth = widthOf<V>();
  constexpr std::int32_t kGroups = FilterLanes::kLanes / kWidth;
  using Mask = decltype(splat<V>(0.0) == splat<V>(0.0));
  const V zero = splat<V>(0.0);
  std::array<std::int32_t, kGroups> group{};
  std::array<V, kGroups> length{};
  std::array<Mask, kGroups> filtering{};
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
  // Group n's cutoff inputs hold the same bits in every frame (no oscillator on the cutoff,
  // its envelope holding still): the same input gives the same coefficient, so one serves all
  // frames. The comparison stops at the first frame that differs.
  const auto cutoffHeld = [&](std::size_t u) {
    const double* const first = &lanes.cutoffInputs()[0][static_cast<std::size_t>(group[u])];
    std::int32_t same = 1;
    while (same < count && std::memcmp(first + same * FilterLanes::kLanes, first, sizeof(V)) == 0) {
      ++same;
    }
    return same == count;
  };

  // Each group to its run: the unchecked groups' places first in `whole`, the checked ones'
  // in `checked`; groups that only pass their input are done here.
  const V all = splat<V>(static_cast<double>(count));
  std::array<std::size_t, kGroups> whole{};
  std::array<std::size_t, kGroups> checked{};
  // Lanes without frames in an unchecked group: their state is put back after the run.
  std::array<Mask, kGroups> idle{};
  std::int32_t wholeCount = 0;
  std::int32_t checkedCount = 0;
  for (std::int32_t n = 0; n < groups; ++n) {
    const auto u = static_cast<std::size_t>(n);
    const Mask none = !(length[u] > zero);
    if (lanes::all(((length[u] >= all) & filtering[u]) | none)) {
      idle[static_cast<std::size_t>(wholeCount)] = none;
      whole[static_cast<std::size_t>(wholeCount++)] = u;
    } else if (lanes::none(filtering[u] & !none)) {
      // Bypassed lanes pass their input and keep their state, as the checked loop has them.
      const auto at = static_cast<std::size_t>(group[u]);
      for (std::int32_t i = 0; i < count; ++i) {
        const FrameRows rows(lanes, i);
        store<V>(rows.output + at, load<V>(rows.waveform + at));
      }
    } else {
      checked[static_cast<std::size_t>(checkedCount++)] = u;
    }
  }
  // The rows of these groups hold their coefficients already (the unchecked run formed them).
  std::array<bool, kGroups> formed{};
  if (wholeCount > 0) {
    std::array<std::int32_t, kGroups> wholeGroup{};
    std::array<V, kGroups> wholeLow{};
    std::array<V, kGroups> wholeBand{};
    std::array<V, kGroups> held{};
    bool allHeld = true;
    for (std::int32_t n = 0; n < wholeCount; ++n) {
      const auto w = static_cast<std::size_t>(n);
      const std::size_t u = whole[w];
      wholeGroup[w] = group[u];
      wholeLow[w] = low[u];
      wholeBand[w] = band[u];
      allHeld = allHeld && cutoffHeld(u);
    }
    if (allHeld) {
      for (std::int32_t n = 0; n < wholeCount; ++n) {
        const auto w = static_cast<std::size_t>(n);
        held[w] = Filter::coefficientOf(
            load<V>(&lanes.cutoffInputs()[0][static_cast<std::size_t>(wholeGroup[w])]));
      }
    }
    // A group whose cutoff inputs hold still among moving ones forms its coefficient in every
    // frame too: from the same input, the same bits.
    std::array<V, kGroups> total{};
    if (allHeld) {
      runUncheckedGroups<V, false>(wholeCount, lanes, wholeGroup.data(), wholeLow.data(),
                                   wholeBand.data(), held.data(), total.data(), count, damping);
    } else {
      runUncheckedGroups<V, true>(wholeCount, lanes, wholeGroup.data(), wholeLow.data(),
                                  wholeBand.data(), held.data(), total.data(), count, damping);
    }
    // The recursion's own test asks, frame by frame, that the output and band are finite. A
    // non-finite low or band stays non-finite in every later frame (each is itself plus a
    // term, and a non-finite value plus anything is not finite), and a non-finite output leaves
    // the outputs' sum non-finite: so a lane whose sum and final state are finite passed every
    // frame's test. (A sum of finite outputs that overflows sends its group through the checked
    // run too, which gives it the same bits.) Lanes without frames keep their state, whatever
    // their rows held, and are not asked.
    for (std::int32_t n = 0; n < wholeCount; ++n) {
      const auto w = static_cast<std::size_t>(n);
      const std::size_t u = whole[w];
      const Mask passed =
          lanes::isFinite(total[w]) & lanes::isFinite(wholeLow[w]) & lanes::isFinite(wholeBand[w]);
      if (lanes::all(passed | idle[w])) {
        low[u] = idle[w] ? low[u] : wholeLow[w];
        band[u] = idle[w] ? band[u] : wholeBand[w];
        keepState(u);
        continue;
      }
      // Only the groups that met one run again, from the state they started with; the others
      // keep what they have.
      formed[u] = !allHeld;
      checked[static_cast<std::size_t>(checkedCount++)] = u;
    }
  }
  if (checkedCount == 0) return;
  // The checked groups, each independent of the others, in the order they came.
  std::array<std::int32_t, kGroups> rerunGroup{};
  std::array<V, kGroups> rerunLength{};
  std::array<Mask, kGroups> rerunFiltering{};
  std::array<V, kGroups> rerunLow{};
  std::array<V, kGroups> rerunBand{};
  for (std::int32_t n = 0; n < checkedCount; ++n) {
    const auto c = static_cast<std::size_t>(n);
    const std::size_t u = checked[c];
    rerunGroup[c] = group[u];
    rerunLength[c] = length[u];
    rerunFiltering[c] = filtering[u];
    rerunLow[c] = low[u];
    rerunBand[c] = band[u];
    // The checked run reads each frame's coefficient from the rows, formed first: they depend
    // on nothing but the cutoff, so this pass has no chain from frame to frame.
    if (formed[u]) continue;
    double* const first = &lanes.cutoffInputs()[0][static_cast<std::size_t>(group[u])];
    if (cutoffHeld(u)) {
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
  for (std::int32_t i = 0; i < count; ++i) {
    const V frame = splat<V>(static_cast<double>(i));
    const FrameRows rows(lanes, i);
    for (std::int32_t n = 0; n < checkedCount; ++n) {
      const auto u = static_cast<std::size_t>(n);
      const auto at = static_cast<std::size_t>(rerunGroup[u]);
      const V x = load<V>(rows.waveform + at);
      const V coefficient = load<V>(rows.coefficient + at);
      V l = rerunLow[u];
      V b = rerunBand[u];
      const V y = Filter::recursionWith(l, b, x, coefficient, damping);
      // A lane past its voice's end, or bypassed, keeps its state as it was.
      const auto running = (frame < rerunLength[u]) & rerunFiltering[u];
      rerunLow[u] = running ? l : rerunLow[u];
      rerunBand[u] = running ? b : rerunBand[u];
      store<V>(rows.output + at, rerunFiltering[u] ? y : x);
    }
  }
  for (std::int32_t n = 0; n < checkedCount; ++n) {
    const auto c = static_cast<std::size_t>(n);
    const auto at = static_cast<std::size_t>(rerunGroup[c]);
    store<V>(&lanes.low[at], rerunLow[c]);
    store<V>(&lanes.band[at], rerunBand[c]);
  }
}

}  // namespace lanes
}  // namespace ombrexa
