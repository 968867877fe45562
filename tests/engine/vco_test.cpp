/*
 * Checks the pitch, tuning and phase arithmetic of a Vco that plays a sine from testBank(). Tests
 * set the controls, run process for a sample, then compare the phase it leaves, or the value it
 * returns, with a formula spelled out in the test. The fixture is built anew for each test, so
 * settings carry over only within one test. Exact comparisons depend on the order of
 * floating-point operations in those formulas, while the frequency tests count zero crossings and
 * allow one cycle of error.
 */
#include "engine/vco.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/engine_test_bank.h"
#include "engine/morph_pattern.h"
#include "engine/random.h"

namespace ombrexa {
namespace {

using namespace ombrexa::testing;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// Phase step per sample for a pitch value of 1. The bank reads point 2 * phase of 65536, so 32768
// phase units make one cycle and a pitch value of 110 sounds at 220 Hz.
constexpr double kPerHz = 65536.0 / 44100.0;

// A Vco playing a sine (one step, so no morphing).
class VcoTest : public ::testing::Test {
 protected:
  VcoTest() : pattern(testBank(), random, 1u), vco(testBank(), pattern) {
    pattern.setStep(0, kSine);
    for (std::int32_t k = 1; k < MorphPattern::kStepCount; ++k) pattern.setStep(k, 0.0);
  }

  // Phase advance of one sample.
  double increment(std::int32_t note, double modulation) {
    // Starting from 0 makes the phase left behind equal to the advance. A backward step would come
    // back wrapped, as the wrap limit plus the step.
    vco.setPhase(0.0);
    vco.process(note, modulation);
    return vco.getPhase();
  }

  // Rising zero crossings over one second at 44.1 kHz: the frequency to within one cycle (the
  // crossing at the very start is not counted).
  int cyclesPerSecond(std::int32_t note, double modulation) {
    // Counting goes on from the current phase, so callers reset it first.
    int crossings = 0;
    double previous = vco.process(note, modulation);
    for (int i = 1; i < 44100; ++i) {
      const double value = vco.process(note, modulation);
      if (previous < 0.0 && value >= 0.0) ++crossings;
      previous = value;
    }
    return crossings;
  }

  // Members are constructed in this order: pattern is handed random, and vco is handed pattern, so
  // each must come after what it uses.
  Random random;
  MorphPattern pattern;
  Vco vco;
};

TEST_F(VcoTest, PitchTableStartsAtItsBaseAndStepsBySemitones) {
  EXPECT_EQ(vco.getPitch(0), 2.043949728909218);
  EXPECT_EQ(vco.getPitch(1), 2.043949728909218 * 1.059463094359);
  EXPECT_EQ(vco.getPitch(2), 2.043949728909218 * 1.059463094359 * 1.059463094359);
  // Heard at twice the pitch value: note 69 is 220 Hz, note 81 is 440 Hz.
  EXPECT_NEAR(2.0 * vco.getPitch(69), 220.0, 1e-6);
  EXPECT_NEAR(2.0 * vco.getPitch(81), 440.0, 1e-6);
}

TEST_F(VcoTest, Note69SoundsAt220Hz) {
  EXPECT_EQ(vco.getPhasePerHz(), kPerHz);
  EXPECT_EQ(increment(69, 0.0), vco.getPitch(69) * kPerHz);
  vco.setPhase(0.0);
  EXPECT_NEAR(cyclesPerSecond(69, 0.0), 220, 1);
}

TEST_F(VcoTest, OctaveSetsWholeSemitonesTruncatedAndClamped) {
  // The in-range rows fit 48 * x - 24 cut toward zero: 0.26 gives -11.52 and so -11, 0.52 gives
  // 0.96 and so 0. NaN counts as no offset.
  const struct {
    double x;
    std::int32_t semitones;
  } cases[] = {{1.0, 24},   {0.0, -24},  {0.49, 0},   {0.5, 0},  {0.52, 0},
               {0.26, -11}, {0.25, -12}, {0.75, 12},  {kNaN, 0}, {5.0, 24},
               {-5.0, -24}, {1e300, 24}, {-kInf, -24}};
  for (const auto& c : cases) {
    vco.setOctave(c.x);
    EXPECT_EQ(vco.getSemitoneOffset(), c.semitones) << c.x;
    EXPECT_EQ(increment(60, 0.0), vco.getPitch(60 + c.semitones) * kPerHz) << c.x;
  }
}

TEST_F(VcoTest, FineTunesLinearlyBetweenNeighbouringSemitones) {
  const struct {
    double fine;
    double pitch;
  } cases[] = {
      {0.0, vco.getPitch(59)},
      {0.5, vco.getPitch(60)},
      {1.0, vco.getPitch(61)},
      {0.75, vco.getPitch(60) + (vco.getPitch(61) - vco.getPitch(60)) * 0.25 * 2.0},
      {0.25, vco.getPitch(60) - (vco.getPitch(60) - vco.getPitch(59)) * 0.25 * 2.0},
  };
  // Each half of the range has its own interval: 0.75 goes halfway up to note 61, 0.25 halfway
  // down to note 59, and the lower interval is the narrower one.
  for (const auto& c : cases) {
    vco.setFine(c.fine);
    EXPECT_EQ(increment(60, 0.0), c.pitch * kPerHz) << c.fine;
  }
}

TEST_F(VcoTest, TableReadsStayWithinTheKeyboard) {
  vco.setOctave(1.0);
  for (double fine : {0.0, 0.5, 1.0}) {
    vco.setFine(fine);
    // 120 + 24 reads entry 127 for the note and both neighbours.
    EXPECT_EQ(increment(120, 0.0), vco.getPitch(127) * kPerHz) << fine;
    // With both neighbours on entry 127 the interval above is zero, so modulation has nothing to
    // scale.
    EXPECT_EQ(increment(120, 5.0), vco.getPitch(127) * kPerHz) << fine;
    // Adding 24 to this note would overflow 32 bits, yet it must still end on entry 127.
    EXPECT_EQ(increment(std::numeric_limits<std::int32_t>::max(), 0.0), vco.getPitch(127) * kPerHz);
  }
  vco.setOctave(0.0);
  vco.setFine(0.0);
  EXPECT_EQ(increment(10, 0.0), vco.getPitch(0) * kPerHz);
  EXPECT_EQ(increment(std::numeric_limits<std::int32_t>::min(), 0.0), vco.getPitch(0) * kPerHz);
}

TEST_F(VcoTest, ModulationCountsStepsOfTheIntervalAbove) {
  const double p60 = vco.getPitch(60);
  const double p61 = vco.getPitch(61);
  EXPECT_EQ(increment(60, -2.0), (p60 - 2.0 * (p61 - p60)) * kPerHz);
  // Modulation is linear in pitch: 12 steps give about 1.71 times the pitch, not an octave.
  EXPECT_EQ(increment(60, 12.0), (p60 + (p61 - p60) * 12.0) * kPerHz);
  // A pitch below zero holds the phase still.
  EXPECT_EQ(increment(60, -1000.0), 0.0);
}

TEST_F(VcoTest, FixedModeIgnoresTheNote) {
  vco.setFrequencyMode(1.0);
  vco.setOctave(0.1);
  vco.setFine(0.0);
  for (std::int32_t note : {0, 60, 127}) {
    // The factor 0.5 offsets the doubling on reading, so 1000 here is heard as 1000 Hz.
    EXPECT_EQ(increment(note, 0.0), (1000.0 * 0.0 / 12.0 + 1000.0) * kPerHz * 0.5) << note;
  }
  vco.setPhase(0.0);
  EXPECT_NEAR(cyclesPerSecond(60, 0.0), 1000, 1);
  // Modulation 12 doubles the frequency.
  vco.setPhase(0.0);
  EXPECT_NEAR(cyclesPerSecond(60, 12.0), 2000, 1);

  vco.setOctave(0.0);
  vco.setFine(1.0);
  EXPECT_EQ(increment(60, 0.0), 500.0 * kPerHz * 0.5);

  // Octave and fine both at 0 give 0 Hz, and modulation scales that base, so the phase must not
  // move.
  vco.setFine(0.0);
  vco.setPhase(1234.5);
  for (int i = 0; i < 100; ++i) vco.process(60, 3.0);
  EXPECT_EQ(vco.getPhase(), 1234.5);
}

TEST_F(VcoTest, BackwardPhaseStaysWhereTheBankReads) {
  vco.setFrequencyMode(1.0);
  vco.setOctave(0.1);
  vco.setFine(0.0);
  const double step = (1000.0 * -24.0 / 12.0 + 1000.0) * kPerHz * 0.5;  // -1000 Hz
  ASSERT_LT(step, 0.0);
  vco.setPhase(0.0);
  vco.process(60, -24.0);
  // One wrap limit up: twice the limit is a whole number of cycles, so the waveform goes on.
  EXPECT_EQ(vco.getPhase(), WaveBank::kWrapLimit + step);
  // A step is about -743, so the phase passes zero roughly every 8820 samples and this loop wraps
  // some 22 times.
  for (int i = 0; i < 200000; ++i) {
    vco.process(60, -24.0);
    ASSERT_GE(vco.getPhase(), 0.0) << i;
    ASSERT_LT(vco.getPhase(), WaveBank::kWrapLimit) << i;
  }
  vco.setPhase(0.0);
  int crossings = 0;
  double previous = vco.process(60, -24.0);
  for (int i = 1; i < 44100; ++i) {
    const double value = vco.process(60, -24.0);
    // Read backward, the sine falls through zero at its cycle start. The first value is 0, not
    // above it, so the start is not counted.
    if (previous > 0.0 && value <= 0.0) ++crossings;
    previous = value;
  }
  EXPECT_NEAR(crossings, 1000, 1);
}

TEST_F(VcoTest, SampleRateSetsThePhaseStep) {
  vco.setSampleRate(48000.0);
  EXPECT_EQ(vco.getPhasePerHz(), 65536.0 / 48000.0);
  // 48000 differs from the initial 44100, which shows that a rejected rate keeps the last good one
  // instead of restoring the default.
  for (double unusable : {0.0, -44100.0, kNaN, kInf}) {
    vco.setSampleRate(unusable);
    EXPECT_EQ(vco.getPhasePerHz(), 65536.0 / 48000.0) << unusable;
  }
}

TEST_F(VcoTest, ReadsThePatternAtThePhaseBeforeItsAdvance) {
  vco.setPhase(4096.0);
  // Phase 4096 is point 8192, an eighth of a cycle. Reading after the advance would land about 97
  // phase units further on.
  EXPECT_EQ(vco.process(60, 0.0), testBank().lookup(kSine, 4096.0, 208, false));
}

}  // namespace
}  // namespace ombrexa
