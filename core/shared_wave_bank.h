// The one wave bank every instrument alive in the process reads. The bank is immutable after
// construction, so instruments share it instead of each building their own: only the first
// instance pays for building it, and the shapes and the wavetables' descriptors exist once.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/wave_bank.h"

namespace ombrexa {

// UI thread (never the audio thread); safe from several UI threads at once.
// The bank already shared by the instruments alive, or, when there is none, a new one built
// from the module's "RAW" resources with its noise seeded by `seed`. The bank lives as long as
// any holder of the answer; once the last is gone the next call builds a fresh one.
std::shared_ptr<const WaveBank> sharedWaveBank(std::uint32_t seed);

}  // namespace ombrexa
