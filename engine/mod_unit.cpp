/*
 * Each setter stores its value, then derives the running flag afresh from wave, speed and sync
 * together.
 */
#include "engine/mod_unit.h"

#include "engine/safe_math.h"

namespace ombrexa {

ModUnit::ModUnit(const WaveBank& bank) : ShapeOscillator(bank, 0.0), lfo(bank, kLfoSetup) {}

// Reads the stored members, so a setter must store before calling this.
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

}  // namespace ombrexa
