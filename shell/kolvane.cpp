#include "shell/kolvane.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/clock.h"
#include "shell/editor_factory.h"
#include "shell/factory_bank.h"
#include "shell/shared_wave_bank.h"
#include "vst/text.h"

namespace ombrexa {

namespace {

// The capabilities answered yes; every other text is answered no, never "don't know".
constexpr const char* kCanDo[] = {"receiveVstEvents", "receiveVstMidiEvent", "midiProgramNames",
                                  "receiveVstTimeInfo"};

void writeEffectName(char* text, VstInt32 maxLen) {
  char name[80];
  std::snprintf(name, sizeof name, "%s v%i.%i", Kolvane::kProductName, Kolvane::kMajorVersion,
                Kolvane::kMinorVersion);
  vst_strncpy(text, name, maxLen);
}

void nameEnvelope(Envelope& envelope, const char* format, std::int32_t lane) {
  char name[16];
  std::snprintf(name, sizeof name, format, static_cast<long>(lane));
  envelope.setName(name);
}

}  // namespace

Kolvane::Kolvane(audioMasterCallback host) : AudioEffectX(host, kNumPrograms, kNumParams) {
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
      // Named by lane, as they always were.
      const std::int32_t lane = laneOf(v, h);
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
  runFilterLanes = chooseFilterLanes();
  modulationLanes = std::make_unique<ModulationLanes>();
  // Every kernel of the same instruction set.
  const bool avx2 = runFilterLanes == &runFilterLanesAvx2;
  runModulationLanes = avx2 ? &runModulationLanesAvx2 : &runModulationLanesSse2;
  runMorph = avx2 ? &runMorphAvx2 : &runMorphSse2;
  fillDriftList();

  setNumInputs(0);
  setNumOutputs(kNumOutputs);
  canProcessReplacing();
  isSynth();
  setUniqueID(kUniqueId);
  programsAreChunks();

  // Every factory program is selected once, then "init" is applied again with no cascade.
  for (VstInt32 n = 0; n < kProgramCount; ++n) {
    setProgram(n);
    char name[kProgramNameSize + 1];
    vst_strncpy(name, kFactoryBank[static_cast<size_t>(n)].name, kProgramNameSize);
    setProgramName(name);
  }
  curProgram = 0;
  record.programNumber = 0;
  cascadeEnabled.set(false);
  for (VstInt32 i = 0; i < kParamCount; ++i) {
    applyParameter(i, static_cast<float>(kFactoryBank[0].values[static_cast<size_t>(i)]));
  }
  char init[] = "init";
  setProgramName(init);
  updateDisplay();
  cascadeEnabled.set(true);

  ownClock = 0;
  driftCounter = 0;
  ownClockRunning = false;

  // The editor comes last, over a finished instrument; the shell only calls the factory that
  // the editor library installed.
  if (EditorFactory makeEditor = getEditorFactory()) makeEditor(*this);
}

Kolvane::~Kolvane() {
  allocator.reset();
  waveBank.reset();
  mixer.reset();
  for (Voice& voice : voices) {
    for (VoiceHalf& half : voice.halves) half.reset();
  }
  driftList.reset();
}

void Kolvane::setSampleRate(float rate) {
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
  AudioEffectX::setSampleRate(rate);
}

bool Kolvane::getEffectName(char* name) {
  writeEffectName(name, kVstMaxEffectNameLen);
  return true;
}

bool Kolvane::getProductString(char* text) {
  writeEffectName(text, kVstMaxProductStrLen);
  return true;
}

bool Kolvane::getVendorString(char* text) {
  vst_strncpy(text, kVendor, kVstMaxVendorStrLen);
  return true;
}

VstInt32 Kolvane::getVendorVersion() { return kVendorVersion; }

VstInt32 Kolvane::canDo(char* text) {
  for (const char* capability : kCanDo) {
    if (std::strcmp(text, capability) == 0) return 1;
  }
  return -1;
}

bool Kolvane::getOutputProperties(VstInt32 index, VstPinProperties* properties) {
  if (index < 0 || index >= kNumOutputs) return false;
  char label[16];
  std::snprintf(label, sizeof label, "QV %d", static_cast<int>(index + 1));
  vst_strncpy(properties->label, label, kVstMaxLabelLen - 1);
  properties->flags = kVstPinIsActive | kVstPinIsStereo;
  return true;
}

VstInt32 Kolvane::getNumMidiInputChannels() { return 1; }

AudioEffect* createEffectInstance(audioMasterCallback host) {
  try {
    return new Kolvane(host);
  } catch (...) {
    // Construction allocates the engine; a host out of memory gets null, never an exception.
    return nullptr;
  }
}

}  // namespace ombrexa
