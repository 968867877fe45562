// A low-frequency oscillator over the bank's basic shapes, free-running or locked to the song
// position in musical divisions. It speeds up a modulation unit's pitch oscillator and sweeps a
// filter's cutoff. ShapeOscillator holds what it shares with that pitch oscillator.
#pragma once

#include <cmath>
#include <cstdint>

#include "engine/relaxed.h"
#include "engine/safe_math.h"
#include "engine/tempo_divisions.h"
#include "engine/wave_bank.h"

namespace ombrexa {

// The tempo divisions of the low-frequency oscillators, chosen by trunc(7 * value): 4/1 to 1/32.
inline constexpr auto kLfoDivisions = tempoDivisions<2, 8>();
inline constexpr std::int32_t kLfoDivisionCount = kLfoDivisions.size();

// Copies the label of division trunc(7 * x) (at most 5 bytes with the terminator) into text.
void copyLfoDivisionLabel(double x, char* text);

// 1.0 where an oscillator with these settings runs, else 0.0: a shape is chosen, and it has a
// rate or follows the tempo. A NaN wave or rate counts as set. The Lfo and the modulation
// unit decide so.
double runningOf(double wave, double rate, double sync);

// The phase of a tempo-locked oscillator: trunc(r * tableSize / (beats * 100)) for the
// remainder r of the song position in hundredths of a beat by the division in hundredths.
// Two waveform cycles per division, as the bank reads at twice the phase.
inline double lockedPhase(double beatPosition, double divisionBeats, std::int32_t tableSize);

// What a low-frequency oscillator and a modulation unit's pitch oscillator both are: a phase
// read through one of the bank's basic shapes, free-running or locked to the song position in
// the divisions above, with a depth that its holder applies. Each has its own rate and its own
// rule for when a setting re-evaluates whether it runs, so the setters of wave, rate and sync
// are theirs.
class ShapeOscillator {
 public:
  // Silence, the six basic shapes and (stepped) noise.
  static constexpr std::int32_t kChoiceCount = WaveBank::kBasicChoiceCount;

  // Any thread. Depth, used by the holder.
  void setScale(double x) { scale.set(x); }
  // Audio thread, once per block. Song position in beats.
  void setBeatPosition(double beats) { beatPosition = beats; }
  // UI thread at construction; audio thread at note-on.
  void setPhase(double x) { phase = x; }
  // UI thread, at construction by the holder.
  void setRunning(double x) { running.set(x); }
  // UI thread, while suspended. A rate that is not positive and finite is ignored.
  void setSampleRate(double sampleRate);

  // Any thread.
  double getWave() const { return wave.get(); }
  double getSync() const { return sync.get(); }
  double getScale() const { return scale.get(); }
  double getRunning() const { return running.get(); }
  void getDivisionLabel(double x, char* text) const { copyLfoDivisionLabel(x, text); }
  // Audio thread (and tests).
  double getPhase() const { return phase; }

 protected:
  // UI thread. Runs (1.0) or not (0.0) until a setting re-evaluates it.
  ShapeOscillator(const WaveBank& bank, double initialRunning);

  const WaveBank* waveBank;
  Relaxed<double> running;
  Relaxed<double> wave{0.0};
  Relaxed<double> sync{0.0};
  Relaxed<double> scale{0.0};
  // Audio thread only.
  double beatPosition = 0.0;
  double phase = 0.0;
  // Phase units per sample for one cycle per second: tableSize / sample rate.
  Relaxed<double> phasePerHz;
  std::int32_t tableSize;
};

class Lfo : public ShapeOscillator {
 public:
  static constexpr std::int32_t kLinearCurve = 1;
  static constexpr std::int32_t kExponentialCurve = 2;
  // Base of the exponential rate curve: close to, but not, e squared.
  static constexpr double kCurveBase = 7.38905;
  static constexpr double kCurveScale = 0.158;

  // What a holder fixes of its oscillator at construction: the phase's cycles per second for
  // an effective rate of 1 (the bank reads two waveform cycles per phase cycle), and the rate
  // curve. On its own an oscillator has the default.
  struct Setup {
    double rateFactor;
    std::int32_t rateCurve;
  };
  static constexpr Setup kDefaultSetup{50.0, kLinearCurve};

  // UI thread.
  explicit Lfo(const WaveBank& bank, const Setup& setup = kDefaultSetup);

  // What a phase step and a read take from the settings, resolved once for many samples.
  struct Settings {
    bool locked = false;
    // Free: the phase step of one sample. Locked: the phase, which only the song position moves.
    double increment = 0.0;
    double lockedPhase = 0.0;
    bool silent = true;
    WaveBank::Choice choice;
  };

  // Audio thread. One sample in -1..1, or 0 when not running.
  inline double process() { return step(settings(), phase); }
  // Audio thread. The current settings.
  inline Settings settings() const;
  // Audio thread. One sample at `phase` under `settings`, advancing the phase: process is this.
  static inline double step(const Settings& settings, double& phase);
  // Audio thread. The phase of `count` samples whose values nobody reads: no lookups, and
  // nothing at all when the phase provably stands still.
  inline void advance(std::int32_t count);

  // Any thread. Stores the rate and its value after the rate curve; re-evaluates
  // whether the oscillator runs.
  void setRate(double x);
  // Any thread. The effective rate setRate(x) gives under the current curve (a curve that is
  // neither linear nor exponential keeps the effective rate as it is).
  double effectiveRateFor(double x) const;
  // Any thread. Shape selector over kChoiceCount choices; re-evaluates running.
  void setWave(double x);
  // Any thread. Tempo lock, on from 0.5 (running is left as it is).
  void setSync(double x) { sync.set(x); }
  // UI thread, at construction by the holder.
  void setRateFactor(double f) { rateFactor.set(f); }
  void setRateCurve(std::int32_t n) { rateCurve.set(n); }

  // Any thread.
  double getRate() const { return rate.get(); }
  double getRateFactor() const { return rateFactor.get(); }
  double getEffectiveRate() const { return effectiveRate.get(); }
  std::int32_t getRateCurve() const { return rateCurve.get(); }
  // Audio thread: the phase itself, for a holder's step that advances it.
  double& phaseRef() { return phase; }

 private:
  void updateRunning();
  static inline double nextPhase(const Settings& settings, double phase);
  // The settings nextPhase reads; settings adds what a read needs.
  inline Settings phaseSettings() const;

  Relaxed<double> rate{0.0};
  Relaxed<double> rateFactor;
  Relaxed<double> effectiveRate{0.0};
  Relaxed<std::int32_t> rateCurve;
};

inline double lockedPhase(double beatPosition, double divisionBeats, std::int32_t tableSize) {
  const std::int32_t q = truncToInt32(beatPosition * 100.0);
  // At least 12 ("1/32"), so the remainder never divides by zero.
  const std::int32_t m = truncToInt32(divisionBeats * 100.0);
  const std::int32_t r = q % m;
  return static_cast<double>(
      truncToInt32(static_cast<double>(r) * tableSize / (divisionBeats * 100.0)));
}

inline Lfo::Settings Lfo::phaseSettings() const {
  Settings s;
  s.locked = !(sync.get() < 0.5);
  s.increment = effectiveRate.get() * rateFactor.get() * phasePerHz.get();
  if (s.locked) {
    const double beats = kLfoDivisions[tableEntry(7.0 * rate.get(), kLfoDivisionCount)].beats;
    // A negative song position gives a negative phase; folding it reads the same point.
    s.lockedPhase = foldPhase(lockedPhase(beatPosition, beats, tableSize));
  }
  return s;
}

inline Lfo::Settings Lfo::settings() const {
  Settings s = phaseSettings();
  s.silent = running.get() < 0.5;
  if (!s.silent) s.choice = waveBank->choose(wave.get(), kChoiceCount, true);
  return s;
}

inline double Lfo::nextPhase(const Settings& settings, double phase) {
  if (settings.locked) return settings.lockedPhase;
  return foldPhase(WaveBank::wrapPhase(settings.increment + phase));
}

inline double Lfo::step(const Settings& settings, double& phase) {
  phase = nextPhase(settings, phase);
  if (settings.silent) return 0.0;
  return WaveBank::read(settings.choice, phase);
}

inline void Lfo::advance(std::int32_t count) {
  if (count <= 0) return;
  // Nothing is read: the phase's settings are enough.
  const Settings s = phaseSettings();
  if (s.locked) {
    // The locked phase depends only on the block's song position: one step gives them all.
    // The step's own test decides, so a NaN setting counts as locked here as it does there.
    phase = s.lockedPhase;
    return;
  }
  // Adding an increment of zero leaves any phase but -0.0 as it is.
  if (s.increment == 0.0 && !std::signbit(phase)) return;
  double p = phase;
  for (std::int32_t i = 0; i < count; ++i) p = nextPhase(s, p);
  phase = p;
}

}  // namespace ombrexa
