// The source of one oscillator half's pitch modulation: a pitch oscillator over the bank's
// basic shapes, free or locked to the song position, sped up by a second oscillator, with an
// envelope of its own that the render loop applies to the depth.
#pragma once

#include <cstdint>

#include "engine/envelope.h"
#include "engine/lfo.h"
#include "engine/relaxed.h"
#include "engine/wave_bank.h"

namespace ombrexa {

class ModUnit {
 public:
  // Phase units per sample per unit of speed and of phasePerHz: 20 cycles per second at
  // speed 1, as the bank reads at twice the phase.
  static constexpr double kSpeedFactor = 10.0;
  // The second oscillator adds up to this many phase units per sample, times its scale.
  static constexpr double kRateModulationDepth = 8.0;
  // The second oscillator runs at its rate in cycles per second.
  static constexpr double kLfoRateFactor = 0.5;

  // UI thread.
  explicit ModUnit(const WaveBank& bank);

  // Audio thread. One sample of the pitch oscillator in -1..1, or 0 when not running.
  double process();

  // Parameter thread. Shape selector over Lfo::kChoiceCount choices; re-evaluates running.
  void setWave(double x);
  // Parameter thread. Free speed (20x cycles per second) or the division trunc(7x);
  // re-evaluates running.
  void setSpeed(double x);
  // Parameter thread. Tempo lock, on from 0.5; re-evaluates running.
  void setSync(double x);
  // Parameter thread. Depth of the pitch modulation.
  void setScale(double x);
  // Parameter thread. Phase restart at note-on, on from 0.5.
  void setRetrigger(double x);
  // Audio thread, once per block. Song position in beats.
  void setBeatPosition(double beats) { beatPosition = beats; }
  // UI thread at construction; audio thread at note-on.
  void setPhase(double x) { phase = x; }
  // UI thread, after construction.
  void setRunning(double x);
  // UI thread, while suspended. A rate that is not positive and finite is ignored.
  void setSampleRate(double sampleRate);

  // Any thread.
  double getWave() const { return wave.get(); }
  double getSpeed() const { return speed.get(); }
  double getSync() const { return sync.get(); }
  double getRetrigger() const { return retrigger.get(); }
  double getScale() const { return scale.get(); }
  double getRunning() const { return running.get(); }
  double getSpeedFactor() const { return kSpeedFactor; }
  void getDivisionLabel(double x, char* text) const { copyLfoDivisionLabel(x, text); }
  Lfo& getLfo() { return lfo; }
  const Lfo& getLfo() const { return lfo; }
  Envelope& getEnvelope() { return envelope; }
  const Envelope& getEnvelope() const { return envelope; }
  // Audio thread (and tests).
  double getPhase() const { return phase; }

 private:
  void updateRunning();

  Envelope envelope;
  Lfo lfo;
  const WaveBank* waveBank;
  Relaxed<double> running{0.0};
  Relaxed<double> speed{0.0};
  Relaxed<double> wave{0.0};
  Relaxed<double> sync{0.0};
  // Audio thread only.
  double beatPosition = 0.0;
  Relaxed<double> retrigger{0.0};
  Relaxed<double> scale{0.0};
  // Audio thread only.
  double phase = 0.0;
  Relaxed<double> phasePerHz;
  std::int32_t tableSize;
};

}  // namespace ombrexa
