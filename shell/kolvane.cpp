#include "shell/kolvane.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/factory_bank.h"
#include "vst/text.h"

namespace ombrexa {

namespace {

constexpr VstInt32 kTimeRequest = kVstPpqPosValid | kVstTempoValid;  // 1536

// The capabilities answered yes; every other text is answered no, never "don't know".
constexpr const char* kCanDo[] = {"receiveVstEvents", "receiveVstMidiEvent", "midiProgramNames",
                                  "receiveVstTimeInfo"};

void writeEffectName(char* text, VstInt32 maxLen) {
  char name[80];
  std::snprintf(name, sizeof name, "%s v%i.%i", Kolvane::kProductName, Kolvane::kMajorVersion,
                Kolvane::kMinorVersion);
  vst_strncpy(text, name, maxLen);
}

// The host allocates the list with as many pointers as it sends, although the declaration
// names only two; indexing that array past two would be out of its bounds, so each pointer is
// read from its place in the host's block instead.
const VstEvent* eventAt(const VstEvents* events, VstInt32 i) {
  const VstEvent* event = nullptr;
  std::memcpy(&event,
              reinterpret_cast<const unsigned char*>(events) + offsetof(VstEvents, events) +
                  sizeof(VstEvent*) * static_cast<std::size_t>(i),
              sizeof event);
  return event;
}

}  // namespace

Kolvane::Kolvane(audioMasterCallback host) : AudioEffectX(host, kNumPrograms, kNumParams) {
  setNumInputs(0);
  setNumOutputs(kNumOutputs);
  canProcessReplacing();
  isSynth();
  setUniqueID(kUniqueId);
  programsAreChunks();

  setListener(this);
  loadFactoryPrograms();
}

Kolvane::~Kolvane() = default;

void Kolvane::setSampleRate(float rate) {
  if (!(rate > 0.0f) || !std::isfinite(rate)) return;
  InstrumentCore::setSampleRate(rate);
  AudioEffectX::setSampleRate(rate);
}

HostTime Kolvane::readHostTime() {
  const VstTimeInfo* time = getTimeInfo(kTimeRequest);
  if (time == nullptr) return {};
  return {true, time->tempo, time->samplePos, (time->flags & kVstTransportPlaying) != 0};
}

void Kolvane::processReplacing(float** /*inputs*/, float** outputs, VstInt32 sampleFrames) {
  if (outputs == nullptr || sampleFrames <= 0) return;
  float* left = outputs[0];
  float* right = outputs[1];
  // The host is asked for its time only when there is a block to render.
  const HostTime time = left != nullptr && right != nullptr ? readHostTime() : HostTime{};
  render(left, right, sampleFrames, time);
}

VstInt32 Kolvane::processEvents(VstEvents* events) {
  if (events->numEvents <= 0) return 1;
  for (VstInt32 i = 0; i < events->numEvents; ++i) {
    const VstEvent* event = eventAt(events, i);
    if (event == nullptr || event->type != kVstMidiType) continue;
    const auto* midi = reinterpret_cast<const VstMidiEvent*>(event);
    handleMidi({static_cast<std::uint8_t>(midi->midiData[0]),
                static_cast<std::uint8_t>(midi->midiData[1]),
                static_cast<std::uint8_t>(midi->midiData[2]), midi->deltaFrames});
  }
  return 1;
}

void Kolvane::setParameter(VstInt32 index, float value) { applyParameter(index, value); }

float Kolvane::getParameter(VstInt32 index) { return InstrumentCore::getParameter(index); }

void Kolvane::parameterChanged(std::int32_t index, float value) {
  if (editor != nullptr) editor->setParameter(index, value);
}

void Kolvane::programChanged(std::int32_t program) {
  curProgram = program;
  updateDisplay();
}

void Kolvane::setProgram(VstInt32 program) { InstrumentCore::setProgram(program); }

void Kolvane::setProgramName(char* name) { InstrumentCore::setProgramName(name); }

void Kolvane::getProgramName(char* name) {
  vst_strncpy(name, InstrumentCore::getProgramName(), kProgramNameSize);
}

bool Kolvane::getProgramNameIndexed(VstInt32 /*category*/, VstInt32 index, char* text) {
  const char* name = getFactoryProgramName(index);
  if (name == nullptr) return false;
  vst_strncpy(text, name, kProgramNameSize);
  return true;
}

VstInt32 Kolvane::getChunk(void** data, bool /*isPreset*/) {
  if (data == nullptr) return 0;
  // The record is the instrument's own memory, up to date after every change; the host
  // copies it.
  *data = getChunkData();
  return kChunkSize;
}

VstInt32 Kolvane::setChunk(void* data, VstInt32 byteSize, bool /*isPreset*/) {
  return restoreChunk(data, byteSize) ? 1 : 0;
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

Kolvane* createEffectInstance(audioMasterCallback host) {
  try {
    return new Kolvane(host);
  } catch (...) {
    // Construction allocates the engine; a host out of memory gets null, never an exception.
    return nullptr;
  }
}

}  // namespace ombrexa
