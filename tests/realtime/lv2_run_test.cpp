// The LV2 plug-in's run() never allocates, frees, locks or waits, whatever it is handed: notes,
// transport changes, every message of the UI (program select, randomizations, the drift, a
// refresh, editor values), host port changes, and a notify buffer too small for what is due.
// The built LV2 module is loaded through its descriptor as a host loads it; every call on the
// thread that runs it is counted by thread_watch.h.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/parameters.h"
#include "lv2/lv2_host.h"
#include "lv2/protocol.h"
#include "realtime/thread_watch.h"
#include "support/lcg.h"

namespace ombrexa::testing {
namespace {

using watch::Counts;
using watch::WatchScope;

constexpr std::uint32_t kMaxBlock = 4096;

class Lv2Module {
 public:
  Lv2Module() {
    library = dlopen(OMBREXA_LV2_BINARY, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return;
    auto entry = reinterpret_cast<const LV2_Descriptor* (*)(std::uint32_t)>(
        dlsym(library, "lv2_descriptor"));
    if (entry != nullptr) descriptor = entry(0);
  }
  ~Lv2Module() {
    if (library != nullptr) dlclose(library);
  }
  Lv2Module(const Lv2Module&) = delete;
  Lv2Module& operator=(const Lv2Module&) = delete;

  void* library = nullptr;
  const LV2_Descriptor* descriptor = nullptr;
};

struct Tally {
  Counts during;
  std::map<std::string, long> told;  // notifications by kind, with "Value1" for origin 1
  long cycles = 0;
};

Counts operator-(const Counts& a, const Counts& b) {
  return {a.allocations - b.allocations, a.deallocations - b.deallocations, a.locks - b.locks,
          a.waits - b.waits};
}

void add(Counts& total, const Counts& part) {
  total.allocations += part.allocations;
  total.deallocations += part.deallocations;
  total.locks += part.locks;
  total.waits += part.waits;
}

// Everything runs on one thread, the host's audio thread here; only run() is watched.
Tally runEverything(const LV2_Descriptor& descriptor, std::size_t notifyBytes) {
  Tally tally;
  UridMap uris;
  EventSequence events(uris);
  NotifyBuffer notify(uris, notifyBytes);
  std::vector<float> left(kMaxBlock);
  std::vector<float> right(kMaxBlock);
  std::array<float, kParamCount> controls{};
  for (std::int32_t i = 0; i < kParamCount; ++i)
    controls[static_cast<std::size_t>(i)] = initialValue(i);

  LV2_Handle handle = descriptor.instantiate(&descriptor, 48000.0, "", uris.features());
  if (handle == nullptr) return tally;
  descriptor.connect_port(handle, lv2::kPortEventsIn, events.buffer());
  descriptor.connect_port(handle, lv2::kPortNotify, notify.buffer());
  descriptor.connect_port(handle, lv2::kPortOutLeft, left.data());
  descriptor.connect_port(handle, lv2::kPortOutRight, right.data());
  for (std::int32_t i = 0; i < kParamCount; ++i) {
    descriptor.connect_port(handle, lv2::portOfParameter(i),
                            &controls[static_cast<std::size_t>(i)]);
  }
  descriptor.activate(handle);

  Lcg random{12345};
  std::int64_t songFrame = 0;
  for (int cycle = 0; cycle < 3000; ++cycle) {
    const auto frames = static_cast<std::uint32_t>(
        cycle % 7 == 0 ? random.below(static_cast<int>(kMaxBlock)) + 1 : random.below(96) + 1);
    // A few notes in each cycle, some at its end, some chords beyond the eight voices.
    for (int n = static_cast<int>(random.below(4)); n > 0; --n) {
      const auto at = static_cast<std::int64_t>(random.below(static_cast<int>(frames)));
      const auto key = static_cast<std::uint8_t>(36 + random.below(48));
      events.midi(at, random.below(3) == 0 ? std::uint8_t{0x80} : std::uint8_t{0x90}, key,
                  static_cast<std::uint8_t>(1 + random.below(126)));
    }
    if (cycle % 50 == 0) {
      events.position(0, 80.0f + static_cast<float>(random.below(100)),
                      cycle % 100 == 0 ? 0.0f : 1.0f, songFrame);
    }
    if (cycle % 97 == 0)
      events.command(0, lv2::kCommandSelectProgram, static_cast<std::int32_t>(random.below(129)));
    if (cycle % 61 == 0)
      events.command(0, lv2::kCommandRandomize, static_cast<std::int32_t>(1 + random.below(3)));
    if (cycle % 211 == 0) events.command(0, lv2::kCommandDrift, cycle % 422 == 0 ? 1 : 0);
    if (cycle % 149 == 0) events.command(0, lv2::kCommandRefresh, 0);
    if (cycle % 13 == 0) {
      events.value(0, static_cast<std::int32_t>(random.below(kParamCount)),
                   static_cast<float>(random.below(1000)) / 1000.0f);
    }
    if (cycle % 5 == 0) {
      controls[static_cast<std::size_t>(random.below(kParamCount))] =
          static_cast<float>(random.below(1000)) / 1000.0f;
    }
    songFrame += frames;

    notify.prepare();
    const Counts before = watch::counts();
    {
      WatchScope watching;
      descriptor.run(handle, frames);
    }
    add(tally.during, watch::counts() - before);
    ++tally.cycles;
    events.begin();
    for (const Notification& n : notify.read()) {
      ++tally.told[n.kind == "Value" && n.origin == lv2::kOriginRandomized ? "Value1" : n.kind];
    }
  }
  descriptor.deactivate(handle);
  descriptor.cleanup(handle);
  return tally;
}

class Lv2RealTime : public ::testing::TestWithParam<std::size_t> {
 protected:
  void SetUp() override { setenv("OMBREXA_FIXED_CLOCK", "1700000000", 1); }
  void TearDown() override { unsetenv("OMBREXA_FIXED_CLOCK"); }
};

TEST_P(Lv2RealTime, RunNeverAllocatesLocksOrWaits) {
  Lv2Module module;
  ASSERT_NE(module.descriptor, nullptr) << dlerror();
  const Tally tally = runEverything(*module.descriptor, GetParam());
  ASSERT_EQ(tally.cycles, 3000);
  // The run did what the test means: every kind of message went out.
  for (const char* kind : {"Value", "Value1", "Program", "Drift", "Readings"}) {
    EXPECT_GT(tally.told.count(kind) ? tally.told.at(kind) : 0, 0) << kind;
  }
  EXPECT_EQ(tally.during.allocations, 0);
  EXPECT_EQ(tally.during.deallocations, 0);
  if (watch::kCountsLocks) {
    EXPECT_EQ(tally.during.locks, 0);
    EXPECT_EQ(tally.during.waits, 0);
  }
}

// A notify buffer that holds everything, and one that holds only a few messages a cycle.
INSTANTIATE_TEST_SUITE_P(NotifySizes, Lv2RealTime, ::testing::Values(65536, 700));

// The count is real: building an instance in the module allocates, and the watch sees it.
TEST(Lv2RealTimeWatch, SeesTheModulesOwnAllocations) {
  Lv2Module module;
  ASSERT_NE(module.descriptor, nullptr);
  UridMap uris;
  const Counts before = watch::counts();
  {
    WatchScope watching;
    LV2_Handle handle =
        module.descriptor->instantiate(module.descriptor, 48000.0, "", uris.features());
    ASSERT_NE(handle, nullptr);
    module.descriptor->cleanup(handle);
  }
  const Counts seen = watch::counts() - before;
  EXPECT_GT(seen.allocations, 100);
  EXPECT_GT(seen.deallocations, 100);
}

}  // namespace
}  // namespace ombrexa::testing
