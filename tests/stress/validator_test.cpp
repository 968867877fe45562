// The built plug-in driven the way plug-in validators drive one: every block size from none to
// the largest, the lifecycle calls out of order, a scanner that never resumes, sample rates
// from 8 kHz to 384 kHz and ones no host should send, a hundred instances with several alive
// at once on different threads, and every kind of MIDI message and event. Nothing may crash,
// leak (the sanitizer build checks leaks) or put a non-finite sample into the output.
#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "core/parameters.h"
#include "realtime/quiet_host.h"
#include "support/lcg.h"

namespace ombrexa::testing {
namespace {

void note(const QuietPlugin& plugin, int status, int key, int velocity, VstInt32 delta = 0) {
  EventList events;
  events.midi(status, key, velocity, delta);
  EXPECT_EQ(plugin.sendEvents(events), 1);
}

// Renders `blocks` blocks of `frames` and answers what came out.
RenderTally renderBlocks(const QuietPlugin& plugin, int blocks, VstInt32 frames) {
  StereoBuffer buffer;
  RenderTally tally;
  for (int b = 0; b < blocks; ++b) {
    buffer.poison();
    plugin.render(buffer.outputs(), frames);
    tally.add(buffer, frames);
  }
  return tally;
}

void expectClean(const RenderTally& tally) {
  EXPECT_EQ(tally.nonFinite, 0);
  EXPECT_EQ(tally.channelsDiffer, 0);
}

// A held note, rendered for a while: the instrument still plays. The note is released and its
// voice left to end so that the next check starts from silence.
void expectStillPlays(const QuietPlugin& plugin) {
  note(plugin, 0x90, 60, 100);
  const RenderTally held = renderBlocks(plugin, 20, 512);
  expectClean(held);
  EXPECT_GT(held.peak, 0.01f);
  note(plugin, 0x80, 60, 0);
  expectClean(renderBlocks(plugin, 4, 512));
}

QuietPlugin& resumed(QuietPlugin& plugin, float rate = 44100.0f) {
  plugin.dispatch(effSetSampleRate, 0, 0, nullptr, rate);
  plugin.dispatch(effSetBlockSize, 0, 512);
  plugin.dispatch(effMainsChanged, 0, 1);
  return plugin;
}

TEST(Validator, EveryBlockSizeFromNoneToTheLargestWritesExactlyItsFrames) {
  QuietPlugin plugin;
  ASSERT_NE(plugin.get(), nullptr);
  resumed(plugin);
  Lcg random{99};
  StereoBuffer buffer;
  RenderTally tally;
  std::int64_t unwrittenOrOverrun = 0;
  std::vector<VstInt32> sizes = {0, 1, 2, 3, 7, 64, 511, 512, 513, 4096, 8191, 8192};
  for (int i = 0; i < 300; ++i) sizes.push_back(random.below(StereoBuffer::kMaxFrames + 1));
  for (size_t b = 0; b < sizes.size(); ++b) {
    const VstInt32 frames = sizes[b];
    if (b % 8 == 0)
      note(plugin, 0x90, 36 + random.below(60), 1 + random.below(127),
           random.below(std::max(frames, 1)));
    if (b % 8 == 5) note(plugin, 0x80, 36 + random.below(60), 0);
    buffer.poison();
    plugin.render(buffer.outputs(), frames);
    tally.add(buffer, frames);
    // Beyond the block nothing is touched: the poison is still there.
    for (VstInt32 i = frames; i < StereoBuffer::kMaxFrames; ++i) {
      if (!std::isnan(buffer.left[static_cast<size_t>(i)]) ||
          !std::isnan(buffer.right[static_cast<size_t>(i)])) {
        ++unwrittenOrOverrun;
      }
    }
  }
  expectClean(tally);  // also catches frames inside the block left unwritten (still NaN)
  EXPECT_EQ(unwrittenOrOverrun, 0);
  EXPECT_GT(tally.peak, 0.01f);
  // Negative frame counts are no frames.
  buffer.poison();
  plugin.render(buffer.outputs(), -1);
  plugin.render(buffer.outputs(), INT_MIN);
  EXPECT_TRUE(std::isnan(buffer.left[0]));
}

TEST(Validator, LifecycleCallsInAnyOrder) {
  QuietPlugin plugin;
  ASSERT_NE(plugin.get(), nullptr);
  // Before any sample rate and before any resume: renders and plays at the default rate.
  note(plugin, 0x90, 64, 90);
  const RenderTally early = renderBlocks(plugin, 10, 256);
  expectClean(early);
  EXPECT_GT(early.peak, 0.0f);
  note(plugin, 0x80, 64, 0);
  // Suspend twice, resume twice, render while suspended, suspend then close later.
  plugin.dispatch(effMainsChanged, 0, 0);
  plugin.dispatch(effMainsChanged, 0, 0);
  expectClean(renderBlocks(plugin, 3, 128));
  plugin.dispatch(effMainsChanged, 0, 1);
  plugin.dispatch(effMainsChanged, 0, 1);
  expectStillPlays(plugin);
  // A sample rate while resumed, a block size of zero and of a huge value, and the mains
  // value that is neither 0 nor 1.
  plugin.dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
  plugin.dispatch(effSetBlockSize, 0, 0);
  plugin.dispatch(effSetBlockSize, 0, INT_MAX);
  plugin.dispatch(effSetBlockSize, 0, -5);
  plugin.dispatch(effMainsChanged, 0, -1);
  plugin.dispatch(effMainsChanged, 0, 2);
  plugin.dispatch(effStartProcess);
  plugin.dispatch(effStartProcess);
  plugin.dispatch(effStopProcess);
  expectStillPlays(plugin);
  // A held note across a suspend still sounds after the resume; close without suspending.
  note(plugin, 0x90, 67, 100);
  plugin.dispatch(effMainsChanged, 0, 0);
  plugin.dispatch(effMainsChanged, 0, 1);
  const RenderTally after = renderBlocks(plugin, 10, 512);
  expectClean(after);
  EXPECT_GT(after.peak, 0.01f);
}

TEST(Validator, TheScannersSequenceNeverResumes) {
  // What a host's scanner process does: open, ask, suspend a plug-in that was never resumed,
  // close. No sample rate, no block size, no render. Repeated, as scanners rescan.
  for (int round = 0; round < 5; ++round) {
    QuietPlugin plugin;
    ASSERT_NE(plugin.get(), nullptr);
    EXPECT_EQ(plugin.dispatch(effGetVstVersion), kVstVersion);
    char text[256];
    EXPECT_EQ(plugin.dispatch(effGetEffectName, 0, 0, text), 1);
    EXPECT_STREQ(text, "Ombrexa I v1.2");
    EXPECT_EQ(plugin.dispatch(effGetVendorString, 0, 0, text), 1);
    EXPECT_EQ(plugin.dispatch(effGetProductString, 0, 0, text), 1);
    EXPECT_EQ(plugin.dispatch(effGetPlugCategory), kPlugCategSynth);
    EXPECT_EQ(plugin.dispatch(effGetVendorVersion), 258);
    for (const char* question : {"receiveVstEvents", "receiveVstMidiEvent", "sendVstEvents",
                                 "bypass", "offline", "midiProgramNames", ""}) {
      std::string copy = question;
      EXPECT_NE(plugin.dispatch(effCanDo, 0, 0, copy.data()), 0) << question;
    }
    for (VstInt32 p = 0; p < plugin.get()->numPrograms; ++p) {
      plugin.dispatch(effGetProgramNameIndexed, p, 0, text);
    }
    for (VstInt32 i = 0; i < plugin.get()->numParams; ++i) {
      plugin.dispatch(effGetParamName, i, 0, text);
      plugin.dispatch(effGetParamLabel, i, 0, text);
      plugin.dispatch(effGetParamDisplay, i, 0, text);
      plugin.dispatch(effCanBeAutomated, i);
      alignas(8) char properties[1024];
      plugin.dispatch(effGetParameterProperties, i, 0, properties);
    }
    VstPinProperties pin{};
    EXPECT_EQ(plugin.dispatch(effGetOutputProperties, 0, 0, &pin), 1);
    EXPECT_EQ(plugin.dispatch(effGetInputProperties, 0, 0, &pin), 0);
    ERect* rect = nullptr;
    plugin.dispatch(effEditGetRect, 0, 0, &rect);
    plugin.dispatch(effMainsChanged, 0, 0);
    // The scanner closes here without ever resuming.
  }
}

TEST(Validator, SampleRatesFromEightToThreeHundredEightyFourKilohertz) {
  QuietPlugin plugin;
  ASSERT_NE(plugin.get(), nullptr);
  resumed(plugin);
  for (float rate : {8000.0f, 11025.0f, 16000.0f, 22050.0f, 32000.0f, 44100.0f, 48000.0f, 88200.0f,
                     96000.0f, 176400.0f, 192000.0f, 352800.0f, 384000.0f}) {
    SCOPED_TRACE(rate);
    plugin.dispatch(effMainsChanged, 0, 0);
    plugin.dispatch(effSetSampleRate, 0, 0, nullptr, rate);
    plugin.dispatch(effMainsChanged, 0, 1);
    EXPECT_EQ(plugin.instrument().getEngineSampleRate(), rate);
    expectStillPlays(plugin);
  }
}

TEST(Validator, UnusableSampleRatesAreIgnored) {
  QuietPlugin plugin;
  ASSERT_NE(plugin.get(), nullptr);
  resumed(plugin, 48000.0f);
  for (float rate :
       {0.0f, -0.0f, -44100.0f, -FLT_MAX, std::numeric_limits<float>::quiet_NaN(),
        -std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
        -std::numeric_limits<float>::infinity()}) {
    SCOPED_TRACE(rate);
    plugin.dispatch(effMainsChanged, 0, 0);
    plugin.dispatch(effSetSampleRate, 0, 0, nullptr, rate);
    plugin.dispatch(effMainsChanged, 0, 1);
    EXPECT_EQ(plugin.instrument().getEngineSampleRate(), 48000.0f);
    expectStillPlays(plugin);
  }
}

TEST(Validator, ExtremeButFiniteSampleRatesStayFinite) {
  // Positive and finite, so taken as they are: absurd, but they must not break anything.
  for (float rate : {FLT_TRUE_MIN, 1e-30f, 1.0f, 100.0f, 1e7f, 1e30f, FLT_MAX}) {
    SCOPED_TRACE(rate);
    QuietPlugin plugin;
    ASSERT_NE(plugin.get(), nullptr);
    resumed(plugin, rate);
    for (int n = 0; n < 10; ++n) note(plugin, 0x90, 30 + 9 * n, 100, 7 * n);
    expectClean(renderBlocks(plugin, 8, 512));
    plugin.dispatch(effMainsChanged, 0, 0);
    plugin.dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0f);
    plugin.dispatch(effMainsChanged, 0, 1);
    note(plugin, 0xB0, 123, 0);
    expectStillPlays(plugin);
  }
}

// One instance's life in the many-instances run; answers false if anything was wrong.
bool liveOneInstance(int n) {
  QuietPlugin plugin;
  if (plugin.get() == nullptr) return false;
  if (n % 10 == 9) return true;  // created and closed at once, never even suspended
  const float rates[] = {44100.0f, 48000.0f, 96000.0f, 22050.0f};
  resumed(plugin, rates[n % 4]);
  plugin.dispatch(effSetProgram, 0, n % Kolvane::kNumPrograms);
  const float own = static_cast<float>(n) / 128.0f;
  plugin.setParameter(kFfCut, own);
  EventList events;
  for (int k = 0; k < 1 + n % 10; ++k) events.midi(0x90, 40 + 3 * k, 100, 0);
  plugin.sendEvents(events);
  const RenderTally tally = renderBlocks(plugin, 12, 512);
  bool fine = tally.nonFinite == 0 && tally.channelsDiffer == 0 && tally.frames == 12 * 512;
  // Other instances on other threads never change this one's parameters.
  fine = fine && plugin.getParameter(kFfCut) == std::max(own, 0.0005f);
  void* data = nullptr;
  const VstIntPtr size = plugin.dispatch(effGetChunk, 0, 0, &data);
  std::vector<unsigned char> chunk(static_cast<const unsigned char*>(data),
                                   static_cast<const unsigned char*>(data) + size);
  fine = fine && plugin.dispatch(effSetChunk, 0, size, chunk.data()) == 1;
  if (n % 3 == 0) plugin.dispatch(effMainsChanged, 0, 0);
  return fine;
}

TEST(Validator, AHundredInstancesSeveralAliveAtOnce) {
  // Each instance builds a wave bank of about 100 MiB, so at most kThreads live at once.
  constexpr int kInstances = 100;
  constexpr int kThreads = 4;
  std::atomic<int> nextInstance{0};
  std::atomic<int> failures{0};
  std::atomic<int> lived{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int n = nextInstance++; n < kInstances; n = nextInstance++) {
        if (!liveOneInstance(n)) ++failures;
        ++lived;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(lived.load(), kInstances);
  EXPECT_EQ(failures.load(), 0);
}

TEST(Validator, EveryKindOfMidiMessageAndEvent) {
  QuietPlugin plugin;
  ASSERT_NE(plugin.get(), nullptr);
  resumed(plugin);
  Lcg random{5};
  // Every status byte, channel messages on every channel, system messages, with data bytes of
  // every kind including ones with the top bit set that no well-formed message carries.
  for (int status = 0x00; status <= 0xFF; ++status) {
    EventList events;
    for (int k = 0; k < 4; ++k) {
      events.midi(status, random.below(256), random.below(256), random.below(512));
    }
    events.midi(status, 0, 0, 0);
    events.midi(status, 127, 127, 511);
    events.midi(status, 255, 255, 0);
    EXPECT_EQ(plugin.sendEvents(events), 1);
    expectClean(renderBlocks(plugin, 1, 512));
  }
  // System exclusive events of several lengths, unknown event types, odd sizes, and frame
  // offsets before, inside and beyond the block.
  {
    EventList events;
    const unsigned char identity[] = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
    const unsigned char longer[] = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F,
                                    0x00, 0x41, 0xF7, 0x00, 0x00, 0x00, 0x00, 0x00};
    const unsigned char unterminated[] = {0xF0, 0x00, 0x20, 0x29};
    events.raw(kVstSysExType, sizeof(VstEvent), 0, identity, sizeof identity);
    events.raw(kVstSysExType, sizeof(VstEvent), 100, longer, sizeof longer);
    events.raw(kVstSysExType, 0, 0, unterminated, sizeof unterminated);
    events.raw(kVstSysExType, -1, -5, nullptr, 0);
    events.raw(kVstSysExType, INT_MAX, INT_MAX, longer, sizeof longer);
    const unsigned char noteBytes[] = {0x90, 60, 100};
    for (VstInt32 type : {0, 2, 3, 4, 5, 7, 100, -1, INT_MIN, INT_MAX}) {
      events.raw(type, sizeof(VstEvent), 0, noteBytes, sizeof noteBytes);
    }
    for (VstInt32 delta : {-1, -512, INT_MIN, 0, 511, 512, 100000}) {
      events.midi(0x90, 48 + random.below(24), 90, delta);
    }
    EXPECT_EQ(plugin.sendEvents(events), 1);
    expectClean(renderBlocks(plugin, 300, 512));
  }
  // Empty and negative event counts, and a list with holes in it.
  {
    VstEvents empty{};
    EXPECT_EQ(plugin.dispatch(effProcessEvents, 0, 0, &empty), 1);
    empty.numEvents = -3;
    EXPECT_EQ(plugin.dispatch(effProcessEvents, 0, 0, &empty), 1);
    VstEvents holes{};
    holes.numEvents = 2;
    EXPECT_EQ(plugin.dispatch(effProcessEvents, 0, 0, &holes), 1);
  }
  // A note-on that asks to start two billion frames late holds every voice back (offsets
  // carry over from block to block) until all notes are switched off, as hosts do at stop.
  note(plugin, 0x90, 50, 100, INT_MAX);
  const RenderTally heldBack = renderBlocks(plugin, 4, 512);
  expectClean(heldBack);
  EXPECT_EQ(heldBack.peak, 0.0f);
  note(plugin, 0xB0, 123, 0);
  expectClean(renderBlocks(plugin, 2, 512));
  expectStillPlays(plugin);
  // What Ardour sends at stop, on all sixteen channels: pedal up, all notes off, reset.
  {
    EventList events;
    for (int channel = 0; channel < 16; ++channel) {
      events.midi(0xB0 | channel, 64, 0, 0);
      events.midi(0xB0 | channel, 123, 0, 0);
      events.midi(0xB0 | channel, 121, 0, 0);
    }
    EXPECT_EQ(plugin.sendEvents(events), 1);
    const RenderTally stopped = renderBlocks(plugin, 4, 512);
    expectClean(stopped);
    EXPECT_EQ(stopped.peak, 0.0f);
  }
  expectStillPlays(plugin);
}

}  // namespace
}  // namespace ombrexa::testing
