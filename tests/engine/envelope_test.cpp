#include "engine/envelope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

namespace ombrexa {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Samples of a stage of `length` samples: the counter runs 0 .. ceil(length), the last call
// leaving the stage.
int stageSamples(double length) { return static_cast<int>(std::ceil(length)) + 1; }

// Calls until the envelope leaves `stage`, counting the call that leaves it.
int samplesIn(Envelope& envelope, std::int32_t stage, double* last = nullptr) {
  int count = 0;
  while (envelope.getState() == stage && count < 10'000'000) {
    const double value = envelope.process();
    if (last != nullptr) *last = value;
    ++count;
  }
  return count;
}

TEST(EnvelopeTest, InactiveYieldsOneAndHoldsItsStage) {
  Envelope envelope;
  envelope.trigger();
  envelope.setActive(0.4999);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(envelope.process(), 1.0);
  EXPECT_EQ(envelope.getState(), Envelope::kDelay);
  envelope.setActive(0.5);
  EXPECT_EQ(envelope.process(), 0.0);
}

TEST(EnvelopeTest, MinimumDelayGivesTwoDelaySamplesThenTheAttack) {
  Envelope envelope;  // delay 0.0001: 0.059 samples
  envelope.trigger();
  EXPECT_EQ(envelope.getState(), Envelope::kDelay);
  EXPECT_EQ(envelope.process(), 0.0);
  EXPECT_EQ(envelope.getState(), Envelope::kDelay);
  EXPECT_EQ(envelope.process(), 0.0);
  EXPECT_EQ(envelope.getState(), Envelope::kAttack);
  EXPECT_EQ(envelope.process(), 0.0);  // 0 / attackLength
  const double attackLength = std::pow(0.025, 1.95716) * 5.0 * 44100.0;
  EXPECT_EQ(envelope.process(), 1.0 / attackLength);
}

TEST(EnvelopeTest, AttackAtHalfLasts56788Samples) {
  Envelope envelope;
  envelope.setAttack(0.5);
  envelope.setSustain(0.5);
  envelope.trigger();
  envelope.process();
  envelope.process();
  ASSERT_EQ(envelope.getState(), Envelope::kAttack);
  const double length = std::pow(0.5, 1.95716) * 5.0 * 44100.0;
  EXPECT_NEAR(length, 56786.45, 0.005);

  double previous = 0.0;
  double last = 0.0;
  int count = 0;
  while (envelope.getState() == Envelope::kAttack) {
    previous = last;
    last = envelope.process();
    ++count;
  }
  EXPECT_EQ(count, 56788);
  EXPECT_EQ(last, 1.0);  // 56787 / 56786.45, clamped
  EXPECT_EQ(previous, 56786.0 / length);
  EXPECT_EQ(envelope.getState(), Envelope::kDecay);
  EXPECT_EQ(envelope.process(), 1.0);  // the decay's first sample
  EXPECT_LT(envelope.process(), 1.0);
}

TEST(EnvelopeTest, StageTimesBelowTheirMinimumUseTheMinimum) {
  const struct {
    double x;
    double expectedLength;
  } cases[] = {
      {0.0, std::pow(0.025, 1.95716) * 5.0 * 44100.0},  // 161.4 samples
      {-3.0, std::pow(0.025, 1.95716) * 5.0 * 44100.0},
      {kNaN, std::pow(0.025, 1.95716) * 5.0 * 44100.0},
      {0.025, std::pow(0.025, 1.95716) * 5.0 * 44100.0},
      {0.03, std::pow(0.03, 1.95716) * 5.0 * 44100.0},
  };
  for (const auto& c : cases) {
    Envelope envelope;
    envelope.setAttack(c.x);
    envelope.trigger();
    samplesIn(envelope, Envelope::kDelay);
    EXPECT_EQ(samplesIn(envelope, Envelope::kAttack), stageSamples(c.expectedLength)) << c.x;
    if (std::isnan(c.x)) {
      EXPECT_TRUE(std::isnan(envelope.getStageValue(1)));
    } else {
      EXPECT_EQ(envelope.getStageValue(1), c.x);
    }
  }
}

TEST(EnvelopeTest, SustainOneHoldsTheDecayAtOne) {
  Envelope envelope;
  envelope.setAttack(0.0);
  envelope.setDecay(0.3);
  envelope.setSustain(1.0);
  envelope.trigger();
  samplesIn(envelope, Envelope::kDelay);
  samplesIn(envelope, Envelope::kAttack);
  int count = 0;
  while (envelope.getState() == Envelope::kDecay) {
    ASSERT_EQ(envelope.process(), 1.0) << count;
    ++count;
  }
  EXPECT_EQ(count, stageSamples(std::pow(0.3, 1.95716) * 44100.0));
  EXPECT_EQ(envelope.process(), 1.0);
  EXPECT_EQ(envelope.getState(), Envelope::kSustain);
}

TEST(EnvelopeTest, SustainZeroIsSilentWhileHeldAndFreesOnlyAfterTheRelease) {
  Envelope envelope;
  envelope.setAttack(0.0);
  envelope.setDecay(0.0);
  envelope.setSustain(0.0);
  envelope.setRelease(0.2);
  envelope.trigger();
  samplesIn(envelope, Envelope::kDelay);
  samplesIn(envelope, Envelope::kAttack);
  samplesIn(envelope, Envelope::kDecay);
  for (int i = 0; i < 500; ++i) ASSERT_EQ(envelope.process(), 0.0);
  envelope.release();
  ASSERT_EQ(envelope.getState(), Envelope::kRelease);
  double last = -1.0;
  const int count = samplesIn(envelope, Envelope::kRelease, &last);
  EXPECT_EQ(count, stageSamples(std::pow(0.2, 1.95716) * 5.0 * 44100.0));
  EXPECT_EQ(last, 0.0);
  EXPECT_EQ(envelope.getState(), Envelope::kIdle);
}

TEST(EnvelopeTest, ReleaseDuringTheDelayEndsAtOnce) {
  Envelope envelope;
  envelope.setDelay(0.5);
  envelope.trigger();
  for (int i = 0; i < 10; ++i) envelope.process();
  envelope.release();
  EXPECT_EQ(envelope.getState(), Envelope::kIdle);
  EXPECT_EQ(envelope.process(), 0.0);
  EXPECT_EQ(envelope.getOutput(), 0.0);
}

// Attack and decay at their minimum, sustain at `level`: returns after entering the sustain.
void reachSustain(Envelope& envelope, double level) {
  envelope.setAttack(0.0);
  envelope.setDecay(0.0);
  envelope.setSustain(level);
  envelope.trigger();
  while (envelope.getState() != Envelope::kSustain) envelope.process();
  envelope.process();
}

TEST(EnvelopeTest, RetriggerDuringReleaseFadesToZeroIn100SamplesThenDelays) {
  Envelope envelope;
  envelope.setDelay(0.01);
  reachSustain(envelope, 0.8);
  envelope.release();
  for (int i = 0; i < 10; ++i) envelope.process();
  const double from = envelope.getOutput();
  ASSERT_GT(from, 0.7);
  envelope.trigger();
  ASSERT_EQ(envelope.getState(), Envelope::kRetriggerFade);
  double previous = from;
  for (int k = 1; k <= 100; ++k) {
    // A trigger during the fade lets it run on.
    if (k == 50) envelope.trigger();
    const double value = envelope.process();
    // Equal steps, up to the rounding of repeated subtraction (the last lands on 0, clamped).
    ASSERT_NEAR(previous - value, from / 100.0, 1e-14) << k;
    previous = value;
  }
  EXPECT_NEAR(previous, 0.0, 1e-14);
  EXPECT_EQ(envelope.getState(), Envelope::kRetriggerFade);
  EXPECT_EQ(envelope.process(), 0.0);
  EXPECT_EQ(envelope.getState(), Envelope::kDelay);
}

TEST(EnvelopeTest, ReleaseDuringTheFadeStartsFromThePreFadeLevel) {
  Envelope envelope;
  reachSustain(envelope, 0.8);
  envelope.trigger();
  for (int i = 0; i < 30; ++i) envelope.process();
  ASSERT_LT(envelope.getOutput(), 0.6);
  envelope.release();
  EXPECT_EQ(envelope.getState(), Envelope::kRelease);
  EXPECT_EQ(envelope.process(), 0.8);
}

TEST(EnvelopeTest, NewSampleRateRescalesTheLengthsAtOnce) {
  // Times set at 44.1 kHz, then the host's 96 kHz: the next attack lasts the 96 kHz length
  // without the time being set again, as the same setting made at 96 kHz would.
  Envelope envelope;
  envelope.setAttack(0.5);
  envelope.setSampleRate(96000.0);
  envelope.trigger();
  samplesIn(envelope, Envelope::kDelay);
  const std::int32_t at96k = stageSamples(std::pow(0.5, 1.95716) * 5.0 * 96000.0);
  EXPECT_EQ(samplesIn(envelope, Envelope::kAttack), at96k);

  Envelope setAfterwards;
  setAfterwards.setSampleRate(96000.0);
  setAfterwards.setAttack(0.5);
  setAfterwards.trigger();
  samplesIn(setAfterwards, Envelope::kDelay);
  EXPECT_EQ(samplesIn(setAfterwards, Envelope::kAttack), at96k);

  // Back at 44.1 kHz the attack is the 56,788 samples of the 44.1 kHz table again; an unusable
  // rate changes nothing.
  envelope.setSampleRate(44100.0);
  for (double unusable : {0.0, -1.0, std::nan(""), HUGE_VAL}) envelope.setSampleRate(unusable);
  envelope.release();
  envelope.process();
  envelope.trigger();
  while (envelope.getState() != Envelope::kAttack) envelope.process();
  EXPECT_EQ(samplesIn(envelope, Envelope::kAttack), 56788);
}

TEST(EnvelopeTest, StageValuesReadBackAsSet) {
  Envelope envelope;
  envelope.setDelay(0.1);
  envelope.setAttack(0.2);
  envelope.setDecay(0.3);
  envelope.setSustain(0.4);
  envelope.setRelease(0.6);
  const double expected[] = {0.1, 0.2, 0.3, 0.4, 0.6, 0.0, 0.0};
  const std::int32_t keys[] = {0, 1, 2, 3, 4, 5, -1};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(envelope.getStageValue(keys[i]), expected[i]) << keys[i];

  envelope.setName("VCOEnv15");
  EXPECT_STREQ(envelope.getName(), "VCOEnv15");
  envelope.setName("a label far longer than any the instrument gives");
  EXPECT_STREQ(envelope.getName(), "a label far lon");
}

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// run fills whole stretches of a stage at once: every value and the walk it leaves must be
// what as many steps give, across stage changes, at a stretch's end exactly on a whole
// length, with lengths no counter reaches, with NaN, and with a counter at its ceiling.
TEST(EnvelopeTest, RunGivesTheValuesAndTheWalkOfAsManySteps) {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    Envelope::Settings settings;
    Envelope::Walk walk;
  };
  auto settings = [](double delay, double attack, double decay, double sustain, double release,
                     bool bypassed = false) {
    Envelope::Settings s;
    s.bypassed = bypassed;
    s.delayLength = delay;
    s.attackLength = attack;
    s.decayLength = decay;
    s.sustain = sustain;
    s.releaseLength = release;
    return s;
  };
  auto walk = [](std::int32_t state, std::int32_t counter = 0, double level = 0.0,
                 double output = 0.0) {
    Envelope::Walk w;
    w.state = state;
    w.delayCounter = counter;
    w.attackCounter = counter;
    w.decayCounter = counter;
    w.releaseCounter = counter;
    w.stageLevel = level;
    w.output = output;
    w.fadeStep = output / 100.0;
    return w;
  };
  const Case cases[] = {
      {"delay, attack, decay, sustain", settings(3.0, 4.5, 7.0, 0.3, 5.0), walk(Envelope::kDelay)},
      {"whole lengths end stretches on the boundary", settings(2.0, 8.0, 8.0, 0.6, 8.0),
       walk(Envelope::kAttack)},
      {"zero lengths", settings(0.0, 0.0, 0.0, 0.5, 0.0), walk(Envelope::kDelay)},
      {"release to idle", settings(1.0, 1.0, 1.0, 0.4, 9.25),
       walk(Envelope::kRelease, 0, 0.8, 0.8)},
      {"release part-way", settings(1.0, 1.0, 1.0, 0.4, 20.0),
       walk(Envelope::kRelease, 6, 0.7, 0.5)},
      {"retrigger fade", settings(2.0, 3.0, 3.0, 0.5, 3.0),
       walk(Envelope::kRetriggerFade, 0, 0.5, 0.9)},
      {"sustain above one", settings(1.0, 1.0, 2.0, 1.7, 1.0), walk(Envelope::kDecay)},
      {"NaN lengths", settings(kNaN, kNaN, kNaN, kNaN, kNaN), walk(Envelope::kDelay)},
      {"NaN release", settings(1.0, 1.0, 1.0, 0.5, kNaN), walk(Envelope::kRelease, 0, 0.5)},
      {"endless attack", settings(1.0, kInf, 1.0, 0.5, 1.0), walk(Envelope::kAttack, 10)},
      {"counter at its ceiling", settings(1.0, 3e9, 1.0, 0.5, 1.0),
       walk(Envelope::kAttack, kMax - 5)},
      {"idle", settings(1.0, 1.0, 1.0, 0.5, 1.0), walk(Envelope::kIdle)},
      {"bypassed", settings(1.0, 1.0, 1.0, 0.5, 1.0, true), walk(Envelope::kAttack, 2)},
      {"bypassed and idle", settings(1.0, 1.0, 1.0, 0.5, 1.0, true), walk(Envelope::kIdle)},
  };
  for (const Case& c : cases) {
    for (const std::int32_t count : {1, 5, 9, 40}) {
      SCOPED_TRACE(::testing::Message() << c.name << ", " << count << " samples");
      Envelope::Walk stepped = c.walk;
      std::int32_t idleFrom = count;
      std::vector<double> expected;
      for (std::int32_t i = 0; i < count; ++i) {
        expected.push_back(Envelope::step(c.settings, stepped));
        if (idleFrom == count && stepped.state == Envelope::kIdle) idleFrom = i;
      }
      Envelope::Walk ran = c.walk;
      std::vector<double> values(static_cast<std::size_t>(count), -1.0);
      EXPECT_EQ(Envelope::run(c.settings, ran, values.data(), count), idleFrom);
      for (std::size_t i = 0; i < values.size(); ++i) {
        ASSERT_TRUE(sameBits(values[i], expected[i]))
            << i << ": " << values[i] << " " << expected[i];
      }
      EXPECT_EQ(ran.state, stepped.state);
      EXPECT_EQ(ran.delayCounter, stepped.delayCounter);
      EXPECT_EQ(ran.attackCounter, stepped.attackCounter);
      EXPECT_EQ(ran.decayCounter, stepped.decayCounter);
      EXPECT_EQ(ran.releaseCounter, stepped.releaseCounter);
      EXPECT_EQ(ran.fadeCounter, stepped.fadeCounter);
      EXPECT_TRUE(sameBits(ran.stageLevel, stepped.stageLevel));
      EXPECT_TRUE(sameBits(ran.output, stepped.output));
    }
  }
}

// A row that only run writes, run chunk after chunk with what it held: a sustain or bypass
// value already in the row is not written again, and every chunk's values are still exactly
// the steps'. The chunks change length, and between them the sustain level, the bypass and
// the stage change, so a stale row would show.
TEST(EnvelopeTest, RunIntoARowItHeldGivesTheStepsValues) {
  Envelope::Settings settings;
  settings.delayLength = 1.0;
  settings.attackLength = 3.0;
  settings.decayLength = 5.0;
  settings.sustain = 0.5;
  settings.releaseLength = 30.0;
  Envelope::Walk stepped;
  stepped.enter(Envelope::kDelay);
  Envelope::Walk ran = stepped;
  std::vector<double> row(64, -1.0);
  Envelope::Held held;
  struct Chunk {
    std::int32_t count;
    double sustain;
    bool bypassed;
    bool release;
  };
  const Chunk chunks[] = {
      {40, 0.5, false, false},   // delay, attack, decay into sustain part-way
      {40, 0.5, false, false},   // sustain over a row that holds it from frame 11 only
      {40, 0.5, false, false},   // the whole row held: nothing written
      {9, 0.5, false, false},    // a shorter chunk inside what the row holds
      {64, 0.5, false, false},   // a longer one beyond it
      {64, 0.25, false, false},  // another level
      {64, 0.25, true, false},   // bypassed: 1.0
      {64, 0.25, true, false},  {64, 0.25, false, false},  // back to the sustain level
      {64, 0.25, false, true},                             // the release writes its stretch
      {64, 0.25, false, false},                            // the release to idle, then 0
      {64, 0.25, false, false},                            // idle: 0 held
      {5, 0.25, false, false},
  };
  for (std::size_t n = 0; n < std::size(chunks); ++n) {
    const Chunk& c = chunks[n];
    SCOPED_TRACE(::testing::Message() << "chunk " << n);
    settings.sustain = c.sustain;
    settings.bypassed = c.bypassed;
    if (c.release) {
      stepped.enter(Envelope::kRelease);
      ran.enter(Envelope::kRelease);
    }
    std::vector<double> expected;
    for (std::int32_t i = 0; i < c.count; ++i)
      expected.push_back(Envelope::step(settings, stepped));
    Envelope::run(settings, ran, row.data(), c.count, held);
    for (std::int32_t i = 0; i < c.count; ++i) {
      ASSERT_TRUE(sameBits(row[static_cast<std::size_t>(i)], expected[static_cast<std::size_t>(i)]))
          << i << ": " << row[static_cast<std::size_t>(i)] << " "
          << expected[static_cast<std::size_t>(i)];
    }
    EXPECT_EQ(ran.state, stepped.state);
    EXPECT_TRUE(sameBits(ran.output, stepped.output));
  }
}

}  // namespace
}  // namespace ombrexa
