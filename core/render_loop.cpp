// The render call: host tempo and transport, start offsets, then the eight voices in chunks of
// the block, one mono mix scaled by 1/8 on both outputs. Within a chunk each sounding voice's
// envelopes run alone over the chunk; then the pitch and cutoff modulation of all voices runs
// side by side, each half's morph pattern over the phases that leaves, and the filters of all
// voices side by side. Silent voices run object by object, skipping whatever provably stands
// still (an idle envelope, an oscillator with a zero increment).

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/instrument_core.h"

namespace ombrexa {

namespace {

constexpr double kSecondsPerMinute = 60.0;
constexpr double kPitchScale = ModulationLanes::kPitchScale;
constexpr double kDamping = 0.5;
constexpr double kVoiceWeight = 2.0;
constexpr double kOutputScale = 0.125;

void writeSilence(float* left, float* right, std::int32_t frames) {
  std::fill_n(left, frames, 0.0f);
  std::fill_n(right, frames, 0.0f);
}

}  // namespace

void InstrumentCore::readTime(const HostTime& time) {
  if (!time.known) {
    beatPosition = 0.0;
    return;
  }
  // A tempo that is zero, negative or not finite would stall or break every synced pattern;
  // the last usable tempo stays.
  if (time.tempo > 0.0 && std::isfinite(time.tempo)) tempo = time.tempo;
  if (time.playing) {
    beatPosition =
        tempo * time.samplePos / (static_cast<double>(engineSampleRate) * kSecondsPerMinute);
  } else if (ownClockRunning) {
    // The product is formed in single precision, as the own clock always did.
    const float framesPerMinute = engineSampleRate * static_cast<float>(kSecondsPerMinute);
    beatPosition = static_cast<double>(ownClock) * tempo / static_cast<double>(framesPerMinute);
  } else {
    beatPosition = 0.0;
  }
  if (!std::isfinite(beatPosition)) beatPosition = 0.0;
}

void InstrumentCore::endVoice(std::int32_t v) {
  allocator->release(v);
  Voice& voice = voices[static_cast<std::size_t>(v)];
  voice[0].vco->setPhase(0.0);
  voice[1].vco->setPhase(0.0);
  if (allocator->activeCount() == 0) {
    ownClock = 0;
    ownClockRunning = false;
  }
}

void InstrumentCore::advanceSilentVoice(std::int32_t v, std::int32_t envelopeFrames,
                                        std::int32_t oscillatorFrames) {
  Voice& voice = voices[static_cast<std::size_t>(v)];
  VoiceHalf& a = voice[0];
  VoiceHalf& b = voice[1];
  for (Envelope* envelope : {a.ampEnv.get(), b.ampEnv.get(), a.filterEnv.get(), b.filterEnv.get(),
                             &a.modUnit->getEnvelope(), &b.modUnit->getEnvelope()}) {
    envelope->advance(envelopeFrames);
  }
  // Silent voices keep their modulation oscillators running.
  a.modUnit->advance(oscillatorFrames);
  b.modUnit->advance(oscillatorFrames);
  a.filter->getLfo().advance(oscillatorFrames);
  b.filter->getLfo().advance(oscillatorFrames);
}

void InstrumentCore::takeHalfSettings() {
  for (std::int32_t h = 0; h < kHalfCount; ++h) {
    if (!halfStale[static_cast<std::size_t>(h)]) continue;
    halfStale[static_cast<std::size_t>(h)] = false;
    // Every voice's objects hold the same values (takeStoreChanges writes all eight), tempo and
    // song position: voice 0's stand for all of them.
    VoiceHalf& objects = voices[0][h];
    HalfSettings& s = halfSettings[static_cast<std::size_t>(h)];
    s.ampEnv = objects.ampEnv->settings();
    s.filterEnv = objects.filterEnv->settings();
    s.modEnv = objects.modUnit->getEnvelope().settings();
    s.morph = objects.morph->settings();
    s.modUnit = objects.modUnit->settings();
    s.modScale = objects.modUnit->getScale();
    s.filter = objects.filter->settings();
    s.velocityAmount = objects.filter->getVelocityAmount();
    s.cutoff = objects.filter->getCutoff();
    s.level = objects.vco->getLevel();
  }
}

std::int32_t InstrumentCore::prepareVoice(std::int32_t v, std::int32_t frames) {
  const std::int32_t note = noteTable[v].note;
  const double velocity = static_cast<double>(noteTable[v].velocity);
  ModulationLanes& lanes = *modulationLanes;
  Voice& voice = voices[static_cast<std::size_t>(v)];
  std::array<Envelope::Walk, kHalfCount> ampWalk;
  for (std::int32_t h = 0; h < kHalfCount; ++h) {
    VoiceHalf& half = voice[h];
    const HalfSettings& shared = halfSettings[static_cast<std::size_t>(h)];
    const std::int32_t s = laneOf(v, h);
    const auto k = static_cast<std::size_t>(s);
    ModUnit& mod = *half.modUnit;
    Filter& flt = *half.filter;
    ampWalk[static_cast<std::size_t>(h)] = half.ampEnv->getWalk();
    half.morph->carryOutRequests();
    flt.setVelocity(velocity);
    Filter::Settings filterSettings = shared.filter;
    if (filterSettings.fromVelocity) {
      filterSettings.velocityCutoff = Filter::velocityCutoffOf(velocity, shared.velocityAmount);
    }
    lanes.setLane(s, shared.modUnit, shared.modScale, half.vco->settings(note), filterSettings,
                  shared.cutoff);
    filterLanes->bypassed[k] = filterSettings.bypassed ? 1.0 : 0.0;
    lanes.rateLfoPhase[k] = mod.getLfo().getPhase();
    lanes.modPhase[k] = mod.getPhase();
    lanes.vcoPhase[k] = half.vco->getPhase();
    lanes.cutoffLfoPhase[k] = flt.getLfo().getPhase();
  }

  // The six envelopes first, each alone over the chunk (they read nothing of the rest). The
  // voice ends on the first frame after whose steps both amplitude envelopes are idle; the
  // lanes stop there, as frame by frame they would stop after that frame's envelopes. Idle is
  // final within a chunk, so amplitude steps past that frame leave their walks as they are;
  // the other four stop on it and advance as a silent voice's from there.
  const auto sa = static_cast<std::size_t>(laneOf(v, 0));
  const auto sb = static_cast<std::size_t>(laneOf(v, 1));
  const std::int32_t idleA =
      Envelope::run(halfSettings[0].ampEnv, ampWalk[0], ampValues[sa].data(), frames, ampHeld[sa]);
  const std::int32_t idleB =
      Envelope::run(halfSettings[1].ampEnv, ampWalk[1], ampValues[sb].data(), frames, ampHeld[sb]);
  const std::int32_t endFrame = std::max(idleA, idleB);
  const bool ended = endFrame < frames;
  const std::int32_t stepped = ended ? endFrame + 1 : frames;
  const std::int32_t sounding = ended ? endFrame : frames;
  for (std::int32_t h = 0; h < kHalfCount; ++h) {
    VoiceHalf& half = voice[h];
    const HalfSettings& shared = halfSettings[static_cast<std::size_t>(h)];
    const auto k = static_cast<std::size_t>(laneOf(v, h));
    Envelope::run(shared.filterEnv, half.filterEnv->getWalk(), lanes.filterEnvelope[k].data(),
                  stepped, filterHeld[k]);
    Envelope::run(shared.modEnv, half.modUnit->getEnvelope().getWalk(), lanes.modEnvelope[k].data(),
                  stepped, modHeld[k]);
    half.ampEnv->getWalk() = ampWalk[static_cast<std::size_t>(h)];
    lanes.frames[k] = static_cast<double>(sounding);
    const Filter::State& state = half.filter->getState();
    filterLanes->low[k] = state.low;
    filterLanes->band[k] = state.band;
    filterLanes->frames[k] = static_cast<double>(sounding);
  }
  return sounding;
}

void InstrumentCore::finishVoice(std::int32_t v, std::int32_t sounded, std::int32_t frames) {
  const ModulationLanes& lanes = *modulationLanes;
  Voice& voice = voices[static_cast<std::size_t>(v)];
  for (std::int32_t h = 0; h < kHalfCount; ++h) {
    VoiceHalf& half = voice[h];
    const auto k = static_cast<std::size_t>(laneOf(v, h));
    ModUnit& mod = *half.modUnit;
    mod.getLfo().setPhase(lanes.rateLfoPhase[k]);
    mod.setPhase(lanes.modPhase[k]);
    half.vco->setPhase(lanes.vcoPhase[k]);
    half.filter->getLfo().setPhase(lanes.cutoffLfoPhase[k]);
    // The morph pattern's waveform replaces, frame by frame, the phase it was read at.
    MorphPattern::Walk& walk = half.morph->getWalk();
    const MorphPattern::Settings& settings = halfSettings[static_cast<std::size_t>(h)].morph;
    runMorph(settings, walk, &filterLanes->phases()[0][k], FilterLanes::kLanes, sounded);
  }
  if (sounded < frames) {
    endVoice(v);
    // Ended on frame `sounded`, whose envelopes it has had: silent from here on. Its filters
    // are left as the frame before leaves them.
    advanceSilentVoice(v, frames - sounded - 1, frames - sounded);
  }
}

void InstrumentCore::mixVoices(const std::array<std::int32_t, kVoiceCount>& sounded) {
  // The voices that sounded, in voice order, their lanes and their frames.
  std::array<std::int32_t, kVoiceCount> laneA{};
  std::array<std::int32_t, kVoiceCount> laneB{};
  std::array<std::int32_t, kVoiceCount> frames{};
  Mixer::Sources sources;
  std::int32_t longest = 0;
  for (std::int32_t v = 0; v < kVoiceCount; ++v) {
    const std::int32_t n = sounded[static_cast<std::size_t>(v)];
    if (n == 0) continue;
    const auto j = static_cast<std::size_t>(sources.count++);
    laneA[j] = laneOf(v, 0);
    laneB[j] = laneOf(v, 1);
    frames[j] = n;
    longest = std::max(longest, n);
  }
  sources.outputs = filterLanes->output[0].data();
  sources.outputStride = FilterLanes::kLanes;
  sources.amplitudes = ampValues[0].data();
  sources.amplitudeStride = kRenderChunk;
  sources.laneA = laneA.data();
  sources.laneB = laneB.data();
  sources.frames = frames.data();
  sources.levelA = halfSettings[0].level;
  sources.levelB = halfSettings[1].level;
  sources.weight = kVoiceWeight;
  Mixer::mixVoices(mixer->selection(), sources, longest, voiceSum.data());
}

bool InstrumentCore::renderFrame(std::int32_t v, double& sum) {
  Voice& voice = voices[static_cast<std::size_t>(v)];
  VoiceHalf& a = voice[0];
  VoiceHalf& b = voice[1];
  const NoteEntry& entry = noteTable[v];
  Envelope& ampA = *a.ampEnv;
  Envelope& ampB = *b.ampEnv;
  ModUnit& modA = *a.modUnit;
  ModUnit& modB = *b.modUnit;
  Filter& filterA = *a.filter;
  Filter& filterB = *b.filter;

  const double ampValueA = ampA.process();
  const double ampValueB = ampB.process();
  const double filterValueA = a.filterEnv->process();
  const double filterValueB = b.filterEnv->process();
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
  const double oscA = a.vco->process(note, pitchA);
  const double oscB = b.vco->process(note, pitchB);
  const double velocity = static_cast<double>(entry.velocity);
  filterA.setVelocity(velocity);
  filterB.setVelocity(velocity);
  const double ya =
      static_cast<float>(filterA.process(oscA, filterA.getCutoff() * filterValueA, kDamping));
  const double yb =
      static_cast<float>(filterB.process(oscB, filterB.getCutoff() * filterValueB, kDamping));
  const double xb = b.vco->getLevel() * yb * ampValueB;
  const double xa = a.vco->getLevel() * ya * ampValueA;
  sum += mixer->mix(xa, xb) * kVoiceWeight;
  return true;
}

void InstrumentCore::renderChunkFrameByFrame(std::int32_t frames) {
  std::array<std::int32_t, kVoiceCount> sounding{};
  std::int32_t count = 0;
  for (std::int32_t v = 0; v < kVoiceCount; ++v) {
    if (noteTable[v].velocity != 0) {
      sounding[static_cast<std::size_t>(count++)] = v;
    } else {
      advanceSilentVoice(v, frames, frames);
    }
  }
  for (std::int32_t i = 0; i < frames; ++i) {
    double sum = 0.0;
    std::int32_t kept = 0;
    for (std::int32_t k = 0; k < count; ++k) {
      const std::int32_t v = sounding[static_cast<std::size_t>(k)];
      if (renderFrame(v, sum)) {
        sounding[static_cast<std::size_t>(kept++)] = v;
      } else {
        advanceSilentVoice(v, frames - i - 1, frames - i);
      }
    }
    count = kept;
    voiceSum[static_cast<std::size_t>(i)] = sum;
  }
}

void InstrumentCore::renderChunk(std::int32_t frames) {
  // What was written to the store since the last block or chunk reaches the objects here, so a
  // change from another thread takes effect at the next chunk and never within one.
  takeStoreChanges();
  if (referenceRender.get()) {
    renderChunkFrameByFrame(frames);
    return;
  }
  // Each half's settings are taken once for all voices (only when a voice sounds: an idle
  // instrument takes none), and each sounding voice adds its note, velocity and phases to them
  // and runs its envelopes; then the modulation of all halves runs side by side, each half's morph
  // pattern over its phases, and the sixteen filters side by side; then each voice's mix is added
  // into each frame's sum in voice order, so that every sum is formed exactly as a frame-by-frame
  // loop would form it. Nothing a voice holds is shared, and a silent voice adds nothing, not even
  // 0.0.
  std::array<std::int32_t, kVoiceCount> sounded{};
  std::array<bool, kVoiceCount> sounding{};
  bool anySounded = false;
  bool settingsTaken = false;
  for (std::int32_t v = 0; v < kVoiceCount; ++v) {
    sounding[static_cast<std::size_t>(v)] = noteTable[v].velocity != 0;
    if (sounding[static_cast<std::size_t>(v)]) {
      if (!settingsTaken) takeHalfSettings();
      settingsTaken = true;
      sounded[static_cast<std::size_t>(v)] = prepareVoice(v, frames);
      anySounded = anySounded || sounded[static_cast<std::size_t>(v)] > 0;
    } else {
      advanceSilentVoice(v, frames, frames);
      for (std::int32_t h = 0; h < kHalfCount; ++h) {
        filterLanes->frames[static_cast<std::size_t>(laneOf(v, h))] = 0.0;
        modulationLanes->clearLane(laneOf(v, h));
      }
    }
  }
  if (anySounded) runModulationLanes(*modulationLanes, *filterLanes);
  for (std::int32_t v = 0; v < kVoiceCount; ++v) {
    if (sounding[static_cast<std::size_t>(v)]) {
      finishVoice(v, sounded[static_cast<std::size_t>(v)], frames);
    }
  }
  std::fill_n(voiceSum.begin(), frames, 0.0);
  if (!anySounded) return;
  runFilterLanes(*filterLanes, kDamping);
  for (std::int32_t v = 0; v < kVoiceCount; ++v) {
    const std::int32_t n = sounded[static_cast<std::size_t>(v)];
    if (n == 0) continue;
    for (std::int32_t h = 0; h < kHalfCount; ++h) {
      Filter::State& state = voices[static_cast<std::size_t>(v)][h].filter->getState();
      state.low = filterLanes->low[static_cast<std::size_t>(laneOf(v, h))];
      state.band = filterLanes->band[static_cast<std::size_t>(laneOf(v, h))];
    }
  }
  mixVoices(sounded);
}

void InstrumentCore::render(float* left, float* right, std::int32_t sampleFrames,
                            const HostTime& time) {
  // The block's first step, whatever it renders: the store's changes into the objects.
  takeStoreChanges();
  if (sampleFrames <= 0) return;
  if (left == nullptr || right == nullptr) {
    // Half a pair of buffers: nothing is rendered, and what can be written is silent.
    if (left != nullptr) std::fill_n(left, sampleFrames, 0.0f);
    if (right != nullptr) std::fill_n(right, sampleFrames, 0.0f);
    return;
  }

  readTime(time);
  // Every half gets the tempo and the position below, which its settings hold: taken again at
  // the block's first chunk.
  halfStale = {true, true};

  std::int32_t remaining = sampleFrames;
  for (std::int32_t v = 0; v < kVoiceCount; ++v) {
    Voice& voice = voices[static_cast<std::size_t>(v)];
    voice[0].morph->setTempo(tempo);
    voice[1].morph->setTempo(tempo);
    voice[0].modUnit->setBeatPosition(beatPosition);
    voice[1].modUnit->setBeatPosition(beatPosition);
    voice[0].filter->getLfo().setBeatPosition(beatPosition);
    voice[1].filter->getLfo().setBeatPosition(beatPosition);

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

  for (std::int32_t done = 0; done < remaining; done += kRenderChunk) {
    const std::int32_t frames = std::min(kRenderChunk, remaining - done);
    renderChunk(frames);
    for (std::int32_t i = 0; i < frames; ++i) {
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
