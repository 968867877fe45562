// The pitch and phase of one oscillator half of one voice: reads its morph pattern at the
// current phase and advances the phase by the note's pitch (keyboard mode) or by a fixed
// frequency (fixed mode), each modulated by the half's pitch modulation.
#pragma once

#include <array>
#include <cstdint>

#include "engine/lanes.h"
#include "engine/morph_pattern.h"
#include "engine/relaxed.h"
#include "engine/safe_math.h"
#include "engine/wave_bank.h"

namespace ombrexa {

class Vco {
 public:
  static constexpr std::int32_t kNoteCount = 128;
  // Pitch value of semitone 0; the bank reads at twice the phase, so this sounds near 4.09 Hz
  // and note 69 near 220 Hz.
  static constexpr double kLowestPitch = 2.043949728909218;
  // The equal-tempered semitone ratio, to the digits the tuning was made with.
  static constexpr double kSemitoneRatio = 1.059463094359;
  static constexpr double kCoarseRange = 10000.0;
  static constexpr double kFineRange = 500.0;

  // What the octave and fine settings mean, written once for the engine, the texts and the
  // read-outs. Keyboard mode: the octave setting's semitone offset x * 48 - 24 and the fine
  // setting's cents x * 200 - 100, in the precision of T (the editor's read-outs have always
  // worked in float). Fixed mode: the frequency in Hz.
  template <typename T>
  static constexpr T semitonesOf(T octave) {
    return octave * T(48) - T(24);
  }
  template <typename T>
  static constexpr T centsOf(T fine) {
    return fine * T(200) - T(100);
  }
  static constexpr double fixedHertzOf(double octave, double fine) {
    return kFineRange * fine + kCoarseRange * octave;
  }

  // UI thread. Plays `pattern`, which must outlive the Vco.
  Vco(const WaveBank& bank, MorphPattern& pattern);

  // What the phase step of a note takes from the settings, resolved once for many samples:
  // everything but the modulation term.
  struct Settings {
    bool keyboard = true;
    // Keyboard mode: the finely tuned pitch and the note's upward interval.
    double tuned = 0.0;
    double up = 0.0;
    // Fixed mode: the frequency in Hz.
    double hz = 0.0;
    double perHz = 0.0;
  };

  // Audio thread. One sample for MIDI note `note` with `modulation` in semitone steps.
  inline double process(std::int32_t note, double modulation) {
    const double s = morphPattern->sample(phase);
    phase = nextPhase(settings(note), phase, modulation);
    return s;
  }
  // Audio thread. The current settings for MIDI note `note`.
  inline Settings settings(std::int32_t note) const;
  // Audio thread. The phase after one sample at `phase` with `modulation`: the step process
  // takes after reading its pattern.
  static inline double nextPhase(const Settings& settings, double phase, double modulation);
  // The phase step's increments over a lane type (a double, or a vector of doubles for the
  // modulation kernel): keyboard mode from the tuned pitch, its upward interval and the phase
  // per Hz; fixed mode from the frequency in Hz.
  template <typename V>
  [[gnu::always_inline]] static inline V keyboardIncrement(V tuned, V up, V perHz, V modulation);
  template <typename V>
  [[gnu::always_inline]] static inline V fixedIncrement(V hz, V perHz, V modulation);

  // Any thread. Keyboard mode below 0.5, fixed mode from 0.5.
  void setFrequencyMode(double x);
  // Any thread. Keyboard mode: trunc(48x - 24) semitones; fixed mode: 10000x Hz.
  void setOctave(double x);
  // Any thread. Keyboard mode: one semitone down at 0 to one up at 1; fixed mode: +500x Hz.
  void setFine(double x);
  // Any thread. The half's output gain.
  void setLevel(double x);
  // UI thread at construction; audio thread when the voice is freed.
  void setPhase(double p) { phase = p; }
  // UI thread, while suspended. A rate that is not positive and finite is ignored.
  void setSampleRate(double rate);

  // Any thread.
  double getLevel() const { return level.get(); }
  double getFrequencyMode() const { return frequencyMode.get(); }
  double getOctave() const { return octaveValue.get(); }
  double getFine() const { return fineValue.get(); }
  double getCoarseRange() const { return kCoarseRange; }
  double getFineRange() const { return kFineRange; }
  std::int32_t getSemitoneOffset() const { return semitoneOffset.get(); }
  double getPitch(std::int32_t semitone) const;
  double getPhasePerHz() const { return phasePerHz.get(); }
  // Audio thread (and tests).
  double getPhase() const { return phase; }

 private:
  // A semitone index limited to the pitch table.
  static std::int32_t clampNote(std::int64_t n) {
    return static_cast<std::int32_t>(n < 0 ? 0 : (n > kNoteCount - 1 ? kNoteCount - 1 : n));
  }

  // The bank the Vco is built over. Its pattern does the reading, so nothing reads it here.
  [[maybe_unused]] const WaveBank* waveBank;
  MorphPattern* morphPattern;
  Relaxed<double> phasePerHz;
  // Audio thread only.
  double phase = 0.0;
  std::array<double, kNoteCount> pitchTable;
  std::int32_t tableSize;
  Relaxed<double> frequencyMode{0.0};
  Relaxed<double> octaveValue{0.5};
  Relaxed<double> fineValue{0.5};
  Relaxed<double> level{1.0};
  Relaxed<std::int32_t> semitoneOffset{0};
};

inline Vco::Settings Vco::settings(std::int32_t note) const {
  Settings s;
  s.perHz = phasePerHz.get();
  s.keyboard = frequencyMode.get() < 0.5;
  if (s.keyboard) {
    const std::int64_t n = std::int64_t{note} + semitoneOffset.get();
    const double f0 = pitchTable[clampNote(n)];
    const double above = pitchTable[clampNote(n + 1)];
    const double below = pitchTable[clampNote(n - 1)];
    s.up = above - f0;
    const double fine = fineValue.get();
    // Linear in frequency between the neighbouring semitones.
    s.tuned = fine >= 0.5 ? f0 + (above - f0) * (fine - 0.5) * 2.0
                          : f0 - (f0 - below) * (0.5 - fine) * 2.0;
  } else {
    s.hz = fixedHertzOf(octaveValue.get(), fineValue.get());
  }
  return s;
}

template <typename V>
inline V Vco::keyboardIncrement(V tuned, V up, V perHz, V modulation) {
  // Modulation counts steps of the note's upward interval, linearly in frequency; a pitch
  // modulated below zero stops the phase.
  const V increment = (tuned + up * modulation) * perHz;
  return increment < lanes::splat<V>(0.0) ? lanes::splat<V>(0.0) : increment;
}

template <typename V>
inline V Vco::fixedIncrement(V hz, V perHz, V modulation) {
  // The 0.5 cancels the bank's double-rate reading: the tone is hz * (1 + modulation / 12).
  // Modulation below -12 runs the phase backward; foldPhase keeps it readable.
  return (hz * modulation / 12.0 + hz) * perHz * 0.5;
}

inline double Vco::nextPhase(const Settings& settings, double phase, double modulation) {
  const double increment =
      settings.keyboard ? keyboardIncrement(settings.tuned, settings.up, settings.perHz, modulation)
                        : fixedIncrement(settings.hz, settings.perHz, modulation);
  return lanes::fold(lanes::wrap(phase + increment));
}

}  // namespace ombrexa
