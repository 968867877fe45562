// The waveform source of one oscillator half of one voice: a pattern of up to eight shape
// choices that the half walks through, crossfading linearly from each step's waveform to the
// next, at a free rate or locked to the host tempo, in a loop or back and forth.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "engine/random.h"
#include "engine/relaxed.h"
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
  double sample(double phase);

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
  void carryOutRequests();
  void recountSteps();
  void advanceStep(std::int32_t count);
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

}  // namespace ombrexa
