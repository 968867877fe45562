// MIDI input, voice life and the render loop, measured on the instrument's output.
#include <cmath>

#include "shell/instrument_fixture.h"

namespace ombrexa::testing {
namespace {

// Sends notes, controllers and transport states to the instrument and judges them by the rendered
// samples, the note table, the active voice count and the envelope states. Note events show in the
// table at once, while start offsets run down, and tempo and beat position are refreshed, when a
// block is rendered, so the order of sends and renders matters in each test. Silence here means
// samples exactly equal to zero.
bool silent(const std::vector<float>& samples, size_t from = 0, size_t to = SIZE_MAX) {
  to = std::min(to, samples.size());
  for (size_t i = from; i < to; ++i) {
    if (samples[i] != 0.0f) return false;
  }
  return true;
}

using MidiTest = InstrumentTest;

TEST_F(MidiTest, SameNoteRestartsItsVoice) {
  noteOn(60, 100, 10);
  noteOn(60, 50, 33);
  EXPECT_EQ(instrument->getAllocator().activeCount(), 1);
  EXPECT_EQ(notes()[0].velocity, 50);
  EXPECT_EQ(notes()[0].startOffset, 33);
  // The second note-on leaves stamp 2 on the same entry, and the 0 in the next shows that no
  // second voice was taken.
  EXPECT_EQ(notes()[0].stamp, 2);
  EXPECT_EQ(notes()[1].stamp, 0);
}

TEST_F(MidiTest, NinthNoteStealsTheFirstAndOnlyItsOwnNoteOffReleasesIt) {
  for (int i = 0; i < 9; ++i) noteOn(40 + i);
  // Notes 40 to 47 fill the eight voices, so 48 takes entry 0 from note 40, the oldest.
  EXPECT_EQ(notes()[0].note, 48);
  noteOff(40);  // stolen: nothing happens
  EXPECT_NE(instrument->getAmpEnv(0).getState(), Envelope::kRelease);
  noteOff(48);
  EXPECT_EQ(instrument->getAmpEnv(0).getState(), Envelope::kRelease);
  // Envelopes 0 and 1 are the two halves of voice 0; envelope 2 belongs to voice 1, which still
  // holds note 41.
  EXPECT_EQ(instrument->getAmpEnv(1).getState(), Envelope::kRelease);
  EXPECT_NE(instrument->getAmpEnv(2).getState(), Envelope::kRelease);
}

TEST_F(MidiTest, NoteOffFormsAllReleaseAndKeepTheEntry) {
  struct Case {
    int status;
    int velocity;
  };
  // Velocity-0 note-on, note-off with any release velocity, on channels 1 and 16.
  for (Case c : {Case{0x90, 0}, Case{0x80, 0}, Case{0x80, 64}, Case{0x8F, 127}, Case{0x9F, 0}}) {
    SCOPED_TRACE(c.status);
    // Run again for a new instrument and a cleared host, so that no case sees the voices of the
    // one before.
    SetUp();
    noteOn(64);
    render(2000);
    midi(c.status, 64, c.velocity);
    EXPECT_EQ(instrument->getAmpEnv(0).getState(), Envelope::kRelease);
    EXPECT_EQ(notes()[0].velocity, 100);  // still occupied until the envelopes are idle
    render(44100 * 2);
    EXPECT_EQ(notes()[0].velocity, 0);
    EXPECT_EQ(instrument->getAllocator().activeCount(), 0);
  }
}

TEST_F(MidiTest, EveryChannelPlaysTheSameVoices) {
  for (int channel = 0; channel < 16; ++channel) midi(0x90 | channel, 30 + channel, 90);
  // Eight voices, sixteen notes: the last eight hold them.
  for (int v = 0; v < 8; ++v) EXPECT_EQ(notes()[v].note, 38 + v);
  EXPECT_EQ(instrument->getAllocator().activeCount(), 8);
}

TEST_F(MidiTest, ControllersSilenceOrNot) {
  struct Case {
    int status;
    int controller;
    bool silences;
  };
  // Only control-change messages count, on any channel: the same 123 after a pitch-bend or
  // program-change status must leave the notes alone.
  const Case cases[] = {{0xB0, 123, true},  {0xB5, 123, true},  {0xBF, 126, true},
                        {0xB0, 120, false}, {0xB0, 121, false}, {0xB0, 64, false},
                        {0xE0, 123, false}, {0xC0, 123, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status * 1000 + c.controller);
    SetUp();
    noteOn(60);
    noteOn(62);
    render(1024);
    midi(c.status, c.controller, 0);
    EXPECT_EQ(instrument->getAllocator().activeCount(), c.silences ? 0 : 2);
    EXPECT_EQ(instrument->getOwnClockRunning(), !c.silences);
    std::vector<float> after = render(512);
    EXPECT_EQ(silent(after), c.silences);
  }
}

TEST_F(MidiTest, NoteOnAndOffInOneCallIsNotHeard) {
  VstMidiEvent on{};
  on.type = kVstMidiType;
  on.midiData[0] = static_cast<char>(0x90);
  on.midiData[1] = 60;
  on.midiData[2] = 100;
  VstMidiEvent off = on;
  off.midiData[0] = static_cast<char>(0x80);
  // Built by hand because midi() sends one event per call, and here both must arrive in a single
  // list.
  VstEvent* list[2] = {reinterpret_cast<VstEvent*>(&on), reinterpret_cast<VstEvent*>(&off)};
  VstEvents events{};
  events.numEvents = 2;
  events.events[0] = list[0];
  events.events[1] = list[1];
  instrument->processEvents(&events);
  EXPECT_TRUE(silent(render(512)));
  EXPECT_EQ(instrument->getAllocator().activeCount(), 0);
}

TEST_F(MidiTest, OddEventListsAreHarmless) {
  VstEvents empty{};
  EXPECT_EQ(instrument->processEvents(&empty), 1);
  empty.numEvents = -5;
  EXPECT_EQ(instrument->processEvents(&empty), 1);
  VstEvent sysex{};
  sysex.type = kVstSysExType;
  VstEvents odd{};
  odd.numEvents = 2;
  odd.events[0] = nullptr;
  odd.events[1] = &sysex;
  EXPECT_EQ(instrument->processEvents(&odd), 1);
  EXPECT_EQ(instrument->getAllocator().activeCount(), 0);
}

TEST_F(MidiTest, StartOffsetsDelayTheWholeBlockAndAddUp) {
  // Offsets 100 and 300 in one block: 400 silent frames at its head.
  noteOn(60, 100, 100);
  noteOn(67, 100, 300);
  std::vector<float> block = render(1024, 1024);
  EXPECT_TRUE(silent(block, 0, 400));
  EXPECT_FALSE(silent(block, 400));
  // The block that applied the offsets has used them up, so the next one starts without delay.
  EXPECT_EQ(notes()[0].startOffset, 0);
  EXPECT_EQ(notes()[1].startOffset, 0);
}

TEST_F(MidiTest, StartOffsetBeyondTheBlockCarriesOver) {
  noteOn(60);
  render(4096);  // a note already sounding is delayed too
  noteOn(72, 100, 300);
  std::vector<float> first = render(256, 256);
  EXPECT_TRUE(silent(first));
  // The 256 frames rendered are taken off the offset: 300 - 256 leaves 44 for the next block.
  EXPECT_EQ(notes()[1].startOffset, 44);
  std::vector<float> second = render(256, 256);
  EXPECT_TRUE(silent(second, 0, 44));
  EXPECT_FALSE(silent(second, 44));
  EXPECT_EQ(notes()[1].startOffset, 0);
}

TEST_F(MidiTest, BeatPositionFromTheHostTransport) {
  instrument->setSampleRate(48000.0f);
  fakeHost().giveTime = true;
  fakeHost().time.tempo = 120.0;
  fakeHost().time.samplePos = 96000.0;
  fakeHost().time.flags = kVstTransportPlaying | kVstTempoValid;
  render(64);
  // 96000 samples at 48000 Hz are 2 seconds, and 120 beats a minute make that 4 beats.
  EXPECT_EQ(instrument->getBeatPosition(), 4.0);
  EXPECT_EQ(instrument->getTempo(), 120.0);
}

TEST_F(MidiTest, OwnClockGivesTheBeatWhileTheTransportStands) {
  instrument->setSampleRate(48000.0f);
  fakeHost().giveTime = true;
  fakeHost().time.tempo = 90.0;
  fakeHost().time.flags = kVstTempoValid;
  render(512);
  EXPECT_EQ(instrument->getBeatPosition(), 0.0);
  noteOn(60);
  render(512);
  EXPECT_EQ(instrument->getBeatPosition(), 0.0);  // the clock has counted nothing yet
  render(512);
  // Frames times tempo over 60 * 48000: 512 * 90 / 2880000 is 0.016 beats. A block sees the frames
  // counted before it, so the first block with the note still reads 0.
  EXPECT_EQ(instrument->getBeatPosition(), 512.0 * 90.0 / 2880000.0);
  render(512);
  EXPECT_EQ(instrument->getBeatPosition(), 1024.0 * 90.0 / 2880000.0);
  noteOff(60);
  // Three seconds let the release run out; with no voice left the clock stops, and the next block
  // reads 0 again.
  render(48000 * 3);
  EXPECT_FALSE(instrument->getOwnClockRunning());
  render(512);
  EXPECT_EQ(instrument->getBeatPosition(), 0.0);
}

TEST_F(MidiTest, TempoWithoutTimeInfoOrWithUnusableTempo) {
  fakeHost().giveTime = false;
  render(64);
  EXPECT_EQ(instrument->getTempo(), 120.0);  // before the host ever reported one
  EXPECT_EQ(instrument->getBeatPosition(), 0.0);
  fakeHost().giveTime = true;
  fakeHost().time.flags = kVstTransportPlaying;
  fakeHost().time.samplePos = 44100.0;
  // The usable tempo comes first, so that each later value has 100 to fall back on. It is taken
  // although the tempo-valid flag is not set.
  for (double tempo : {100.0, 0.0, -5.0, double{NAN}, double{INFINITY}}) {
    fakeHost().time.tempo = tempo;
    render(64);
    EXPECT_EQ(instrument->getTempo(), 100.0);
    EXPECT_TRUE(std::isfinite(instrument->getBeatPosition()));
  }
}

}  // namespace
}  // namespace ombrexa::testing
