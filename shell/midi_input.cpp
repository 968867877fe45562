// MIDI input: note-on and note-off become voice assignments and envelope, pattern and phase
// actions on that voice's two halves; controllers 123 and 126 silence everything.
#include <cstddef>
#include <cstring>

#include "shell/kolvane.h"

namespace ombrexa {

namespace {

constexpr int kNoteOff = 0x80;
constexpr int kNoteOn = 0x90;
constexpr int kController = 0xB0;
constexpr int kAllNotesOffController = 123;
constexpr int kMonoModeOnController = 126;

// The host allocates the list with as many pointers as it sends, although the declaration
// names only two; indexing that array past two would be out of its bounds, so each pointer is
// read from its place in the host's block instead.
const VstEvent* eventAt(const VstEvents* events, VstInt32 i) {
  const VstEvent* event = nullptr;
  std::memcpy(&event,
              reinterpret_cast<const unsigned char*>(events) + offsetof(VstEvents, events) +
                  sizeof(VstEvent*) * static_cast<std::size_t>(i),
              sizeof event);
  return event;
}

}  // namespace

VstInt32 Kolvane::processEvents(VstEvents* events) {
  if (events->numEvents <= 0) return 1;
  for (VstInt32 i = 0; i < events->numEvents; ++i) {
    const VstEvent* event = eventAt(events, i);
    if (event == nullptr || event->type != kVstMidiType) continue;
    const auto* midi = reinterpret_cast<const VstMidiEvent*>(event);
    const auto byte = [midi](int n) { return static_cast<unsigned char>(midi->midiData[n]); };
    // The channel is ignored: all sixteen drive the same voices.
    const int status = byte(0) & 0xF0;
    if (status == kNoteOff || status == kNoteOn) {
      const int note = byte(1) & 0x7F;
      const int velocity = status == kNoteOn ? byte(2) & 0x7F : 0;
      if (velocity != 0) {
        noteOn(note, velocity, midi->deltaFrames);
      } else {
        const std::int32_t voice = allocator->findByNote(note);
        if (voice >= 0) noteOff(voice);
      }
    } else if (status == kController &&
               (byte(1) == kAllNotesOffController || byte(1) == kMonoModeOnController)) {
      allNotesOff();
    }
  }
  return 1;
}

void Kolvane::noteOn(int note, int velocity, std::int32_t deltaFrames) {
  ownClockRunning = true;
  const auto mode = allocator->findByNote(note) >= 0 ? VoiceAllocator::Mode::restart
                                                     : VoiceAllocator::Mode::newNote;
  const std::int32_t v = allocator->noteOn(note, velocity, deltaFrames, mode);
  if (v < 0 || v >= kVoiceCount) return;
  Voice& voice = voices[static_cast<std::size_t>(v)];
  voice[0].morph->retrigger();
  voice[1].morph->retrigger();
  voice[0].ampEnv->trigger();
  voice[1].ampEnv->trigger();
  for (VoiceHalf& half : voice.halves) {
    half.modUnit->getEnvelope().trigger();
    if (half.modUnit->getRetrigger() >= 0.5) {
      half.modUnit->setPhase(0.0);
      half.modUnit->getLfo().setPhase(0.0);
    }
  }
  for (VoiceHalf& half : voice.halves) {
    if (half.filter->getRetrigger() >= 0.5) half.filter->getLfo().setPhase(0.0);
  }
  voice[0].filterEnv->trigger();
  voice[1].filterEnv->trigger();
}

void Kolvane::releaseVoice(std::int32_t v) {
  Voice& voice = voices[static_cast<std::size_t>(v)];
  for (Envelope* envelope : {voice[0].ampEnv.get(), voice[1].ampEnv.get(), voice[0].filterEnv.get(),
                             voice[1].filterEnv.get()}) {
    if (envelope->getActive() >= 0.5) envelope->release();
  }
  for (VoiceHalf& half : voice.halves) {
    // The modulation envelope is released whatever its own active flag says.
    if (half.modUnit->getRunning() >= 0.5) half.modUnit->getEnvelope().release();
  }
}

void Kolvane::noteOff(std::int32_t voice) {
  // The entry stays occupied: the render loop frees it when both amplitude envelopes are idle.
  releaseVoice(voice);
}

void Kolvane::allNotesOff() {
  for (std::int32_t v = 0; v < kVoiceCount; ++v) releaseVoice(v);
  allocator->releaseAll();
  ownClockRunning = false;
  ownClock = 0;
}

}  // namespace ombrexa
