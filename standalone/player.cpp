/*
 * Brings messages from several threads into one audio block. Producers push into a ring; process()
 * empties it, takes the block's own events, then renders with the time of the followed transport
 * or its own. What the UI thread polls comes back through atomics.
 */
#include "standalone/player.h"

#include <cmath>

namespace ombrexa::standalone {

// Positions keep counting and wrap at 2^32; as 1024 divides that, difference and slot stay right
// across the wrap. With tail 1030 and head 6, 1024 messages wait and the push is refused. The
// release store shows the slot to pop() only once it is filled.
bool MessageQueue::push(const MidiMessage& message) {
  std::lock_guard<std::mutex> turn(producers);
  const std::uint32_t at = tail.load(std::memory_order_relaxed);
  if (at - head.load(std::memory_order_acquire) >= kCapacity) {
    droppedCount.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  slots[at % kCapacity] = message;
  tail.store(at + 1, std::memory_order_release);
  return true;
}

bool MessageQueue::pop(MidiMessage& message) {
  const std::uint32_t at = head.load(std::memory_order_relaxed);
  if (at == tail.load(std::memory_order_acquire)) return false;
  message = slots[at % kCapacity];
  head.store(at + 1, std::memory_order_release);
  return true;
}

Player::Player() {
  core.setListener(this);
  core.loadFactoryPrograms();
}

Player::~Player() { core.setListener(nullptr); }

void Player::setTempo(double bpm) {
  if (std::isfinite(bpm) && bpm >= kMinTempo && bpm <= kMaxTempo) tempo.store(bpm);
}

void Player::parameterChanged(std::int32_t index, float value) {
  changed.store(true, std::memory_order_relaxed);
  if (ValueObserver* watching = observer.load(std::memory_order_acquire)) {
    watching->observeValue(index, value);
  }
}

void Player::programChanged(std::int32_t /*program*/) { changed.store(true); }

void Player::take(const MidiMessage& message) {
  const int channel = channelFilter.load(std::memory_order_relaxed);
  const int kind = message.status & 0xf0;
  if (kind < 0x80) return;  // a running-status or system byte out of place: nothing to play
  // The low four bits count from 0: status 0x93 is channel 4.
  if (kind != 0xf0 && channel != 0 && (message.status & 0x0f) + 1 != channel) return;
  if (kind == 0xc0) {
    // Not played here: the UI thread fetches it with takeProgramRequest(), and a later request
    // replaces one not yet taken.
    programRequest.store(message.data1 & 0x7f);
    return;
  }
  if (kind == 0xf0) return;
  core.handleMidi(message);
}

void Player::process(float* left, float* right, std::int32_t frames, const MidiMessage* events,
                     int count, const HostTime* external) {
  if (frames <= 0) return;
  if (rewindPending.exchange(false)) songFrames.store(0);
  MidiMessage queued;
  while (queue.pop(queued)) {
    queued.deltaFrames = 0;
    take(queued);
  }
  for (int i = 0; events != nullptr && i < count && i < kMaxBlockMessages; ++i) {
    MidiMessage message = events[i];
    if (message.deltaFrames < 0 || message.deltaFrames >= frames) message.deltaFrames = 0;
    take(message);
  }
  HostTime time;
  if (external != nullptr) {
    time = *external;
  } else {
    const bool rolling = playing.load(std::memory_order_relaxed);
    time.known = true;
    time.tempo = tempo.load(std::memory_order_relaxed);
    time.playing = rolling;
    // The position of the block's first frame, so it is read before the frames are added.
    time.samplePos = static_cast<double>(songFrames.load(std::memory_order_relaxed));
    if (rolling) songFrames.fetch_add(frames, std::memory_order_relaxed);
  }
  core.render(left, right, frames, time);
}

}  // namespace ombrexa::standalone
