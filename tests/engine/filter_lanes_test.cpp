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

void expectLanesMatchTheScalarRecursion(FilterLanesRun run) {
  std::mt19937 generator(7u);
  for (int round = 0; round < 80; ++round) {
    auto lanes = std::make_unique<FilterLanes>();
    // Odd rounds run every lane whole: most of those meet no non-finite value at all, and a
    // group that meets one runs again beside groups that keep their unchecked results.
    fill(*lanes, generator, round % 2 == 1);
    // The later rounds hold the cutoff inputs, which a group takes at one coefficient.
    if (round >= 40) holdCutoffs(*lanes, generator);
    const auto before = std::make_unique<FilterLanes>(*lanes);
    run(*lanes, kDamping);
    int restarts = 0;
    for (std::size_t k = 0; k < FilterLanes::kLanes; ++k) {
      double low = before->low[k];
      double band = before->band[k];
      const auto frames = static_cast<std::size_t>(before->frames[k]);
      for (std::size_t i = 0; i < frames; ++i) {
        const double x = before->signal[i][k];
        const double expected =
            before->bypassed[k] != 0.0
                ? x
                : Filter::recursion(low, band, x, before->cutoff[i][k], kDamping);
        if (before->bypassed[k] == 0.0 && expected == 0.0 && low == 0.0 && band == 0.0) {
          ++restarts;
        }
        ASSERT_TRUE(sameBits(lanes->output[i][k], expected))
            << "round " << round << ", lane " << k << ", frame " << i;
      }
      EXPECT_TRUE(sameBits(lanes->low[k], low)) << "round " << round << ", lane " << k;
      EXPECT_TRUE(sameBits(lanes->band[k], band)) << "round " << round << ", lane " << k;
    }
    // The draws must have reached the restart on a non-finite input somewhere.
    if (round == 0) {
      EXPECT_GT(restarts, 0);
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

TEST(FilterLanes, EnvironmentForcesTheSse2Kernel) {
  setenv("OMBREXA_KERNEL", "sse2", 1);
  EXPECT_EQ(chooseFilterLanes(), &runFilterLanesSse2);
  EXPECT_STREQ(filterLanesName(chooseFilterLanes()), "sse2");
  unsetenv("OMBREXA_KERNEL");
  __builtin_cpu_init();
  EXPECT_STREQ(filterLanesName(chooseFilterLanes()),
               __builtin_cpu_supports("avx2") ? "avx2" : "sse2");
}

}  // namespace
}  // namespace ombrexa
