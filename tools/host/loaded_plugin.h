// A VST 2.4 plug-in loaded from its file through its entry point, and the host side of the
// callback it talks back through.
#pragma once

#include <atomic>
#include <string>

#include "vst/vst2.h"

namespace ombrexa::host {

// What the plug-in told the host; the counts are shown with --verbose.
struct HostCounters {
  std::atomic<int> automated{0};
  std::atomic<int> beginEdits{0};
  std::atomic<int> endEdits{0};
  std::atomic<int> open{0};  // edit gestures begun and not yet ended
  // The editor's last audioMasterSizeWindow (0 x 0: none since the host window took it).
  std::atomic<int> wantedWidth{0};
  std::atomic<int> wantedHeight{0};
};

class LoadedPlugin {
 public:
  static constexpr float kSampleRate = 44100.0f;
  static constexpr VstInt32 kBlockSize = 256;

  LoadedPlugin() = default;
  ~LoadedPlugin();
  LoadedPlugin(const LoadedPlugin&) = delete;
  LoadedPlugin& operator=(const LoadedPlugin&) = delete;

  // UI thread. Loads, opens and resumes the plug-in; false with a message in error.
  bool load(const std::string& path, std::string& error);
  // UI thread. Suspends, closes and unloads; nothing when nothing is loaded.
  void unload();

  VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                     float opt = 0.0f) const;
  AEffect* get() const { return effect; }
  bool hasEditor() const { return effect != nullptr && (effect->flags & effFlagsHasEditor) != 0; }

  static HostCounters& counters();

 private:
  void* library = nullptr;
  AEffect* effect = nullptr;
};

}  // namespace ombrexa::host
