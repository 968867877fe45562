// Change by chance, at the end of a render call: the slow parameter drift and the patch
// randomizer. Neither tells the host; both go through the parameter path.
#include <algorithm>

#include "shell/kolvane.h"

namespace ombrexa {

namespace {

// The drift steps when the frames counted, modulo this, fall below kDriftWindow.
constexpr std::int32_t kDriftPeriod = 100000;
constexpr std::int32_t kDriftWindow = 50;
constexpr double kDriftStep = 0.1;  // a step moves less than half of this either way

// The parameters the drift moves, each drawn over 0..1.
constexpr std::int32_t kDriftParameters[] = {2,  50, 36, 84, 25, 73, 27, 75, 18,
                                             66, 23, 71, 24, 72, 38, 86, 39, 87};

}  // namespace

void Kolvane::fillDriftList() {
  for (std::int32_t index : kDriftParameters) driftList->add(index, 0.0, 1.0);
}

void Kolvane::driftStep(VstInt32 sampleFrames) {
  if (!driftEnabled.get()) return;
  // Only the count modulo the period matters, so the remainder is what is kept: the same steps
  // at the same blocks, and a counter that never overflows however long the drift runs.
  const std::int32_t c = static_cast<std::int32_t>(
      (static_cast<std::int64_t>(driftCounter) + sampleFrames) % kDriftPeriod);
  driftCounter = c;
  if (c >= kDriftWindow) return;
  const DriftPick pick = driftList->pick();
  const double p = static_cast<double>(getParameter(pick.parameterIndex));
  const double next = pick.value < 0.5 ? std::min(p + pick.value * kDriftStep, 1.0)
                                       : std::max(p - (pick.value - 0.5) * kDriftStep, 0.0);
  setParameter(pick.parameterIndex, static_cast<float>(next));
}

void Kolvane::randomizerStep() {
  const std::int32_t request = randomizeRequest.get();
  if (request == 0) return;
  std::int32_t first = 0;
  std::int32_t last = kParamCount - 1;
  std::int32_t skipFirst = -1;  // the pattern and its steps stay for one half
  std::int32_t skipLast = -1;
  if (request == 1) {
    last = kHalfParamCount - 1;
    skipFirst = kMoPat;
    skipLast = kMoSt8;
  } else if (request == 2) {
    first = kHalfParamCount;
    last = 2 * kHalfParamCount - 1;
    skipFirst = kHalfParamCount + kMoPat;
    skipLast = kHalfParamCount + kMoSt8;
  }
  if (request >= 1 && request <= 3) {
    for (std::int32_t i = first; i <= last; ++i) {
      if (i >= skipFirst && i <= skipLast) continue;
      applyParameter(i, static_cast<float>(static_cast<double>(random.next()) / 32768.0));
    }
  }
  randomizeRequest.set(0);
}

}  // namespace ombrexa
