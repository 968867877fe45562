// A gain curve between 0 and 1 in the stages delay, attack, decay, sustain and release, begun
// by a note-on and ended by a note-off; the same class shapes amplitude, filter cutoff and
// modulation depth.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "engine/lanes.h"
#include "engine/relaxed.h"
#include "engine/safe_math.h"

namespace ombrexa {

class Envelope {
 public:
  enum State : std::int32_t {
    kIdle = 0,
    kDelay = 1,
    kAttack = 2,
    kDecay = 3,
    kSustain = 4,
    kRelease = 5,
    kRetriggerFade = 6,
  };
  // Stage length in samples = time^kTimeExponent * scale * sample rate: fine control of short
  // times, about the square of the setting.
  static constexpr double kTimeExponent = 1.95716;
  // A timed stage's shortest time (what a setting below it gives) and its seconds at setting 1.
  struct Timing {
    double minimum;
    double scale;
  };
  static constexpr Timing kDelayTiming{0.001, 1.0};
  static constexpr Timing kAttackTiming{0.025, 5.0};
  static constexpr Timing kDecayTiming{0.025, 1.0};
  static constexpr Timing kReleaseTiming{0.01, 5.0};
  // Samples over which a retrigger fades a sounding envelope to 0 before starting again.
  static constexpr std::int32_t kFadeSamples = 100;

  // UI thread.
  Envelope();

  // UI thread. A label naming the instance (at most 15 characters are kept).
  void setName(std::string_view text);
  const char* getName() const { return label; }

  // UI thread, while suspended. Lengths already computed stay until their stage is set again.
  void setSampleRate(double rate);
  // Any thread. On from 0.5; when off, process yields 1.0.
  void setActive(double x);
  // Any thread. Stage times; below the stage's minimum (NaN included) the minimum.
  void setDelay(double x);
  void setAttack(double x);
  void setDecay(double x);
  void setRelease(double x);
  // Any thread. The level held after the decay.
  void setSustain(double x);

  // The settings a stage step reads, taken once so that a loop over many samples reads no
  // atomic: a change made during the loop takes effect at the next snapshot.
  struct Settings {
    bool bypassed = false;  // process yields 1.0
    double delayLength = 0.0;
    double attackLength = 0.0;
    double decayLength = 0.0;
    double sustain = 0.0;
    double releaseLength = 0.0;
  };
  // The stage machine, advanced only by the audio thread.
  struct Walk {
    std::int32_t delayCounter = 0;
    std::int32_t attackCounter = 0;
    std::int32_t decayCounter = 0;
    std::int32_t releaseCounter = 0;
    std::int32_t fadeCounter = 0;
    std::int32_t state = kIdle;
    // Level last produced by attack, decay or sustain; a release falls from here.
    double stageLevel = 0.0;
    double output = 0.0;
    double fadeStep = 0.0;

    void enter(State next) {
      delayCounter = 0;
      attackCounter = 0;
      decayCounter = 0;
      releaseCounter = 0;
      state = next;
    }
  };

  // Audio thread, at note-on: from idle into the delay; from a sounding stage through a
  // 100-sample fade to the delay.
  void trigger();
  // Audio thread, at note-off.
  void release();
  // Audio thread. One sample in 0..1.
  inline double process() { return step(settings(), walk); }
  // Audio thread. `count` samples whose values nobody reads. An idle envelope stays idle with
  // output 0 until its next trigger, and an inactive one changes nothing: both are skipped.
  inline void advance(std::int32_t count);
  // Audio thread. The current settings.
  inline Settings settings() const;
  // Audio thread. One sample of `walk` under `settings`: process is this step.
  static inline double step(const Settings& settings, Walk& walk);
  // Audio thread. `count` steps into out, the same values the steps answer one by one; a
  // bypassed envelope and the stages that hold one value (sustain, idle) are filled from a
  // single step. Answers the first sample after whose step the walk is idle, or count.
  static inline std::int32_t run(const Settings& settings, Walk& walk, double* out,
                                 std::int32_t count);
  // What a row of values that only run writes holds from its last run: `value` on frames
  // [from, to) (to 0: nothing known).
  struct Held {
    double value = 0.0;
    std::int32_t from = 0;
    std::int32_t to = 0;
  };
  // Audio thread. run into a row that `held` describes, kept up to date: a held value the row
  // already has over the frames is not written again (a sustaining envelope costs one step
  // per chunk). The row's values afterwards are those run gives.
  static inline std::int32_t run(const Settings& settings, Walk& walk, double* out,
                                 std::int32_t count, Held& held);

 private:
  using Pair = lanes::Lanes2;
  static inline std::int32_t runHeld(const Settings& settings, Walk& walk, double* out,
                                     std::int32_t count, Held* held);

  // A stage that ramps over its length (delay, attack, decay, release), as the step and run
  // read it: the length, the term its level takes besides the counter (the sustain level of
  // the decay, the level a release falls from), the walk's counter of it, and the stage the
  // walk enters once the counter reaches the length.
  struct Ramp {
    double length;
    double term;
    std::int32_t* counter;
    State next;
  };
  template <State kStage>
  [[gnu::always_inline]] static Ramp rampOf(const Settings& settings, Walk& walk) {
    if constexpr (kStage == kDelay) {
      return {settings.delayLength, 0.0, &walk.delayCounter, kAttack};
    } else if constexpr (kStage == kAttack) {
      return {settings.attackLength, 0.0, &walk.attackCounter, kDecay};
    } else if constexpr (kStage == kDecay) {
      return {settings.decayLength, settings.sustain, &walk.decayCounter, kSustain};
    } else {
      static_assert(kStage == kRelease);
      return {settings.releaseLength, walk.stageLevel, &walk.releaseCounter, kIdle};
    }
  }
  // The ramp's level at a counter (a whole number as a double, or a Pair of them in vector
  // lanes, each lane doing what the double does): silent through the delay, rising to 1 over
  // the attack, falling to the sustain level over the decay and from its start to 0 over the
  // release. One formula each for the step and for run's stretches.
  template <State kStage, typename T>
  static T rampLevel(double length, double term, T counter) {
    if constexpr (kStage == kDelay) {
      return T{};
    } else if constexpr (kStage == kAttack) {
      return counter / length;
    } else if constexpr (kStage == kDecay) {
      return (term - 1.0) * counter / length + 1.0;
    } else {
      return term - (counter / length) * term;
    }
  }
  // Attack and decay leave their level as the one a release falls from.
  static constexpr bool keepsLevel(State stage) { return stage == kAttack || stage == kDecay; }
  // The output's limits.
  template <typename T>
  static T limit(T v) {
    const T upper = v > 1.0 ? T{} + 1.0 : v;
    return upper > 0.0 ? upper : T{};
  }
  // The step within a ramp, before the output's limits: the level at the counter, then the
  // counter one further, or the next stage once it has reached the length (where a release
  // ends, the answer is 0).
  template <State kStage>
  [[gnu::always_inline]] static double stepRamp(const Settings& settings, Walk& walk) {
    const Ramp ramp = rampOf<kStage>(settings, walk);
    std::int32_t& counter = *ramp.counter;
    double v = rampLevel<kStage>(ramp.length, ramp.term, static_cast<double>(counter));
    if constexpr (keepsLevel(kStage)) walk.stageLevel = v;
    if (ramp.length > counter) {
      counter = saturatingIncrement(counter);
    } else {
      walk.enter(ramp.next);
      if (ramp.next == kIdle) v = 0.0;
    }
    return v;
  }
  // A stretch of a ramp: the samples, at most `room`, before its counter reaches its length,
  // each filled with the limited level at its counter; the walk's output and the counter as
  // the last of them leaves them, and the stage level where the ramp keeps it. The stretch's
  // length.
  template <State kStage>
  [[gnu::always_inline]] static std::int32_t runRamp(const Settings& settings, Walk& walk,
                                                     double* out, std::int32_t room) {
    const Ramp ramp = rampOf<kStage>(settings, walk);
    const std::int32_t c = *ramp.counter;
    const std::int32_t k = stretch(ramp.length, c, room);
    const double length = ramp.length;
    const double term = ramp.term;
    fillStretch(out, k, c,
                [length, term](auto n) { return limit(rampLevel<kStage>(length, term, n)); });
    if (k > 0) {
      if constexpr (keepsLevel(kStage)) {
        walk.stageLevel = rampLevel<kStage>(length, term, static_cast<double>(c + k - 1));
      }
      walk.output = out[k - 1];
      *ramp.counter = c + k;
    }
    return k;
  }
  // out[j] = level(counter + j) for j < k, two at a time; level takes a double or a Pair.
  template <typename Level>
  static void fillStretch(double* out, std::int32_t k, std::int32_t counter, Level level) {
    const double first = static_cast<double>(counter);
    Pair counters = {first, first + 1.0};
    std::int32_t j = 0;
    for (; j + 2 <= k; j += 2) {
      const Pair v = level(counters);
      std::memcpy(out + j, &v, sizeof v);
      counters += 2.0;
    }
    if (j < k) out[j] = level(static_cast<double>(counter + j));
  }
  // out[j] = value for j < n, two at a time.
  // fillHeld of frames [from, count), skipped where `known` (what the row held before this
  // run) says the row holds the value there; `held` (if any) then describes the row.
  static void fillHeld(double* out, std::int32_t from, std::int32_t count, double value,
                       const Held& known, Held* held) {
    if (held != nullptr) {
      *held = {value, from, count};
      if (std::bit_cast<std::uint64_t>(known.value) == std::bit_cast<std::uint64_t>(value) &&
          known.from <= from && known.to >= count) {
        // Frames before `from` this run may have written; from `from` on the row holds the
        // value up to where it did before.
        held->to = known.to;
        return;
      }
    }
    fillHeld(out + from, count - from, value);
  }
  static void fillHeld(double* out, std::int32_t n, double value) {
    const Pair v = {value, value};
    std::int32_t j = 0;
    for (; j + 2 <= n; j += 2) std::memcpy(out + j, &v, sizeof v);
    if (j < n) out[j] = value;
  }
  // How many samples from `counter` on, at most `room`, keep length > counter with a counter
  // that can still count up: on each the step only increments it. NaN gives none. For a whole
  // n, n < length exactly when n < ceil(length).
  static std::int32_t stretch(double length, std::int32_t counter, std::int32_t room) {
    if (!(length > counter)) return 0;
    const double bound = length < 2147483647.0 ? std::ceil(length) : 2147483647.0;
    const std::int64_t k = static_cast<std::int64_t>(bound) - counter;
    return static_cast<std::int32_t>(k < room ? k : room);
  }

 public:
  // Audio thread: the stage machine, for a loop that keeps it in registers over a chunk.
  Walk& getWalk() { return walk; }

  // Audio thread (the render loop frees a voice on idle).
  std::int32_t getState() const { return walk.state; }
  // Any thread.
  double getActive() const { return active.get(); }
  // Any thread. 0 delay, 1 attack, 2 decay value, 3 sustain, 4 release value; others 0.
  double getStageValue(std::int32_t k) const;
  // Audio thread (and tests). The last output.
  double getOutput() const { return walk.output; }

 private:
  struct Stage {
    Relaxed<double> value;
    Relaxed<double> time;
    Relaxed<double> length;
  };
  void setStage(Stage& stage, double x, const Timing& timing);
  // A stage's length in samples for its time.
  static double lengthOf(double time, const Timing& timing, double rate);

  char label[16] = {};
  Relaxed<double> sampleRate{44100.0};
  Relaxed<double> active{1.0};
  Stage delay;
  Stage attack;
  Stage decay;
  Relaxed<double> sustain{1.0};
  Stage releaseStage;

  // Audio thread only.
  Walk walk;
};

inline Envelope::Settings Envelope::settings() const {
  Settings s;
  s.bypassed = active.get() < 0.5;
  s.delayLength = delay.length.get();
  s.attackLength = attack.length.get();
  s.decayLength = decay.length.get();
  s.sustain = sustain.get();
  s.releaseLength = releaseStage.length.get();
  return s;
}

// The per-sample step lives here so that the render loop inlines it.
inline double Envelope::step(const Settings& settings, Walk& walk) {
  if (settings.bypassed) return 1.0;

  double v = 0.0;
  switch (walk.state) {
    case kDelay: v = stepRamp<kDelay>(settings, walk); break;
    case kAttack: v = stepRamp<kAttack>(settings, walk); break;
    case kDecay: v = stepRamp<kDecay>(settings, walk); break;
    case kSustain:
      v = settings.sustain;
      walk.stageLevel = v;
      break;
    case kRelease: v = stepRamp<kRelease>(settings, walk); break;
    case kRetriggerFade:
      v = walk.output - walk.fadeStep;
      if (walk.fadeCounter < kFadeSamples) {
        ++walk.fadeCounter;
      } else {
        walk.enter(kDelay);
        v = 0.0;
      }
      break;
    default: break;
  }

  // Written so that a NaN (only reachable through NaN settings) yields 0, never NaN.
  walk.output = limit(v);
  return walk.output;
}

inline std::int32_t Envelope::run(const Settings& settings, Walk& walk, double* out,
                                  std::int32_t count) {
  return runHeld(settings, walk, out, count, nullptr);
}

inline std::int32_t Envelope::run(const Settings& settings, Walk& walk, double* out,
                                  std::int32_t count, Held& held) {
  return runHeld(settings, walk, out, count, &held);
}

inline std::int32_t Envelope::runHeld(const Settings& settings, Walk& walk, double* out,
                                      std::int32_t count, Held* held) {
  // Whatever ends this run other than a held value leaves the row unknown.
  Held known;
  if (held != nullptr) {
    known = *held;
    held->to = 0;
  }
  if (settings.bypassed) {
    // The step leaves the walk alone: an idle one stays idle from the first sample.
    fillHeld(out, 0, count, 1.0, known, held);
    return walk.state == kIdle ? 0 : count;
  }
  std::int32_t i = 0;
  while (i < count) {
    // A stretch of samples within the stage, each what the step would give, then one step
    // that may change the stage.
    std::int32_t k = 0;
    switch (walk.state) {
      case kIdle:
      case kSustain: {
        // Neither stage changes the walk after its first step, nor leaves by itself.
        const bool idle = walk.state == kIdle;
        const double value = step(settings, walk);
        fillHeld(out, i, count, value, known, held);
        return idle ? i : count;
      }
      case kDelay: k = runRamp<kDelay>(settings, walk, out + i, count - i); break;
      case kAttack: k = runRamp<kAttack>(settings, walk, out + i, count - i); break;
      case kDecay: k = runRamp<kDecay>(settings, walk, out + i, count - i); break;
      case kRelease: k = runRamp<kRelease>(settings, walk, out + i, count - i); break;
      default: break;
    }
    i += k;
    if (i == count) break;
    out[i] = step(settings, walk);
    if (walk.state == kIdle) {
      // Idle steps from here on answer 0 and keep the walk as the last step left it.
      for (std::int32_t j = i + 1; j < count; ++j) out[j] = step(settings, walk);
      return i;
    }
    ++i;
  }
  return count;
}

inline void Envelope::advance(std::int32_t count) {
  // Idle means output 0 already: every way into idle leaves it there. A NaN activity, which
  // process treats as on, stops this loop as the per-sample check always did.
  // The step's own bypass test: a NaN setting runs the envelope here as it does there.
  if (count <= 0 || walk.state == kIdle || active.get() < 0.5) return;
  const Settings s = settings();
  Walk w = walk;
  for (std::int32_t i = 0; i < count && w.state != kIdle; ++i) step(s, w);
  walk = w;
}

}  // namespace ombrexa
