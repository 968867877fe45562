#include "engine/envelope.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "engine/safe_math.h"

namespace ombrexa {

Envelope::Envelope() {
  setDelay(0.0001);
  setAttack(0.01);
  setDecay(0.5);
  setRelease(0.5);
}

void Envelope::setName(std::string_view text) {
  const std::size_t length = text.size() < sizeof(label) - 1 ? text.size() : sizeof(label) - 1;
  std::memcpy(label, text.data(), length);
  label[length] = '\0';
}

void Envelope::setSampleRate(double rate) {
  if (!isPositiveFinite(rate)) return;
  sampleRate.set(rate);
  // The stage lengths follow the new rate at once. Kept as they were, a fresh instrument in a
  // 48 kHz host would play every time it was built with at 44.1 kHz lengths (8.8 % short) until
  // the setting was touched, and the same song would sound different after reloading it.
  for (auto [stage, timing] :
       {std::pair{&delay, kDelayTiming}, std::pair{&attack, kAttackTiming},
        std::pair{&decay, kDecayTiming}, std::pair{&releaseStage, kReleaseTiming}}) {
    stage->length.set(lengthOf(stage->time.get(), timing, rate));
  }
}

void Envelope::setActive(double x) { active.set(x); }

double Envelope::lengthOf(double time, const Timing& timing, double rate) {
  return std::pow(time, kTimeExponent) * timing.scale * rate;
}

void Envelope::setStage(Stage& stage, double x, const Timing& timing) {
  stage.value.set(x);
  const double time = x >= timing.minimum ? x : timing.minimum;
  stage.time.set(time);
  stage.length.set(lengthOf(time, timing, sampleRate.get()));
}

void Envelope::setDelay(double x) { setStage(delay, x, kDelayTiming); }
void Envelope::setAttack(double x) { setStage(attack, x, kAttackTiming); }
void Envelope::setDecay(double x) { setStage(decay, x, kDecayTiming); }
void Envelope::setRelease(double x) { setStage(releaseStage, x, kReleaseTiming); }
void Envelope::setSustain(double x) { sustain.set(x); }

void Envelope::trigger() {
  switch (walk.state) {
    case kIdle: walk.enter(kDelay); break;
    case kRetriggerFade: break;
    default:
      // Fade out from where the sound is rather than jump to zero.
      walk.fadeStep = walk.output / kFadeSamples;
      walk.fadeCounter = 0;
      walk.enter(kRetriggerFade);
      break;
  }
}

void Envelope::release() {
  switch (walk.state) {
    case kIdle:
    case kRelease: break;
    case kDelay:
      // Released before it was heard: silent and finished at once.
      walk.output = 0.0;
      walk.enter(kIdle);
      break;
    default: walk.enter(kRelease); break;
  }
}

double Envelope::getStageValue(std::int32_t k) const {
  switch (k) {
    case 0: return delay.value.get();
    case 1: return attack.value.get();
    case 2: return decay.value.get();
    case 3: return sustain.get();
    case 4: return releaseStage.value.get();
    default: return 0.0;
  }
}

}  // namespace ombrexa
