// Player: the instrument as the application plays it. It owns the InstrumentCore, keeps the
// application's own transport (tempo, play and stop) and carries MIDI messages from the
// computer keyboard and from MIDI input threads to the audio thread through a queue that the
// audio thread empties without locking or waiting. The audio back ends (JACK, RtAudio) call
// process() from their callbacks.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "core/instrument_core.h"

namespace ombrexa::standalone {

// Messages from other threads to the audio thread. Producers take turns through a mutex of
// their own; the one consumer, the audio thread, reads the positions without locking.
class MessageQueue {
 public:
  static constexpr std::uint32_t kCapacity = 1024;

  // Any thread but the audio thread. False (and the message not queued, counted as dropped)
  // when the queue is full, which happens only when the audio has stopped.
  bool push(const MidiMessage& message);
  // Audio thread. False when empty.
  bool pop(MidiMessage& message);
  std::uint32_t dropped() const { return droppedCount.load(std::memory_order_relaxed); }

 private:
  std::array<MidiMessage, kCapacity> slots{};
  std::atomic<std::uint32_t> head{0};  // next slot to read; written by the consumer
  std::atomic<std::uint32_t> tail{0};  // next slot to write; written by producers
  std::atomic<std::uint32_t> droppedCount{0};
  std::mutex producers;
};

// Who hears of the instrument's changes beside the player: the window's editor.
class ValueObserver {
 public:
  // Any thread, the audio thread too (the randomizer and the drift): must not lock, wait or
  // allocate.
  virtual void observeValue(std::int32_t index, float value) = 0;

 protected:
  ~ValueObserver() = default;
};

class Player : private InstrumentListener {
 public:
  static constexpr double kMinTempo = 20.0;
  static constexpr double kMaxTempo = 999.0;
  // Messages a back end hands over per block, at most; more in one block are dropped.
  static constexpr int kMaxBlockMessages = 512;

  // UI thread. Builds the instrument with its factory programs, on "init".
  Player();
  ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  InstrumentCore& instrument() { return core; }

  // Any thread but the audio thread: a message played at the start of the next block.
  bool queueMessage(const MidiMessage& message) { return queue.push(message); }
  // Any thread. 0 listens to every channel, 1..16 to that one only.
  void setChannel(int channel) { channelFilter.store(channel >= 1 && channel <= 16 ? channel : 0); }
  int getChannel() const { return channelFilter.load(); }

  // Any thread. The own transport: a tempo outside kMinTempo..kMaxTempo or not finite is
  // ignored. Starting plays on from where it stopped; rewind() goes back to the start.
  void setTempo(double bpm);
  double getTempo() const { return tempo.load(); }
  void setPlaying(bool state) { playing.store(state); }
  bool isPlaying() const { return playing.load(); }
  void rewind() { rewindPending.store(true); }
  double getSongFrames() const { return static_cast<double>(songFrames.load()); }

  // UI thread, while no audio runs (before the back end starts, after it stops). Null for none.
  void setObserver(ValueObserver* newObserver) { observer.store(newObserver); }

  // UI thread. A program change that arrived by MIDI, or -1; taken once.
  int takeProgramRequest() { return programRequest.exchange(-1); }
  // UI thread. Whether a parameter changed since the last call (the editor and the saved
  // state follow).
  bool takeChanged() { return changed.exchange(false); }

  // Audio thread. One block: the queued messages at its start, then `events` (deltaFrames
  // inside the block, in order), then the render. `external` is the time of a transport the
  // application follows (JACK's), or null for its own.
  void process(float* left, float* right, std::int32_t frames, const MidiMessage* events, int count,
               const HostTime* external = nullptr);

 private:
  void parameterChanged(std::int32_t index, float value) override;
  void programChanged(std::int32_t program) override;
  // Audio thread. Passes a channel message on, or keeps a program change for the UI thread.
  void take(const MidiMessage& message);

  InstrumentCore core;
  MessageQueue queue;
  std::atomic<int> channelFilter{0};
  std::atomic<double> tempo{InstrumentCore::kDefaultTempo};
  std::atomic<bool> playing{false};
  std::atomic<bool> rewindPending{false};
  std::atomic<std::int64_t> songFrames{0};
  std::atomic<int> programRequest{-1};
  std::atomic<bool> changed{false};
  std::atomic<ValueObserver*> observer{nullptr};
};

}  // namespace ombrexa::standalone
