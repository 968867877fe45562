// The resonant two-pole low-pass of one oscillator half: a state-variable filter run three
// times per sample with the input held, its cutoff given as 0..1, optionally taken from the
// note velocity, and swept by an oscillator of its own.
#pragma once

#include "engine/lfo.h"
#include "engine/relaxed.h"
#include "engine/wave_bank.h"

namespace ombrexa {

class Filter {
 public:
  // Lowest coefficient input: 20/44100, roughly 10 Hz at three passes per sample.
  static constexpr double kLowestCutoff = 0.00045351473922902497;
  static constexpr double kHighestCutoff = 1.0;
  // The cutoff setting never reads lower than this.
  static constexpr double kLowestStoredCutoff = 0.0005;
  // Velocity 0..127 to 0..~1.
  static constexpr double kVelocityScale = 0.0078125;
  // Keeps the recursive state away from denormals when the input is silent.
  static constexpr double kInputOffset = 1e-9;
  // 1/38 and the truncated pi the coefficient was tuned with.
  static constexpr double kFrequencyScale = 0.02631578947368421;
  static constexpr double kPi = 3.141592;
  // Taylor coefficients of the sine: 1/3!, 1/5!, 1/7!.
  static constexpr double kSine3 = 0.16666666666666666;
  static constexpr double kSine5 = 0.008333333333333333;
  static constexpr double kSine7 = 0.0001984126984126984;
  static constexpr double kThird = 0.3333333333333333;
  // The modulation oscillator: sine only, exponential rate curve, up to about 16 Hz.
  static constexpr double kLfoWave = 0.25;
  static constexpr double kLfoRateFactor = 8.0;

  // UI thread.
  explicit Filter(const WaveBank& bank);

  // Audio thread. One output sample for `input`, with `cutoff` in 0..1 and the damping
  // (the render loop passes 0.5).
  double process(double input, double cutoff, double damping);

  // Any thread. The frequency coefficient 2 sin(pi^2 f / 19), by its series to the seventh
  // power, of the cutoff input f limited to kLowestCutoff .. kHighestCutoff (NaN: lowest).
  static double frequencyCoefficient(double f);

  // Audio thread. The cutoff setting, raised (and stored) to at least 0.0005.
  double getCutoff();

  // Parameter thread.
  void setCutoff(double x) { cutoff.set(x); }
  // Parameter thread. When not 0, the cutoff comes from velocity / 128 times this amount.
  void setVelocityAmount(double x) { velocityAmount.set(x); }
  // Parameter thread. Restart of the modulation oscillator at note-on, on from 0.5.
  void setRetrigger(double x) { retrigger.set(x); }
  // Audio thread. Note velocity 0..127 of the voice.
  void setVelocity(double v) { velocity = v; }
  // UI thread. Below 0.5 the filter passes its input unchanged.
  void setEnabled(double x) { enabled.set(x); }
  // UI thread, while suspended. Stored only: the coefficient does not depend on the rate.
  void setSampleRate(double sampleRate) { rate.set(sampleRate); }

  // Any thread.
  double getVelocityAmount() const { return velocityAmount.get(); }
  double getRetrigger() const { return retrigger.get(); }
  double getEnabled() const { return enabled.get(); }
  Lfo& getLfo() { return lfo; }
  const Lfo& getLfo() const { return lfo; }
  // Audio thread (and tests): the filter state.
  double getLow() const { return low; }
  double getBand() const { return band; }

 private:
  Relaxed<double> enabled{0.0};
  Relaxed<double> retrigger{0.0};
  Relaxed<double> rate{44100.0};
  // Written by the parameter thread and, when raised to its minimum, by the audio thread.
  Relaxed<double> cutoff{1.0};
  Relaxed<double> velocityAmount{0.0};
  // Audio thread only.
  double velocity = 0.0;
  double low = 0.0;
  double band = 0.0;
  Lfo lfo;
};

}  // namespace ombrexa
