// The parameter store and the audio thread's side of it: a write reaches no engine object until
// the audio thread's next block, MIDI message or chunk; it then reaches every voice alike, in
// the middle of a block only at a chunk's start.
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "shell/instrument_fixture.h"

namespace ombrexa::testing {
namespace {

constexpr std::int32_t kChunk = 256;

// An instrument as a host holds one, apart from the fixture's, so that a test can play several
// side by side.
std::unique_ptr<Kolvane> makeInstrument() {
  auto instrument = std::make_unique<Kolvane>(fakeHostCallback);
  instrument->setSampleRate(44100.0f);
  instrument->resume();
  return instrument;
}

void play(Kolvane& instrument, int status, int note, int velocity) {
  VstMidiEvent event = midiEvent(status, note, velocity, 0);
  VstEvents events = singleEventList(event);
  instrument.processEvents(&events);
}

std::vector<float> renderBlock(Kolvane& instrument, int frames) {
  std::vector<float> left(static_cast<std::size_t>(frames));
  std::vector<float> right(static_cast<std::size_t>(frames));
  instrument.render(left.data(), right.data(), frames, HostTime{});
  return left;
}

// Eight held notes that sound steadily after the start.
void holdEightNotes(Kolvane& instrument) {
  for (int n = 0; n < kVoiceCount; ++n) play(instrument, 0x90, 48 + 3 * n, 100);
  renderBlock(instrument, 4 * kChunk);
}

class ParameterStoreTest : public InstrumentTest {};

TEST_F(ParameterStoreTest, AWriteReachesNoObjectBeforeTheNextBlock) {
  instrument->setParameter(paramIndex(1, kVcLvl), 0.3f);
  instrument->setParameter(kMixModIndex, 3.0f);
  // The store answers at once; the objects still hold "init".
  EXPECT_EQ(instrument->getParameter(paramIndex(1, kVcLvl)), 0.3f);
  for (std::int32_t s = 0; s < kSlotCount; ++s) EXPECT_EQ(instrument->getVco(s).getLevel(), 0.5);
  EXPECT_EQ(instrument->getMixer().getMode(), 0.0);
  instrument->render(nullptr, nullptr, 0, HostTime{});
  for (std::int32_t s = 0; s < kSlotCount; ++s) {
    EXPECT_EQ(instrument->getVco(s).getLevel(), s % 2 == 1 ? double{0.3f} : 0.5) << s;
  }
  EXPECT_EQ(instrument->getMixer().getMode(), 3.0);
}

TEST_F(ParameterStoreTest, WritesReachTheObjectsInTheOrderTheyWereMade) {
  // The filter oscillator's running flag is decided when its rate is written, under the sync
  // switch as it is then: sync on and then rate 0 leaves it running, the other order does not.
  struct Case {
    const char* what;
    bool syncFirst;
    double running;
  };
  for (const Case c : {Case{"sync, then rate", true, 1.0}, Case{"rate, then sync", false, 0.0}}) {
    SCOPED_TRACE(c.what);
    auto fresh = makeInstrument();
    const auto sync = [&] { fresh->setParameter(kFmSnc, 1.0f); };
    const auto rate = [&] { fresh->setParameter(kFmLfo, 0.0f); };
    if (c.syncFirst) {
      sync();
      rate();
    } else {
      rate();
      sync();
    }
    fresh->render(nullptr, nullptr, 0, HostTime{});
    for (std::int32_t s = 0; s < kSlotCount; s += 2) {
      EXPECT_EQ(fresh->getFilter(s).getLfo().getRunning(), c.running) << s;
    }
  }
}

TEST_F(ParameterStoreTest, AChangeBetweenBlocksReachesTheNextBlocksNoteOn) {
  // A note-on restarts the phases of the oscillators whose retrigger switch is on: switched on
  // in half 0 only, between blocks, it holds for a note-on at the start of the next block.
  struct Case {
    const char* what;
    std::vector<std::pair<std::int32_t, float>> sound;  // sets the oscillator running
    std::int32_t retrigger;
    double (*phase)(const Kolvane&, std::int32_t slot);
  };
  const Case cases[] = {
      {"modulation unit",
       {{kMfWav, 0.2f},
        {kMfSpd, 0.3f},
        {paramIndex(1, kMfWav), 0.2f},
        {paramIndex(1, kMfSpd), 0.3f}},
       kMfRtg,
       [](const Kolvane& k, std::int32_t s) { return k.getModUnit(s).getPhase(); }},
      {"filter oscillator",
       {{kFmLfo, 0.5f}, {paramIndex(1, kFmLfo), 0.5f}},
       kFmRtg,
       [](const Kolvane& k, std::int32_t s) { return k.getFilter(s).getLfo().getPhase(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto fresh = makeInstrument();
    for (const auto& [index, value] : c.sound) fresh->setParameter(index, value);
    // Silent voices keep their oscillators running: every phase moves.
    renderBlock(*fresh, 4 * kChunk);
    ASSERT_NE(c.phase(*fresh, slotOf(0, 0)), 0.0);
    ASSERT_NE(c.phase(*fresh, slotOf(0, 1)), 0.0);
    fresh->setParameter(c.retrigger, 1.0f);
    play(*fresh, 0x90, 60, 100);
    const std::int32_t v = fresh->getAllocator().findByNote(60);
    ASSERT_GE(v, 0);
    EXPECT_EQ(c.phase(*fresh, slotOf(v, 0)), 0.0);
    EXPECT_NE(c.phase(*fresh, slotOf(v, 1)), 0.0);
  }
}

TEST_F(ParameterStoreTest, VoicesStartedBeforeAndAfterAChangePlayTheStoredValue) {
  // Values whose effect has no memory (a level, the mix mode): from the block after the
  // change on, the voices that sounded before it and a voice started after it play what an
  // instrument that held the value from the start plays.
  struct Case {
    const char* what;
    std::int32_t index;
    float value;
  };
  for (const Case c : {Case{"first half's level", kVcLvl, 0.8f},
                       Case{"second half's level", paramIndex(1, kVcLvl), 0.1f},
                       Case{"mix mode", kMixModIndex, 1.0f}}) {
    SCOPED_TRACE(c.what);
    auto changed = makeInstrument();
    auto fromStart = makeInstrument();
    auto unchanged = makeInstrument();
    fromStart->setParameter(c.index, c.value);
    std::vector<std::vector<float>> after(3);
    Kolvane* const all[] = {changed.get(), fromStart.get(), unchanged.get()};
    for (std::size_t i = 0; i < 3; ++i) {
      Kolvane& k = *all[i];
      for (int note : {48, 55, 62}) play(k, 0x90, note, 90);
      renderBlock(k, 3 * kChunk + 100);
      if (&k == changed.get()) k.setParameter(c.index, c.value);
      // One block that the earlier voices start, then a new voice in the next one.
      after[i] = renderBlock(k, 700);
      play(k, 0x90, 67, 110);
      const std::vector<float> more = renderBlock(k, 2 * kChunk + 30);
      after[i].insert(after[i].end(), more.begin(), more.end());
    }
    EXPECT_EQ(after[0], after[1]);
    // The change is heard: without it the same blocks sound otherwise.
    EXPECT_NE(after[0], after[2]);
  }
}

TEST_F(ParameterStoreTest, AValueSetWhileRenderingTakesEffectAtAChunksStart) {
  // One long block of eight held notes while another thread raises the first half's level.
  // Whenever the write lands, the block must be what a render that took the new level at the
  // start of one chunk gives: the chunks before it at the old level in every voice, every
  // frame from it on at the new one. A write seen by some voices within a chunk and by others
  // only at the next one, or taken within a chunk, gives frames that neither level gives.
  constexpr std::int32_t kChunks = 64;
  constexpr std::int32_t kFrames = kChunks * kChunk;
  constexpr float kRaised = 0.9f;
  auto steady = makeInstrument();
  holdEightNotes(*steady);
  const auto started = std::chrono::steady_clock::now();
  const std::vector<float> before = renderBlock(*steady, kFrames);
  // How long the block takes in this build on this machine: each round's write waits for a
  // different part of it after the render has begun, so that writes land all over the block.
  const auto blockTime = std::chrono::steady_clock::now() - started;
  // A few rounds, since a fault of this kind shows only when the write falls between two
  // voices' reads, and more until one write has been taken inside the block (a write seen only
  // at the next block would never be).
  constexpr int kRounds = 8;
  constexpr int kMostRounds = 400;
  bool takenInside = false;
  for (int attempt = 0; attempt < kMostRounds && (attempt < kRounds || !takenInside); ++attempt) {
    SCOPED_TRACE(attempt);
    auto raced = makeInstrument();
    holdEightNotes(*raced);
    std::atomic<bool> rendering{false};
    const auto wait = blockTime * (attempt % kRounds) / kRounds;
    std::thread writer([&] {
      while (!rendering.load(std::memory_order_acquire)) std::this_thread::yield();
      std::this_thread::sleep_for(wait);
      raced->setParameter(kVcLvl, kRaised);
    });
    rendering.store(true, std::memory_order_release);
    const std::vector<float> out = renderBlock(*raced, kFrames);
    writer.join();
    std::int32_t first = 0;
    while (first < kFrames &&
           out[static_cast<std::size_t>(first)] == before[static_cast<std::size_t>(first)]) {
      ++first;
    }
    const std::int32_t takenAt = first / kChunk;
    takenInside = takenInside || (takenAt > 0 && takenAt < kChunks);
    auto expected = makeInstrument();
    holdEightNotes(*expected);
    std::vector<float> reference = renderBlock(*expected, takenAt * kChunk);
    expected->setParameter(kVcLvl, kRaised);
    const std::vector<float> rest = renderBlock(*expected, kFrames - takenAt * kChunk);
    reference.insert(reference.end(), rest.begin(), rest.end());
    ASSERT_EQ(out, reference) << "first frame at the new level: " << first;
  }
  EXPECT_TRUE(takenInside) << "no write was taken at a chunk inside the block";
}

}  // namespace
}  // namespace ombrexa::testing
