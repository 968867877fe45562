// The waveform source of one oscillator half of one voice: a pattern of up to eight shape
// choices that the half walks through, crossfading linearly from each step's waveform to the
// next, at a free rate or locked to the host tempo, in a loop or back and forth.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "engine/random.h"
#include "engine/relaxed.h"
#include "engine/safe_math.h"
#include "engine/tempo_divisions.h"
#include "engine/wave_bank.h"

namespace ombrexa {

class MorphPattern {
 public:
  static constexpr std::int32_t kStepCount = 8;
  static constexpr std::int32_t kPatternCount = 128;
  // Steps name any choice of the bank: silence, the basic shapes, noise and all wavetables.
  static constexpr std::int32_t kChoiceCount = WaveBank::kChoiceCount;
  // Just above 1/207, the last value that still selects silence: a step below it ends the walk.
  static constexpr double kPlayableStep = 0.005;
  static constexpr double kRateScale = 250.0;

  // The tempo divisions a locked walk counts in, chosen by trunc(8 * speed): 16/1 to 1/16.
  static constexpr auto kDivisions = tempoDivisions<0, 9>();
  static constexpr std::int32_t kDivisionCount = kDivisions.size();

  // UI thread. The four random rows of the pattern table are 32 draws from `random`, which is
  // first seeded with `seed`; the instrument passes its own generator and the current time, so
  // all halves built in the same second hold the same random rows.
  MorphPattern(const WaveBank& bank, Random& random, std::uint32_t seed);

  // What a sample takes from the settings, resolved once for many samples: the step count,
  // every step's shape, and the rate's terms that do not change from sample to sample.
  struct Settings {
    std::int32_t count = 0;
    std::array<WaveBank::Choice, kStepCount> choices{};
    bool locked = false;
    bool pingPong = false;
    // Free running: the step per sample in phase units, and what a step change takes off the
    // step position.
    double rate = 0.0;
    std::int32_t stepBack = 0;
    // Tempo-locked: whether tempo and rate are usable, and the division's terms.
    bool counting = false;
    double bpm = 0.0;
    double samplesPerMinute = 0.0;
    double divisionHundredths = 0.0;
    std::int32_t divisionModulus = 1;
    std::int32_t divisionLength = 0;
  };
  // The walk through the steps: audio thread only.
  struct Walk {
    bool forward = true;
    // Samples into the step when free; a fraction of tableSize when tempo-locked.
    std::int32_t stepPosition = 0;
    // Samples since the last restart, less one division at each tempo-locked step.
    std::int32_t sampleCounter = 0;
    std::int32_t currentStep = 0;
    std::int32_t nextStep = 0;
  };

  // Audio thread. One sample of the morph at `phase` (phase units), advancing the walk by one
  // sample.
  inline double sample(double phase) {
    carryOutRequests();
    return step(settings(), walk, phase);
  }
  // Audio thread. Carries out what other threads asked of the walk, then the current
  // settings: a loop over many samples calls this once and step for each sample.
  inline Settings prepare() {
    carryOutRequests();
    return settings();
  }
  // Audio thread. What other threads asked of the walk, carried out; prepare is this and then
  // settings. One plain load when nothing is asked for.
  void carryOutRequests() {
    if (requests.load(std::memory_order_relaxed) != 0u) takeRequests();
  }
  // Audio thread. The current settings alone, the walk left as it is: every voice's pattern
  // reads the same settings, so the render loop takes them once per half.
  inline Settings settings() const;
  // Audio thread. One sample of `walk` under `settings`: sample is this step.
  static inline double step(const Settings& settings, Walk& walk, double phase);
  // Audio thread: the walk, for a loop that keeps it in registers over a chunk.
  Walk& getWalk() { return walk; }

  // The step that plays after step `current` of `count` (2 or more): the next in a loop; back
  // and forth, the next in the walk's direction, turning at either end. step and the morph
  // kernels take it from here.
  [[gnu::always_inline]] static inline std::int32_t nextStepOf(const Settings& settings,
                                                               const Walk& walk,
                                                               std::int32_t current,
                                                               std::int32_t count);
  // The crossfade from waveform a to waveform b by `fraction`, over a lane type (a double, or a
  // vector of doubles for the morph kernels' consecutive samples).
  template <typename V>
  [[gnu::always_inline]] static inline V crossfade(V a, V b, V fraction);
  // A free walk's crossfade weight at step position `position` with the rate's step per sample:
  // position * rate / kTableSize (the division by a power of two is an exact scaling, the same
  // as the multiplication by its inverse).
  template <typename V>
  [[gnu::always_inline]] static inline V freeFraction(V position, V rate);

  // Any thread. Copies built-in pattern trunc(x * 127) into the steps, back to step 1.
  void setPattern(double x);
  // The built-in pattern a pattern setting x picks (trunc(x * 127), clamped into the table).
  static std::int32_t patternOf(double x);
  // Any thread. Step k (0..7) becomes x; other k are ignored.
  void setStep(std::int32_t k, double x);
  // Any thread. Free rate (x * 250 per step of 65536) or the division trunc(x * 8).
  void setSpeed(double x);
  // Any thread. Tempo lock, on from 0.5.
  void setSync(double x);
  // Any thread. Back-and-forth walk, on from 0.5.
  void setPingPong(double x);
  // Any thread. Restart at every note, on above 0.5.
  void setRetrigger(double x);
  // Audio thread, before each block. Beats per minute of the host.
  void setTempo(double bpm);
  // UI thread, while suspended.
  void setSampleRate(double rate);
  // Audio thread, at note-on.
  void retrigger();

  // Any thread: the stored settings as they were given.
  double getPattern() const { return patternValue.get(); }
  double getStep(std::int32_t k) const;
  double getSpeed() const { return speed.get(); }
  double getSync() const { return sync.get(); }
  double getPingPong() const { return pingPong.get(); }
  double getRetrigger() const { return retriggerValue.get(); }
  double getTempo() const { return tempo.get(); }
  double getSampleRate() const { return sampleRate.get(); }
  double getRateScale() const { return kRateScale; }
  std::int32_t getChoiceCount() const { return kChoiceCount; }
  std::int32_t getStepCount() const { return stepCount.get(); }
  // Any thread. Copies the label of division trunc(x * 8) ("16/1" .. "1/16", at most 5 bytes
  // with the terminator) into text.
  void getDivisionLabel(double x, char* text) const;
  // Any thread. Step k of built-in pattern p (both clamped into the table).
  double getPatternStep(std::int32_t p, std::int32_t k) const;

  // Audio thread (and tests): the walk as the last sample left it.
  std::int32_t getCurrentStep() const { return walk.currentStep; }
  std::int32_t getNextStep() const { return walk.nextStep; }
  std::int32_t getSampleCounter() const { return walk.sampleCounter; }
  std::int32_t getStepPosition() const { return walk.stepPosition; }
  bool isForward() const { return walk.forward; }

 private:
  // Lets tests place the walk near the ends of its counters' range.
  friend struct MorphPatternTestAccess;

  // What setters on other threads ask of the walk; the audio thread carries the requests out
  // before its next sample, so the walk itself is only ever written by one thread. Each
  // request sets fields to constants, so carrying them out late changes nothing audible.
  enum Request : std::uint32_t {
    kToFirstStep = 1u,  // currentStep = 0
    kForward = 2u,      // walk forward
    kRestart = 4u,      // forward, both steps, the sample counter and the step position to 0
  };

  void request(std::uint32_t what);
  void restartIfRetriggering();
  void takeRequests();
  void recountSteps();
  static inline void advanceStep(const Settings& settings, Walk& walk, std::int32_t count);
  void buildPatternTable(Random& random, std::uint32_t seed);

  // Settings, written from any thread (tempo by the audio thread before a block).
  Relaxed<double> patternValue{0.0};
  std::array<Relaxed<double>, kStepCount> steps{};
  Relaxed<double> speed{0.0};
  Relaxed<double> sync{0.0};
  // Samples per second.
  Relaxed<double> sampleRate{44100.0};
  // Zero until the host reports one; a tempo-locked walk holds still without a usable tempo.
  Relaxed<double> tempo{0.0};
  Relaxed<double> pingPong{0.0};
  Relaxed<double> retriggerValue{1.0};
  Relaxed<std::int32_t> stepCount{kStepCount};
  // Requests to the walk (bits of Request), set by any thread, taken by the audio thread.
  std::atomic<std::uint32_t> requests{0u};
  static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

  // Audio thread only.
  Walk walk;

  std::int32_t tableSize;
  std::array<std::array<double, kStepCount>, kPatternCount> patternTable;
  const WaveBank* waveBank;
};

inline MorphPattern::Settings MorphPattern::settings() const {
  Settings s;
  s.count = stepCount.get();
  for (std::int32_t k = 0; k < kStepCount; ++k) {
    s.choices[k] = waveBank->choose(steps[k].get(), kChoiceCount, false);
  }
  s.locked = !(sync.get() < 0.5);
  s.pingPong = pingPong.get() >= 0.5;
  if (!s.locked) {
    // Free running: a step lasts about tableSize / (250 * speed) samples. A speed outside 0..1
    // plays as the nearest end.
    double rate = speed.get();
    if (!(rate >= 0.0)) rate = 0.0;
    if (rate > 1.0) rate = 1.0;
    s.rate = rate * kRateScale;
    // A zero rate never changes step, and its infinite quotient saturates harmlessly.
    s.stepBack = truncToInt32((1.0 / s.rate) * tableSize);
  } else {
    const double bpm = tempo.get();
    const double rate = sampleRate.get();
    s.counting = isPositiveFinite(bpm) && isPositiveFinite(rate);
    if (s.counting) {
      const double division = kDivisions[tableEntry(speed.get() * 8.0, kDivisionCount)].beats;
      s.bpm = bpm;
      s.samplesPerMinute = rate * 60.0;
      s.divisionHundredths = division * 100.0;
      s.divisionModulus = truncToInt32(division * 100.0);
      s.divisionLength = truncToInt32(division * 60.0 * rate / bpm);
    }
  }
  return s;
}

inline double MorphPattern::step(const Settings& settings, Walk& walk, double phase) {
  phase = foldPhase(phase);
  const std::int32_t count = settings.count;

  if (count <= 0) {
    walk.sampleCounter = saturatingIncrement(walk.sampleCounter);
    return 0.0;
  }
  if (count == 1) {
    const double value = WaveBank::read(settings.choices[0], phase);
    walk.sampleCounter = saturatingIncrement(walk.sampleCounter);
    return value;
  }
  // Only a step change from another thread racing this sample can leave the walk beyond the
  // pattern's end; the setter's own return to step 1 follows with the next sample.
  if (walk.currentStep > count - 1) walk.currentStep = count - 1;

  // Every bank's table size; as a constant, the divisions by it are exact scalings by a power
  // of two, which the compiler may and does carry out as multiplications with the same result.
  constexpr std::int32_t tableSize = WaveBank::kTableSize;
  double fraction = 0.0;
  bool counting = true;
  if (!settings.locked) {
    const double r = settings.rate;
    const std::int32_t position = walk.stepPosition;
    const std::int64_t advanced = std::int64_t{position} + 1;
    fraction = freeFraction(static_cast<double>(position), r);
    if (static_cast<double>(advanced) * r >= tableSize) {
      walk.stepPosition = static_cast<std::int32_t>(advanced - settings.stepBack);
      fraction = freeFraction(static_cast<double>(walk.stepPosition), r);
      advanceStep(settings, walk, count);
    } else {
      walk.stepPosition = advanced <= INT32_MAX ? static_cast<std::int32_t>(advanced) : INT32_MAX;
    }
    // A step position left far beyond the step length (the walk stood at speed 0, or crept at
    // a tiny speed, with retrigger off, and the speed was then raised) would extrapolate the
    // crossfade to thousands of times full level for seconds. The weight stops at the next
    // step's waveform instead while the position comes down; in a normal walk it never
    // exceeds 1, so nothing else changes.
    if (fraction > 1.0) fraction = 1.0;
  } else if (settings.counting) {
    const double beats =
        static_cast<double>(walk.sampleCounter) * settings.bpm / settings.samplesPerMinute;
    const std::int32_t hundredths = truncToInt32(beats * 100.0) % settings.divisionModulus;
    walk.stepPosition =
        truncToInt32(static_cast<double>(hundredths) * tableSize / settings.divisionHundredths);
    fraction = static_cast<double>(walk.stepPosition % tableSize) / tableSize;
    if (walk.sampleCounter >= settings.divisionLength) {
      walk.sampleCounter -= settings.divisionLength;
      advanceStep(settings, walk, count);
    }
  } else {
    // Without a usable tempo or rate there is no division to count: hold the step, its
    // waveform alone, and the counter until both are usable again.
    counting = false;
  }

  walk.nextStep = nextStepOf(settings, walk, walk.currentStep, count);

  const double a = WaveBank::read(settings.choices[walk.currentStep], phase);
  const double b = WaveBank::read(settings.choices[walk.nextStep], phase);
  const double result = crossfade(a, b, fraction);
  if (counting) walk.sampleCounter = saturatingIncrement(walk.sampleCounter);
  return result;
}

inline std::int32_t MorphPattern::nextStepOf(const Settings& settings, const Walk& walk,
                                             std::int32_t current, std::int32_t count) {
  if (!settings.pingPong) return current + 1 == count ? 0 : current + 1;
  if (walk.forward) return current + 1 == count ? current - 1 : current + 1;
  return current == 0 ? 1 : current - 1;
}

template <typename V>
inline V MorphPattern::crossfade(V a, V b, V fraction) {
  return a * (1.0 - fraction) + b * fraction;
}

template <typename V>
inline V MorphPattern::freeFraction(V position, V rate) {
  return position * rate * (1.0 / WaveBank::kTableSize);
}

inline void MorphPattern::advanceStep(const Settings& settings, Walk& walk, std::int32_t count) {
  if (walk.forward) {
    ++walk.currentStep;
    if (settings.pingPong) {
      // The last step is entered already walking back, so each end plays once per turn.
      if (walk.currentStep >= count - 1) {
        walk.forward = false;
        walk.currentStep = count - 1;
      }
    } else if (walk.currentStep > count - 1) {
      walk.currentStep = 0;
    }
  } else {
    --walk.currentStep;
    if (walk.currentStep <= 0) {
      walk.forward = true;
      walk.currentStep = 0;
    }
  }
}

}  // namespace ombrexa
