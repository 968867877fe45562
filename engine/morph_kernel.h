// The morph kernel over the lanes of one instruction set: the crossfades, the reading of each
// step's waveform and the tempo-locked weights, written once for the two- and the four-lane
// kernels. Each kernel's file instantiates it over its own file-local instruction set type Set
// (internal linkage, so nothing of it is shared between the files), built on SetLanes for its
// vector types, which gives:
//   load(p, stride) and scatter(p, stride, v): kWidth samples `stride` apart;
//   points(phase): the bank's point of each phase in 32-bit lanes (the truncating conversion
//     of twice the phase, kept to 16 bits), widen(points) the same in 64-bit lanes, exact(wide)
//     their doubles;
//   toDouble(int32 lanes) and truncate(D): the conversions between the 32-bit lanes and D;
//   lastLane(int32 lanes): the last lane's integer;
//   table(source, points): a wavetable read lane by lane as the bank reads it;
//   shape(values, points), noise(values, index): a float shape's and a noise's value per lane;
//   wordsAt(samples, index): s[k] and s[k + 1] of each lane's sample k as one 32-bit word;
//   apart(phase, limit, points, lastInner): a phase the step would fold (at or beyond the wrap
//     limit, NaN or negative) or a point beyond lastInner.
// Every lane does exactly what MorphPattern::step does for its sample, in the same operations
// and order (the crossfade and the free weight are MorphPattern's own formulas).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "engine/lanes.h"
#include "engine/morph_lanes.h"

namespace ombrexa::morph {

// An instruction set's vector types by its width: D of kWidth doubles, Wide of kWidth 64-bit
// integers.
template <std::int32_t kLanes>
struct SetLanes;
template <>
struct SetLanes<2> {
  static constexpr std::int32_t kWidth = 2;
  using D = __m128d;
  using Wide = __m128i;
};
#if defined(__AVX2__)
template <>
struct SetLanes<4> {
  static constexpr std::int32_t kWidth = 4;
  using D = __m256d;
  using Wide = __m256i;
};
#endif

template <typename Set>
struct Kernel {
  static constexpr std::int32_t kWidth = Set::kWidth;
  using D = typename Set::D;

  // The group's phases, folded as the step folds them (most need nothing).
  static D phases(const double* p, std::ptrdiff_t stride) {
    D phase = stride == 1 ? lanes::load<D>(p) : Set::load(p, stride);
    if (!lanes::inRange(phase)) {
      alignas(32) double values[kWidth];
      lanes::store(values, phase);
      foldPhases(values, kWidth);
      phase = lanes::load<D>(values);
    }
    return phase;
  }

  // The group's results in place of its phases.
  static void store(double* p, std::ptrdiff_t stride, D v) {
    if (stride == 1) {
      lanes::store(p, v);
      return;
    }
    Set::scatter(p, stride, v);
  }

  // Each lane's sample number in its step, 0, 1, ... kWidth - 1, as doubles.
  static D offsets() {
    return lanes::gather<D>([](std::int32_t j) { return static_cast<double>(j); });
  }

  // A group's points: as 32-bit lanes, as 64-bit lanes and as doubles.
  struct Points {
    explicit Points(D phase)
        : narrow(Set::points(phase)), wide(Set::widen(narrow)), value(Set::exact(wide)) {}
    __m128i narrow;
    typename Set::Wide wide;
    D value;
  };

  // Each lane's value of one step's waveform at its phase.
  [[gnu::always_inline]] static D read(const Source& source, D phase, const Points& at) {
    const __m128i point = at.narrow;
    // Tests in the order of how often each kind is read, as the bank's own read does.
    if (source.kind == Source::kTable) return Set::table(source, at);
    if (source.kind == Source::kShape) return Set::shape(source.base, point);
    if (source.kind == Source::kSilent) return lanes::splat<D>(0.0);
    if (source.kind == Source::kWhite) return Set::noise(source.base, point);
    if (source.kind == Source::kHeld) {
      // Point 0 reads level 0, any other the level after its run's number.
      const __m128i level =
          _mm_add_epi32(_mm_add_epi32(_mm_srli_epi32(point, 10), _mm_set1_epi32(1)),
                        _mm_cmpeq_epi32(point, _mm_setzero_si128()));
      return Set::noise(source.base, level);
    }
    return lanes::gather<D>(
        [&](std::int32_t j) { return readPhase(*source.choice, lanes::lane(phase, j)); });
  }

  [[gnu::always_inline]] static void mix(const Source& a, const Source& b, D fraction, double* p,
                                         std::ptrdiff_t stride) {
    const D phase = phases(p, stride);
    const Points at(phase);
    const D first = read(a, phase, at);
    const D second = read(b, phase, at);
    store(p, stride, MorphPattern::crossfade(first, second, fraction));
  }

  // mix for the rare group a fast loop leaves, kept out of that loop's code.
  [[gnu::noinline]] static void mixApart(const Source& a, const Source& b, D fraction, double* p,
                                         std::ptrdiff_t stride) {
    mix(a, b, fraction, p, stride);
  }

  // A free group at step position `position` (its first sample's) between two step changes.
  [[gnu::always_inline]] static void crossfade(const Source& a, const Source& b, double position,
                                               double rate, double* p, std::ptrdiff_t stride) {
    // double(position + j) is position + j exactly.
    const D fraction =
        MorphPattern::freeFraction(lanes::splat<D>(position) + offsets(), lanes::splat<D>(rate));
    mix(a, b, fraction, p, stride);
  }

  // The first `first` (1 .. kWidth - 1) samples of a free group at step position `position`,
  // as crossfade gives them, for the samples short of a group before a step change or at the
  // chunk's end where the steps' kinds have no loop of their own: only those are read and
  // written (the other lanes take phase 0 and are thrown away).
  [[gnu::noinline]] static void crossfadeFirst(const Source& a, const Source& b, double position,
                                               double rate, double* p, std::ptrdiff_t stride,
                                               std::int32_t first) {
    alignas(32) double values[kWidth] = {};
    for (std::int32_t j = 0; j < first; ++j) values[j] = p[j * stride];
    const D fraction =
        MorphPattern::freeFraction(lanes::splat<D>(position) + offsets(), lanes::splat<D>(rate));
    const D phase = phases(values, 1);
    const Points at(phase);
    lanes::store(values, MorphPattern::crossfade(read(a, phase, at), read(b, phase, at), fraction));
    for (std::int32_t j = 0; j < first; ++j) p[j * stride] = values[j];
  }

  // Where each lane's point falls in a wavetable: the sample number and the interpolation
  // weight, as the bank's reading computes them.
  struct Place {
    __m128i index;
    D weight;
  };

  // n a power of two: the sample number is point >> log2 n, and l = point - k * n its low bits.
  static Place placeByShift(__m128i point, __m128i shift, __m128i mask, D step) {
    return {_mm_srl_epi32(point, shift), Set::toDouble(_mm_and_si128(point, mask)) * step};
  }

  // Any n: k is the truncated product with the quotient multiplier; l = point - k * n is exact
  // in doubles (both below 2^32), so its double is the bank's double(l).
  static Place placeByQuotient(D point, D quotient, D n, D step) {
    const __m128i k = Set::truncate(point * quotient);
    const D l = point - Set::toDouble(k) * n;
    return {k, l * step};
  }

  // (1 - weight) * s[k] + weight * s[k + 1], each sample as double(s) * (1 / 65536), with the
  // scaling taken once after the sum. A product with a power of two is exact wherever it stays
  // a normal number (or zero), so it commutes with every rounding in between: the weight and
  // 1 - weight lie in 0 .. 1 (l * 1 / n, l < n) and the samples are whole numbers of at most
  // 2^15, so each product and their sum is zero or far above the subnormal range, and
  // round(round(u * x) + round(v * y)) * 2^-16 is round(round(u * x * 2^-16) + round(v * y *
  // 2^-16)) to the bit, signed zeros included.
  static D interpolate(__m128i words, D weight) {
    const D here = Set::toDouble(_mm_srai_epi32(_mm_slli_epi32(words, 16), 16));
    const D after = Set::toDouble(_mm_srai_epi32(words, 16));
    return ((lanes::splat<D>(1.0) - weight) * here + weight * after) *
           lanes::splat<D>(1.0 / 65536.0);
  }

  // How a pair of wavetables is read: both with the same power-of-two n, both with the same n,
  // or each with its own.
  enum Pairing { kSameShift, kSameCount, kApart };

  // One wavetable's terms for the lanes' reading, taken once for a run: the shift and mask of
  // placeByShift, the quotient multiplier and points per sample of placeByQuotient, the
  // weight's step, and the samples.
  struct TableTerms {
    explicit TableTerms(const Source& source)
        : shift(_mm_cvtsi32_si128(source.shift)),
          mask(_mm_set1_epi32(source.pointsPerSample - 1)),
          step(lanes::splat<D>(source.step)),
          quotient(lanes::splat<D>(source.quotient)),
          count(lanes::splat<D>(source.pointsPerSampleValue)),
          samples(static_cast<const std::uint8_t*>(source.base)) {}
    Place byShift(__m128i point) const { return placeByShift(point, shift, mask, step); }
    Place byQuotient(D point) const { return placeByQuotient(point, quotient, count, step); }
    // The table's value at each lane's place.
    D at(const Place& place) const {
      return interpolate(Set::wordsAt(samples, place.index), place.weight);
    }
    __m128i shift;
    __m128i mask;
    D step;
    D quotient;
    D count;
    const std::uint8_t* samples;
  };

  // Groups of a walk between steps a and b. A group with a phase the step would fold, or a
  // point beyond lastInner (in a wavetable's tail), goes through mix; `both(point, x, y)` reads
  // the two steps' values of all others. `fractions(fraction)` gives each group's crossfade
  // weights in turn, or false to end the run there with that group unwritten. Both are taken
  // by value: a state of their own that no store to the samples can reach stays in registers.
  template <typename Both, typename Fractions>
  [[gnu::always_inline]] static void groupsRun(const Source& a, const Source& b, __m128i lastInner,
                                               Both both, Fractions fractions, double* p,
                                               std::ptrdiff_t stride, std::int32_t groups,
                                               std::int32_t tail = 0) {
    const D limit = lanes::splat<D>(WaveBank::kWrapLimit);
    for (double* const end = p + groups * kWidth * stride; p != end; p += kWidth * stride) {
      D fraction;
      if (!fractions(fraction)) return;
      const D phase = Set::load(p, stride);
      const __m128i point = Set::points(phase);
      if (Set::apart(phase, limit, point, lastInner)) [[unlikely]] {
        mixApart(a, b, fraction, p, stride);
        continue;
      }
      D x;
      D y;
      both(point, x, y);
      Set::scatter(p, stride, MorphPattern::crossfade(x, y, fraction));
    }
    if (tail <= 0) return;
    // The group after the run with only its first `tail` samples, as crossfadeFirst takes them.
    D fraction;
    if (!fractions(fraction)) return;
    alignas(32) double values[kWidth] = {};
    for (std::int32_t j = 0; j < tail; ++j) values[j] = p[j * stride];
    const D phase = lanes::load<D>(values);
    const __m128i point = Set::points(phase);
    if (Set::apart(phase, limit, point, lastInner)) {
      mixApart(a, b, fraction, values, 1);
    } else {
      D x;
      D y;
      both(point, x, y);
      lanes::store(values, MorphPattern::crossfade(x, y, fraction));
    }
    for (std::int32_t j = 0; j < tail; ++j) p[j * stride] = values[j];
  }

  // The last point both wavetables read without their tails.
  static __m128i tablesLastInner(const Source& a, const Source& b) {
    return _mm_set1_epi32((a.tailPoint < b.tailPoint ? a.tailPoint : b.tailPoint) - 1);
  }

  // groupsRun's reading of two wavetables, each group's places in the tables found once where
  // their spacings are the same.
  template <Pairing kPairing>
  static auto tablesBoth(const TableTerms& termsA, const TableTerms& termsB) {
    return [&termsA, &termsB](__m128i point, D& x, D& y) {
      Place first;
      Place second;
      if constexpr (kPairing == kSameShift) {
        first = termsA.byShift(point);
        second = first;
      } else {
        const D value = Set::toDouble(point);
        first = termsA.byQuotient(value);
        second = kPairing == kSameCount ? first : termsB.byQuotient(value);
      }
      x = termsA.at(first);
      y = termsB.at(second);
    };
  }

  // Groups of a walk between two wavetables through groupsRun. Not inlined where it is not, the
  // fractions' state stays in registers all the same (see groupsRun).
  template <Pairing kPairing, typename Fractions>
  static void tablesRun(const Source& a, const Source& b, Fractions fractions, double* p,
                        std::ptrdiff_t stride, std::int32_t groups, std::int32_t tail) {
    const TableTerms termsA(a);
    const TableTerms termsB(b);
    groupsRun(a, b, tablesLastInner(a, b), tablesBoth<kPairing>(termsA, termsB), fractions, p,
              stride, groups, tail);
  }

  // Runs `groups` groups of wavetable pairs through tablesRun, in the reading their spacings
  // allow.
  template <typename Fractions>
  static void tablePairs(const Source& a, const Source& b, Fractions fractions, double* p,
                         std::ptrdiff_t stride, std::int32_t groups, std::int32_t tail) {
    if (a.pointsPerSample != b.pointsPerSample) {
      tablesRun<kApart>(a, b, fractions, p, stride, groups, tail);
    } else if (a.shift >= 0) {
      tablesRun<kSameShift>(a, b, fractions, p, stride, groups, tail);
    } else {
      tablesRun<kSameCount>(a, b, fractions, p, stride, groups, tail);
    }
  }

  static bool bothTables(const Source& a, const Source& b) {
    return a.kind == Source::kTable && b.kind == Source::kTable;
  }

  // One step's waveform read with its kind known when the loop is compiled, for the runs of
  // groups whose two steps are not both wavetables. read(point) is what read gives for a
  // group whose phases need no fold; lastInner is the last point read without the table's
  // tail (every point for the kinds without one).
  struct TableByShift {
    explicit TableByShift(const Source& source) : terms(source), lastInner(source.tailPoint - 1) {}
    D read(__m128i point) const { return terms.at(terms.byShift(point)); }
    TableTerms terms;
    std::int32_t lastInner;
  };
  struct TableByQuotient {
    explicit TableByQuotient(const Source& source)
        : terms(source), lastInner(source.tailPoint - 1) {}
    D read(__m128i point) const { return terms.at(terms.byQuotient(Set::toDouble(point))); }
    TableTerms terms;
    std::int32_t lastInner;
  };
  // The shape's and the noises' readings hold their values' address itself, not the source's,
  // so that a loop keeps it in a register instead of loading it again for every group.
  struct ShapeReading {
    D read(__m128i point) const { return Set::shape(values, point); }
    const void* values;
    std::int32_t lastInner = WaveBank::kTableSize - 1;
  };
  struct SilentReading {
    D read(__m128i) const { return lanes::splat<D>(0.0); }
    std::int32_t lastInner = WaveBank::kTableSize - 1;
  };
  struct WhiteReading {
    D read(__m128i point) const { return Set::noise(values, point); }
    const void* values;
    std::int32_t lastInner = WaveBank::kTableSize - 1;
  };
  struct HeldReading {
    D read(__m128i point) const {
      // Point 0 reads level 0, any other the level after its run's number.
      const __m128i level =
          _mm_add_epi32(_mm_add_epi32(_mm_srli_epi32(point, 10), _mm_set1_epi32(1)),
                        _mm_cmpeq_epi32(point, _mm_setzero_si128()));
      return Set::noise(values, level);
    }
    const void* values;
    std::int32_t lastInner = WaveBank::kTableSize - 1;
  };

  // Calls `f` with the reading of `source`'s kind; false, without calling it, for kOther.
  template <typename F>
  [[gnu::always_inline]] static bool withReading(const Source& source, F f) {
    switch (source.kind) {
      case Source::kTable:
        if (source.shift >= 0) {
          f(TableByShift(source));
        } else {
          f(TableByQuotient(source));
        }
        return true;
      case Source::kShape: f(ShapeReading{source.base}); return true;
      case Source::kSilent: f(SilentReading{}); return true;
      case Source::kWhite: f(WhiteReading{source.base}); return true;
      case Source::kHeld: f(HeldReading{source.base}); return true;
      default: return false;
    }
  }

  // The last point both readings read without a wavetable's tail.
  template <typename ReadingA, typename ReadingB>
  static __m128i readingsLastInner(const ReadingA& readingA, const ReadingB& readingB) {
    return _mm_set1_epi32(readingA.lastInner < readingB.lastInner ? readingA.lastInner
                                                                  : readingB.lastInner);
  }

  // groupsRun's reading of two steps of the given readings, held by value so that a loop keeps
  // their terms in registers.
  template <typename ReadingA, typename ReadingB>
  static auto readingsBoth(const ReadingA readingA, const ReadingB readingB) {
    return [readingA, readingB](__m128i point, D& x, D& y) {
      x = readingA.read(point);
      y = readingB.read(point);
    };
  }

  // Groups of a walk between two steps of the given readings through groupsRun.
  template <typename ReadingA, typename ReadingB, typename Fractions>
  [[gnu::noinline]] static void readingsRun(const Source& a, const Source& b,
                                            const ReadingA readingA, const ReadingB readingB,
                                            Fractions fractions, double* p, std::ptrdiff_t stride,
                                            std::int32_t groups, std::int32_t tail) {
    groupsRun(a, b, readingsLastInner(readingA, readingB), readingsBoth(readingA, readingB),
              fractions, p, stride, groups, tail);
  }

  // `groups` groups of any pair of steps in the loop their kinds take: wavetable pairs through
  // tablePairs, other kinds through readingsRun; false, with nothing done, where a step is read
  // lane by lane through the bank (kOther), which the caller leaves to mix.
  template <typename Fractions>
  static bool pairs(const Source& a, const Source& b, Fractions fractions, double* p,
                    std::ptrdiff_t stride, std::int32_t groups, std::int32_t tail = 0) {
    if (bothTables(a, b)) {
      tablePairs(a, b, fractions, p, stride, groups, tail);
      return true;
    }
    if (a.kind == Source::kOther || b.kind == Source::kOther) return false;
    withReading(a, [&](const auto readingA) {
      withReading(b, [&](const auto readingB) {
        readingsRun(a, b, readingA, readingB, fractions, p, stride, groups, tail);
      });
    });
    return true;
  }

  // `groups` groups of a free walk between two step changes, from step position `position`,
  // then the first `tail` (0 .. kWidth - 1) samples of the group after them.
  static void freeRun(const Source& a, const Source& b, double position, double rate, double* p,
                      std::ptrdiff_t stride, std::int32_t groups, std::int32_t tail) {
    // The step positions of the group's lanes as doubles, exact while below 2^53.
    auto fractions = [r = lanes::splat<D>(rate),
                      at = lanes::splat<D>(position) + offsets()](D& fraction) mutable {
      fraction = MorphPattern::freeFraction(at, r);
      at = at + lanes::splat<D>(static_cast<double>(kWidth));
      return true;
    };
    if (pairs(a, b, fractions, p, stride, groups, tail)) return;
    for (std::int32_t g = 0; g < groups; ++g, p += kWidth * stride) {
      crossfade(a, b, position + kWidth * g, rate, p, stride);
    }
    if (tail > 0) crossfadeFirst(a, b, position + kWidth * groups, rate, p, stride, tail);
  }

  // The weights of groups that share one crossfade weight, for groupsRun.
  static auto steadyFractions(D fraction) {
    return [fraction](D& f) {
      f = fraction;
      return true;
    };
  }

  // Groups with one crossfade weight for all their lanes, in the loop their steps' kinds take
  // (pairs), or through mix.
  static void steadyRun(const Source& a, const Source& b, D fraction, double* p,
                        std::ptrdiff_t stride, std::int32_t groups) {
    if (pairs(a, b, steadyFractions(fraction), p, stride, groups)) return;
    for (std::int32_t g = 0; g < groups; ++g) mix(a, b, fraction, p + g * kWidth * stride, stride);
  }

  // Up to `groups` tempo-locked groups from sample counter `counter` on (none of them reaching
  // the division's length); the number done, ending before the first group a lane of which
  // leaves the lanes' conversions.
  //
  // The weight and the step position depend on the counter only through h, the truncated
  // hundredths of a beat, and h never falls as the counter rises: each rounded operation of
  // counter * bpm / samplesPerMinute * 100 keeps the order of its operand for a fixed other
  // operand, and so does the truncation. So all samples between two with the same h (and the
  // conversions in range, which then hold between them too) have that h's weight: at 120 bpm
  // and 44.1 kHz one h lasts 220 samples. Each run of groups sharing one h is found by a
  // search over its end, and takes one weight; a group across a change of h takes its own
  // lanes' weights.
  //
  // Two wavetables (lockedTables) and two steps whose kinds have readings (lockedReadings) take
  // a loop of their own for the pair, with the kinds' tests and the readings' terms taken once
  // for the call instead of once for each run of groups: at 120 bpm a chunk holds two or three
  // runs, one of them the single group across a change of h.
  [[gnu::noinline]] static std::int32_t lockedRun(const Source& a, const Source& b,
                                                  const MorphPattern::Settings& settings,
                                                  std::int32_t counter, double* p,
                                                  std::ptrdiff_t stride, std::int32_t groups,
                                                  std::int32_t& position) {
    if (bothTables(a, b)) {
      if (a.pointsPerSample != b.pointsPerSample) {
        return lockedTables<kApart>(a, b, settings, counter, p, stride, groups, position);
      }
      if (a.shift >= 0) {
        return lockedTables<kSameShift>(a, b, settings, counter, p, stride, groups, position);
      }
      return lockedTables<kSameCount>(a, b, settings, counter, p, stride, groups, position);
    }
    if (a.kind != Source::kOther && b.kind != Source::kOther) {
      std::int32_t done = 0;
      withReading(a, [&](const auto readingA) {
        withReading(b, [&](const auto readingB) {
          done = lockedReadings(a, b, readingA, readingB, settings, counter, p, stride, groups,
                                position);
        });
      });
      return done;
    }
    return lockedRuns(settings, counter, groups, position,
                      [&](D fraction, std::int32_t done, std::int32_t run) {
                        steadyRun(a, b, fraction, p + done * kWidth * stride, stride, run);
                      });
  }

  // lockedRun over two wavetables in the reading their spacings allow, their groups' loop
  // inlined into the walk over the runs.
  template <Pairing kPairing>
  [[gnu::noinline]] static std::int32_t lockedTables(const Source& a, const Source& b,
                                                     const MorphPattern::Settings& settings,
                                                     std::int32_t counter, double* p,
                                                     std::ptrdiff_t stride, std::int32_t groups,
                                                     std::int32_t& position) {
    const __m128i lastInner = tablesLastInner(a, b);
    const TableTerms termsA(a);
    const TableTerms termsB(b);
    const auto both = tablesBoth<kPairing>(termsA, termsB);
    return lockedRuns(settings, counter, groups, position,
                      [&](D fraction, std::int32_t done, std::int32_t run) {
                        groupsRun(a, b, lastInner, both, steadyFractions(fraction),
                                  p + done * kWidth * stride, stride, run);
                      });
  }

  // lockedRun over two steps of the given readings, their groups' loop inlined into the walk
  // over the runs.
  template <typename ReadingA, typename ReadingB>
  [[gnu::noinline]] static std::int32_t lockedReadings(
      const Source& a, const Source& b, const ReadingA readingA, const ReadingB readingB,
      const MorphPattern::Settings& settings, std::int32_t counter, double* p,
      std::ptrdiff_t stride, std::int32_t groups, std::int32_t& position) {
    const __m128i lastInner = readingsLastInner(readingA, readingB);
    const auto both = readingsBoth(readingA, readingB);
    return lockedRuns(settings, counter, groups, position,
                      [&](D fraction, std::int32_t done, std::int32_t run) {
                        groupsRun(a, b, lastInner, both, steadyFractions(fraction),
                                  p + done * kWidth * stride, stride, run);
                      });
  }

  // The runs of groups sharing one h, from sample counter `counter` on (see lockedRun): each
  // run of `run` groups from group `done` on goes to steady(fraction, done, run); the number
  // of groups done.
  template <typename Steady>
  [[gnu::always_inline]] static std::int32_t lockedRuns(const MorphPattern::Settings& settings,
                                                        std::int32_t counter, std::int32_t groups,
                                                        std::int32_t& position, Steady steady) {
    const LockedTerms terms(settings);
    std::int32_t done = 0;
    while (done < groups) {
      const std::int32_t first = counter + kWidth * done;
      D fraction;
      D h;
      if (!lockedFraction(terms, first, fraction, position, h)) break;
      const double start = lanes::lane(h, 0);
      // The sample `last` has the first sample's h, with its conversions in range.
      const auto same = [&terms, start](std::int32_t last) {
        D at;
        return lockedHundredths(terms, lanes::splat<D>(static_cast<double>(last)), at) &&
               lanes::lane(at, 0) == start;
      };
      // The whole groups from `first` whose last samples share its h: at least this group
      // where all its lanes do (the search's invariant: `low` groups share it, `high` + 1 not,
      // or `high` is all that are left). The probes at the groups the tempo puts before h + 1
      // and one more settle almost every run; the search takes what they leave.
      const auto share = [&](std::int32_t g) { return g == 0 || same(first + kWidth * g - 1); };
      std::int32_t low = 0;
      std::int32_t high = groups - done;
      const std::int32_t guess = terms.groupsBefore(start + 1.0, first, high);
      if (share(guess)) {
        low = guess;
        if (guess < high) {
          if (share(guess + 1)) {
            low = guess + 1;
          } else {
            high = guess;
          }
        }
      } else {
        high = guess - 1;
      }
      while (low < high) {
        const std::int32_t middle = low + (high - low + 1) / 2;
        if (share(middle)) {
          low = middle;
        } else {
          high = middle - 1;
        }
      }
      // A group across a change of h keeps its lanes' own weights; in a run sharing one h
      // every lane has the same weight.
      const std::int32_t run = low > 0 ? low : 1;
      steady(fraction, done, run);
      done += run;
    }
    return done;
  }

  // The division's terms in every lane, taken once for a run (a copy no store to the samples
  // can reach).
  struct LockedTerms {
    explicit LockedTerms(const MorphPattern::Settings& settings)
        : bpm(lanes::splat<D>(settings.bpm)),
          samplesPerMinute(lanes::splat<D>(settings.samplesPerMinute)),
          modulus(lanes::splat<D>(static_cast<double>(settings.divisionModulus))),
          hundredths(lanes::splat<D>(settings.divisionHundredths)),
          samplesPerHundredth(settings.samplesPerMinute / (settings.bpm * 100.0)) {}
    // How many whole groups from sample `first` on end before the first sample that reaches
    // `hundredth`, within 0 .. most, as the tempo puts it: a guess for the search, which checks
    // it (the samples before are those below x = hundredth * samples per hundredth).
    std::int32_t groupsBefore(double hundredth, std::int32_t first, std::int32_t most) const {
      const double groups =
          (std::ceil(hundredth * samplesPerHundredth) - static_cast<double>(first)) / kWidth;
      if (!(groups > 0.0)) return 0;
      return groups < static_cast<double>(most) ? static_cast<std::int32_t>(groups) : most;
    }
    D bpm;
    D samplesPerMinute;
    D modulus;
    D hundredths;
    double samplesPerHundredth;
  };

  // The truncated hundredths of a beat h at each lane's sample counter x, and whether every
  // lane's product lies in the range in which the truncating instruction is truncToInt32.
  static bool lockedHundredths(const LockedTerms& terms, D x, D& h) {
    const D beats = x * terms.bpm / terms.samplesPerMinute;
    const D scaled = beats * lanes::splat<D>(100.0);
    h = Set::toDouble(Set::truncate(scaled));
    return lanes::all((scaled > lanes::splat<D>(-2147483648.0)) &
                      (scaled < lanes::splat<D>(2147483647.0)));
  }

  // The crossfade weights of the tempo-locked group from sample counter `counter` on, its
  // lanes' h, and the step position its last sample leaves; false, with none set, where a
  // lane's conversion leaves the range in which the truncating instruction is truncToInt32, or
  // its step position is negative. The remainder by the division's modulus is taken in
  // doubles: for |h| < 2^53 the truncated quotient of double(h) / double(m) is h / m exactly.
  static bool lockedFraction(const LockedTerms& terms, std::int32_t counter, D& fraction,
                             std::int32_t& position, D& h) {
    D counted;
    if (!lockedHundredths(terms, lanes::splat<D>(static_cast<double>(counter)) + offsets(),
                          counted)) {
      return false;
    }
    const D m = terms.modulus;
    const D q = Set::toDouble(Set::truncate(counted / m));
    const D hundredths = counted - q * m;
    const D target = hundredths * lanes::splat<D>(WaveBank::kTableSize) / terms.hundredths;
    if (!lanes::all((target >= lanes::splat<D>(0.0)) & (target < lanes::splat<D>(2147483647.0))))
      return false;
    const __m128i positions = Set::truncate(target);
    // A position of 0 or more: its remainder by 65536 is its low 16 bits.
    fraction = Set::toDouble(_mm_and_si128(positions, _mm_set1_epi32(0xFFFF))) *
               lanes::splat<D>(1.0 / WaveBank::kTableSize);
    position = Set::lastLane(positions);
    h = counted;
    return true;
  }

  // A group of a one-step pattern.
  [[gnu::always_inline]] static void single(const Source& a, double* p, std::ptrdiff_t stride) {
    const D phase = phases(p, stride);
    store(p, stride, read(a, phase, Points(phase)));
  }

  // single for the rare group tableSingles leaves, kept out of that loop's code.
  [[gnu::noinline]] static void singleApart(const Source& a, double* p, std::ptrdiff_t stride) {
    single(a, p, stride);
  }

  // Groups of a one-step pattern over a wavetable, read as tablesRun reads a pair (a phase the
  // step would fold, or a point in the table's tail, goes through single).
  template <Pairing kPairing>
  static void tableSinglesRun(const Source& a, double* p, std::ptrdiff_t stride,
                              std::int32_t groups) {
    const __m128i lastInner = _mm_set1_epi32(a.tailPoint - 1);
    const D limit = lanes::splat<D>(WaveBank::kWrapLimit);
    const TableTerms terms(a);
    for (double* const end = p + groups * kWidth * stride; p != end; p += kWidth * stride) {
      const D phase = Set::load(p, stride);
      const __m128i point = Set::points(phase);
      if (Set::apart(phase, limit, point, lastInner)) [[unlikely]] {
        singleApart(a, p, stride);
        continue;
      }
      const Place at =
          kPairing == kSameShift ? terms.byShift(point) : terms.byQuotient(Set::toDouble(point));
      Set::scatter(p, stride, terms.at(at));
    }
  }

  // `groups` groups of a one-step pattern: a wavetable in the reading its spacing allows,
  // anything else through single.
  static void singles(const Source& a, double* p, std::ptrdiff_t stride, std::int32_t groups) {
    if (a.kind == Source::kTable) {
      if (a.shift >= 0) {
        tableSinglesRun<kSameShift>(a, p, stride, groups);
      } else {
        tableSinglesRun<kSameCount>(a, p, stride, groups);
      }
      return;
    }
    for (std::int32_t g = 0; g < groups; ++g) single(a, p + g * kWidth * stride, stride);
  }
};

}  // namespace ombrexa::morph
