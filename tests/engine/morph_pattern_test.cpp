/*
 * Checks the step walk of MorphPattern sample by sample: which rows fill the steps, when the walk
 * moves on, and how far it has morphed toward the next step. The timing tests play a constant
 * phase over a table at zero and one at a quarter, so the output divided by kQuarter gives the
 * morph weight exactly. The fixture supplies 120 bpm at 44100 Hz, which makes a beat 22050
 * samples. Settings come before the sampling loops, since several setters send the walk back to
 * its first step, and the step and counters are read after the sample they describe.
 */
#include "engine/morph_pattern.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "engine/engine_test_bank.h"
#include "engine/random.h"

namespace ombrexa {

// Places the walk near the ends of its counters' range without playing 2^31 samples.
struct MorphPatternTestAccess {
  // Overwrites the two counters only; the current step, the next step and the direction stay as
  // the last sample left them.
  static void setCounters(MorphPattern& pattern, std::int32_t samples, std::int32_t position) {
    pattern.walk.sampleCounter = samples;
    pattern.walk.stepPosition = position;
  }
};

namespace {

using namespace ombrexa::testing;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// A free step ends when position times rate reaches this value, and the morph weight before that
// is the product divided by it.
constexpr double kT = 65536.0;

class MorphPatternTest : public ::testing::Test {
 protected:
  MorphPatternTest() : pattern(testBank(), random, 777u) {
    pattern.setTempo(120.0);
    pattern.setSampleRate(44100.0);
  }

  // Steps in order; the rest below the playable threshold.
  void setSteps(std::vector<double> values) {
    // The padding matters as much as the values: a 0.0 ends the walk, so {a, b} gives exactly two
    // playable steps.
    values.resize(MorphPattern::kStepCount, 0.0);
    for (std::int32_t k = 0; k < MorphPattern::kStepCount; ++k) pattern.setStep(k, values[k]);
  }

  // Weight on the next step of a two-step walk between the zero table and the quarter table,
  // read back from the output at a flat phase (exact: both levels are powers of two).
  double weightOnNext(double output) const {
    // Holds only for steps set in the order zero, quarter. On step 0 the next table is the quarter
    // one and the output rises with the weight; on step 1 it falls. The sample passed as the
    // argument is taken before this body runs, so the step read here is the one that produced the
    // output.
    return pattern.getCurrentStep() == 0 ? output / kQuarter : 1.0 - output / kQuarter;
  }

  // Declared before pattern because the pattern's constructor takes it, and members are
  // initialised in declaration order.
  Random random;
  MorphPattern pattern;
};

// Exact comparison works because the rows hold these very constants; another value becomes '?',
// which no expected string contains.
char letterOf(double step) {
  if (step == kSine) return 'S';
  if (step == kRisingSaw) return 'W';
  if (step == kPulse) return 'P';
  if (step == kWhiteNoise) return 'N';
  return '?';
}

std::string rowLetters(const MorphPattern& pattern, std::int32_t row) {
  std::string letters;
  for (std::int32_t k = 0; k < MorphPattern::kStepCount; ++k) {
    letters += letterOf(pattern.getPatternStep(row, k));
  }
  return letters;
}

// The cases take the first and last row of each form: one letter (0 to 3), three and one (4 to
// 15), alternating pairs (16 to 27), one letter between two others (28 to 51), all four letters
// (52 to 75), pairs doubled (76 to 99) and a letter broken twice (100 to 123). A shift in the
// order of any form moves one of these ends.
TEST_F(MorphPatternTest, BuiltInPatternsFollowTheirForms) {
  const struct {
    std::int32_t row;
    const char* letters;
  } cases[] = {
      {0, "SSSSSSSS"},   {3, "NNNNNNNN"},  {4, "SSSWSSSW"},  {6, "SSSNSSSN"},  {7, "WWWSWWWS"},
      {15, "NNNPNNNP"},  {16, "WSWSWSWS"}, {27, "PNPNPNPN"}, {28, "SWSPSWSP"}, {29, "SWSNSWSN"},
      {30, "SPSWSPSW"},  {34, "WSWPWSWP"}, {51, "NPNWNPNW"}, {52, "SWPNSWPN"}, {53, "SWNPSWNP"},
      {54, "SPWNSPWN"},  {75, "NPWSNPWS"}, {76, "SWSWSPSP"}, {99, "NPNPNWNW"}, {100, "SWSSSPSS"},
      {123, "NPNNNWNN"},
  };
  for (const auto& c : cases) EXPECT_EQ(rowLetters(pattern, c.row), c.letters) << c.row;
}

TEST_F(MorphPatternTest, RandomRowsAreDrawnFromTheGivenGeneratorAfterSeeding) {
  Random reference(4242u);
  // Starts from a different seed than the reference, so the rows can only agree if the constructor
  // reseeds the generator with its third argument.
  Random generator(1u);
  const MorphPattern seeded(testBank(), generator, 4242u);
  const double letters[] = {kSine, kRisingSaw, kPulse, kWhiteNoise};
  for (std::int32_t row = 124; row < 128; ++row) {
    for (std::int32_t k = 0; k < MorphPattern::kStepCount; ++k) {
      // One draw per cell, row by row and step by step; a different filling order would take the
      // same draws but put them in other cells.
      EXPECT_EQ(seeded.getPatternStep(row, k), letters[reference.next() % 4]) << row << "/" << k;
    }
  }
  // Exactly 32 draws were taken from the instrument's generator.
  EXPECT_EQ(generator.next(), reference.next());

  // A third starting state with the same seed argument must give the same rows.
  Random other(99u);
  const MorphPattern sameSecond(testBank(), other, 4242u);
  for (std::int32_t row = 124; row < 128; ++row) {
    EXPECT_EQ(rowLetters(sameSecond, row), rowLetters(seeded, row));
  }
}

TEST_F(MorphPatternTest, SetPatternCopiesTheRowTruncatedAndClamped) {
  // The row is x times 127, truncated and held in 0 to 127: 0.999 gives 126.87 and so row 126,
  // which leaves row 127 to values of 1 and above. NaN falls to row 0.
  const struct {
    double x;
    std::int32_t row;
  } cases[] = {{0.0, 0},   {(28 + 0.5) / 127.0, 28},
               {1.0, 127}, {0.999, 126},
               {kNaN, 0},  {-4.0, 0},
               {7.0, 127}, {kInf, 127}};
  for (const auto& c : cases) {
    pattern.setPattern(c.x);
    for (std::int32_t k = 0; k < MorphPattern::kStepCount; ++k) {
      EXPECT_EQ(pattern.getStep(k), pattern.getPatternStep(c.row, k)) << c.x;
    }
    EXPECT_EQ(pattern.getStepCount(), 8);
  }
  pattern.setPattern(0.3);
  // The getter returns the value as set, not the row turned back into a fraction: 0.3 picks row
  // 38, and 38 / 127 would be 0.2992.
  EXPECT_EQ(pattern.getPattern(), 0.3);
}

TEST_F(MorphPatternTest, StepCountEndsAtTheFirstUnplayableStep) {
  // A step is playable from 0.005 upward, and the count stops at the first one that is not,
  // whatever follows it. NaN ends the count as a low value does.
  const struct {
    std::vector<double> steps;
    std::int32_t count;
  } cases[] = {
      {{0.004, 0.004, 0.004, 0.004, 0.004, 0.004, 0.004, 0.004}, 0},
      {{0.5}, 1},
      {{0.005}, 1},
      {{0.0049999}, 0},
      {{0.5, 0.5, 0.5, 0.0, 0.5, 0.5, 0.5, 0.5}, 3},
      {{0.5, kNaN, 0.5}, 1},
      {{0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5}, 8},
  };
  for (const auto& c : cases) {
    setSteps(c.steps);
    EXPECT_EQ(pattern.getStepCount(), c.count);
  }
  // Step indices outside the pattern change nothing.
  pattern.setStep(8, 0.0);
  pattern.setStep(-1, 0.0);
  // The 0.0 written above would have cut the count to 7 or 0 had the index been clamped into the
  // pattern instead of ignored.
  EXPECT_EQ(pattern.getStepCount(), 8);
}

TEST_F(MorphPatternTest, SilentWithoutPlayableSteps) {
  // The later steps are playable but out of reach, as the first one already ends the count at
  // zero.
  setSteps({0.001, 0.5, 0.5});
  pattern.setSpeed(1.0);
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(pattern.sample(i * 37.5), 0.0) << i;
}

TEST_F(MorphPatternTest, OneStepPlaysItsWaveformWithoutMorphing) {
  setSteps({kRisingSaw, 0.0, kPulse});
  pattern.setSpeed(1.0);
  const WaveBank& bank = testBank();
  for (int i = 0; i < 2000; ++i) {
    const double phase = i * 123.25;
    ASSERT_EQ(pattern.sample(phase), bank.lookup(kRisingSaw, phase, 208, false)) << i;
  }
}

TEST_F(MorphPatternTest, FreeRunningAtFullSpeedChangesStepEvery262Samples) {
  // Speed 1 advances 250 per sample. The change is tested on the position plus one: 262 * 250 =
  // 65500 is still inside the step, 263 * 250 = 65750 is not, so sample 262 changes step. The walk
  // then goes back by trunc(65536 / 250) = 262 positions, which leaves it at 1 and not 0, hence
  // the weight of 250 / 65536 on a new step's first sample.
  setSteps({kZeroTable, kQuarterTable});
  pattern.setSpeed(1.0);
  std::vector<int> changes;
  std::int32_t step = 0;
  for (int i = 0; i < 1000; ++i) {
    const double weight = weightOnNext(pattern.sample(kFlatPhase));
    if (pattern.getCurrentStep() != step) {
      changes.push_back(i);
      step = pattern.getCurrentStep();
      // 0.00381 on the first sample of the new step.
      EXPECT_EQ(weight, 250.0 / kT) << i;
    }
    if (i == 261) {
      EXPECT_EQ(weight, 261.0 * 250.0 / kT);  // 0.99564, the last before a change
    }
    if (i == 0) {
      EXPECT_EQ(weight, 0.0);
    }
  }
  EXPECT_EQ(changes, (std::vector<int>{262, 524, 786}));
}

TEST_F(MorphPatternTest, SpeedZeroHoldsTheFirstStep) {
  setSteps({kSine, kPulse, kRisingSaw});
  pattern.setSpeed(0.0);
  const WaveBank& bank = testBank();
  // At rate 0 the product stays 0 at any position, so the weight never leaves zero and no step
  // change comes.
  for (int i = 0; i < 100000; ++i) {
    const double phase = std::fmod(i * 91.0, 32768.0);
    ASSERT_EQ(pattern.sample(phase), bank.lookup(kSine, phase, 208, false)) << i;
  }
}

TEST_F(MorphPatternTest, RaisingTheSpeedAfterAStandNeverOvershootsTheNextStep) {
  // Ten seconds at speed 0 with retrigger off, then full speed: the position is far beyond
  // one step, and the output must stay between the two steps' levels while it comes down.
  pattern.setRetrigger(0.0);
  setSteps({kZeroTable, kQuarterTable});
  pattern.setSpeed(0.0);
  for (int i = 0; i < 441000; ++i) pattern.sample(kFlatPhase);
  pattern.setSpeed(1.0);
  bool sawNextStepAlone = false;
  // The position comes down by about one step length per sample, so 441000 takes roughly 1700
  // samples, well within this loop.
  for (int i = 0; i < 20000; ++i) {
    const double out = pattern.sample(kFlatPhase);
    ASSERT_GE(out, 0.0) << i;
    ASSERT_LE(out, kQuarter) << i;
    // Both conditions are needed: a quarter on step 1 is just weight 0, while on step 0 it means
    // the weight is held at exactly 1 by a position beyond the step.
    sawNextStepAlone |= pattern.getCurrentStep() == 0 && out == kQuarter;
  }
  EXPECT_TRUE(sawNextStepAlone);
  // Once the position is back inside a step, the walk is the ordinary one again.
  std::int32_t step = pattern.getCurrentStep();
  int changes = 0;
  // Changes lie 262 samples apart, so any window of four step lengths holds exactly four, wherever
  // it starts.
  for (int i = 0; i < 262 * 4; ++i) {
    pattern.sample(kFlatPhase);
    changes += pattern.getCurrentStep() != step;
    step = pattern.getCurrentStep();
  }
  EXPECT_EQ(changes, 4);
}

// Fraction levels seen and the sample indices of the step changes over `samples` samples.
struct SyncedWalk {
  std::set<double> firstStepLevels;
  std::vector<int> changes;
};

// Expects a walk at its start, with the zero table first and the quarter table second, so that the
// output gives the weight directly. The change is recorded before the level is looked at, which
// keeps the new step's first sample out of the set.
SyncedWalk walkSynced(MorphPattern& pattern, int samples) {
  SyncedWalk walk;
  std::int32_t step = 0;
  for (int i = 0; i < samples; ++i) {
    const double output = pattern.sample(kFlatPhase);
    if (pattern.getCurrentStep() != step) {
      walk.changes.push_back(i);
      step = pattern.getCurrentStep();
    }
    if (walk.changes.empty()) walk.firstStepLevels.insert(output / kQuarter);
  }
  return walk;
}

TEST_F(MorphPatternTest, SyncedQuarterNoteStepsLast22050SamplesAt120Bpm) {
  setSteps({kZeroTable, kQuarterTable, kZeroTable});
  pattern.setSync(1.0);
  pattern.setSpeed(0.8);  // trunc(6.4) = 6: "1/4", one beat
  const SyncedWalk walk = walkSynced(pattern, 66200);
  EXPECT_EQ(walk.changes, (std::vector<int>{22050, 44100, 66150}));
  // One level per hundredth of a beat: trunc(k * 65536 / 100) / 65536 for k = 0..99.
  ASSERT_EQ(walk.firstStepLevels.size(), 100u);
  // The set iterates in rising order, so the k-th level belongs to the k-th hundredth. For k = 1,
  // 655.36 is truncated to 655, giving 0.009995 rather than 0.01.
  int k = 0;
  for (double level : walk.firstStepLevels) {
    EXPECT_EQ(level, std::trunc(k * kT / 100.0) / kT) << k;
    EXPECT_NEAR(level, k * 0.01, 1.0 / kT);
    ++k;
  }
}

TEST_F(MorphPatternTest, SyncedSixteenthsHave25LevelsPerStep) {
  setSteps({kZeroTable, kQuarterTable});
  pattern.setSync(1.0);
  pattern.setSpeed(1.0);  // "1/16", a quarter beat: trunc(0.25 * 60 * 44100 / 120) = 5512
  const SyncedWalk walk = walkSynced(pattern, 11100);
  // The second change is at twice the truncated length, 2 * 5512, not at 11025 as two exact
  // lengths of 5512.5 would give.
  EXPECT_EQ(walk.changes, (std::vector<int>{5512, 11024}));
  // A quarter beat spans 25 hundredths, and the weight moves once per hundredth.
  EXPECT_EQ(walk.firstStepLevels.size(), 25u);
}

TEST_F(MorphPatternTest, DivisionLabelsClampIntoTheTable) {
  // The index is x times 8, truncated and clamped: 0.2 gives 1, 0.99 gives 7, and only 1 and above
  // reach the last label.
  const struct {
    double x;
    const char* label;
  } cases[] = {{0.0, "16/1"}, {0.2, "8/1"},   {0.8, "1/4"},   {0.99, "1/8"}, {1.0, "1/16"},
               {1.5, "1/16"}, {-1.0, "16/1"}, {kNaN, "16/1"}, {kInf, "1/16"}};
  for (const auto& c : cases) {
    // Filled beforehand so that a label written without its terminator would read on into the x's
    // and fail the comparison.
    char text[8] = "xxxxxxx";
    pattern.getDivisionLabel(c.x, text);
    EXPECT_STREQ(text, c.label) << c.x;
  }
  // A null buffer must be accepted; returning from the call is the whole check.
  pattern.getDivisionLabel(0.5, nullptr);
}

// Lists a step when it differs from the one before it, so an end played twice in a row would
// appear only once, and the sample count has to reveal it.
std::vector<std::int32_t> visitedSteps(MorphPattern& pattern, int samples) {
  std::vector<std::int32_t> visited;
  for (int i = 0; i < samples; ++i) {
    pattern.sample(kFlatPhase);
    if (visited.empty() || visited.back() != pattern.getCurrentStep()) {
      visited.push_back(pattern.getCurrentStep());
    }
  }
  return visited;
}

TEST_F(MorphPatternTest, PingPongPlaysEachEndOncePerTurn) {
  setSteps({kSine, kRisingSaw, kPulse, kWhiteNoise});
  pattern.setSpeed(1.0);
  pattern.setPingPong(1.0);
  // One sample short of eight step lengths: changes at 262 to 1834 give eight entries, and the
  // ninth would come at sample 2096. An end step held for two lengths would leave fewer.
  EXPECT_EQ(visitedSteps(pattern, 262 * 8 - 1),
            (std::vector<std::int32_t>{0, 1, 2, 3, 2, 1, 0, 1}));
}

TEST_F(MorphPatternTest, PingPongOverTwoStepsAlwaysMorphsTowardTheOther) {
  setSteps({kZeroTable, kQuarterTable});
  pattern.setSpeed(1.0);
  pattern.setPingPong(1.0);
  double previous = -1.0;
  std::int32_t step = 0;
  for (int i = 0; i < 262 * 5; ++i) {
    const double weight = weightOnNext(pattern.sample(kFlatPhase));
    ASSERT_NE(pattern.getNextStep(), pattern.getCurrentStep()) << i;
    // Rising within a step; the first two samples of a step share their weight.
    if (pattern.getCurrentStep() == step) {
      ASSERT_GE(weight, previous) << i;
    }
    step = pattern.getCurrentStep();
    previous = weight;
  }
  // The loop above stopped just before the change due at sample 1310, so this list opens with step
  // 1 at once.
  EXPECT_EQ(visitedSteps(pattern, 262 * 3), (std::vector<std::int32_t>{1, 0, 1}));
}

TEST_F(MorphPatternTest, RetriggerOffContinuesTheMorphAcrossNotes) {
  setSteps({kZeroTable, kQuarterTable});
  pattern.setSpeed(1.0);
  pattern.setRetrigger(0.0);
  for (int i = 0; i < 100; ++i) pattern.sample(kFlatPhase);
  pattern.retrigger();
  // Samples 0 to 99 have been played, so the next one has position 100, untouched by the retrigger
  // call.
  EXPECT_EQ(weightOnNext(pattern.sample(kFlatPhase)), 100.0 * 250.0 / kT);

  pattern.setRetrigger(1.0);
  for (int i = 0; i < 50; ++i) pattern.sample(kFlatPhase);
  pattern.retrigger();
  EXPECT_EQ(weightOnNext(pattern.sample(kFlatPhase)), 0.0);
  EXPECT_EQ(pattern.getSampleCounter(), 1);
}

TEST_F(MorphPatternTest, SyncAfterLongFreeRunCatchesUpOneStepPerSample) {
  setSteps({kSine, kSine, kSine, kSine, kSine, kSine, kSine, kSine});
  pattern.setRetrigger(0.0);
  // While free this is a rate; once sync is on, the same value selects the "1/4" division of 22050
  // samples.
  pattern.setSpeed(0.8);
  for (int i = 0; i < 100000; ++i) pattern.sample(kFlatPhase);
  ASSERT_EQ(pattern.getSampleCounter(), 100000);
  pattern.setSync(1.0);
  std::vector<std::int32_t> steps;
  // Switching sync on returns the walk to step 0 but keeps the counter, so the walk is four steps
  // behind and makes up one with each sample, the first included.
  for (int i = 0; i < 6; ++i) {
    pattern.sample(kFlatPhase);
    steps.push_back(pattern.getCurrentStep());
  }
  // 100000 samples hold four divisions of 22050 above the current one.
  EXPECT_EQ(steps, (std::vector<std::int32_t>{1, 2, 3, 4, 4, 4}));
}

TEST_F(MorphPatternTest, UnusableTempoOrRateHoldsTheStepWithZeroFraction) {
  // Each bad value is paired with a good one, so either alone must hold the step; the last pair
  // has two negatives, whose product would be positive.
  const struct {
    double tempo;
    double rate;
  } cases[] = {{0.0, 44100.0},    {-120.0, 44100.0}, {kNaN, 44100.0}, {kInf, 44100.0}, {120.0, 0.0},
               {120.0, -44100.0}, {120.0, kNaN},     {120.0, kInf},   {-kInf, -kInf}};
  for (const auto& c : cases) {
    Random generator;
    MorphPattern synced(testBank(), generator, 1u);
    synced.setRetrigger(0.0);
    synced.setStep(0, kQuarterTable);
    synced.setStep(1, kZeroTable);
    for (std::int32_t k = 2; k < 8; ++k) synced.setStep(k, 0.0);
    synced.setSync(1.0);
    synced.setSpeed(1.0);  // "1/16": 5512 samples at 120 bpm
    synced.setTempo(120.0);
    synced.setSampleRate(44100.0);
    // Sample 3000 falls in hundredth 13 of the step's 25, so the hold that follows has a real
    // morph to drop. Step 0 is the quarter table, hence an output of kQuarter means weight zero.
    for (int i = 0; i < 3000; ++i) synced.sample(kFlatPhase);
    ASSERT_LT(synced.sample(kFlatPhase), kQuarter);  // mid-morph

    synced.setTempo(c.tempo);
    synced.setSampleRate(c.rate);
    for (int i = 0; i < 20000; ++i) {
      ASSERT_EQ(synced.sample(kFlatPhase), kQuarter) << c.tempo << " " << c.rate << " " << i;
    }
    EXPECT_EQ(synced.getCurrentStep(), 0);
    // The 20000 held samples are not counted: still the 3000 and the one after them.
    EXPECT_EQ(synced.getSampleCounter(), 3001);

    synced.setTempo(120.0);
    synced.setSampleRate(44100.0);
    // The morph resumes from the kept counter once both values are usable again.
    EXPECT_LT(synced.sample(kFlatPhase), kQuarter);
    EXPECT_EQ(synced.getSampleCounter(), 3002);
  }
}

TEST_F(MorphPatternTest, CountersStopAtTheTopOfTheirRange) {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  setSteps({kQuarterTable, kZeroTable});
  pattern.setRetrigger(0.0);
  pattern.setSpeed(0.0);
  // Plays one sample so that the effect of the setters above is taken up before the counters are
  // overwritten.
  pattern.sample(kFlatPhase);
  MorphPatternTestAccess::setCounters(pattern, kMax - 2, kMax - 2);
  pattern.sample(kFlatPhase);
  EXPECT_EQ(pattern.getSampleCounter(), kMax - 1);
  EXPECT_EQ(pattern.getStepPosition(), kMax - 1);
  // The first of these samples reaches the maximum and the others must stay there, as one more
  // increment would overflow a signed integer.
  for (int i = 0; i < 10; ++i) ASSERT_EQ(pattern.sample(kFlatPhase), kQuarter);
  EXPECT_EQ(pattern.getSampleCounter(), kMax);
  EXPECT_EQ(pattern.getStepPosition(), kMax);

  // The silent and single-step paths count too.
  pattern.setStep(0, 0.0);
  pattern.sample(kFlatPhase);
  EXPECT_EQ(pattern.getSampleCounter(), kMax);
  pattern.setStep(0, kQuarterTable);
  pattern.setStep(1, 0.0);
  EXPECT_EQ(pattern.sample(kFlatPhase), kQuarter);
  EXPECT_EQ(pattern.getSampleCounter(), kMax);

  // A free step whose length exceeds the counter's range still ends.
  pattern.setStep(1, kZeroTable);
  pattern.setSpeed(1e-9);  // about 2.6e11 samples per step
  pattern.sample(kFlatPhase);
  MorphPatternTestAccess::setCounters(pattern, kMax, kMax);
  for (int i = 0; i < 3; ++i) {
    const double output = pattern.sample(kFlatPhase);
    ASSERT_TRUE(std::isfinite(output));
  }
  EXPECT_EQ(pattern.getStepPosition(), kMax);
}

TEST_F(MorphPatternTest, SettingsReturnTheWalkToTheFirstStep) {
  setSteps({kSine, kRisingSaw, kPulse});
  pattern.setRetrigger(0.0);
  pattern.setSpeed(1.0);
  for (int i = 0; i < 300; ++i) pattern.sample(kFlatPhase);
  ASSERT_EQ(pattern.getCurrentStep(), 1);
  // Sync is off already, yet setting it again still sends the walk back, unlike the ping-pong
  // setter below.
  pattern.setSync(0.0);
  pattern.sample(kFlatPhase);
  EXPECT_EQ(pattern.getCurrentStep(), 0);
  // Retrigger off: the counters run on.
  EXPECT_EQ(pattern.getSampleCounter(), 301);

  // A ping-pong value equal to the stored one changes nothing.
  for (int i = 0; i < 300; ++i) pattern.sample(kFlatPhase);
  ASSERT_EQ(pattern.getCurrentStep(), 1);
  pattern.setPingPong(0.0);
  pattern.sample(kFlatPhase);
  EXPECT_EQ(pattern.getCurrentStep(), 1);

  // With retrigger on, a new tempo restarts the walk; the same tempo does not.
  pattern.setRetrigger(1.0);
  // The counter stood at 602 before retrigger was switched on. The 301 expected below therefore
  // also shows that switching it on restarts the count.
  for (int i = 0; i < 300; ++i) pattern.sample(kFlatPhase);
  pattern.setTempo(120.0);
  pattern.sample(kFlatPhase);
  EXPECT_EQ(pattern.getSampleCounter(), 301);
  pattern.setTempo(121.0);
  pattern.sample(kFlatPhase);
  EXPECT_EQ(pattern.getSampleCounter(), 1);
}

}  // namespace
}  // namespace ombrexa
