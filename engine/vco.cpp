#include "engine/vco.h"

#include "engine/safe_math.h"

namespace ombrexa {

namespace {
// The octave control spans two octaves either way.
constexpr std::int32_t kMaxSemitoneOffset = 24;

std::int32_t clampNote(std::int64_t n) {
  return static_cast<std::int32_t>(n < 0 ? 0 : (n > Vco::kNoteCount - 1 ? Vco::kNoteCount - 1 : n));
}
}  // namespace

Vco::Vco(const WaveBank& bank, MorphPattern& pattern)
    : waveBank(&bank),
      morphPattern(&pattern),
      phasePerHz(bank.tableSize() / 44100.0),
      pitchTable{},
      tableSize(bank.tableSize()) {
  pitchTable[0] = kLowestPitch;
  for (std::int32_t k = 1; k < kNoteCount; ++k) pitchTable[k] = pitchTable[k - 1] * kSemitoneRatio;
}

double Vco::process(std::int32_t note, double modulation) {
  const double s = morphPattern->sample(phase);
  const double perHz = phasePerHz.get();
  double increment = 0.0;

  if (frequencyMode.get() < 0.5) {
    const std::int64_t n = std::int64_t{note} + semitoneOffset.get();
    const double f0 = pitchTable[clampNote(n)];
    const double above = pitchTable[clampNote(n + 1)];
    const double below = pitchTable[clampNote(n - 1)];
    const double up = above - f0;
    const double fine = fineValue.get();
    // Linear in frequency between the neighbouring semitones.
    double f = fine >= 0.5 ? f0 + (above - f0) * (fine - 0.5) * 2.0
                           : f0 - (f0 - below) * (0.5 - fine) * 2.0;
    // Modulation counts steps of the note's upward interval, linearly in frequency.
    f = f + up * modulation;
    increment = f * perHz;
    if (increment < 0.0) increment = 0.0;
  } else {
    const double hz = kFineRange * fineValue.get() + kCoarseRange * octaveValue.get();
    // The 0.5 cancels the bank's double-rate reading: the tone is hz * (1 + modulation / 12).
    // Modulation below -12 runs the phase backward; foldPhase keeps it readable.
    increment = (hz * modulation / 12.0 + hz) * perHz * 0.5;
  }

  phase = foldPhase(WaveBank::wrapPhase(phase + increment));
  return s;
}

void Vco::setFrequencyMode(double x) { frequencyMode.set(x); }

void Vco::setOctave(double x) {
  octaveValue.set(x);
  std::int32_t offset = truncToInt32(x * 48.0 - 24.0);
  if (offset > kMaxSemitoneOffset) offset = kMaxSemitoneOffset;
  if (offset < -kMaxSemitoneOffset) offset = -kMaxSemitoneOffset;
  semitoneOffset.set(offset);
}

void Vco::setFine(double x) { fineValue.set(x); }

void Vco::setLevel(double x) { level.set(x); }

void Vco::setSampleRate(double rate) {
  if (isPositiveFinite(rate)) phasePerHz.set(tableSize / rate);
}

double Vco::getPitch(std::int32_t semitone) const { return pitchTable[clampNote(semitone)]; }

}  // namespace ombrexa
