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

void ModUnit::updateRunning() { running.set(runningOf(wave.get(), speed.get(), sync.get())); }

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
