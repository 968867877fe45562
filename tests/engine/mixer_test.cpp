#include "engine/mixer.h"

#include <gtest/gtest.h>

#include <limits>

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

}  // namespace
}  // namespace ombrexa
