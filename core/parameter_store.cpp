// The parameter store: every change, from the host, the editor, programs, chunks or chance,
// goes through applyParameter, which records the value in the stored record and what the
// parameter's receivers hold after it in the held values, marks the write, and tells the
// listener. No engine object is written there: the audio thread brings the marked values into
// the objects of all eight voices at its next block, MIDI message or chunk (takeStoreChanges).
// Everything that reads a value back (getParameter, the texts, the editor's read-outs) looks
// it up in the store.
#include <algorithm>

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
      holdValue(kMixModIndex, x);
      groupChanges[halfOf(kMixModIndex)].fetch_add(1, std::memory_order_release);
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

void InstrumentCore::holdValue(std::int32_t index, double held) {
  const auto i = static_cast<std::size_t>(index);
  heldValues[i].set(held);
  // The number is taken after the value is stored and published with it: whoever sees the
  // number sees this value or a later one.
  writtenAt[i].store(writeSequence.fetch_add(1, std::memory_order_relaxed) + 1,
                     std::memory_order_release);
}

void InstrumentCore::routeToHalf(std::int32_t half, std::int32_t k, double x) {
  const ParamDrive& drives = kHalfParams[static_cast<std::size_t>(k)].drives;
  holdValue(paramIndex(half, k), drives.reads(x));
  if (k == kMoPat) {
    // A pattern brings its own steps (the same table in every voice). They are written after
    // the pattern, so that the objects take the pattern and then the same steps it gave them.
    // The table is built at construction and only read here.
    const std::int32_t pattern = MorphPattern::patternOf(x);
    const MorphPattern& morph = *voices[0][half].morph;
    for (std::int32_t t = 0; t < kStepCount; ++t) {
      holdValue(stepIndex(half, t), morph.getPatternStep(pattern, t));
    }
  }
  groupChanges[static_cast<std::size_t>(half)].fetch_add(1, std::memory_order_release);
}

void InstrumentCore::applyStoreChanges() {
  std::size_t count = 0;
  for (std::int32_t group = 0; group < kStoreGroups; ++group) {
    const auto g = static_cast<std::size_t>(group);
    const std::uint32_t changes = groupChanges[g].load(std::memory_order_acquire);
    if (changes == groupsSeen[g]) continue;
    groupsSeen[g] = changes;
    const std::int32_t first = kHalfParamCount * group;
    const std::int32_t end = std::min(first + kHalfParamCount, kParamCount);
    for (std::int32_t index = first; index < end; ++index) {
      const auto i = static_cast<std::size_t>(index);
      const std::uint64_t number = writtenAt[i].load(std::memory_order_acquire);
      if (number == appliedAt[i]) continue;
      appliedAt[i] = number;
      // Kept in the order of the write numbers (a handful at a time, 97 at most): setters
      // depend on each other's values (a sync switch changes what a later rate write makes of
      // the oscillator's running flag, the retrigger switch what a speed write does to the
      // pattern's walk), so the objects take the values in the order they were written.
      std::size_t at = count++;
      for (; at > 0 && pendingWrites[at - 1].number > number; --at) {
        pendingWrites[at] = pendingWrites[at - 1];
      }
      pendingWrites[at] = {number, index};
    }
  }
  for (std::size_t n = 0; n < count; ++n) {
    const std::int32_t index = pendingWrites[n].index;
    const double x = heldValues[static_cast<std::size_t>(index)].get();
    if (index == kMixModIndex) {
      mixer->setMode(x);
      continue;
    }
    const std::int32_t half = halfOf(index);
    const ParamDrive& drives = paramInfo(index).drives;
    for (Voice& voice : voices) drives.set(voice[half], x);
    halfStale[static_cast<std::size_t>(half)] = true;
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
