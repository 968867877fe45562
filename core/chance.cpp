// Change by chance, at the end of a render call: the slow parameter drift and the patch
// randomizer. Both go through the parameter path. The drift never tells the host; what a
// randomization changed is left for the editor to tell it, from the UI thread.
#include <algorithm>

#include "core/instrument_core.h"

namespace ombrexa {

namespace {

// The drift steps when the frames counted, modulo this, fall below kDriftWindow.
constexpr std::int32_t kDriftPeriod = 100000;
constexpr std::int32_t kDriftWindow = 50;
constexpr double kDriftStep = 0.1;  // a step moves less than half of this either way

}  // namespace

void InstrumentCore::fillDriftList() {
  // Rank by rank, the first half's parameter before the second's.
  for (std::int32_t rank = 1; rank <= kDriftRanks; ++rank) {
    for (std::int32_t k = 0; k < kHalfParamCount; ++k) {
      if (kHalfParams[static_cast<std::size_t>(k)].driftRank != rank) continue;
      for (std::int32_t h = 0; h < kHalfCount; ++h) {
        driftList->add(kHalfParamCount * h + k, kDriftLow, kDriftHigh);
      }
    }
  }
}

void InstrumentCore::driftStep(std::int32_t sampleFrames) {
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

void InstrumentCore::randomizerStep() {
  const std::int32_t request = randomizeRequest.get();
  if (request == 0) return;
  // 1 and 2 draw one half's parameters, keeping those the table marks (its pattern and
  // steps); 3 draws every parameter.
  const bool oneHalf = request == 1 || request == 2;
  const std::int32_t first = request == 2 ? kHalfParamCount : 0;
  const std::int32_t last = oneHalf ? first + kHalfParamCount - 1 : kParamCount - 1;
  if (request >= 1 && request <= 3) {
    const auto skipped = [oneHalf](std::int32_t i) {
      return oneHalf && (paramInfo(i).flags & kKeptByHalfRandomize) != 0;
    };
    for (std::int32_t i = first; i <= last; ++i) {
      randomizedFrom[i] = record.storedValues[storedSlot(i)].get();
    }
    for (std::int32_t i = first; i <= last; ++i) {
      if (skipped(i)) continue;
      applyParameter(i, static_cast<float>(static_cast<double>(random.next()) / 32768.0));
    }
    // Compared once all are applied: a step cascade may have moved a step drawn before.
    std::array<std::uint64_t, kRandomizedWords> changed{};
    for (std::int32_t i = first; i <= last; ++i) {
      if (skipped(i) || record.storedValues[storedSlot(i)].get() == randomizedFrom[i]) continue;
      changed[static_cast<std::size_t>(i) / 64] |= std::uint64_t{1} << (i % 64);
    }
    for (std::size_t word = 0; word < kRandomizedWords; ++word) {
      if (changed[word] != 0)
        randomizedBits[word].fetch_or(changed[word], std::memory_order_relaxed);
    }
    randomizedCount.fetch_add(1, std::memory_order_release);
  }
  randomizeRequest.set(0);
}

std::bitset<kParamCount> InstrumentCore::takeRandomized() {
  std::bitset<kParamCount> taken;
  const std::uint32_t count = randomizedCount.load(std::memory_order_acquire);
  if (count == randomizedSeen) return taken;
  randomizedSeen = count;
  for (std::size_t word = 0; word < kRandomizedWords; ++word) {
    const std::uint64_t bits = randomizedBits[word].exchange(0, std::memory_order_relaxed);
    for (std::size_t bit = 0; bit < 64; ++bit) {
      const std::size_t index = word * 64 + bit;
      if (index < taken.size() && (bits & (std::uint64_t{1} << bit)) != 0) taken.set(index);
    }
  }
  return taken;
}

}  // namespace ombrexa
