// Loading a VST 2.4 plug-in file and being its host: the entry point, the effect header, the
// host callback with its time information.
#pragma once

#include <cstdint>
#include <string>

#include "tools/render/options.h"
#include "vst/vst2.h"

namespace ombrexa::render {

// Process levels a host answers to audioMasterGetCurrentProcessLevel.
constexpr VstIntPtr kProcessLevelUser = 1;
constexpr VstIntPtr kProcessLevelRealtime = 2;

// One plug-in, from dlopen to dlclose. Only one PluginHost exists at a time: the callback has to
// find it while the entry point runs, before any effect header exists. Everything happens on
// the main thread; the render is offline, so "audio thread" calls are made from it too.
class PluginHost {
 public:
  PluginHost() = default;
  ~PluginHost();  // suspends and closes the plug-in as far as it got, then unloads the file
  PluginHost(const PluginHost&) = delete;
  PluginHost& operator=(const PluginHost&) = delete;

  // dlopen, entry point, header checks, effOpen. On failure answers false with a one-line
  // reason, having closed whatever it had opened.
  bool load(const std::string& path, std::string& error);

  // Sample rate, block size and the time information the callback will answer with.
  void configure(int sampleRate, int blockSize, double tempo, TransportMode transport);
  bool selectProgram(int program, std::string& error);
  bool setParameter(int index, float value, std::string& error);
  // Reads a .fxp or .fxb file made for this plug-in and hands its chunk over with effSetChunk
  // (index 1 for a program, 0 for a bank); a bank's current program is selected first.
  bool loadPreset(const std::string& path, std::string& error);
  void resume();
  void suspend();

  // One block: the time information for `blockStart`, effProcessEvents, then the render call.
  void processBlock(std::int64_t blockStart, VstEvents* events, float** inputs, float** outputs,
                    int frames);

  int numInputs() const { return effect->numInputs; }
  int numOutputs() const { return effect->numOutputs; }
  std::string effectName();
  std::string vendorName();

  // Called by the plug-in, on whichever of its threads it likes (here: the main thread).
  VstIntPtr answerCallback(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);
  int automationCount() const { return automations; }

 private:
  VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                     float opt = 0.0f);
  std::string askText(VstInt32 opcode);
  void unload();

  void* library = nullptr;
  AEffect* effect = nullptr;  // set once the header passed its checks
  bool resumed = false;
  bool rendering = false;
  int automations = 0;

  int sampleRate = 48000;
  int blockSize = 512;
  TransportMode transport = TransportMode::playing;
  VstTimeInfo timeInfo{};
};

}  // namespace ombrexa::render
