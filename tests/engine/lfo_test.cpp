#include "engine/lfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/engine_test_bank.h"

namespace ombrexa {
namespace {

using namespace ombrexa::testing;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPerHz = 65536.0 / 44100.0;
// Low-frequency selectors over 8 choices: trunc(7 * x).
constexpr double kLfoSine = 0.2;

TEST(LfoTest, RateCurves) {
  Lfo lfo(testBank());
  EXPECT_EQ(lfo.getRateCurve(), Lfo::kLinearCurve);
  lfo.setRate(0.3);
  EXPECT_EQ(lfo.getEffectiveRate(), 0.3);

  lfo.setRateCurve(Lfo::kExponentialCurve);
  lfo.setRate(1.0);
  EXPECT_EQ(lfo.getEffectiveRate(), (7.38905 - 1.0) * 0.158);  // about 1.0095
  EXPECT_NE(lfo.getEffectiveRate(), (std::exp(2.0) - 1.0) * 0.158);
  lfo.setRate(0.0);
  EXPECT_EQ(lfo.getEffectiveRate(), 0.0);
  lfo.setRate(0.5);
  EXPECT_EQ(lfo.getEffectiveRate(), (std::pow(7.38905, 0.5) - 1.0) * 0.158);

  // Any other curve leaves the effective rate as it was.
  lfo.setRateCurve(3);
  lfo.setRate(0.9);
  EXPECT_EQ(lfo.getEffectiveRate(), (std::pow(7.38905, 0.5) - 1.0) * 0.158);
  EXPECT_EQ(lfo.getRate(), 0.9);
}

TEST(LfoTest, RunsOnlyWithAShapeAndARateOrTempoLock) {
  const struct {
    double sync;
    double wave;
    double rate;
    double running;
  } cases[] = {
      {0.0, 0.0, 0.5, 0.0},   // "none"
      {0.0, 0.5, 0.0, 0.0},   // no rate, free
      {1.0, 0.5, 0.0, 1.0},   // no rate, locked
      {0.0, kNaN, 0.5, 1.0},  // NaN counts as set
      {0.0, 0.5, kNaN, 1.0}, {0.0, 0.5, 0.5, 1.0},
  };
  for (const auto& c : cases) {
    Lfo lfo(testBank());
    lfo.setSync(c.sync);
    lfo.setWave(c.wave);
    lfo.setRate(c.rate);
    EXPECT_EQ(lfo.getRunning(), c.running) << c.sync << " " << c.wave << " " << c.rate;
  }

  // Locking does not re-evaluate running by itself.
  Lfo lfo(testBank());
  lfo.setWave(0.5);
  lfo.setRate(0.0);
  ASSERT_EQ(lfo.getRunning(), 0.0);
  lfo.setSync(1.0);
  EXPECT_EQ(lfo.getRunning(), 0.0);
  lfo.setWave(0.5);
  EXPECT_EQ(lfo.getRunning(), 1.0);
}

TEST(LfoTest, FreeRunningAdvancesByRateTimesFactorPerSample) {
  Lfo lfo(testBank());
  lfo.setRateFactor(0.5);
  lfo.setWave(kLfoSine);
  lfo.setRate(1.0);
  lfo.setPhase(0.0);
  const double value = lfo.process();
  EXPECT_EQ(lfo.getPhase(), 1.0 * 0.5 * kPerHz);
  EXPECT_EQ(value, testBank().lookup(kLfoSine, 1.0 * 0.5 * kPerHz, 8, true));
  // Not running: the phase advances all the same and the output is 0.
  lfo.setRunning(0.0);
  EXPECT_EQ(lfo.process(), 0.0);
  EXPECT_EQ(lfo.getPhase(), 2.0 * (1.0 * 0.5 * kPerHz));
}

TEST(LfoTest, LockedPhaseFollowsTheSongPosition) {
  const struct {
    double rate;
    double beats;
    double phase;
  } cases[] = {
      {0.6, 3.5, 32768.0},   // "1/4": r = 50
      {0.6, 2.25, 16384.0},  // r = 25
      {1.0, 0.11, 57671.0},  // "1/32": trunc(11 * 65536 / 12.5), the highest it reaches
      {1.0, 0.12, 0.0},      // r = 12 mod 12
      {0.0, 17.0, 4096.0},   // "4/1": r = 100 of 1600
      {kNaN, 17.0, 4096.0},  // NaN selects the first division
      {9.0, 0.11, 57671.0},  // beyond the table: the last division
  };
  for (const auto& c : cases) {
    Lfo lfo(testBank());
    lfo.setWave(kLfoSine);
    lfo.setSync(1.0);
    lfo.setRate(c.rate);
    lfo.setBeatPosition(c.beats);
    lfo.process();
    EXPECT_EQ(lfo.getPhase(), c.phase) << c.rate << " " << c.beats;
    // Held for the whole block.
    lfo.process();
    EXPECT_EQ(lfo.getPhase(), c.phase) << c.rate << " " << c.beats;
  }
}

TEST(LfoTest, NegativeSongPositionReadsThePointTheMaskGives) {
  Lfo lfo(testBank());
  lfo.setWave(kLfoSine);
  lfo.setSync(1.0);
  lfo.setRate(0.6);
  lfo.setBeatPosition(-0.25);  // r = -25: phase -16384, point -32768 folded to 32768
  EXPECT_EQ(lfo.process(), testBank().lookup(kLfoSine, 16384.0, 8, true));
  EXPECT_GE(lfo.getPhase(), 0.0);
}

TEST(LfoTest, DivisionLabels) {
  const struct {
    double x;
    const char* label;
  } cases[] = {{0.0, "4/1"},  {0.15, "2/1"}, {0.6, "1/4"},  {0.99, "1/16"},
               {1.0, "1/32"}, {3.0, "1/32"}, {-2.0, "4/1"}, {kNaN, "4/1"}};
  Lfo lfo(testBank());
  for (const auto& c : cases) {
    char text[8] = "xxxxxxx";
    lfo.getDivisionLabel(c.x, text);
    EXPECT_STREQ(text, c.label) << c.x;
  }
}

}  // namespace
}  // namespace ombrexa
