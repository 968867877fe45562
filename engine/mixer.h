// Combines the two halves of a voice into one signal by the mix mode.
#pragma once

#include "engine/relaxed.h"

namespace ombrexa {

class Mixer {
 public:
  // UI thread.
  Mixer() = default;
  // Parameter thread. The mode number is stored as given; its integer part selects.
  void setMode(double x) { mode.set(x); }
  // Any thread.
  double getMode() const { return mode.get(); }
  // Audio thread. 0: a + b, 1: a - b, 2: b - a, 3: a * b; any other mode is silent.
  double mix(double a, double b) const;

 private:
  Relaxed<double> mode{0.0};
};

}  // namespace ombrexa
