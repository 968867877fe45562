// A minimal host for the interface tests: loads the built plug-in file through dlopen and its
// entry point and talks to it only through the effect header, recording the callback's calls.
#pragma once

#include <dlfcn.h>

#include <string>
#include <thread>
#include <vector>

#include "vst/vst2.h"

namespace ombrexa::testing {

struct HostCall {
  VstInt32 opcode;
  VstInt32 index;
  VstIntPtr value;
  float opt;
  std::thread::id thread;  // the thread that called
};

// What the callback answers and what it has seen. One host at a time per test program; calls
// from two threads at once are not recorded safely, so tests that render on a thread of their
// own do not touch the plug-in meanwhile.
struct HostState {
  VstIntPtr version = kVstVersion;
  VstTimeInfo* timeInfo = nullptr;
  // Applies every automated value again through setParameter, as a host that records the
  // plug-in's edits and plays them back at once does.
  bool echoAutomation = false;
  std::vector<HostCall> calls;

  int count(VstInt32 opcode) const {
    int n = 0;
    for (const HostCall& call : calls) n += call.opcode == opcode ? 1 : 0;
    return n;
  }
};

inline HostState& hostState() {
  static HostState state;
  return state;
}

inline VstIntPtr hostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                              void* /*ptr*/, float opt) {
  HostState& state = hostState();
  state.calls.push_back({opcode, index, value, opt, std::this_thread::get_id()});
  if (opcode == audioMasterAutomate && state.echoAutomation && effect != nullptr) {
    effect->setParameter(effect, index, opt);
  }
  switch (opcode) {
    case audioMasterVersion: return state.version;
    case audioMasterGetTime: return reinterpret_cast<VstIntPtr>(state.timeInfo);
    default: return 0;
  }
}

using EntryPoint = AEffect* (*)(audioMasterCallback);

// The plug-in library, loaded once per test program and kept for its life.
class PluginLibrary {
 public:
  static PluginLibrary& get() {
    static PluginLibrary library(OMBREXA_PLUGIN);
    return library;
  }

  void* handle() const { return library; }
  EntryPoint entry(const char* name) const {
    return library != nullptr ? reinterpret_cast<EntryPoint>(dlsym(library, name)) : nullptr;
  }

 private:
  explicit PluginLibrary(const char* path) : library(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}
  void* library;
};

// One plug-in instance, opened as a host opens it and closed at the end of its scope.
class Plugin {
 public:
  explicit Plugin(const char* entryName = "VSTPluginMain", bool echoAutomation = false) {
    hostState() = HostState{};
    hostState().echoAutomation = echoAutomation;
    EntryPoint entry = PluginLibrary::get().entry(entryName);
    if (entry != nullptr) effect = entry(hostCallback);
    if (effect != nullptr) dispatch(effOpen);
  }
  ~Plugin() {
    if (effect != nullptr) dispatch(effClose);
  }
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  AEffect* operator->() const { return effect; }
  AEffect* get() const { return effect; }

  VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                     float opt = 0.0f) const {
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
  }

  // Asks for a text with a buffer larger than the field, pre-filled, so that overruns and
  // missing terminators show.
  std::string text(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                   VstIntPtr* answer = nullptr) const {
    char buffer[256];
    for (char& c : buffer) c = '#';
    VstIntPtr result = dispatch(opcode, index, value, buffer);
    if (answer != nullptr) *answer = result;
    buffer[sizeof buffer - 1] = '\0';
    return buffer;
  }

 private:
  AEffect* effect = nullptr;
};

}  // namespace ombrexa::testing
