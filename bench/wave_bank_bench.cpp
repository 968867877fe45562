// Construction time and memory of one WaveBank, against the floor of merely writing the same
// amount of memory; and the per-sample lookup against a plain indexed read.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "engine/wave_bank.h"
#include "platform/resources.h"

namespace {

// Bytes in use on the heap, large (mmapped) blocks included.
double heapMiB() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

double residentMiB() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) /
         (1024.0 * 1024.0);
}

std::span<const std::uint8_t> embedded(int id) {
  return ombrexa::platform::findResource("RAW", id);
}

void BM_WaveBankConstruction(benchmark::State& state) {
  double allocated = 0.0, resident = 0.0;
  for (auto _ : state) {
    const double heapBefore = heapMiB();
    const double residentBefore = residentMiB();
    auto bank = std::make_unique<ombrexa::WaveBank>(embedded, 1u);
    benchmark::DoNotOptimize(bank.get());
    allocated = heapMiB() - heapBefore;
    resident = residentMiB() - residentBefore;
    state.PauseTiming();
    bank.reset();
    state.ResumeTiming();
  }
  state.counters["allocated_MiB"] = allocated;
  state.counters["resident_growth_MiB"] = resident;
}
BENCHMARK(BM_WaveBankConstruction)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The floor: allocating and writing the same 8 + 200 tables of 65536 doubles.
void BM_BaselineWriteSameMemory(benchmark::State& state) {
  constexpr std::size_t kPoints = 65536;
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

// One oscillator's read: a wavetable at a tone's phase increment, 1024 samples per iteration.
void BM_Lookup(benchmark::State& state) {
  static const auto bank = std::make_unique<ombrexa::WaveBank>(embedded, 1u);
  const double select = (100 + 0.5) / 207.0;
  const double increment = 440.0 * 65536.0 / 48000.0;
  double phase = 0.0;
  for (auto _ : state) {
    double sum = 0.0;
    for (int i = 0; i < 1024; ++i) {
      sum += bank->lookup(select, phase, 208, false);
      phase = ombrexa::WaveBank::wrapPhase(phase + increment);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_Lookup);

// The floor of a lookup: the same phase walk reading a plain table at trunc(2 * phase) & 0xFFFF.
void BM_BaselinePlainRead(benchmark::State& state) {
  static const std::vector<double> table(65536, 0.25);
  const double increment = 440.0 * 65536.0 / 48000.0;
  double phase = 0.0;
  for (auto _ : state) {
    double sum = 0.0;
    for (int i = 0; i < 1024; ++i) {
      sum += table[static_cast<std::size_t>(static_cast<std::int32_t>(phase + phase) & 0xFFFF)];
      phase = phase + increment >= 6553600.0 ? phase + increment - 6553600.0 : phase + increment;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_BaselinePlainRead);

}  // namespace
