// The application's audio path: Player::process, which both audio back ends call from their
// callbacks, never allocates, locks or waits, while another thread queues computer-keyboard
// notes, moves the transport and changes programs as the window and the MIDI inputs do. Every
// call on the audio thread is counted by thread_watch.h.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <thread>

#include "realtime/thread_watch.h"
#include "standalone/player.h"
#include "support/lcg.h"

namespace ombrexa::testing {
namespace {

using watch::Counts;
using watch::WatchScope;

constexpr int kBlocks = 6000;
constexpr int kMaxFrames = 512;

// Plain fields, because the audio thread fills them and the test thread reads them only after
// join().
struct AudioReport {
  Counts during;
  float peak = 0.0f;
  bool finite = true;
};

// Body of the audio thread. The fixed seed gives every run the same blocks and events; only their
// interleaving with the test thread varies.
void renderBlocks(standalone::Player& player, std::atomic<bool>& done, AudioReport& report) {
  Lcg random{4242};
  std::array<float, kMaxFrames> left{};
  std::array<float, kMaxFrames> right{};
  std::array<MidiMessage, 8> events{};
  // The buffers above are set up before the first count, so the difference covers just the block
  // loop.
  const Counts before = watch::counts();
  {
    WatchScope watching;
    for (int block = 0; block < kBlocks; ++block) {
      const auto frames = static_cast<std::int32_t>(random.below(kMaxFrames) + 1);
      int count = 0;
      // At most three events a block, well inside the eight slots of events.
      for (int e = random.below(4); e > 0; --e) {
        const int choice = random.below(10);
        MidiMessage& message = events[static_cast<std::size_t>(count++)];
        // Offsets run from -4 to frames + 3: a block of 1 frame gets -4 to 4. Each is drawn on its
        // own, so they are not sorted by time either.
        message.deltaFrames = random.below(frames + 8) - 4;  // some outside the block
        message.data1 = static_cast<std::uint8_t>(30 + random.below(60));
        message.data2 = static_cast<std::uint8_t>(1 + random.below(127));
        message.status = choice < 5    ? 0x90
                         : choice < 8  ? 0x80
                         : choice == 8 ? 0xC0   // a program change, handed to the UI thread
                                       : 0xF8;  // a clock byte: nothing to play
      }
      // Every third block follows an outside transport, as under --follow-jack-transport.
      HostTime external{true, 90.0 + block % 50, 256.0 * block, block % 2 == 0};
      // The outside position is 256 * block whatever was rendered: block 3 reports 768 even if the
      // blocks before it were longer. Followed blocks alternate between even and odd, so the last
      // flag takes both values.
      player.process(left.data(), right.data(), frames, events.data(), count,
                     block % 3 == 0 ? &external : nullptr);
      for (std::int32_t i = 0; i < frames; ++i) {
        // Sticky: one bad sample, or one frame where the channels differ, clears the flag for the
        // whole run.
        report.finite = report.finite && std::isfinite(left[i]) && left[i] == right[i];
        report.peak = std::max(report.peak, std::fabs(left[i]));
      }
    }
  }
  const Counts after = watch::counts();
  report.during = {after.allocations - before.allocations,
                   after.deallocations - before.deallocations, after.locks - before.locks,
                   after.waits - before.waits};
  // Set last, since it ends the test thread's loop.
  done.store(true);
}

TEST(PlayerAudioThread, NeverAllocatesLocksOrWaits) {
  standalone::Player player;
  player.instrument().setSampleRate(48000.0f);
  player.instrument().setProgram(17);
  std::atomic<bool> done{false};
  AudioReport report;
  // The lambda holds references to locals of the test, so the thread must be joined before they
  // go.
  std::thread audio([&] { renderBlocks(player, done, report); });

  Lcg random{99};
  int queued = 0;
  int programs = 0;
  // Runs for as long as the audio thread renders, so the number of steps differs from run to run.
  for (int step = 0; !done.load(); ++step) {
    const auto note = static_cast<std::uint8_t>(48 + random.below(24));
    queued += player.queueMessage({0x90, note, 100, 0}) ? 1 : 0;
    queued += player.queueMessage({0x80, note, 0, 0}) ? 1 : 0;
    player.setTempo(60.0 + step % 100);
    // Four steps playing, then three stopped.
    player.setPlaying(step % 7 < 4);
    if (step % 50 == 0) player.rewind();
    // A negative answer means no request is waiting. The 0xC0 events of the audio thread come back
    // here, which keeps setProgram() off the watched thread.
    const int asked = player.takeProgramRequest();
    if (asked >= 0) {
      player.instrument().setProgram(asked);
      ++programs;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  audio.join();

  EXPECT_EQ(report.during.allocations, 0);
  EXPECT_EQ(report.during.deallocations, 0);
  if (watch::kCountsLocks) {
    EXPECT_EQ(report.during.locks, 0);
    EXPECT_EQ(report.during.waits, 0);
  }
  // The audio thread did real work meanwhile.
  EXPECT_TRUE(report.finite);
  EXPECT_GT(report.peak, 0.01f);
  EXPECT_GT(queued, 0);
  EXPECT_GT(programs, 0);
}

TEST(PlayerQueue, KeepsOrderAndRefusesWhenFullWithoutLosingWhatItHolds) {
  standalone::MessageQueue queue;
  for (std::uint32_t i = 0; i < standalone::MessageQueue::kCapacity; ++i) {
    // deltaFrames serves as a serial number, because data1 repeats after 128 messages: message 130
    // carries data1 2 but deltaFrames 130.
    ASSERT_TRUE(
        queue.push({0x90, static_cast<std::uint8_t>(i % 128), 1, static_cast<std::int32_t>(i)}));
  }
  // Marked -1, so it would show up in the pops below if it had displaced a held message.
  EXPECT_FALSE(queue.push({0x90, 1, 1, -1}));
  EXPECT_EQ(queue.dropped(), 1u);
  MidiMessage message;
  for (std::uint32_t i = 0; i < standalone::MessageQueue::kCapacity; ++i) {
    ASSERT_TRUE(queue.pop(message));
    EXPECT_EQ(message.deltaFrames, static_cast<std::int32_t>(i));
  }
  EXPECT_FALSE(queue.pop(message));
  // Once drained, the queue must accept messages again after having refused one.
  EXPECT_TRUE(queue.push({0x80, 2, 0, 7}));
  ASSERT_TRUE(queue.pop(message));
  EXPECT_EQ(message.deltaFrames, 7);
}

TEST(PlayerChannels, TheFilterPlaysOnlyItsChannel) {
  struct Case {
    int filter;
    std::uint8_t status;
    bool sounds;
  };
  // The low four bits of the status are the channel counted from 0, the filter counts from 1: 0x95
  // passes filter 6 but not 5. Filter 0 passes everything, and 17 lets 0x93 through, so it is not
  // clamped to 16.
  const Case cases[] = {{0, 0x95, true},  {6, 0x95, true},   {5, 0x95, false}, {1, 0x90, true},
                        {16, 0x9F, true}, {16, 0x90, false}, {17, 0x93, true}};
  std::array<float, 256> left{};
  std::array<float, 256> right{};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "filter " << c.filter << ", status " << int{c.status});
    // A new player for each case, so no note still sounding from the last one can raise the peak.
    standalone::Player player;
    player.setChannel(c.filter);
    const MidiMessage on{c.status, 60, 100, 0};
    float peak = 0.0f;
    for (int block = 0; block < 8; ++block) {
      // The note goes in with the first block only; the other seven give it time to sound, 2048
      // frames in all.
      player.process(left.data(), right.data(), 256, &on, block == 0 ? 1 : 0);
      for (float v : left) peak = std::max(peak, std::fabs(v));
    }
    // A filtered note must leave exact silence, hence no tolerance.
    EXPECT_EQ(peak > 0.0f, c.sounds) << peak;
  }
}

}  // namespace
}  // namespace ombrexa::testing
