// Kolvane, the instrument object the host talks to: identity, pins, capabilities and the
// operations that carry the work (render, MIDI, parameters, programs).
#pragma once

#include "vst/audio_effectx.h"

namespace ombrexa {

class Kolvane : public AudioEffectX {
 public:
  static constexpr VstInt32 kNumPrograms = 129;
  static constexpr VstInt32 kNumParams = 97;
  static constexpr VstInt32 kNumOutputs = 2;
  static constexpr VstInt32 kUniqueId = fourCharCode('q', 'v', '7', 'k');
  static constexpr VstInt32 kVendorVersion = 258;
  static constexpr const char* kProductName = "Ombrexa I";
  static constexpr int kMajorVersion = 1;
  static constexpr int kMinorVersion = 2;
  static constexpr const char* kVendor = "Vorsquell";

  // UI thread.
  explicit Kolvane(audioMasterCallback host);
  ~Kolvane() override;

  // UI thread, while suspended. Hands the rate to the engine and keeps it for the beat
  // arithmetic.
  void setSampleRate(float rate) override;
  // Audio thread.
  void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) override;
  // Audio thread. Always 1.
  VstInt32 processEvents(VstEvents* events) override;

  // UI thread: identity.
  bool getEffectName(char* name) override;
  bool getVendorString(char* text) override;
  bool getProductString(char* text) override;
  VstInt32 getVendorVersion() override;
  VstInt32 canDo(char* text) override;
  bool getOutputProperties(VstInt32 index, VstPinProperties* properties) override;
  VstInt32 getNumMidiInputChannels() override;

  float getEngineSampleRate() const { return engineSampleRate; }

 private:
  // The host sets the rate before the first resume; until then the common default.
  float engineSampleRate = 44100.0f;
};

// UI thread. Builds an instrument for the entry point; null when it cannot be built.
AudioEffect* createEffectInstance(audioMasterCallback host);

}  // namespace ombrexa
