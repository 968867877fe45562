// The modulation kernels' loops without selects, for groups whose lanes all run free over the
// whole chunk, against the per-frame steps. Those loops skip the fold on every step and check
// afterwards whether one was needed; each case below starts such a group and then pushes one
// phase out of range partway through the chunk (or keeps it in range, as the first case does),
// so a missed check, a run taken again from the wrong phase or rows not written again show up
// as differing bits.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <memory>

#include "engine/engine_test_bank.h"
#include "engine/filter.h"
#include "engine/filter_lanes.h"
#include "engine/mod_unit.h"
#include "engine/modulation_lanes.h"
#include "engine/morph_pattern.h"
#include "engine/random.h"
#include "engine/vco.h"

namespace ombrexa::testing {
namespace {

constexpr std::int32_t kLanes = ModulationLanes::kLanes;
constexpr std::int32_t kFrames = ModulationLanes::kFrames;

// One lane's sources, as the render loop sets them up.
struct Lane {
  double rateScale = 0.5;
  double modScale = 0.1;
  double modSpeed = 0.3;
  double modSync = 0.0;
  double mode = 0.0;  // keyboard below 0.5
  double modPhase = 0.0;
  double vcoPhase = 0.0;
  std::int32_t note = 48;
  double rateRate = 0.5;
  // The unit's sums dip below zero for a stretch of frames and come back into range.
  bool dip = false;
  // The modulation envelope is 0 but on frame kSpikeFrame, where it sends the Vco's sum to two
  // and a half limits, which the wrap brings back into range over the next frames.
  bool spike = false;
};

constexpr std::int32_t kSpikeFrame = 100;
constexpr std::int32_t kDipFrame = 50;
constexpr double kLimit = WaveBank::kWrapLimit;
// Wave selectors of the oscillators' eight choices (silence, six shapes, stepped noise).
constexpr double kSineWave = 1.5 / 7.0;
constexpr double kRisingSawWave = 4.5 / 7.0;
constexpr double kPulseWave = 6.5 / 7.0;

struct Settings {
  ModUnit::Settings mod;
  double modScale;
  Vco::Settings vco;
  Filter::Settings filter;
  double cutoff;
};

Settings settingsOf(const Lane& lane) {
  const WaveBank& bank = testBank();
  ModUnit mod(bank);
  mod.setWave(kSineWave);
  mod.setSpeed(lane.modSpeed);
  mod.setSync(lane.modSync);
  mod.setScale(lane.modScale);
  mod.setRunning(1.0);
  mod.getLfo().setRate(lane.rateRate);
  mod.getLfo().setWave(kPulseWave);
  mod.getLfo().setScale(lane.rateScale);
  mod.getLfo().setRunning(1.0);
  Random random;
  MorphPattern pattern(bank, random, 1u);
  Vco vco(bank, pattern);
  vco.setFrequencyMode(lane.mode);
  Filter filter(bank);
  filter.setCutoff(0.5);
  filter.setVelocityAmount(0.0);
  filter.getLfo().setRate(0.5);
  filter.getLfo().setWave(kRisingSawWave);
  filter.getLfo().setScale(0.5);
  filter.getLfo().setRunning(1.0);
  filter.setEnabled(1.0);
  return {mod.settings(), mod.getScale(), vco.settings(lane.note), filter.settings(),
          filter.getCutoff()};
}

struct Case {
  const char* name;
  // Changes lanes 4 to 7 (one group of four, two of two, half of one of eight) of sixteen busy
  // lanes.
  void (*change)(std::array<Lane, kLanes>& lanes);
};

const Case kCases[] = {
    {"every phase stays in range", [](std::array<Lane, kLanes>&) {}},
    {"a huge rate scale pushes the unit's sums past twice the limit",
     [](std::array<Lane, kLanes>& l) { l[5].rateScale = 1e12; }},
    {"a rate scale of one and a half limits sends some of the unit's sums past twice the limit",
     [](std::array<Lane, kLanes>& l) { l[5].rateScale = 1.5 * kLimit / 8.0; }},
    {"the unit's sums dip below zero and come back",
     [](std::array<Lane, kLanes>& l) {
       l[6].dip = true;
       l[6].modSpeed = 1000.0;
       l[6].rateRate = 100.0;
     }},
    {"a pitch spike on one frame sends the Vco's sum past twice the limit",
     [](std::array<Lane, kLanes>& l) {
       l[4].spike = true;
       l[4].modScale = 1.0;
     }},
    {"the same spike on lane 7, the last of its group of four and of eight",
     [](std::array<Lane, kLanes>& l) {
       l[7].spike = true;
       l[7].modScale = 1.0;
     }},
    {"a negative rate scale pushes the unit's sums below zero",
     [](std::array<Lane, kLanes>& l) {
       l[6].rateScale = -3e3;
       l[6].modPhase = 5e4;
     }},
    {"deep pitch modulation pushes the Vco's sums past twice the limit",
     [](std::array<Lane, kLanes>& l) { l[4].modScale = 1e9; }},
    {"fixed-frequency Vcos while the unit's sums pass twice the limit",
     [](std::array<Lane, kLanes>& l) {
       // Lanes 0 to 7, so that the group of eight holding lane 7 takes its fixed-frequency
       // loop too.
       for (std::size_t k = 0; k < 8; ++k) l[k].mode = 1.0;
       l[7].rateScale = 1e12;
     }},
    {"one locked unit while deep pitch modulation passes the Vco's limit",
     [](std::array<Lane, kLanes>& l) {
       l[4].modSync = 1.0;
       l[5].modScale = 1e9;
     }},
};

class ModulationFoldTest : public ::testing::TestWithParam<ModulationLanesRun> {};

TEST_P(ModulationFoldTest, GroupsRunWithoutSelectsMatchTheFrameByFrameSteps) {
  const ModulationLanesRun run = GetParam();
  if (run == &runModulationLanesAvx2 && !__builtin_cpu_supports("avx2")) {
    GTEST_SKIP() << "this processor has no AVX2";
  }
  if (run == &runModulationLanesAvx512 && widestKernelSet() != KernelSet::kAvx512) {
    GTEST_SKIP() << "this processor lacks AVX-512 (F, DQ, VL or BW)";
  }
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::array<Lane, kLanes> lanes{};
    for (std::int32_t k = 0; k < kLanes; ++k) {
      Lane& lane = lanes[static_cast<std::size_t>(k)];
      lane.note = 40 + 3 * k;
      lane.modPhase = 1000.0 * k;
      lane.vcoPhase = 3000.0 * k;
    }
    c.change(lanes);
    auto m = std::make_unique<ModulationLanes>();
    auto out = std::make_unique<FilterLanes>();
    std::array<Settings, kLanes> settings;
    for (std::int32_t k = 0; k < kLanes; ++k) {
      const auto i = static_cast<std::size_t>(k);
      settings[i] = settingsOf(lanes[i]);
      const Settings& s = settings[i];
      m->rateLfoPhase[i] = 500.0 * k;
      if (lanes[i].dip) {
        // The pulse is high below phase 16384: high before kDipFrame, then low. While it is
        // high the second oscillator takes the unit's sum to -10 and further down on every
        // frame; low, the step alone brings the phase back into range.
        settings[i].mod.lfoScale = -(lanes[i].modPhase + s.mod.increment + 10.0) / 8.0;
        m->rateLfoPhase[i] = 16384.0 - (kDipFrame + 0.5) * s.mod.lfo.increment;
      }
      m->setLane(k, s.mod, s.modScale, s.vco, s.filter, s.cutoff);
      m->modPhase[i] = lanes[i].modPhase;
      m->vcoPhase[i] = lanes[i].vcoPhase;
      m->cutoffLfoPhase[i] = 700.0 * k;
      m->frames[i] = kFrames;
      for (std::int32_t f = 0; f < kFrames; ++f) {
        m->modEnvelope[i][static_cast<std::size_t>(f)] = lanes[i].spike ? 0.0 : 0.5 + f / 512.0;
        m->filterEnvelope[i][static_cast<std::size_t>(f)] = 1.0 - f / 512.0;
      }
      if (lanes[i].spike) {
        double modPhase = m->modPhase[i];
        double ratePhase = m->rateLfoPhase[i];
        double value = 0.0;
        for (std::int32_t f = 0; f <= kSpikeFrame; ++f)
          value = ModUnit::step(s.mod, modPhase, ratePhase);
        ASSERT_GT(value, 0.0);
        m->modEnvelope[i][kSpikeFrame] =
            2.5 * kLimit /
            (s.modScale * ModulationLanes::kPitchScale * value * s.vco.up * s.vco.perHz);
      }
    }
    const ModulationLanes before = *m;
    run(*m, *out);

    for (std::int32_t k = 0; k < kLanes; ++k) {
      const auto i = static_cast<std::size_t>(k);
      const Settings& s = settings[i];
      double ratePhase = before.rateLfoPhase[i];
      double modPhase = before.modPhase[i];
      double vcoPhase = before.vcoPhase[i];
      double cutoffPhase = before.cutoffLfoPhase[i];
      for (std::int32_t f = 0; f < kFrames; ++f) {
        const auto j = static_cast<std::size_t>(f);
        const double pitch = s.modScale * ModulationLanes::kPitchScale *
                             (ModUnit::step(s.mod, modPhase, ratePhase) * before.modEnvelope[i][j]);
        ASSERT_EQ(std::bit_cast<std::uint64_t>(out->signal[j][i]),
                  std::bit_cast<std::uint64_t>(vcoPhase))
            << "lane " << k << " frame " << f << ": Vco phase";
        vcoPhase = Vco::nextPhase(s.vco, vcoPhase, pitch);
        const double cutoff =
            Filter::modulatedCutoff(s.filter, cutoffPhase, s.cutoff * before.filterEnvelope[i][j]);
        ASSERT_EQ(std::bit_cast<std::uint64_t>(out->cutoff[j][i]),
                  std::bit_cast<std::uint64_t>(cutoff))
            << "lane " << k << " frame " << f << ": cutoff";
      }
      EXPECT_EQ(std::bit_cast<std::uint64_t>(m->rateLfoPhase[i]),
                std::bit_cast<std::uint64_t>(ratePhase))
          << "lane " << k;
      EXPECT_EQ(std::bit_cast<std::uint64_t>(m->modPhase[i]),
                std::bit_cast<std::uint64_t>(modPhase))
          << "lane " << k;
      EXPECT_EQ(std::bit_cast<std::uint64_t>(m->vcoPhase[i]),
                std::bit_cast<std::uint64_t>(vcoPhase))
          << "lane " << k;
      EXPECT_EQ(std::bit_cast<std::uint64_t>(m->cutoffLfoPhase[i]),
                std::bit_cast<std::uint64_t>(cutoffPhase))
          << "lane " << k;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, ModulationFoldTest,
                         ::testing::Values(&runModulationLanesSse2, &runModulationLanesAvx2,
                                           &runModulationLanesAvx512),
                         [](const ::testing::TestParamInfo<ModulationLanesRun>& kernel) {
                           if (kernel.param == &runModulationLanesAvx512) return "avx512";
                           return kernel.param == &runModulationLanesAvx2 ? "avx2" : "sse2";
                         });

}  // namespace
}  // namespace ombrexa::testing
