// The source of one oscillator half's pitch modulation: a pitch oscillator over the bank's
// basic shapes, free or locked to the song position, sped up by a second oscillator, with an
// envelope of its own that the render loop applies to the depth.
#pragma once

#include <cmath>
#include <cstdint>

#include "engine/envelope.h"
#include "engine/lanes.h"
#include "engine/lfo.h"
#include "engine/relaxed.h"
#include "engine/safe_math.h"
#include "engine/wave_bank.h"

namespace ombrexa {

class ModUnit : public ShapeOscillator {
 public:
  // Phase units per sample per unit of speed and of phasePerHz: 20 cycles per second at
  // speed 1, as the bank reads at twice the phase.
  static constexpr double kSpeedFactor = 10.0;
  // The second oscillator adds up to this many phase units per sample, times its scale.
  static constexpr double kRateModulationDepth = 8.0;
  // The second oscillator runs at its rate in cycles per second, on the linear curve.
  static constexpr Lfo::Setup kLfoSetup{0.5, Lfo::kLinearCurve};

  // UI thread.
  explicit ModUnit(const WaveBank& bank);

  // What a sample takes from the settings of the unit and its second oscillator, resolved
  // once for many samples.
  struct Settings {
    Lfo::Settings lfo;
    bool lfoRunning = false;
    double lfoScale = 0.0;
    bool locked = false;
    // Free: the phase step without the second oscillator's part.
    double increment = 0.0;
    // Locked: the phase the song position gives, before the second oscillator's offset.
    double lockedPhase = 0.0;
    double tableSize = 0.0;
    bool silent = true;
    WaveBank::Choice choice;
  };

  // Audio thread. One sample of the pitch oscillator in -1..1, or 0 when not running.
  inline double process() { return step(settings(), phase, lfo.phaseRef()); }
  // Audio thread. The current settings.
  inline Settings settings() const;
  // Audio thread. One sample under `settings`, advancing the unit's phase and its second
  // oscillator's: process is this step.
  static inline double step(const Settings& settings, double& phase, double& lfoPhase);
  // Audio thread. The phases of `count` samples whose values nobody reads: no lookup of the
  // unit's own shape, and nothing at all when both phases provably stand still.
  inline void advance(std::int32_t count);

  // The phase step's terms over a lane type (a double, or a vector of doubles for the
  // modulation kernel), for the phase step of one sample and the kernel's passes alike.
  // The second oscillator's value in -1..1 mapped to 0..1.
  template <typename V>
  [[gnu::always_inline]] static inline V raisedRate(V l);
  // Free: what the second oscillator adds to the step (scale times its raised value).
  template <typename V>
  [[gnu::always_inline]] static inline V freeRateOffset(V scale, V raised);
  // Free: the phase before the wrap, from the step, the second oscillator's offset and the
  // phase (the sum a kernel keeps the range of).
  template <typename V>
  [[gnu::always_inline]] static inline V freeSum(V increment, V offset, V phase);
  // Free: the next phase, wrapped and folded.
  template <typename V>
  [[gnu::always_inline]] static inline V freeNext(V increment, V offset, V phase);
  // Locked: the second oscillator's offset of the locked phase, in phase units.
  template <typename V>
  [[gnu::always_inline]] static inline V lockedRateOffset(V tableSize, V scale, V raised);
  // Locked: the next phase before its fold (what a kernel keeps the range of instead).
  template <typename V>
  [[gnu::always_inline]] static inline V lockedSum(V lockedPhase, V offset);
  // Locked: the next phase, from the song position's phase and that offset.
  template <typename V>
  [[gnu::always_inline]] static inline V lockedNext(V lockedPhase, V offset);

  // Any thread. Shape selector over Lfo::kChoiceCount choices; re-evaluates running.
  void setWave(double x);
  // Any thread. Free speed (20x cycles per second) or the division trunc(7x);
  // re-evaluates running.
  void setSpeed(double x);
  // Any thread. Tempo lock, on from 0.5; re-evaluates running.
  void setSync(double x);
  // Any thread. Phase restart at note-on, on from 0.5.
  void setRetrigger(double x) { retrigger.set(x); }

  // Any thread. (The scale ShapeOscillator holds is the depth of the pitch modulation.)
  double getSpeed() const { return speed.get(); }
  double getRetrigger() const { return retrigger.get(); }
  double getSpeedFactor() const { return kSpeedFactor; }
  Lfo& getLfo() { return lfo; }
  const Lfo& getLfo() const { return lfo; }
  Envelope& getEnvelope() { return envelope; }
  const Envelope& getEnvelope() const { return envelope; }

 private:
  void updateRunning();
  // The phase step of one sample, the second oscillator's included.
  static inline double nextPhase(const Settings& settings, double phase, double& lfoPhase);
  // The settings nextPhase reads; settings adds what the unit's own read needs.
  inline Settings phaseSettings() const;

  Envelope envelope;
  Lfo lfo;
  Relaxed<double> speed{0.0};
  Relaxed<double> retrigger{0.0};
};

inline ModUnit::Settings ModUnit::phaseSettings() const {
  Settings s;
  s.lfo = lfo.settings();
  s.lfoRunning = lfo.getRunning() > 0.5;
  s.lfoScale = lfo.getScale();
  s.locked = !(sync.get() < 0.5);
  s.increment = kSpeedFactor * speed.get() * phasePerHz.get();
  if (s.locked) {
    const double beats = kLfoDivisions[tableEntry(7.0 * speed.get(), kLfoDivisionCount)].beats;
    s.lockedPhase = lockedPhase(beatPosition, beats, tableSize);
  }
  s.tableSize = static_cast<double>(tableSize);
  return s;
}

inline ModUnit::Settings ModUnit::settings() const {
  Settings s = phaseSettings();
  s.silent = running.get() < 0.5;
  if (!s.silent) s.choice = waveBank->choose(wave.get(), Lfo::kChoiceCount, true);
  return s;
}

template <typename V>
inline V ModUnit::raisedRate(V l) {
  return (l + 1.0) * 0.5;
}

template <typename V>
inline V ModUnit::freeRateOffset(V scale, V raised) {
  return scale * raised * kRateModulationDepth;
}

template <typename V>
inline V ModUnit::freeSum(V increment, V offset, V phase) {
  return increment + offset + phase;
}

template <typename V>
inline V ModUnit::freeNext(V increment, V offset, V phase) {
  return lanes::fold(lanes::wrap(freeSum(increment, offset, phase)));
}

template <typename V>
inline V ModUnit::lockedRateOffset(V tableSize, V scale, V raised) {
  return tableSize * (scale * raised);
}

template <typename V>
inline V ModUnit::lockedSum(V lockedPhase, V offset) {
  const V locked = lockedPhase + offset;
  return locked < lanes::splat<V>(0.0) ? -locked : locked;
}

template <typename V>
inline V ModUnit::lockedNext(V lockedPhase, V offset) {
  // Within the settings' range the locked phase stays below two cycles and is not wrapped;
  // folding only touches what a huge or non-finite scale would make of it.
  return lanes::fold(lockedSum(lockedPhase, offset));
}

inline double ModUnit::nextPhase(const Settings& settings, double phase, double& lfoPhase) {
  const double raised = settings.lfoRunning ? raisedRate(Lfo::step(settings.lfo, lfoPhase)) : 0.0;
  if (!settings.locked) {
    const double offset = settings.lfoRunning ? freeRateOffset(settings.lfoScale, raised) : 0.0;
    return freeNext(settings.increment, offset, phase);
  }
  const double offset =
      settings.lfoRunning ? lockedRateOffset(settings.tableSize, settings.lfoScale, raised) : 0.0;
  return lockedNext(settings.lockedPhase, offset);
}

inline double ModUnit::step(const Settings& settings, double& phase, double& lfoPhase) {
  phase = nextPhase(settings, phase, lfoPhase);
  if (settings.silent) return 0.0;
  return WaveBank::read(settings.choice, phase);
}

inline void ModUnit::advance(std::int32_t count) {
  if (count <= 0) return;
  // Nothing of the unit's own shape is read: the phase's settings are enough.
  if (!(lfo.getRunning() > 0.5)) {
    if (!(sync.get() < 0.5)) {
      // Without the second oscillator the locked phase is the same on every sample. The test
      // is the step's own, so a NaN setting counts as locked here as it does there.
      phase = nextPhase(phaseSettings(), phase, lfo.phaseRef());
      return;
    }
    // (increment + 0.0) + phase: with a zero increment any phase but -0.0 stays as it is.
    const double increment = kSpeedFactor * speed.get() * phasePerHz.get() + 0.0;
    if (increment == 0.0 && !std::signbit(phase)) return;
  }
  const Settings s = phaseSettings();
  double p = phase;
  double lfoPhase = lfo.getPhase();
  for (std::int32_t i = 0; i < count; ++i) p = nextPhase(s, p, lfoPhase);
  phase = p;
  lfo.setPhase(lfoPhase);
}

}  // namespace ombrexa
