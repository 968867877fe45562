// A setting one thread writes and another reads sample by sample. Relaxed order is enough: each
// value is written whole and no other memory is published through it, and on x86-64 a relaxed
// load or store is a plain move, so the audio thread pays nothing for it and never waits.
#pragma once

#include <atomic>

namespace ombrexa {

template <typename T>
class Relaxed {
 public:
  static_assert(std::atomic<T>::is_always_lock_free, "the audio thread must never take a lock");

  constexpr Relaxed(T initial = T{}) noexcept : value(initial) {}  // NOLINT: implicit on purpose
  Relaxed(const Relaxed&) = delete;
  Relaxed& operator=(const Relaxed&) = delete;

  // Any thread.
  T get() const noexcept { return value.load(std::memory_order_relaxed); }
  // Any thread.
  void set(T next) noexcept { value.store(next, std::memory_order_relaxed); }

 private:
  std::atomic<T> value;
};

}  // namespace ombrexa
