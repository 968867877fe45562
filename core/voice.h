// One of the eight voices: two oscillator halves, each with its own chain of engine objects
// (morph pattern, oscillator, amplitude envelope, modulation unit, filter, filter envelope).
// The chunk kernels run all sixteen halves side by side in lanes; laneOf is the one place that
// says which lane a half occupies.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "core/voice_allocator.h"
#include "engine/envelope.h"
#include "engine/filter.h"
#include "engine/mod_unit.h"
#include "engine/morph_pattern.h"
#include "engine/vco.h"

namespace ombrexa {

constexpr std::int32_t kHalfCount = 2;

// The engine objects of one half. The oscillator reads the morph pattern beside it; every
// object reads the shared wave bank.
struct VoiceHalf {
  std::unique_ptr<MorphPattern> morph;
  std::unique_ptr<Vco> vco;
  std::unique_ptr<Envelope> ampEnv;
  std::unique_ptr<ModUnit> modUnit;
  std::unique_ptr<Filter> filter;
  std::unique_ptr<Envelope> filterEnv;

  // Deleted in the order the objects were built.
  void reset() {
    morph.reset();
    vco.reset();
    ampEnv.reset();
    modUnit.reset();
    filter.reset();
    filterEnv.reset();
  }
};

// The plain settings a half's objects run under, the same in every voice: taken once from
// voice 0's objects after they have taken the store's values (each object's own settings()
// forms them), then used by prepareVoice for all eight voices. Only the note (the oscillator's
// settings) and the velocity (the filter's velocityCutoff) are the voice's own.
struct HalfSettings {
  Envelope::Settings ampEnv;
  Envelope::Settings filterEnv;
  Envelope::Settings modEnv;
  MorphPattern::Settings morph;
  ModUnit::Settings modUnit;
  double modScale = 0.0;
  // velocityCutoff is voice 0's; prepareVoice forms each voice's from velocityAmount.
  Filter::Settings filter;
  double velocityAmount = 0.0;
  // The cutoff setting as Filter::getCutoff answers it, raised to its lowest.
  double cutoff = 0.0;
  double level = 0.0;
};

struct Voice {
  std::array<VoiceHalf, kHalfCount> halves;

  VoiceHalf& operator[](std::int32_t half) { return halves[static_cast<std::size_t>(half)]; }
  const VoiceHalf& operator[](std::int32_t half) const {
    return halves[static_cast<std::size_t>(half)];
  }
};

// Half h of voice v sits in lane v + 8h of the chunk kernels: the first halves of all voices
// in lanes 0..7, the second halves in 8..15. Every voice plays the same program, so a group
// of neighbouring lanes holds the same half's settings on each of its lanes, and the kernels'
// loops for lanes that all take the same branches serve any sound, not only sounds whose two
// halves happen to agree.
constexpr std::int32_t kLaneCount = kHalfCount * kVoiceCount;
constexpr std::int32_t laneOf(std::int32_t voice, std::int32_t half) {
  return voice + kVoiceCount * half;
}
// The number a half is known by outside the kernels (its envelopes' names, the accessors of
// tests and tools): 2v + h, whichever lane it runs in.
constexpr std::int32_t slotOf(std::int32_t voice, std::int32_t half) { return 2 * voice + half; }
constexpr std::int32_t voiceOfSlot(std::int32_t slot) { return slot / 2; }
constexpr std::int32_t halfOfSlot(std::int32_t slot) { return slot % 2; }

}  // namespace ombrexa
