/*
 * Drives a Filter one sample at a time and checks it mostly against a second Filter rather than
 * against stored output. Both get the same noise, one through the feature under test and the other
 * with the equivalent cutoff written out, and their doubles must match exactly. A filter carries
 * its low and band values and its oscillator's phase from call to call, so a compared pair has to
 * start alike and take the same number of steps. The remaining tests check the coefficient
 * formula, settling, stability and the return to rest.
 */
#include "engine/filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/engine_test_bank.h"
#include "engine/random.h"

namespace ombrexa {
namespace {

using namespace ombrexa::testing;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A filter as the instrument leaves it after construction.
struct ReadyFilter : Filter {
  ReadyFilter() : Filter(testBank()) {
    setEnabled(1.0);
    getLfo().setRunning(1.0);
    getLfo().setPhase(0.0);
  }
};

// A test signal in -1..1 from the instrument's kind of generator.
std::vector<double> noise(int samples) {
  // The fixed seed makes every call return the same sequence, so separate loops can be compared
  // with each other.
  Random random(5u);
  std::vector<double> values(samples);
  for (double& v : values) v = random.next() / 16383.5 - 1.0;
  return values;
}

TEST(FilterTest, CoefficientIsTheSineSeriesWithinItsLimits) {
  const double top = Filter::frequencyCoefficient(1.0);
  // For cutoff 1: 0.026316 * 3.141592 = 0.08267, doubled 0.16535, times 3.141592 gives 0.5194.
  const double w = ((1.0 * 0.02631578947368421 * 3.141592) * 2.0) * 3.141592;
  EXPECT_NEAR(w, 0.5194, 0.0001);
  EXPECT_NEAR(top, 0.9928, 0.0001);           // "about 0.992"
  EXPECT_NEAR(top, 2.0 * std::sin(w), 1e-5);  // a truncated sine series, not a library sine

  const struct {
    double f;
    double limitedTo;
  } cases[] = {{5.0, 1.0},
               {kInf, 1.0},
               {0.0, Filter::kLowestCutoff},
               {-1.0, Filter::kLowestCutoff},
               {kNaN, Filter::kLowestCutoff},
               {-kInf, Filter::kLowestCutoff},
               {0.0004, Filter::kLowestCutoff}};
  for (const auto& c : cases) {
    // Exact equality also catches a NaN that gets through, because NaN compares unequal even to
    // itself.
    EXPECT_EQ(Filter::frequencyCoefficient(c.f), Filter::frequencyCoefficient(c.limitedTo)) << c.f;
  }
  // The loop above would also pass if every cutoff gave one coefficient; this rules that out.
  EXPECT_LT(Filter::frequencyCoefficient(0.0005), Filter::frequencyCoefficient(0.5));
}

TEST(FilterTest, VelocityModeReplacesTheCutoff) {
  ReadyFilter byVelocity;
  byVelocity.setVelocityAmount(0.5);
  byVelocity.setVelocity(100.0);
  ReadyFilter byCutoff;
  for (double input : noise(2000)) {
    // 100 / 128 * 0.5 = 0.390625, whatever the cutoff argument.
    ASSERT_EQ(byVelocity.process(input, 0.9, 0.5), byCutoff.process(input, 0.390625, 0.5));
  }
}

TEST(FilterTest, StoredCutoffIsRaisedToItsMinimum) {
  const struct {
    double set;
    double read;
  } cases[] = {{0.0, 0.0005},    {-2.0, 0.0005}, {kNaN, 0.0005}, {0.0004, 0.0005},
               {0.0005, 0.0005}, {0.3, 0.3},     {1.0, 1.0}};
  ReadyFilter filter;
  for (const auto& c : cases) {
    filter.setCutoff(c.set);
    EXPECT_EQ(filter.getCutoff(), c.read) << c.set;
    // The second read shows that reading leaves the value unchanged.
    EXPECT_EQ(filter.getCutoff(), c.read) << c.set;
  }
}

TEST(FilterTest, LimitsOfTheCutoffInput) {
  // Envelope level 0 plays the lowest coefficient; FF Cut 0 with the envelope at 1 plays 0.0005.
  ReadyFilter closed;
  ReadyFilter lowest;
  ReadyFilter atMinimum;
  ReadyFilter reference;
  atMinimum.setCutoff(0.0);
  for (double input : noise(2000)) {
    // The caller multiplies cutoff by envelope level, so the minimum on the stored cutoff cannot
    // keep this product above 0.
    ASSERT_EQ(closed.process(input, atMinimum.getCutoff() * 0.0, 0.5),
              lowest.process(input, Filter::kLowestCutoff, 0.5));
    ASSERT_EQ(atMinimum.process(input, atMinimum.getCutoff() * 1.0, 0.5),
              reference.process(input, 0.0005, 0.5));
  }
}

TEST(FilterTest, OscillatorModulatesTheCutoffProportionally) {
  // Locked to "4/1" at beat 2: phase 8192, the sine's peak of +1.
  const struct {
    double cutoff;
    // 0.4 becomes 0.6, while 0.8 would become 1.2 and is held at 1. The sum is spelled out so that
    // it rounds as the filter's own does.
    double effective;
  } cases[] = {{0.4, 1.0 * 0.5 * 0.4 + 0.4}, {0.8, 1.0}};
  for (const auto& c : cases) {
    ReadyFilter modulated;
    Lfo& lfo = modulated.getLfo();
    lfo.setRate(0.01);
    lfo.setSync(1.0);
    lfo.setScale(0.5);
    // Two beats are 200 of the 1600 hundredths in "4/1", and 200 * 65536 / 1600 = 8192.
    lfo.setBeatPosition(2.0);
    ASSERT_EQ(lfo.getRunning(), 1.0);
    ReadyFilter plain;
    for (double input : noise(500)) {
      ASSERT_EQ(modulated.process(input, c.cutoff, 0.5), plain.process(input, c.effective, 0.5))
          << c.cutoff;
    }
    ASSERT_EQ(testBank().lookup(Filter::kLfoWave, lfo.getPhase(), 8, true), 1.0);
  }
}

TEST(FilterTest, OscillatorAdvancesOnlyWithScaleAndRate) {
  const struct {
    double rate;
    double scale;
    double sync;
    bool advances;
  } cases[] = {
      {0.0, 1.0, 1.0, false},  // FM LFO 0: no modulation even when locked
      {0.5, 0.0, 0.0, false},  // FM Scl 0
      {0.5, 0.5, 0.0, true},
  };
  for (const auto& c : cases) {
    ReadyFilter modulated;
    Lfo& lfo = modulated.getLfo();
    // Sync goes before the rate because setting the rate decides anew whether the oscillator runs,
    // and that depends on sync.
    lfo.setSync(c.sync);
    lfo.setRate(c.rate);
    lfo.setScale(c.scale);
    lfo.setBeatPosition(2.0);
    ReadyFilter plain;
    bool same = true;
    for (double input : noise(500)) {
      // After the first difference the && skips both filters, so they stop together.
      same = same && modulated.process(input, 0.5, 0.5) == plain.process(input, 0.5, 0.5);
    }
    EXPECT_EQ(lfo.getPhase() != 0.0, c.advances) << c.rate << " " << c.scale;
    EXPECT_EQ(same, !c.advances) << c.rate << " " << c.scale;
  }
}

TEST(FilterTest, ConstantInputSettlesAndSilenceDecays) {
  ReadyFilter filter;
  double output = 0.0;
  for (int i = 0; i < 2000; ++i) output = filter.process(1.0, 1.0, 0.5);
  EXPECT_NEAR(output, 1.0, 2e-9);
  for (int i = 0; i < 2000; ++i) output = filter.process(0.0, 1.0, 0.5);
  EXPECT_NEAR(output, 0.0, 2e-9);
  EXPECT_NEAR(filter.getBand(), 0.0, 2e-9);

  // The low cutoff settles too, only more slowly.
  ReadyFilter low;
  // The coefficient is only about 0.00052 here, against 0.9928 at the top, hence the far longer
  // run.
  for (int i = 0; i < 200000; ++i) output = low.process(1.0, 0.0005, 0.5);
  EXPECT_NEAR(output, 1.0, 1e-6);
}

TEST(FilterTest, StableAtTheTopCutoffWithTheLoopsDamping) {
  ReadyFilter filter;
  double peak = 0.0;
  for (double input : noise(100000))
    peak = std::max(peak, std::fabs(filter.process(input, 1.0, 0.5)));
  EXPECT_LT(peak, 4.0);
}

TEST(FilterTest, DisabledPassesTheInputUnchanged) {
  Filter filter(testBank());  // enabled 0 until the instrument switches it on
  for (double input : noise(100)) ASSERT_EQ(filter.process(input, 0.5, 0.5), input);
  // The low value stays at 0 because a disabled filter does not track its input.
  EXPECT_EQ(filter.getLow(), 0.0);
}

TEST(FilterTest, NonFiniteInputRestartsFromRest) {
  ReadyFilter filter;
  // Gives the filter a state to lose; from rest, the zeros below would prove nothing.
  for (double input : noise(100)) filter.process(input, 0.7, 0.5);
  for (double bad : {kNaN, kInf, -kInf}) {
    EXPECT_EQ(filter.process(bad, 0.7, 0.5), 0.0);
    EXPECT_EQ(filter.getLow(), 0.0);
    EXPECT_EQ(filter.getBand(), 0.0);
  }
  ReadyFilter fresh;
  for (double input : noise(100)) {
    ASSERT_EQ(filter.process(input, 0.7, 0.5), fresh.process(input, 0.7, 0.5));
  }
}

}  // namespace
}  // namespace ombrexa
