/*
 * Sets up the filter's sweep oscillator at construction.
 */
#include "engine/filter.h"

#include <cmath>

namespace ombrexa {

Filter::Filter(const WaveBank& bank) : lfo(bank, kLfoSetup) {
  // The sweep still needs nonzero depth and rate.
  lfo.setRunning(1.0);
  lfo.setWave(kLfoWave);
}

}  // namespace ombrexa
