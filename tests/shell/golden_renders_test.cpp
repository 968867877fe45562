// Golden renders of the whole render loop: one table of scenarios, each rendered through the
// instrument with a fixed clock (noise tables and random patterns repeat) and pinned by a hash
// of every output sample. They cover what the loop does with voices, time, start offsets,
// programs and parameter changes, at the sample rates and block sizes hosts use. A changed
// hash is a changed sound: update it only on purpose, and say why in the commit.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

#include "shell/instrument_fixture.h"

namespace ombrexa::testing {
namespace {

// The clock every scenario's instrument is built under.
constexpr const char* kFixedClock = "1700000000";

// Selects what renderScenario puts into the fake host: `none` withholds the time information, the
// other two supply tempo and beat position as valid, and only `playing` sets the transport flag.
enum class Time {
  none,     // the host answers no time information
  stopped,  // time information with the transport stopped: the own clock gives the beats
  playing,  // transport playing from sample position 0
};

// Selects the call an action turns into. Notes and controllers travel as MIDI events through
// processEvents; the others call the instrument directly and so carry no position within the
// block.
enum class Kind { note, param, program, controller, drift };

// Something the host does before the block holding `frame`. Notes start at their frame in the
// block plus `extraDelay` (start offsets beyond the block); velocity 0 is a note-off.
struct Action {
  // Counted from the start of the scenario, not of the block. Only notes keep this exact position;
  // a parameter set at frame 20000 with blocks of 512 acts from the block start at 19968.
  int frame;
  Kind kind;
  int a;    // note, parameter index, program or controller number
  // Whole velocities from 0 to 127 survive the trip through float exactly, so the cast back in
  // renderScenario gives the same number.
  float b;  // velocity or parameter value
  int extraDelay = 0;
};

// A velocity of 0 here would produce a note-off, because renderScenario picks the MIDI status from
// the velocity alone.
Action on(int frame, int note, int velocity = 100, int extraDelay = 0) {
  return {frame, Kind::note, note, static_cast<float>(velocity), extraDelay};
}
Action off(int frame, int note) { return {frame, Kind::note, note, 0.0f}; }
Action param(int frame, int index, float value) { return {frame, Kind::param, index, value}; }
Action program(int frame, int number) { return {frame, Kind::program, number, 0.0f}; }
Action controller(int frame, int number) { return {frame, Kind::controller, number, 0.0f}; }
// Only switches the drift on; no action turns it off again, so it stays on for the rest of the
// scenario.
Action drift(int frame) { return {frame, Kind::drift, 0, 0.0f}; }

// Parameter index of item `k` in half `h`, which is 0 or 1: the second half repeats the layout of
// the first, kHalfParamCount places higher.
int half(int h, int k) { return kHalfParamCount * h + k; }

// Both halves' settings for one item.
std::vector<Action> both(int k, float value, int frame = 0) {
  return {param(frame, half(0, k), value), param(frame, half(1, k), value)};
}

// Every modulation source of both halves running, as the instrument benchmark plays it.
std::vector<Action> everyModulation() {
  std::vector<Action> actions;
  // A step picks its sound by the whole part of 207 times its value, and choices from 8 up are
  // wavetables: 0.2 gives 41.4, so choice 41, wavetable 33. No value is below 0.005, which would
  // end the pattern early, so the eight steps are all in play.
  const float steps[8] = {0.2f, 0.45f, 0.7f, 0.95f, 0.3f, 0.55f, 0.8f, 0.1f};
  for (int h = 0; h < 2; ++h) {
    for (int s = 0; s < 8; ++s) actions.push_back(param(0, stepIndex(h, s), steps[s]));
    // Only the first entry names its type; the list's element type is deduced from it and the
    // remaining braces convert to it.
    for (auto [k, value] : {std::pair{kMoSpd, 0.3f},
                            {kMfWav, 0.2f},
                            {kMfSpd, 0.3f},
                            {kMfScl, 0.1f},
                            {kMmRat, 0.5f},
                            {kMmWav, 0.5f},
                            {kMmScl, 0.5f},
                            {kMeAct, 1.0f},
                            {kFfCut, 0.5f},
                            {kFfVel, 0.5f},
                            {kFmLfo, 0.5f},
                            {kFmScl, 0.5f},
                            {kFeAct, 1.0f}}) {
      actions.push_back(param(0, half(h, k), value));
    }
  }
  return actions;
}

// Tempo lock of the patterns, the pitch oscillators and the filter oscillators.
std::vector<Action> everythingSynced() {
  // The base settings must come first. The list below sets three of them again at the same frame,
  // and the later action wins: kMoSpd goes from 0.3 to 0.85, kMfSpd from 0.3 to 0.6 and kFmLfo
  // from 0.5 to 0.7.
  std::vector<Action> actions = everyModulation();
  for (auto [k, value] : {std::pair{kMoSnc, 1.0f},
                          {kMoSpd, 0.85f},
                          {kMfSnc, 1.0f},
                          {kMfSpd, 0.6f},
                          {kFmSnc, 1.0f},
                          {kFmLfo, 0.7f}}) {
    for (const Action& a : both(k, value)) actions.push_back(a);
  }
  return actions;
}

// Concatenates without sorting, so the caller must pass parts whose frames do not go backwards.
// renderScenario stops at the first action that is not yet due, and an earlier one placed behind
// it would be played late.
std::vector<Action> join(std::initializer_list<std::vector<Action>> parts) {
  std::vector<Action> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Eight notes held (the last of them in a later block), released at different frames.
std::vector<Action> chord(int start, int length) {
  std::vector<Action> actions;
  // Notes 48, 51 and so on up to 69, with velocities from 40 to 117, spread over 259 frames from
  // `start`.
  for (int n = 0; n < 8; ++n) actions.push_back(on(start + 37 * n, 48 + 3 * n, 40 + 11 * n));
  // Releases run from `start + length` to 707 frames later. `length` must be at least 259, or a
  // release would be listed after a later note-on and break the frame order.
  for (int n = 0; n < 8; ++n) actions.push_back(off(start + length + 101 * n, 48 + 3 * n));
  return actions;
}

// One row of the table: how the host is set up, what it does and when, and the hash that the
// output must have.
struct Scenario {
  const char* name;
  float rate;
  int block;
  int frames;
  Time time;
  double tempo;
  std::vector<Action> actions;  // in frame order
  // Expected result, compared by the test; renderScenario does not read it.
  std::uint64_t hash;
};

// FNV-1a over the bytes of both channels, frame by frame.
void addToHash(std::uint64_t& hash, float sample) {
  // The bit pattern is hashed, with no tolerance: a change in the last bit of one sample, or 0.0
  // turning into -0.0, gives another hash.
  unsigned char bytes[sizeof sample];
  std::memcpy(bytes, &sample, sizeof sample);
  // FNV-1a mixes the byte in before it multiplies. The unsigned product wraps modulo 2^64, which
  // the hash relies on.
  for (unsigned char b : bytes) hash = (hash ^ b) * 1099511628211ull;
}

// Plays one scenario from a new instrument to its last frame. For each block it first carries out
// the actions due in it, then moves the host's sample position, renders, and feeds the samples to
// the hash.
std::uint64_t renderScenario(const Scenario& s) {
  // The fake host is shared between scenarios, so it goes back to its defaults first; otherwise
  // flags or a position from the previous scenario would leak into this hash. It is filled in
  // before the instrument is built, so a question asked during construction already gets this
  // scenario's answers.
  fakeHost() = FakeHost{};
  FakeHost& host = fakeHost();
  host.giveTime = s.time != Time::none;
  host.time.tempo = s.tempo;
  host.time.sampleRate = s.rate;
  host.time.flags = kVstTempoValid | kVstPpqPosValid;
  if (s.time == Time::playing) host.time.flags |= kVstTransportPlaying;

  // A new instrument for each scenario keeps voices, parameters and drift from carrying over, so a
  // hash does not depend on the order of the table.
  auto instrument = std::make_unique<Kolvane>(fakeHostCallback);
  instrument->setSampleRate(s.rate);
  instrument->resume();

  std::vector<float> left(static_cast<size_t>(s.block));
  std::vector<float> right(static_cast<size_t>(s.block));
  std::uint64_t hash = 14695981039346656037ull;
  // Index of the first action not yet carried out. It only moves forward, which is why the actions
  // must be in frame order.
  size_t next = 0;
  for (int start = 0; start < s.frames; start += s.block) {
    // The last block may be shorter: 40000 frames in blocks of 512 end with one of 64.
    const int n = std::min(s.block, s.frames - start);
    // An action belongs to the block that contains its frame; one exactly at `start + n` waits for
    // the next block, and one at or beyond `frames` is never carried out.
    for (; next < s.actions.size() && s.actions[next].frame < start + n; ++next) {
      const Action& a = s.actions[next];
      switch (a.kind) {
        case Kind::note: {
          const int velocity = static_cast<int>(a.b);
          // The event's offset counts from the block start. With blocks of 64, a note at frame
          // 1000 falls into the block at 960, so its offset is 40; an extra delay of 50 makes it
          // 90, past the end of that block. The max prevents a negative offset if a frame already
          // lies behind `start`.
          VstMidiEvent event = midiEvent(velocity != 0 ? 0x90 : 0x80, a.a, velocity,
                                         std::max(a.frame - start, 0) + a.extraDelay);
          // The list holds a pointer to `event`, so both must stay alive until processEvents
          // returns.
          VstEvents events = singleEventList(event);
          instrument->processEvents(&events);
          break;
        }
        case Kind::controller: {
          VstMidiEvent event = midiEvent(0xB0, a.a, 0);
          VstEvents events = singleEventList(event);
          instrument->processEvents(&events);
          break;
        }
        case Kind::param: instrument->setParameter(a.a, a.b); break;
        case Kind::program: instrument->setProgram(a.a); break;
        case Kind::drift: instrument->setDriftEnabled(true); break;
      }
    }
    // Must be set before the render call, so that a position asked for during it is that of the
    // block's first frame.
    host.time.samplePos = static_cast<double>(start);
    float* outputs[2] = {left.data(), right.data()};
    instrument->processReplacing(nullptr, outputs, n);
    // Only the first `n` samples belong to this block; after a short last one the rest of the
    // buffers is stale. Taking left and right in turn makes the hash depend on the samples alone
    // and not on how the frames are cut into blocks, and swapped channels show up.
    for (int i = 0; i < n; ++i) {
      addToHash(hash, left[static_cast<size_t>(i)]);
      addToHash(hash, right[static_cast<size_t>(i)]);
    }
  }
  return hash;
}

const std::vector<Scenario>& scenarios() {
  // Built on the first call and kept for the rest of the run. Frames are chosen against the block
  // size: with blocks of 4096, the releases at 8192, 8300, 8500 and 9000 share one block, at
  // offsets 0, 108, 308 and 808. In the voice stealing row eight notes are held by frame 70, so
  // the one at 3000 is the first to find no free voice.
  static const std::vector<Scenario> table = {
      {"init, two notes",
       44100.0f,
       512,
       40000,
       Time::playing,
       120.0,
       {on(0, 60), on(700, 67, 64), off(20000, 60), off(26000, 67)},
       0x7e694861de5b4cd5ull},
      {"init, phrase at 22.05 kHz in blocks of 3",
       22050.0f,
       3,
       15000,
       Time::none,
       120.0,
       {on(0, 57), on(1, 64, 30), off(6000, 57), on(6001, 69, 127), off(9000, 64), off(12000, 69)},
       0x2ae86704243e091dull},
      {"every modulation, eight notes", 44100.0f, 512, 30000, Time::none, 120.0,
       join({everyModulation(), chord(0, 18000)}), 0x5ab35a3cacd3faa5ull},
      {"every modulation, 48 kHz in blocks of 64", 48000.0f, 64, 30000, Time::playing, 97.0,
       join({everyModulation(), chord(5, 16000)}), 0x6178b2cf27bbba91ull},
      {"every modulation, 96 kHz in blocks of 4096", 96000.0f, 4096, 60000, Time::stopped, 140.0,
       join({everyModulation(), chord(100, 30000)}), 0x75a05523987d72b1ull},
      {"tempo lock with the transport playing", 48000.0f, 512, 50000, Time::playing, 133.0,
       join({everythingSynced(), chord(0, 30000)}), 0x43e7fd346007196dull},
      {"tempo lock on the own clock", 44100.0f, 64, 50000, Time::stopped, 90.0,
       join({everythingSynced(), chord(300, 20000), {on(45000, 70)}}), 0x7d7de24b35ffce25ull},
      {"tempo lock without time information", 44100.0f, 512, 30000, Time::none, 120.0,
       join({everythingSynced(), chord(0, 15000)}), 0x3c620d0a25e1aa09ull},
      {"tempo lock, ping-pong, 1/16", 96000.0f, 512, 40000, Time::playing, 174.0,
       join({everythingSynced(),
             both(kMoSpd, 1.0f),
             both(kMoPng, 1.0f),
             both(kMfSpd, 1.0f),
             both(kFmLfo, 1.0f),
             {on(0, 60), off(30000, 60)}}),
       0xb189112344b46201ull},
      {"ping-pong over four steps, blocks of 1", 22050.0f, 1, 9000, Time::none, 120.0,
       join({both(kMoPat, 0.45f),
             both(kMoSpd, 0.9f),
             both(kMoPng, 1.0f),
             {on(0, 64), off(7000, 64)}}),
       0xc8e85e5c9c97e26dull},
      {"retrigger off: the walk runs on across notes", 44100.0f, 64, 40000, Time::none, 120.0,
       join({both(kMoPat, 0.5f),
             both(kMoSpd, 0.6f),
             both(kMoRtg, 0.0f),
             both(kVeRel, 0.01f),
             {on(0, 60), off(9000, 60), on(14000, 60), off(22000, 60), on(26000, 67),
              off(34000, 67)}}),
       0x2b2661df7f3254b5ull},
      {"fixed frequency with pitch modulation, 192 kHz in blocks of 8192", 192000.0f, 8192, 90000,
       Time::none, 120.0,
       join({both(kVcFre, 1.0f),
             both(kVcOct, 0.1f),
             {param(0, half(1, kVcFin), 0.7f)},
             both(kMfWav, 0.5f),
             both(kMfSpd, 0.4f),
             both(kMfScl, 0.8f),
             {on(0, 40), on(10000, 90), off(60000, 40), off(61000, 90)}}),
       0x3f4f2689033aef35ull},
      {"the four mix modes and one beyond them", 44100.0f, 512, 50000, Time::none, 120.0,
       join({{param(0, half(1, kVcOct), 0.75f)},
             both(kMoPat, 0.2f),
             {on(0, 60), on(0, 72, 90), param(10000, kMixModIndex, 1.0f),
              param(20000, kMixModIndex, 2.0f), param(30000, kMixModIndex, 3.0f),
              param(40000, kMixModIndex, 4.0f), param(45000, kMixModIndex, 0.7f)}}),
       0x1c459890800d7611ull},
      {"velocity sets the cutoff", 44100.0f, 512, 30000, Time::none, 120.0,
       join({both(kFfVel, 0.7f),
             both(kMoPat, 0.1f),
             {on(0, 48, 1), on(0, 55, 64), on(3000, 60, 127), off(25000, 48)}}),
       0xa9c65ee1ea0c0579ull},
      {"voice stealing: eleven notes on eight voices",
       44100.0f,
       512,
       40000,
       Time::none,
       120.0,
       {on(0, 40), on(10, 43), on(20, 46), on(30, 49), on(40, 52), on(50, 55), on(60, 58),
        on(70, 61), on(3000, 64), on(6000, 67, 20), on(6000, 70, 127), off(20000, 64),
        on(22000, 43), off(30000, 67)},
       0xe9ed5680b8f8607dull},
      {"voices ending at different frames of one block", 44100.0f, 4096, 60000, Time::none, 120.0,
       join({{param(0, half(0, kVeRel), 0.02f), param(0, half(1, kVeRel), 0.05f)},
             {on(0, 50), on(0, 54), on(0, 57), on(0, 62), off(8192, 50), off(8300, 54),
              off(8500, 57), off(9000, 62), on(20000, 66), off(21000, 66), on(21500, 69),
              off(30000, 69)}}),
       0x3bec1295b28d4369ull},
      {"start offsets across block boundaries",
       44100.0f,
       64,
       20000,
       Time::stopped,
       120.0,
       {on(0, 60, 100, 100), on(0, 64, 100, 300), on(1000, 67, 100, 10), on(1000, 71, 90, 50),
        on(2000, 74, 80, 1000), off(10000, 60), off(10000, 64), on(12000, 48, 100, 63)},
       0x7a8a67d709b93899ull},
      {"noise and wavetable steps", 48000.0f, 512, 40000, Time::none, 120.0,
       join({{param(0, stepIndex(0, 0), 0.035f), param(0, stepIndex(0, 1), 0.5f),
              param(0, stepIndex(0, 2), 0.9f), param(0, stepIndex(1, 0), 1.0f),
              param(0, stepIndex(1, 1), 0.04f), param(0, stepIndex(1, 2), 0.3f)},
             both(kMoSpd, 0.5f),
             {on(0, 57), on(0, 64), off(30000, 57), off(30000, 64)}}),
       0xdc41828bfdaeb709ull},
      {"program changes and a drift between blocks",
       44100.0f,
       512,
       60000,
       Time::playing,
       125.0,
       {program(0, 3), on(0, 60), on(0, 63), program(12000, 50), on(12100, 67),
        param(20000, half(0, kFfCut), 0.3f), param(20512, half(1, kVcLvl), 0.9f),
        param(21024, half(0, kMoSpd), 0.7f), drift(30000), program(40000, 0), on(40000, 72),
        controller(50000, 123), on(55000, 60)},
       0x94c97aa06e32149dull},
  };
  return table;
}

// A short phrase on a factory program.
Scenario factoryScenario(int number) {
  // The program change stands before the first note, although both are at frame 0, so that the
  // note already plays the new program. The last release at 20000 leaves 10000 frames for the
  // sound to die away. The hash of 0 is only filler until the test puts in the pinned one.
  Scenario s{"factory program",
             44100.0f,
             512,
             30000,
             Time::playing,
             120.0,
             {program(0, number), on(0, 48, 100), on(2000, 60, 80), on(4000, 67, 120),
              off(18000, 48), off(19000, 60), off(20000, 67)},
             0};
  return s;
}

// Pairs a program number with the hash of the factory phrase played on it.
struct FactoryHash {
  int program;
  std::uint64_t hash;
};

// Every 16th program, and the last.
const FactoryHash kFactoryHashes[] = {
    {1, 0xf3d9d64260470379ull},  {17, 0xf603bea27c772891ull},  {33, 0x6fc130493b9d496dull},
    {49, 0x56bb3d36d794f131ull}, {65, 0xde486f7a58e368b1ull},  {81, 0x97bf872585e3c6b1ull},
    {97, 0x32be7d9c85b0be89ull}, {113, 0x65eadf8ca037e73dull}, {128, 0x3a79014cc96ded71ull},
};

// Holds the clock variable in the environment while a test runs. The instruments are built inside
// the test body, after SetUp, so they find it in place.
class GoldenRenders : public ::testing::Test {
 protected:
  // The last argument makes setenv replace a value that is already there, so the caller's
  // environment cannot change the hashes.
  void SetUp() override { setenv("OMBREXA_FIXED_CLOCK", kFixedClock, 1); }
  // Removes the variable, so that later tests in the same process do not run under the fixed
  // clock.
  void TearDown() override { unsetenv("OMBREXA_FIXED_CLOCK"); }
};

TEST_F(GoldenRenders, EveryScenarioKeepsItsHash) {
  // A copy, because the shared table is const and the factory scenarios are appended to it.
  std::vector<Scenario> all = scenarios();
  for (const FactoryHash& f : kFactoryHashes) {
    Scenario s = factoryScenario(f.program);
    // The factory scenarios share one name, so a failure is told apart by its index: the table
    // fills 0 to 18, which makes 19 program 1 and 27 program 128.
    s.hash = f.hash;
    all.push_back(s);
  }
  for (size_t i = 0; i < all.size(); ++i) {
    const Scenario& s = all[i];
    const std::uint64_t hash = renderScenario(s);
    // EXPECT lets the remaining scenarios run after a mismatch, so one run lists each changed
    // hash. The new value is printed in hex, ready for the table; the index comes before std::hex
    // and stays decimal.
    EXPECT_EQ(hash, s.hash) << "scenario " << i << " (" << s.name << "): 0x" << std::hex << hash;
  }
}

}  // namespace
}  // namespace ombrexa::testing
