// Being the host of any VST 2.4 plug-in file for measurements: the file is loaded once, and any
// number of instances come from its entry point, all answered by one host callback. Everything
// runs on the main thread; its "audio thread" calls are made from it too.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "tools/render/plugin_file.h"
#include "vst/vst2.h"

namespace ombrexa::measure {

// Every measurement runs at these, the settings the figures are compared at; the sample rate
// can be chosen for a run (HostCallback::setSampleRate), 44100 unless it is.
constexpr int kSampleRate = 44100;
constexpr int kBlockSize = 512;
constexpr double kTempo = 120.0;

// What the callback answered and how often it was asked, shared by all instances.
class HostCallback {
 public:
  static VstIntPtr answer(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                          void* ptr, float opt);
  // The time information the next render call sees: the transport plays from frame 0.
  static void setPosition(std::int64_t frame);
  static void setRendering(bool on);
  // The rate the host reports and instances are made ready at; set before the first instance.
  static void setSampleRate(int rate) { sampleRate = rate; }
  static int getSampleRate() { return sampleRate; }
  // "opcode x count ..." for every opcode a plug-in called, with the known ones named.
  static std::string callSummary();

 private:
  static constexpr int kCountedOpcodes = 64;
  static inline std::array<long long, kCountedOpcodes + 1> calls{};  // the last: any other
  static inline VstTimeInfo timeInfo{};
  static inline bool rendering = false;
  static inline int sampleRate = kSampleRate;
};

// One effect header from the entry point, from "ready" to closed.
class Instance {
 public:
  explicit Instance(AEffect* header) : effect(header) {}
  ~Instance();  // suspends if resumed, then effClose (the plug-in deletes itself on it)
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  // effOpen, the sample rate, the block size, effMainsChanged 1 and effStartProcess: what a
  // host does before the first render call.
  void makeReady();
  bool selectProgram(int program, std::string& error);
  bool setParameter(int index, float value, std::string& error);
  void sendEvents(VstEvents* events);
  // Renders into `outputs`; the accumulating call of old plug-ins gets cleared buffers.
  void process(float** inputs, float** outputs, int frames);

  int numInputs() const { return effect->numInputs; }
  int numOutputs() const { return effect->numOutputs; }
  int numParams() const { return effect->numParams; }
  std::string text(VstInt32 opcode, VstInt32 index = 0);

 private:
  VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                     float opt = 0.0f);

  AEffect* effect;
  bool resumed = false;
};

// The plug-in file: dlopen and its entry point. It stays loaded until the process ends, since
// some plug-ins leave threads or handlers behind that an unload would pull the code from under.
class PluginLibrary {
 public:
  // On failure answers false with a one-line reason.
  bool open(const std::string& path, std::string& error);
  // Calls the entry point and checks the header; null with a one-line reason on failure.
  AEffect* callEntry(std::string& error);

 private:
  std::string path;
  render::PluginEntryPoint entry = nullptr;
};

}  // namespace ombrexa::measure
