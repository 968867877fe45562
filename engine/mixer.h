// Combines the two halves of a voice into one signal by the mix mode.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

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

  // Where a chunk's mix of several voices reads: each listed voice's two halves' filter outputs
  // and amplitudes, and how many frames it sounded.
  struct Sources {
    // The output of lane k at frame f: outputs[f * outputStride + k].
    const double* outputs = nullptr;
    std::size_t outputStride = 0;
    // The amplitude of lane k at frame f: amplitudes[k * amplitudeStride + f].
    const double* amplitudes = nullptr;
    std::size_t amplitudeStride = 0;
    // Voice j (0 .. count - 1) has its halves in lanes laneA[j] and laneB[j] and sounded
    // frames[j] frames (at least 1).
    const std::int32_t* laneA = nullptr;
    const std::int32_t* laneB = nullptr;
    const std::int32_t* frames = nullptr;
    std::int32_t count = 0;
    // The halves' levels, the same for every voice.
    double levelA = 0.0;
    double levelB = 0.0;
    // What each mixed value is multiplied by before it is added.
    double weight = 1.0;
  };
  // Audio thread. The listed voices' mix, in a selection, added into sum[0 .. frames - 1]
  // (frames: the longest voice's): for each frame, voice after voice in list order, as many
  // as sounded there, sum += mix(selection, levelA * a * ampA, levelB * b * ampB) * weight,
  // where a and b are the halves' outputs narrowed to float and widened back, as the output
  // is.
  static inline void mixVoices(std::int32_t selection, const Sources& sources, std::int32_t frames,
                               double* sum);
  template <std::int32_t kSelection>
  static inline void mixVoices(const Sources& sources, std::int32_t frames, double* sum);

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

template <std::int32_t kSelection>
inline void Mixer::mixVoices(const Sources& sources, std::int32_t frames, double* sum) {
  // Two frames side by side (or a voice's two halves).
  using Pair = lanes::Lanes2;
  // Both values narrowed to float and widened back at once.
  const auto throughFloat = [](Pair y) {
    return reinterpret_cast<Pair>(_mm_cvtps_pd(_mm_cvtpd_ps(reinterpret_cast<__m128d>(y))));
  };
  const Sources& s = sources;
  const auto amplitude = [&](std::int32_t lane) {
    return s.amplitudes + static_cast<std::size_t>(lane) * s.amplitudeStride;
  };
  const Pair levelA = {s.levelA, s.levelA};
  const Pair levelB = {s.levelB, s.levelB};
  // Voice after voice, each over its own frames, so that its lanes, rows and levels stay in
  // registers over the chunk: each frame's sum has the voices added in list order all the same.
  // (Frame pairs over all voices, with the sums kept in registers, took more instructions for
  // the voices' rows and no less time.)
  for (std::int32_t j = 0; j < s.count; ++j) {
    const double* const outputA = s.outputs + s.laneA[j];
    const double* const outputB = s.outputs + s.laneB[j];
    const double* const ampA = amplitude(s.laneA[j]);
    const double* const ampB = amplitude(s.laneB[j]);
    const std::int32_t n = s.frames[j] < frames ? s.frames[j] : frames;
    std::int32_t i = 0;
    // Two frames at a time: each lane one frame, each half's two values in one pair.
    for (; i + 2 <= n; i += 2) {
      const auto f = static_cast<std::size_t>(i);
      const std::size_t at = f * s.outputStride;
      const Pair ya = throughFloat(Pair{outputA[at], outputA[at + s.outputStride]});
      const Pair yb = throughFloat(Pair{outputB[at], outputB[at + s.outputStride]});
      Pair amp;
      std::memcpy(&amp, ampA + f, sizeof amp);
      const Pair xa = levelA * ya * amp;
      std::memcpy(&amp, ampB + f, sizeof amp);
      const Pair xb = levelB * yb * amp;
      Pair total;
      std::memcpy(&total, sum + f, sizeof total);
      total += mixed<kSelection>(xa, xb) * s.weight;
      std::memcpy(sum + f, &total, sizeof total);
    }
    // The voice's last frame, where it sounded an odd number.
    if (i < n) {
      const auto f = static_cast<std::size_t>(i);
      const std::size_t at = f * s.outputStride;
      const Pair y = throughFloat(Pair{outputA[at], outputB[at]});
      const Pair x = Pair{s.levelA, s.levelB} * y * Pair{ampA[f], ampB[f]};
      sum[f] += mixed<kSelection>(x[0], x[1]) * s.weight;
    }
  }
}

inline void Mixer::mixVoices(std::int32_t selection, const Sources& sources, std::int32_t frames,
                             double* sum) {
  switch (selection) {
    case 0: mixVoices<0>(sources, frames, sum); break;
    case 1: mixVoices<1>(sources, frames, sum); break;
    case 2: mixVoices<2>(sources, frames, sum); break;
    case 3: mixVoices<3>(sources, frames, sum); break;
    // Any other selection is silent: each frame's sum still has 0.0 added for every voice.
    default: mixVoices<-1>(sources, frames, sum); break;
  }
}

}  // namespace ombrexa
