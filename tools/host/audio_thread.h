// Renders the plug-in in real time on a thread of its own, as a host's audio thread does; the
// sound goes nowhere (the host is for the editor). Notes come from the UI thread through a
// single-producer, single-consumer queue, so neither side ever waits for the other.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <thread>

#include "vst/vst2.h"

namespace ombrexa::host {

class AudioThread {
 public:
  explicit AudioThread(AEffect* plugin) : effect(plugin) {}
  ~AudioThread() { stop(); }
  AudioThread(const AudioThread&) = delete;
  AudioThread& operator=(const AudioThread&) = delete;

  // UI thread.
  void start();
  void stop();
  // UI thread. velocity 0 is a note-off. Dropped when the queue is full.
  void queueNote(int note, int velocity);
  std::int64_t getBlocks() const { return blocks.load(std::memory_order_relaxed); }

 private:
  void run();

  static constexpr std::uint32_t kQueueSize = 256;  // a power of two
  static constexpr int kMaxEventsPerBlock = 64;

  AEffect* effect;
  std::thread thread;
  std::atomic<bool> running{false};
  std::atomic<std::int64_t> blocks{0};
  std::array<VstMidiEvent, kQueueSize> queue{};
  std::atomic<std::uint32_t> head{0};  // written by the UI thread
  std::atomic<std::uint32_t> tail{0};  // written by the audio thread
};

}  // namespace ombrexa::host
