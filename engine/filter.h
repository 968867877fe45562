// The resonant two-pole low-pass of one oscillator half: a state-variable filter run three
// times per sample with the input held, its cutoff given as 0..1, optionally taken from the
// note velocity, and swept by an oscillator of its own.
#pragma once

#include <cmath>
#include <type_traits>

#include "engine/lanes.h"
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
  static constexpr Lfo::Setup kLfoSetup{8.0, Lfo::kExponentialCurve};

  // UI thread.
  explicit Filter(const WaveBank& bank);

  // What a sample takes from the settings, resolved once for many samples.
  struct Settings {
    // A velocity amount is set (NaN counts): the cutoff is velocityCutoff, whatever is passed.
    bool fromVelocity = false;
    double velocityCutoff = 0.0;
    // The modulation oscillator runs (depth and rate both not 0).
    bool modulated = false;
    double depth = 0.0;
    Lfo::Settings lfo;
    bool bypassed = false;
  };
  // The recursion's memory, audio thread only.
  struct State {
    double low = 0.0;
    double band = 0.0;
  };

  // Audio thread. One output sample for `input`, with `cutoff` in 0..1 and the damping
  // (the render loop passes 0.5).
  inline double process(double input, double cutoffInput, double damping) {
    return step(settings(), state, lfo.phaseRef(), input, cutoffInput, damping);
  }
  // Audio thread. The current settings, the voice's velocity included.
  inline Settings settings() const;
  // The cutoff input a velocity (0..127) gives under a velocity amount: the settings'
  // velocityCutoff where the amount is set. The render loop takes the rest of the settings once
  // for all voices and this for each voice.
  static double velocityCutoffOf(double velocity, double amount) {
    return velocity * kVelocityScale * amount;
  }
  // Audio thread. One sample under `settings`, advancing the recursion and the modulation
  // oscillator's phase: process is this step.
  static inline double step(const Settings& settings, State& state, double& lfoPhase, double input,
                            double cutoffInput, double damping);
  // Audio thread. The first part of step: the cutoff input the recursion reads (the velocity's
  // or the given one, with the oscillator's modulation added), advancing the oscillator.
  static inline double modulatedCutoff(const Settings& settings, double& lfoPhase,
                                       double cutoffInput);
  // modulatedCutoff's two formulas over a lane type (a double, or a vector of doubles whose
  // masks choose per lane, for the modulation kernel). The cutoff input before the sweep: the
  // velocity's where the amount is set, else the given one.
  template <typename V, typename M>
  [[gnu::always_inline]] static inline V cutoffSource(M fromVelocity, V velocityCutoff, V given);
  // The swept cutoff input, c * (1 + depth * l) as l * depth * c + c where the oscillator runs
  // (its value l), 0 + c where it does not.
  template <typename V, typename M>
  [[gnu::always_inline]] static inline V sweep(M modulated, V l, V depth, V c);
  // Audio thread: the recursion, for a loop that keeps it in registers over a chunk.
  State& getState() { return state; }

  // Any thread. The frequency coefficient 2 sin(pi^2 f / 19), by its series to the seventh
  // power, of the cutoff input f limited to kLowestCutoff .. kHighestCutoff (NaN: lowest).
  static inline double frequencyCoefficient(double f) { return coefficientOf(f); }
  // The same for a lane type: double, or a GCC vector of doubles whose every lane does exactly
  // what the double does (the limits are per-lane selects, each operation the same IEEE
  // operation).
  template <typename V>
  static inline V coefficientOf(V f);
  // Audio thread. The three passes of one sample for `input` at the cutoff input `f` (the
  // modulation already added), updating low and band; a non-finite result restarts the
  // recursion from rest and gives 0. The chunk kernel runs it over vector lanes, each lane one
  // half; the per-sample step runs it on doubles.
  template <typename V>
  static inline V recursion(V& low, V& band, V input, V f, double damping);
  // recursion with the frequency coefficient of f already computed (coefficientOf(f)).
  template <typename V>
  static inline V recursionWith(V& low, V& band, V input, V coefficient, double damping);
  // The recursion's three passes alone: low and band become the third pass's, result the
  // output before the finiteness test, whose per-lane answer this returns. recursionWith is
  // this and then the test's selects.
  template <typename V>
  static inline auto unchecked(V& low, V& band, V input, V coefficient, double damping, V& result);

  // Audio thread. The cutoff setting, raised (and stored) to at least 0.0005.
  inline double getCutoff();
  // What getCutoff answers for a setting x: x, or 0.0005 for anything lower (NaN too).
  static constexpr double raisedCutoff(double x) {
    return x >= kLowestStoredCutoff ? x : kLowestStoredCutoff;
  }

  // Any thread.
  void setCutoff(double x) { cutoff.set(x); }
  // Any thread. When not 0, the cutoff comes from velocity / 128 times this amount.
  void setVelocityAmount(double x) { velocityAmount.set(x); }
  // Any thread. Restart of the modulation oscillator at note-on, on from 0.5.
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
  double getLow() const { return state.low; }
  double getBand() const { return state.band; }

 private:
  Relaxed<double> enabled{0.0};
  Relaxed<double> retrigger{0.0};
  Relaxed<double> rate{44100.0};
  // Written from any thread and, when raised to its minimum, by the audio thread.
  Relaxed<double> cutoff{1.0};
  Relaxed<double> velocityAmount{0.0};
  // Audio thread only.
  double velocity = 0.0;
  State state;
  Lfo lfo;
};

inline double Filter::getCutoff() {
  const double stored = cutoff.get();
  const double raised = raisedCutoff(stored);
  // A NaN setting is raised like any value below the minimum.
  if (!(stored >= kLowestStoredCutoff)) cutoff.set(raised);
  return raised;
}

template <typename V>
inline V Filter::coefficientOf(V f) {
  const V lowest = lanes::splat<V>(kLowestCutoff);
  const V highest = lanes::splat<V>(kHighestCutoff);
  // A NaN (from NaN settings only) plays as the lowest cutoff.
  f = f >= lowest ? f : lowest;
  f = f > highest ? highest : f;
  const V w = ((f * kFrequencyScale * kPi) * 2.0) * kPi;
  // The sine to the seventh power, each power by repeated multiplication: no library sine on
  // the audio path.
  const V w3 = w * w * w;
  const V w5 = w3 * w * w;
  const V w7 = w5 * w * w;
  return 2.0 * (w - w3 * kSine3 + w5 * kSine5 - w7 * kSine7);
}

template <typename V>
inline V Filter::recursion(V& low, V& band, V input, V f, double damping) {
  return recursionWith(low, band, input, coefficientOf(f), damping);
}

template <typename V>
inline V Filter::recursionWith(V& low, V& band, V input, V coefficient, double damping) {
  V l = low;
  V b = band;
  V result;
  const auto finite = unchecked(l, b, input, coefficient, damping, result);
  // Only a non-finite input or a damping that makes the loop unstable fails this: start again
  // from rest rather than carry the fault into every later sample.
  const V zero = lanes::splat<V>(0.0);
  low = finite ? l : zero;
  band = finite ? b : zero;
  return finite ? result : zero;
}

template <typename V>
inline auto Filter::unchecked(V& low, V& band, V input, V coefficient, double damping, V& result) {
  const double q = 1.0 - damping;

  const V a12 = input + kInputOffset;
  const V a3 = (input + kInputOffset) - kInputOffset;

  const V l1 = low + coefficient * band;
  const V h1 = a12 - l1 - q * band;
  const V b1 = band + coefficient * h1;

  const V l2 = l1 + coefficient * b1;
  const V h2 = a12 - l2 - q * b1;
  const V b2 = b1 + coefficient * h2;

  const V l3 = l2 + coefficient * b2;
  const V h3 = a3 - l3 - q * b2;
  const V b3 = b2 + coefficient * h3;

  result = (l1 + l2 + l3) * kThird;
  low = l3;
  band = b3;
  return lanes::both(lanes::isFinite(result), lanes::isFinite(b3));
}

inline Filter::Settings Filter::settings() const {
  Settings s;
  const double amount = velocityAmount.get();
  // NaN counts as an amount too.
  s.fromVelocity = !(amount == 0.0);
  if (s.fromVelocity) s.velocityCutoff = velocityCutoffOf(velocity, amount);
  s.depth = lfo.getScale();
  s.modulated = s.depth != 0.0 && lfo.getRate() != 0.0;
  if (s.modulated) s.lfo = lfo.settings();
  s.bypassed = enabled.get() < 0.5;
  return s;
}

template <typename V, typename M>
inline V Filter::cutoffSource(M fromVelocity, V velocityCutoff, V given) {
  return fromVelocity ? velocityCutoff : given;
}

template <typename V, typename M>
inline V Filter::sweep(M modulated, V l, V depth, V c) {
  // Proportional modulation: c * (1 + depth * l) before the limits.
  const V m = modulated ? l * depth * c : lanes::splat<V>(0.0);
  return m + c;
}

inline double Filter::modulatedCutoff(const Settings& settings, double& lfoPhase,
                                      double cutoffInput) {
  const double c = cutoffSource(settings.fromVelocity, settings.velocityCutoff, cutoffInput);
  // The oscillator moves only where it runs.
  const double l = settings.modulated ? Lfo::step(settings.lfo, lfoPhase) : 0.0;
  return sweep(settings.modulated, l, settings.depth, c);
}

inline double Filter::step(const Settings& settings, State& state, double& lfoPhase, double input,
                           double cutoffInput, double damping) {
  const double f = modulatedCutoff(settings, lfoPhase, cutoffInput);
  if (settings.bypassed) return input;
  return recursion(state.low, state.band, input, f, damping);
}

}  // namespace ombrexa
