/*
 * Draws a random entry and a value scaled to its bounds, using the caller's generator, which the
 * constructor reseeds.
 */
#include "core/drift_list.h"

namespace ombrexa {

DriftList::DriftList(Random& generator, std::uint32_t seed) : random(generator) {
  random.seed(seed);
  entries.reserve(kCapacity);
}

void DriftList::add(std::int32_t parameterIndex, double low, double high) {
  entries.push_back({parameterIndex, low, high});
}

// Needs at least one entry, since the remainder divides by the size; only the fifth draw chooses.
DriftPick DriftList::pick() {
  int draw = 0;
  for (int i = 0; i < 5; ++i) draw = random.next();
  const DriftEntry& entry = entries[static_cast<std::size_t>(draw) % entries.size()];
  const double r = static_cast<double>(random.next());
  return {entry.parameterIndex, entry.low + (entry.high - entry.low) * r / 32768.0};
}

}  // namespace ombrexa
