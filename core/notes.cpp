// MIDI input: note-on and note-off become voice assignments and envelope, pattern and phase
// actions on that voice's two halves; controllers 123 and 126 silence everything.
#include "core/instrument_core.h"

namespace ombrexa {

namespace {

constexpr int kNoteOff = 0x80;
constexpr int kNoteOn = 0x90;
constexpr int kController = 0xB0;
constexpr int kAllNotesOffController = 123;
constexpr int kMonoModeOnController = 126;

}  // namespace

void InstrumentCore::handleMidi(const MidiMessage& message) {
  // A note reads switches of its voice's objects (the retriggers, the envelopes' activity):
  // every value set before this message reaches them first, as it does before a block.
  takeStoreChanges();
  // The channel is ignored: all sixteen drive the same voices.
  const int status = message.status & 0xF0;
  if (status == kNoteOff || status == kNoteOn) {
    const int note = message.data1 & 0x7F;
    const int velocity = status == kNoteOn ? message.data2 & 0x7F : 0;
    if (velocity != 0) {
      noteOn(note, velocity, message.deltaFrames);
    } else {
      const std::int32_t voice = allocator->findByNote(note);
      if (voice >= 0) noteOff(voice);
    }
  } else if (status == kController &&
             (message.data1 == kAllNotesOffController || message.data1 == kMonoModeOnController)) {
    allNotesOff();
  }
}

void InstrumentCore::noteOn(int note, int velocity, std::int32_t deltaFrames) {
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

void InstrumentCore::releaseVoice(std::int32_t v) {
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

void InstrumentCore::noteOff(std::int32_t voice) {
  // The entry stays occupied: the render loop frees it when both amplitude envelopes are idle.
  releaseVoice(voice);
}

void InstrumentCore::allNotesOff() {
  for (std::int32_t v = 0; v < kVoiceCount; ++v) releaseVoice(v);
  allocator->releaseAll();
  ownClockRunning = false;
  ownClock = 0;
}

}  // namespace ombrexa
