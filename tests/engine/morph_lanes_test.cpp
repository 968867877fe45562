// The morph kernels against the plain loop over MorphPattern::step, bit for bit: every output,
// every value between the strided outputs, and the walk the chunk leaves behind.
#include "engine/morph_lanes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/random.h"
#include "platform/resources.h"

namespace ombrexa {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kLimit = WaveBank::kWrapLimit;

struct Kernel {
  const char* name;
  MorphRun run;
  bool usable;
};

std::vector<Kernel> kernels() {
  __builtin_cpu_init();
  return {{"sse2", &runMorphSse2, true},
          {"avx2", &runMorphAvx2, __builtin_cpu_supports("avx2") != 0}};
}

// Wavetables of every shape the reads treat apart, filled with random 16-bit samples (both
// extremes included): one sample (read through the bank), three (a third of all points in the
// tail), 500 (n = 131), 8192 (n = 8, the usual size), 65536 (n = 1: the reciprocal is 2^32) and
// 499 (n = 131 again, with a shorter tail than the 500). The others are silent (no bytes).
const WaveBank& fixtureBank() {
  static const std::vector<std::vector<std::uint8_t>> tables = [] {
    std::mt19937 generator(99u);
    std::vector<std::vector<std::uint8_t>> bytes;
    for (const std::size_t samples : {1u, 3u, 500u, 8192u, 65536u, 499u}) {
      std::vector<std::uint8_t> table(samples * 2);
      for (auto& b : table) b = static_cast<std::uint8_t>(generator());
      table[0] = 0x00;
      table[1] = 0x80;  // -32768
      if (samples > 1) {
        table[2] = 0xFF;
        table[3] = 0x7F;  // 32767
      }
      bytes.push_back(std::move(table));
    }
    return bytes;
  }();
  static const WaveBank bank(
      [](int id) -> std::span<const std::uint8_t> {
        const auto k = static_cast<std::size_t>(id - WaveBank::kFirstWavetableId);
        if (k < tables.size()) return tables[k];
        return {};
      },
      4321u);
  return bank;
}

const WaveBank& embeddedBank() {
  static const WaveBank bank([](int id) { return platform::findResource("RAW", id); }, 1u);
  return bank;
}

// Selector of choice c among the pattern's 208.
double select(std::int32_t choice) { return (choice + 0.5) / 207.0; }

// Choices: 0 silence, 1..6 shapes, 7 noise, 8.. wavetables (8..13 the fixture's sized ones).
struct Pattern {
  std::vector<std::int32_t> choices;  // the playable steps; the rest end the walk
  double speed = 0.3;
  bool locked = false;
  bool pingPong = false;
  double tempo = 120.0;
};

MorphPattern::Settings settingsOf(const WaveBank& bank, const Pattern& p) {
  Random random;
  MorphPattern pattern(bank, random, 5u);
  for (std::int32_t k = 0; k < MorphPattern::kStepCount; ++k) {
    const auto at = static_cast<std::size_t>(k);
    pattern.setStep(k, at < p.choices.size() ? select(p.choices[at]) : 0.0);
  }
  pattern.setSpeed(p.speed);
  pattern.setSync(p.locked ? 1.0 : 0.0);
  pattern.setPingPong(p.pingPong ? 1.0 : 0.0);
  pattern.setTempo(p.tempo);
  pattern.setSampleRate(44100.0);
  return pattern.prepare();
}

// An oscillator's phases (an increment per frame, wrapped), with the odd values a chunk may
// bring: NaN, infinities, negative, huge, -0.0 and the wrap limit itself.
std::vector<double> phasesOf(std::mt19937& generator, std::int32_t frames, double increment,
                             bool odd) {
  const double oddValues[] = {kNaN,  kInf,       -kInf,  -0.0,
                              -1.0,  -123456.75, kLimit, kLimit + 1.0,
                              1e300, -1e300,     4.0e9,  std::nextafter(kLimit, 0.0)};
  std::uniform_real_distribution<double> start(0.0, kLimit);
  std::vector<double> phases(static_cast<std::size_t>(frames));
  double phase = start(generator);
  for (auto& value : phases) {
    value = phase;
    phase += increment;
    if (phase >= kLimit) phase -= kLimit;
    if (odd && generator() % 16 == 0) value = oddValues[generator() % std::size(oddValues)];
  }
  return phases;
}

std::string describe(const MorphPattern::Walk& w) {
  return "forward " + std::to_string(w.forward) + " position " + std::to_string(w.stepPosition) +
         " counter " + std::to_string(w.sampleCounter) + " current " +
         std::to_string(w.currentStep) + " next " + std::to_string(w.nextStep);
}

// Runs the kernel and the step loop on the same chunk; the buffers are compared whole, so a
// kernel writing between its strided frames fails too.
void expectSameAsStepLoop(MorphRun run, const MorphPattern::Settings& settings,
                          const MorphPattern::Walk& walk, const std::vector<double>& phases,
                          std::ptrdiff_t stride, const std::string& label) {
  const auto frames = static_cast<std::int32_t>(phases.size());
  std::vector<double> expected(phases.size() * static_cast<std::size_t>(stride) + 1, 0.5);
  for (std::size_t i = 0; i < phases.size(); ++i) {
    expected[i * static_cast<std::size_t>(stride)] = phases[i];
  }
  std::vector<double> actual = expected;
  MorphPattern::Walk expectedWalk = walk;
  for (std::int32_t i = 0; i < frames; ++i) {
    double& x = expected[static_cast<std::size_t>(i * stride)];
    x = MorphPattern::step(settings, expectedWalk, x);
  }
  MorphPattern::Walk actualWalk = walk;
  run(settings, actualWalk, actual.data(), stride, frames);

  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (std::memcmp(&expected[i], &actual[i], sizeof(double)) != 0) {
      ADD_FAILURE() << label << ": value " << i << " (stride " << stride << ", " << frames
                    << " frames) is " << actual[i] << ", the step loop gives " << expected[i]
                    << "; walk before: " << describe(walk);
      return;
    }
  }
  EXPECT_EQ(describe(actualWalk), describe(expectedWalk)) << label;
}

MorphPattern::Walk walkAt(std::int32_t position, std::int32_t current, bool forward = true,
                          std::int32_t counter = 1000) {
  MorphPattern::Walk walk;
  walk.stepPosition = position;
  walk.currentStep = current;
  walk.nextStep = 0;
  walk.forward = forward;
  walk.sampleCounter = counter;
  return walk;
}

TEST(MorphLanesTest, CasesMatchTheStepLoop) {
  constexpr double kStepLength = 65536.0 / 75.0;  // speed 0.3
  const struct {
    const char* name;
    Pattern pattern;
    MorphPattern::Walk walk;
    std::int32_t frames;
  } cases[] = {
      {"wavetables", {{20, 40, 60, 80}}, walkAt(10, 1), 256},
      {"wavetables across a step change", {{20, 40, 60, 80}}, walkAt(780, 3), 256},
      {"sized wavetables and their tails", {{8, 9, 10, 11, 12}, 1.0}, walkAt(0, 0), 256},
      {"wavetables of the same spacing", {{10, 13, 10, 13}, 1.0}, walkAt(0, 0), 256},
      {"wavetables of the same power-of-two spacing", {{11, 11, 12, 12}, 1.0}, walkAt(0, 0), 256},
      {"a step change in each lane of a group",
       {{20, 40, 60}},
       walkAt(static_cast<std::int32_t>(kStepLength) - 7, 0),
       256},
      {"shapes and noise", {{1, 2, 3, 4, 5, 6, 7}, 1.0}, walkAt(200, 2), 256},
      {"silent steps", {{0, 30, 0}, 0.9}, walkAt(5, 0), 256},
      {"ping-pong forward to the end", {{9, 10, 11}, 1.0, false, true}, walkAt(100, 1), 256},
      {"ping-pong backward", {{9, 10, 11, 12}, 1.0, false, true}, walkAt(100, 2, false), 256},
      {"ping-pong at the last step walking on", {{9, 10, 11}, 0.3, false, true}, walkAt(0, 2), 256},
      {"a step beyond the pattern", {{20, 30}}, walkAt(0, 7), 100},
      {"speed 0 far into the step", {{20, 30}, 0.0}, walkAt(INT32_MAX - 9, 0), 256},
      {"position far beyond the step", {{20, 30}, 0.5}, walkAt(2000000, 0), 256},
      {"counter at the top", {{20, 30}, 0.0}, walkAt(0, 0, true, INT32_MAX - 5), 256},
      {"one step", {{25}}, walkAt(3, 0), 255},
      {"one sized step", {{9}}, walkAt(3, 0), 256},
      {"no step", {{}}, walkAt(3, 0, true, INT32_MAX - 1), 256},
      {"locked without a tempo", {{20, 30, 40}, 0.5, true, false, 0.0}, walkAt(77, 1), 256},
      {"locked at a tempo", {{20, 30, 40}, 0.5, true, false, 140.0}, walkAt(77, 1), 256},
      // Speed 0.88 changes step after position 297: 1, 2, 3 or 4 samples before the change
      // (those short of a group run in the lanes, the rest of their group left to the step),
      // and the same at the chunk's end, where 253 samples leave a group of 4 in a chunk of 256
      // and of 3 in one of 255.
      {"a fast walk one sample before a change", {{20, 40, 60, 80}, 0.88}, walkAt(296, 0), 256},
      {"a fast walk two samples before a change", {{20, 1, 60, 7}, 0.88}, walkAt(295, 1), 256},
      {"a fast walk three samples before a change", {{9, 10, 0}, 0.88}, walkAt(294, 2), 256},
      {"a fast walk a group before a change", {{20, 40, 60, 80}, 0.88}, walkAt(293, 3), 256},
      {"a fast walk back and forth", {{20, 40, 60}, 0.88, false, true}, walkAt(295, 2, false), 256},
      {"a fast walk's change in the last group", {{20, 40}, 0.88}, walkAt(44, 0), 256},
      {"a fast walk's change at the last frame", {{20, 40}, 0.88}, walkAt(42, 0), 256},
      {"a fast walk's change in a short last group", {{20, 40}, 0.88}, walkAt(44, 0), 255},
      {"a chunk ending short of a group", {{20, 1}}, walkAt(10, 1), 255},
      {"a fast walk's change in a chunk of 3", {{20, 40}, 0.88}, walkAt(296, 0), 3},
      {"short chunks", {{20, 40}}, walkAt(static_cast<std::int32_t>(kStepLength) - 2, 0), 3},
      {"one frame", {{20, 40}}, walkAt(0, 1), 1},
      {"no frames", {{20, 40}}, walkAt(0, 1), 0},
  };
  std::mt19937 generator(11u);
  for (const Kernel& kernel : kernels()) {
    if (!kernel.usable) continue;
    for (const auto& c : cases) {
      for (const WaveBank* bank : {&fixtureBank(), &embeddedBank()}) {
        const MorphPattern::Settings settings = settingsOf(*bank, c.pattern);
        for (const bool odd : {false, true}) {
          const auto phases = phasesOf(generator, c.frames, 440.0 * 65536.0 / 44100.0, odd);
          for (const std::ptrdiff_t stride : {1, 16}) {
            expectSameAsStepLoop(kernel.run, settings, c.walk, phases, stride,
                                 std::string(kernel.name) + " " + c.name);
          }
        }
      }
    }
  }
}

// The samples before a free walk's step change, counted at once, against the step's own test
// taken sample by sample: one too many would crossfade across the change, one too few would
// leave it to the step.
TEST(MorphLanesTest, FreeFramesStopAtTheStepChange) {
  const auto byStep = [](std::int32_t position, double rate, std::int32_t limit) {
    std::int32_t n = 0;
    for (std::int64_t p = position; n < limit && p + 1 <= INT32_MAX &&
                                    static_cast<double>(p + 1) * rate < WaveBank::kTableSize;
         ++p) {
      ++n;
    }
    return n;
  };
  const struct {
    std::int32_t position;
    double rate;
    std::int32_t limit;
  } cases[] = {
      {0, 75.0, 256},        {872, 75.0, 256},
      {873, 75.0, 256},      {874, 75.0, 256},
      {600, 75.0, 256},      {617, 75.0, 256},
      {618, 75.0, 256},      {0, 250.0, 1000},
      {-3, 65536.0, 256},    {-1, 65536.0, 256},
      {-3, 32768.0, 256},    {-3, 21845.5, 256},
      {0, 0.0, 256},         {INT32_MAX - 9, 0.0, 256},
      {INT32_MAX, 0.0, 256}, {INT32_MAX - 300, 3.0e-5, 256},
      {2000000, 0.5, 256},   {-2000000, 0.03, 256},
      {0, 5.0e-324, 256},    {100, 1.0e300, 256},
      {0, 75.0, 0},          {65535, 1.0, 256},
      {65534, 1.0, 256},     {-70000, 1.0, 256},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(morph::freeFrames(c.position, c.rate, c.limit), byStep(c.position, c.rate, c.limit))
        << "position " << c.position << " rate " << c.rate << " limit " << c.limit;
  }
  // Every position over a few step lengths of odd rates, each at the edge of its estimate.
  for (const double rate : {75.0, 0.37, 3.0, 249.999, 1.0 / 3.0}) {
    const auto length = static_cast<std::int32_t>(WaveBank::kTableSize / rate);
    for (std::int32_t position = length - 300; position <= length + 3; ++position) {
      ASSERT_EQ(morph::freeFrames(position, rate, 256), byStep(position, rate, 256))
          << "position " << position << " rate " << rate;
    }
  }
}

// The truncated product with the quotient multiplier is the sample number for every point and
// every spacing: checked on both sides of each multiple of n, where it would first go wrong
// (the product rises with the point).
TEST(MorphLanesTest, QuotientMultiplierGivesTheSampleNumber) {
  for (std::int32_t n = 1; n <= WaveBank::kTableSize; ++n) {
    const double q = morph::quotientMultiplier(n);
    for (std::int32_t k = 0; k * n < WaveBank::kTableSize; ++k) {
      for (const std::int32_t point : {k * n, k * n + n - 1}) {
        if (point >= WaveBank::kTableSize) continue;
        if (static_cast<std::int32_t>(static_cast<double>(point) * q) != point / n) {
          FAIL() << "point " << point << " n " << n;
        }
      }
    }
  }
}

// A wavetable is read in the lanes only where its reciprocal is the bank's ceil(2^32 / n), the
// one the lanes' quotient reproduces: one off either way, zero, or beyond 2^32 (where a product
// test would overflow) leaves it to the bank. The lanes' quotient multiplier is
// quotientMultiplier's double for every n, the powers of two as the others.
TEST(MorphLanesTest, SourcesReadTablesOnlyWithTheBanksReciprocal) {
  const std::vector<std::uint8_t> samples(2 * 8192, 0x11);
  for (const std::uint64_t n : {1u, 2u, 3u, 8u, 131u, 4096u, 65535u, 65536u}) {
    const std::uint64_t exact = ((std::uint64_t{1} << 32) + n - 1) / n;
    const struct {
      std::uint64_t reciprocal;
      bool lanes;
    } cases[] = {
        {exact, true},
        {exact - 1, false},
        {exact + 1, false},
        {0, false},
        {(std::uint64_t{1} << 32) + 1, false},
        {~std::uint64_t{0}, false},
        {(std::uint64_t{1} << 63) + exact, false},
    };
    for (const auto& c : cases) {
      // The bank's own wavetable type, reached through the choice that points to it.
      std::remove_cvref_t<decltype(*WaveBank::Choice{}.table)> table;
      table.samples = samples.data();
      table.count = 8192;
      table.pointsPerSample = static_cast<std::uint32_t>(n);
      table.reciprocal = c.reciprocal;
      table.step = 1.0 / static_cast<double>(n);
      MorphPattern::Settings settings;
      settings.choices[3].kind = WaveBank::Choice::kTable;
      settings.choices[3].table = &table;
      const morph::Source source = morph::sourceOf(settings, 3);
      const std::string label =
          "n " + std::to_string(n) + " reciprocal " + std::to_string(c.reciprocal);
      EXPECT_EQ(source.kind == morph::Source::kTable, c.lanes) << label;
      EXPECT_EQ(source.choice, &settings.choices[3]) << label;
      if (!c.lanes) continue;
      const double quotient = morph::quotientMultiplier(static_cast<std::int32_t>(n));
      EXPECT_EQ(std::memcmp(&source.quotient, &quotient, sizeof quotient), 0) << label;
      EXPECT_EQ(source.shift, (n & (n - 1)) == 0 ? std::countr_zero(n) : -1) << label;
      EXPECT_EQ(source.tailPoint, 8191 * static_cast<std::int32_t>(n)) << label;
    }
  }
}

// Settings no setter gives (the lanes must still do what step does, or leave it to step):
// rates that change step every sample or are not numbers, odd step-back amounts, and held noise.
TEST(MorphLanesTest, RawSettingsMatchTheStepLoop) {
  const MorphPattern::Settings base = settingsOf(fixtureBank(), {{8, 11, 12, 20}, 0.3});
  const struct {
    const char* name;
    double rate;
    std::int32_t stepBack;
    std::int32_t position;
  } cases[] = {
      {"a step change every sample", 65536.0, 1, -3},
      {"a step change every other sample", 32768.0, 2, -3},
      {"a step change in the group's second lane", 21845.5, 3, -3},
      {"NaN rate", kNaN, 0, -3},
      // Falling products: the change comes at the lowest position, where the walk starts.
      {"negative rate", -3.0, -20000, -21847},
      {"infinite rate", kInf, INT32_MIN, -3},
      {"huge step back", 250.0, INT32_MAX, -3},
      {"-0 rate", -0.0, 0, -3},
  };
  std::mt19937 generator(12u);
  for (const Kernel& kernel : kernels()) {
    if (!kernel.usable) continue;
    for (const auto& c : cases) {
      MorphPattern::Settings settings = base;
      settings.rate = c.rate;
      settings.stepBack = c.stepBack;
      settings.choices[1] = fixtureBank().choose(select(7), MorphPattern::kChoiceCount, true);
      const auto phases = phasesOf(generator, 256, 1234.5, true);
      for (const std::ptrdiff_t stride : {1, 16}) {
        expectSameAsStepLoop(kernel.run, settings, walkAt(c.position, 0), phases, stride,
                             std::string(kernel.name) + " " + c.name);
      }
    }
  }
}

// Tempo-locked terms no setter gives: values whose conversions leave the 32-bit range, negative
// remainders and positions, a modulus of 1, a zero or negative division.
TEST(MorphLanesTest, RawLockedSettingsMatchTheStepLoop) {
  const MorphPattern::Settings base =
      settingsOf(fixtureBank(), {{8, 11, 12, 20}, 0.5, true, false, 120.0});
  const struct {
    const char* name;
    double bpm;
    double samplesPerMinute;
    double hundredths;
    std::int32_t modulus;
    std::int32_t length;
    std::int32_t counter;
  } cases[] = {
      {"a division of a quarter", 120.0, 2646000.0, 25.0, 25, 5512, 5400},
      // The truncating instruction answers INT32_MIN there, which a modulus of 2 divides.
      {"counted hundredths beyond 32 bits", 1.0e9, 2646000.0, 2.0, 2, INT32_MAX, 100000},
      {"counted hundredths just inside 32 bits", 120.0, 0.01, 400.0, 400, INT32_MAX, 0},
      {"negative counter", 120.0, 2646000.0, 25.0, 25, 5512, -300},
      {"modulus 1", 120.0, 2646000.0, 1.0, 1, 100000, 1000},
      {"positions beyond 32 bits", 120.0, 2646000.0, 1.0e-6, 1600, 100000, 1000},
      {"zero division", 120.0, 2646000.0, 0.0, 1600, 100000, 1000},
      {"negative division", 120.0, 2646000.0, -1600.0, 1600, 100000, 1000},
      {"a position in a later table cycle", 120.0, 2646000.0, 1.0, 1600, 100000, 1000},
      {"a step change inside a group", 120.0, 2646000.0, 1600.0, 1600, 1002, 999},
      {"negative length", 120.0, 2646000.0, 1600.0, 1600, -5, 10},
      {"counter at the top", 120.0, 2646000.0, 1600.0, 1600, INT32_MAX, INT32_MAX - 7},
  };
  std::mt19937 generator(13u);
  for (const Kernel& kernel : kernels()) {
    if (!kernel.usable) continue;
    for (const auto& c : cases) {
      MorphPattern::Settings settings = base;
      settings.bpm = c.bpm;
      settings.samplesPerMinute = c.samplesPerMinute;
      settings.divisionHundredths = c.hundredths;
      settings.divisionModulus = c.modulus;
      settings.divisionLength = c.length;
      const auto phases = phasesOf(generator, 256, 1234.5, false);
      for (const std::ptrdiff_t stride : {1, 16}) {
        expectSameAsStepLoop(kernel.run, settings, walkAt(0, 1, true, c.counter), phases, stride,
                             std::string(kernel.name) + " " + c.name);
      }
    }
  }
}

// A tempo-locked weight holds while the hundredths of a beat do; the kernels take a run of
// groups sharing one at a single weight. Tempos from a change every sample to one for the whole
// chunk, each from counters that put the changes at every lane of a group, over wavetable pairs
// (of each spacing) and over shapes and noise.
TEST(MorphLanesTest, LockedRunsOfOneHundredthMatchTheStepLoop) {
  const std::vector<std::int32_t> patterns[] = {
      {20, 40, 60, 80}, {10, 13, 10}, {11, 12}, {1, 7, 3, 0}};
  // At 2646000 samples per minute: a hundredth every 100 samples at 26.46 bpm, every 22.05 at
  // 120 * 10, every 2.5, every sample, several per sample, one per 100000 samples.
  const double tempos[] = {26.46, 1200.0, 10584.0, 26460.0, 70000.0, 0.02646, 120.0};
  std::mt19937 generator(14u);
  for (const Kernel& kernel : kernels()) {
    if (!kernel.usable) continue;
    for (const auto& choices : patterns) {
      const MorphPattern::Settings base =
          settingsOf(fixtureBank(), {choices, 0.5, true, false, 120.0});
      for (const double bpm : tempos) {
        MorphPattern::Settings settings = base;
        settings.bpm = bpm;
        settings.divisionLength = INT32_MAX;
        for (const std::int32_t counter : {0, 1, 2, 3, 5, 98, 99, 217, 218, 219, 220, 5000}) {
          const auto phases = phasesOf(generator, 256, 1234.5, counter == 5);
          for (const std::ptrdiff_t stride : {1, 16}) {
            expectSameAsStepLoop(kernel.run, settings, walkAt(0, 1, true, counter), phases, stride,
                                 std::string(kernel.name) + " bpm " + std::to_string(bpm) +
                                     " counter " + std::to_string(counter));
          }
        }
      }
    }
  }
}

// Every pair of step kinds, each in both orders: the kernels read a pair that is not two
// wavetables in a loop of its own for each kind (silence, a shape, white and held noise, a
// wavetable of a power-of-two spacing, one of any spacing, one with a long tail), and leave a
// wavetable they cannot read to the bank. Free walks that change step inside the chunk and
// tempo-locked ones at tempos that hold one weight for several groups or change it in a group,
// over phases with and without odd values.
TEST(MorphLanesTest, PairsOfEveryKindMatchTheStepLoop) {
  const WaveBank& bank = fixtureBank();
  const auto choice = [&bank](std::int32_t c, bool held) {
    return bank.choose(select(c), MorphPattern::kChoiceCount, held);
  };
  // Wavetable 9 has 3 samples (a third of its points in the tail), 10 has 500 (n = 131),
  // 11 has 8192 (n = 8), 8 has one sample (the bank's own reading).
  const struct {
    const char* name;
    WaveBank::Choice choice;
  } kinds[] = {
      {"silence", choice(0, false)},       {"sine", choice(1, false)},
      {"pulse", choice(6, false)},         {"white noise", choice(7, false)},
      {"held noise", choice(7, true)},     {"table of 8192", choice(11, false)},
      {"table of 500", choice(10, false)}, {"table of 3", choice(9, false)},
      {"table of 1", choice(8, false)},
  };
  const struct {
    const char* name;
    bool locked;
    double rate;  // free: the step per sample; locked: beats per minute
    MorphPattern::Walk walk;
  } walks[] = {
      {"free", false, 75.0, walkAt(700, 0)},
      {"free, a step change every 20 samples", false, 3276.8, walkAt(3, 1)},
      {"locked", true, 120.0, walkAt(0, 0, true, 210)},
      {"locked, a new weight every 2.5 samples", true, 10584.0, walkAt(0, 1, true, 3)},
  };
  const MorphPattern::Settings base = settingsOf(bank, {{11, 11}, 0.3});
  const MorphPattern::Settings locked = settingsOf(bank, {{11, 11}, 0.5, true, false, 120.0});
  std::mt19937 generator(15u);
  for (const Kernel& kernel : kernels()) {
    if (!kernel.usable) continue;
    for (const auto& first : kinds) {
      for (const auto& second : kinds) {
        for (const auto& w : walks) {
          MorphPattern::Settings settings = w.locked ? locked : base;
          settings.choices[0] = first.choice;
          settings.choices[1] = second.choice;
          if (w.locked) {
            settings.bpm = w.rate;
          } else {
            settings.rate = w.rate;
            settings.stepBack = truncToInt32(65536.0 / w.rate);
          }
          for (const bool odd : {false, true}) {
            const auto phases = phasesOf(generator, 256, 1234.5, odd);
            for (const std::ptrdiff_t stride : {1, 16}) {
              expectSameAsStepLoop(kernel.run, settings, w.walk, phases, stride,
                                   std::string(kernel.name) + " " + first.name + " to " +
                                       second.name + ", " + w.name);
            }
          }
        }
      }
    }
  }
}

// Random settings, walks placed near the edges of their counters, odd phases, any chunk length.
TEST(MorphLanesTest, RandomChunksMatchTheStepLoop) {
  std::mt19937 generator(2024u);
  const double speeds[] = {0.0, 1.0, kNaN, -0.5, 2.0, 0.3, 0.001};
  for (const Kernel& kernel : kernels()) {
    if (!kernel.usable) continue;
    for (int round = 0; round < 1500; ++round) {
      Pattern pattern;
      const auto count = static_cast<std::int32_t>(generator() % 9);
      for (std::int32_t k = 0; k < count; ++k) {
        const auto kind = generator() % 4;
        pattern.choices.push_back(kind == 0   ? static_cast<std::int32_t>(generator() % 8)
                                  : kind == 1 ? 8 + static_cast<std::int32_t>(generator() % 6)
                                              : static_cast<std::int32_t>(generator() % 208));
      }
      pattern.speed = generator() % 2 == 0
                          ? speeds[generator() % std::size(speeds)]
                          : std::uniform_real_distribution<double>(0, 1)(generator);
      pattern.locked = generator() % 5 == 0;
      pattern.pingPong = generator() % 3 == 0;
      pattern.tempo = generator() % 3 == 0 ? 0.0 : 120.0;
      const WaveBank& bank = round % 4 == 0 ? embeddedBank() : fixtureBank();
      MorphPattern::Settings settings = settingsOf(bank, pattern);
      if (generator() % 8 == 0) {
        settings.choices[generator() % 8] =
            bank.choose(select(7), MorphPattern::kChoiceCount, true);
      }

      // Positions near the step change, near 0 and below, near the top of the range.
      const double length = settings.rate > 0.0 ? 65536.0 / settings.rate : 1.0e6;
      const std::int32_t positions[] = {static_cast<std::int32_t>(std::fmin(length, 1.0e9)) -
                                            static_cast<std::int32_t>(generator() % 12),
                                        static_cast<std::int32_t>(generator() % 8) - 4,
                                        INT32_MAX - static_cast<std::int32_t>(generator() % 300),
                                        static_cast<std::int32_t>(generator() % 100000)};
      MorphPattern::Walk walk;
      walk.stepPosition = positions[generator() % std::size(positions)];
      walk.currentStep = static_cast<std::int32_t>(generator() % 8);
      walk.nextStep = static_cast<std::int32_t>(generator() % 8);
      walk.forward = generator() % 2 == 0;
      walk.sampleCounter = generator() % 3 == 0
                               ? INT32_MAX - static_cast<std::int32_t>(generator() % 300)
                               : static_cast<std::int32_t>(generator() % 100000);

      const auto frames = static_cast<std::int32_t>(generator() % 257);
      const double increment = std::uniform_real_distribution<double>(-5000.0, 50000.0)(generator);
      const auto phases = phasesOf(generator, frames, increment, generator() % 2 == 0);
      const std::ptrdiff_t stride = generator() % 2 == 0 ? 1 : 16;
      expectSameAsStepLoop(kernel.run, settings, walk, phases, stride,
                           std::string(kernel.name) + " round " + std::to_string(round));
      if (::testing::Test::HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace ombrexa
