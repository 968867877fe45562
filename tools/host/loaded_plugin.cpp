/*
 * Loads a plug-in library, obtains its effect through the entry point and brings it to the running
 * state, while hostCallback answers what the plug-in asks of the host. Requests to the plug-in go
 * through dispatch; its edit notices and size requests come back into the shared counters, which
 * the host's loop and final report read. unload undoes load in reverse order and also cleans up
 * after a load that failed.
 */
#include "tools/host/loaded_plugin.h"

#include <dlfcn.h>

namespace ombrexa::host {

namespace {

using EntryPoint = AEffect* (*)(audioMasterCallback);

// Time information for the render thread, the only caller of audioMasterGetTime: a steady
// 120 beats per minute with the transport stopped.
VstTimeInfo& timeInfo() {
  // Static because the plug-in receives a pointer to it and reads it after the callback has
  // returned.
  static VstTimeInfo info{};
  return info;
}

VstIntPtr hostCallback(AEffect* /*effect*/, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                       void* /*ptr*/, float /*opt*/) {
  // The callback is a plain function with no LoadedPlugin at hand, which is why the counters are
  // static.
  HostCounters& counters = LoadedPlugin::counters();
  switch (opcode) {
    case audioMasterVersion: return kVstVersion;
    case audioMasterAutomate: ++counters.automated; return 1;
    case audioMasterBeginEdit:
      ++counters.beginEdits;
      ++counters.open;
      return 1;
    case audioMasterEndEdit:
      ++counters.endEdits;
      --counters.open;
      return 1;
    case audioMasterGetTime: {
      VstTimeInfo& info = timeInfo();
      info.sampleRate = LoadedPlugin::kSampleRate;
      info.tempo = 120.0;
      info.timeSigNumerator = 4;
      info.timeSigDenominator = 4;
      info.flags = kVstTempoValid | kVstTimeSigValid;
      return reinterpret_cast<VstIntPtr>(&info);
    }
    case audioMasterGetSampleRate: return static_cast<VstIntPtr>(LoadedPlugin::kSampleRate);
    case audioMasterGetBlockSize: return LoadedPlugin::kBlockSize;
    case audioMasterUpdateDisplay: return 1;
    case audioMasterSizeWindow:
      // The window follows at the next turn of the loop (main.cpp); sizes beyond any screen
      // are refused.
      if (index <= 0 || value <= 0 || index > 16384 || value > 16384) return 0;
      // Only noted here: the resize itself is done later by the host's loop, outside the plug-in's
      // call.
      counters.wantedWidth = index;
      counters.wantedHeight = static_cast<int>(value);
      return 1;
    default: return 0;
  }
}

}  // namespace

HostCounters& LoadedPlugin::counters() {
  static HostCounters shared;
  return shared;
}

LoadedPlugin::~LoadedPlugin() { unload(); }

bool LoadedPlugin::load(const std::string& path, std::string& error) {
  // RTLD_NOW makes unresolved symbols fail here rather than in the middle of a call; RTLD_LOCAL
  // keeps the plug-in's symbols from serving libraries loaded later.
  library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* reason = dlerror();
    error = "cannot load " + path + ": " + (reason != nullptr ? reason : "unknown error");
    return false;
  }
  auto entry = reinterpret_cast<EntryPoint>(dlsym(library, "VSTPluginMain"));
  if (entry == nullptr) entry = reinterpret_cast<EntryPoint>(dlsym(library, "main"));
  if (entry == nullptr) {
    error = path + " has no VST 2.4 entry point (VSTPluginMain or main)";
    unload();
    return false;
  }
  effect = entry(hostCallback);
  if (effect == nullptr || effect->magic != kEffectMagic) {
    error = path + ": the entry point gave no effect";
    // Cleared first so that unload skips the dispatcher of something that is not a valid effect
    // and only closes the library.
    effect = nullptr;
    unload();
    return false;
  }
  // Sample rate and block size are set while the plug-in is still suspended; effMainsChanged with
  // 1 then resumes it.
  dispatch(effOpen);
  dispatch(effSetSampleRate, 0, 0, nullptr, kSampleRate);
  dispatch(effSetBlockSize, 0, kBlockSize);
  dispatch(effMainsChanged, 0, 1);
  return true;
}

// The dispatcher's code lives in the library, so suspend and close must come before dlclose. Any
// thread still rendering the effect must have been stopped by then.
void LoadedPlugin::unload() {
  if (effect != nullptr) {
    dispatch(effMainsChanged, 0, 0);
    dispatch(effClose);
    effect = nullptr;
  }
  if (library != nullptr) {
    dlclose(library);
    library = nullptr;
  }
}

VstIntPtr LoadedPlugin::dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                 float opt) const {
  if (effect == nullptr) return 0;
  return effect->dispatcher(effect, opcode, index, value, ptr, opt);
}

}  // namespace ombrexa::host
