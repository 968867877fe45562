#include "engine/filter.h"

#include <cmath>

namespace ombrexa {

Filter::Filter(const WaveBank& bank) : lfo(bank) {
  lfo.setRunning(1.0);
  lfo.setWave(kLfoWave);
  lfo.setRateFactor(kLfoRateFactor);
  lfo.setRateCurve(Lfo::kExponentialCurve);
}

}  // namespace ombrexa
