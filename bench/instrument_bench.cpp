// The whole instrument: construction, and rendering blocks at 44.1 kHz with no notes, one note
// and eight notes held with every modulation source of both halves running, and eight voices
// fading out after all-notes-off. The "Counted" variants run exactly 100 blocks of 512 (51200
// frames), so that an instruction count of processReplacing under callgrind divides into a
// per-frame figure, for example with no notes:
//   valgrind --tool=callgrind --toggle-collect='*processReplacing*'
//       bench/bench_instrument_bench --benchmark_filter=Counted/0/
// (Counted/8/ for eight notes through the kernel, CountedSse2/8/ and CountedReference/8/ for
// the SSE2 filters and the frame-by-frame reference).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "shell/kolvane.h"

namespace {

using ombrexa::Kolvane;

VstIntPtr benchHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
  return opcode == audioMasterVersion ? kVstVersion : 0;
}

void playNote(Kolvane& instrument, int note) {
  VstMidiEvent event{};
  event.type = kVstMidiType;
  event.byteSize = sizeof event;
  event.midiData[0] = static_cast<char>(0x90);
  event.midiData[1] = static_cast<char>(note);
  event.midiData[2] = 100;
  VstEvents events{};
  events.numEvents = 1;
  events.events[0] = reinterpret_cast<VstEvent*>(&event);
  instrument.processEvents(&events);
}

// Both halves morphing over wavetables, with pitch modulation, its rate modulation, the
// modulation envelope, the filter's oscillator and envelope all at work.
void everyModulationOn(Kolvane& instrument) {
  for (VstInt32 h = 0; h < 2; ++h) {
    const VstInt32 b = ombrexa::kHalfParamCount * h;
    const float steps[8] = {0.2f, 0.45f, 0.7f, 0.95f, 0.3f, 0.55f, 0.8f, 0.1f};
    for (VstInt32 s = 0; s < 8; ++s) instrument.setParameter(ombrexa::stepIndex(h, s), steps[s]);
    instrument.setParameter(b + ombrexa::kMoSpd, 0.3f);
    instrument.setParameter(b + ombrexa::kMfWav, 0.2f);
    instrument.setParameter(b + ombrexa::kMfSpd, 0.3f);
    instrument.setParameter(b + ombrexa::kMfScl, 0.1f);
    instrument.setParameter(b + ombrexa::kMmRat, 0.5f);
    instrument.setParameter(b + ombrexa::kMmWav, 0.5f);
    instrument.setParameter(b + ombrexa::kMmScl, 0.5f);
    instrument.setParameter(b + ombrexa::kMeAct, 1.0f);
    instrument.setParameter(b + ombrexa::kFfCut, 0.5f);
    instrument.setParameter(b + ombrexa::kFfVel, 0.5f);
    instrument.setParameter(b + ombrexa::kFmLfo, 0.5f);
    instrument.setParameter(b + ombrexa::kFmScl, 0.5f);
    instrument.setParameter(b + ombrexa::kFeAct, 1.0f);
  }
}

// Controller 123: every voice is released and silent from the next frame on, while its
// envelopes still run their releases.
void allNotesOff(Kolvane& instrument) {
  VstMidiEvent event{};
  event.type = kVstMidiType;
  event.byteSize = sizeof event;
  event.midiData[0] = static_cast<char>(0xB0);
  event.midiData[1] = 123;
  VstEvents events{};
  events.numEvents = 1;
  events.events[0] = reinterpret_cast<VstEvent*>(&event);
  instrument.processEvents(&events);
}

// How the sounding voices run: the chunk kernel with the filter kernel the processor is given,
// the kernel with the SSE2 filters forced, or the frame-by-frame reference through the engine
// objects' own per-sample methods (the baseline of the kernel in the same run).
enum class Path { kernel, sse2, reference };

void render(benchmark::State& state, int notes, bool modulated, int block = 512,
            bool released = false, Path path = Path::kernel) {
  // The instrument chooses its filter kernel when it is built.
  if (path == Path::sse2) setenv("OMBREXA_KERNEL", "sse2", 1);
  auto instrument = std::make_unique<Kolvane>(benchHost);
  unsetenv("OMBREXA_KERNEL");
  instrument->setReferenceRender(path == Path::reference);
  state.SetLabel(path == Path::reference ? "reference" : instrument->getKernelName());
  instrument->setSampleRate(44100.0f);
  instrument->resume();
  if (modulated) everyModulationOn(*instrument);
  // Releases of five seconds outlast any run of the benchmark.
  if (released) {
    instrument->setParameter(ombrexa::kVeRel, 1.0f);
    instrument->setParameter(ombrexa::kHalfParamCount + ombrexa::kVeRel, 1.0f);
  }
  for (int n = 0; n < notes; ++n) playNote(*instrument, 48 + 3 * n);
  if (released) allNotesOff(*instrument);
  std::vector<float> left(static_cast<size_t>(block));
  std::vector<float> right(static_cast<size_t>(block));
  float* outputs[2] = {left.data(), right.data()};
  for (auto _ : state) {
    instrument->processReplacing(nullptr, outputs, block);
    benchmark::DoNotOptimize(left.data());
  }
  state.SetItemsProcessed(state.iterations() * block);  // items = frames
  // Seconds of audio rendered per second of CPU: the real-time factor.
  state.counters["realtime"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * block / 44100.0, benchmark::Counter::kIsRate);
}

void BM_RenderNoNotes(benchmark::State& state) { render(state, 0, false); }
void BM_RenderOneNote(benchmark::State& state) { render(state, 1, true); }
void BM_RenderEightNotes(benchmark::State& state) { render(state, 8, true); }
// The same eight notes in other block sizes: the loop's chunking and per-block work.
void BM_RenderEightNotesBlock(benchmark::State& state) {
  render(state, 8, true, static_cast<int>(state.range(0)));
}
void BM_RenderAfterAllNotesOff(benchmark::State& state) { render(state, 8, true, 512, true); }
void BM_RenderEightNotesSse2(benchmark::State& state) {
  render(state, 8, true, 512, false, Path::sse2);
}
void BM_RenderEightNotesReference(benchmark::State& state) {
  render(state, 8, true, 512, false, Path::reference);
}
// Fixed block counts for callgrind: argument 0 no notes ("init"), 8 eight modulated notes.
void BM_RenderCounted(benchmark::State& state) {
  const int notes = static_cast<int>(state.range(0));
  render(state, notes, notes > 0);
}
// The same counts through the SSE2 filters and through the reference path.
void BM_RenderCountedSse2(benchmark::State& state) {
  render(state, static_cast<int>(state.range(0)), true, 512, false, Path::sse2);
}
void BM_RenderCountedReference(benchmark::State& state) {
  render(state, static_cast<int>(state.range(0)), true, 512, false, Path::reference);
}

void BM_Construct(benchmark::State& state) {
  for (auto _ : state) {
    auto instrument = std::make_unique<Kolvane>(benchHost);
    benchmark::DoNotOptimize(instrument.get());
  }
}

BENCHMARK(BM_RenderNoNotes);
BENCHMARK(BM_RenderOneNote);
BENCHMARK(BM_RenderEightNotes);
BENCHMARK(BM_RenderEightNotesBlock)->ArgName("block")->Arg(64)->Arg(4096);
BENCHMARK(BM_RenderAfterAllNotesOff);
BENCHMARK(BM_RenderEightNotesSse2);
BENCHMARK(BM_RenderEightNotesReference);
BENCHMARK(BM_RenderCounted)->Arg(0)->Arg(8)->Iterations(100);
BENCHMARK(BM_RenderCountedSse2)->Arg(8)->Iterations(100);
BENCHMARK(BM_RenderCountedReference)->Arg(8)->Iterations(100);
BENCHMARK(BM_Construct)->Unit(benchmark::kMillisecond);

}  // namespace
