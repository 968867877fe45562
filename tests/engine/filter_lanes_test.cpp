// The vector filter kernels against the scalar recursion, lane by lane: each lane must give the
// bits Filter::recursion gives on doubles, whatever its neighbours do (other lengths, bypassed,
// unused, or a non-finite input that restarts only its own recursion).
#include "engine/filter_lanes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace ombrexa {
namespace {

constexpr double kDamping = 0.5;

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Lane settings and inputs from a fixed-seed generator: lengths 0..256, one lane in four
// bypassed, inputs over the oscillators' range with now and then a NaN or an infinity, cutoff
// inputs beyond both limits. `whole`: every lane filters all 256 frames (the kernels' unchecked
// path), and only one lane in `odd` rounds ever meets a non-finite input.
void fill(FilterLanes& lanes, std::mt19937& generator, bool whole = false) {
  std::uniform_real_distribution<double> signal(-1.5, 1.5);
  std::uniform_real_distribution<double> cutoff(-0.2, 1.2);
  std::uniform_real_distribution<double> state(-0.5, 0.5);
  for (std::size_t k = 0; k < FilterLanes::kLanes; ++k) {
    lanes.frames[k] = whole ? static_cast<double>(FilterLanes::kFrames)
                            : static_cast<double>(generator() % (FilterLanes::kFrames + 1));
    lanes.bypassed[k] = !whole && generator() % 4 == 0 ? 1.0 : 0.0;
    lanes.low[k] = state(generator);
    lanes.band[k] = state(generator);
  }
  for (std::size_t i = 0; i < FilterLanes::kFrames; ++i) {
    for (std::size_t k = 0; k < FilterLanes::kLanes; ++k) {
      double x = signal(generator);
      const auto odd = static_cast<unsigned>(generator() % (whole ? 20000 : 500));
      if (odd == 0) x = std::numeric_limits<double>::quiet_NaN();
      if (odd == 1) x = std::numeric_limits<double>::infinity();
      if (lanes.frames[k] == 0.0 && generator() % 50 == 0) {
        x = std::numeric_limits<double>::quiet_NaN();
      }
      lanes.signal[i][k] = x;
      lanes.cutoff[i][k] = odd == 2 ? std::numeric_limits<double>::quiet_NaN() : cutoff(generator);
    }
  }
}

// Cutoff inputs held over the chunk, as an unmodulated cutoff gives them: each lane's own
// value (NaN, both zeros and values beyond the limits among them), and in some lanes a change
// at one frame, the last one too, so that a group's held run ends anywhere.
void holdCutoffs(FilterLanes& lanes, std::mt19937& generator) {
  std::uniform_real_distribution<double> cutoff(-0.2, 1.2);
  const double held[] = {std::numeric_limits<double>::quiet_NaN(), -0.0, 0.0, 1.5, -3.0};
  for (std::size_t k = 0; k < FilterLanes::kLanes; ++k) {
    const double value =
        generator() % 4 == 0 ? held[generator() % std::size(held)] : cutoff(generator);
    const double later =
        generator() % 4 == 0 ? held[generator() % std::size(held)] : cutoff(generator);
    const auto kind = generator() % 4;
    const std::size_t change = kind == 0   ? FilterLanes::kFrames - 1
                               : kind == 1 ? 1 + generator() % (FilterLanes::kFrames - 1)
                                           : FilterLanes::kFrames;
    for (std::size_t i = 0; i < FilterLanes::kFrames; ++i) {
      lanes.cutoff[i][k] = i < change ? value : later;
    }
  }
}

// Runs the kernel on `lanes` and compares every lane, frame by frame, with Filter::recursion
// on doubles from the same state; answers how many frames restarted the recursion from rest.
int expectKernelMatches(FilterLanesRun run, FilterLanes& lanes, double damping,
                        const std::string& label) {
  const auto before = std::make_unique<FilterLanes>(lanes);
  run(lanes, damping);
  int restarts = 0;
  for (std::size_t k = 0; k < FilterLanes::kLanes; ++k) {
    double low = before->low[k];
    double band = before->band[k];
    const auto frames = static_cast<std::size_t>(before->frames[k]);
    for (std::size_t i = 0; i < frames; ++i) {
      const double x = before->signal[i][k];
      const double expected = before->bypassed[k] != 0.0
                                  ? x
                                  : Filter::recursion(low, band, x, before->cutoff[i][k], damping);
      if (before->bypassed[k] == 0.0 && expected == 0.0 && low == 0.0 && band == 0.0) {
        ++restarts;
      }
      EXPECT_TRUE(sameBits(lanes.output[i][k], expected))
          << label << ", lane " << k << ", frame " << i;
      if (!sameBits(lanes.output[i][k], expected)) return restarts;
    }
    EXPECT_TRUE(sameBits(lanes.low[k], low)) << label << ", lane " << k;
    EXPECT_TRUE(sameBits(lanes.band[k], band)) << label << ", lane " << k;
  }
  return restarts;
}

void expectLanesMatchTheScalarRecursion(FilterLanesRun run) {
  std::mt19937 generator(7u);
  for (int round = 0; round < 80; ++round) {
    auto lanes = std::make_unique<FilterLanes>();
    // Odd rounds run every lane whole: most of those meet no non-finite value at all, and a
    // group that meets one runs again beside groups that keep their unchecked results.
    fill(*lanes, generator, round % 2 == 1);
    // The later rounds hold the cutoff inputs, which a group takes at one coefficient.
    if (round >= 40) holdCutoffs(*lanes, generator);
    const int restarts =
        expectKernelMatches(run, *lanes, kDamping, "round " + std::to_string(round));
    // The draws must have reached the restart on a non-finite input somewhere.
    if (round == 0) {
      EXPECT_GT(restarts, 0);
    }
  }
}

// Chunks whose running lanes all filter the same number of frames, the kernels' unchecked run:
// the running lanes are whole pairs (the two-lane groups) or whole quarters (the four-lane
// ones) picked by a mask, so that every number of groups from one to all of them runs, at
// every place, or single lanes, so that groups hold lanes without frames (voices not
// sounding, whose rows hold anything, NaN too). What the cutoff inputs do, what a lane meets,
// the damping, bypassed halves and a voice's end come from a case.
enum class Cutoffs { kMoving, kHeld, kSomeHeld };
struct WholeCase {
  const char* name;
  Cutoffs cutoffs;
  // This input in every frame of one running lane (0: the oscillators' range in all of them).
  double huge;
  // A non-finite input at this frame of one running lane (-1: none).
  int unfinite;
  double damping;
  // The restarts the case must reach somewhere over its rounds.
  bool restarts;
  // The second halves' filters are off (lanes 8..15 bypassed, as a half's setting does).
  bool bypassed = false;
  // One running lane's voice ends within the chunk.
  bool ends = false;
};

void fillWhole(FilterLanes& lanes, std::mt19937& generator, const WholeCase& c, unsigned mask,
               int blockLanes) {
  std::uniform_real_distribution<double> signal(-1.5, 1.5);
  std::uniform_real_distribution<double> cutoff(-0.2, 1.2);
  std::uniform_real_distribution<double> state(-0.5, 0.5);
  // Every running lane's length, a whole chunk or fewer frames.
  const double length = generator() % 3 == 0
                            ? static_cast<double>(1 + generator() % FilterLanes::kFrames)
                            : static_cast<double>(FilterLanes::kFrames);
  std::vector<std::size_t> running;
  for (std::size_t k = 0; k < FilterLanes::kLanes; ++k) {
    const bool runs = ((mask >> (k / static_cast<std::size_t>(blockLanes))) & 1u) != 0;
    lanes.frames[k] = runs ? length : 0.0;
    lanes.bypassed[k] = 0.0;
    lanes.low[k] = state(generator);
    lanes.band[k] = state(generator);
    if (runs) running.push_back(k);
  }
  const std::size_t odd = running[generator() % running.size()];
  if (c.ends)
    lanes.frames[running[generator() % running.size()]] =
        static_cast<double>(generator() % FilterLanes::kFrames);
  for (std::size_t k = FilterLanes::kLanes / 2; c.bypassed && k < FilterLanes::kLanes; ++k) {
    lanes.bypassed[k] = 1.0;
  }
  for (std::size_t k = 0; k < FilterLanes::kLanes; ++k) {
    // kSomeHeld: the lanes of every other quarter hold their cutoff input.
    const bool held = c.cutoffs == Cutoffs::kHeld || (c.cutoffs == Cutoffs::kSomeHeld && k / 4 % 2);
    const double value = cutoff(generator);
    for (std::size_t i = 0; i < FilterLanes::kFrames; ++i) {
      double x = signal(generator);
      if (c.huge != 0.0 && k == odd) x = c.huge;
      if (c.unfinite >= 0 && k == odd && i == static_cast<std::size_t>(c.unfinite)) {
        x = generator() % 2 ? std::numeric_limits<double>::quiet_NaN()
                            : std::numeric_limits<double>::infinity();
      }
      if (lanes.frames[k] == 0.0 && generator() % 50 == 0) {
        x = std::numeric_limits<double>::quiet_NaN();
      }
      lanes.signal[i][k] = x;
      lanes.cutoff[i][k] = held ? value : cutoff(generator);
    }
  }
}

void expectWholeChunksMatchTheScalarRecursion(FilterLanesRun run) {
  const double kNaN = std::numeric_limits<double>::quiet_NaN();
  const WholeCase cases[] = {
      {"moving cutoffs", Cutoffs::kMoving, 0.0, -1, kDamping, false},
      {"held cutoffs", Cutoffs::kHeld, 0.0, -1, kDamping, false},
      {"some held among moving", Cutoffs::kSomeHeld, 0.0, -1, kDamping, false},
      // One lane meets a NaN or an infinity: its group alone runs again, checked, from the
      // coefficients the unchecked run left in the rows or from the cutoff inputs.
      {"moving, a non-finite input", Cutoffs::kMoving, 0.0, 100, kDamping, true},
      {"held, a non-finite input", Cutoffs::kHeld, 0.0, 7, kDamping, true},
      {"moving, a non-finite last input", Cutoffs::kMoving, 0.0, FilterLanes::kFrames - 1, kDamping,
       true},
      // Outputs near the largest double: the sum of three lows overflows while the state stays
      // finite, which the scalar test restarts on.
      {"outputs that overflow", Cutoffs::kMoving, 1e308, -1, kDamping, true},
      // Finite outputs whose sum over the chunk overflows: the group runs again, to the same
      // bits.
      {"outputs whose sum overflows", Cutoffs::kHeld, 1.5e306, -1, kDamping, false},
      // Dampings the loop holds at its edges, one it cannot hold, and none at all.
      {"no damping", Cutoffs::kMoving, 0.0, -1, 0.0, false},
      {"full damping", Cutoffs::kHeld, 0.0, -1, 1.0, false},
      {"unstable damping", Cutoffs::kMoving, 0.0, -1, -40.0, true},
      {"NaN damping", Cutoffs::kHeld, 0.0, -1, kNaN, true},
      // Groups that pass their input, beside groups that filter.
      {"second half bypassed", Cutoffs::kMoving, 0.0, -1, kDamping, false, true},
      {"second half bypassed, held", Cutoffs::kHeld, 0.0, 30, kDamping, true, true},
      // A group that cannot run unchecked beside groups that can, and one that meets a NaN.
      {"a voice ends", Cutoffs::kMoving, 0.0, -1, kDamping, false, false, true},
      {"a voice ends, a non-finite input", Cutoffs::kSomeHeld, 0.0, 200, kDamping, true, false,
       true},
      {"a voice ends, second half bypassed", Cutoffs::kMoving, 0.0, 50, kDamping, true, true, true},
  };
  std::mt19937 generator(11u);
  for (const WholeCase& c : cases) {
    int restarts = 0;
    // Every mask of running quarters, then as many of running pairs and of running lanes.
    for (unsigned round = 0; round < 45; ++round) {
      const int block = round < 15 ? 4 : round < 30 ? 2 : 1;
      const unsigned mask =
          block == 4 ? round + 1
                     : static_cast<unsigned>(1 + generator() % ((1u << (16 / block)) - 1));
      auto lanes = std::make_unique<FilterLanes>();
      fillWhole(*lanes, generator, c, mask, block);
      restarts += expectKernelMatches(run, *lanes, c.damping,
                                      std::string(c.name) + ", round " + std::to_string(round));
    }
    if (c.restarts) {
      EXPECT_GT(restarts, 0) << c.name;
    }
  }
}

TEST(FilterLanes, Sse2KernelGivesEveryLaneTheScalarBits) {
  expectLanesMatchTheScalarRecursion(&runFilterLanesSse2);
}

TEST(FilterLanes, Avx2KernelGivesEveryLaneTheScalarBits) {
  __builtin_cpu_init();
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "this processor has no AVX2";
  expectLanesMatchTheScalarRecursion(&runFilterLanesAvx2);
}

TEST(FilterLanes, Sse2KernelGivesWholeChunksTheScalarBits) {
  expectWholeChunksMatchTheScalarRecursion(&runFilterLanesSse2);
}

TEST(FilterLanes, Avx2KernelGivesWholeChunksTheScalarBits) {
  __builtin_cpu_init();
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "this processor has no AVX2";
  expectWholeChunksMatchTheScalarRecursion(&runFilterLanesAvx2);
}

TEST(FilterLanes, EnvironmentForcesTheSse2Kernel) {
  setenv("OMBREXA_KERNEL", "sse2", 1);
  EXPECT_EQ(chooseFilterLanes(), &runFilterLanesSse2);
  EXPECT_STREQ(filterLanesName(chooseFilterLanes()), "sse2");
  unsetenv("OMBREXA_KERNEL");
  __builtin_cpu_init();
  EXPECT_STREQ(filterLanesName(chooseFilterLanes()),
               __builtin_cpu_supports("avx2") ? "avx2" : "sse2");
}

// OMBREXA_KERNEL caps the set at the one it names, never above what the processor runs; any
// other value, or none, leaves the widest. The filter kernel is the four-lane one under AVX2
// and AVX-512 alike.
TEST(FilterLanes, EnvironmentCapsTheKernelSet) {
  const KernelSet widest = widestKernelSet();
  const auto capped = [&](KernelSet cap) { return widest < cap ? widest : cap; };
  struct Case {
    const char* value;
    KernelSet expected;
  };
  const Case cases[] = {
      {nullptr, widest},  {"sse2", KernelSet::kSse2}, {"avx2", capped(KernelSet::kAvx2)},
      {"avx512", widest}, {"AVX2", widest},           {"", widest}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value == nullptr ? "(unset)" : c.value);
    if (c.value == nullptr) {
      unsetenv("OMBREXA_KERNEL");
    } else {
      setenv("OMBREXA_KERNEL", c.value, 1);
    }
    EXPECT_EQ(chooseKernelSet(), c.expected);
    EXPECT_EQ(chooseFilterLanes(),
              c.expected == KernelSet::kSse2 ? &runFilterLanesSse2 : &runFilterLanesAvx2);
  }
  unsetenv("OMBREXA_KERNEL");
  EXPECT_STREQ(kernelSetName(KernelSet::kAvx512), "avx512");
  EXPECT_STREQ(kernelSetName(KernelSet::kAvx2), "avx2");
  EXPECT_STREQ(kernelSetName(KernelSet::kSse2), "sse2");
}

}  // namespace
}  // namespace ombrexa
