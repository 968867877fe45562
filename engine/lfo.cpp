#include "engine/lfo.h"

#include <cmath>
#include <cstring>

#include "engine/safe_math.h"

namespace ombrexa {

void copyLfoDivisionLabel(double x, char* text) {
  if (text == nullptr) return;
  const LfoDivision& division = kLfoDivisions[tableEntry(7.0 * x, kLfoDivisionCount)];
  std::memcpy(text, division.label, std::strlen(division.label) + 1);
}

Lfo::Lfo(const WaveBank& bank)
    : waveBank(&bank), phasePerHz(bank.tableSize() / 44100.0), tableSize(bank.tableSize()) {}

double runningOf(double wave, double rate, double sync) {
  if (wave == 0.0) return 0.0;
  if (rate == 0.0 && sync < 0.5) return 0.0;
  return 1.0;
}

void Lfo::updateRunning() { running.set(runningOf(wave.get(), rate.get(), sync.get())); }

double Lfo::effectiveRateFor(double x) const {
  const std::int32_t curve = rateCurve.get();
  if (curve == kLinearCurve) return x;
  if (curve == kExponentialCurve) return (std::pow(kCurveBase, x) - 1.0) * kCurveScale;
  return effectiveRate.get();
}

void Lfo::setRate(double x) {
  rate.set(x);
  effectiveRate.set(effectiveRateFor(x));
  updateRunning();
}

void Lfo::setWave(double x) {
  wave.set(x);
  updateRunning();
}

void Lfo::setSync(double x) { sync.set(x); }
void Lfo::setScale(double x) { scale.set(x); }
void Lfo::setRateFactor(double f) { rateFactor.set(f); }
void Lfo::setRateCurve(std::int32_t n) { rateCurve.set(n); }
void Lfo::setRunning(double x) { running.set(x); }

void Lfo::setSampleRate(double sampleRate) {
  if (isPositiveFinite(sampleRate)) phasePerHz.set(tableSize / sampleRate);
}

}  // namespace ombrexa
