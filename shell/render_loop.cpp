// The render call: host tempo and transport, start offsets, then the eight voices in chunks of
// the block, one mono mix scaled by 1/8 on both outputs. Within a chunk the sounding voices run
// sample by sample in voice order, and the silent ones object by object, skipping whatever
// provably stands still (an idle envelope, an oscillator with a zero increment).
#include <algorithm>
#include <cmath>

#include "shell/kolvane.h"

namespace ombrexa {

namespace {

constexpr VstInt32 kTimeRequest = kVstPpqPosValid | kVstTempoValid;  // 1536
constexpr double kSecondsPerMinute = 60.0;
constexpr double kPitchScale = 12.0;  // modulation unit output to semitone steps
constexpr double kDamping = 0.5;
constexpr double kVoiceWeight = 2.0;
constexpr double kOutputScale = 0.125;

void writeSilence(float* left, float* right, VstInt32 frames) {
  std::fill_n(left, frames, 0.0f);
  std::fill_n(right, frames, 0.0f);
}

}  // namespace

void Kolvane::readTimeInfo() {
  const VstTimeInfo* time = getTimeInfo(kTimeRequest);
  if (time == nullptr) {
    beatPosition = 0.0;
    return;
  }
  // A tempo that is zero, negative or not finite would stall or break every synced pattern;
  // the last usable tempo stays.
  if (time->tempo > 0.0 && std::isfinite(time->tempo)) tempo = time->tempo;
  if ((time->flags & kVstTransportPlaying) != 0) {
    beatPosition =
        tempo * time->samplePos / (static_cast<double>(engineSampleRate) * kSecondsPerMinute);
  } else if (ownClockRunning) {
    // The product is formed in single precision, as the own clock always did.
    const float framesPerMinute = engineSampleRate * static_cast<float>(kSecondsPerMinute);
    beatPosition = static_cast<double>(ownClock) * tempo / static_cast<double>(framesPerMinute);
  } else {
    beatPosition = 0.0;
  }
  if (!std::isfinite(beatPosition)) beatPosition = 0.0;
}

void Kolvane::endVoice(std::int32_t v) {
  allocator->release(v);
  vco[2 * v]->setPhase(0.0);
  vco[2 * v + 1]->setPhase(0.0);
  if (allocator->activeCount() == 0) {
    ownClock = 0;
    ownClockRunning = false;
  }
}

void Kolvane::advanceSilentVoice(std::int32_t v, VstInt32 envelopeFrames,
                                 VstInt32 oscillatorFrames) {
  const std::int32_t a = 2 * v;
  const std::int32_t b = a + 1;
  for (Envelope* envelope :
       {ampEnv[a].get(), ampEnv[b].get(), filterEnv[a].get(), filterEnv[b].get(),
        &modUnit[a]->getEnvelope(), &modUnit[b]->getEnvelope()}) {
    envelope->advance(envelopeFrames);
  }
  // Silent voices keep their modulation oscillators running.
  modUnit[a]->advance(oscillatorFrames);
  modUnit[b]->advance(oscillatorFrames);
  filter[a]->getLfo().advance(oscillatorFrames);
  filter[b]->getLfo().advance(oscillatorFrames);
}

inline bool Kolvane::renderFrame(std::int32_t v, double& sum) {
  const std::int32_t a = 2 * v;
  const std::int32_t b = a + 1;
  const NoteEntry& entry = noteTable[v];
  Envelope& ampA = *ampEnv[a];
  Envelope& ampB = *ampEnv[b];
  ModUnit& modA = *modUnit[a];
  ModUnit& modB = *modUnit[b];
  Filter& filterA = *filter[a];
  Filter& filterB = *filter[b];

  const double ampValueA = ampA.process();
  const double ampValueB = ampB.process();
  const double filterValueA = filterEnv[a]->process();
  const double filterValueB = filterEnv[b]->process();
  const double modValueA = modA.getEnvelope().process();
  const double modValueB = modB.getEnvelope().process();
  if (ampA.getState() == Envelope::kIdle && ampB.getState() == Envelope::kIdle) {
    endVoice(v);
    return false;
  }

  const std::int32_t note = entry.note;
  const double scaleA = modA.getScale();
  const double pitchA = scaleA > 0.0 ? (scaleA * kPitchScale) * (modA.process() * modValueA) : 0.0;
  const double scaleB = modB.getScale();
  const double pitchB = scaleB > 0.0 ? (scaleB * kPitchScale) * (modB.process() * modValueB) : 0.0;
  const double oscA = vco[a]->process(note, pitchA);
  const double oscB = vco[b]->process(note, pitchB);
  const double velocity = static_cast<double>(entry.velocity);
  filterA.setVelocity(velocity);
  filterB.setVelocity(velocity);
  const double ya =
      static_cast<float>(filterA.process(oscA, filterA.getCutoff() * filterValueA, kDamping));
  const double yb =
      static_cast<float>(filterB.process(oscB, filterB.getCutoff() * filterValueB, kDamping));
  const double xb = vco[b]->getLevel() * yb * ampValueB;
  const double xa = vco[a]->getLevel() * ya * ampValueA;
  sum += mixer->mix(xa, xb) * kVoiceWeight;
  return true;
}

void Kolvane::renderChunk(VstInt32 frames) {
  // Voices silent for the whole chunk run alone, each object over all frames in turn (nothing
  // they hold is shared). The sounding ones run frame by frame, interleaved in voice order, so
  // that each frame's sum is formed exactly as before and the independent voices overlap in
  // the processor.
  std::array<std::int32_t, kVoiceCount> sounding{};
  std::int32_t count = 0;
  for (std::int32_t v = 0; v < kVoiceCount; ++v) {
    if (noteTable[v].velocity != 0) {
      sounding[static_cast<std::size_t>(count++)] = v;
    } else {
      advanceSilentVoice(v, frames, frames);
    }
  }
  for (VstInt32 i = 0; i < frames; ++i) {
    // A silent voice adds nothing, not even 0.0.
    double sum = 0.0;
    std::int32_t kept = 0;
    for (std::int32_t k = 0; k < count; ++k) {
      const std::int32_t v = sounding[static_cast<std::size_t>(k)];
      if (renderFrame(v, sum)) {
        sounding[static_cast<std::size_t>(kept++)] = v;
      } else {
        // Ended on this frame, whose envelopes it has had: silent from here on.
        advanceSilentVoice(v, frames - i - 1, frames - i);
      }
    }
    count = kept;
    voiceSum[static_cast<std::size_t>(i)] = sum;
  }
}

void Kolvane::processReplacing(float** /*inputs*/, float** outputs, VstInt32 sampleFrames) {
  if (outputs == nullptr || sampleFrames <= 0) return;
  float* left = outputs[0];
  float* right = outputs[1];
  if (left == nullptr || right == nullptr) {
    // Half a pair of buffers: nothing is rendered, and what can be written is silent.
    if (left != nullptr) std::fill_n(left, sampleFrames, 0.0f);
    if (right != nullptr) std::fill_n(right, sampleFrames, 0.0f);
    return;
  }

  readTimeInfo();

  VstInt32 remaining = sampleFrames;
  for (std::int32_t v = 0; v < kVoiceCount; ++v) {
    const std::int32_t a = 2 * v;
    const std::int32_t b = a + 1;
    morph[a]->setTempo(tempo);
    morph[b]->setTempo(tempo);
    modUnit[a]->setBeatPosition(beatPosition);
    modUnit[b]->setBeatPosition(beatPosition);
    filter[a]->getLfo().setBeatPosition(beatPosition);
    filter[b]->getLfo().setBeatPosition(beatPosition);

    // Start offsets are consumed in voice order and add up.
    NoteEntry& entry = noteTable[v];
    const std::int32_t d = entry.startOffset;
    if (d > 0) {
      if (d < remaining) {
        writeSilence(left, right, d);
        left += d;
        right += d;
        remaining -= d;
        entry.startOffset = 0;
      } else {
        writeSilence(left, right, remaining);
        entry.startOffset = d - remaining;
        return;
      }
    }
  }

  if (ownClockRunning) {
    // Wraps instead of overflowing after about 13 hours of held notes at 44.1 kHz.
    ownClock = static_cast<std::int32_t>(static_cast<std::uint32_t>(ownClock) +
                                         static_cast<std::uint32_t>(remaining));
    if (ownClock < 0) ownClock = 0;
  }

  for (VstInt32 done = 0; done < remaining; done += kRenderChunk) {
    const VstInt32 frames = std::min(kRenderChunk, remaining - done);
    renderChunk(frames);
    for (VstInt32 i = 0; i < frames; ++i) {
      float out = static_cast<float>(voiceSum[static_cast<std::size_t>(i)] * kOutputScale);
      // Last line of defence: whatever the parameters hold, the host never gets NaN or infinity.
      if (!std::isfinite(out)) out = 0.0f;
      left[done + i] = out;
      right[done + i] = out;
    }
  }

  driftStep(sampleFrames);
  randomizerStep();
}

}  // namespace ombrexa
