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
#include "engine/wave_bank.h"

namespace ombrexa {

class MorphPattern {
 public:
  static constexpr std::int32_t kStepCount = 8;
  static constexpr std::int32_t kPatternCount = 128;
  static constexpr std::int32_t kDivisionCount = 9;
  // Steps name any oscillator choice: silence, the basic shapes, noise and all wavetables.
  static constexpr std::int32_t kChoiceCount = 208;
  // Just above 1/207, the last value that still selects silence: a step below it ends the walk.
  static constexpr double kPlayableStep = 0.005;
  static constexpr double kRateScale = 250.0;

  struct Division {
    double beats;
    char label[8];
  };

  // UI thread. The four random rows of the pattern table are 32 draws from `random`, which is
  // first seeded with `seed`; the instrument passes its own generator and the current time, so
  // all halves built in the same second hold the same random rows.
  MorphPattern(const WaveBank& bank, Random& random, std::uint32_t seed);

  // Audio thread. One sample of the morph at `phase` (phase units), advancing the walk by one
  // sample.
  inline double sample(double phase);

  // Parameter thread. Copies built-in pattern trunc(x * 127) into the steps, back to step 1.
  void setPattern(double x);
  // Parameter thread. Step k (0..7) becomes x; other k are ignored.
  void setStep(std::int32_t k, double x);
  // Parameter thread. Free rate (x * 250 per step of 65536) or the division trunc(x * 8).
  void setSpeed(double x);
  // Parameter thread. Tempo lock, on from 0.5.
  void setSync(double x);
  // Parameter thread. Back-and-forth walk, on from 0.5.
  void setPingPong(double x);
  // Parameter thread. Restart at every note, on above 0.5.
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
  std::int32_t getCurrentStep() const { return currentStep; }
  std::int32_t getNextStep() const { return nextStep; }
  std::int32_t getSampleCounter() const { return sampleCounter; }
  std::int32_t getStepPosition() const { return stepPosition; }
  bool isForward() const { return forward; }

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
  // One plain load per sample when nothing is asked for.
  void carryOutRequests() {
    if (requests.load(std::memory_order_relaxed) != 0u) takeRequests();
  }
  void takeRequests();
  void recountSteps();
  inline void advanceStep(std::int32_t count);
  void buildPatternTable(Random& random, std::uint32_t seed);

  // Settings, written by the parameter thread (tempo by the audio thread before a block).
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

  // The walk: audio thread only.
  bool forward = true;
  // Samples into the step when free; a fraction of tableSize when tempo-locked.
  std::int32_t stepPosition = 0;
  // Samples since the last restart, less one division at each tempo-locked step.
  std::int32_t sampleCounter = 0;
  std::int32_t currentStep = 0;
  std::int32_t nextStep = 0;

  std::int32_t tableSize;
  std::array<Division, kDivisionCount> divisionTable;
  std::array<std::array<double, kStepCount>, kPatternCount> patternTable;
  const WaveBank* waveBank;
};

inline double MorphPattern::sample(double phase) {
  carryOutRequests();
  phase = foldPhase(phase);
  const std::int32_t count = stepCount.get();

  if (count <= 0) {
    sampleCounter = saturatingIncrement(sampleCounter);
    return 0.0;
  }
  if (count == 1) {
    const double value = waveBank->lookup(steps[0].get(), phase, kChoiceCount, false);
    sampleCounter = saturatingIncrement(sampleCounter);
    return value;
  }
  // Only a step change from another thread racing this sample can leave the walk beyond the
  // pattern's end; the setter's own return to step 1 follows with the next sample.
  if (currentStep > count - 1) currentStep = count - 1;

  double fraction = 0.0;
  bool counting = true;
  if (sync.get() < 0.5) {
    // Free running: a step lasts about tableSize / (250 * speed) samples. A speed outside 0..1
    // plays as the nearest end.
    double rate = speed.get();
    if (!(rate >= 0.0)) rate = 0.0;
    if (rate > 1.0) rate = 1.0;
    const std::int32_t position = stepPosition;
    const std::int64_t advanced = std::int64_t{position} + 1;
    const double r = rate * kRateScale;
    fraction = static_cast<double>(position) * r / tableSize;
    if (static_cast<double>(advanced) * r >= tableSize) {
      stepPosition = static_cast<std::int32_t>(advanced - truncToInt32((1.0 / r) * tableSize));
      fraction = static_cast<double>(stepPosition) * r / tableSize;
      advanceStep(count);
    } else {
      stepPosition = advanced <= INT32_MAX ? static_cast<std::int32_t>(advanced) : INT32_MAX;
    }
    // A step position left far beyond the step length (the walk stood at speed 0, or crept at
    // a tiny speed, with retrigger off, and the speed was then raised) would extrapolate the
    // crossfade to thousands of times full level for seconds. The weight stops at the next
    // step's waveform instead while the position comes down; in a normal walk it never
    // exceeds 1, so nothing else changes.
    if (fraction > 1.0) fraction = 1.0;
  } else {
    const double bpm = tempo.get();
    const double rate = sampleRate.get();
    if (isPositiveFinite(bpm) && isPositiveFinite(rate)) {
      const double beats = static_cast<double>(sampleCounter) * bpm / (rate * 60.0);
      const double division = divisionTable[tableEntry(speed.get() * 8.0, kDivisionCount)].beats;
      const std::int32_t hundredths = truncToInt32(beats * 100.0) % truncToInt32(division * 100.0);
      stepPosition = truncToInt32(static_cast<double>(hundredths) * tableSize / (division * 100.0));
      fraction = static_cast<double>(stepPosition % tableSize) / tableSize;
      const std::int32_t length = truncToInt32(division * 60.0 * rate / bpm);
      if (sampleCounter >= length) {
        sampleCounter -= length;
        advanceStep(count);
      }
    } else {
      // Without a usable tempo or rate there is no division to count: hold the step, its
      // waveform alone, and the counter until both are usable again.
      counting = false;
    }
  }

  if (pingPong.get() >= 0.5) {
    if (forward) {
      nextStep = currentStep + 1;
      if (nextStep == count) nextStep = currentStep - 1;
    } else {
      nextStep = currentStep == 0 ? 1 : currentStep - 1;
    }
  } else {
    nextStep = currentStep + 1;
    if (nextStep == count) nextStep = 0;
  }

  const double a = waveBank->lookup(steps[currentStep].get(), phase, kChoiceCount, false);
  const double b = waveBank->lookup(steps[nextStep].get(), phase, kChoiceCount, false);
  const double result = a * (1.0 - fraction) + b * fraction;
  if (counting) sampleCounter = saturatingIncrement(sampleCounter);
  return result;
}

inline void MorphPattern::advanceStep(std::int32_t count) {
  if (forward) {
    ++currentStep;
    if (pingPong.get() >= 0.5) {
      // The last step is entered already walking back, so each end plays once per turn.
      if (currentStep >= count - 1) {
        forward = false;
        currentStep = count - 1;
      }
    } else if (currentStep > count - 1) {
      currentStep = 0;
    }
  } else {
    --currentStep;
    if (currentStep <= 0) {
      forward = true;
      currentStep = 0;
    }
  }
}

}  // namespace ombrexa
