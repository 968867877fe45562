// Construction and sample rate: the wave bank, the eight voices' engine objects, the drift list
// and the chunk kernels chosen for the processor.
#include "core/instrument_core.h"

#include <cmath>
#include <cstdio>

#include "core/factory_bank.h"
#include "core/shared_wave_bank.h"
#include "platform/clock.h"

namespace ombrexa {

namespace {

void nameEnvelope(Envelope& envelope, const char* format, std::int32_t lane) {
  char name[16];
  std::snprintf(name, sizeof name, format, static_cast<long>(lane));
  envelope.setName(name);
}

}  // namespace

InstrumentCore::InstrumentCore() {
  driftEnabled.set(false);
  randomizeRequest.set(0);
  cascadeEnabled.set(false);
  allocator = std::make_unique<VoiceAllocator>(noteTable);
  const std::uint32_t seed = platform::clockSeconds();
  waveBank = sharedWaveBank(seed);
  mixer = std::make_unique<Mixer>();
  for (std::int32_t v = 0; v < kVoiceCount; ++v) {
    for (std::int32_t h = 0; h < kHalfCount; ++h) {
      VoiceHalf& half = voices[static_cast<std::size_t>(v)][h];
      // Named by slot, as they always were.
      const std::int32_t lane = slotOf(v, h);
      half.morph = std::make_unique<MorphPattern>(*waveBank, random, seed);
      half.vco = std::make_unique<Vco>(*waveBank, *half.morph);
      half.vco->setPhase(0.0);

      half.ampEnv = std::make_unique<Envelope>();
      half.ampEnv->setActive(1.0);  // amplitude envelopes are always active
      nameEnvelope(*half.ampEnv, "VCOEnv%li", lane);

      half.modUnit = std::make_unique<ModUnit>(*waveBank);
      half.modUnit->setPhase(0.0);
      half.modUnit->setRunning(1.0);
      half.modUnit->getLfo().setRunning(1.0);
      half.modUnit->getLfo().setPhase(0.0);
      nameEnvelope(half.modUnit->getEnvelope(), "MFOEnv%li", lane);

      half.filter = std::make_unique<Filter>(*waveBank);
      half.filter->setEnabled(1.0);
      half.filter->getLfo().setRunning(1.0);
      half.filter->getLfo().setPhase(0.0);

      half.filterEnv = std::make_unique<Envelope>();
      nameEnvelope(*half.filterEnv, "MFFEnv%li", lane);
    }
  }

  // Seeded last, after the wave bank and the pattern tables.
  driftList = std::make_unique<DriftList>(random, platform::clockSeconds());
  filterLanes = std::make_unique<FilterLanes>();
  modulationLanes = std::make_unique<ModulationLanes>();
  // Every kernel of the same instruction set; under AVX-512 only the modulation kernel is
  // wider, the filter and morph kernels keep their four lanes.
  const KernelSet kernelSet = chooseKernelSet();
  const bool wide = kernelSet != KernelSet::kSse2;
  runFilterLanes = wide ? &runFilterLanesAvx2 : &runFilterLanesSse2;
  runModulationLanes = kernelSet == KernelSet::kAvx512 ? &runModulationLanesAvx512
                       : wide                          ? &runModulationLanesAvx2
                                                       : &runModulationLanesSse2;
  runMorph = wide ? &runMorphAvx2 : &runMorphSse2;
  holdInitialValues();
  fillDriftList();
}

InstrumentCore::~InstrumentCore() {
  allocator.reset();
  waveBank.reset();
  mixer.reset();
  for (Voice& voice : voices) {
    for (VoiceHalf& half : voice.halves) half.reset();
  }
  driftList.reset();
}

void InstrumentCore::setSampleRate(float rate) {
  // A rate of zero, below zero or not finite would turn every later division by it into
  // infinity or NaN; the last usable rate stays.
  if (!(rate > 0.0f) || !std::isfinite(rate)) return;
  const double sr = static_cast<double>(rate);
  for (Voice& voice : voices) {
    for (VoiceHalf& half : voice.halves) {
      half.vco->setSampleRate(sr);
      half.morph->setSampleRate(sr);
      half.filterEnv->setSampleRate(sr);
      half.ampEnv->setSampleRate(sr);
      half.modUnit->setSampleRate(sr);
      half.modUnit->getEnvelope().setSampleRate(sr);
      half.modUnit->getLfo().setSampleRate(sr);
      half.filter->setSampleRate(sr);
      half.filter->getLfo().setSampleRate(sr);
    }
  }
  engineSampleRate = rate;
}

void InstrumentCore::loadFactoryPrograms() {
  for (std::int32_t n = 0; n < kProgramCount; ++n) {
    setProgram(n);
    setProgramName(kFactoryBank[static_cast<size_t>(n)].name);
  }
  record.programNumber = 0;
  cascadeEnabled.set(false);
  for (std::int32_t i = 0; i < kParamCount; ++i) {
    applyParameter(i, static_cast<float>(kFactoryBank[0].values[static_cast<size_t>(i)]));
  }
  setProgramName("init");
  if (listener != nullptr) listener->programChanged(0);
  cascadeEnabled.set(true);
  // No block has run yet, so the objects take the programs' values here, on this thread: the
  // instrument leaves construction with its objects holding "init".
  takeStoreChanges();

  ownClock = 0;
  driftCounter = 0;
  ownClockRunning = false;
}

}  // namespace ombrexa
