/*
 * Turns control settings into the stored values the audio thread's inline phase steps read.
 * Setters store a setting first, then derive the running flag from it. Values pass between threads
 * through relaxed fields.
 */
#include "engine/lfo.h"

#include <cmath>

#include "engine/safe_math.h"

namespace ombrexa {

void copyLfoDivisionLabel(double x, char* text) {
  copyDivisionLabel(kLfoDivisions[tableEntry(7.0 * x, kLfoDivisionCount)], text);
}

// The phase step reads the bank because the tableSize member is declared later and still unset
// here.
ShapeOscillator::ShapeOscillator(const WaveBank& bank, double initialRunning)
    : waveBank(&bank),
      running(initialRunning),
      phasePerHz(bank.tableSize() / 44100.0),
      tableSize(bank.tableSize()) {}

void ShapeOscillator::setSampleRate(double sampleRate) {
  if (isPositiveFinite(sampleRate)) phasePerHz.set(tableSize / sampleRate);
}

Lfo::Lfo(const WaveBank& bank, const Setup& setup)
    : ShapeOscillator(bank, 1.0), rateFactor(setup.rateFactor), rateCurve(setup.rateCurve) {}

// A NaN sync fails the below-0.5 test, so it counts as locked, as in phaseSettings.
double runningOf(double wave, double rate, double sync) {
  if (wave == 0.0) return 0.0;
  if (rate == 0.0 && sync < 0.5) return 0.0;
  return 1.0;
}

void Lfo::updateRunning() { running.set(runningOf(wave.get(), rate.get(), sync.get())); }

// On the exponential curve 0 gives 0 and 1 gives 6.38905 * 0.158, about 1.0095.
double Lfo::effectiveRateFor(double x) const {
  const std::int32_t curve = rateCurve.get();
  if (curve == kLinearCurve) return x;
  if (curve == kExponentialCurve) return (std::pow(kCurveBase, x) - 1.0) * kCurveScale;
  return effectiveRate.get();
}

// The uncurved rate is kept too, since phaseSettings picks the tempo division from it.
void Lfo::setRate(double x) {
  rate.set(x);
  effectiveRate.set(effectiveRateFor(x));
  updateRunning();
}

void Lfo::setWave(double x) {
  wave.set(x);
  updateRunning();
}

}  // namespace ombrexa
