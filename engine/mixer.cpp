#include "engine/mixer.h"

#include <cstdint>

namespace ombrexa {

double Mixer::mix(double a, double b) const {
  const double value = mode.get();
  // Only modes whose integer part is 0..3 mix; this also keeps NaN and huge values away from
  // the conversion.
  if (!(value > -1.0 && value < 4.0)) return 0.0;
  switch (static_cast<std::int32_t>(value)) {
    case 0: return a + b;
    case 1: return a - b;
    case 2: return b - a;
    case 3: return a * b;
    default: return 0.0;
  }
}

}  // namespace ombrexa
