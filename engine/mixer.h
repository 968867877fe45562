// Combines the two halves of a voice into one signal by the mix mode.
#pragma once

#include <cstdint>

#include "engine/lanes.h"
#include "engine/relaxed.h"

namespace ombrexa {

class Mixer {
 public:
  // UI thread.
  Mixer() = default;
  // Any thread. The mode number is stored as given; its integer part selects.
  void setMode(double x) { mode.set(x); }
  // Any thread.
  double getMode() const { return mode.get(); }
  // Audio thread. 0: a + b, 1: a - b, 2: b - a, 3: a * b; any other mode is silent.
  inline double mix(double a, double b) const { return mix(selection(), a, b); }
  // Audio thread. The mode's selection (-1 for silence), taken once for many samples.
  inline std::int32_t selection() const;
  // Audio thread. a and b combined by a selection: mix is this.
  static inline double mix(std::int32_t selection, double a, double b);
  // Audio thread. a and b combined by a selection known when compiling, over a lane type (a
  // double, or a vector of doubles for the render loop's mix of several frames at once): the
  // one formula mix and the render loop's mix share.
  template <std::int32_t kSelection, typename V>
  [[gnu::always_inline]] static inline V mixed(V a, V b);

 private:
  Relaxed<double> mode{0.0};
};

inline std::int32_t Mixer::selection() const {
  const double value = mode.get();
  // Only modes whose integer part is 0..3 mix; this also keeps NaN and huge values away from
  // the conversion.
  if (!(value > -1.0 && value < 4.0)) return -1;
  return static_cast<std::int32_t>(value);
}

template <std::int32_t kSelection, typename V>
inline V Mixer::mixed(V a, V b) {
  if constexpr (kSelection == 0) {
    return a + b;
  } else if constexpr (kSelection == 1) {
    return a - b;
  } else if constexpr (kSelection == 2) {
    return b - a;
  } else if constexpr (kSelection == 3) {
    return a * b;
  } else {
    return lanes::splat<V>(0.0);
  }
}

inline double Mixer::mix(std::int32_t selection, double a, double b) {
  switch (selection) {
    case 0: return mixed<0>(a, b);
    case 1: return mixed<1>(a, b);
    case 2: return mixed<2>(a, b);
    case 3: return mixed<3>(a, b);
    default: return mixed<-1>(a, b);
  }
}

}  // namespace ombrexa
