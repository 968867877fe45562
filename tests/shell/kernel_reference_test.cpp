// The render kernel against the reference path: the same random sounds, notes and blocks played
// by two instruments, one running its sounding voices through the chunk kernel and one frame by
// frame through the engine objects' own per-sample methods, must give the same output bits. A
// setting the kernel hoisted wrongly, a state not written back, a lane mixed up or a frame sum
// formed in another order shows up as a differing sample.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/factory_bank.h"
#include "engine/random.h"
#include "shell/instrument_fixture.h"

namespace ombrexa::testing {
namespace {

// The switches among the per-half items: drawn as off or on mostly, so that every mode is
// played, and now and then as any value.
bool isSwitch(std::int32_t k) {
  switch (k) {
    case kVcFre:
    case kMoSnc:
    case kMoPng:
    case kMoRtg:
    case kMfSnc:
    case kMfRtg:
    case kMeAct:
    case kFmRtg:
    case kFmSnc:
    case kFeAct: return true;
    default: return false;
  }
}

struct Event {
  int block;
  bool note;  // a note (on or off) or a parameter change
  int a;      // note or parameter index
  float b;    // velocity (0: note-off) or value
  int delta;  // frames into the block
};

struct Round {
  float rate;
  int block;
  int blocks;
  bool playing;
  double tempo;
  std::vector<Event> events;
  int program = -1;  // a factory program selected before the events, or none
};

Round drawRound(std::mt19937& generator) {
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  auto below = [&](int n) { return static_cast<int>(generator() % static_cast<unsigned>(n)); };
  constexpr float kRates[] = {22050.0f, 44100.0f, 48000.0f, 96000.0f};
  constexpr int kBlocks[] = {1, 7, 64, 256, 300, 512, 1024};
  Round round;
  round.rate = kRates[below(4)];
  round.block = kBlocks[below(7)];
  round.blocks = 24000 / round.block + 1;
  round.playing = below(2) == 1;
  round.tempo = 60.0 + below(120);

  auto drawValue = [&](std::int32_t index) {
    const bool switchItem = index < kMixModIndex && isSwitch(index % kHalfParamCount);
    if (index == kMixModIndex) return static_cast<float>(below(4)) / 3.0f;
    // Audible levels and a first step that plays, so that hardly a round is silent.
    if (index % kHalfParamCount == kVcLvl) return 0.3f + 0.7f * unit(generator);
    if (index % kHalfParamCount == kMoSt1) return 0.05f + 0.95f * unit(generator);
    // Releases short enough that voices end within a round and play again.
    if (index % kHalfParamCount == kVeRel) return 0.2f * unit(generator);
    if (switchItem && below(8) != 0) return below(2) == 1 ? 1.0f : 0.0f;
    return unit(generator);
  };
  // Every parameter set before the first block, then a few changes between blocks.
  for (std::int32_t index = 0; index < kParamCount; ++index) {
    round.events.push_back({0, false, index, drawValue(index), 0});
  }
  for (int n = 0; n < 12; ++n) {
    const int index = below(kParamCount);
    round.events.push_back({below(round.blocks), false, index, drawValue(index), 0});
  }
  // More notes than voices, so that voices are stolen, with offsets inside and beyond blocks.
  for (int n = 0; n < 20; ++n) {
    const int note = 24 + below(80);
    const int start = below(round.blocks / 2 + 1);
    const int delta = below(round.block + 40);
    round.events.push_back({start, true, note, static_cast<float>(1 + below(127)), delta});
    const int end = start + 1 + below(round.blocks);
    round.events.push_back({end, true, note, 0.0f, below(round.block)});
  }
  return round;
}

std::vector<float> play(const Round& round, bool reference) {
  fakeHost() = FakeHost{};
  FakeHost& host = fakeHost();
  host.giveTime = true;
  host.time.tempo = round.tempo;
  host.time.sampleRate = round.rate;
  host.time.flags = kVstTempoValid | kVstPpqPosValid;
  if (round.playing) host.time.flags |= kVstTransportPlaying;

  auto instrument = std::make_unique<Kolvane>(fakeHostCallback);
  instrument->setSampleRate(round.rate);
  instrument->resume();
  instrument->setReferenceRender(reference);
  if (round.program >= 0) instrument->setProgram(round.program);

  std::vector<float> out;
  std::vector<float> left(static_cast<size_t>(round.block));
  std::vector<float> right(static_cast<size_t>(round.block));
  for (int block = 0; block < round.blocks; ++block) {
    for (const Event& e : round.events) {
      if (e.block != block) continue;
      if (!e.note) {
        instrument->setParameter(e.a, e.b);
        continue;
      }
      const int velocity = static_cast<int>(e.b);
      VstMidiEvent event = midiEvent(velocity != 0 ? 0x90 : 0x80, e.a, velocity, e.delta);
      VstEvents events = singleEventList(event);
      instrument->processEvents(&events);
    }
    host.time.samplePos = static_cast<double>(block) * round.block;
    float* outputs[2] = {left.data(), right.data()};
    instrument->processReplacing(nullptr, outputs, round.block);
    out.insert(out.end(), left.begin(), left.end());
  }
  return out;
}

// Every kernel set: the one chosen for this processor (AVX-512's eight-lane modulation kernel
// where it has it), and the AVX2 and SSE2 ones forced by the environment (the instrument
// chooses when it is built). A forced set the processor lacks gives the widest it has.
class KernelReferenceTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    // Both instruments draw the same noise tables and random patterns.
    setenv("OMBREXA_FIXED_CLOCK", "1700000000", 1);
    if (std::strcmp(GetParam(), "chosen") != 0) setenv("OMBREXA_KERNEL", GetParam(), 1);
  }
  void TearDown() override {
    unsetenv("OMBREXA_FIXED_CLOCK");
    unsetenv("OMBREXA_KERNEL");
  }
};

TEST_P(KernelReferenceTest, InstrumentRunsTheKernelItWasAskedFor) {
  fakeHost() = FakeHost{};
  Kolvane instrument(fakeHostCallback);
  __builtin_cpu_init();
  const bool avx2 = __builtin_cpu_supports("avx2");
  const bool avx512 = avx2 && __builtin_cpu_supports("avx512f") &&
                      __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl") &&
                      __builtin_cpu_supports("avx512bw");
  const std::string asked = GetParam();
  const char* expected = "sse2";
  if (asked == "chosen" && avx512) {
    expected = "avx512";
  } else if (asked != "sse2" && avx2) {
    expected = "avx2";
  }
  EXPECT_STREQ(instrument.getKernelName(), expected);
}

TEST_P(KernelReferenceTest, RandomSoundsRenderTheSameBitsAsTheReferencePath) {
  std::mt19937 generator(20261222u);
  int audible = 0;
  for (int r = 0; r < 40; ++r) {
    const Round round = drawRound(generator);
    const std::vector<float> kernel = play(round, false);
    const std::vector<float> reference = play(round, true);
    ASSERT_EQ(kernel.size(), reference.size());
    int sounding = 0;
    for (std::size_t i = 0; i < kernel.size(); ++i) {
      if (reference[i] != 0.0f) ++sounding;
      // Bits, not values: a -0 for a 0 is a difference too.
      ASSERT_EQ(std::memcmp(&kernel[i], &reference[i], sizeof(float)), 0)
          << "round " << r << " (rate " << round.rate << ", block " << round.block << "), frame "
          << i << ": " << kernel[i] << " against " << reference[i];
    }
    if (sounding > 0) ++audible;
  }
  // Rounds silent throughout compare nothing; most must sound.
  EXPECT_GE(audible, 30);
}

// Every factory program as a musician plays it: a chord of eight notes held, then released so
// that the tails run, at each rate, with the transport playing or not (tempo-locked walks on
// the song position or on the instrument's own clock). The sounds take paths the random values
// seldom reach together: locked modulation with its second oscillator off, unmodulated cutoffs,
// fixed frequencies, noise and few-step patterns.
TEST_P(KernelReferenceTest, FactoryProgramsRenderTheSameBitsAsTheReferencePath) {
  constexpr float kRates[] = {44100.0f, 48000.0f, 96000.0f, 22050.0f};
  constexpr int kBlocks[] = {512, 256, 300, 64};
  for (int p = 0; p < kProgramCount; ++p) {
    Round round;
    round.program = p;
    round.rate = kRates[p % 4];
    round.block = kBlocks[(p / 4) % 4];
    // A sixth of a second, the notes released at two thirds of it: a few chunks held, then
    // the tails (short, so that the sanitizer build runs them in well under a minute).
    round.blocks = static_cast<int>(round.rate) / 6 / round.block + 1;
    round.playing = p % 2 == 0;
    round.tempo = 90.0 + p;
    for (int n = 0; n < 8; ++n) {
      const int note = 36 + 5 * n;
      round.events.push_back({0, true, note, static_cast<float>(60 + 8 * n), 7 * n});
      round.events.push_back({round.blocks * 2 / 3, true, note, 0.0f, 3 * n});
    }
    const std::vector<float> kernel = play(round, false);
    const std::vector<float> reference = play(round, true);
    ASSERT_EQ(kernel.size(), reference.size());
    bool sounded = false;
    for (std::size_t i = 0; i < kernel.size(); ++i) {
      sounded = sounded || reference[i] != 0.0f;
      ASSERT_EQ(std::memcmp(&kernel[i], &reference[i], sizeof(float)), 0)
          << "program " << p << " (rate " << round.rate << ", block " << round.block << "), frame "
          << i << ": " << kernel[i] << " against " << reference[i];
    }
    EXPECT_TRUE(sounded) << "program " << p << " rendered only silence";
  }
}

// Whole patches drawn as the benchmark's sweeps draw them, every parameter in index order: from
// the randomizer's own generator (value / 32768, seed 1) and uniform in 0 .. 1 (seed 2). They
// reach together what a factory program seldom does (tempo-locked walks beside free ones, every
// kind of step, noises and wavetables on the modulation oscillators, mix modes), and the slowest
// patches of those sweeps are among them, so every fast path taken for them is played here.
TEST_P(KernelReferenceTest, DrawnPatchesRenderTheSameBitsAsTheReferencePath) {
  struct Draw {
    bool uniform;
    std::uint32_t seed;
    std::vector<int> patches;  // in rising order
  };
  const Draw draws[] = {
      {false, 1u, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 32, 52, 56, 81, 86, 95, 97, 99}},
      {true, 2u, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 46, 48, 66, 78, 105, 121, 134}},
  };
  int played = 0;
  int audible = 0;
  for (const Draw& draw : draws) {
    Random randomizer(draw.seed);
    std::mt19937 uniformSource(draw.seed);
    std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
    auto patches = draw.patches.begin();
    for (int p = 0; patches != draw.patches.end(); ++p) {
      Round round;
      for (std::int32_t index = 0; index < kParamCount; ++index) {
        const float value =
            draw.uniform ? uniform(uniformSource)
                         : static_cast<float>(static_cast<double>(randomizer.next()) / 32768.0);
        round.events.push_back({0, false, index, value, 0});
      }
      if (p != *patches) continue;
      ++patches;
      round.rate = 44100.0f;
      round.block = 512;
      round.blocks = 48;
      round.playing = true;
      round.tempo = 120.0;
      // Eight notes held, then released for the tails.
      for (int n = 0; n < 8; ++n) {
        round.events.push_back({0, true, 48 + 3 * n, 100.0f, 0});
        round.events.push_back({40, true, 48 + 3 * n, 0.0f, 0});
      }
      const std::vector<float> kernel = play(round, false);
      const std::vector<float> reference = play(round, true);
      ASSERT_EQ(kernel.size(), reference.size());
      ++played;
      bool sounded = false;
      for (std::size_t i = 0; i < kernel.size(); ++i) {
        sounded = sounded || reference[i] != 0.0f;
        ASSERT_EQ(std::memcmp(&kernel[i], &reference[i], sizeof(float)), 0)
            << (draw.uniform ? "uniform" : "randomizer") << " patch " << p << ", frame " << i
            << ": " << kernel[i] << " against " << reference[i];
      }
      if (sounded) ++audible;
    }
  }
  // A drawn patch may be silent (a level or a step of 0); those compare nothing.
  EXPECT_EQ(played, 39);
  EXPECT_GE(audible, 30) << "of " << played << " patches";
}

INSTANTIATE_TEST_SUITE_P(Kernels, KernelReferenceTest, ::testing::Values("chosen", "avx2", "sse2"));

}  // namespace
}  // namespace ombrexa::testing
