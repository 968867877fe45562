#include "engine/mod_unit.h"

#include "engine/safe_math.h"

namespace ombrexa {

ModUnit::ModUnit(const WaveBank& bank)
    : lfo(bank),
      waveBank(&bank),
      phasePerHz(bank.tableSize() / 44100.0),
      tableSize(bank.tableSize()) {
  lfo.setRateFactor(kLfoRateFactor);
}

double ModUnit::process() {
  const bool lfoRunning = lfo.getRunning() > 0.5;
  if (sync.get() < 0.5) {
    double b = 0.0;
    if (lfoRunning) {
      const double l = lfo.process();
      // The second oscillator's shape mapped from -1..1 to 0..1.
      b = lfo.getScale() * ((l + 1.0) * 0.5) * kRateModulationDepth;
    }
    phase =
        foldPhase(WaveBank::wrapPhase(kSpeedFactor * speed.get() * phasePerHz.get() + b + phase));
  } else {
    const double beats = kLfoDivisions[tableEntry(7.0 * speed.get(), kLfoDivisionCount)].beats;
    double offset = 0.0;
    if (lfoRunning) {
      const double l = lfo.process();
      offset = tableSize * (lfo.getScale() * ((l + 1.0) * 0.5));
    }
    double locked = lockedPhase(beatPosition, beats, tableSize) + offset;
    if (locked < 0.0) locked = -locked;
    // Within the settings' range the locked phase stays below two cycles and is not wrapped;
    // folding only touches what a huge or non-finite scale would make of it.
    phase = foldPhase(locked);
  }
  if (running.get() < 0.5) return 0.0;
  return waveBank->lookup(wave.get(), phase, Lfo::kChoiceCount, true);
}

void ModUnit::updateRunning() {
  // NaN wave or speed counts as set.
  if (wave.get() == 0.0) {
    running.set(0.0);
  } else if (speed.get() == 0.0 && sync.get() < 0.5) {
    running.set(0.0);
  } else {
    running.set(1.0);
  }
}

void ModUnit::setWave(double x) {
  wave.set(x);
  updateRunning();
}

void ModUnit::setSpeed(double x) {
  speed.set(x);
  updateRunning();
}

void ModUnit::setSync(double x) {
  sync.set(x);
  updateRunning();
}

void ModUnit::setScale(double x) { scale.set(x); }
void ModUnit::setRetrigger(double x) { retrigger.set(x); }
void ModUnit::setRunning(double x) { running.set(x); }

void ModUnit::setSampleRate(double sampleRate) {
  if (isPositiveFinite(sampleRate)) phasePerHz.set(tableSize / sampleRate);
}

}  // namespace ombrexa
