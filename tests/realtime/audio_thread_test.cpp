// The render thread never allocates, frees, locks or waits, whatever the instrument is doing:
// a long render through the built plug-in with every feature busy (stolen voices, every
// modulation source, tempo-locked patterns and oscillators against a moving host transport,
// drift, randomizer requests) while another thread changes parameters, selects programs and
// restores chunks. Every call on the render thread is counted by thread_watch.h.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "core/parameters.h"
#include "realtime/quiet_host.h"
#include "realtime/thread_watch.h"
#include "support/lcg.h"

namespace ombrexa::testing {
namespace {

using watch::Counts;
using watch::WatchScope;

// Keeps a value alive past the optimizer, so a deliberate allocation cannot be folded away.
void keep(const void* pointer) { asm volatile("" : : "g"(pointer) : "memory"); }

// Settings that keep every modulation source of both halves running, with the tempo lock on in
// one half and off in the other, so that both paths of every synced object render.
struct HalfSetting {
  ParamItem item;
  float first;
  float second;
};
constexpr HalfSetting kEverythingOn[] = {
    {kVcFre, 0.0f, 0.7f},   {kVcLvl, 0.8f, 0.7f},  {kVeAtt, 0.01f, 0.02f}, {kVeDec, 0.3f, 0.4f},
    {kVeSus, 0.6f, 0.5f},   {kVeRel, 0.3f, 0.2f},  {kMoPat, 0.3f, 0.6f},   {kMoSpd, 0.4f, 0.5f},
    {kMoSnc, 1.0f, 0.0f},   {kMoPng, 0.0f, 1.0f},  {kMoRtg, 1.0f, 0.0f},   {kMfWav, 0.3f, 0.6f},
    {kMfSpd, 0.5f, 0.4f},   {kMfScl, 0.6f, 0.4f},  {kMmRat, 0.4f, 0.6f},   {kMmWav, 0.5f, 0.2f},
    {kMmScl, 0.7f, 0.5f},   {kMfSnc, 0.0f, 1.0f},  {kMfRtg, 1.0f, 0.0f},   {kMeAct, 1.0f, 1.0f},
    {kMeDel, 0.01f, 0.02f}, {kMeAtt, 0.1f, 0.05f}, {kMeDec, 0.2f, 0.3f},   {kMeSus, 0.5f, 0.4f},
    {kMeRel, 0.3f, 0.2f},   {kFfCut, 0.6f, 0.5f},  {kFfVel, 0.5f, 0.8f},   {kFmLfo, 0.4f, 0.3f},
    {kFmScl, 0.5f, 0.3f},   {kFmRtg, 1.0f, 0.0f},  {kFmSnc, 1.0f, 0.0f},   {kFeAct, 1.0f, 1.0f},
    {kFeDel, 0.01f, 0.0f},  {kFeAtt, 0.05f, 0.1f}, {kFeDec, 0.2f, 0.3f},   {kFeSus, 0.4f, 0.6f},
    {kFeRel, 0.3f, 0.2f},
};

void switchEverythingOn(const QuietPlugin& plugin, float mixMode) {
  for (const HalfSetting& s : kEverythingOn) {
    plugin.setParameter(s.item, s.first);
    plugin.setParameter(kHalfParamCount + s.item, s.second);
  }
  plugin.setParameter(kMixModIndex, mixMode);
}

// The long run is shorter under the sanitizers, whose builds are unoptimized and much slower;
// the counting there goes through the sanitizer's own allocator hooks.
#if defined(OMBREXA_WATCH_SANITIZER_ALLOCATOR)
constexpr std::int64_t kRenderSeconds = 4;
#else
constexpr std::int64_t kRenderSeconds = 30;
#endif
constexpr float kSampleRate = 48000.0f;
// The render alternates stretches of short blocks (at most kShortBlock frames) with stretches
// of any size up to the largest a host passes. A short-block stretch is longer than the drift's
// period of 100000 frames, so the drift steps in each of them.
constexpr std::int64_t kStretchFrames = 120000;
constexpr int kShortBlock = 48;

// What the render thread saw, handed to the test thread after the render thread has ended.
struct RenderReport {
  RenderTally tally;
  Counts during;
  std::int64_t blocks = 0;
  std::int64_t noteOns = 0;
  std::int64_t steals = 0;  // note-ons while all eight voices were taken
  // Blocks of at most kShortBlock frames in which the drift's frame counter wrapped around its
  // period: such a block ends inside the drift's first 50 frames, where it takes a step.
  std::int64_t driftSteps = 0;
  std::int64_t eventsRejected = 0;  // effProcessEvents answers other than 1
};

void renderLongPhrase(QuietPlugin& plugin, std::atomic<bool>& done, RenderReport& report) {
  Lcg random{12345};
  StereoBuffer buffer;
  EventList events;
  std::array<int, 128> held{};  // notes this thread has sent a note-on for and not yet released
  Kolvane& instrument = plugin.instrument();
  QuietHostState& host = plugin.host();
  host.time.sampleRate = kSampleRate;
  double samplePos = 0.0;
  const std::int64_t total = kRenderSeconds * static_cast<std::int64_t>(kSampleRate);
  std::int32_t lastDriftCounter = instrument.getDriftCounter();

  const Counts before = watch::counts();
  {
    WatchScope watching;
    while (report.tally.frames < total) {
      const bool shortStretch = (report.tally.frames / kStretchFrames) % 2 == 0;
      VstInt32 frames =
          shortStretch ? 1 + random.below(kShortBlock) : random.below(StereoBuffer::kMaxFrames + 1);
      frames = static_cast<VstInt32>(std::min<std::int64_t>(frames, total - report.tally.frames));

      // The host's transport: playing with a tempo that moves, stopped, or no time at all.
      const std::int64_t second = report.tally.frames / static_cast<std::int64_t>(kSampleRate);
      host.answersTime = second % 5 != 4;
      host.time.flags =
          kVstTempoValid | kVstPpqPosValid | (second % 5 < 2 ? kVstTransportPlaying : 0);
      host.time.tempo = 80.0 + 10.0 * static_cast<double>(second % 12);
      host.time.samplePos = samplePos;

      events.clear();
      const VstInt32 deltaRange = std::max<VstInt32>(frames, 1);
      for (int e = random.below(4); e > 0; --e) {
        const int note = 24 + random.below(72);
        const int choice = random.below(20);
        if (choice < 9) {
          if (held[static_cast<size_t>(note)] == 0 &&
              instrument.getAllocator().activeCount() == kVoiceCount) {
            ++report.steals;
          }
          events.midi(0x90 | random.below(16), note, 1 + random.below(127),
                      random.below(deltaRange));
          held[static_cast<size_t>(note)] = 1;
          ++report.noteOns;
        } else if (choice < 15) {
          events.midi(0x80, note, 64, random.below(deltaRange));
          held[static_cast<size_t>(note)] = 0;
        } else if (choice == 15) {
          events.midi(0xE0, random.below(128), random.below(128), 0);  // pitch bend
        } else if (choice == 16) {
          events.midi(0xD0, random.below(128), 0, 0);  // channel pressure
        } else if (choice == 17) {
          events.midi(0xB0, 64, 127 * random.below(2), 0);  // sustain pedal
        } else if (choice == 18 && random.below(40) == 0) {
          events.midi(0xB0, 123, 0, 0);  // all notes off, now and then
          held.fill(0);
        } else {
          const unsigned char sysex[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
          events.raw(kVstSysExType, sizeof(VstEvent), 0, sysex, sizeof sysex);
        }
      }
      if (plugin.sendEvents(events) != 1) ++report.eventsRejected;

      buffer.poison();
      plugin.render(buffer.outputs(), frames);
      report.tally.add(buffer, frames);
      ++report.blocks;
      samplePos += frames;

      const std::int32_t driftCounter = instrument.getDriftCounter();
      if (driftCounter < lastDriftCounter && frames <= kShortBlock) ++report.driftSteps;
      lastDriftCounter = driftCounter;
    }
  }
  const Counts after = watch::counts();
  report.during = {after.allocations - before.allocations,
                   after.deallocations - before.deallocations, after.locks - before.locks,
                   after.waits - before.waits};
  done.store(true);
}

// What the other thread did meanwhile.
struct ControlReport {
  int parameterChanges = 0;
  int programChanges = 0;
  int chunkRestores = 0;
  int randomizations = 0;  // requests the render thread carried out
};

void controlWhileRendering(QuietPlugin& plugin, const std::atomic<bool>& done,
                           const std::vector<std::vector<unsigned char>>& chunks,
                           ControlReport& report) {
  Lcg random{777};
  Kolvane& instrument = plugin.instrument();
  bool randomizeAsked = false;
  for (int step = 0; !done.load(); ++step) {
    const int action = step % 10;
    if (action < 5) {
      plugin.setParameter(random.below(kParamCount), random.unit());
      ++report.parameterChanges;
    } else if (action == 5) {
      plugin.dispatch(effSetProgram, 0, random.below(Kolvane::kNumPrograms));
      ++report.programChanges;
    } else if (action == 6) {
      std::vector<unsigned char> chunk = chunks[static_cast<size_t>(step) % chunks.size()];
      if (plugin.dispatch(effSetChunk, 0, static_cast<VstIntPtr>(chunk.size()), chunk.data()) ==
          1) {
        ++report.chunkRestores;
      }
    } else if (action == 7) {
      // The editor's randomize command: one request at a time, carried out after a block.
      if (randomizeAsked && instrument.getRandomizeRequest() == 0) {
        ++report.randomizations;
        randomizeAsked = false;
      }
      if (!randomizeAsked) {
        instrument.requestRandomize(1 + random.below(3));
        randomizeAsked = true;
      }
    } else if (action == 8) {
      switchEverythingOn(plugin, static_cast<float>(random.below(2)));
      instrument.setDriftEnabled(true);
    } else {
      char text[64];
      const VstInt32 index = random.below(kParamCount);
      plugin.dispatch(effGetParamDisplay, index, 0, text);
      const float value = plugin.getParameter(index);
      keep(&value);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  if (randomizeAsked && instrument.getRandomizeRequest() == 0) ++report.randomizations;
}

TEST(RealTime, TheWatchCountsWhatTheRenderThreadMustNeverDo) {
  Counts seen{};
  std::thread thread([&seen] {
    const Counts before = watch::counts();
    {
      WatchScope watching;
      int* single = new int(7);
      keep(single);
      delete single;
      void* raw = std::malloc(64);
      keep(raw);
      std::free(raw);
      std::vector<float> grown;
      grown.push_back(1.0f);
      keep(grown.data());
      std::mutex mutex;
      mutex.lock();
      mutex.unlock();
      std::this_thread::sleep_for(std::chrono::microseconds(10));
    }
    const Counts after = watch::counts();
    seen = {after.allocations - before.allocations, after.deallocations - before.deallocations,
            after.locks - before.locks, after.waits - before.waits};
  });
  thread.join();
  EXPECT_GE(seen.allocations, 3);
  EXPECT_GE(seen.deallocations, 3);
  if (watch::kCountsLocks) {
    EXPECT_GE(seen.locks, 1);
    EXPECT_GE(seen.waits, 1);
  }

  // A thread that is not watched is not counted.
  const Counts before = watch::counts();
  std::thread([] {
    std::vector<int> unwatched(100);
    keep(unwatched.data());
  }).join();
  EXPECT_EQ(watch::counts().allocations, before.allocations);
}

TEST(RealTime, TheWatchSeesThePluginsOwnAllocations) {
  // Building and closing an instance inside the loaded plug-in file allocates its engine and
  // frees it again: the program's replacements must see those calls, or a zero means nothing.
  Counts seen{};
  std::thread thread([&seen] {
    const Counts before = watch::counts();
    {
      WatchScope watching;
      QuietPlugin plugin;
      keep(plugin.get());
    }
    const Counts after = watch::counts();
    seen = {after.allocations - before.allocations, after.deallocations - before.deallocations, 0,
            0};
  });
  thread.join();
  EXPECT_GT(seen.allocations, 100);  // 96 engine objects and the wave bank's tables at least
  EXPECT_GT(seen.deallocations, 100);
}

TEST(RealTime, TheRenderThreadNeverAllocatesLocksOrWaits) {
  QuietPlugin plugin;
  ASSERT_NE(plugin.get(), nullptr);
  plugin.dispatch(effSetSampleRate, 0, 0, nullptr, kSampleRate);
  plugin.dispatch(effSetBlockSize, 0, StereoBuffer::kMaxFrames);
  plugin.dispatch(effMainsChanged, 0, 1);

  // Chunks of a few programs, saved as a host saves them, to restore during the render.
  std::vector<std::vector<unsigned char>> chunks;
  for (VstInt32 program : {3, 40, 77, 128}) {
    plugin.dispatch(effSetProgram, 0, program);
    void* data = nullptr;
    const VstIntPtr size = plugin.dispatch(effGetChunk, 0, 0, &data);
    ASSERT_GT(size, 0);
    const auto* bytes = static_cast<const unsigned char*>(data);
    chunks.emplace_back(bytes, bytes + size);
  }
  switchEverythingOn(plugin, 0.0f);
  plugin.instrument().setDriftEnabled(true);

  std::atomic<bool> done{false};
  RenderReport render;
  ControlReport control;
  std::thread renderThread([&] { renderLongPhrase(plugin, done, render); });
  std::thread controlThread([&] { controlWhileRendering(plugin, done, chunks, control); });
  renderThread.join();
  controlThread.join();

  std::printf(
      "rendered %lld frames (%lld s at %.0f Hz) in %lld blocks: %lld note-ons, %lld stolen "
      "voices, %lld drift steps; meanwhile %d parameter changes, %d program changes, %d chunk "
      "restores, %d randomizations\n",
      static_cast<long long>(render.tally.frames), static_cast<long long>(kRenderSeconds),
      static_cast<double>(kSampleRate), static_cast<long long>(render.blocks),
      static_cast<long long>(render.noteOns), static_cast<long long>(render.steals),
      static_cast<long long>(render.driftSteps), control.parameterChanges, control.programChanges,
      control.chunkRestores, control.randomizations);
  std::printf("on the render thread: %ld allocations, %ld frees, %ld locks, %ld waits%s\n",
              render.during.allocations, render.during.deallocations, render.during.locks,
              render.during.waits, watch::kCountsLocks ? "" : " (locks not counted here)");

  EXPECT_EQ(render.during.allocations, 0);
  EXPECT_EQ(render.during.deallocations, 0);
  EXPECT_EQ(render.during.locks, 0);
  EXPECT_EQ(render.during.waits, 0);

  // The render did what it was meant to exercise.
  EXPECT_EQ(render.tally.frames, kRenderSeconds * static_cast<std::int64_t>(kSampleRate));
  EXPECT_EQ(render.tally.nonFinite, 0);
  EXPECT_EQ(render.tally.channelsDiffer, 0);
  EXPECT_GT(render.tally.peak, 0.01f);
  EXPECT_EQ(render.eventsRejected, 0);
  EXPECT_GT(render.steals, 0);
  EXPECT_GE(render.driftSteps, 1);
  EXPECT_GT(control.parameterChanges, 0);
  EXPECT_GT(control.programChanges, 0);
  EXPECT_GT(control.chunkRestores, 0);
  EXPECT_GT(control.randomizations, 0);
}

}  // namespace
}  // namespace ombrexa::testing
