#include "core/shared_wave_bank.h"

#include <mutex>

#include "platform/resources.h"

namespace ombrexa {

namespace {

std::span<const std::uint8_t> wavetableResource(int id) {
  return platform::findResource("RAW", id);
}

}  // namespace

std::shared_ptr<const WaveBank> sharedWaveBank(std::uint32_t seed) {
  // Only a weak reference is kept here, so the bank goes with the last instrument that holds it
  // and a process that ends with no instrument alive has nothing of it left.
  static std::mutex mutex;
  static std::weak_ptr<const WaveBank> current;
  const std::lock_guard<std::mutex> lock(mutex);
  if (std::shared_ptr<const WaveBank> bank = current.lock()) return bank;
  // Not make_shared: that would put the bank in the control block's allocation, which the weak
  // reference keeps alive after the last instrument is gone.
  std::shared_ptr<const WaveBank> bank(new WaveBank(wavetableResource, seed));
  current = bank;
  return bank;
}

}  // namespace ombrexa
