// Kolvane, the instrument the VST 2.4 entry point creates: the adapter between a VST 2.4 host
// and the format-neutral InstrumentCore (core/), which it derives from. It answers the host's
// questions (identity, pins, capabilities, texts), turns the host's events, time information
// and chunks into the core's own types, and passes the core's notifications on to the editor
// and the host's display.
//
// It derives from the core rather than owning one so that the whole vocabulary of the
// instrument (its voices, note table, parameter store, drift and randomizer) stays reachable
// through the one object that tests, tools and the editor already hold, without a forwarder
// for each; the only names both bases declare are the host operations overridden here.
#pragma once

#include <cstdint>

#include "core/instrument_core.h"
#include "shell/kolvane_connection.h"
#include "vst/audio_effectx.h"

namespace ombrexa {

class Kolvane : public AudioEffectX, public InstrumentCore, private InstrumentListener {
 public:
  static constexpr VstInt32 kNumPrograms = 129;
  static constexpr VstInt32 kNumParams = kParamCount;
  static constexpr VstInt32 kNumOutputs = 2;
  static constexpr VstInt32 kUniqueId = fourCharCode('q', 'v', '7', 'k');
  static constexpr VstInt32 kVendorVersion = 258;
  static constexpr const char* kProductName = "Ombrexa I";
  static constexpr int kMajorVersion = 1;
  static constexpr int kMinorVersion = 2;
  static constexpr const char* kVendor = "Vorsquell";

  // UI thread. Builds the whole engine; the expensive step is the wave bank.
  explicit Kolvane(audioMasterCallback host);
  ~Kolvane() override;

  // UI thread, while suspended. Hands the rate to every engine object; unusable rates (zero,
  // negative, not finite) are ignored.
  void setSampleRate(float rate) override;
  // Audio thread. The render loop, with the host's tempo and transport.
  void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) override;
  // Audio thread, before the block's render. Note-on, note-off, controllers 123 and 126.
  VstInt32 processEvents(VstEvents* events) override;

  // Any thread. Every change goes through applyParameter.
  void setParameter(VstInt32 index, float value) override;
  // Any thread. The value the parameter store holds (InstrumentCore::getParameter).
  float getParameter(VstInt32 index) override;
  // UI thread. Name, label and value texts, at most 8 characters.
  void getParameterName(VstInt32 index, char* text) override;
  void getParameterLabel(VstInt32 index, char* label) override;
  void getParameterDisplay(VstInt32 index, char* text) override;

  // UI thread. Programs and the state chunk (816 bytes, the same for programs and banks).
  void setProgram(VstInt32 program) override;
  void setProgramName(char* name) override;
  void getProgramName(char* name) override;
  bool getProgramNameIndexed(VstInt32 category, VstInt32 index, char* text) override;
  VstInt32 getChunk(void** data, bool isPreset) override;
  VstInt32 setChunk(void* data, VstInt32 byteSize, bool isPreset) override;

  // UI thread: identity.
  bool getEffectName(char* name) override;
  bool getVendorString(char* text) override;
  bool getProductString(char* text) override;
  VstInt32 getVendorVersion() override;
  VstInt32 canDo(char* text) override;
  bool getOutputProperties(VstInt32 index, VstPinProperties* properties) override;
  VstInt32 getNumMidiInputChannels() override;

  // UI thread. What the editor talks to the instrument through.
  EditorConnection& getEditorConnection() { return connection; }

 private:
  // The core's notifications: a value reaches the editor's marks; a program change updates the
  // host's display.
  void parameterChanged(std::int32_t index, float value) override;
  void programChanged(std::int32_t program) override;
  // Audio thread. What the host's time information says at the start of a block.
  HostTime readHostTime();

  KolvaneConnection connection{*this};
};

// UI thread. Builds an instrument, with no editor yet, for the entry point; null when it cannot
// be built.
Kolvane* createEffectInstance(audioMasterCallback host);

}  // namespace ombrexa
