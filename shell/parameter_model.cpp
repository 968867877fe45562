// The parameter model: every change, from the host, the editor, programs, chunks or chance,
// goes through applyParameter, which writes the half's objects in all eight voices, records
// the value in the stored record and tells the editor.
#include "shell/kolvane.h"

namespace ombrexa {

namespace {

// A step below this is off for the cascade (the pattern itself ends at 0.005).
constexpr double kStepOff = 0.001;

}  // namespace

void Kolvane::setParameter(VstInt32 index, float value) { applyParameter(index, value); }

// Records the value, writes it to the sound objects, then tells the editor; nothing here limits
// it. An index that names no parameter reaches only the editor.
void Kolvane::applyParameter(VstInt32 index, float value) {
  if (isValidParam(index)) {
    const double x = static_cast<double>(value);
    // The record takes the value as given, before a setter can alter it, because getChunk hands
    // out this memory without collecting anything first.
    record.storedValues[storedSlot(index)].set(x);
    // The mix mode belongs to the one mixer and to neither half, so it must not be split into half
    // and item below.
    if (index == kMixModIndex) {
      mixer->setMode(x);
    } else {
      const std::int32_t h = halfOf(index);
      const std::int32_t k = itemOf(index);
      routeToHalf(h, k, x);
      // The edited step is already in place here, and the cascade only adjusts its neighbours.
      // setProgram and applyStoredValues switch it off while they load: with it on, loading steps
      // 0 and then 0.5 would raise the first to 0.5 as well.
      if (isStep(k) && cascadeEnabled.get()) runStepCascade(h, k - kMoSt1, x, value);
    }
  }
  notifyEditor(index, value);
}

void Kolvane::notifyEditor(VstInt32 index, float value) {
  if (editor != nullptr) editor->setParameter(index, value);
}

void Kolvane::setStepInHalf(std::int32_t half, std::int32_t step, double x) {
  // Halves lie in pairs, one pair for each voice, so voice 3 keeps its halves at 6 and 7.
  for (std::int32_t v = 0; v < kVoiceCount; ++v) morph[2 * v + half]->setStep(step, x);
}

// Writes pattern, record and editor itself instead of calling applyParameter, which would start
// another cascade for each step it touches.
void Kolvane::runStepCascade(std::int32_t half, std::int32_t step, double x, float value) {
  // Switching a step off switches every later one off; switching one on switches on the
  // earlier ones that are off, so the pattern never has holes.
  const bool switchedOff = x < kStepOff;
  // Step 5 switched off covers 6 up to the last step, and switched on it covers 0 to 4. Switching
  // off the last step, or switching on the first, leaves the loop empty.
  const std::int32_t first = switchedOff ? step + 1 : 0;
  const std::int32_t last = switchedOff ? kStepCount : step;
  for (std::int32_t t = first; t < last; ++t) {
    const VstInt32 index = stepIndex(half, t);
    // Earlier steps that are already on keep their own values: with 0.4, 0, 0, setting the third
    // to 0.7 gives 0.4, 0.7, 0.7. When switching off, no step is skipped and each later one takes
    // x itself, even a small value such as 0.0005.
    if (!switchedOff && !(getParameter(index) < kStepOff)) continue;
    setStepInHalf(half, t, x);
    record.storedValues[storedSlot(index)].set(x);
    notifyEditor(index, value);
  }
}

// Sets one item in the same half of all eight voices, sounding or not, so that whichever voice
// takes the next note already has it.
void Kolvane::routeToHalf(std::int32_t half, std::int32_t k, double x) {
  for (std::int32_t v = 0; v < kVoiceCount; ++v) {
    const std::int32_t s = 2 * v + half;
    Vco& o = *vco[s];
    Envelope& amp = *ampEnv[s];
    MorphPattern& m = *morph[s];
    ModUnit& mu = *modUnit[s];
    Lfo& mm = mu.getLfo();
    Envelope& me = mu.getEnvelope();
    Filter& f = *filter[s];
    Lfo& fm = f.getLfo();
    Envelope& fe = *filterEnv[s];
    switch (k) {
      case kVcFre: o.setFrequencyMode(x); break;
      case kVcOct: o.setOctave(x); break;
      case kVcFin: o.setFine(x); break;
      case kVcLvl: o.setLevel(x); break;
      case kVeDel: amp.setDelay(x); break;
      case kVeAtt: amp.setAttack(x); break;
      case kVeDec: amp.setDecay(x); break;
      case kVeSus: amp.setSustain(x); break;
      case kVeRel: amp.setRelease(x); break;
      case kMoPat: m.setPattern(x); break;
      case kMoSpd: m.setSpeed(x); break;
      case kMoSnc: m.setSync(x); break;
      case kMoPng: m.setPingPong(x); break;
      case kMoRtg: m.setRetrigger(x); break;
      case kMfWav: mu.setWave(x); break;
      case kMfSpd: mu.setSpeed(x); break;
      case kMfScl: mu.setScale(x); break;
      case kMmRat: mm.setRate(x); break;
      case kMmWav: mm.setWave(x); break;
      case kMmScl: mm.setScale(x); break;
      case kMfSnc: mu.setSync(x); break;
      case kMfRtg: mu.setRetrigger(x); break;
      case kMeAct: me.setActive(x); break;
      case kMeDel: me.setDelay(x); break;
      case kMeAtt: me.setAttack(x); break;
      case kMeDec: me.setDecay(x); break;
      case kMeSus: me.setSustain(x); break;
      case kMeRel: me.setRelease(x); break;
      case kFfCut: f.setCutoff(x); break;
      case kFfVel: f.setVelocityAmount(x); break;
      case kFmLfo: fm.setRate(x); break;
      case kFmScl: fm.setScale(x); break;
      case kFmRtg: f.setRetrigger(x); break;
      case kFmSnc: fm.setSync(x); break;
      case kFeAct: fe.setActive(x); break;
      case kFeDel: fe.setDelay(x); break;
      case kFeAtt: fe.setAttack(x); break;
      case kFeDec: fe.setDecay(x); break;
      case kFeSus: fe.setSustain(x); break;
      case kFeRel: fe.setRelease(x); break;
      default:
        if (isStep(k)) m.setStep(k - kMoSt1, x);
        break;
    }
  }
}

float Kolvane::getStoredValue(VstInt32 index) const {
  if (!isValidParam(index)) return 0.0f;
  return static_cast<float>(record.storedValues[storedSlot(index)].get());
}

// Asks the sound objects and not the record. Voice 0 answers for all eight, since routeToHalf
// gives them the same values.
float Kolvane::getParameter(VstInt32 index) {
  if (!isValidParam(index)) return 0.0f;
  if (index == kMixModIndex) return static_cast<float>(mixer->getMode());
  const std::int32_t s = halfOf(index);  // voice 0 of the half
  const std::int32_t k = itemOf(index);
  const Vco& o = *vco[s];
  const MorphPattern& m = *morph[s];
  const ModUnit& mu = *modUnit[s];
  const Lfo& mm = mu.getLfo();
  const Envelope& me = mu.getEnvelope();
  Filter& f = *filter[s];
  const Lfo& fm = f.getLfo();
  double x = 0.0;
  switch (k) {
    case kVcFre: x = o.getFrequencyMode(); break;
    case kVcOct: x = o.getOctave(); break;
    case kVcFin: x = o.getFine(); break;
    case kVcLvl: x = o.getLevel(); break;
    case kMoPat: x = m.getPattern(); break;
    case kMoSpd: x = m.getSpeed(); break;
    case kMoSnc: x = m.getSync(); break;
    case kMoPng: x = m.getPingPong(); break;
    case kMoRtg: x = m.getRetrigger(); break;
    case kMfWav: x = mu.getWave(); break;
    case kMfSpd: x = mu.getSpeed(); break;
    case kMfScl: x = mu.getScale(); break;
    case kMmRat: x = mm.getRate(); break;
    case kMmWav: x = mm.getWave(); break;
    case kMmScl: x = mm.getScale(); break;
    case kMfSnc: x = mu.getSync(); break;
    case kMfRtg: x = mu.getRetrigger(); break;
    case kMeAct: x = me.getActive(); break;
    case kFfCut: x = f.getCutoff(); break;  // also stores the clamped cutoff in the filter
    case kFfVel: x = f.getVelocityAmount(); break;
    case kFmLfo: x = fm.getRate(); break;
    case kFmScl: x = fm.getScale(); break;
    case kFmRtg: x = f.getRetrigger(); break;
    case kFmSnc: x = fm.getSync(); break;
    case kFeAct: x = filterEnv[s]->getActive(); break;
    default:
      if (isStep(k)) {
        x = m.getStep(k - kMoSt1);
      } else if (k >= kVeDel && k <= kVeRel) {
        // The three envelope ranges share this form: the delay item gives stage 0 and the
        // following ones count up, so the items must stay consecutive and in the order of
        // getStageValue.
        x = ampEnv[s]->getStageValue(k - kVeDel);
      } else if (k >= kMeDel && k <= kMeRel) {
        x = me.getStageValue(k - kMeDel);
      } else if (k >= kFeDel && k <= kFeRel) {
        x = filterEnv[s]->getStageValue(k - kFeDel);
      }
      break;
  }
  return static_cast<float>(x);
}

}  // namespace ombrexa
