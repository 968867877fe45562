// The pitch and cutoff modulation of all sixteen halves side by side over a chunk: lane k is
// slot k (2 * voice + half), as in the filter lanes. Per frame each lane runs its modulation
// unit (with its second oscillator), the Vco's phase step under the resulting pitch, and its
// filter's oscillator on the cutoff; it leaves the phase its morph pattern reads and the cutoff
// input its filter reads. Every lane does exactly what ModUnit::step, Vco::nextPhase and
// Filter::modulatedCutoff do on doubles, in the same operations and order: the branches of
// those steps are per-lane selects whose other side is thrown away (or, for a group whose lanes
// all take the same side over the whole chunk, that side alone), and the waveform reads are the
// bank's own reads, lane by lane.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

#include "engine/filter.h"
#include "engine/filter_lanes.h"
#include "engine/lanes.h"
#include "engine/mod_unit.h"
#include "engine/safe_math.h"
#include "engine/vco.h"
#include "engine/wave_bank.h"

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
  inline void setLane(std::int32_t k, const ModUnit::Settings& unit, double modScale,
                      const Vco::Settings& vco, const Filter::Settings& filter, double cutoff);
  // Audio thread. Lane k runs no frames this chunk; its reads become silence, so that a group
  // it shares with a sounding lane still reads shapes the fast way.
  inline void clearLane(std::int32_t k);

  // Each read's choice as a float shape and a point mask where it is one of the six shapes
  // (mask 0xFFFF) or silence (kSilentPoint, mask 0); null where the bank's full read is needed.
  struct ShapeRead {
    PerLane<const float*> shape{};
    PerLane<std::uint32_t> mask{};
    inline void set(std::int32_t k, const WaveBank::Choice& choice);
  };
  static constexpr float kSilentPoint = 0.0f;

  // One oscillator's phase step and read, per lane: free, the step per sample; locked (the flag
  // 1.0), the phase the song position gives; the choice it reads (silence where it does not
  // run), and that choice as a shape read.
  struct Oscillator {
    PerLane<double> locked{};
    PerLane<double> increment{};
    PerLane<double> lockedPhase{};
    PerLane<WaveBank::Choice> choice{};
    ShapeRead shape;
    inline void set(std::int32_t k, bool isLocked, double step, double phase, bool silent,
                    const WaveBank::Choice& read);
    // Lane k reads silence.
    inline void silence(std::int32_t k);
  };

  // Settings, one entry per lane; a flag is 1.0 where it holds and 0.0 where not.
  // The modulation unit's second oscillator.
  Oscillator rateLfo;
  PerLane<double> rateLfoRunning{};
  PerLane<double> rateLfoScale{};
  // The modulation unit: only a depth above 0 runs it.
  Oscillator mod;
  PerLane<double> modRunning{};
  PerLane<double> modTableSize{};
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
  Oscillator cutoffLfo;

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
// the phase its morph pattern reads in out.phases()[i][k] and its filter's cutoff input in
// out.cutoffInputs()[i][k]; the other entries of out are left as they are.
using ModulationLanesRun = void (*)(ModulationLanes& lanes, FilterLanes& out);

// The kernels, one per instruction set, each in its own file compiled for its set; the
// instrument picks one for the kernel set chooseKernelSet gives (the eight-lane one only where
// the processor has AVX-512).
void runModulationLanesSse2(ModulationLanes& lanes, FilterLanes& out);
void runModulationLanesAvx2(ModulationLanes& lanes, FilterLanes& out);
void runModulationLanesAvx512(ModulationLanes& lanes, FilterLanes& out);

inline void ModulationLanes::setLane(std::int32_t k, const ModUnit::Settings& unit, double modScale,
                                     const Vco::Settings& vco, const Filter::Settings& filter,
                                     double cutoffSetting) {
  const auto i = static_cast<std::size_t>(k);
  const auto flag = [](bool b) { return b ? 1.0 : 0.0; };
  rateLfoRunning[i] = flag(unit.lfoRunning);
  rateLfo.set(k, unit.lfo.locked, unit.lfo.increment, unit.lfo.lockedPhase, unit.lfo.silent,
              unit.lfo.choice);
  rateLfoScale[i] = unit.lfoScale;
  modRunning[i] = flag(modScale > 0.0);
  mod.set(k, unit.locked, unit.increment, unit.lockedPhase, unit.silent, unit.choice);
  modTableSize[i] = unit.tableSize;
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
  cutoffLfo.set(k, filter.lfo.locked, filter.lfo.increment, filter.lfo.lockedPhase,
                filter.lfo.silent, filter.lfo.choice);
}

inline void ModulationLanes::clearLane(std::int32_t k) {
  const auto i = static_cast<std::size_t>(k);
  frames[i] = 0.0;
  rateLfo.silence(k);
  mod.silence(k);
  cutoffLfo.silence(k);
}

inline void ModulationLanes::Oscillator::set(std::int32_t k, bool isLocked, double step,
                                             double phase, bool silent,
                                             const WaveBank::Choice& read) {
  const auto i = static_cast<std::size_t>(k);
  locked[i] = isLocked ? 1.0 : 0.0;
  increment[i] = step;
  lockedPhase[i] = phase;
  // A silent oscillator reads the silent choice: the same 0.0 its step answers.
  choice[i] = silent ? WaveBank::Choice{} : read;
  shape.set(k, choice[i]);
}

inline void ModulationLanes::Oscillator::silence(std::int32_t k) {
  choice[static_cast<std::size_t>(k)] = WaveBank::Choice{};
  shape.set(k, choice[static_cast<std::size_t>(k)]);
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

// Every lane of the group from g reads a float shape or silence.
inline bool readsShapes(const ModulationLanes::ShapeRead& shapes, std::int32_t g,
                        std::int32_t width) {
  for (std::int32_t k = g; k < g + width; ++k) {
    if (shapes.shape[static_cast<std::size_t>(k)] == nullptr) return false;
  }
  return true;
}

// A group's points, one 32-bit integer per lane, as the truncating conversion of its phases
// leaves them: four of them fill the SSE2 register (two or four lanes), eight the AVX one.
template <typename V>
struct PointLanes {
  using Type = __m128i;
  static Type load(const std::uint32_t* p) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(p));
  }
};
#if defined(__AVX512F__)
template <>
struct PointLanes<Lanes8> {
  using Type = __m256i;
  static Type load(const std::uint32_t* p) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(p));
  }
};
#endif
// The room for a group's point masks: the widest group's.
using MaskRow = std::array<std::uint32_t, 8>;

#if defined(__AVX512F__)
// Each lane's phase to a 32-bit integer, truncated by the processor (out of range or NaN, the
// integer indefinite, as the narrower conversions give). The masked form with every lane on:
// GCC's plain one starts from an undefined vector, which its header leaves uninitialised and
// warns of.
[[gnu::always_inline]] inline __m256i truncate(Lanes8 x) {
  return _mm512_mask_cvttpd_epi32(_mm256_setzero_si256(), 0xFF, reinterpret_cast<__m512d>(x));
}

// Eight lanes' 32-bit integers, moved out of the vector unit as four 64-bit pairs (four moves
// instead of eight); lane j's is at(j).
struct EightPoints {
  std::array<std::uint64_t, 4> pairs;
  [[gnu::always_inline]] explicit EightPoints(__m256i x) {
    const __m128i low = _mm256_castsi256_si128(x);
    const __m128i high = _mm256_extracti128_si256(x, 1);
    pairs = {static_cast<std::uint64_t>(_mm_cvtsi128_si64(low)),
             static_cast<std::uint64_t>(_mm_extract_epi64(low, 1)),
             static_cast<std::uint64_t>(_mm_cvtsi128_si64(high)),
             static_cast<std::uint64_t>(_mm_extract_epi64(high, 1))};
  }
  [[gnu::always_inline]] std::uint32_t at(std::int32_t j) const {
    return static_cast<std::uint32_t>(pairs[static_cast<std::size_t>(j / 2)] >> (32 * (j % 2)));
  }
};
#endif

// The shape reads of one group, their pointers and masks taken once for the chunk: the stores
// of a frame loop could otherwise alias them and force them to be loaded on every read.
template <typename V>
struct ShapeGroup {
  std::array<const float*, static_cast<std::size_t>(widthOf<V>())> shape{};
  // The lanes' masks, applied to all points at once.
  typename PointLanes<V>::Type mask;
  ShapeGroup(const ModulationLanes::ShapeRead& shapes, std::int32_t g) {
    alignas(32) MaskRow masks{};
    for (std::int32_t j = 0; j < widthOf<V>(); ++j) {
      shape[static_cast<std::size_t>(j)] = shapes.shape[static_cast<std::size_t>(g + j)];
      masks[static_cast<std::size_t>(j)] = shapes.mask[static_cast<std::size_t>(g + j)];
    }
    mask = PointLanes<V>::load(masks.data());
  }
  // The bank's read of a shape at each lane's phase: its point (the processor's truncating
  // conversion of twice the phase, as WaveBank::pointFor takes it, kept to the lane's mask) and
  // the float there, widened to double.
  [[gnu::always_inline]] V read(V phase) const {
    const V twice = phase + phase;
    if constexpr (widthOf<V>() == 2) {
      const __m128i point = _mm_and_si128(_mm_cvttpd_epi32(reinterpret_cast<__m128d>(twice)), mask);
      const auto pair = static_cast<std::uint64_t>(_mm_cvtsi128_si64(point));
      const __m128 f =
          _mm_setr_ps(shape[0][static_cast<std::uint32_t>(pair)], shape[1][pair >> 32], 0.0f, 0.0f);
      return reinterpret_cast<V>(_mm_cvtps_pd(f));
    } else if constexpr (widthOf<V>() == 4) {
#if defined(__AVX__)
      const __m128i point =
          _mm_and_si128(_mm256_cvttpd_epi32(reinterpret_cast<__m256d>(twice)), mask);
      // The points as two 64-bit pairs: two moves out of the vector unit instead of four.
      const auto low = static_cast<std::uint64_t>(_mm_cvtsi128_si64(point));
      const auto high = static_cast<std::uint64_t>(_mm_extract_epi64(point, 1));
      const __m128 f =
          _mm_setr_ps(shape[0][static_cast<std::uint32_t>(low)], shape[1][low >> 32],
                      shape[2][static_cast<std::uint32_t>(high)], shape[3][high >> 32]);
      return reinterpret_cast<V>(_mm256_cvtps_pd(f));
#else
      return phase;
#endif
    } else {
#if defined(__AVX512F__)
      const EightPoints point(_mm256_and_si256(truncate(twice), mask));
      const __m256 f =
          _mm256_setr_ps(shape[0][point.at(0)], shape[1][point.at(1)], shape[2][point.at(2)],
                         shape[3][point.at(3)], shape[4][point.at(4)], shape[5][point.at(5)],
                         shape[6][point.at(6)], shape[7][point.at(7)]);
      return reinterpret_cast<V>(_mm512_mask_cvtps_pd(_mm512_setzero_pd(), 0xFF, f));
#else
      return phase;
#endif
    }
  }
};

// The stepped-noise reads of one group whose lanes read one bank's held noise or silence (the
// only noise the oscillators choose): each lane's point as ShapeGroup takes it, kept to 0 on a
// silent lane, and the level at the entry WaveBank::read picks for that point, (point >> the
// shift) + (point != 0). A silent lane so reads entry 0, which is the +0.0 silence reads (the
// constructor checks it, so another bank's table cannot make it otherwise). The four-lane
// kernel gathers the levels with one instruction; the eight-lane one loads them one by one, as
// its shape reads do (on a Zen 5 its gather instruction made the kernel slower, 15 % on held
// noise everywhere). Every entry is inside the levels' table.
template <typename V>
struct HeldNoiseGroup {
  using Points = typename PointLanes<V>::Type;
  const double* levels = nullptr;
  Points mask{};
  // Every lane reads these levels or silence, and at least one reads the levels.
  bool fits = false;
  // Null choices (a group known to read otherwise) look at nothing.
  explicit HeldNoiseGroup(const WaveBank::Choice* choices) {
    if (choices == nullptr) return;
    alignas(32) MaskRow masks{};
    for (std::int32_t j = 0; j < widthOf<V>(); ++j) {
      const WaveBank::Choice& choice = choices[j];
      if (choice.kind == WaveBank::Choice::kHeldNoise) {
        if (levels != nullptr && levels != choice.noise) return;
        levels = choice.noise;
        masks[static_cast<std::size_t>(j)] = static_cast<std::uint32_t>(WaveBank::kTableSize - 1);
      } else if (choice.kind != WaveBank::Choice::kSilent) {
        return;
      }
    }
    mask = PointLanes<V>::load(masks.data());
    fits = levels != nullptr && std::bit_cast<std::uint64_t>(levels[0]) == 0;
  }
  [[gnu::always_inline]] V read(V phase) const {
    const V twice = phase + phase;
#if defined(__AVX512F__)
    if constexpr (widthOf<V>() == 8) {
      const __m256i point = _mm256_and_si256(truncate(twice), mask);
      const __m256i entry =
          _mm256_add_epi32(_mm256_add_epi32(_mm256_srli_epi32(point, WaveBank::kHeldNoiseShift),
                                            _mm256_set1_epi32(1)),
                           _mm256_cmpeq_epi32(point, _mm256_setzero_si256()));
      const EightPoints entries(entry);
      return gather<V>([&](std::int32_t j) { return levels[entries.at(j)]; });
    } else
#endif
    {
      __m128i point;
      if constexpr (widthOf<V>() == 2) {
        point = _mm_and_si128(_mm_cvttpd_epi32(reinterpret_cast<__m128d>(twice)), mask);
      } else {
#if defined(__AVX__)
        point = _mm_and_si128(_mm256_cvttpd_epi32(reinterpret_cast<__m256d>(twice)), mask);
#else
        point = mask;
#endif
      }
      // (point >> shift) + 1, less 1 again where the point is 0 (the compare's all-ones).
      const __m128i entry = _mm_add_epi32(
          _mm_add_epi32(_mm_srli_epi32(point, WaveBank::kHeldNoiseShift), _mm_set1_epi32(1)),
          _mm_cmpeq_epi32(point, _mm_setzero_si128()));
      if constexpr (widthOf<V>() == 2) {
        const auto pair = static_cast<std::uint64_t>(_mm_cvtsi128_si64(entry));
        return V{levels[static_cast<std::uint32_t>(pair)], levels[pair >> 32]};
      } else {
#if defined(__AVX2__)
        // The masked form with every lane on: the plain one starts from an undefined vector,
        // which GCC's header leaves uninitialised and warns of.
        const __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
        return reinterpret_cast<V>(
            _mm256_mask_i32gather_pd(_mm256_setzero_pd(), levels, entry, all, sizeof(double)));
#else
        return phase;
#endif
      }
    }
  }
};

// How a group reads one oscillator's choices, decided once for the chunk: float shapes or
// silence on every lane, one held noise or silence on every lane, or lane by lane through the
// bank's own read.
enum class ReadKind { kShapes, kHeldNoise, kBank };

template <typename V>
struct GroupRead {
  const WaveBank::Choice* choices;
  bool shaped;
  ShapeGroup<V> shapes;
  HeldNoiseGroup<V> noise;
  ReadKind kind;
  GroupRead(const ModulationLanes::Oscillator& oscillator, std::int32_t g)
      : choices(&oscillator.choice[static_cast<std::size_t>(g)]),
        shaped(readsShapes(oscillator.shape, g, widthOf<V>())),
        shapes(oscillator.shape, g),
        noise(shaped ? nullptr : choices),
        kind(shaped ? ReadKind::kShapes : (noise.fits ? ReadKind::kHeldNoise : ReadKind::kBank)) {}
  // The read of kind K, for a loop built for it.
  template <ReadKind K>
  [[gnu::always_inline]] V as(V phase) const {
    if constexpr (K == ReadKind::kShapes) {
      return shapes.read(phase);
    } else if constexpr (K == ReadKind::kHeldNoise) {
      return noise.read(phase);
    } else {
      return read(choices, phase);
    }
  }
  // The group's own kind, chosen per read (the same branch on every frame).
  [[gnu::always_inline]] V operator()(V phase) const {
    if (kind == ReadKind::kShapes) return shapes.read(phase);
    if (kind == ReadKind::kHeldNoise) return noise.read(phase);
    return read(choices, phase);
  }
  // f(kind) with the group's kind as a compile-time constant.
  template <typename F>
  decltype(auto) dispatch(F&& f) const {
    using Shapes = std::integral_constant<ReadKind, ReadKind::kShapes>;
    using HeldNoise = std::integral_constant<ReadKind, ReadKind::kHeldNoise>;
    using Bank = std::integral_constant<ReadKind, ReadKind::kBank>;
    if (kind == ReadKind::kShapes) return f(Shapes{});
    if (kind == ReadKind::kHeldNoise) return f(HeldNoise{});
    return f(Bank{});
  }
};

// Frame i of the envelope rows from `first` (the group's first lane), one row per lane.
template <typename V>
[[gnu::always_inline]] inline V column(const double* first, std::int32_t i) {
  return gather<V>([&](std::int32_t j) { return first[j * ModulationLanes::kFrames + i]; });
}

// A free phase step increment + phase from a phase in range with an increment in 0 .. half the
// limit stays below one and a half limits: the wrap brings it back into range exactly (the
// subtraction of the limit from a value below twice the limit is exact), so the fold keeps it,
// frame after frame. A group whose every lane starts so needs no fold in its frame loop.
template <typename V>
inline bool steadyFree(V increment, V phase) {
  return all((increment >= splat<V>(0.0)) & (increment <= splat<V>(WaveBank::kWrapLimit * 0.5))) &&
         inRange(phase);
}

// From one frame's row of the output to the next.
inline constexpr std::int32_t kRow = FilterLanes::kLanes;

// One group of lanes over the chunk: where it is, its frames, and the rows one pass leaves for
// the next. The rate oscillator's values go to the signal rows (rateValues), the pitch to the
// cutoff rows (pitch), the Vco's phases to the signal rows (phases), the cutoff inputs to the
// cutoff rows (cutoffInputs): a pass never
// overwrites what it reads, so a fast run that turns out to have needed a fold is simply run
// again by the exact general loop from the phase it started with.
template <typename V>
struct ModulationGroup {
  ModulationLanes& m;
  FilterLanes& out;
  std::int32_t g;
  std::size_t at;
  std::int32_t count;
  V length;
  // Every lane runs every frame of the group's loop.
  bool full;
  // The group's first lane in frame 0 of the rows each pass reads or leaves (see FilterLanes).
  double* rateValues() const { return &out.rateValues()[0][at]; }
  double* pitch() const { return &out.pitch()[0][at]; }
  double* phases() const { return &out.phases()[0][at]; }
  double* cutoffInputs() const { return &out.cutoffInputs()[0][at]; }
  // The group's lanes of a row of settings or phases, of a row of flags as a lane mask, and a
  // phase row's lanes written back.
  V value(const ModulationLanes::PerLane<double>& row) const { return load<V>(&row[at]); }
  auto flag(const ModulationLanes::PerLane<double>& row) const { return isSet(value(row)); }
  void keep(ModulationLanes::PerLane<double>& row, V v) const { store<V>(&row[at], v); }
  template <typename M>
  M runs(std::int32_t i, M running) const {
    return both(splat<V>(static_cast<double>(i)) < length, running);
  }
};

// A free oscillator's steps over a chunk, for a group steadyFree accepts, giving frame i's phase
// to `frame(i, phase)` and leaving the phase at the last one. From a phase in range an
// increment of 0 or more never lowers the phase (the sum is at least the phase, and rounding
// keeps that order), so the wrap keeps every sum as it is until one reaches the limit, and
// where the last sum stays below it none did: the steps are first taken without the wrap, the
// phase chain one addition per frame. Only where a lane reached the limit (the fastest cutoff
// oscillator does about once in 2,000 chunks at 44.1 kHz) are they taken again from the start
// with it, each frame given again.
template <typename V, typename F>
[[gnu::always_inline]] inline void steadyRun(V increment, V& phase, std::int32_t count, F frame) {
  V p = phase;
  for (std::int32_t i = 0; i < count; ++i) {
    p = increment + p;
    frame(i, p);
  }
  if (all(p < splat<V>(WaveBank::kWrapLimit))) {
    phase = p;
    return;
  }
  for (std::int32_t i = 0; i < count; ++i) {
    phase = wrap(increment + phase);
    frame(i, phase);
  }
}

// The modulation unit's second oscillator, only where the unit runs (a depth above 0) and the
// oscillator with it; a lane past its voice's end keeps its phase as it was.
template <typename V>
inline void rateLfoPass(const ModulationGroup<V>& grp) {
  ModulationLanes& m = grp.m;
  const std::int32_t count = grp.count;
  const auto locked = grp.flag(m.rateLfo.locked);
  const V lockedPhase = grp.value(m.rateLfo.lockedPhase);
  const V increment = grp.value(m.rateLfo.increment);
  const auto running = both(grp.flag(m.modRunning), grp.flag(m.rateLfoRunning));
  const GroupRead<V> reader(m.rateLfo, grp.g);
  double* const rateValues = grp.rateValues();
  V phase = grp.value(m.rateLfoPhase);
  const auto fast = [&](auto kind) {
    steadyRun(increment, phase, count, [&](std::int32_t i, V p) OMBREXA_EIGHT_LANE_INLINE {
      store<V>(rateValues + i * kRow, ModUnit::raisedRate(reader.template as<kind()>(p)));
    });
  };
  // With the unit off on every lane nothing moves this phase, and nothing reads its values;
  // the same where on every lane the unit or this oscillator is off: the phase stands still,
  // and the unit takes its values only on lanes where both run, choosing 0 elsewhere.
  if (none(grp.flag(m.modRunning)) || none(running)) return;
  if (all(locked)) {
    // Tempo-locked on every lane: each running step sets the same locked phase, so the phase
    // is that from the lane's first frame on (the start where it does not run), and so is the
    // value.
    phase = grp.runs(0, running) ? lockedPhase : phase;
    const V raised = ModUnit::raisedRate(reader(phase));
    for (std::int32_t i = 0; i < count; ++i) store<V>(rateValues + i * kRow, raised);
  } else if (grp.full && all(running) && none(locked) && steadyFree(increment, phase)) {
    reader.dispatch(fast);
  } else {
    for (std::int32_t i = 0; i < count; ++i) {
      const V next = locked ? lockedPhase : fold(wrap(increment + phase));
      phase = grp.runs(i, running) ? next : phase;
      const V value = reader(phase);
      store<V>(rateValues + i * kRow, ModUnit::raisedRate(value));
    }
  }
  grp.keep(m.rateLfoPhase, phase);
}

// The modulation unit: its phase, free or locked, its read, and the pitch it gives.
template <typename V>
inline void modPass(const ModulationGroup<V>& grp) {
  ModulationLanes& m = grp.m;
  const std::int32_t count = grp.count;
  const auto at = grp.at;
  const V zero = splat<V>(0.0);
  const auto rateLfoRunning = grp.flag(m.rateLfoRunning);
  const auto modRunning = grp.flag(m.modRunning);
  const auto locked = grp.flag(m.mod.locked);
  const V increment = grp.value(m.mod.increment);
  const V lockedPhase = grp.value(m.mod.lockedPhase);
  const V tableSize = grp.value(m.modTableSize);
  const V scale = grp.value(m.rateLfoScale);
  const V pitchScale = grp.value(m.pitchScale);
  const GroupRead<V> reader(m.mod, grp.g);
  const double* const modEnvelope = m.modEnvelope[at].data();
  const double* const rateValues = grp.rateValues();
  double* const pitchRows = grp.pitch();
  const V start = grp.value(m.modPhase);
  V phase = start;
  // All lanes free and running: the step without selects. The phase sums' range is kept
  // instead of a fold per frame; only if a sum left 0 .. twice the limit (or a phase ended
  // outside the range, as a NaN would) did a fold have work, and the exact loop runs instead.
  const auto fast = [&](auto rateOn, auto kind) {
    V lowest = zero;
    V highest = zero;
    for (std::int32_t i = 0; i < count; ++i) {
      const V freeRate =
          rateOn ? ModUnit::freeRateOffset(scale, load<V>(rateValues + i * kRow)) : zero;
      const V sum = ModUnit::freeSum(increment, freeRate, phase);
      lowest = lower(lowest, sum);
      highest = upper(highest, sum);
      phase = wrap(sum);
      const V value = reader.template as<kind()>(phase);
      const V envelope = column<V>(modEnvelope, i);
      store<V>(pitchRows + i * kRow, pitchScale * (value * envelope));
    }
    return all(lowest >= zero) && all(highest < splat<V>(2.0 * WaveBank::kWrapLimit)) &&
           inRange(phase);
  };
  // Every lane running and tempo-locked with its second oscillator on: a frame's phase is the
  // locked one plus that frame's offset, whatever the phase before it. The fold is left out
  // and the phases' range kept instead (a NaN fails it as well); only if a phase left the
  // range did a fold have work, and the exact loop runs instead.
  const auto lockedFast = [&](auto kind) {
    const V limit = splat<V>(WaveBank::kWrapLimit);
    auto inside = zero == zero;
    for (std::int32_t i = 0; i < count; ++i) {
      const V raised = load<V>(rateValues + i * kRow);
      phase = ModUnit::lockedSum(lockedPhase, ModUnit::lockedRateOffset(tableSize, scale, raised));
      // Never below zero (lockedSum negates those) but NaN, which fails this compare too.
      inside = inside & (phase < limit);
      const V value = reader.template as<kind()>(phase);
      const V envelope = column<V>(modEnvelope, i);
      store<V>(pitchRows + i * kRow, pitchScale * (value * envelope));
    }
    return all(inside);
  };
  if (none(modRunning)) {
    // Off on every lane: the phases stand still and the pitch is 0.
    for (std::int32_t i = 0; i < count; ++i) store<V>(pitchRows + i * kRow, zero);
    return;
  }
  // Every running lane tempo-locked with its second oscillator off: each step gives the same
  // phase, the locked one plus an offset of 0, so the phase is that from the lane's first frame
  // on (and the start on a lane that does not run); one read serves the whole chunk.
  if (all(locked | ~modRunning) && none(rateLfoRunning & modRunning)) {
    phase = grp.runs(0, modRunning) ? ModUnit::lockedNext(lockedPhase, zero) : start;
    const V value = reader(phase);
    for (std::int32_t i = 0; i < count; ++i) {
      const V envelope = column<V>(modEnvelope, i);
      store<V>(pitchRows + i * kRow, modRunning ? pitchScale * (value * envelope) : zero);
    }
    grp.keep(m.modPhase, phase);
    return;
  }
  bool done = false;
  if (grp.full && all(modRunning) && all(locked) && all(rateLfoRunning)) {
    done = reader.dispatch(lockedFast);
  } else if (grp.full && all(modRunning) && none(locked) && inRange(phase)) {
    const bool rateOn = all(rateLfoRunning);
    if (rateOn || none(rateLfoRunning)) {
      done = reader.dispatch([&](auto kind) {
        return rateOn ? fast(std::true_type{}, kind) : fast(std::false_type{}, kind);
      });
    }
  }
  if (!done) {
    phase = start;
    for (std::int32_t i = 0; i < count; ++i) {
      const V raised = load<V>(rateValues + i * kRow);
      const V freeRate = rateLfoRunning ? ModUnit::freeRateOffset(scale, raised) : zero;
      const V freeNext = ModUnit::freeNext(increment, freeRate, phase);
      const V offset = rateLfoRunning ? ModUnit::lockedRateOffset(tableSize, scale, raised) : zero;
      const V lockedNext = ModUnit::lockedNext(lockedPhase, offset);
      const V next = locked ? lockedNext : freeNext;
      phase = grp.runs(i, modRunning) ? next : phase;
      const V value = reader(phase);
      const V envelope = column<V>(modEnvelope, i);
      store<V>(pitchRows + i * kRow, modRunning ? pitchScale * (value * envelope) : zero);
    }
  }
  grp.keep(m.modPhase, phase);
}

// The Vco's step: the morph pattern reads the phase before it.
template <typename V>
inline void vcoPass(const ModulationGroup<V>& grp) {
  ModulationLanes& m = grp.m;
  const std::int32_t count = grp.count;
  const V zero = splat<V>(0.0);
  const auto keyboard = grp.flag(m.keyboard);
  const bool allKeyboard = all(keyboard);
  const V tuned = grp.value(m.tuned);
  const V up = grp.value(m.up);
  const V hz = grp.value(m.hz);
  const V perHz = grp.value(m.perHz);
  const double* const pitchRows = grp.pitch();
  double* const phases = grp.phases();
  const V start = grp.value(m.vcoPhase);
  V phase = start;
  bool done = false;
  if (grp.full && allKeyboard && inRange(phase)) {
    // A keyboard step is never negative (or is NaN, which stays in the phase): from a phase in
    // range only a sum of twice the limit or more would need the fold.
    V highest = zero;
    for (std::int32_t i = 0; i < count; ++i) {
      const V pitch = load<V>(pitchRows + i * kRow);
      store<V>(phases + i * kRow, phase);
      const V keyed = Vco::keyboardIncrement(tuned, up, perHz, pitch);
      const V sum = phase + keyed;
      highest = upper(highest, sum);
      phase = wrap(sum);
    }
    done = all(highest < splat<V>(2.0 * WaveBank::kWrapLimit)) && inRange(phase);
  }
  if (!done && grp.full && none(keyboard) && inRange(phase)) {
    // Fixed frequency on every lane: the step may run backward, so both ends of the sums are
    // kept; only a sum below 0 or of twice the limit or more would need the fold.
    V lowest = zero;
    V highest = zero;
    for (std::int32_t i = 0; i < count; ++i) {
      const V pitch = load<V>(pitchRows + i * kRow);
      store<V>(phases + i * kRow, phase);
      const V sum = phase + Vco::fixedIncrement(hz, perHz, pitch);
      lowest = lower(lowest, sum);
      highest = upper(highest, sum);
      phase = wrap(sum);
    }
    done = all(lowest >= zero) && all(highest < splat<V>(2.0 * WaveBank::kWrapLimit)) &&
           inRange(phase);
  }
  if (!done) {
    phase = start;
    for (std::int32_t i = 0; i < count; ++i) {
      const V pitch = load<V>(pitchRows + i * kRow);
      store<V>(phases + i * kRow, phase);
      const V keyed = Vco::keyboardIncrement(tuned, up, perHz, pitch);
      V increment = keyed;
      // Only a fixed-frequency lane needs the division.
      if (!allKeyboard) increment = keyboard ? keyed : Vco::fixedIncrement(hz, perHz, pitch);
      const V next = fold(wrap(phase + increment));
      phase = splat<V>(static_cast<double>(i)) < grp.length ? next : phase;
    }
  }
  grp.keep(m.vcoPhase, phase);
}

// The filter's cutoff input, with its oscillator's proportional modulation.
template <typename V>
inline void cutoffPass(const ModulationGroup<V>& grp) {
  ModulationLanes& m = grp.m;
  const std::int32_t count = grp.count;
  const auto at = grp.at;
  const auto modulated = grp.flag(m.cutoffModulated);
  const auto fromVelocity = grp.flag(m.fromVelocity);
  const V velocityCutoff = grp.value(m.velocityCutoff);
  const V cutoff = grp.value(m.cutoff);
  const V depth = grp.value(m.cutoffDepth);
  const auto locked = grp.flag(m.cutoffLfo.locked);
  const V lockedPhase = grp.value(m.cutoffLfo.lockedPhase);
  const V increment = grp.value(m.cutoffLfo.increment);
  const GroupRead<V> reader(m.cutoffLfo, grp.g);
  const double* const filterEnvelope = m.filterEnvelope[at].data();
  double* const cutoffInputs = grp.cutoffInputs();
  V phase = grp.value(m.cutoffLfoPhase);
  const auto fast = [&](auto velocityOnly, auto kind) {
    steadyRun(increment, phase, count, [&](std::int32_t i, V p) OMBREXA_EIGHT_LANE_INLINE {
      V c = velocityCutoff;
      if constexpr (!velocityOnly) {
        c = Filter::cutoffSource(fromVelocity, velocityCutoff,
                                 cutoff * column<V>(filterEnvelope, i));
      }
      const V value = reader.template as<kind()>(p);
      store<V>(cutoffInputs + i * kRow, Filter::sweep(true, value, depth, c));
    });
  };
  if (none(modulated)) {
    // No oscillator on any lane: its phase stands still and the sweep adds 0 to the source.
    const V zero = splat<V>(0.0);
    if (all(fromVelocity)) {
      for (std::int32_t i = 0; i < count; ++i)
        store<V>(cutoffInputs + i * kRow, zero + velocityCutoff);
    } else {
      for (std::int32_t i = 0; i < count; ++i) {
        const V c = Filter::cutoffSource(fromVelocity, velocityCutoff,
                                         cutoff * column<V>(filterEnvelope, i));
        store<V>(cutoffInputs + i * kRow, zero + c);
      }
    }
    return;
  }
  if (all(locked)) {
    // Tempo-locked on every lane: the phase is the locked one from the lane's first frame on
    // (the start where the oscillator does not run), and so is the value.
    phase = grp.runs(0, modulated) ? lockedPhase : phase;
    const V value = reader(phase);
    if (all(fromVelocity)) {
      // Every source the velocity's: with the value, the input is the same on every frame.
      const V input = Filter::sweep(modulated, value, depth, velocityCutoff);
      for (std::int32_t i = 0; i < count; ++i) store<V>(cutoffInputs + i * kRow, input);
    } else {
      for (std::int32_t i = 0; i < count; ++i) {
        const V c = Filter::cutoffSource(fromVelocity, velocityCutoff,
                                         cutoff * column<V>(filterEnvelope, i));
        store<V>(cutoffInputs + i * kRow, Filter::sweep(modulated, value, depth, c));
      }
    }
    grp.keep(m.cutoffLfoPhase, phase);
    return;
  }
  if (grp.full && all(modulated) && none(locked) && steadyFree(increment, phase)) {
    const bool velocityOnly = all(fromVelocity);
    reader.dispatch([&](auto kind) {
      velocityOnly ? fast(std::true_type{}, kind) : fast(std::false_type{}, kind);
    });
  } else {
    for (std::int32_t i = 0; i < count; ++i) {
      const V envelope = column<V>(filterEnvelope, i);
      const V c = Filter::cutoffSource(fromVelocity, velocityCutoff, cutoff * envelope);
      const V next = locked ? lockedPhase : fold(wrap(increment + phase));
      phase = grp.runs(i, modulated) ? next : phase;
      const V value = reader(phase);
      store<V>(cutoffInputs + i * kRow, Filter::sweep(modulated, value, depth, c));
    }
  }
  grp.keep(m.cutoffLfoPhase, phase);
}

// The modulation unit's pass and the Vco's in one loop, for a group where both would take their
// loops without selects and the unit reads a float shape, the held noise or silence: the pitch
// stays in a register, and the two phases are independent chains the processor overlaps. (With
// the rate oscillator's pass in the same loop, too much waits on each frame's first read for
// the next frames to start early: that was slower.) The unit runs free (kLocked false) or
// tempo-locked with its second oscillator on, as modPass's loops without selects run it; the
// Vco follows the keyboard (kKeyboard) or runs at its fixed frequency, as vcoPass's do. The
// phases are written back only if no step needed a fold; false leaves the phases for the
// passes, and the rows (the rate oscillator's values among them, now overwritten) for them to
// write again.
template <typename V, bool kRateOn, bool kLocked, bool kKeyboard, ReadKind kRead>
inline bool modVcoPasses(const ModulationGroup<V>& grp) {
  static_assert(kRateOn || !kLocked, "a locked unit without its second oscillator stands still");
  ModulationLanes& m = grp.m;
  const std::int32_t count = grp.count;
  const auto at = grp.at;
  const V zero = splat<V>(0.0);
  const V limit = splat<V>(WaveBank::kWrapLimit);
  const V scale = grp.value(m.rateLfoScale);
  const V increment = grp.value(m.mod.increment);
  const V lockedPhase = grp.value(m.mod.lockedPhase);
  const V tableSize = grp.value(m.modTableSize);
  const V pitchScale = grp.value(m.pitchScale);
  const V tuned = grp.value(m.tuned);
  const V up = grp.value(m.up);
  const V hz = grp.value(m.hz);
  const V perHz = grp.value(m.perHz);
  const GroupRead<V> reader(m.mod, grp.g);
  const double* const modEnvelope = m.modEnvelope[at].data();
  // Each frame reads its rate value and leaves the Vco phase in its place.
  double* const rows = grp.rateValues();
  V modPhase = grp.value(m.modPhase);
  V vcoPhase = grp.value(m.vcoPhase);
  V modLowest = zero;
  V modHighest = zero;
  auto modInside = zero == zero;
  V vcoLowest = zero;
  V vcoHighest = zero;
  // Frame i's unit: its phase from the rate value in row i, and the value it reads there.
  const auto unitValue = [&](std::int32_t i) {
    const double* const row = rows + i * kRow;
    if constexpr (kLocked) {
      modPhase = ModUnit::lockedSum(lockedPhase,
                                    ModUnit::lockedRateOffset(tableSize, scale, load<V>(row)));
      // lockedSum never gives a value below zero (it negates those), only NaN, which fails
      // this compare as well: the upper end alone tells whether the phase is in range.
      modInside = modInside & (modPhase < limit);
    } else {
      const V freeRate = kRateOn ? ModUnit::freeRateOffset(scale, load<V>(row)) : zero;
      const V modSum = ModUnit::freeSum(increment, freeRate, modPhase);
      modLowest = lower(modLowest, modSum);
      modHighest = upper(modHighest, modSum);
      modPhase = wrap(modSum);
    }
    return reader.template as<kRead>(modPhase);
  };
  // Frame i's Vco under the unit's value: row i takes the phase before the step.
  const auto vcoStep = [&](std::int32_t i, V value) {
    const V pitch = pitchScale * (value * column<V>(modEnvelope, i));
    store<V>(rows + i * kRow, vcoPhase);
    V vcoSum;
    if constexpr (kKeyboard) {
      vcoSum = vcoPhase + Vco::keyboardIncrement(tuned, up, perHz, pitch);
    } else {
      vcoSum = vcoPhase + Vco::fixedIncrement(hz, perHz, pitch);
      vcoLowest = lower(vcoLowest, vcoSum);
    }
    vcoHighest = upper(vcoHighest, vcoSum);
    vcoPhase = wrap(vcoSum);
  };
  // The unit runs two frames ahead of the Vco: a frame's read (point, table loads, widening)
  // is long, and with it written just before the Vco step that waits on it, the waiting steps
  // filled the scheduler and the next frames' reads could not start early. Each frame still
  // does its own operations; only their order between frames changes.
  if (count > 0) {
    V value = unitValue(0);
    if (count > 1) {
      V value1 = unitValue(1);
      for (std::int32_t i = 0; i + 2 < count; ++i) {
        const V next = unitValue(i + 2);
        vcoStep(i, value);
        value = value1;
        value1 = next;
      }
      vcoStep(count - 2, value);
      value = value1;
    }
    vcoStep(count - 1, value);
  }
  const V twiceLimit = splat<V>(2.0 * WaveBank::kWrapLimit);
  // A keyboard step is never negative (or is NaN, which stays in the phase), so only the fixed
  // frequency's sums need their lowest kept; the locked unit's phases were checked one by one.
  const bool modFits =
      kLocked ? all(modInside)
              : all(modLowest >= zero) && all(modHighest < twiceLimit) && inRange(modPhase);
  if (!(modFits && all(vcoLowest >= zero) && all(vcoHighest < twiceLimit) && inRange(vcoPhase))) {
    return false;
  }
  grp.keep(m.modPhase, modPhase);
  grp.keep(m.vcoPhase, vcoPhase);
  return true;
}

// Whether the group may take modVcoPasses: the unit runs whole on every lane, free from a phase
// in range with its second oscillator on every lane or on none, or tempo-locked with it on
// every lane; and every Vco follows the keyboard, or none does, from a phase in range. (The
// unit must also read with vector reads: its GroupRead's kind, taken only for such a group.)
template <typename V>
inline bool fitsModVcoPasses(const ModulationGroup<V>& grp) {
  const ModulationLanes& m = grp.m;
  const auto rateLfoRunning = grp.flag(m.rateLfoRunning);
  const auto locked = grp.flag(m.mod.locked);
  const auto keyboard = grp.flag(m.keyboard);
  const bool free = none(locked) && inRange(grp.value(m.modPhase)) &&
                    (all(rateLfoRunning) || none(rateLfoRunning));
  return grp.full && all(grp.flag(m.modRunning)) &&
         (free || (all(locked) && all(rateLfoRunning))) && (all(keyboard) || none(keyboard)) &&
         inRange(grp.value(m.vcoPhase));
}

// The joined loop for the group's settings (which fitsModVcoPasses accepted), each choice a
// compile-time constant.
template <typename V>
inline bool runModVcoPasses(const ModulationGroup<V>& grp, ReadKind read) {
  const ModulationLanes& m = grp.m;
  const bool rateOn = all(grp.flag(m.rateLfoRunning));
  const bool locked = all(grp.flag(m.mod.locked));
  const bool keyboard = all(grp.flag(m.keyboard));
  const auto withRead = [&](auto kRateOn, auto kLocked, auto kKeyboard) {
    return read == ReadKind::kShapes
               ? modVcoPasses<V, kRateOn(), kLocked(), kKeyboard(), ReadKind::kShapes>(grp)
               : modVcoPasses<V, kRateOn(), kLocked(), kKeyboard(), ReadKind::kHeldNoise>(grp);
  };
  const auto withVco = [&](auto kRateOn, auto kLocked) {
    return keyboard ? withRead(kRateOn, kLocked, std::true_type{})
                    : withRead(kRateOn, kLocked, std::false_type{});
  };
  if (locked) return withVco(std::true_type{}, std::true_type{});
  return rateOn ? withVco(std::true_type{}, std::false_type{})
                : withVco(std::false_type{}, std::false_type{});
}

// The kernel over a lane type V, a GCC vector of doubles; instantiated only in the file of its
// instruction set. Four passes over the chunk, each group of lanes after the other: the rate
// oscillator, the modulation unit, the Vco, the cutoff. A pass keeps its few settings in
// registers and carries only its own phase from frame to frame. Each pass decides at the
// group's start whether all its lanes take the same branches over the whole chunk (running,
// free, every frame) and then runs a loop without the selects of the other cases; anything
// else goes through the general loop, where every branch is a per-lane select.
template <typename V>
inline void runModulation(ModulationLanes& m, FilterLanes& out) {
  constexpr std::int32_t kWidth = widthOf<V>();
  for (std::int32_t g = 0; g < ModulationLanes::kLanes; g += kWidth) {
    const auto at = static_cast<std::size_t>(g);
    double longest = 0.0;
    for (std::int32_t k = g; k < g + kWidth; ++k) {
      const double n = m.frames[static_cast<std::size_t>(k)];
      if (n > longest) longest = n;
    }
    if (!(longest > 0.0)) continue;
    const auto count = static_cast<std::int32_t>(
        longest < ModulationLanes::kFrames ? longest
                                           : static_cast<double>(ModulationLanes::kFrames));
    const V length = load<V>(&m.frames[at]);
    const bool full = all(length >= splat<V>(static_cast<double>(count)));
    const ModulationGroup<V> grp{m, out, g, at, count, length, full};
    const V rateStart = grp.value(m.rateLfoPhase);
    rateLfoPass(grp);
    bool done = false;
    const ReadKind modRead = fitsModVcoPasses(grp) ? GroupRead<V>(m.mod, g).kind : ReadKind::kBank;
    if (modRead != ReadKind::kBank) {
      done = runModVcoPasses(grp, modRead);
      if (!done) {
        grp.keep(m.rateLfoPhase, rateStart);
        rateLfoPass(grp);
      }
    }
    if (!done) {
      modPass(grp);
      vcoPass(grp);
    }
    cutoffPass(grp);
  }
}

}  // namespace lanes
}  // namespace ombrexa
