// The pitch and cutoff modulation of all sixteen halves side by side over a chunk: lane k is
// slot k (2 * voice + half), as in the filter lanes. Per frame each lane runs its modulation
// unit (with its second oscillator), the Vco's phase step under the resulting pitch, and its
// filter's oscillator on the cutoff; it leaves the phase its morph pattern reads and the cutoff
// input its filter reads. Every lane does exactly what ModUnit::step, Vco::nextPhase and
// Filter::modulatedCutoff do on doubles, in the same operations and order: the branches of
// those steps are per-lane selects whose other side is thrown away, and the waveform reads are
// the bank's own reads, lane by lane.
#pragma once

#include <array>
#include <cstdint>

#include "engine/filter.h"
#include "engine/filter_lanes.h"
#include "engine/mod_unit.h"
#include "engine/safe_math.h"
#include "engine/vco.h"
#include "engine/wave_bank.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__AVX__)
#include <immintrin.h>
#endif

namespace ombrexa {

struct ModulationLanes {
  static constexpr std::int32_t kLanes = FilterLanes::kLanes;
  static constexpr std::int32_t kFrames = FilterLanes::kFrames;
  // Modulation unit output to semitone steps.
  static constexpr double kPitchScale = 12.0;

  template <typename T>
  using PerLane = std::array<T, kLanes>;

  // Audio thread. Takes lane k's settings for the chunk: its modulation unit's (and the unit's
  // depth), its Vco's for the note, its filter's and the cutoff setting.
  inline void setLane(std::int32_t k, const ModUnit::Settings& mod, double modScale,
                      const Vco::Settings& vco, const Filter::Settings& filter, double cutoff);

  // Settings, one entry per lane; a flag is 1.0 where it holds and 0.0 where not.
  // The modulation unit's second oscillator.
  PerLane<double> rateLfoRunning{};
  PerLane<double> rateLfoLocked{};
  PerLane<double> rateLfoIncrement{};
  PerLane<double> rateLfoLockedPhase{};
  PerLane<WaveBank::Choice> rateLfoChoice{};
  PerLane<double> rateLfoScale{};
  // The modulation unit: only a depth above 0 runs it.
  PerLane<double> modRunning{};
  PerLane<double> modLocked{};
  PerLane<double> modIncrement{};
  PerLane<double> modLockedPhase{};
  PerLane<double> modTableSize{};
  PerLane<WaveBank::Choice> modChoice{};
  PerLane<double> pitchScale{};
  // The Vco.
  PerLane<double> keyboard{};
  PerLane<double> tuned{};
  PerLane<double> up{};
  PerLane<double> hz{};
  PerLane<double> perHz{};
  // The filter's cutoff and its oscillator.
  PerLane<double> fromVelocity{};
  PerLane<double> velocityCutoff{};
  PerLane<double> cutoff{};
  PerLane<double> cutoffModulated{};
  PerLane<double> cutoffDepth{};
  PerLane<double> cutoffLfoLocked{};
  PerLane<double> cutoffLfoIncrement{};
  PerLane<double> cutoffLfoLockedPhase{};
  PerLane<WaveBank::Choice> cutoffLfoChoice{};

  // Each read's choice as a float shape and a point mask where it is one of the six shapes
  // (mask 0xFFFF) or silence (kSilentPoint, mask 0); null where the bank's full read is needed.
  struct ShapeRead {
    PerLane<const float*> shape{};
    PerLane<std::uint32_t> mask{};
    inline void set(std::int32_t k, const WaveBank::Choice& choice);
  };
  static constexpr float kSilentPoint = 0.0f;
  ShapeRead rateLfoShape;
  ShapeRead modShape;
  ShapeRead cutoffLfoShape;

  // The phases, loaded before a run and written back after it.
  PerLane<double> rateLfoPhase{};
  PerLane<double> modPhase{};
  PerLane<double> vcoPhase{};
  PerLane<double> cutoffLfoPhase{};

  // Frames the lane runs in this chunk; 0 leaves it alone. A double, for the lane compare.
  PerLane<double> frames{};
  // Each lane's modulation and filter envelope values over the chunk.
  std::array<std::array<double, kFrames>, kLanes> modEnvelope{};
  std::array<std::array<double, kFrames>, kLanes> filterEnvelope{};
};

// Audio thread. Runs every lane with frames above 0 over its frames: frame i of lane k leaves
// the phase its morph pattern reads in out.signal[i][k] and its filter's cutoff input in
// out.cutoff[i][k]; the other entries of out are left as they are.
using ModulationLanesRun = void (*)(ModulationLanes& lanes, FilterLanes& out);

// The kernels, one per instruction set, each in its own file compiled for its set; the
// instrument picks one with the same test as the filter kernel.
void runModulationLanesSse2(ModulationLanes& lanes, FilterLanes& out);
void runModulationLanesAvx2(ModulationLanes& lanes, FilterLanes& out);

inline void ModulationLanes::setLane(std::int32_t k, const ModUnit::Settings& mod, double modScale,
                                     const Vco::Settings& vco, const Filter::Settings& filter,
                                     double cutoffSetting) {
  const auto i = static_cast<std::size_t>(k);
  const auto flag = [](bool b) { return b ? 1.0 : 0.0; };
  rateLfoRunning[i] = flag(mod.lfoRunning);
  rateLfoLocked[i] = flag(mod.lfo.locked);
  rateLfoIncrement[i] = mod.lfo.increment;
  rateLfoLockedPhase[i] = mod.lfo.lockedPhase;
  // A silent oscillator reads the silent choice: the same 0.0 its step answers.
  rateLfoChoice[i] = mod.lfo.silent ? WaveBank::Choice{} : mod.lfo.choice;
  rateLfoScale[i] = mod.lfoScale;
  modRunning[i] = flag(modScale > 0.0);
  modLocked[i] = flag(mod.locked);
  modIncrement[i] = mod.increment;
  modLockedPhase[i] = mod.lockedPhase;
  modTableSize[i] = mod.tableSize;
  modChoice[i] = mod.silent ? WaveBank::Choice{} : mod.choice;
  pitchScale[i] = modScale * kPitchScale;
  keyboard[i] = flag(vco.keyboard);
  tuned[i] = vco.tuned;
  up[i] = vco.up;
  hz[i] = vco.hz;
  perHz[i] = vco.perHz;
  fromVelocity[i] = flag(filter.fromVelocity);
  velocityCutoff[i] = filter.velocityCutoff;
  cutoff[i] = cutoffSetting;
  cutoffModulated[i] = flag(filter.modulated);
  cutoffDepth[i] = filter.depth;
  cutoffLfoLocked[i] = flag(filter.lfo.locked);
  cutoffLfoIncrement[i] = filter.lfo.increment;
  cutoffLfoLockedPhase[i] = filter.lfo.lockedPhase;
  cutoffLfoChoice[i] = filter.lfo.silent ? WaveBank::Choice{} : filter.lfo.choice;
  rateLfoShape.set(k, rateLfoChoice[i]);
  modShape.set(k, modChoice[i]);
  cutoffLfoShape.set(k, cutoffLfoChoice[i]);
}

inline void ModulationLanes::ShapeRead::set(std::int32_t k, const WaveBank::Choice& choice) {
  const auto i = static_cast<std::size_t>(k);
  shape[i] = nullptr;
  mask[i] = 0;
  if (choice.kind == WaveBank::Choice::kShape) {
    shape[i] = choice.shape;
    mask[i] = static_cast<std::uint32_t>(WaveBank::kTableSize - 1);
  } else if (choice.kind == WaveBank::Choice::kSilent) {
    shape[i] = &kSilentPoint;
  }
}

namespace lanes {

template <typename V>
constexpr std::int32_t widthOf() {
  return static_cast<std::int32_t>(sizeof(V) / sizeof(double));
}

// Lane j of v.
template <typename V>
inline double lane(const V& v, std::int32_t j) {
  if constexpr (std::is_same_v<V, double>) {
    (void)j;
    return v;
  } else {
    return v[j];
  }
}
// A vector whose lane j is at(j), built in registers: writing single lanes of a vector through
// memory and reading it whole would stall on every store.
template <typename V, typename F>
[[gnu::always_inline]] inline V gather(F at) {
  if constexpr (std::is_same_v<V, double>) {
    return at(0);
  } else if constexpr (widthOf<V>() == 2) {
    return V{at(0), at(1)};
  } else {
    static_assert(widthOf<V>() == 4, "lanes of one, two or four doubles");
    return V{at(0), at(1), at(2), at(3)};
  }
}

// Per lane: the flag stored as 1.0.
template <typename V>
inline auto isSet(V flag) {
  return flag != splat<V>(0.0);
}

// Every lane's condition holds.
template <typename M>
inline bool all(M mask) {
  if constexpr (std::is_same_v<M, bool>) {
    return mask;
  } else if constexpr (sizeof(M) == 16) {
    return _mm_movemask_pd(reinterpret_cast<__m128d>(mask)) == 0x3;
  } else {
#if defined(__AVX__)
    return _mm256_movemask_pd(reinterpret_cast<__m256d>(mask)) == 0xF;
#else
    static_assert(sizeof(M) == 16, "four lanes need the AVX kernel's file");
    return false;
#endif
  }
}

// foldPhase lane by lane: a phase already in range (every lane, nearly always) is kept as it
// is, any other lane goes through the scalar fold.
template <typename V>
[[gnu::always_inline]] inline V fold(V p) {
  const V limit = splat<V>(WaveBank::kWrapLimit);
  if (all((p >= splat<V>(0.0)) & (p < limit))) return p;
  return gather<V>([&](std::int32_t j) { return foldPhase(lane(p, j)); });
}

// WaveBank::wrapPhase lane by lane.
template <typename V>
[[gnu::always_inline]] inline V wrap(V p) {
  const V limit = splat<V>(WaveBank::kWrapLimit);
  return p >= limit ? p - limit : p;
}

// The bank's read of each lane's choice at its phase.
template <typename V>
[[gnu::always_inline]] inline V read(const WaveBank::Choice* choices, V phase) {
  return gather<V>([&](std::int32_t j) { return WaveBank::read(choices[j], lane(phase, j)); });
}

// The bank's point of each lane's phase, as WaveBank::pointFor takes it: the processor's
// truncating conversion of twice the phase (0x80000000 for what 32 bits cannot hold), of which
// the reads keep the low 16 bits.
template <typename V>
[[gnu::always_inline]] inline void points(V phase, std::int32_t* out) {
  const V twice = phase + phase;
  if constexpr (std::is_same_v<V, double>) {
    out[0] = _mm_cvttsd_si32(_mm_set_sd(twice));
  } else if constexpr (widthOf<V>() == 2) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out),
                     _mm_cvttpd_epi32(reinterpret_cast<__m128d>(twice)));
  } else {
#if defined(__AVX__)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm256_cvttpd_epi32(reinterpret_cast<__m256d>(twice)));
#endif
  }
}

// read, for a group whose lanes all read a float shape or silence: the shape's point widened
// to double, as the bank's read of a shape gives it.
template <typename V>
[[gnu::always_inline]] inline V readShapes(const ModulationLanes::ShapeRead& shapes, std::int32_t g,
                                           V phase) {
  std::int32_t point[4];
  points(phase, point);
  return gather<V>([&](std::int32_t j) {
    const auto k = static_cast<std::size_t>(g + j);
    return static_cast<double>(
        shapes.shape[k][static_cast<std::uint32_t>(point[j]) & shapes.mask[k]]);
  });
}

// Every lane of the group from g reads a float shape or silence.
inline bool readsShapes(const ModulationLanes::ShapeRead& shapes, std::int32_t g,
                        std::int32_t width) {
  for (std::int32_t k = g; k < g + width; ++k) {
    if (shapes.shape[static_cast<std::size_t>(k)] == nullptr) return false;
  }
  return true;
}

template <typename V>
[[gnu::always_inline]] inline V column(
    const std::array<std::array<double, ModulationLanes::kFrames>, ModulationLanes::kLanes>& rows,
    std::int32_t g, std::int32_t i) {
  return gather<V>([&](std::int32_t j) {
    return rows[static_cast<std::size_t>(g + j)][static_cast<std::size_t>(i)];
  });
}

// The kernel over a lane type V, a GCC vector of doubles; instantiated only in the file of its
// instruction set. Each frame runs in four stages, each over every group of lanes with frames
// to run: the rate oscillator, the modulation unit, the Vco, the cutoff. Within a stage the
// groups are independent, so their chains of dependent operations (a phase step, its read, what
// the read feeds) overlap instead of waiting one after another.
template <typename V>
inline void runModulation(ModulationLanes& m, FilterLanes& out) {
  constexpr std::int32_t kWidth = widthOf<V>();
  constexpr std::int32_t kGroups = ModulationLanes::kLanes / kWidth;
  using Mask = decltype(splat<V>(0.0) == splat<V>(0.0));
  const V zero = splat<V>(0.0);
  const V one = splat<V>(1.0);
  const V half = splat<V>(0.5);

  std::array<std::int32_t, kGroups> group{};
  std::array<V, kGroups> length{};
  std::int32_t groups = 0;
  double longest = 0.0;
  for (std::int32_t g = 0; g < ModulationLanes::kLanes; g += kWidth) {
    double groupLongest = 0.0;
    for (std::int32_t k = g; k < g + kWidth; ++k) {
      const double n = m.frames[static_cast<std::size_t>(k)];
      if (n > groupLongest) groupLongest = n;
    }
    if (!(groupLongest > 0.0)) continue;
    if (groupLongest > longest) longest = groupLongest;
    const auto n = static_cast<std::size_t>(groups++);
    group[n] = g;
    length[n] = load<V>(&m.frames[static_cast<std::size_t>(g)]);
  }
  const auto count = static_cast<std::int32_t>(
      longest < ModulationLanes::kFrames ? longest : static_cast<double>(ModulationLanes::kFrames));
  // Whether every lane of a group reads a float shape (or silence), per read.
  std::array<bool, kGroups> rateLfoShapes{};
  std::array<bool, kGroups> modShapes{};
  std::array<bool, kGroups> cutoffLfoShapes{};
  std::array<V, kGroups> rateLfoPhase{};
  std::array<V, kGroups> modPhase{};
  std::array<V, kGroups> vcoPhase{};
  std::array<V, kGroups> cutoffLfoPhase{};
  for (std::int32_t n = 0; n < groups; ++n) {
    const auto u = static_cast<std::size_t>(n);
    const std::int32_t g = group[u];
    const auto at = static_cast<std::size_t>(g);
    rateLfoShapes[u] = readsShapes(m.rateLfoShape, g, kWidth);
    modShapes[u] = readsShapes(m.modShape, g, kWidth);
    cutoffLfoShapes[u] = readsShapes(m.cutoffLfoShape, g, kWidth);
    rateLfoPhase[u] = load<V>(&m.rateLfoPhase[at]);
    modPhase[u] = load<V>(&m.modPhase[at]);
    vcoPhase[u] = load<V>(&m.vcoPhase[at]);
    cutoffLfoPhase[u] = load<V>(&m.cutoffLfoPhase[at]);
  }

  std::array<Mask, kGroups> active{};
  std::array<V, kGroups> raised{};
  std::array<V, kGroups> pitch{};
  for (std::int32_t i = 0; i < count; ++i) {
    const auto f = static_cast<std::size_t>(i);
    const V frame = splat<V>(static_cast<double>(i));

    // The modulation unit's second oscillator, only where the unit runs (a depth above 0) and
    // the oscillator with it.
    for (std::int32_t n = 0; n < groups; ++n) {
      const auto u = static_cast<std::size_t>(n);
      const std::int32_t g = group[u];
      const auto at = static_cast<std::size_t>(g);
      // A lane past its voice's end keeps every phase as it was.
      active[u] = frame < length[u];
      const V next = isSet(load<V>(&m.rateLfoLocked[at]))
                         ? load<V>(&m.rateLfoLockedPhase[at])
                         : fold(wrap(load<V>(&m.rateLfoIncrement[at]) + rateLfoPhase[u]));
      const auto stepping = both(both(active[u], isSet(load<V>(&m.modRunning[at]))),
                                 isSet(load<V>(&m.rateLfoRunning[at])));
      rateLfoPhase[u] = stepping ? next : rateLfoPhase[u];
      const V value = rateLfoShapes[u] ? readShapes(m.rateLfoShape, g, rateLfoPhase[u])
                                       : read(&m.rateLfoChoice[at], rateLfoPhase[u]);
      raised[u] = (value + one) * half;
    }

    // The modulation unit: its phase, free or locked, its read, and the pitch it gives.
    for (std::int32_t n = 0; n < groups; ++n) {
      const auto u = static_cast<std::size_t>(n);
      const std::int32_t g = group[u];
      const auto at = static_cast<std::size_t>(g);
      const auto rateLfoRunning = isSet(load<V>(&m.rateLfoRunning[at]));
      const auto modRunning = isSet(load<V>(&m.modRunning[at]));
      const V rateLfoScale = load<V>(&m.rateLfoScale[at]);
      const V freeRate =
          rateLfoRunning ? rateLfoScale * raised[u] * ModUnit::kRateModulationDepth : zero;
      const V freeNext = fold(wrap(load<V>(&m.modIncrement[at]) + freeRate + modPhase[u]));
      const V offset =
          rateLfoRunning ? load<V>(&m.modTableSize[at]) * (rateLfoScale * raised[u]) : zero;
      V lockedNext = load<V>(&m.modLockedPhase[at]) + offset;
      lockedNext = lockedNext < zero ? -lockedNext : lockedNext;
      lockedNext = fold(lockedNext);
      const V next = isSet(load<V>(&m.modLocked[at])) ? lockedNext : freeNext;
      modPhase[u] = both(active[u], modRunning) ? next : modPhase[u];
      const V value = modShapes[u] ? readShapes(m.modShape, g, modPhase[u])
                                   : read(&m.modChoice[at], modPhase[u]);
      const V modEnvelope = column<V>(m.modEnvelope, g, i);
      pitch[u] = modRunning ? load<V>(&m.pitchScale[at]) * (value * modEnvelope) : zero;
    }

    // The Vco's step: the morph pattern reads the phase before it.
    for (std::int32_t n = 0; n < groups; ++n) {
      const auto u = static_cast<std::size_t>(n);
      const auto at = static_cast<std::size_t>(group[u]);
      store<V>(&out.signal[f][at], vcoPhase[u]);
      const V perHz = load<V>(&m.perHz[at]);
      V keyed = (load<V>(&m.tuned[at]) + load<V>(&m.up[at]) * pitch[u]) * perHz;
      keyed = keyed < zero ? zero : keyed;
      const V hz = load<V>(&m.hz[at]);
      const V fixed = (hz * pitch[u] / 12.0 + hz) * perHz * 0.5;
      const V increment = isSet(load<V>(&m.keyboard[at])) ? keyed : fixed;
      const V next = fold(wrap(vcoPhase[u] + increment));
      vcoPhase[u] = active[u] ? next : vcoPhase[u];
    }

    // The filter's cutoff input, with its oscillator's proportional modulation.
    for (std::int32_t n = 0; n < groups; ++n) {
      const auto u = static_cast<std::size_t>(n);
      const std::int32_t g = group[u];
      const auto at = static_cast<std::size_t>(g);
      const auto modulated = isSet(load<V>(&m.cutoffModulated[at]));
      const V filterEnvelope = column<V>(m.filterEnvelope, g, i);
      const V c = isSet(load<V>(&m.fromVelocity[at])) ? load<V>(&m.velocityCutoff[at])
                                                      : load<V>(&m.cutoff[at]) * filterEnvelope;
      const V next = isSet(load<V>(&m.cutoffLfoLocked[at]))
                         ? load<V>(&m.cutoffLfoLockedPhase[at])
                         : fold(wrap(load<V>(&m.cutoffLfoIncrement[at]) + cutoffLfoPhase[u]));
      cutoffLfoPhase[u] = both(active[u], modulated) ? next : cutoffLfoPhase[u];
      const V value = cutoffLfoShapes[u] ? readShapes(m.cutoffLfoShape, g, cutoffLfoPhase[u])
                                         : read(&m.cutoffLfoChoice[at], cutoffLfoPhase[u]);
      const V sweep = modulated ? value * load<V>(&m.cutoffDepth[at]) * c : zero;
      store<V>(&out.cutoff[f][at], sweep + c);
    }
  }

  for (std::int32_t n = 0; n < groups; ++n) {
    const auto u = static_cast<std::size_t>(n);
    const auto at = static_cast<std::size_t>(group[u]);
    store<V>(&m.rateLfoPhase[at], rateLfoPhase[u]);
    store<V>(&m.modPhase[at], modPhase[u]);
    store<V>(&m.vcoPhase[at], vcoPhase[u]);
    store<V>(&m.cutoffLfoPhase[at], cutoffLfoPhase[u]);
  }
}

}  // namespace lanes
}  // namespace ombrexa
