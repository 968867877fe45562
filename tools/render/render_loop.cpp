/*
 * Renders a MIDI sequence through the host block by block, writing the sound to the WAV file and
 * feeding the level meter. Two cursors walk the program changes and the messages once, so both
 * lists have to be in frame order. Within a block, program changes come first, then the events are
 * gathered, the outputs cleared, and the result is rendered, written and measured. The event list
 * is sized beforehand by busiestBlock and does not grow during the render.
 */
#include "tools/render/render_loop.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

namespace ombrexa::render {

namespace {

// The most messages that fall into any one block of the render.
std::size_t busiestBlock(const MidiSequence& sequence, std::int64_t totalFrames, int blockSize) {
  std::size_t busiest = 0;
  std::size_t run = 0;
  std::int64_t runBlock = -1;
  for (const TimedMessage& message : sequence.messages) {
    if (message.frame >= totalFrames) break;
    std::int64_t block = message.frame / blockSize;
    // Messages of one block are neighbours, so counting runs is enough: with blocks of 512, frames
    // 0, 511 and 512 fall into blocks 0, 0 and 1, which makes 2. EventList::add relies on this
    // count for its room, so the split has to match the one in renderToFile.
    run = block == runBlock ? run + 1 : 1;
    runBlock = block;
    busiest = std::max(busiest, run);
  }
  return busiest;
}

// VstEvents ends in an array declared with two entries; hosts lay out as many as they send.
class EventList {
 public:
  // At least two slots, because a VstEvents with its two declared entries is built at the start of
  // the storage. midi must not be resized afterwards: the slots point at its elements, and moving
  // them would leave those pointers dangling.
  explicit EventList(std::size_t capacity)
      : midi(std::max<std::size_t>(capacity, 1)),
        storage(new std::byte[offsetof(VstEvents, events) +
                              sizeof(VstEvent*) * std::max<std::size_t>(capacity, 2)]) {
    list = new (storage.get()) VstEvents{};
    slots = reinterpret_cast<VstEvent**>(storage.get() + offsetof(VstEvents, events));
  }

  void clear() { list->numEvents = 0; }

  void add(const TimedMessage& message, int deltaFrames) {
    std::size_t n = static_cast<std::size_t>(list->numEvents);
    VstMidiEvent& event = midi[n];
    event = VstMidiEvent{};
    event.type = kVstMidiType;
    event.byteSize = static_cast<VstInt32>(sizeof(VstMidiEvent));
    event.deltaFrames = deltaFrames;
    for (int i = 0; i < 3; ++i) event.midiData[i] = static_cast<char>(message.bytes[i]);
    slots[n] = reinterpret_cast<VstEvent*>(&event);
    ++list->numEvents;
  }

  VstEvents* events() { return list; }

 private:
  std::vector<VstMidiEvent> midi;
  std::unique_ptr<std::byte[]> storage;
  VstEvents* list = nullptr;
  VstEvent** slots = nullptr;
};

// One line on stderr, redrawn at most ten times a second.
class ProgressLine {
 public:
  ProgressLine(bool show, std::int64_t frames, int rate)
      : enabled(show), totalFrames(frames), sampleRate(rate) {}

  void update(std::int64_t framesDone) {
    if (!enabled) return;
    auto now = std::chrono::steady_clock::now();
    // The first call draws regardless, as lastShown holds no real time yet.
    if (shown && now - lastShown < std::chrono::milliseconds(100)) return;
    lastShown = now;
    shown = true;
    double percent =
        totalFrames > 0 ? 100.0 * static_cast<double>(framesDone) / static_cast<double>(totalFrames)
                        : 100.0;
    std::fprintf(stderr, "\rrendering %3.0f%%  %.1f s of %.1f s", percent,
                 static_cast<double>(framesDone) / sampleRate,
                 static_cast<double>(totalFrames) / sampleRate);
    std::fflush(stderr);
  }

  ~ProgressLine() {
    if (enabled && shown) std::fputs("\r\033[K", stderr);
  }

 private:
  bool enabled;
  std::int64_t totalFrames;
  int sampleRate;
  bool shown = false;
  std::chrono::steady_clock::time_point lastShown;
};

}  // namespace

bool renderToFile(PluginHost& host, const RenderJob& job, WavWriter& wav, LevelMeter& meter,
                  std::string& error) {
  const MidiSequence& sequence = *job.sequence;
  std::size_t blockFrames = static_cast<std::size_t>(job.blockSize);

  // Plug-ins that read more pins than they report still find silent buffers there.
  std::size_t inputCount = static_cast<std::size_t>(std::max(host.numInputs(), 2));
  std::size_t outputCount = static_cast<std::size_t>(std::max(host.numOutputs(), 2));
  std::vector<std::vector<float>> inputBuffers(inputCount, std::vector<float>(blockFrames));
  std::vector<std::vector<float>> outputBuffers(outputCount, std::vector<float>(blockFrames));
  std::vector<float*> inputs;
  std::vector<float*> outputs;
  for (auto& buffer : inputBuffers) inputs.push_back(buffer.data());
  for (auto& buffer : outputBuffers) outputs.push_back(buffer.data());

  EventList events(busiestBlock(sequence, job.totalFrames, job.blockSize));
  ProgressLine progress(job.showProgress, job.totalFrames, job.sampleRate);
  std::size_t next = 0;
  std::size_t nextProgram = 0;

  for (std::int64_t start = 0; start < job.totalFrames; start += job.blockSize) {
    // The last block may be short: 1200 frames in blocks of 512 give 512, 512 and 176.
    int frames = static_cast<int>(std::min<std::int64_t>(job.blockSize, job.totalFrames - start));
    // A program change carries no offset within the block, so it takes effect at the block's
    // start: with blocks of 512, one at frame 700 already applies from 512.
    while (nextProgram < sequence.programChanges.size() &&
           sequence.programChanges[nextProgram].frame < start + frames) {
      // A program the plug-in does not have is skipped: the music plays on with the last one.
      std::string ignored;
      host.selectProgram(sequence.programChanges[nextProgram].program, ignored);
      ++nextProgram;
    }
    events.clear();
    while (next < sequence.messages.size() && sequence.messages[next].frame < start + frames) {
      // The offset is counted from the block's start: frame 1000 in the block at 512 becomes 488.
      events.add(sequence.messages[next], static_cast<int>(sequence.messages[next].frame - start));
      ++next;
    }
    for (auto& buffer : outputBuffers) std::fill(buffer.begin(), buffer.end(), 0.0f);
    host.processBlock(start, events.events(), inputs.data(), outputs.data(), frames);

    // A failed write ends the render; the block is then neither metered nor shown as progress.
    if (!wav.write(outputs.data(), frames, error)) return false;
    meter.measure(outputs.data(), frames);
    progress.update(start + frames);
  }
  return true;
}

}  // namespace ombrexa::render
