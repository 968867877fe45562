// The morph pattern of one half over a chunk of phases at once. Between two step changes the
// walk only counts its step position up by one per sample, so a kernel can take two or four
// consecutive samples side by side: each lane does exactly what MorphPattern::step does for its
// sample, in the same operations and order. Samples the lanes cannot take as a group (a step
// change among them, a counter at the top of its range, a value beyond what a lane converts
// exactly, an odd setting) go through MorphPattern::step itself, so every result and the final
// walk are those of the plain loop over step.
#pragma once

#include <cfloat>
#include <cstddef>
#include <cstdint>

#include "engine/morph_pattern.h"

namespace ombrexa {

// Audio thread. `frames` samples of MorphPattern::step(settings, walk, phase), in order, for the
// phases data[0], data[stride], data[2 * stride], ...: each result replaces its phase in data.
// The walk ends as the step loop leaves it.
using MorphRun = void (*)(const MorphPattern::Settings& settings, MorphPattern::Walk& walk,
                          double* data, std::ptrdiff_t stride, std::int32_t frames);
// The kernels, one per instruction set, each in its own file compiled for its set: SSE2 (two
// samples at a time, every x86-64 processor) and AVX2 (four, only where the processor has it).
void runMorphSse2(const MorphPattern::Settings&, MorphPattern::Walk&, double*, std::ptrdiff_t,
                  std::int32_t);
void runMorphAvx2(const MorphPattern::Settings&, MorphPattern::Walk&, double*, std::ptrdiff_t,
                  std::int32_t);

namespace morph {

// One step's waveform as the lanes read it.
struct Source {
  // kOther: each lane reads through WaveBank::read (a wavetable of fewer than two samples, or
  // one whose reciprocal is not ceil(2^32 / n)).
  enum Kind : std::uint8_t { kSilent, kShape, kWhite, kHeld, kTable, kOther };
  Kind kind = kSilent;
  // Floats of a shape, doubles of a noise, or a wavetable's 16-bit samples.
  const void* base = nullptr;
  const WaveBank::Choice* choice = nullptr;
  // A wavetable's sample count, points per sample and 1 / that, and the two 32-bit halves of
  // its reciprocal (the high half is 0 or 1: the reciprocal is at most 2^32).
  std::int32_t count = 0;
  std::int32_t pointsPerSample = 1;
  double pointsPerSampleValue = 1.0;
  double step = 1.0;
  std::uint32_t reciprocalLow = 0;
  std::uint32_t reciprocalHigh = 0;
  // A multiplier whose product with any point, truncated, is the point's sample number (see
  // quotientMultiplier); and log2 of the points per sample where that is a power of two, so that
  // the sample number and the point within the sample are one shift and one mask (else -1).
  double quotient = 1.0;
  std::int32_t shift = -1;
  // The first point whose sample has no sample after it: from there on a read takes the
  // table's tail, which the lanes leave to the bank's own reading.
  std::int32_t tailPoint = 0;
};

// The scalar pieces both kernels share. They live in morph_lanes.cpp, compiled for the baseline
// instruction set, so the AVX2 file emits no copy of a shared inline function that another file
// could end up calling on a processor without AVX2.
// Step `k` (0..7) of the settings.
Source sourceOf(const MorphPattern::Settings& settings, std::int32_t k);
// MorphPattern::step over frames [from, to).
void stepFrames(const MorphPattern::Settings& settings, MorphPattern::Walk& walk, double* data,
                std::ptrdiff_t stride, std::int32_t from, std::int32_t to);
// The number of samples, at most `limit`, that a free walk at step position `position` and rate
// `rate` (0 or more, finite) takes before the one that changes step or finds the position at the
// top of its range: exactly the samples that pass the step's own test, double(p + 1) * rate <
// kTableSize with p + 1 in range, for their position p before the sample.
std::int32_t freeFrames(std::int32_t position, double rate, std::int32_t limit);
// The double just above the nearest double of 1 / n, for n from 1 to 65536. For every point p below
// 2^16 the product p * q, rounded, truncates to p / n: the exact product is at least p / n, and for
// p = kn + n - 1 it stays below k + 1 by nearly 1 / n (q exceeds 1 / n by less than
// 2^-51 / n), far more than rounding moves a value below 2^16.
double quotientMultiplier(std::int32_t n);
// foldPhase on each of `count` phases.
void foldPhases(double* phases, std::int32_t count);
// WaveBank::read of a folded phase, and a wavetable's value at a point.
double readPhase(const WaveBank::Choice& choice, double phase);
double tableAt(const WaveBank::Choice& choice, std::uint32_t point);

// The counter after `n` (0 or more) saturating increments. A template over the kernel's type
// only so that each kernel's file keeps its own copy.
template <typename L>
inline std::int32_t countUp(std::int32_t counter, std::int32_t n) {
  const std::int64_t sum = std::int64_t{counter} + n;
  return sum < INT32_MAX ? static_cast<std::int32_t>(sum) : INT32_MAX;
}

// The walk over a chunk with the lanes of L: L::kWidth samples per group, L::freeRun(a, b,
// position, rate, phases, stride, groups, n) for groups of a free walk between two steps and
// the first n (fewer than L::kWidth) samples of the group after them,
// L::crossfade(a, b, position, rate, phases, stride) for one such group,
// L::lockedRun(a, b, settings, counter, phases, stride, groups, position) for groups of a
// tempo-locked one (the number it took: it leaves the rest from the first group a lane of which
// it cannot convert to the step), L::singles(a, phases, stride, groups) for groups of a
// one-step pattern. A template over the kernel's own (file-local) type,
// so each kernel gets its own copy compiled for its instruction set.
template <typename L>
inline void run(const MorphPattern::Settings& settings, MorphPattern::Walk& walk, double* data,
                std::ptrdiff_t stride, std::int32_t frames) {
  constexpr std::int32_t kWidth = L::kWidth;
  if (frames <= 0) return;
  const std::int32_t count = settings.count;
  std::int32_t i = 0;
  if (count <= 0) {
    // Silence: the phase is folded and thrown away.
    for (; i < frames; ++i) data[i * stride] = 0.0;
    walk.sampleCounter = countUp<L>(walk.sampleCounter, frames);
    return;
  }
  if (count == 1) {
    const Source only = sourceOf(settings, 0);
    const std::int32_t groups = frames / kWidth;
    L::singles(only, data, stride, groups);
    i = groups * kWidth;
    walk.sampleCounter = countUp<L>(walk.sampleCounter, i);
    stepFrames(settings, walk, data, stride, i, frames);
    return;
  }
  const bool free = !settings.locked;
  const double rate = settings.rate;
  // A rate whose products are not ordered with the position (negative, infinite, NaN), a
  // division without a positive modulus and a count beyond the steps stay on the plain step.
  const bool lanes =
      count <= MorphPattern::kStepCount &&
      (free ? rate >= 0.0 && rate <= DBL_MAX : !settings.counting || settings.divisionModulus >= 1);
  if (!lanes) {
    stepFrames(settings, walk, data, stride, 0, frames);
    return;
  }
  // The sources of the pair of steps last run, and their steps (none yet).
  Source a;
  Source b;
  std::int32_t firstStep = -1;
  std::int32_t secondStep = -1;
  while (i < frames) {
    if (walk.currentStep > count - 1) walk.currentStep = count - 1;
    const std::int32_t current = walk.currentStep;
    // A free walk takes the chunk's last samples short of a group in the lanes too.
    if (current < 0 || (frames - i < kWidth && !free)) {
      stepFrames(settings, walk, data, stride, i, i + 1);
      ++i;
      continue;
    }
    // The next step as every sample between step changes picks it. A walk forward enters the
    // step that was its next one, so the new pair's first source is mostly the last pair's
    // second, already taken.
    const std::int32_t next = MorphPattern::nextStepOf(settings, walk, current, count);
    if (current != firstStep) {
      if (current == secondStep) {
        a = b;
      } else {
        a = sourceOf(settings, current);
      }
      firstStep = current;
    }
    if (next != secondStep) {
      b = next == firstStep ? a : sourceOf(settings, next);
      secondStep = next;
    }
    const std::int32_t start = i;
    if (free) {
      // The samples up to the step change are counted once: whole groups of them run in the
      // lanes with no test of their own, the rest and the change itself through the step. (The
      // product of a smaller position is never larger, so each of those samples has a crossfade
      // weight below 1, which the step's limit leaves as it is.)
      const std::int32_t calm = freeFrames(walk.stepPosition, rate, frames - i);
      const std::int32_t groups = calm / kWidth;
      // The few samples left before the change or the chunk's end, short of a group, run in
      // the lanes too, the lanes from there on neither read nor written.
      const std::int32_t left = calm - groups * kWidth;
      L::freeRun(a, b, static_cast<double>(walk.stepPosition), rate, data + i * stride, stride,
                 groups, left);
      walk.stepPosition += calm;
      i += calm;
      walk.sampleCounter = countUp<L>(walk.sampleCounter, i - start);
      if (i > start) walk.nextStep = next;
      const std::int32_t to = start + calm + 1;
      stepFrames(settings, walk, data, stride, i, to < frames ? to : frames);
      i = to < frames ? to : frames;
      continue;
    } else if (settings.counting) {
      // Tempo-locked: a group goes side by side when none of its counters reaches the division's
      // length (so no step change, and no counter reaches the top of its range either) and each
      // lane's terms convert exactly.
      // Group g goes when counter + kWidth * g + kWidth - 1 < length: room / kWidth groups.
      const std::int64_t room = std::int64_t{settings.divisionLength} - walk.sampleCounter;
      std::int64_t groups = room > 0 ? room / kWidth : 0;
      if (groups > (frames - i) / kWidth) groups = (frames - i) / kWidth;
      std::int32_t position = walk.stepPosition;
      const std::int32_t done = L::lockedRun(a, b, settings, walk.sampleCounter, data + i * stride,
                                             stride, static_cast<std::int32_t>(groups), position);
      walk.sampleCounter += done * kWidth;
      walk.stepPosition = position;
      i += done * kWidth;
    } else {
      // Locked without a usable tempo: the walk holds still on its step, weight 0, no count.
      for (; i + kWidth <= frames; i += kWidth) {
        L::crossfade(a, b, 0.0, 0.0, data + i * stride, stride);
      }
    }
    if (i > start) walk.nextStep = next;
    if (i < frames) {
      stepFrames(settings, walk, data, stride, i, i + 1);
      ++i;
    }
  }
}

}  // namespace morph
}  // namespace ombrexa
