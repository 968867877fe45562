// A host for the real-time, concurrency and stress tests. It loads the built plug-in through its
// entry point as interface/plugin_host.h does, but its callback allocates nothing, locks
// nothing and keeps each instance's state behind the header's user pointer: the callback runs
// on the render thread inside the plug-in's render call, so whatever it did would be counted
// against the plug-in, and instances on different threads must not share anything.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "interface/plugin_host.h"
#include "shell/kolvane.h"
#include "vst/vst2.h"

namespace ombrexa::testing {

// What the host tells one instance. Written and read by the thread that renders it.
struct QuietHostState {
  VstTimeInfo time{};
  bool answersTime = true;  // false: audioMasterGetTime answers "no time information"
};

inline VstIntPtr quietHostCallback(AEffect* effect, VstInt32 opcode, VstInt32 /*index*/,
                                   VstIntPtr /*value*/, void* /*ptr*/, float /*opt*/) {
  auto* state = effect != nullptr ? static_cast<QuietHostState*>(effect->user) : nullptr;
  switch (opcode) {
    case audioMasterVersion: return kVstVersion;
    case audioMasterGetTime:
      return state != nullptr && state->answersTime ? reinterpret_cast<VstIntPtr>(&state->time) : 0;
    default: return 0;
  }
}

// A fixed list of MIDI events, built without allocating, in the layout effProcessEvents takes.
class EventList {
 public:
  static constexpr int kCapacity = 64;

  void clear() { count = 0; }
  bool full() const { return count == kCapacity; }
  void midi(int status, int data1, int data2, VstInt32 delta) {
    if (full()) return;
    VstMidiEvent& event = storage[count];
    event = VstMidiEvent{};
    event.type = kVstMidiType;
    event.byteSize = sizeof(VstMidiEvent);
    event.deltaFrames = delta;
    event.midiData[0] = static_cast<char>(status);
    event.midiData[1] = static_cast<char>(data1);
    event.midiData[2] = static_cast<char>(data2);
    ++count;
  }
  // Any event as raw bytes: a type the instrument does not read, or a system exclusive event.
  void raw(VstInt32 type, VstInt32 byteSize, VstInt32 delta, const unsigned char* bytes, int n) {
    if (full()) return;
    VstEvent event{};
    event.type = type;
    event.byteSize = byteSize;
    event.deltaFrames = delta;
    for (int i = 0; i < std::min(n, static_cast<int>(sizeof event.data)); ++i) {
      event.data[i] = static_cast<char>(bytes[i]);
    }
    std::memcpy(&storage[count], &event, sizeof event);
    ++count;
  }
  // The header with the pointers; valid until the next change of the list.
  VstEvents* events() {
    header.numEvents = count;
    header.reserved = 0;
    for (int i = 0; i < count; ++i) {
      header.events[static_cast<size_t>(i)] = reinterpret_cast<VstEvent*>(&storage[i]);
    }
    return reinterpret_cast<VstEvents*>(&header);
  }
  int size() const { return count; }

 private:
  static_assert(sizeof(VstEvent) == sizeof(VstMidiEvent));
  // VstEvents is declared with room for two pointers; hosts allocate it with room for all.
  struct Header {
    VstInt32 numEvents;
    VstIntPtr reserved;
    std::array<VstEvent*, kCapacity> events;
  };
  static_assert(offsetof(Header, events) == offsetof(VstEvents, events));

  std::array<VstMidiEvent, kCapacity> storage{};
  Header header{};
  int count = 0;
};

// One instance of the built plug-in, opened as a host opens it and closed at the end of its
// scope (or by close()).
class QuietPlugin {
 public:
  QuietPlugin() {
    EntryPoint entry = PluginLibrary::get().entry("VSTPluginMain");
    if (entry != nullptr) effect = entry(quietHostCallback);
    if (effect != nullptr) {
      effect->user = &state;
      dispatch(effOpen);
    }
  }
  ~QuietPlugin() { close(); }
  QuietPlugin(const QuietPlugin&) = delete;
  QuietPlugin& operator=(const QuietPlugin&) = delete;

  void close() {
    if (effect != nullptr) dispatch(effClose);
    effect = nullptr;
  }

  AEffect* get() const { return effect; }
  QuietHostState& host() { return state; }

  VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                     float opt = 0.0f) const {
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
  }
  void setParameter(VstInt32 index, float value) const {
    effect->setParameter(effect, index, value);
  }
  float getParameter(VstInt32 index) const { return effect->getParameter(effect, index); }
  VstIntPtr sendEvents(EventList& list) const {
    return dispatch(effProcessEvents, 0, 0, list.events());
  }
  void render(float** outputs, VstInt32 frames) const {
    effect->processReplacing(effect, nullptr, outputs, frames);
  }

  // The instrument object behind the header. Only its inline members may be used from here:
  // they are what the editor's switches call (drift, randomizer requests) and the read-only
  // views; the test program does not link the instrument's code, it uses the plug-in's.
  Kolvane& instrument() const {
    return *static_cast<Kolvane*>(static_cast<AudioEffect*>(effect->object));
  }

 private:
  QuietHostState state;
  AEffect* effect = nullptr;
};

// Two output channels of up to kMaxFrames, and what a render into them produced.
struct StereoBuffer {
  static constexpr VstInt32 kMaxFrames = 8192;
  std::array<float, kMaxFrames> left{};
  std::array<float, kMaxFrames> right{};
  std::array<float*, 2> pointers{left.data(), right.data()};

  float** outputs() { return pointers.data(); }
  // Pre-fills both channels with NaN so that a frame the plug-in leaves unwritten shows.
  void poison() {
    left.fill(std::nanf(""));
    right.fill(std::nanf(""));
  }
};

// Tallies over rendered frames: non-finite samples, frames where the channels differ, the peak.
struct RenderTally {
  std::int64_t frames = 0;
  std::int64_t nonFinite = 0;
  std::int64_t channelsDiffer = 0;
  float peak = 0.0f;

  void add(const StereoBuffer& buffer, VstInt32 n) {
    for (VstInt32 i = 0; i < n; ++i) {
      const float l = buffer.left[static_cast<size_t>(i)];
      const float r = buffer.right[static_cast<size_t>(i)];
      if (!std::isfinite(l) || !std::isfinite(r)) {
        ++nonFinite;
      } else {
        peak = std::max(peak, std::fabs(l));
      }
      if (!(l == r)) ++channelsDiffer;
    }
    frames += n;
  }
};

}  // namespace ombrexa::testing
