#include "engine/mod_unit.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/engine_test_bank.h"

namespace ombrexa {
namespace {

using namespace ombrexa::testing;

constexpr double kPerHz = 65536.0 / 44100.0;
constexpr double kLfoSine = 0.2;  // trunc(7 * 0.2) = 1

// A unit as the instrument leaves it after construction.
class ModUnitTest : public ::testing::Test {
 protected:
  ModUnitTest() : unit(testBank()) {
    unit.setPhase(0.0);
    unit.setRunning(1.0);
    unit.getLfo().setRunning(1.0);
    unit.getLfo().setPhase(0.0);
  }
  ModUnit unit;
};

TEST_F(ModUnitTest, DefaultsAndOwnedParts) {
  EXPECT_EQ(unit.getSpeedFactor(), 10.0);
  EXPECT_EQ(unit.getLfo().getRateFactor(), 0.5);
  EXPECT_EQ(unit.getLfo().getRateCurve(), Lfo::kLinearCurve);
  EXPECT_EQ(unit.getEnvelope().getActive(), 1.0);
  EXPECT_EQ(ModUnit(testBank()).getRunning(), 0.0);
}

TEST_F(ModUnitTest, FreeSpeedHalfAdvances7Point43PhaseUnitsPerSample) {
  unit.setWave(0.2);
  unit.setSpeed(0.5);
  const double value = unit.process();
  EXPECT_EQ(unit.getPhase(), 10.0 * 0.5 * kPerHz);  // 7.4304...
  EXPECT_NEAR(unit.getPhase(), 7.43, 0.001);
  // The value is read after the advance.
  EXPECT_EQ(value, testBank().lookup(0.2, unit.getPhase(), 8, true));

  // Ten cycles per second.
  int crossings = 0;
  double previous = value;
  for (int i = 1; i < 44100; ++i) {
    const double next = unit.process();
    if (previous < 0.0 && next >= 0.0) ++crossings;
    previous = next;
  }
  EXPECT_NEAR(crossings, 10, 1);
}

TEST_F(ModUnitTest, SilentWithoutShapeOrSpeed) {
  const struct {
    double wave;
    double speed;
    double sync;
    bool silent;
  } cases[] = {
      {0.0, 0.5, 0.0, true},
      {0.0, 0.5, 1.0, true},
      {0.2, 0.0, 0.0, true},
      {0.2, 0.0, 1.0, false},  // locked to "4/1"
  };
  for (const auto& c : cases) {
    ModUnit fresh(testBank());
    fresh.setRunning(1.0);
    fresh.setWave(c.wave);
    fresh.setSpeed(c.speed);
    fresh.setSync(c.sync);
    fresh.setBeatPosition(3.0);  // "4/1": r = 300 of 1600, phase 12288, away from a zero
    double sum = 0.0;
    for (int i = 0; i < 1000; ++i) sum += std::fabs(fresh.process());
    if (c.silent) {
      EXPECT_EQ(sum, 0.0) << c.wave << " " << c.speed << " " << c.sync;
    } else {
      EXPECT_EQ(fresh.getPhase(), 12288.0);
      EXPECT_EQ(fresh.process(), testBank().lookup(0.2, 12288.0, 8, true));
    }
  }
}

TEST_F(ModUnitTest, LockedPhasesAndTheirBlockSteps) {
  unit.setWave(kLfoSine);
  unit.setSync(1.0);
  unit.setSpeed(0.6);  // trunc(4.2) = 4: "1/4"
  unit.setBeatPosition(2.25);
  unit.process();
  EXPECT_EQ(unit.getPhase(), 16384.0);

  // A negative song position is made positive.
  unit.setBeatPosition(-0.25);
  unit.process();
  EXPECT_EQ(unit.getPhase(), 16384.0);

  // Without rate modulation the value is the same for every sample of a block.
  unit.setBeatPosition(1.37);
  const double first = unit.process();
  for (int i = 0; i < 256; ++i) ASSERT_EQ(unit.process(), first);

  char text[8];
  unit.getDivisionLabel(0.6, text);
  EXPECT_STREQ(text, "1/4");
}

TEST_F(ModUnitTest, SecondOscillatorAddsUpToEightUnitsPerSample) {
  unit.setWave(kLfoSine);
  unit.setSpeed(0.0);  // the unit itself stands; only the second oscillator moves it
  Lfo& lfo = unit.getLfo();
  lfo.setWave(kLfoSine);
  lfo.setScale(1.0);

  // At the sine's zero (its phase 0, held there by a vanishing rate) it adds exactly 4.
  lfo.setRate(1e-12);
  unit.process();
  EXPECT_EQ(unit.getPhase(), 4.0);

  lfo.setRate(1.0);
  double lowest = 8.0;
  double highest = 0.0;
  for (int i = 0; i < 44100; ++i) {
    const double before = unit.getPhase();
    unit.process();
    const double added = unit.getPhase() - before;
    lowest = std::min(lowest, added);
    highest = std::max(highest, added);
  }
  EXPECT_GE(lowest, 0.0);
  EXPECT_LT(lowest, 0.01);
  EXPECT_LE(highest, 8.0);
  EXPECT_GT(highest, 7.99);

  // A second oscillator without rate is not running and adds nothing, whatever its scale.
  lfo.setRate(0.0);
  ASSERT_EQ(lfo.getRunning(), 0.0);
  unit.setSpeed(0.5);
  const double before = unit.getPhase();
  unit.process();
  EXPECT_EQ(unit.getPhase(), 10.0 * 0.5 * kPerHz + 0.0 + before);
}

TEST_F(ModUnitTest, LockedRateModulationOffsetsThePhase) {
  unit.setWave(kLfoSine);
  unit.setSync(1.0);
  unit.setSpeed(0.6);
  unit.setBeatPosition(2.25);
  Lfo& lfo = unit.getLfo();
  lfo.setWave(kLfoSine);
  lfo.setScale(0.5);
  lfo.setRate(1e-12);  // the sine at its zero: half the scale of a table
  unit.process();
  EXPECT_EQ(unit.getPhase(), 16384.0 + 65536.0 * (0.5 * 0.5));
}

}  // namespace
}  // namespace ombrexa
