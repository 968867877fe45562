// A gain curve between 0 and 1 in the stages delay, attack, decay, sustain and release, begun
// by a note-on and ended by a note-off; the same class shapes amplitude, filter cutoff and
// modulation depth.
#pragma once

#include <cstdint>
#include <string_view>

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
  static constexpr double kMinDelay = 0.001;
  static constexpr double kMinAttack = 0.025;
  static constexpr double kMinDecay = 0.025;
  static constexpr double kMinRelease = 0.01;
  // Seconds of each stage at setting 1.
  static constexpr double kDelayScale = 1.0;
  static constexpr double kAttackScale = 5.0;
  static constexpr double kDecayScale = 1.0;
  static constexpr double kReleaseScale = 5.0;
  // Samples over which a retrigger fades a sounding envelope to 0 before starting again.
  static constexpr std::int32_t kFadeSamples = 100;

  // UI thread.
  Envelope();

  // UI thread. A label naming the instance (at most 15 characters are kept).
  void setName(std::string_view text);
  const char* getName() const { return label; }

  // UI thread, while suspended. Lengths already computed stay until their stage is set again.
  void setSampleRate(double rate);
  // Parameter thread. On from 0.5; when off, process yields 1.0.
  void setActive(double x);
  // Parameter thread. Stage times; below the stage's minimum (NaN included) the minimum.
  void setDelay(double x);
  void setAttack(double x);
  void setDecay(double x);
  void setRelease(double x);
  // Parameter thread. The level held after the decay.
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
  void setStage(Stage& stage, double x, double minimum, double scale);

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
    case kDelay:
      if (settings.delayLength > walk.delayCounter) {
        walk.delayCounter = saturatingIncrement(walk.delayCounter);
      } else {
        walk.enter(kAttack);
      }
      break;
    case kAttack: {
      const double length = settings.attackLength;
      v = walk.attackCounter / length;
      walk.stageLevel = v;
      if (length > walk.attackCounter) {
        walk.attackCounter = saturatingIncrement(walk.attackCounter);
      } else {
        walk.enter(kDecay);
      }
      break;
    }
    case kDecay: {
      const double length = settings.decayLength;
      v = (settings.sustain - 1.0) * walk.decayCounter / length + 1.0;
      walk.stageLevel = v;
      if (length > walk.decayCounter) {
        walk.decayCounter = saturatingIncrement(walk.decayCounter);
      } else {
        walk.enter(kSustain);
      }
      break;
    }
    case kSustain:
      v = settings.sustain;
      walk.stageLevel = v;
      break;
    case kRelease: {
      const double length = settings.releaseLength;
      v = walk.stageLevel - (walk.releaseCounter / length) * walk.stageLevel;
      if (length > walk.releaseCounter) {
        walk.releaseCounter = saturatingIncrement(walk.releaseCounter);
      } else {
        walk.enter(kIdle);
        v = 0.0;
      }
      break;
    }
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
  const double upper = v > 1.0 ? 1.0 : v;
  walk.output = upper > 0.0 ? upper : 0.0;
  return walk.output;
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
