// Every engine object driven with settings no caller should pass: NaN, infinities, huge,
// negative and tiny values. Outputs must stay finite (envelopes within 0..1), phases where the
// bank reads them, and no table may be read outside its bounds (the sanitizer build checks the
// reads and the integer arithmetic).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/engine_test_bank.h"
#include "engine/envelope.h"
#include "engine/filter.h"
#include "engine/lfo.h"
#include "engine/mixer.h"
#include "engine/mod_unit.h"
#include "engine/morph_pattern.h"
#include "engine/random.h"
#include "engine/vco.h"

namespace ombrexa {
namespace {

using namespace ombrexa::testing;

// The tests share one shape: a table of named setters is crossed with the extreme values, and each
// case builds a fresh object, gives it ordinary moving settings, and only then applies the setter,
// so the extreme overrides the baseline and not the reverse. The object then runs for hundreds or
// thousands of samples, with its output and, where it has one, its phase checked after each. The
// checks are ASSERT macros, so the first failure ends that whole test and the values after it are
// not tried.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Finite entries matter as much as NaN and the infinities: 3e9 is above the int32 maximum of
// 2147483647, so an unguarded conversion to a 32-bit integer is undefined, and 1e300 times itself
// overflows to infinity. The list is built on the first call and handed out by reference, so
// callers can loop over it directly.
const std::vector<double>& extremes() {
  static const std::vector<double> values = {
      std::numeric_limits<double>::quiet_NaN(),
      kInf,
      -kInf,
      1e300,
      -1e300,
      std::numeric_limits<double>::max(),
      std::numeric_limits<double>::lowest(),
      std::numeric_limits<double>::denorm_min(),
      -1.0,
      -0.5,
      0.0,
      0.5,
      1.0,
      2.0,
      3e9,
  };
  return values;
}

// std::to_string prints six decimals, so the smallest denormal reads as 0.000000, just like 0.0,
// and 1e300 comes out with all its 301 digits.
std::string describe(const std::string& setting, double value) {
  return setting + " = " + std::to_string(value);
}

// NaN fails both comparisons and so counts as out of range. The upper end is exclusive: a phase
// equal to kWrapLimit is rejected.
bool inPhaseRange(double phase) { return phase >= 0.0 && phase < WaveBank::kWrapLimit; }

using PatternSetter = std::function<void(MorphPattern&, double)>;

// Sync and ping-pong are looped outside the setters so that each setting meets both modes. The
// ping-pong setter replaces the loop's value, so for it the two passes run the same.
TEST(EngineRobustnessTest, MorphPattern) {
  const std::vector<std::pair<std::string, PatternSetter>> setters = {
      {"pattern", [](MorphPattern& p, double x) { p.setPattern(x); }},
      {"step 2", [](MorphPattern& p, double x) { p.setStep(1, x); }},
      {"all steps",
       [](MorphPattern& p, double x) {
         // Step indices start at 0, which is why the single-step entry named "step 2" passes 1.
         for (std::int32_t k = 0; k < 8; ++k) p.setStep(k, x);
       }},
      {"speed", [](MorphPattern& p, double x) { p.setSpeed(x); }},
      {"ping-pong", [](MorphPattern& p, double x) { p.setPingPong(x); }},
      {"retrigger", [](MorphPattern& p, double x) { p.setRetrigger(x); }},
      {"tempo", [](MorphPattern& p, double x) { p.setTempo(x); }},
      {"sample rate", [](MorphPattern& p, double x) { p.setSampleRate(x); }},
  };
  for (double sync : {0.0, 1.0}) {
    for (double pingPong : {0.0, 1.0}) {
      for (const auto& [name, set] : setters) {
        for (double x : extremes()) {
          // A new generator for each case starts the pattern from the same random state, so a
          // failing case does not depend on those before it. It is declared before the pattern and
          // therefore outlives it.
          Random random;
          MorphPattern pattern(testBank(), random, 3u);
          pattern.setPattern(0.5);
          pattern.setSpeed(1.0);
          pattern.setSync(sync);
          pattern.setPingPong(pingPong);
          pattern.setTempo(240.0);
          set(pattern, x);
          for (int i = 0; i < 3000; ++i) {
            // The phase climbs by 97 a sample, up to 2999 * 97 = 290903, except that sample 7 gets
            // the extreme in place of 679. The samples after it show whether one bad phase leaves
            // lasting damage in the pattern's state.
            const double phase = i == 7 ? x : i * 97.0;
            const double value = pattern.sample(phase);
            ASSERT_TRUE(std::isfinite(value)) << describe(name, x) << " sync " << sync << " " << i;
            ASSERT_GE(pattern.getCurrentStep(), 0);
            ASSERT_LT(pattern.getCurrentStep(), MorphPattern::kStepCount);
          }
          char label[8];
          // The label's text is not checked; the call is there so that the sanitizer sees the
          // extreme argument and the writes into the 8-byte buffer.
          pattern.getDivisionLabel(x, label);
        }
      }
    }
  }
}

TEST(EngineRobustnessTest, Envelope) {
  using Setter = std::function<void(Envelope&, double)>;
  const std::vector<std::pair<std::string, Setter>> setters = {
      {"delay", [](Envelope& e, double x) { e.setDelay(x); }},
      {"attack", [](Envelope& e, double x) { e.setAttack(x); }},
      {"decay", [](Envelope& e, double x) { e.setDecay(x); }},
      {"sustain", [](Envelope& e, double x) { e.setSustain(x); }},
      {"release", [](Envelope& e, double x) { e.setRelease(x); }},
      {"active", [](Envelope& e, double x) { e.setActive(x); }},
      {"sample rate then times",
       [](Envelope& e, double x) {
         // The times are set again after the rate, so they are also taken in while the extreme
         // sample rate is in force, not just before it.
         e.setSampleRate(x);
         e.setDelay(0.0);
         e.setAttack(0.0);
         e.setDecay(0.0);
         e.setRelease(0.0);
       }},
  };
  for (const auto& [name, set] : setters) {
    for (double x : extremes()) {
      Envelope envelope;
      envelope.setAttack(0.0);
      envelope.setDecay(0.0);
      envelope.setRelease(0.0);
      set(envelope, x);
      for (int i = 0; i < 4000; ++i) {
        // The gate runs: trigger at 0, release at 1000, trigger at 1500, release 5 samples later
        // at 1505, trigger again at 1510, release at 3000, then 1000 samples to the end. The close
        // group in the middle changes direction while a stage may still be under way.
        if (i == 0 || i == 1500 || i == 1510) envelope.trigger();
        if (i == 1000 || i == 1505 || i == 3000) envelope.release();
        const double value = envelope.process();
        // No separate finiteness check is needed: NaN fails this comparison, and an infinity fails
        // one of the two bounds.
        ASSERT_GE(value, 0.0) << describe(name, x) << " " << i;
        ASSERT_LE(value, 1.0) << describe(name, x) << " " << i;
      }
      // A stage number far outside any valid index; the result is dropped, as only the lookup
      // itself is under test.
      envelope.getStageValue(std::numeric_limits<std::int32_t>::min());
    }
  }
}

TEST(EngineRobustnessTest, VcoAndMixer) {
  using Setter = std::function<void(Vco&, double)>;
  const std::vector<std::pair<std::string, Setter>> setters = {
      {"octave", [](Vco& v, double x) { v.setOctave(x); }},
      {"fine", [](Vco& v, double x) { v.setFine(x); }},
      {"phase", [](Vco& v, double x) { v.setPhase(x); }},
      {"sample rate", [](Vco& v, double x) { v.setSampleRate(x); }},
  };
  // The ends of the 32-bit range expose overflow in note arithmetic, and -1 and 128 sit just
  // outside the MIDI range 0 to 127.
  const std::int32_t notes[] = {std::numeric_limits<std::int32_t>::min(), -1, 0, 69, 127, 128,
                                std::numeric_limits<std::int32_t>::max()};
  for (double mode : {0.0, 1.0}) {
    for (const auto& [name, set] : setters) {
      for (double x : extremes()) {
        // The setting is tried alone first, then together with the same extreme as modulation,
        // which tells a failure of the setting from one of the modulation input.
        for (double modulation : {0.0, x}) {
          Random random;
          MorphPattern pattern(testBank(), random, 3u);
          pattern.setPattern(0.6);
          pattern.setSpeed(0.7);
          Vco vco(testBank(), pattern);
          vco.setFrequencyMode(mode);
          set(vco, x);
          // The oscillator is not rebuilt between notes, so each note starts from the phase and
          // state the previous one left.
          for (std::int32_t note : notes) {
            for (int i = 0; i < 300; ++i) {
              const double value = vco.process(note, modulation);
              ASSERT_TRUE(std::isfinite(value)) << describe(name, x) << " note " << note;
              ASSERT_TRUE(inPhaseRange(vco.getPhase())) << describe(name, x) << " " << modulation;
            }
          }
        }
      }
    }
  }
  Mixer mixer;
  for (double x : extremes()) {
    mixer.setMode(x);
    for (double a : {-1.0, 0.0, 1.0}) ASSERT_TRUE(std::isfinite(mixer.mix(a, 0.5))) << x;
  }
}

TEST(EngineRobustnessTest, LfoAndModUnit) {
  using UnitSetter = std::function<void(ModUnit&, double)>;
  const std::vector<std::pair<std::string, UnitSetter>> setters = {
      {"wave", [](ModUnit& u, double x) { u.setWave(x); }},
      {"speed", [](ModUnit& u, double x) { u.setSpeed(x); }},
      {"beat position", [](ModUnit& u, double x) { u.setBeatPosition(x); }},
      {"phase", [](ModUnit& u, double x) { u.setPhase(x); }},
      {"sample rate", [](ModUnit& u, double x) { u.setSampleRate(x); }},
      {"lfo rate", [](ModUnit& u, double x) { u.getLfo().setRate(x); }},
      {"lfo wave", [](ModUnit& u, double x) { u.getLfo().setWave(x); }},
      {"lfo scale", [](ModUnit& u, double x) { u.getLfo().setScale(x); }},
      {"lfo phase", [](ModUnit& u, double x) { u.getLfo().setPhase(x); }},
      {"lfo rate factor", [](ModUnit& u, double x) { u.getLfo().setRateFactor(x); }},
      {"lfo sync and beats",
       [](ModUnit& u, double x) {
         // Sync goes on first so that the LFO is locked to the beat when the extreme position
         // arrives.
         u.getLfo().setSync(1.0);
         u.getLfo().setBeatPosition(x);
       }},
      {"lfo sample rate", [](ModUnit& u, double x) { u.getLfo().setSampleRate(x); }},
  };
  for (double sync : {0.0, 1.0}) {
    for (const auto& [name, set] : setters) {
      for (double x : extremes()) {
        ModUnit unit(testBank());
        unit.setRunning(1.0);
        unit.setWave(0.3);
        unit.setSpeed(0.4);
        unit.setSync(sync);
        unit.setBeatPosition(5.5);
        unit.getLfo().setWave(1.0);  // stepped noise
        unit.getLfo().setRate(0.7);
        unit.getLfo().setScale(0.8);
        set(unit, x);
        // Both phases are checked as well as the output, since the LFO modulates the unit's rate
        // and a bad value could pass from one to the other.
        for (int i = 0; i < 2000; ++i) {
          const double value = unit.process();
          ASSERT_TRUE(std::isfinite(value)) << describe(name, x) << " sync " << sync;
          ASSERT_TRUE(inPhaseRange(unit.getPhase())) << describe(name, x) << " sync " << sync;
          ASSERT_TRUE(inPhaseRange(unit.getLfo().getPhase())) << describe(name, x);
        }
        char label[8];
        unit.getDivisionLabel(x, label);
        unit.getLfo().getDivisionLabel(x, label);
      }
    }
  }
  // The exponential curve with extreme rates.
  for (double x : extremes()) {
    // The setter table above never selects a rate curve, so this curve needs its own loop.
    Lfo lfo(testBank());
    lfo.setRateFactor(8.0);
    lfo.setRateCurve(Lfo::kExponentialCurve);
    lfo.setWave(0.25);
    lfo.setRate(x);
    for (int i = 0; i < 500; ++i) {
      ASSERT_TRUE(std::isfinite(lfo.process())) << x;
      ASSERT_TRUE(inPhaseRange(lfo.getPhase())) << x;
    }
  }
}

TEST(EngineRobustnessTest, Filter) {
  using Setter = std::function<void(Filter&, double)>;
  const std::vector<std::pair<std::string, Setter>> setters = {
      {"cutoff", [](Filter& f, double x) { f.setCutoff(x); }},
      {"velocity amount", [](Filter& f, double x) { f.setVelocityAmount(x); }},
      {"velocity",
       [](Filter& f, double x) {
         f.setVelocityAmount(0.5);
         f.setVelocity(x);
       }},
      {"lfo rate", [](Filter& f, double x) { f.getLfo().setRate(x); }},
      {"lfo scale", [](Filter& f, double x) { f.getLfo().setScale(x); }},
      {"lfo sync and beats",
       [](Filter& f, double x) {
         f.getLfo().setSync(1.0);
         f.getLfo().setBeatPosition(x);
       }},
      {"enabled", [](Filter& f, double x) { f.setEnabled(x); }},
  };
  // One seeded generator feeds all the cases: the noise is repeatable from run to run, but adding
  // or reordering setters changes the input of every case after them.
  Random random(11u);
  for (const auto& [name, set] : setters) {
    for (double x : extremes()) {
      for (double damping : {0.5, x}) {
        // With true, the filter's stored cutoff is fed back to it, so the setter's effect reaches
        // the processing; with false, the raw extreme goes straight in as the argument.
        for (bool fromCutoff : {false, true}) {
          Filter filter(testBank());
          filter.setEnabled(1.0);
          filter.getLfo().setRunning(1.0);
          filter.getLfo().setRate(0.6);
          filter.getLfo().setScale(0.7);
          set(filter, x);
          for (int i = 0; i < 2000; ++i) {
            // Scales the draw to audio level: 0 gives -1, and 32767 gives 32767 / 16383.5 - 1 = 1.
            const double input = random.next() / 16383.5 - 1.0;
            const double cutoff = fromCutoff ? filter.getCutoff() : x;
            const double value = filter.process(input, cutoff, damping);
            ASSERT_TRUE(std::isfinite(value)) << describe(name, x) << " damping " << damping;
            // The setting is kept as given above 0.0005 (the coefficient limits it).
            ASSERT_GE(filter.getCutoff(), Filter::kLowestStoredCutoff) << describe(name, x);
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace ombrexa
