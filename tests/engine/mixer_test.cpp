#include "engine/mixer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace ombrexa {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(MixerTest, IntegerPartOfTheModeSelectsTheCombination) {
  const struct {
    double mode;
    double expected;
  } cases[] = {
      {0.0, 0.75},  {0.7, 0.75},   {0.9, 0.75},  {-0.5, 0.75},  // trunc toward zero: additive
      {1.0, -0.25}, {1.99, -0.25},                              // first minus second
      {2.0, 0.25},  {2.5, 0.25},                                // second minus first
      {3.0, 0.125}, {3.9, 0.125},                               // product
      {4.0, 0.0},   {-1.0, 0.0},   {7.0, 0.0},   {kNaN, 0.0},   // no such mode: silent
      {kInf, 0.0},  {-kInf, 0.0},  {1e300, 0.0}, {-1e300, 0.0},
  };
  Mixer mixer;
  EXPECT_EQ(mixer.getMode(), 0.0);
  for (const auto& c : cases) {
    mixer.setMode(c.mode);
    EXPECT_EQ(mixer.mix(0.25, 0.5), c.expected) << c.mode;
  }
  mixer.setMode(2.5);
  EXPECT_EQ(mixer.getMode(), 2.5);
}

TEST(MixerTest, ProductWithASilentHalfIsSilent) {
  Mixer mixer;
  mixer.setMode(3.0);
  EXPECT_EQ(mixer.mix(0.8, 0.0), 0.0);
  EXPECT_EQ(mixer.mix(0.0, -0.6), 0.0);
}

// A chunk's mix of several voices against each value formed one at a time, as the per-frame
// render forms it, compared as doubles (a sum formed in another order, or one value missed,
// shows here even where the float output would hide it). Voices sound for any number of
// frames, odd and even, the first voice not always the longest; outputs hold zeros of both
// signs and values beyond float's range.
TEST(MixerTest, ChunkMixAddsEveryVoiceInListOrderAsSingleValuesDo) {
  constexpr std::int32_t kLanes = 16;
  constexpr std::int32_t kFrames = 256;
  std::mt19937 generator(5u);
  std::uniform_real_distribution<double> value(-1.5, 1.5);
  std::uniform_real_distribution<double> amplitude(0.0, 1.0);
  const double odd[] = {0.0, -0.0, 1e39, -1e-300, kNaN};
  for (std::int32_t selection = -1; selection <= 4; ++selection) {
    for (int round = 0; round < 20; ++round) {
      std::vector<double> outputs(kFrames * kLanes);
      std::vector<double> amplitudes(kLanes * kFrames);
      for (double& x : outputs) x = generator() % 40 == 0 ? odd[generator() % 5] : value(generator);
      for (double& x : amplitudes) x = generator() % 40 == 0 ? 0.0 : amplitude(generator);
      std::array<std::int32_t, 8> laneA{};
      std::array<std::int32_t, 8> laneB{};
      std::array<std::int32_t, 8> frames{};
      Mixer::Sources sources;
      sources.count = 1 + static_cast<std::int32_t>(generator() % 8);
      std::int32_t longest = 0;
      for (std::int32_t j = 0; j < sources.count; ++j) {
        const auto u = static_cast<std::size_t>(j);
        laneA[u] = j;
        laneB[u] = j + 8;
        frames[u] = round % 2 == 0 ? 1 + static_cast<std::int32_t>(generator() % kFrames) : kFrames;
        longest = std::max(longest, frames[u]);
      }
      sources.outputs = outputs.data();
      sources.outputStride = kLanes;
      sources.amplitudes = amplitudes.data();
      sources.amplitudeStride = kFrames;
      sources.laneA = laneA.data();
      sources.laneB = laneB.data();
      sources.frames = frames.data();
      sources.levelA = value(generator);
      sources.levelB = value(generator);
      sources.weight = 2.0;
      std::vector<double> sum(kFrames, 0.0);
      Mixer::mixVoices(selection, sources, longest, sum.data());
      for (std::int32_t f = 0; f < kFrames; ++f) {
        double expected = 0.0;
        for (std::int32_t j = 0; j < sources.count; ++j) {
          const auto u = static_cast<std::size_t>(j);
          if (f >= frames[u]) continue;
          const auto output = [&](std::int32_t lane) {
            return static_cast<double>(
                static_cast<float>(outputs[static_cast<std::size_t>(f * kLanes + lane)]));
          };
          const auto amp = [&](std::int32_t lane) {
            return amplitudes[static_cast<std::size_t>(lane * kFrames + f)];
          };
          const double xa = sources.levelA * output(laneA[u]) * amp(laneA[u]);
          const double xb = sources.levelB * output(laneB[u]) * amp(laneB[u]);
          expected += Mixer::mix(selection, xa, xb) * 2.0;
        }
        const double got = sum[static_cast<std::size_t>(f)];
        ASSERT_EQ(std::memcmp(&got, &expected, sizeof got), 0)
            << "selection " << selection << ", round " << round << ", frame " << f << ": " << got
            << " against " << expected;
      }
    }
  }
}

}  // namespace
}  // namespace ombrexa
