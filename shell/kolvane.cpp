#include "shell/kolvane.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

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

}  // namespace

Kolvane::Kolvane(audioMasterCallback host) : AudioEffectX(host, kNumPrograms, kNumParams) {
  setNumInputs(0);
  setNumOutputs(kNumOutputs);
  canProcessReplacing();
  isSynth();
  setUniqueID(kUniqueId);
  programsAreChunks();
}

Kolvane::~Kolvane() = default;

void Kolvane::setSampleRate(float rate) {
  // A rate of zero, below zero or not finite would turn every later division by it into
  // infinity or NaN; the last usable rate stays.
  if (!(rate > 0.0f) || !std::isfinite(rate)) return;
  engineSampleRate = rate;
  AudioEffectX::setSampleRate(rate);
}

void Kolvane::processReplacing(float** /*inputs*/, float** outputs, VstInt32 sampleFrames) {
  for (VstInt32 c = 0; c < kNumOutputs; ++c) {
    if (outputs[c] != nullptr) std::memset(outputs[c], 0, sizeof(float) * sampleFrames);
  }
}

VstInt32 Kolvane::processEvents(VstEvents* /*events*/) { return 1; }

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
