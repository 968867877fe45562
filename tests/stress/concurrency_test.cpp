// The instrument shared between the host's threads, as a host shares it: one thread renders
// with notes, one automates parameters, one is the user interface selecting programs,
// restoring chunks, reading texts and switching the editor's drift and randomizer. Built with
// ThreadSanitizer (scripts/tsan) this is the race detector's run: every value two of these
// threads touch must be an atomic, so that the sanitizer reports nothing; in the other builds
// it checks that the sound stays finite and the instrument keeps working afterwards.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "core/parameters.h"
#include "realtime/quiet_host.h"
#include "support/lcg.h"

namespace ombrexa::testing {
namespace {

// How long the three threads run together, in wall-clock time: the sanitizer build is several
// times slower, so a count of frames would make it run for minutes.
constexpr auto kRunTime = std::chrono::seconds(3);
constexpr float kSampleRate = 44100.0f;

struct Tallies {
  std::int64_t blocks = 0;
  std::int64_t suspends = 0;
  std::int64_t automations = 0;
  std::int64_t programs = 0;
  std::int64_t chunks = 0;
  std::int64_t texts = 0;
  std::int64_t randomizations = 0;
  std::int64_t driftSwitches = 0;
  std::int64_t editorIdles = 0;
};

// The host's audio thread: events, then the block, with the transport playing so that the
// tempo-locked parts follow it; now and then a suspend and resume from this same thread, as
// Ardour does at the end of an export.
void audioThread(QuietPlugin& plugin, const std::atomic<bool>& stop, RenderTally& tally,
                 Tallies& done) {
  Lcg random{1};
  StereoBuffer buffer;
  EventList events;
  QuietHostState& host = plugin.host();
  host.time.sampleRate = kSampleRate;
  host.time.tempo = 128.0;
  host.time.flags = kVstTempoValid | kVstPpqPosValid | kVstTransportPlaying;
  while (!stop.load()) {
    const VstInt32 frames = 1 + random.below(1024);
    events.clear();
    for (int e = random.below(3); e > 0; --e) {
      const int note = 36 + random.below(48);
      events.midi(random.below(3) == 0 ? 0x80 : 0x90, note, 1 + random.below(127),
                  random.below(frames));
    }
    plugin.sendEvents(events);
    plugin.render(buffer.outputs(), frames);
    tally.add(buffer, frames);
    host.time.samplePos += frames;
    ++done.blocks;
    if (random.below(500) == 0) {
      plugin.dispatch(effMainsChanged, 0, 0);
      plugin.dispatch(effMainsChanged, 0, 1);
      ++done.suspends;
    }
  }
}

// Host automation on a thread of its own, values of any kind included.
void automationThread(QuietPlugin& plugin, const std::atomic<bool>& stop, Tallies& done) {
  Lcg random{2};
  constexpr float kOdd[] = {std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(), -1.0f, 2.0f};
  while (!stop.load()) {
    const VstInt32 index = random.below(kParamCount);
    const float value = random.below(50) == 0 ? kOdd[random.below(4)] : random.unit();
    plugin.setParameter(index, value);
    const float readBack = plugin.getParameter(index);
    (void)readBack;
    ++done.automations;
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
}

// Runs the editor's idle as the host's user-interface thread does while the editor is open.
// The editor is driven here only through the header: once it can be opened without a window
// (offscreen), open it before the run and close it after, so that idle runs its update path.
void editorIdle(const QuietPlugin& plugin, Tallies& done) {
  plugin.dispatch(effEditIdle);
  ++done.editorIdles;
}

// The user-interface thread: programs, chunks, texts, the editor's switches and idle.
void interfaceThread(QuietPlugin& plugin, const std::atomic<bool>& stop,
                     const std::vector<std::vector<unsigned char>>& saved, Tallies& done) {
  Lcg random{3};
  Kolvane& instrument = plugin.instrument();
  for (int step = 0; !stop.load(); ++step) {
    switch (step % 6) {
      case 0:
        plugin.dispatch(effSetProgram, 0, random.below(Kolvane::kNumPrograms));
        ++done.programs;
        break;
      case 1: {
        std::vector<unsigned char> chunk = saved[static_cast<size_t>(step) % saved.size()];
        plugin.dispatch(effSetChunk, 0, static_cast<VstIntPtr>(chunk.size()), chunk.data());
        ++done.chunks;
        break;
      }
      case 2: {
        char text[64];
        const VstInt32 index = random.below(kParamCount);
        plugin.dispatch(effGetParamName, index, 0, text);
        plugin.dispatch(effGetParamLabel, index, 0, text);
        plugin.dispatch(effGetParamDisplay, index, 0, text);
        plugin.dispatch(effGetProgramName, 0, 0, text);
        char name[] = "edited";
        plugin.dispatch(effSetProgramName, 0, 0, name);
        ++done.texts;
        break;
      }
      case 3:
        if (instrument.getRandomizeRequest() == 0) {
          instrument.requestRandomize(1 + random.below(3));
          ++done.randomizations;
        }
        break;
      case 4:
        instrument.setDriftEnabled(random.below(2) == 1);
        ++done.driftSwitches;
        break;
      default: editorIdle(plugin, done); break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

TEST(Concurrency, RenderAutomationAndInterfaceThreadsShareTheInstrument) {
  QuietPlugin plugin;
  ASSERT_NE(plugin.get(), nullptr);
  plugin.dispatch(effSetSampleRate, 0, 0, nullptr, kSampleRate);
  plugin.dispatch(effSetBlockSize, 0, 1024);
  plugin.dispatch(effMainsChanged, 0, 1);

  // The chunks are saved before the threads start and compared after they end. A host copying
  // the chunk while another thread writes a parameter reads values as they are being stored:
  // each is stored whole, but the copy is the host's plain read of memory another thread
  // writes, which the sanitizer rightly reports; hosts save from the user-interface thread.
  std::vector<std::vector<unsigned char>> saved;
  for (VstInt32 program : {1, 50, 100}) {
    plugin.dispatch(effSetProgram, 0, program);
    void* data = nullptr;
    const VstIntPtr size = plugin.dispatch(effGetChunk, 0, 0, &data);
    ASSERT_GT(size, 0);
    const auto* bytes = static_cast<const unsigned char*>(data);
    saved.emplace_back(bytes, bytes + size);
  }

  std::atomic<bool> stop{false};
  RenderTally tally;
  Tallies audio;
  Tallies automation;
  Tallies userInterface;
  std::thread threads[] = {
      std::thread([&] { audioThread(plugin, stop, tally, audio); }),
      std::thread([&] { automationThread(plugin, stop, automation); }),
      std::thread([&] { interfaceThread(plugin, stop, saved, userInterface); }),
  };
  std::this_thread::sleep_for(kRunTime);
  stop.store(true);
  for (std::thread& thread : threads) thread.join();

  std::printf(
      "3 threads for %lld s: %lld frames in %lld blocks (%lld suspend and resume), %lld "
      "automated values, %lld program changes, %lld chunk restores, %lld text rounds, %lld "
      "randomizations, %lld drift switches, %lld editor idles\n",
      static_cast<long long>(kRunTime.count()), static_cast<long long>(tally.frames),
      static_cast<long long>(audio.blocks), static_cast<long long>(audio.suspends),
      static_cast<long long>(automation.automations),
      static_cast<long long>(userInterface.programs), static_cast<long long>(userInterface.chunks),
      static_cast<long long>(userInterface.texts),
      static_cast<long long>(userInterface.randomizations),
      static_cast<long long>(userInterface.driftSwitches),
      static_cast<long long>(userInterface.editorIdles));

  EXPECT_GT(audio.blocks, 0);
  EXPECT_GT(automation.automations, 0);
  EXPECT_GT(userInterface.programs, 0);
  EXPECT_GT(userInterface.chunks, 0);
  EXPECT_EQ(tally.nonFinite, 0);
  EXPECT_EQ(tally.channelsDiffer, 0);
  EXPECT_GT(tally.peak, 0.0f);

  // Afterwards the instrument is whole: a saved program restores exactly and plays.
  ASSERT_EQ(
      plugin.dispatch(effSetChunk, 0, static_cast<VstIntPtr>(saved[1].size()), saved[1].data()), 1);
  void* data = nullptr;
  const VstIntPtr size = plugin.dispatch(effGetChunk, 0, 0, &data);
  ASSERT_EQ(static_cast<size_t>(size), saved[1].size());
  EXPECT_EQ(std::memcmp(data, saved[1].data(), saved[1].size()), 0);
}

TEST(Concurrency, InstancesOnDifferentThreadsShareNothing) {
  // Hosts build, play and close instances on several threads at once: whatever the module
  // keeps for all its instances must be safe for that.
  constexpr int kThreads = 3;
  constexpr int kInstancesEach = 2;
  std::atomic<int> played{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &played] {
      for (int n = 0; n < kInstancesEach; ++n) {
        QuietPlugin plugin;
        if (plugin.get() == nullptr) continue;
        plugin.dispatch(effSetSampleRate, 0, 0, nullptr, kSampleRate);
        plugin.dispatch(effMainsChanged, 0, 1);
        plugin.dispatch(effSetProgram, 0, 10 * t + n);
        EventList events;
        events.midi(0x90, 48 + t, 100, 0);
        plugin.sendEvents(events);
        StereoBuffer buffer;
        RenderTally tally;
        for (int b = 0; b < 20; ++b) {
          plugin.render(buffer.outputs(), 512);
          tally.add(buffer, 512);
        }
        if (tally.nonFinite == 0 && tally.peak > 0.0f) ++played;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(played.load(), kThreads * kInstancesEach);
}

}  // namespace
}  // namespace ombrexa::testing
