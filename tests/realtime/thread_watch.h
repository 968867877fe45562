// Counts what a thread must never do on the audio path: allocate or free memory, take a lock,
// wait or sleep. Include it in exactly one source file of a test program: it replaces
// malloc and its relatives, every form of operator new and delete, and the pthread lock, wait
// and sleep calls in the program itself. A plug-in loaded with dlopen resolves those names to
// the program's definitions first (the program is first in the global lookup scope and
// exports them), and libstdc++'s operator new calls malloc, so every allocation the plug-in
// makes passes through here. Only calls on a thread inside a WatchScope are counted.
//
// Under AddressSanitizer or ThreadSanitizer the sanitizer owns the allocator; there the
// allocations are counted through the sanitizer's allocation hooks instead. ThreadSanitizer
// also owns the pthread calls, so under it locks and waits are not counted.
#pragma once

#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define OMBREXA_WATCH_SANITIZER_ALLOCATOR 1
// The sanitizer runtimes export this hook; GCC does not ship the header that declares it.
extern "C" int __sanitizer_install_malloc_and_free_hooks(
    void (*onAllocate)(const volatile void* ptr, std::size_t size),
    void (*onFree)(const volatile void* ptr));
#endif
#if !defined(__SANITIZE_THREAD__)
#define OMBREXA_WATCH_LOCKS 1
#endif

namespace ombrexa::testing::watch {

struct Counts {
  long allocations = 0;
  long deallocations = 0;
  long locks = 0;
  long waits = 0;  // sleeps, yields, joins and condition waits
};

// Whether the calling thread is watched. Constant-initialized thread-local data of the program
// itself is reached without any call, so reading it inside malloc is safe.
inline thread_local bool watched = false;

inline std::atomic<long> allocations{0};
inline std::atomic<long> deallocations{0};
inline std::atomic<long> locks{0};
inline std::atomic<long> waits{0};

inline void note(std::atomic<long>& counter) {
  if (watched) counter.fetch_add(1, std::memory_order_relaxed);
}

inline Counts counts() {
  return {allocations.load(), deallocations.load(), locks.load(), waits.load()};
}

inline constexpr bool kCountsLocks =
#if defined(OMBREXA_WATCH_LOCKS)
    true;
#else
    false;
#endif

// Counts on the calling thread while it lives.
class WatchScope {
 public:
  WatchScope() { watched = true; }
  ~WatchScope() { watched = false; }
  WatchScope(const WatchScope&) = delete;
  WatchScope& operator=(const WatchScope&) = delete;
};

// Looks up the C library's definition behind one of ours once; later calls read the pointer.
template <typename Function>
Function next(std::atomic<void*>& slot, const char* name, const char* version = nullptr) {
  void* function = slot.load(std::memory_order_acquire);
  if (function == nullptr) {
    function = version != nullptr ? dlvsym(RTLD_NEXT, name, version) : dlsym(RTLD_NEXT, name);
    if (function == nullptr) std::abort();
    slot.store(function, std::memory_order_release);
  }
  return reinterpret_cast<Function>(function);
}

}  // namespace ombrexa::testing::watch

#define OMBREXA_WATCH_EXPORT extern "C" __attribute__((visibility("default")))

#if defined(OMBREXA_WATCH_SANITIZER_ALLOCATOR)

namespace ombrexa::testing::watch {
namespace {
void onAllocate(const volatile void* /*ptr*/, std::size_t /*size*/) { note(allocations); }
void onFree(const volatile void* /*ptr*/) { note(deallocations); }
[[maybe_unused]] const int hooksInstalled =
    __sanitizer_install_malloc_and_free_hooks(onAllocate, onFree);
}  // namespace
}  // namespace ombrexa::testing::watch

#else

// glibc's own allocator under its exported internal names: ours count and hand over to it.
extern "C" {
void* __libc_malloc(std::size_t size);
void __libc_free(void* ptr);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* ptr, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void* __libc_valloc(std::size_t size);
}

OMBREXA_WATCH_EXPORT void* malloc(std::size_t size) noexcept {
  ombrexa::testing::watch::note(ombrexa::testing::watch::allocations);
  return __libc_malloc(size);
}
OMBREXA_WATCH_EXPORT void free(void* ptr) noexcept {
  if (ptr != nullptr) ombrexa::testing::watch::note(ombrexa::testing::watch::deallocations);
  __libc_free(ptr);
}
OMBREXA_WATCH_EXPORT void* calloc(std::size_t count, std::size_t size) noexcept {
  ombrexa::testing::watch::note(ombrexa::testing::watch::allocations);
  return __libc_calloc(count, size);
}
OMBREXA_WATCH_EXPORT void* realloc(void* ptr, std::size_t size) noexcept {
  ombrexa::testing::watch::note(ombrexa::testing::watch::allocations);
  return __libc_realloc(ptr, size);
}
OMBREXA_WATCH_EXPORT void* memalign(std::size_t alignment, std::size_t size) noexcept {
  ombrexa::testing::watch::note(ombrexa::testing::watch::allocations);
  return __libc_memalign(alignment, size);
}
OMBREXA_WATCH_EXPORT void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
  ombrexa::testing::watch::note(ombrexa::testing::watch::allocations);
  return __libc_memalign(alignment, size);
}
OMBREXA_WATCH_EXPORT void* valloc(std::size_t size) noexcept {
  ombrexa::testing::watch::note(ombrexa::testing::watch::allocations);
  return __libc_valloc(size);
}
OMBREXA_WATCH_EXPORT int posix_memalign(void** out, std::size_t alignment,
                                        std::size_t size) noexcept {
  ombrexa::testing::watch::note(ombrexa::testing::watch::allocations);
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* ptr = __libc_memalign(alignment, size);
  if (ptr == nullptr) return ENOMEM;
  *out = ptr;
  return 0;
}

namespace ombrexa::testing::watch {
inline void* allocate(std::size_t size, std::size_t alignment = 0) {
  note(allocations);
  if (size == 0) size = 1;
  void* ptr = alignment > alignof(std::max_align_t) ? __libc_memalign(alignment, size)
                                                    : __libc_malloc(size);
  return ptr;
}
inline void release(void* ptr) {
  if (ptr != nullptr) note(deallocations);
  __libc_free(ptr);
}
inline void* allocateOrThrow(std::size_t size, std::size_t alignment = 0) {
  void* ptr = allocate(size, alignment);
  if (ptr == nullptr) throw std::bad_alloc();
  return ptr;
}
}  // namespace ombrexa::testing::watch

// Every replaceable form of operator new and delete.
void* operator new(std::size_t size) { return ombrexa::testing::watch::allocateOrThrow(size); }
void* operator new[](std::size_t size) { return ombrexa::testing::watch::allocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return ombrexa::testing::watch::allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return ombrexa::testing::watch::allocate(size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return ombrexa::testing::watch::allocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return ombrexa::testing::watch::allocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return ombrexa::testing::watch::allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return ombrexa::testing::watch::allocate(size, static_cast<std::size_t>(alignment));
}
void operator delete(void* ptr) noexcept { ombrexa::testing::watch::release(ptr); }
void operator delete[](void* ptr) noexcept { ombrexa::testing::watch::release(ptr); }
void operator delete(void* ptr, std::size_t) noexcept { ombrexa::testing::watch::release(ptr); }
void operator delete[](void* ptr, std::size_t) noexcept { ombrexa::testing::watch::release(ptr); }
void operator delete(void* ptr, const std::nothrow_t&) noexcept {
  ombrexa::testing::watch::release(ptr);
}
void operator delete[](void* ptr, const std::nothrow_t&) noexcept {
  ombrexa::testing::watch::release(ptr);
}
void operator delete(void* ptr, std::align_val_t) noexcept {
  ombrexa::testing::watch::release(ptr);
}
void operator delete[](void* ptr, std::align_val_t) noexcept {
  ombrexa::testing::watch::release(ptr);
}
void operator delete(void* ptr, std::size_t, std::align_val_t) noexcept {
  ombrexa::testing::watch::release(ptr);
}
void operator delete[](void* ptr, std::size_t, std::align_val_t) noexcept {
  ombrexa::testing::watch::release(ptr);
}
void operator delete(void* ptr, std::align_val_t, const std::nothrow_t&) noexcept {
  ombrexa::testing::watch::release(ptr);
}
void operator delete[](void* ptr, std::align_val_t, const std::nothrow_t&) noexcept {
  ombrexa::testing::watch::release(ptr);
}

#endif  // OMBREXA_WATCH_SANITIZER_ALLOCATOR

#if defined(OMBREXA_WATCH_LOCKS)

// The lock, wait and sleep calls: count, then call the C library's own. std::mutex,
// std::shared_mutex and std::condition_variable come down to these. `except` repeats the C
// library's declaration: noexcept, or nothing for the calls that are cancellation points.
#define OMBREXA_WATCH_FORWARD(counter, except, ret, name, version, params, args)    \
  OMBREXA_WATCH_EXPORT ret name params except {                                     \
    static std::atomic<void*> slot{nullptr};                                        \
    ombrexa::testing::watch::note(ombrexa::testing::watch::counter);                \
    return ombrexa::testing::watch::next<ret(*) params>(slot, #name, version) args; \
  }

#define OMBREXA_WATCH_NOTHROW noexcept
#define OMBREXA_WATCH_MAYTHROW

// clang-format off
OMBREXA_WATCH_FORWARD(locks, OMBREXA_WATCH_NOTHROW, int, pthread_mutex_lock, nullptr,
                      (pthread_mutex_t * m), (m))
OMBREXA_WATCH_FORWARD(locks, OMBREXA_WATCH_NOTHROW, int, pthread_mutex_trylock, nullptr,
                      (pthread_mutex_t * m), (m))
OMBREXA_WATCH_FORWARD(locks, OMBREXA_WATCH_NOTHROW, int, pthread_mutex_timedlock, nullptr,
                      (pthread_mutex_t * m, const struct timespec* t), (m, t))
OMBREXA_WATCH_FORWARD(locks, OMBREXA_WATCH_NOTHROW, int, pthread_rwlock_rdlock, nullptr,
                      (pthread_rwlock_t * l), (l))
OMBREXA_WATCH_FORWARD(locks, OMBREXA_WATCH_NOTHROW, int, pthread_rwlock_wrlock, nullptr,
                      (pthread_rwlock_t * l), (l))
OMBREXA_WATCH_FORWARD(locks, OMBREXA_WATCH_NOTHROW, int, pthread_rwlock_tryrdlock, nullptr,
                      (pthread_rwlock_t * l), (l))
OMBREXA_WATCH_FORWARD(locks, OMBREXA_WATCH_NOTHROW, int, pthread_rwlock_trywrlock, nullptr,
                      (pthread_rwlock_t * l), (l))
OMBREXA_WATCH_FORWARD(locks, OMBREXA_WATCH_NOTHROW, int, pthread_spin_lock, nullptr,
                      (pthread_spinlock_t * l), (l))
OMBREXA_WATCH_FORWARD(locks, OMBREXA_WATCH_NOTHROW, int, pthread_spin_trylock, nullptr,
                      (pthread_spinlock_t * l), (l))
OMBREXA_WATCH_FORWARD(waits, OMBREXA_WATCH_MAYTHROW, int, sem_wait, nullptr,
                      (sem_t * s), (s))
OMBREXA_WATCH_FORWARD(waits, OMBREXA_WATCH_MAYTHROW, int, sem_timedwait, nullptr,
                      (sem_t * s, const struct timespec* t), (s, t))
// The condition calls exist in two versions; the current one is the one programs link.
OMBREXA_WATCH_FORWARD(waits, OMBREXA_WATCH_MAYTHROW, int, pthread_cond_wait, "GLIBC_2.3.2",
                      (pthread_cond_t * c, pthread_mutex_t* m), (c, m))
OMBREXA_WATCH_FORWARD(waits, OMBREXA_WATCH_MAYTHROW, int, pthread_cond_timedwait, "GLIBC_2.3.2",
                      (pthread_cond_t * c, pthread_mutex_t* m, const struct timespec* t),
                      (c, m, t))
OMBREXA_WATCH_FORWARD(waits, OMBREXA_WATCH_MAYTHROW, int, pthread_cond_clockwait, nullptr,
                      (pthread_cond_t * c, pthread_mutex_t* m, clockid_t k,
                       const struct timespec* t), (c, m, k, t))
OMBREXA_WATCH_FORWARD(waits, OMBREXA_WATCH_MAYTHROW, int, pthread_join, nullptr,
                      (pthread_t t, void** r), (t, r))
OMBREXA_WATCH_FORWARD(waits, OMBREXA_WATCH_MAYTHROW, int, nanosleep, nullptr,
                      (const struct timespec* t, struct timespec* r), (t, r))
OMBREXA_WATCH_FORWARD(waits, OMBREXA_WATCH_MAYTHROW, int, clock_nanosleep, nullptr,
                      (clockid_t k, int f, const struct timespec* t, struct timespec* r),
                      (k, f, t, r))
OMBREXA_WATCH_FORWARD(waits, OMBREXA_WATCH_MAYTHROW, int, usleep, nullptr,
                      (useconds_t u), (u))
OMBREXA_WATCH_FORWARD(waits, OMBREXA_WATCH_MAYTHROW, unsigned, sleep, nullptr,
                      (unsigned s), (s))
OMBREXA_WATCH_FORWARD(waits, OMBREXA_WATCH_NOTHROW, int, sched_yield, nullptr, (), ())
// clang-format on

#undef OMBREXA_WATCH_FORWARD
#undef OMBREXA_WATCH_NOTHROW
#undef OMBREXA_WATCH_MAYTHROW

#endif  // OMBREXA_WATCH_LOCKS
