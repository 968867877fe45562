#include "engine/filter.h"

#include <cmath>

namespace ombrexa {

Filter::Filter(const WaveBank& bank) : lfo(bank) {
  lfo.setRunning(1.0);
  lfo.setWave(kLfoWave);
  lfo.setRateFactor(kLfoRateFactor);
  lfo.setRateCurve(Lfo::kExponentialCurve);
}

double Filter::getCutoff() {
  const double stored = cutoff.get();
  // A NaN setting is raised like any value below the minimum.
  if (!(stored >= kLowestStoredCutoff)) {
    cutoff.set(kLowestStoredCutoff);
    return kLowestStoredCutoff;
  }
  return stored;
}

double Filter::frequencyCoefficient(double f) {
  // A NaN (from NaN settings only) plays as the lowest cutoff.
  if (!(f >= kLowestCutoff)) f = kLowestCutoff;
  if (f > kHighestCutoff) f = kHighestCutoff;
  const double w = ((f * kFrequencyScale * kPi) * 2.0) * kPi;
  // The sine to the seventh power, each power by repeated multiplication: no library sine on
  // the audio path.
  const double w3 = w * w * w;
  const double w5 = w3 * w * w;
  const double w7 = w5 * w * w;
  return 2.0 * (w - w3 * kSine3 + w5 * kSine5 - w7 * kSine7);
}

double Filter::process(double input, double cutoffInput, double damping) {
  double c = cutoffInput;
  const double amount = velocityAmount.get();
  // NaN counts as an amount too.
  if (!(amount == 0.0)) c = velocity * kVelocityScale * amount;

  double m = 0.0;
  const double depth = lfo.getScale();
  if (depth != 0.0 && lfo.getRate() != 0.0) {
    const double l = lfo.process();
    m = l * depth * c;
  }

  if (enabled.get() < 0.5) return input;

  // Proportional modulation: c * (1 + depth * l) before the limits.
  const double coefficient = frequencyCoefficient(m + c);
  const double q = 1.0 - damping;

  const double a12 = input + kInputOffset;
  const double a3 = (input + kInputOffset) - kInputOffset;

  const double l1 = low + coefficient * band;
  const double h1 = a12 - l1 - q * band;
  const double b1 = band + coefficient * h1;

  const double l2 = l1 + coefficient * b1;
  const double h2 = a12 - l2 - q * b1;
  const double b2 = b1 + coefficient * h2;

  const double l3 = l2 + coefficient * b2;
  const double h3 = a3 - l3 - q * b2;
  const double b3 = b2 + coefficient * h3;

  const double result = (l1 + l2 + l3) * kThird;
  if (!std::isfinite(result) || !std::isfinite(b3)) {
    // Only a non-finite input or a damping that makes the loop unstable gets here: start
    // again from rest rather than carry the fault into every later sample.
    low = 0.0;
    band = 0.0;
    return 0.0;
  }
  low = l3;
  band = b3;
  return result;
}

}  // namespace ombrexa
