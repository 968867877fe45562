// Construction time and memory of one WaveBank, against the floor of writing tables of 65536
// doubles for every shape and wavetable (what a bank that stores its tables must at least do);
// the per-sample lookup of a wavetable and of a basic shape against a plain indexed read of a
// stored table of doubles; sixteen oscillators on sixteen wavetables against the same reads
// from sixteen stored tables; and what a further instrument pays for the shared bank.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <vector>

#include "core/shared_wave_bank.h"
#include "engine/wave_bank.h"
#include "platform/resources.h"

namespace {

// Bytes in use on the heap, large (mmapped) blocks included.
double heapMiB() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

// The process's resident memory, counted page by page by the kernel (statm's totals are
// updated lazily and can miss a few MiB).
double residentMiB() {
  double kib = 0.0;
  if (FILE* f = std::fopen("/proc/self/smaps_rollup", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
      if (std::sscanf(line, "Rss: %lf kB", &kib) == 1) break;
    }
    std::fclose(f);
  }
  return kib / 1024.0;
}

std::span<const std::uint8_t> embedded(int id) {
  return ombrexa::platform::findResource("RAW", id);
}

constexpr std::int32_t kChoices = 208;
constexpr std::size_t kPoints = 65536;
constexpr int kFrames = 1024;
constexpr double kIncrement = 440.0 * 65536.0 / 48000.0;

double selectOf(int choice) { return (choice + 0.5) / 207.0; }

const ombrexa::WaveBank& sharedBank() {
  static const auto bank = std::make_unique<ombrexa::WaveBank>(embedded, 1u);
  return *bank;
}

// Resident growth is that of the first round, in fresh memory; later rounds may get the same,
// already resident, memory back from the allocator. "tables_touched_MiB" is what reading every
// point of every wavetable once adds on top: the pages of the embedded samples, which belong
// to the module's read-only mapping and are shared with every other user of the file.
void BM_WaveBankConstruction(benchmark::State& state) {
  // Static: the framework calls this function several times while it settles the iteration
  // count, and only the process's first construction sees fresh memory.
  static double resident = -1.0, touched = -1.0;
  double allocated = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    const double heapBefore = heapMiB();
    const double residentBefore = residentMiB();
    state.ResumeTiming();
    auto bank = std::make_unique<ombrexa::WaveBank>(embedded, 1u);
    benchmark::DoNotOptimize(bank.get());
    state.PauseTiming();
    allocated = heapMiB() - heapBefore;
    if (resident < 0.0) {
      const double built = residentMiB();
      resident = built - residentBefore;
      double sum = 0.0;
      for (int choice = 8; choice < kChoices; ++choice) {
        for (int p = 0; p < 65536; ++p)
          sum += bank->lookup(selectOf(choice), p * 0.5, kChoices, false);
      }
      benchmark::DoNotOptimize(sum);
      touched = residentMiB() - built;
    }
    bank.reset();
    state.ResumeTiming();
  }
  state.counters["allocated_MiB"] = allocated;
  state.counters["resident_growth_MiB"] = resident;
  state.counters["tables_touched_MiB"] = touched;
}
BENCHMARK(BM_WaveBankConstruction)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The floor of a stored-table bank: allocating and writing 8 + 200 tables of 65536 doubles.
void BM_BaselineWriteSameMemory(benchmark::State& state) {
  for (auto _ : state) {
    auto shapes = std::make_unique<double[]>(8 * kPoints);
    std::vector<std::unique_ptr<double[]>> tables(200);
    for (auto& t : tables) t = std::make_unique<double[]>(kPoints);
    for (std::size_t i = 0; i < 8 * kPoints; ++i) shapes[i] = static_cast<double>(i);
    for (auto& t : tables) {
      for (std::size_t i = 0; i < kPoints; ++i) t[i] = static_cast<double>(i);
    }
    benchmark::DoNotOptimize(shapes.get());
    benchmark::DoNotOptimize(tables.data());
    benchmark::ClobberMemory();
    state.PauseTiming();
    tables.clear();
    shapes.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BaselineWriteSameMemory)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// One oscillator's read at a tone's phase increment, 1024 samples per iteration: the argument
// is the choice (100: a wavetable, n = 8; 1: the sine).
void BM_Lookup(benchmark::State& state) {
  const ombrexa::WaveBank& bank = sharedBank();
  const double select = selectOf(static_cast<int>(state.range(0)));
  double phase = 0.0;
  for (auto _ : state) {
    double sum = 0.0;
    for (int i = 0; i < kFrames; ++i) {
      sum += bank.lookup(select, phase, kChoices, false);
      phase = ombrexa::WaveBank::wrapPhase(phase + kIncrement);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_Lookup)->ArgName("choice")->Arg(100)->Arg(1);

// The floor of a lookup: the same phase walk reading a plain table at trunc(2 * phase) & 0xFFFF.
void BM_BaselinePlainRead(benchmark::State& state) {
  static const std::vector<double> table(kPoints, 0.25);
  double phase = 0.0;
  for (auto _ : state) {
    double sum = 0.0;
    for (int i = 0; i < kFrames; ++i) {
      sum += table[static_cast<std::size_t>(static_cast<std::int32_t>(phase + phase) & 0xFFFF)];
      phase = phase + kIncrement >= 6553600.0 ? phase + kIncrement - 6553600.0 : phase + kIncrement;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_BaselinePlainRead);

// Sixteen oscillators (eight voices, two halves) at sixteen pitches on sixteen wavetables, the
// way a full chord reads the bank: items are lookups.
constexpr int kOscillators = 16;

double incrementOf(int o) { return (110.0 + 37.0 * o) * 65536.0 / 48000.0; }
int tableChoiceOf(int o) { return 8 + 12 * o; }

void BM_LookupSixteenTables(benchmark::State& state) {
  const ombrexa::WaveBank& bank = sharedBank();
  std::array<double, kOscillators> phase{}, select{}, increment{};
  for (int o = 0; o < kOscillators; ++o) {
    select[o] = selectOf(tableChoiceOf(o));
    increment[o] = incrementOf(o);
  }
  for (auto _ : state) {
    double sum = 0.0;
    for (int i = 0; i < kFrames; ++i) {
      for (int o = 0; o < kOscillators; ++o) {
        sum += bank.lookup(select[o], phase[o], kChoices, false);
        phase[o] = ombrexa::WaveBank::wrapPhase(phase[o] + increment[o]);
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kFrames * kOscillators);
}
BENCHMARK(BM_LookupSixteenTables);

// The same sixteen wavetables stored as 65536 doubles each (8 MiB, filled from the bank) and
// read plainly: the cost of the stored layout's cache footprint without any choice logic.
void BM_BaselineSixteenStoredTables(benchmark::State& state) {
  static const std::vector<std::vector<double>> tables = [] {
    std::vector<std::vector<double>> t(kOscillators, std::vector<double>(kPoints));
    for (int o = 0; o < kOscillators; ++o) {
      for (std::size_t p = 0; p < kPoints; ++p) {
        t[o][p] = sharedBank().lookup(selectOf(tableChoiceOf(o)), static_cast<double>(p) * 0.5,
                                      kChoices, false);
      }
    }
    return t;
  }();
  std::array<double, kOscillators> phase{}, increment{};
  for (int o = 0; o < kOscillators; ++o) increment[o] = incrementOf(o);
  for (auto _ : state) {
    double sum = 0.0;
    for (int i = 0; i < kFrames; ++i) {
      for (int o = 0; o < kOscillators; ++o) {
        const double twice = phase[o] + phase[o];
        sum += tables[o][static_cast<std::size_t>(static_cast<std::int32_t>(twice) & 0xFFFF)];
        phase[o] = ombrexa::WaveBank::wrapPhase(phase[o] + increment[o]);
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kFrames * kOscillators);
}
BENCHMARK(BM_BaselineSixteenStoredTables);

// A further instrument while one holds the bank: the shared bank costs it a lock and a count.
void BM_SharedBankWhileOneIsAlive(benchmark::State& state) {
  const auto held = ombrexa::sharedWaveBank(1u);
  for (auto _ : state) {
    auto bank = ombrexa::sharedWaveBank(2u);
    benchmark::DoNotOptimize(bank.get());
  }
}
BENCHMARK(BM_SharedBankWhileOneIsAlive);

}  // namespace
