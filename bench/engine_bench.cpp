// Cost of each per-sample operation of the engine objects, in nanoseconds per call, beside the
// bare wave bank read that most of them are built on (the baseline of the ratios in
// docs/performance.md).
#include <benchmark/benchmark.h>

#include "engine/envelope.h"
#include "engine/filter.h"
#include "engine/lfo.h"
#include "engine/mixer.h"
#include "engine/mod_unit.h"
#include "engine/morph_pattern.h"
#include "engine/random.h"
#include "engine/vco.h"
#include "engine/wave_bank.h"

namespace ombrexa {
namespace {

// Basic shapes only; the wavetables are silent but read at the same cost.
const WaveBank& bank() {
  static const WaveBank instance(WaveBank::RawSource{}, 1u);
  return instance;
}

// A phase that walks the whole table, as an oscillator's does.
constexpr double kPhaseStep = 371.37;

void BM_WaveBankLookup(benchmark::State& state) {
  const WaveBank& b = bank();
  double phase = 0.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(b.lookup(0.5, phase, 208, false));
    phase = WaveBank::wrapPhase(phase + kPhaseStep);
  }
}
BENCHMARK(BM_WaveBankLookup);

void preparePattern(MorphPattern& pattern, double sync) {
  pattern.setPattern(0.45);  // an ABCD row: four shapes, all steps playing
  pattern.setSpeed(0.9);
  pattern.setSync(sync);
  pattern.setTempo(120.0);
}

void BM_MorphPatternSampleFree(benchmark::State& state) {
  Random random;
  MorphPattern pattern(bank(), random, 1u);
  preparePattern(pattern, 0.0);
  double phase = 0.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(pattern.sample(phase));
    phase = WaveBank::wrapPhase(phase + kPhaseStep);
  }
}
BENCHMARK(BM_MorphPatternSampleFree);

void BM_MorphPatternSampleSynced(benchmark::State& state) {
  Random random;
  MorphPattern pattern(bank(), random, 1u);
  preparePattern(pattern, 1.0);
  double phase = 0.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(pattern.sample(phase));
    phase = WaveBank::wrapPhase(phase + kPhaseStep);
  }
}
BENCHMARK(BM_MorphPatternSampleSynced);

// As the render loop runs a pattern: its settings taken once per chunk of 256 samples, the walk
// in a local, one step per sample. Per sample, like the figures above; `sample` itself takes
// the settings (eight shape choices) on every call, which only tests and the reference path do.
void BM_MorphPatternStepInChunks(benchmark::State& state) {
  Random random;
  MorphPattern pattern(bank(), random, 1u);
  preparePattern(pattern, static_cast<double>(state.range(0)));
  constexpr int kChunkFrames = 256;
  double phase = 0.0;
  for (auto _ : state) {
    const MorphPattern::Settings settings = pattern.prepare();
    MorphPattern::Walk walk = pattern.getWalk();
    for (int i = 0; i < kChunkFrames; ++i) {
      benchmark::DoNotOptimize(MorphPattern::step(settings, walk, phase));
      phase = WaveBank::wrapPhase(phase + kPhaseStep);
    }
    pattern.getWalk() = walk;
  }
  state.SetItemsProcessed(state.iterations() * kChunkFrames);
}
BENCHMARK(BM_MorphPatternStepInChunks)->ArgName("synced")->Arg(0)->Arg(1);

void BM_EnvelopeProcess(benchmark::State& state) {
  Envelope envelope;
  envelope.setAttack(1e6);  // stays in its attack: a division per sample
  envelope.trigger();
  for (auto _ : state) benchmark::DoNotOptimize(envelope.process());
}
BENCHMARK(BM_EnvelopeProcess);

// One envelope over a chunk of 256 samples as a sounding voice takes it, in the stage the
// argument names (2 attack, 3 decay, 4 sustain): step by step, or by run's stretches. The
// lengths outlast any run, so the stage never changes; items are samples.
void envelopeChunks(benchmark::State& state, bool stretches) {
  Envelope::Settings settings;
  settings.attackLength = 1e9;
  settings.decayLength = 1e9;
  settings.sustain = 0.4;
  Envelope::Walk walk;
  walk.state = static_cast<std::int32_t>(state.range(0));
  double out[256];
  for (auto _ : state) {
    if (stretches) {
      Envelope::run(settings, walk, out, 256);
    } else {
      for (double& value : out) value = Envelope::step(settings, walk);
    }
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 256);
}
void BM_EnvelopeChunkSteps(benchmark::State& state) { envelopeChunks(state, false); }
void BM_EnvelopeChunkRun(benchmark::State& state) { envelopeChunks(state, true); }
BENCHMARK(BM_EnvelopeChunkSteps)->ArgName("stage")->Arg(2)->Arg(3)->Arg(4);
BENCHMARK(BM_EnvelopeChunkRun)->ArgName("stage")->Arg(2)->Arg(3)->Arg(4);

void BM_VcoProcess(benchmark::State& state) {
  Random random;
  MorphPattern pattern(bank(), random, 1u);
  preparePattern(pattern, 0.0);
  Vco vco(bank(), pattern);
  vco.setFrequencyMode(static_cast<double>(state.range(0)));
  vco.setOctave(0.5);
  vco.setFine(0.6);
  double modulation = 0.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(vco.process(60, modulation));
    modulation = modulation > 2.0 ? -2.0 : modulation + 0.001;
  }
}
BENCHMARK(BM_VcoProcess)->ArgName("fixed")->Arg(0)->Arg(1);

void BM_MixerMix(benchmark::State& state) {
  Mixer mixer;
  mixer.setMode(static_cast<double>(state.range(0)));
  double a = 0.1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(mixer.mix(a, 0.3));
    a = -a;
  }
}
BENCHMARK(BM_MixerMix)->ArgName("mode")->Arg(0)->Arg(3);

void BM_LfoProcess(benchmark::State& state) {
  Lfo lfo(bank());
  lfo.setWave(0.25);
  lfo.setSync(static_cast<double>(state.range(0)));
  lfo.setRate(0.7);
  lfo.setBeatPosition(13.37);
  for (auto _ : state) benchmark::DoNotOptimize(lfo.process());
}
BENCHMARK(BM_LfoProcess)->ArgName("synced")->Arg(0)->Arg(1);

void BM_ModUnitProcess(benchmark::State& state) {
  ModUnit unit(bank());
  unit.setRunning(1.0);
  unit.setWave(0.3);
  unit.setSpeed(0.4);
  unit.setSync(static_cast<double>(state.range(0)));
  unit.setBeatPosition(13.37);
  unit.getLfo().setWave(0.3);
  unit.getLfo().setRate(0.5);
  unit.getLfo().setScale(0.6);
  for (auto _ : state) benchmark::DoNotOptimize(unit.process());
}
BENCHMARK(BM_ModUnitProcess)->ArgName("synced")->Arg(0)->Arg(1);

void BM_FilterProcess(benchmark::State& state) {
  Filter filter(bank());
  filter.setEnabled(1.0);
  filter.getLfo().setRunning(1.0);
  filter.getLfo().setRate(0.5);
  filter.getLfo().setScale(static_cast<double>(state.range(0)) * 0.5);
  double input = 0.25;
  for (auto _ : state) {
    benchmark::DoNotOptimize(filter.process(input, 0.6, 0.5));
    input = -input;
  }
}
BENCHMARK(BM_FilterProcess)->ArgName("modulated")->Arg(0)->Arg(1);

// A silent voice's modulation oscillators over one chunk of 256 frames, per frame: the phase
// steps alone, with and without the second oscillator that must be read every frame.
constexpr std::int32_t kChunk = 256;

void BM_ModUnitAdvance(benchmark::State& state) {
  ModUnit unit(bank());
  unit.setRunning(1.0);
  unit.setWave(0.3);
  unit.setSpeed(0.4);
  unit.getLfo().setWave(state.range(0) != 0 ? 0.3 : 0.0);
  unit.getLfo().setRate(0.5);
  unit.getLfo().setScale(0.6);
  for (auto _ : state) {
    unit.advance(kChunk);
    benchmark::DoNotOptimize(unit.getPhase());
  }
  state.SetItemsProcessed(state.iterations() * kChunk);
}
BENCHMARK(BM_ModUnitAdvance)->ArgName("rateModulated")->Arg(0)->Arg(1);

void BM_EnvelopeAdvance(benchmark::State& state) {
  Envelope envelope;
  envelope.setAttack(1e6);
  if (state.range(0) != 0) envelope.trigger();  // else idle: nothing to run
  for (auto _ : state) {
    envelope.advance(kChunk);
    benchmark::DoNotOptimize(envelope.getOutput());
  }
  state.SetItemsProcessed(state.iterations() * kChunk);
}
BENCHMARK(BM_EnvelopeAdvance)->ArgName("sounding")->Arg(0)->Arg(1);

}  // namespace
}  // namespace ombrexa
