// The morph pattern of one half over a chunk of 256 phases laid out as the instrument keeps
// them (one frame every 16 doubles): the plain loop over MorphPattern::step against the SSE2 and
// AVX2 kernels, in nanoseconds per sample. The walk runs free through four wavetables at speed
// 0.3 (a step change every 874 samples), the instrument's common case; a second set reads basic
// shapes and noise, a third walks the wavetables locked to a tempo of 120 (division "4/1"), and
// two more walk wavetables and shapes in turn (each step change a pair of a wavetable and a
// shape or noise), free and locked; the last walks the wavetables free at speed 0.88 (a step
// change every 298 samples, as drawn patches walk: most chunks hold one).
// Each iteration first copies the chunk's 256 phases in from a precomputed run (the same small
// cost for all three, measured alone as PhasesOnly).
//   bench/bench_morph_lanes_bench --benchmark_filter='BM_Morph[A-Za-z0-9]*/'
// The "Counted" variants run exactly 1000 chunks (256000 samples), so that callgrind's count of
// the run function divides into instructions per sample, for example the AVX2 wavetable case:
//   valgrind --tool=callgrind --toggle-collect='ombrexa::runMorphAvx2*'
//       bench/bench_morph_lanes_bench --benchmark_filter='Avx2Counted/case:0/'
// (runMorphSse2 with Sse2Counted, '*stepLoop*' with StepLoopCounted; case:1 shapes, case:2
// tempo-locked, case:3 wavetables and shapes, case:4 the same locked, case:5 the fast walk).
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

#include "engine/morph_lanes.h"
#include "engine/random.h"
#include "platform/resources.h"

namespace ombrexa {
namespace {

constexpr std::int32_t kFrames = 256;
constexpr std::ptrdiff_t kStride = 16;
constexpr std::size_t kChunks = 64;
constexpr double kIncrement = 440.0 * 65536.0 / 44100.0;

const WaveBank& bank() {
  static const WaveBank instance([](int id) { return platform::findResource("RAW", id); }, 1u);
  return instance;
}

enum Case : std::int64_t { kWavetables, kShapes, kLocked, kMixed, kMixedLocked, kFast };

MorphPattern::Settings settingsFor(std::int64_t which) {
  Random random;
  MorphPattern pattern(bank(), random, 1u);
  // Wavetables 12, 57, 101, 160; or sine, triangle, falling saw, noise; or wavetable 12, sine,
  // wavetable 101, noise.
  const std::array<std::int32_t, 4> tables{20, 65, 109, 168};
  const std::array<std::int32_t, 4> shapes{1, 3, 5, 7};
  const std::array<std::int32_t, 4> mixed{20, 1, 109, 7};
  const auto& choices = which == kShapes                           ? shapes
                        : which == kMixed || which == kMixedLocked ? mixed
                                                                   : tables;
  for (std::int32_t k = 0; k < MorphPattern::kStepCount; ++k) {
    pattern.setStep(k, k < 4 ? (choices[static_cast<std::size_t>(k)] + 0.5) / 207.0 : 0.0);
  }
  pattern.setSpeed(which == kFast ? 0.88 : 0.3);
  pattern.setSync(which == kLocked || which == kMixedLocked ? 1.0 : 0.0);
  pattern.setTempo(120.0);
  pattern.setSampleRate(44100.0);
  return pattern.prepare();
}

void stepLoop(const MorphPattern::Settings& settings, MorphPattern::Walk& walk, double* data,
              std::ptrdiff_t stride, std::int32_t frames) {
  for (std::int32_t i = 0; i < frames; ++i) {
    data[i * stride] = MorphPattern::step(settings, walk, data[i * stride]);
  }
}

void runChunks(benchmark::State& state, MorphRun run) {
  const MorphPattern::Settings settings = settingsFor(state.range(0));
  MorphPattern::Walk walk;
  std::vector<double> data(kFrames * kStride, 0.0);
  // 64 chunks of an oscillator's phases, computed ahead and played in a loop.
  std::vector<double> phases(kFrames * kChunks);
  double phase = 0.0;
  for (double& p : phases) {
    p = phase;
    phase = WaveBank::wrapPhase(phase + kIncrement);
  }
  std::size_t chunk = 0;
  for (auto _ : state) {
    const double* from = phases.data() + chunk * kFrames;
    for (std::size_t i = 0; i < kFrames; ++i) data[i * kStride] = from[i];
    chunk = (chunk + 1) % kChunks;
    run(settings, walk, data.data(), kStride, kFrames);
    benchmark::DoNotOptimize(data.data());
    benchmark::ClobberMemory();
  }
  // Seconds per sample, shown with its prefix (n for nanoseconds).
  state.counters["per_sample"] = benchmark::Counter(
      kFrames, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Writing the phases back alone: the floor of the three.
void noRun(const MorphPattern::Settings&, MorphPattern::Walk&, double*, std::ptrdiff_t,
           std::int32_t) {}

void BM_MorphPhasesOnly(benchmark::State& state) { runChunks(state, &noRun); }
void BM_MorphStepLoop(benchmark::State& state) { runChunks(state, &stepLoop); }
void BM_MorphSse2(benchmark::State& state) { runChunks(state, &runMorphSse2); }
void BM_MorphAvx2(benchmark::State& state) {
  __builtin_cpu_init();
  if (!__builtin_cpu_supports("avx2")) {
    state.SkipWithError("no AVX2 on this processor");
    return;
  }
  runChunks(state, &runMorphAvx2);
}

void cases(benchmark::internal::Benchmark* b) {
  b->ArgName("case")
      ->Arg(kWavetables)
      ->Arg(kShapes)
      ->Arg(kLocked)
      ->Arg(kMixed)
      ->Arg(kMixedLocked)
      ->Arg(kFast);
}
BENCHMARK(BM_MorphPhasesOnly)->Arg(0);
BENCHMARK(BM_MorphStepLoop)->Apply(cases);
BENCHMARK(BM_MorphSse2)->Apply(cases);
BENCHMARK(BM_MorphAvx2)->Apply(cases);

// The same runs, exactly kCountedChunks chunks each, for callgrind: the instructions of the run
// function over kCountedChunks * 256 are its instructions per sample (command in the header).
constexpr benchmark::IterationCount kCountedChunks = 1000;
void countedCases(benchmark::internal::Benchmark* b) {
  b->Apply(cases)->Iterations(kCountedChunks);
}
void BM_MorphStepLoopCounted(benchmark::State& state) { runChunks(state, &stepLoop); }
void BM_MorphSse2Counted(benchmark::State& state) { runChunks(state, &runMorphSse2); }
void BM_MorphAvx2Counted(benchmark::State& state) { BM_MorphAvx2(state); }
BENCHMARK(BM_MorphStepLoopCounted)->Apply(countedCases);
BENCHMARK(BM_MorphSse2Counted)->Apply(countedCases);
BENCHMARK(BM_MorphAvx2Counted)->Apply(countedCases);

}  // namespace
}  // namespace ombrexa
