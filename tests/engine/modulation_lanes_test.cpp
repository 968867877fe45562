// The vector modulation kernels against the per-frame steps they replace, lane by lane: each
// lane runs its modulation unit (with the unit's second oscillator), its Vco's phase step and its
// filter's cutoff oscillator, and must leave exactly the bits a frame-by-frame loop over
// ModUnit::step, Vco::nextPhase and Filter::modulatedCutoff leaves, whatever its neighbours do.
// The lanes are filled from real engine objects set through their setters, as the render loop
// fills them.
#include "engine/modulation_lanes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iomanip>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>

#include "engine/engine_test_bank.h"
#include "engine/filter.h"
#include "engine/filter_lanes.h"
#include "engine/lfo.h"
#include "engine/mod_unit.h"
#include "engine/morph_pattern.h"
#include "engine/random.h"
#include "engine/vco.h"

namespace ombrexa {
namespace {

using namespace ombrexa::testing;

constexpr std::size_t kLanes = ModulationLanes::kLanes;
constexpr std::int32_t kFrames = ModulationLanes::kFrames;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kLimit = WaveBank::kWrapLimit;
// The modulation unit's output counts this many semitone steps per unit of depth.
constexpr double kSemitones = 12.0;
// Stands in every entry of the output before a run: a NaN whose payload no arithmetic makes,
// so an entry still holding it was not written.
constexpr std::uint64_t kUntouched = 0x7FF40DDBA11A57EDull;

static_assert(std::is_trivially_copyable_v<ModulationLanes>);
static_assert(std::is_trivially_copyable_v<FilterLanes>);

bool sameBits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

std::string show(double x) {
  std::ostringstream text;
  text << std::setprecision(17) << x << " (0x" << std::hex << std::bit_cast<std::uint64_t>(x)
       << ")";
  return text.str();
}

// Wave selectors of the oscillators' eight choices: silence, the six shapes, the stepped noise.
double waveFor(std::int32_t choice) {
  if (choice <= 0) return 0.0;
  if (choice >= Lfo::kChoiceCount - 1) return 1.0;
  return (static_cast<double>(choice) + 0.5) / (Lfo::kChoiceCount - 1);
}
const double kSineWave = waveFor(1);
const double kTriangleWave = waveFor(3);
const double kPulseWave = waveFor(6);
const double kHeldNoiseWave = waveFor(7);

// One lane's settings, given to the objects through their setters.
struct LaneSetup {
  double sampleRate = 44100.0;
  // The song position every locked oscillator of the lane reads.
  double beat = 0.0;
  // The modulation unit (scale is its depth) and its second oscillator.
  double modWave = 0.0;
  double modSpeed = 0.0;
  double modSync = 0.0;
  double modScale = 0.0;
  double rateWave = 0.0;
  double rateRate = 0.0;
  double rateSync = 0.0;
  double rateScale = 0.0;
  // The Vco and the note it plays.
  double mode = 0.0;
  double octave = 0.5;
  double fine = 0.5;
  std::int32_t note = 60;
  // The filter's cutoff, its velocity amount and the note's velocity, and its oscillator.
  double cutoff = 1.0;
  double velocityAmount = 0.0;
  double velocity = 100.0;
  double cutoffWave = Filter::kLfoWave;
  double cutoffRate = 0.0;
  double cutoffSync = 0.0;
  double cutoffDepth = 0.0;
  // The phases at the chunk's start.
  double rateLfoPhase = 0.0;
  double modPhase = 0.0;
  double vcoPhase = 0.0;
  double cutoffLfoPhase = 0.0;
  std::int32_t frames = 0;
};

std::ostream& operator<<(std::ostream& out, const LaneSetup& s) {
  return out << "rate " << s.sampleRate << ", beat " << show(s.beat) << "; mod wave " << s.modWave
             << " speed " << s.modSpeed << " sync " << s.modSync << " scale " << s.modScale
             << "; rate lfo wave " << s.rateWave << " rate " << s.rateRate << " sync " << s.rateSync
             << " scale " << s.rateScale << "; vco mode " << s.mode << " octave " << s.octave
             << " fine " << s.fine << " note " << s.note << "; cutoff " << s.cutoff
             << " velocity amount " << s.velocityAmount << " velocity " << s.velocity
             << "; cutoff lfo wave " << s.cutoffWave << " rate " << s.cutoffRate << " sync "
             << s.cutoffSync << " depth " << s.cutoffDepth << "; phases " << show(s.rateLfoPhase)
             << ", " << show(s.modPhase) << ", " << show(s.vcoPhase) << ", "
             << show(s.cutoffLfoPhase) << "; frames " << s.frames;
}

// One half's engine objects.
struct Half {
  Half()
      : pattern(testBank(), random, 1u),
        mod(testBank()),
        vco(testBank(), pattern),
        filter(testBank()) {}
  Random random;
  MorphPattern pattern;
  ModUnit mod;
  Vco vco;
  Filter filter;
};

// What one lane runs with, read once at the chunk's start; the phases are the per-frame loop's
// own and move as it steps.
struct LaneRun {
  ModUnit::Settings mod;
  double modScale = 0.0;
  Vco::Settings vco;
  Filter::Settings filter;
  double cutoff = 0.0;
  double rateLfoPhase = 0.0;
  double modPhase = 0.0;
  double vcoPhase = 0.0;
  double cutoffLfoPhase = 0.0;
  std::int32_t frames = 0;
};

LaneRun prepare(const LaneSetup& s, Half& h) {
  ModUnit& mod = h.mod;
  Lfo& rateLfo = mod.getLfo();
  Filter& filter = h.filter;
  Lfo& cutoffLfo = filter.getLfo();
  mod.setSampleRate(s.sampleRate);
  rateLfo.setSampleRate(s.sampleRate);
  h.vco.setSampleRate(s.sampleRate);
  cutoffLfo.setSampleRate(s.sampleRate);
  mod.setWave(s.modWave);
  mod.setSpeed(s.modSpeed);
  mod.setSync(s.modSync);
  mod.setScale(s.modScale);
  mod.setBeatPosition(s.beat);
  // Sync first: the oscillator re-evaluates whether it runs on wave and rate only.
  rateLfo.setSync(s.rateSync);
  rateLfo.setWave(s.rateWave);
  rateLfo.setRate(s.rateRate);
  rateLfo.setScale(s.rateScale);
  rateLfo.setBeatPosition(s.beat);
  h.vco.setFrequencyMode(s.mode);
  h.vco.setOctave(s.octave);
  h.vco.setFine(s.fine);
  filter.setCutoff(s.cutoff);
  filter.setVelocityAmount(s.velocityAmount);
  filter.setVelocity(s.velocity);
  cutoffLfo.setSync(s.cutoffSync);
  cutoffLfo.setWave(s.cutoffWave);
  cutoffLfo.setRate(s.cutoffRate);
  cutoffLfo.setScale(s.cutoffDepth);
  cutoffLfo.setBeatPosition(s.beat);
  rateLfo.setPhase(s.rateLfoPhase);
  mod.setPhase(s.modPhase);
  h.vco.setPhase(s.vcoPhase);
  cutoffLfo.setPhase(s.cutoffLfoPhase);

  LaneRun r;
  r.mod = mod.settings();
  r.modScale = mod.getScale();
  r.vco = h.vco.settings(s.note);
  r.filter = filter.settings();
  r.cutoff = filter.getCutoff();
  r.rateLfoPhase = rateLfo.getPhase();
  r.modPhase = mod.getPhase();
  r.vcoPhase = h.vco.getPhase();
  r.cutoffLfoPhase = cutoffLfo.getPhase();
  r.frames = s.frames;
  return r;
}

// The per-frame loop over one lane: the phase the morph pattern reads (the Vco's before its
// step) and the filter's cutoff input, frame by frame.
void runFrameByFrame(LaneRun& r, const std::array<double, kFrames>& modEnvelope,
                     const std::array<double, kFrames>& filterEnvelope,
                     std::array<double, kFrames>& signal, std::array<double, kFrames>& cutoff) {
  for (std::int32_t i = 0; i < r.frames; ++i) {
    const auto f = static_cast<std::size_t>(i);
    const double pitch =
        r.modScale > 0.0 ? (r.modScale * kSemitones) *
                               (ModUnit::step(r.mod, r.modPhase, r.rateLfoPhase) * modEnvelope[f])
                         : 0.0;
    signal[f] = r.vcoPhase;
    r.vcoPhase = Vco::nextPhase(r.vco, r.vcoPhase, pitch);
    cutoff[f] = Filter::modulatedCutoff(r.filter, r.cutoffLfoPhase, r.cutoff * filterEnvelope[f]);
  }
}

struct Kernel {
  const char* name;
  ModulationLanesRun run;
  // Lanes per group: a group runs all its frames when any of its lanes runs.
  std::int32_t width;
  // The instruction set the kernel is built for.
  KernelSet needs;
  // Neighbouring lanes the tests give one half's settings: four, or the kernel's group where it
  // is wider, so that the eight-lane groups take their loops for lanes that agree as often.
  std::size_t sharing() const { return std::max<std::size_t>(4, static_cast<std::size_t>(width)); }
};

std::ostream& operator<<(std::ostream& out, const Kernel& kernel) { return out << kernel.name; }

using Setups = std::array<LaneSetup, kLanes>;

class ModulationLanesTest : public ::testing::TestWithParam<Kernel> {
 protected:
  void SetUp() override {
    if (widestKernelSet() < GetParam().needs) {
      GTEST_SKIP() << "this processor lacks " << GetParam().name
                   << (GetParam().needs == KernelSet::kAvx512 ? " (F, DQ, VL or BW)" : "");
    }
  }

  // Fills the lanes from the objects `setups` set up and envelope rows from `generator`, runs
  // the kernel once, and answers the first way it differs from the per-frame loop (empty when
  // it does not).
  std::string firstDifference(const Setups& setups, std::mt19937& generator) {
    std::uniform_real_distribution<double> level(0.0, 1.0);
    auto& m = *lanes;
    std::array<LaneRun, kLanes> runs;
    for (std::size_t k = 0; k < kLanes; ++k) {
      runs[k] = prepare(setups[k], (*halves)[k]);
      const LaneRun& r = runs[k];
      m.setLane(static_cast<std::int32_t>(k), r.mod, r.modScale, r.vco, r.filter, r.cutoff);
      m.rateLfoPhase[k] = r.rateLfoPhase;
      m.modPhase[k] = r.modPhase;
      m.vcoPhase[k] = r.vcoPhase;
      m.cutoffLfoPhase[k] = r.cutoffLfoPhase;
      m.frames[k] = static_cast<double>(r.frames);
      for (std::size_t i = 0; i < kFrames; ++i) {
        // Envelopes give 0..1, resting on both ends for whole stages.
        const auto end = generator() % 16;
        m.modEnvelope[k][i] = end == 0 ? 0.0 : (end == 1 ? 1.0 : level(generator));
        m.filterEnvelope[k][i] = end == 2 ? 0.0 : (end == 3 ? 1.0 : level(generator));
      }
    }
    auto& out = *filterLanes;
    const auto untouched = std::bit_cast<double>(kUntouched);
    for (auto* rows : {&out.signal, &out.cutoff}) {
      for (auto& row : *rows) row.fill(untouched);
    }
    out.low.fill(untouched);
    out.band.fill(untouched);
    out.frames.fill(untouched);
    out.bypassed.fill(untouched);
    std::memcpy(before.get(), lanes.get(), sizeof(ModulationLanes));

    GetParam().run(m, out);

    std::ostringstream difference;
    const auto differs = [&](std::size_t k, const char* what, double expected, double got) {
      difference << GetParam().name << " lane " << k << ": " << what << " expected "
                 << show(expected) << ", got " << show(got) << "\n  lane " << setups[k];
      return difference.str();
    };
    std::array<double, kFrames> signal{};
    std::array<double, kFrames> cutoff{};
    for (std::size_t k = 0; k < kLanes; ++k) {
      LaneRun& r = runs[k];
      runFrameByFrame(r, m.modEnvelope[k], m.filterEnvelope[k], signal, cutoff);
      for (std::size_t i = 0; i < static_cast<std::size_t>(r.frames); ++i) {
        const std::string frame = "frame " + std::to_string(i) + " ";
        if (!sameBits(out.signal[i][k], signal[i])) {
          return differs(k, (frame + "phase read").c_str(), signal[i], out.signal[i][k]);
        }
        if (!sameBits(out.cutoff[i][k], cutoff[i])) {
          return differs(k, (frame + "cutoff input").c_str(), cutoff[i], out.cutoff[i][k]);
        }
      }
      const std::array<std::pair<const char*, std::pair<double, double>>, 4> phases = {{
          {"rate oscillator phase after the run", {r.rateLfoPhase, m.rateLfoPhase[k]}},
          {"modulation unit phase after the run", {r.modPhase, m.modPhase[k]}},
          {"vco phase after the run", {r.vcoPhase, m.vcoPhase[k]}},
          {"cutoff oscillator phase after the run", {r.cutoffLfoPhase, m.cutoffLfoPhase[k]}},
      }};
      for (const auto& [what, values] : phases) {
        if (!sameBits(values.second, values.first)) {
          return differs(k, what, values.first, values.second);
        }
      }
    }

    // Past the longest lane of its group no entry is written; a group without frames writes
    // nothing at all.
    const auto width = static_cast<std::size_t>(GetParam().width);
    for (std::size_t g = 0; g < kLanes; g += width) {
      std::size_t longest = 0;
      for (std::size_t k = g; k < g + width; ++k) {
        longest = std::max(longest, static_cast<std::size_t>(runs[k].frames));
      }
      for (std::size_t k = g; k < g + width; ++k) {
        for (std::size_t i = longest; i < kFrames; ++i) {
          const std::string frame = "frame " + std::to_string(i) + " past its group's ";
          if (!sameBits(out.signal[i][k], untouched)) {
            return differs(k, (frame + "signal").c_str(), untouched, out.signal[i][k]);
          }
          if (!sameBits(out.cutoff[i][k], untouched)) {
            return differs(k, (frame + "cutoff").c_str(), untouched, out.cutoff[i][k]);
          }
        }
      }
    }
    for (const auto* column : {&out.low, &out.band, &out.frames, &out.bypassed}) {
      for (std::size_t k = 0; k < kLanes; ++k) {
        if (!sameBits((*column)[k], untouched)) {
          return differs(k, "filter state or setting", untouched, (*column)[k]);
        }
      }
    }
    // Besides the phases, the lanes' settings and envelopes are left as they were.
    m.rateLfoPhase = before->rateLfoPhase;
    m.modPhase = before->modPhase;
    m.vcoPhase = before->vcoPhase;
    m.cutoffLfoPhase = before->cutoffLfoPhase;
    if (std::memcmp(before.get(), lanes.get(), sizeof(ModulationLanes)) != 0) {
      return std::string(GetParam().name) + ": the run changed the lanes' settings or envelopes";
    }
    return {};
  }

  std::unique_ptr<std::array<Half, kLanes>> halves = std::make_unique<std::array<Half, kLanes>>();
  std::unique_ptr<ModulationLanes> lanes = std::make_unique<ModulationLanes>();
  std::unique_ptr<ModulationLanes> before = std::make_unique<ModulationLanes>();
  std::unique_ptr<FilterLanes> filterLanes = std::make_unique<FilterLanes>();
};

double oneOf(std::mt19937& g, std::initializer_list<double> values) {
  return values.begin()[g() % values.size()];
}

double uniform(std::mt19937& g, double low, double high) {
  return std::uniform_real_distribution<double>(low, high)(g);
}

double randomWave(std::mt19937& g) {
  const auto choice = static_cast<std::int32_t>(g() % (Lfo::kChoiceCount + 1));
  // One draw in nine is a NaN selector, which reads silence.
  return choice == Lfo::kChoiceCount ? kNaN : waveFor(choice);
}

// Mostly phases in range, and every kind of phase that needs wrapping or folding.
double randomPhase(std::mt19937& g) {
  switch (g() % 16) {
    case 0: return uniform(g, 0.0, 1000.0);
    case 1: return kLimit - uniform(g, 0.0, 50.0);
    case 2: return oneOf(g, {0.0, -0.0});
    case 3: return kNaN;
    case 4: return oneOf(g, {kInf, -kInf});
    case 5: return -uniform(g, 0.0, 1e4);
    case 6: return oneOf(g, {1e300, -1e300, 3.0 * kLimit + 0.5, kLimit});
    default: return uniform(g, 0.0, kLimit);
  }
}

LaneSetup randomLane(std::mt19937& g) {
  LaneSetup s;
  s.sampleRate = oneOf(g, {44100.0, 48000.0, 96000.0, 22050.0});
  s.beat = oneOf(g, {0.0, uniform(g, 0.0, 500.0), uniform(g, 0.0, 500.0), -uniform(g, 0.0, 100.0)});
  s.modWave = randomWave(g);
  s.modSpeed =
      oneOf(g, {0.0, kNaN, -uniform(g, 0.0, 1.0), 1e6, uniform(g, 0.0, 1.0), uniform(g, 0.0, 1.0)});
  s.modSync = oneOf(g, {0.0, 0.0, 1.0, kNaN});
  // Depth 0, negative and NaN do not run the unit; 3 takes a fixed pitch below -12 semitones.
  s.modScale = oneOf(g, {0.0, -0.5, kNaN, 3.0, uniform(g, 0.0, 1.0), uniform(g, 0.0, 1.0), 1.0});
  s.rateWave = randomWave(g);
  s.rateRate = oneOf(g, {0.0, kNaN, uniform(g, 0.0, 1.0), uniform(g, 0.0, 1.0)});
  s.rateSync = oneOf(g, {0.0, 0.0, 1.0});
  s.rateScale =
      oneOf(g, {0.0, -uniform(g, 0.0, 1.0), 1e12, uniform(g, 0.0, 1.0), uniform(g, 0.0, 1.0)});
  s.mode = g() % 10 < 7 ? 0.0 : 1.0;
  s.octave = uniform(g, 0.0, 1.0);
  s.fine = uniform(g, 0.0, 1.0);
  s.note = static_cast<std::int32_t>(g() % Vco::kNoteCount);
  s.cutoff = oneOf(g, {0.0, kNaN, 2.0, uniform(g, 0.0, 1.0), uniform(g, 0.0, 1.0)});
  s.velocityAmount = oneOf(g, {0.0, 0.0, kNaN, uniform(g, 0.0, 1.0)});
  s.velocity = static_cast<double>(g() % 128);
  s.cutoffWave = randomWave(g);
  s.cutoffRate = oneOf(g, {0.0, kNaN, uniform(g, 0.0, 1.0), uniform(g, 0.0, 1.0)});
  s.cutoffSync = oneOf(g, {0.0, 0.0, 1.0});
  s.cutoffDepth = oneOf(g, {0.0, kNaN, uniform(g, -1.0, 1.0), uniform(g, -1.0, 1.0)});
  s.rateLfoPhase = randomPhase(g);
  s.modPhase = randomPhase(g);
  s.vcoPhase = randomPhase(g);
  s.cutoffLfoPhase = randomPhase(g);
  switch (g() % 8) {
    case 0: s.frames = 0; break;
    case 1: s.frames = kFrames; break;
    default: s.frames = static_cast<std::int32_t>(g() % (kFrames + 1));
  }
  return s;
}

TEST_P(ModulationLanesTest, RandomLanesMatchTheFrameByFrameSteps) {
  std::mt19937 generator(20261222u);
  for (int round = 0; round < 400; ++round) {
    Setups setups;
    for (auto& s : setups) s = randomLane(generator);
    // Every other round, each four (or eight, for the eight-lane kernel) neighbouring lanes
    // share one half's settings, as the instrument lays the halves of its voices out: the groups
    // then take the loops for lanes that agree (tempo-locked oscillators, fixed frequencies,
    // unmodulated cutoffs) far more often. Notes, velocities, phases and frames still differ
    // from lane to lane.
    const std::size_t span = GetParam().sharing();
    if (round % 2 == 1) {
      for (std::size_t k = 0; k < kLanes; ++k) {
        LaneSetup shared = setups[k - k % span];
        const LaneSetup& own = setups[k];
        shared.note = own.note;
        shared.velocity = own.velocity;
        shared.rateLfoPhase = own.rateLfoPhase;
        shared.modPhase = own.modPhase;
        shared.vcoPhase = own.vcoPhase;
        shared.cutoffLfoPhase = own.cutoffLfoPhase;
        shared.frames = generator() % 4 == 0 ? own.frames : setups[k - k % span].frames;
        setups[k] = shared;
      }
    }
    // Now and then four (or eight) neighbouring lanes without frames: a group of any width
    // that must be left alone, or half of an eight-lane group whose other half runs.
    if (generator() % 3 == 0) {
      const auto g = span * (generator() % (kLanes / span));
      for (std::size_t k = g; k < g + span; ++k) setups[k].frames = 0;
    } else if (span > 4 && generator() % 3 == 0) {
      const auto g = 4 * (generator() % (kLanes / 4));
      for (std::size_t k = g; k < g + 4; ++k) setups[k].frames = 0;
    }
    const std::string difference = firstDifference(setups, generator);
    ASSERT_TRUE(difference.empty()) << "round " << round << ": " << difference;
  }
}

// Every lane running all its sources, each with other settings and phases.
Setups busyLanes() {
  Setups setups;
  for (std::size_t k = 0; k < kLanes; ++k) {
    LaneSetup& s = setups[k];
    const auto x = static_cast<double>(k);
    s.beat = 7.25 + x;
    s.modWave = waveFor(static_cast<std::int32_t>(1 + k % 7));
    s.modSpeed = 0.05 + 0.05 * x;
    s.modScale = 0.1 + 0.05 * x;
    s.rateWave = waveFor(static_cast<std::int32_t>(1 + (k + 3) % 7));
    s.rateRate = 0.6;
    s.rateScale = 0.5;
    s.note = static_cast<std::int32_t>(30 + 5 * k);
    s.cutoff = 0.6;
    s.cutoffWave = kSineWave;
    s.cutoffRate = 0.7;
    s.cutoffDepth = 0.5;
    s.rateLfoPhase = 1000.0 * x;
    s.modPhase = 2000.0 * x;
    s.vcoPhase = 3000.0 * x;
    s.cutoffLfoPhase = 4000.0 * x;
    s.frames = kFrames;
  }
  return setups;
}

// Entry i of values, round and round.
double nth(std::size_t i, std::initializer_list<double> values) {
  return values.begin()[i % values.size()];
}

struct EdgeCase {
  const char* name;
  void (*shape)(Setups& setups);
};

const EdgeCase kEdgeCases[] = {
    {"every phase of every lane on the wrap limit, the one phase the fold changes",
     [](Setups& setups) {
       // Where the wrap and the fold meet; whole groups of any width start there.
       for (LaneSetup& s : setups) {
         s.rateLfoPhase = kLimit;
         s.modPhase = kLimit;
         s.vcoPhase = kLimit;
         s.cutoffLfoPhase = kLimit;
       }
     }},
    {"phases that need wrapping or folding",
     [](Setups& setups) {
       const double odd[] = {kLimit - 0.25,
                             -1.5,
                             -0.0,
                             kNaN,
                             kInf,
                             -kInf,
                             1e300,
                             kLimit,
                             -1e300,
                             5.0 * kLimit + 3.0,
                             -2.0 * kLimit - 0.5};
       constexpr std::size_t n = std::size(odd);
       for (std::size_t k = 0; k < kLanes; ++k) {
         LaneSetup& s = setups[k];
         s.rateLfoPhase = odd[k % n];
         s.modPhase = odd[(k + 1) % n];
         s.vcoPhase = odd[(k + 2) % n];
         s.cutoffLfoPhase = odd[(k + 3) % n];
         if (k >= 8) {
           // Fixed frequency under a pulse three times as deep as an octave: the phase runs
           // backward on the pulse's low half.
           s.mode = 1.0;
           s.modWave = kPulseWave;
           s.modScale = 3.0;
         }
         if (k % 3 == 0) s.modSpeed = -0.7;
       }
     }},
    {"locked oscillators at a negative song position",
     [](Setups& setups) {
       for (std::size_t k = 0; k < kLanes; ++k) {
         LaneSetup& s = setups[k];
         s.beat = -3.7 - 0.9 * static_cast<double>(k);
         s.modSync = 1.0;
         s.rateSync = 1.0;
         s.cutoffSync = 1.0;
         s.modSpeed = static_cast<double>(k % 8) / 7.0;
         s.rateRate = static_cast<double>((k + 2) % 8) / 7.0;
         s.cutoffRate = static_cast<double>((k + 5) % 8) / 7.0;
         // Without the second oscillator, and with it pushing the locked phase below zero.
         if (k % 4 == 1) s.rateWave = 0.0;
         if (k % 4 == 2) s.rateScale = -0.8;
         if (k % 4 == 3) s.cutoffWave = kHeldNoiseWave;
       }
     }},
    {"held noise on every oscillator, free, one half's settings per group of four",
     [](Setups& setups) {
       for (std::size_t k = 0; k < kLanes; ++k) {
         LaneSetup& s = setups[k];
         const LaneSetup& first = setups[k - k % 4];
         s.modSpeed = first.modSpeed;
         s.modScale = first.modScale;
         s.modWave = kHeldNoiseWave;
         s.rateWave = kHeldNoiseWave;
         s.cutoffWave = kHeldNoiseWave;
         // Phases at 0 and just below a run's end (points 0, 1023 and 1024 at the first
         // steps), and a silent unit beside noisy ones in the last group.
         s.rateLfoPhase = nth(k, {0.0, 511.5, 1000.0 * static_cast<double>(k)});
         s.modPhase = nth(k + 1, {0.0, 511.0, 2000.0 * static_cast<double>(k)});
         s.cutoffLfoPhase = nth(k + 2, {0.0, 511.9, 4000.0 * static_cast<double>(k)});
         if (k >= 12 && k % 2 == 1) s.modWave = 0.0;
         // Without the second oscillator in the second group: the unit's other loop; fixed
         // frequencies in the third.
         if (k >= 4 && k < 8) s.rateWave = 0.0;
         if (k >= 8 && k < 12) s.mode = 1.0;
       }
     }},
    {"held noise on every oscillator, tempo-locked",
     [](Setups& setups) {
       for (std::size_t k = 0; k < kLanes; ++k) {
         LaneSetup& s = setups[k];
         s.beat = 3.3 + 0.7 * static_cast<double>(k / 4);
         s.modWave = kHeldNoiseWave;
         s.rateWave = kHeldNoiseWave;
         s.cutoffWave = kHeldNoiseWave;
         s.modSync = 1.0;
         s.rateSync = k < 8 ? 1.0 : 0.0;
         s.cutoffSync = 1.0;
         if (k % 8 >= 4) s.rateWave = 0.0;
         // The cutoff from the velocity in the first half, from the setting in the second.
         if (k < 8) s.velocityAmount = 0.6;
       }
     }},
    {"tempo-locked units with their second oscillator running, one half's settings per group",
     [](Setups& setups) {
       for (std::size_t k = 0; k < kLanes; ++k) {
         LaneSetup& s = setups[k];
         const std::size_t group = k / 4;
         s.beat = 5.1 + 1.3 * static_cast<double>(group);
         s.modSync = 1.0;
         s.modSpeed = static_cast<double>(group + 1) / 7.0;
         s.modScale = 0.3;
         s.modWave = group % 2 == 0 ? kSineWave : kTriangleWave;
         s.rateWave = group % 2 == 0 ? kTriangleWave : kSineWave;
         // Free, then locked; offsets that take the sum below zero; and a scale whose offsets
         // leave the range, which only the fold brings back.
         s.rateSync = group == 1 ? 1.0 : 0.0;
         s.rateScale = nth(group, {0.5, 0.9, -0.8, 1e12});
         // Fixed frequencies in the middle groups, the keyboard in the others.
         if (group == 1 || group == 2) s.mode = 1.0;
       }
     }},
    {"tempo-locked units whose second oscillator takes the phase between one and two limits",
     [](Setups& setups) {
       // Offsets of up to about two limits: on some frames the sum stays in range, on others
       // only the fold brings it back, and it reads the same point either way (twice the limit
       // is a whole number of tables), so only the phase left behind tells them apart.
       for (std::size_t k = 0; k < kLanes; ++k) {
         LaneSetup& s = setups[k];
         const std::size_t group = k / 4;
         s.beat = 1.9 + 0.6 * static_cast<double>(group);
         s.modSync = 1.0;
         s.modSpeed = static_cast<double>(group + 2) / 7.0;
         s.modWave = kTriangleWave;
         s.rateWave = kSineWave;
         s.rateScale = nth(group, {120.0, 150.0, 180.0, 199.0});
         if (group >= 2) s.mode = 1.0;
         // A Vco phase that needs the fold keeps the second group (of either width) out of the
         // joined loop: its unit takes the pass of its own.
         if (k == 4) s.vcoPhase = -1.5;
       }
     }},
    {"lanes without frames next to lanes with all of them",
     [](Setups& setups) {
       const std::int32_t frames[kLanes] = {0, 256, 256, 0, 0, 0, 0, 0, 0, 0, 0, 256, 1, 0, 255, 0};
       for (std::size_t k = 0; k < kLanes; ++k) setups[k].frames = frames[k];
       setups[13].rateWave = kHeldNoiseWave;
       setups[14].modWave = kHeldNoiseWave;
       setups[15].mode = 1.0;
       setups[12].velocityAmount = 0.7;
       setups[1].modWave = kTriangleWave;
       // Depths that do not run the unit, with its second oscillator set to run.
       setups[2].modScale = kNaN;
       setups[11].modScale = -0.5;
     }},
};

TEST_P(ModulationLanesTest, EdgeCasesMatchTheFrameByFrameSteps) {
  std::mt19937 generator(5u);
  for (const EdgeCase& edge : kEdgeCases) {
    Setups setups = busyLanes();
    edge.shape(setups);
    EXPECT_EQ(firstDifference(setups, generator), "") << edge.name;
  }
}

// The unit's and the Vco's joined loop runs the unit two frames ahead of the Vco: chunks of one
// to five frames take its first and last frames alone. Each group of four runs free on the
// keyboard, tempo-locked with the second oscillator on, at a fixed frequency, or on the held
// noise, and each round gives every group another of the short lengths (a two-lane group the
// same as its four).
TEST_P(ModulationLanesTest, ShortChunksOfTheJoinedLoopMatchTheFrameByFrameSteps) {
  std::mt19937 generator(17u);
  const std::int32_t lengths[] = {1, 2, 3, 5};
  for (std::size_t round = 0; round < std::size(lengths); ++round) {
    Setups setups = busyLanes();
    for (std::size_t k = 0; k < kLanes; ++k) {
      LaneSetup& s = setups[k];
      const std::size_t group = k / 4;
      s.frames = lengths[(group + round) % std::size(lengths)];
      s.modScale = 0.7;
      if (group == 1) {
        s.modSync = 1.0;
        s.beat = 2.6;
      }
      if (group == 2) s.mode = 1.0;
      if (group == 3) s.modWave = kHeldNoiseWave;
    }
    EXPECT_EQ(firstDifference(setups, generator), "") << "round " << round;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kernels, ModulationLanesTest,
    ::testing::Values(Kernel{"sse2", &runModulationLanesSse2, 2, KernelSet::kSse2},
                      Kernel{"avx2", &runModulationLanesAvx2, 4, KernelSet::kAvx2},
                      Kernel{"avx512", &runModulationLanesAvx512, 8, KernelSet::kAvx512}),
    [](const ::testing::TestParamInfo<Kernel>& kernel) { return std::string(kernel.param.name); });

// The phase from which `steps` free steps of `increment` end exactly at `end`, for an end in the
// same binade as the whole way there: every rounded sum there adds the same amount.
double phaseEndingAt(double end, double increment, std::int32_t steps) {
  const double near = end - steps * increment;
  return end - steps * ((near + increment) - near);
}

// Where a free rate or cutoff oscillator starts, counted in its own steps before the limit.
enum class Start {
  kLow,         // far below it: no sum of the chunk comes near the limit
  kJustBelow,   // the last sum one step below the limit
  kOnTheLimit,  // the last sum exactly the limit: wrapped on the last frame
  kMidChunk,    // the limit passed about frame 100
};

struct RisingCase {
  const char* name;
  // Lane k's start (lanes 1 and 6 take the case's, the others start low), its choices.
  Start start;
  double rateWave;
  double cutoffWave;
  // The cutoff from the velocity in the first half, from the setting and envelope in the second.
  bool velocityInFirstHalf;
};

const RisingCase kRisingCases[] = {
    {"starting low, sine and triangle", Start::kLow, kSineWave, kTriangleWave, true},
    {"the last sum just below the limit", Start::kJustBelow, kTriangleWave, kSineWave, true},
    {"the last sum on the limit", Start::kOnTheLimit, kSineWave, kPulseWave, false},
    {"the limit passed within the chunk", Start::kMidChunk, kPulseWave, kSineWave, true},
    {"held noise passing the limit within the chunk", Start::kMidChunk, kHeldNoiseWave,
     kHeldNoiseWave, false},
    {"held noise ending on the limit", Start::kOnTheLimit, kHeldNoiseWave, kHeldNoiseWave, true},
};

// Free rate and cutoff oscillators running on every lane of every group, one half's settings
// per group of four, whose phases rise toward the wrap limit: the chunk's steps without the
// wrap hold only while no sum reaches the limit, and the rows are written again with it where
// one does (at any frame, the last too).
TEST_P(ModulationLanesTest, FreeOscillatorsNearTheLimitMatchTheFrameByFrameSteps) {
  std::mt19937 generator(77u);
  for (const RisingCase& c : kRisingCases) {
    Setups setups = busyLanes();
    for (std::size_t k = 0; k < kLanes; ++k) {
      LaneSetup& s = setups[k];
      const std::size_t group = k / 4;
      s.rateWave = c.rateWave;
      s.rateRate = nth(group, {0.6, 0.9, 0.2, 1.0});
      s.cutoffWave = c.cutoffWave;
      s.cutoffRate = nth(group, {0.7, 1.0, 0.3, 0.95});
      s.modScale = 0.2;
      s.velocityAmount = (k < 8) == c.velocityInFirstHalf ? 0.5 : 0.0;
      Half half;
      const LaneRun r = prepare(s, half);
      const double rateStep = r.mod.lfo.increment;
      const double cutoffStep = r.filter.lfo.increment;
      ASSERT_GT(rateStep, 0.0);
      ASSERT_GT(cutoffStep, 0.0);
      const Start start = k % 8 == 1 || k % 8 == 6 ? c.start : Start::kLow;
      const auto from = [&](double step) {
        switch (start) {
          case Start::kLow: return 100.0 * static_cast<double>(k) + 0.25;
          case Start::kJustBelow: return phaseEndingAt(kLimit, step, kFrames + 1);
          case Start::kOnTheLimit: return phaseEndingAt(kLimit, step, kFrames);
          case Start::kMidChunk: return kLimit - 100.5 * step;
        }
        return 0.0;
      };
      s.rateLfoPhase = from(rateStep);
      s.cutoffLfoPhase = from(cutoffStep);
      if (start == Start::kOnTheLimit || start == Start::kJustBelow) {
        // The fixture itself: the unwrapped sums end where the case says.
        double rate = s.rateLfoPhase;
        double cutoff = s.cutoffLfoPhase;
        for (std::int32_t i = 0; i < kFrames; ++i) {
          rate = rateStep + rate;
          cutoff = cutoffStep + cutoff;
        }
        const bool onTheLimit = start == Start::kOnTheLimit;
        ASSERT_EQ(rate == kLimit, onTheLimit) << c.name << ", lane " << k;
        ASSERT_EQ(cutoff == kLimit, onTheLimit) << c.name << ", lane " << k;
        ASSERT_LT(rate, onTheLimit ? kLimit + 1.0 : kLimit) << c.name << ", lane " << k;
        ASSERT_LT(cutoff, onTheLimit ? kLimit + 1.0 : kLimit) << c.name << ", lane " << k;
      }
    }
    EXPECT_EQ(firstDifference(setups, generator), "") << c.name;
  }
}

}  // namespace
}  // namespace ombrexa
