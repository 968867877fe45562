// The parameter store: every change, from the host, the editor, programs, chunks or chance,
// goes through applyParameter, which writes the half's objects in all eight voices, records
// the value in the stored record and what the objects now hold in the held values, and tells
// the listener. Everything that reads a value back (getParameter, the texts, the editor's
// read-outs) looks it up in the store.
#include "core/instrument_core.h"
#include "engine/safe_math.h"

namespace ombrexa {

namespace {

// A step below this is off for the cascade (the pattern itself ends at 0.005).
constexpr double kStepOff = 0.001;

}  // namespace

void InstrumentCore::applyParameter(std::int32_t index, float value) {
  if (isValidParam(index)) {
    const double x = static_cast<double>(value);
    record.storedValues[storedSlot(index)].set(x);
    if (index == kMixModIndex) {
      mixer->setMode(x);
      heldValues[kMixModIndex].set(x);
    } else {
      const std::int32_t h = halfOf(index);
      const std::int32_t k = itemOf(index);
      routeToHalf(h, k, x);
      if (isStep(k) && cascadeEnabled.get()) runStepCascade(h, k - kMoSt1, x, value);
    }
  }
  notifyChanged(index, value);
}

void InstrumentCore::notifyChanged(std::int32_t index, float value) {
  if (listener != nullptr) listener->parameterChanged(index, value);
}

void InstrumentCore::setStepInHalf(std::int32_t half, std::int32_t step, double x) {
  routeToHalf(half, kMoSt1 + step, x);
}

void InstrumentCore::runStepCascade(std::int32_t half, std::int32_t step, double x, float value) {
  // Switching a step off switches every later one off; switching one on switches on the
  // earlier ones that are off, so the pattern never has holes.
  const bool switchedOff = x < kStepOff;
  const std::int32_t first = switchedOff ? step + 1 : 0;
  const std::int32_t last = switchedOff ? kStepCount : step;
  for (std::int32_t t = first; t < last; ++t) {
    const std::int32_t index = stepIndex(half, t);
    if (!switchedOff && !(getParameter(index) < kStepOff)) continue;
    setStepInHalf(half, t, x);
    record.storedValues[storedSlot(index)].set(x);
    notifyChanged(index, value);
  }
}

void InstrumentCore::routeToHalf(std::int32_t half, std::int32_t k, double x) {
  const ParamDrive& drives = kHalfParams[static_cast<std::size_t>(k)].drives;
  for (Voice& voice : voices) drives.set(voice[half], x);
  heldValues[static_cast<std::size_t>(paramIndex(half, k))].set(drives.reads(x));
  if (k == kMoPat) {
    // A pattern brings its own steps (the same table in every voice).
    const std::int32_t pattern = MorphPattern::patternOf(x);
    const MorphPattern& morph = *voices[0][half].morph;
    for (std::int32_t t = 0; t < kStepCount; ++t) {
      heldValues[static_cast<std::size_t>(stepIndex(half, t))].set(
          morph.getPatternStep(pattern, t));
    }
  }
}

void InstrumentCore::holdInitialValues() {
  heldValues[kMixModIndex].set(mixer->getMode());
  for (std::int32_t index = 0; index < kMixModIndex; ++index) {
    VoiceHalf& objects = voices[0][halfOf(index)];
    heldValues[static_cast<std::size_t>(index)].set(paramInfo(index).drives.get(objects));
  }
}

float InstrumentCore::getStoredValue(std::int32_t index) const {
  if (!isValidParam(index)) return 0.0f;
  return static_cast<float>(record.storedValues[storedSlot(index)].get());
}

float InstrumentCore::getParameter(std::int32_t index) {
  if (!isValidParam(index)) return 0.0f;
  return static_cast<float>(heldValues[static_cast<std::size_t>(index)].get());
}

double InstrumentCore::heldValue(std::int32_t half, std::int32_t k) const {
  return heldValues[static_cast<std::size_t>(paramIndex(half, k))].get();
}

HalfReadings InstrumentCore::readHalf(std::int32_t half) {
  HalfReadings shown;
  if (half < 0 || half >= kHalfCount) return shown;
  const auto value = [this, half](std::int32_t k) {
    return static_cast<float>(heldValue(half, k));
  };
  const VoiceHalf& objects = voices[0][half];
  const float octave = value(kVcOct);
  const float fine = value(kVcFin);
  shown.fixedHertz = Vco::fixedHertzOf(static_cast<double>(octave), static_cast<double>(fine));
  // The keyboard mode's read-out has always been computed in float.
  shown.semitones = truncToInt32(Vco::semitonesOf(octave));
  shown.cents = truncToInt32(Vco::centsOf(fine));
  const MorphPattern& pattern = *objects.morph;
  shown.patternRate = static_cast<double>(value(kMoSpd)) * pattern.getRateScale();
  pattern.getDivisionLabel(heldValue(half, kMoSpd), shown.patternDivision);
  const ModUnit& unit = *objects.modUnit;
  const double modSpeed = static_cast<double>(value(kMfSpd));
  shown.modRate = unit.getSpeedFactor() * modSpeed;
  unit.getDivisionLabel(modSpeed, shown.modDivision);
  shown.subRate = unit.getLfo().getRateFactor() * static_cast<double>(value(kMmRat));
  const Lfo& filterLfo = objects.filter->getLfo();
  const double filterRate = heldValue(half, kFmLfo);
  shown.filterRate = filterLfo.getRateFactor() * filterLfo.effectiveRateFor(filterRate);
  filterLfo.getDivisionLabel(filterRate, shown.filterDivision);
  return shown;
}

}  // namespace ombrexa
