/*
 * Sets up an oscillator half's pitch table and stores its settings in relaxed atomics, which the
 * inline settings() in the header reads back for each note.
 */
#include "engine/vco.h"

#include "engine/safe_math.h"

namespace ombrexa {

namespace {
// The octave control spans two octaves either way.
constexpr std::int32_t kMaxSemitoneOffset = 24;
}  // namespace

Vco::Vco(const WaveBank& bank, MorphPattern& pattern)
    : waveBank(&bank),
      morphPattern(&pattern),
      phasePerHz(bank.tableSize() / 44100.0),
      pitchTable{},
      tableSize(bank.tableSize()) {
  pitchTable[0] = kLowestPitch;
  // Each entry builds on the one before, so the loop must run upward from entry 0.
  for (std::int32_t k = 1; k < kNoteCount; ++k) pitchTable[k] = pitchTable[k - 1] * kSemitoneRatio;
}

void Vco::setFrequencyMode(double x) { frequencyMode.set(x); }

void Vco::setOctave(double x) {
  // Fixed mode reads this raw value as a frequency, keyboard mode the whole offset below.
  octaveValue.set(x);
  // Truncation is toward zero: 0.49 gives -0.48, hence offset 0.
  std::int32_t offset = truncToInt32(semitonesOf(x));
  if (offset > kMaxSemitoneOffset) offset = kMaxSemitoneOffset;
  if (offset < -kMaxSemitoneOffset) offset = -kMaxSemitoneOffset;
  semitoneOffset.set(offset);
}

void Vco::setFine(double x) { fineValue.set(x); }

void Vco::setLevel(double x) { level.set(x); }

void Vco::setSampleRate(double rate) {
  // A zero rate would make the ratio infinite and spoil the phase, so the previous ratio stays.
  if (isPositiveFinite(rate)) phasePerHz.set(tableSize / rate);
}

// Out-of-range semitones read the nearest end: -1 gives entry 0, 128 gives entry 127.
double Vco::getPitch(std::int32_t semitone) const { return pitchTable[Vco::clampNote(semitone)]; }

}  // namespace ombrexa
