// The chunk kernels alone: all sixteen halves over one chunk of 256 frames, in nanoseconds per
// chunk (divide by 4096 for one half's sample): the filters with each instruction set's
// kernel, with moving and with held cutoff inputs and for a chord of three voices, and the pitch
// and cutoff modulation with every source running, likewise, in the settings of
// kModulationCases (the argument "case" is its index): every lane free-running (the loops
// without selects), every fourth lane's pitch oscillator locked to the tempo (the general loops
// for those groups' unit passes), every unit locked with its second oscillator running, the
// held noise on every oscillator, fixed frequencies, the cutoffs from the velocity, and every
// unit locked over fixed frequencies (the joined loop the drawn patches take most). The
// modulation also with the eight-lane kernel, where the processor has AVX-512.
//       bench/bench_lanes_bench
// Instructions per chunk: callgrind collecting inside the kernel only, divided by its calls,
//       valgrind --tool=callgrind --toggle-collect='ombrexa::runModulationLanesAvx2*'
//           bench/bench_lanes_bench --benchmark_filter='ModulationLanesAvx2/case:0'
#include <benchmark/benchmark.h>

#include <iterator>
#include <memory>

#include "engine/filter_lanes.h"
#include "engine/modulation_lanes.h"
#include "engine/morph_pattern.h"
#include "engine/random.h"
#include "engine/wave_bank.h"

namespace ombrexa {
namespace {

// Each lane's cutoff input moves a little every frame (a modulated cutoff), or with `held`
// holds its own value over the chunk (an unmodulated one).
void fillFilterInputs(FilterLanes& lanes, bool held) {
  for (std::int32_t i = 0; i < FilterLanes::kFrames; ++i) {
    for (std::int32_t k = 0; k < FilterLanes::kLanes; ++k) {
      lanes.signal[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)] =
          ((i * 7 + k * 13) % 97) / 48.5 - 1.0;
      lanes.cutoff[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)] =
          0.05 + 0.01 * k + (held ? 0.0 : 0.0001 * i);
    }
  }
  lanes.frames.fill(static_cast<double>(FilterLanes::kFrames));
}

// The AVX2 benchmarks skip where the processor has no AVX2.
bool skippedWithoutAvx2(benchmark::State& state) {
  if (__builtin_cpu_supports("avx2")) return false;
  state.SkipWithError("no AVX2");
  return true;
}

// The AVX-512 benchmarks skip where the processor lacks a set the eight-lane kernel is built
// for.
bool skippedWithoutAvx512(benchmark::State& state) {
  if (widestKernelSet() == KernelSet::kAvx512) return false;
  state.SkipWithError("no AVX-512");
  return true;
}

// Times `run` over `lanes`, their inputs restored before every run.
void timeFilters(benchmark::State& state, FilterLanesRun run, FilterLanes& lanes) {
  const FilterLanes input = lanes;
  for (auto _ : state) {
    // A run leaves its outputs in the signal rows and its coefficients in the cutoff rows.
    lanes.signal = input.signal;
    lanes.cutoff = input.cutoff;
    run(lanes, 0.5);
    benchmark::DoNotOptimize(lanes.low.data());
  }
}

void filters(benchmark::State& state, FilterLanesRun run, bool held = false) {
  auto lanes = std::make_unique<FilterLanes>();
  fillFilterInputs(*lanes, held);
  // Only the first `range(0)` lanes run.
  for (std::int32_t k = static_cast<std::int32_t>(state.range(0)); k < FilterLanes::kLanes; ++k) {
    lanes->frames[static_cast<std::size_t>(k)] = 0.0;
  }
  timeFilters(state, run, *lanes);
}
void BM_FilterLanesSse2(benchmark::State& state) { filters(state, &runFilterLanesSse2); }
void BM_FilterLanesAvx2(benchmark::State& state) {
  if (!skippedWithoutAvx2(state)) filters(state, &runFilterLanesAvx2);
}
void BM_FilterLanesHeldSse2(benchmark::State& state) { filters(state, &runFilterLanesSse2, true); }
void BM_FilterLanesHeldAvx2(benchmark::State& state) {
  if (!skippedWithoutAvx2(state)) filters(state, &runFilterLanesAvx2, true);
}
// Three voices sounding (lanes 0..2 and 8..10: groups with lanes without frames), with
// `bypassed` their second halves' filters off.
void chord(benchmark::State& state, FilterLanesRun run) {
  auto lanes = std::make_unique<FilterLanes>();
  fillFilterInputs(*lanes, false);
  for (std::size_t k = 0; k < FilterLanes::kLanes; ++k) {
    if (k % 8 >= 3) lanes->frames[k] = 0.0;
    if (k >= 8 && state.range(0) != 0) lanes->bypassed[k] = 1.0;
  }
  timeFilters(state, run, *lanes);
}
void BM_FilterLanesChordSse2(benchmark::State& state) { chord(state, &runFilterLanesSse2); }
void BM_FilterLanesChordAvx2(benchmark::State& state) {
  if (!skippedWithoutAvx2(state)) chord(state, &runFilterLanesAvx2);
}
BENCHMARK(BM_FilterLanesSse2)->ArgName("lanes")->Arg(4)->Arg(16);
BENCHMARK(BM_FilterLanesAvx2)->ArgName("lanes")->Arg(4)->Arg(8)->Arg(16);
BENCHMARK(BM_FilterLanesHeldSse2)->ArgName("lanes")->Arg(16);
BENCHMARK(BM_FilterLanesHeldAvx2)->ArgName("lanes")->Arg(16);
BENCHMARK(BM_FilterLanesChordSse2)->ArgName("bypassed")->Arg(0)->Arg(1);
BENCHMARK(BM_FilterLanesChordAvx2)->ArgName("bypassed")->Arg(0)->Arg(1);

// Basic shapes only: the modulation reads nothing else.
const WaveBank& bank() {
  static const WaveBank instance(WaveBank::RawSource{}, 1u);
  return instance;
}

// What a modulation case changes from every source running free on basic shapes.
struct ModulationCase {
  // Which halves' pitch oscillators follow the tempo: none, every fourth or all.
  std::int32_t lockedEvery;
  // Every oscillator reads the held noise.
  bool heldNoise;
  // Every Vco at a fixed frequency.
  bool fixed;
  // Every filter's cutoff from the velocity, as nearly every drawn patch has it.
  bool fromVelocity = false;
};
constexpr ModulationCase kModulationCases[] = {
    {0, false, false}, {4, false, false},       {1, false, false}, {0, true, false},
    {0, false, true},  {0, false, false, true}, {1, false, true},
};

// Sixteen halves with every modulation source running, each at its own note, as `setup` has
// them.
std::unique_ptr<ModulationLanes> modulatedLanes(const ModulationCase& setup) {
  auto lanes = std::make_unique<ModulationLanes>();
  Random random;
  for (std::int32_t k = 0; k < ModulationLanes::kLanes; ++k) {
    // The last of the oscillators' choices is the held noise.
    const double noise = 1.0;
    ModUnit mod(bank());
    mod.setWave(setup.heldNoise ? noise : 0.2);
    mod.setSpeed(0.3);
    mod.setScale(0.1);
    mod.setRunning(1.0);
    if (setup.lockedEvery > 0 && k % setup.lockedEvery == 0) mod.setSync(1.0);
    mod.getLfo().setRate(0.5);
    mod.getLfo().setWave(setup.heldNoise ? noise : 0.5);
    mod.getLfo().setScale(0.5);
    mod.getLfo().setRunning(1.0);
    MorphPattern pattern(bank(), random, 1u);
    Vco vco(bank(), pattern);
    if (setup.fixed) vco.setFrequencyMode(1.0);
    Filter filter(bank());
    filter.setCutoff(0.5);
    filter.setVelocityAmount(setup.fromVelocity ? 0.5 : 0.0);
    filter.getLfo().setRate(0.5);
    filter.getLfo().setScale(0.5);
    if (setup.heldNoise) filter.getLfo().setWave(noise);
    filter.setEnabled(1.0);
    lanes->setLane(k, mod.settings(), mod.getScale(), vco.settings(48 + 3 * (k / 2)),
                   filter.settings(), filter.getCutoff());
    for (std::int32_t i = 0; i < ModulationLanes::kFrames; ++i) {
      lanes->modEnvelope[static_cast<std::size_t>(k)][static_cast<std::size_t>(i)] = 0.8;
      lanes->filterEnvelope[static_cast<std::size_t>(k)][static_cast<std::size_t>(i)] = 0.6;
    }
  }
  lanes->frames.fill(static_cast<double>(ModulationLanes::kFrames));
  return lanes;
}

void modulation(benchmark::State& state, ModulationLanesRun run) {
  auto lanes = modulatedLanes(kModulationCases[state.range(0)]);
  auto out = std::make_unique<FilterLanes>();
  for (auto _ : state) {
    run(*lanes, *out);
    benchmark::DoNotOptimize(out->cutoff.data());
  }
}
void BM_ModulationLanesSse2(benchmark::State& state) { modulation(state, &runModulationLanesSse2); }
void BM_ModulationLanesAvx2(benchmark::State& state) {
  if (!skippedWithoutAvx2(state)) modulation(state, &runModulationLanesAvx2);
}
void BM_ModulationLanesAvx512(benchmark::State& state) {
  if (!skippedWithoutAvx512(state)) modulation(state, &runModulationLanesAvx512);
}
BENCHMARK(BM_ModulationLanesSse2)->ArgName("case")->DenseRange(0, std::size(kModulationCases) - 1);
BENCHMARK(BM_ModulationLanesAvx2)->ArgName("case")->DenseRange(0, std::size(kModulationCases) - 1);
BENCHMARK(BM_ModulationLanesAvx512)
    ->ArgName("case")
    ->DenseRange(0, std::size(kModulationCases) - 1);

}  // namespace
}  // namespace ombrexa
