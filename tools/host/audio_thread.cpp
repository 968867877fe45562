/*
 * Renders a plug-in block by block at the pace of real time and feeds it MIDI notes from another
 * thread. queueNote fills a slot of a ring and publishes it by advancing head; run copies waiting
 * slots out, advances tail, hands the events to the plug-in and then renders. head and tail count
 * up without being wrapped to the ring size, so head - tail is the number of waiting notes.
 */
#include "tools/host/audio_thread.h"

#include <chrono>
#include <vector>

#include "tools/host/loaded_plugin.h"

namespace ombrexa::host {

namespace {

// VstEvents is declared with room for two events; hosts lay out a longer array the same way.
template <int kCount>
struct EventList {
  VstInt32 numEvents;
  VstIntPtr reserved;
  VstEvent* events[kCount];
};

}  // namespace

void AudioThread::start() {
  if (running.exchange(true)) return;
  thread = std::thread([this] { run(); });
}

void AudioThread::stop() {
  // The exchange lets one call do the join; a later stop, such as the destructor's, returns here.
  if (!running.exchange(false)) return;
  if (thread.joinable()) thread.join();
}

void AudioThread::queueNote(int note, int velocity) {
  const std::uint32_t at = head.load(std::memory_order_relaxed);
  if (at - tail.load(std::memory_order_acquire) >= kQueueSize) return;
  // The counters may overflow: 2^32 is a multiple of 256, so the slot after 255 is 0 there too.
  VstMidiEvent& event = queue[at % kQueueSize];
  event = VstMidiEvent{};
  event.type = kVstMidiType;
  event.byteSize = sizeof(VstMidiEvent);
  event.midiData[0] = static_cast<char>(velocity > 0 ? 0x90 : 0x80);
  event.midiData[1] = static_cast<char>(note & 0x7F);
  event.midiData[2] = static_cast<char>(velocity & 0x7F);
  head.store(at + 1, std::memory_order_release);
}

void AudioThread::run() {
  constexpr VstInt32 kFrames = LoadedPlugin::kBlockSize;
  std::vector<float> left(kFrames);
  std::vector<float> right(kFrames);
  float* outputs[2] = {left.data(), right.data()};
  std::array<VstMidiEvent, kMaxEventsPerBlock> pending{};
  EventList<kMaxEventsPerBlock> list{};

  // 256 frames at 44100 Hz last about 5.8 ms.
  const auto period = std::chrono::duration<double>(kFrames / LoadedPlugin::kSampleRate);
  auto next = std::chrono::steady_clock::now();
  while (running.load(std::memory_order_relaxed)) {
    int count = 0;
    std::uint32_t at = tail.load(std::memory_order_relaxed);
    const std::uint32_t end = head.load(std::memory_order_acquire);
    while (at != end && count < kMaxEventsPerBlock) {
      pending[static_cast<std::size_t>(count)] = queue[at % kQueueSize];
      list.events[count] = reinterpret_cast<VstEvent*>(&pending[static_cast<std::size_t>(count)]);
      ++count;
      ++at;
    }
    // Released only after the copies above, since queueNote may overwrite these slots from here
    // on. With 100 notes waiting, this block takes 64 and the next 36.
    tail.store(at, std::memory_order_release);
    if (count > 0) {
      list.numEvents = count;
      effect->dispatcher(effect, effProcessEvents, 0, 0, &list, 0.0f);
    }
    effect->processReplacing(effect, nullptr, outputs, kFrames);
    blocks.fetch_add(1, std::memory_order_relaxed);

    // Stepping from the previous deadline, not from now, keeps rendering time from adding up as
    // drift.
    next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
    std::this_thread::sleep_until(next);
  }
}

}  // namespace ombrexa::host
