// The parameters the slow drift may move, each with the range its random value is drawn from.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/random.h"

namespace ombrexa {

struct DriftEntry {
  std::int32_t parameterIndex;
  double low;
  double high;
};

struct DriftPick {
  std::int32_t parameterIndex;
  double value;
};

class DriftList {
 public:
  static constexpr std::size_t kCapacity = 18;

  // UI thread. An empty list; seeds the generator with `seed` (the current time).
  DriftList(Random& generator, std::uint32_t seed);

  // UI thread, at construction only: the list never grows while audio runs.
  void add(std::int32_t parameterIndex, double low, double high);

  // Audio thread. Keeps the fifth of five draws to choose the entry, then draws its value in
  // [low, high). The list must not be empty.
  DriftPick pick();

  std::size_t size() const { return entries.size(); }
  const DriftEntry& at(std::size_t position) const { return entries[position]; }

 private:
  Random& random;
  std::vector<DriftEntry> entries;
};

}  // namespace ombrexa
