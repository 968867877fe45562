// The render call: host tempo and transport, start offsets, the eight voices sample by sample,
// one mono mix scaled by 1/8 on both outputs.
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

  for (VstInt32 i = 0; i < remaining; ++i) {
    double sum = 0.0;
    for (std::int32_t v = 0; v < kVoiceCount; ++v) {
      const std::int32_t a = 2 * v;
      const std::int32_t b = a + 1;
      NoteEntry& entry = noteTable[v];
      const double ampA = ampEnv[a]->process();
      const double ampB = ampEnv[b]->process();
      const double filterA = filterEnv[a]->process();
      const double filterB = filterEnv[b]->process();
      const double modA = modUnit[a]->getEnvelope().process();
      const double modB = modUnit[b]->getEnvelope().process();

      if (ampEnv[a]->getState() == Envelope::kIdle && ampEnv[b]->getState() == Envelope::kIdle &&
          entry.velocity != 0) {
        allocator->release(v);
        vco[a]->setPhase(0.0);
        vco[b]->setPhase(0.0);
        if (allocator->activeCount() == 0) {
          ownClock = 0;
          ownClockRunning = false;
        }
      }

      if (entry.velocity == 0) {
        // Silent voices keep their modulation oscillators running.
        modUnit[a]->process();
        modUnit[b]->process();
        filter[a]->getLfo().process();
        filter[b]->getLfo().process();
        continue;
      }

      const std::int32_t note = entry.note;
      const double scaleA = modUnit[a]->getScale();
      const double pitchA =
          scaleA > 0.0 ? (scaleA * kPitchScale) * (modUnit[a]->process() * modA) : 0.0;
      const double scaleB = modUnit[b]->getScale();
      const double pitchB =
          scaleB > 0.0 ? (scaleB * kPitchScale) * (modUnit[b]->process() * modB) : 0.0;
      const double oscA = vco[a]->process(note, pitchA);
      const double oscB = vco[b]->process(note, pitchB);
      const double velocity = static_cast<double>(entry.velocity);
      filter[a]->setVelocity(velocity);
      filter[b]->setVelocity(velocity);
      const double ya =
          static_cast<float>(filter[a]->process(oscA, filter[a]->getCutoff() * filterA, kDamping));
      const double yb =
          static_cast<float>(filter[b]->process(oscB, filter[b]->getCutoff() * filterB, kDamping));
      const double xb = vco[b]->getLevel() * yb * ampB;
      const double xa = vco[a]->getLevel() * ya * ampA;
      sum += mixer->mix(xa, xb) * kVoiceWeight;
    }
    float out = static_cast<float>(sum * kOutputScale);
    // Last line of defence: whatever the parameters hold, the host never gets NaN or infinity.
    if (!std::isfinite(out)) out = 0.0f;
    left[i] = out;
    right[i] = out;
  }

  driftStep(sampleFrames);
  randomizerStep();
}

}  // namespace ombrexa
