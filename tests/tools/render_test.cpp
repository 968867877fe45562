// ombrexa-render, run as a program: against the probe instrument, which logs every call it gets
// and renders a signal the test can recompute, against broken libraries, and against the real
// instrument.
#include <gtest/gtest.h>
#include <pty.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/child_process.h"
#include "vst/vst2.h"

namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------
// Running the tool

using ombrexa::testing::childEnvironment;
using ombrexa::testing::pointers;
using ombrexa::testing::RunResult;

// Runs the render tool as a child process and judges it by its exit status, its output, the WAV
// file it leaves and the log kept by the probe plug-in. The helpers build MIDI files byte by byte,
// and runProbe starts the tool with a log of its own, which parseProbeLog turns into blocks and
// messages at absolute frames. The tests compare these with values worked out from tempo, sample
// rate and block size. Further tests cover failures, output folders, the progress line on a
// terminal and, where OMBREXA_PLUGIN is defined, the real instrument.
RunResult runTool(std::vector<std::string> args, const std::vector<std::string>& extraEnv = {}) {
  return ombrexa::testing::runProgram(RENDER_TOOL, std::move(args), extraEnv);
}

// ---------------------------------------------------------------------------------------------
// A standard MIDI file, written byte by byte

struct SmfEvent {
  // Pulses since the previous event of the same track, not since the start of the song.
  std::uint32_t delta;
  // Written as they stand, so an event may leave out its status byte to use running status.
  std::vector<std::uint8_t> bytes;
};
using SmfTrack = std::vector<SmfEvent>;

// Writes the low `bytes` bytes, highest first, and drops the bits above them: 960 in two bytes is
// 03 C0.
void putBigEndian(std::string& out, std::uint32_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Seven bits go into each byte, highest group first, and the top bit marks that more bytes follow:
// 960 = 7 * 128 + 64 becomes 87 40.
void putVariableLength(std::string& out, std::uint32_t value) {
  // Five groups of seven bits hold 35 bits, enough for any 32-bit value.
  std::uint8_t groups[5];
  int count = 0;
  // The body has to run once even for 0, which is written as the single byte 00.
  do {
    groups[count++] = static_cast<std::uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  // The groups were collected lowest first, so they are written backwards. groups[0] comes last
  // and is the one without the continuation bit.
  for (int i = count - 1; i >= 0; --i) {
    out.push_back(static_cast<char>(groups[i] | (i > 0 ? 0x80 : 0)));
  }
}

// Adds nothing to the tracks: each must bring its own end-of-track event. The header's fields are
// its length of 6, the format, the number of tracks and the pulses per quarter.
std::string smfFile(int ppqn, const std::vector<SmfTrack>& tracks) {
  std::string out = "MThd";
  putBigEndian(out, 6, 4);
  // Format 0 allows a single track; format 1 is for several tracks that play together.
  putBigEndian(out, tracks.size() > 1 ? 1 : 0, 2);
  putBigEndian(out, static_cast<std::uint32_t>(tracks.size()), 2);
  putBigEndian(out, static_cast<std::uint32_t>(ppqn), 2);
  for (const SmfTrack& track : tracks) {
    // The track is built apart because its length in bytes has to be written before it.
    std::string body;
    for (const SmfEvent& event : track) {
      putVariableLength(body, event.delta);
      body.append(event.bytes.begin(), event.bytes.end());
    }
    out += "MTrk";
    putBigEndian(out, static_cast<std::uint32_t>(body.size()), 4);
    out += body;
  }
  return out;
}

// Meta event 2F with a length of zero. Its delta still counts, which is how a track can last
// longer than its notes.
const std::vector<std::uint8_t> kEndOfTrack = {0xFF, 0x2F, 0x00};

// Two tracks at 96 pulses per quarter and 100 bpm (600000 us per quarter). The conductor track
// ends at pulse 960, after the notes. In between: a sysex and a text event that are not played,
// a running-status note-off, a program change (two bytes) and a note-on of velocity 0.
std::string songFile() {
  // The tempo event carries 09 27 C0, which is 0x0927C0 = 600000. The time signature after it, 04
  // 02, means 4/4, since the second byte is a power of two.
  SmfTrack conductor = {{0, {0xFF, 0x51, 0x03, 0x09, 0x27, 0xC0}},
                        {0, {0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08}},
                        {960, kEndOfTrack}};
  // The deltas add up to pulses 1, 2, 20, 400 and 480. The event {64, 64} has no status byte and
  // takes over the 0x80 before it. The events after the sysex and the text name their status
  // again, because those two end running status.
  SmfTrack notes = {{1, {0x90, 60, 100}},
                    {1, {0x90, 64, 80}},
                    {0, {0xF0, 0x03, 0x01, 0x02, 0xF7}},
                    {0, {0xFF, 0x01, 0x04, 't', 'e', 'x', 't'}},
                    {18, {0x80, 60, 64}},
                    {0, {64, 64}},
                    {0, {0xC0, 5}},
                    {380, {0x91, 67, 127}},
                    {80, {0x91, 67, 0}},
                    {0, kEndOfTrack}};
  return smfFile(96, {conductor, notes});
}

// A channel message as the plug-in got it, with the frame counted from the start of the render.
struct Message {
  std::int64_t frame;
  int status;
  int data1;
  int data2;
  // Lets EXPECT_EQ compare whole vectors of messages, so order, frames and bytes are checked at
  // once.
  bool operator==(const Message&) const = default;
};

// songFile()'s channel messages with their pulses.
struct PulseMessage {
  // Counted from the start of the song, unlike SmfEvent::delta.
  int pulse;
  int status;
  int data1;
  int data2;
};
// Must be kept in step with songFile(), including the order of the three messages on pulse 20. The
// running-status note-off appears with its full status, the program change has 0 for the data byte
// it lacks, and the note-on of velocity 0 stays a 0x91.
constexpr PulseMessage kSongMessages[] = {
    {1, 0x90, 60, 100}, {2, 0x90, 64, 80},    {20, 0x80, 60, 64}, {20, 0x80, 64, 64},
    {20, 0xC0, 5, 0},   {400, 0x91, 67, 127}, {480, 0x91, 67, 0},
};
// Taken from the conductor's end of track, not from the last note message on pulse 480.
constexpr int kSongPulses = 960;

// GoogleTest prints messages with this when a comparison fails. The status comes out in decimal,
// so 0x90 reads 144.
std::ostream& operator<<(std::ostream& out, const Message& m) {
  return out << "{" << m.frame << ", " << m.status << ", " << m.data1 << ", " << m.data2 << "}";
}

// ---------------------------------------------------------------------------------------------
// What the probe wrote down

struct Block {
  int frames = 0;
  // Kept as text; field() turns a value into a number. When the host gave no time information
  // there is just "time" with the value "none" in place of pos, srate, tempo, ppq and flags.
  std::map<std::string, std::string> fields;  // level, rate, block, pos, srate, tempo, ppq, ...
};

// The three flags start out true and parseProbeLog can only clear them. A log without blocks
// therefore leaves them true, and a test that relies on them also has to check that there were
// blocks.
struct ProbeRun {
  std::vector<std::string> lines;
  std::vector<Block> blocks;
  std::vector<Message> messages;  // at their absolute frames
  // Counts the calls, not the messages: a call with an empty list counts too.
  int eventCalls = 0;
  bool eventsBeforeEveryBlock = true;
  bool deltasInsideBlocks = true;
  bool eventSizesRight = true;

  std::int64_t totalFrames() const {
    std::int64_t total = 0;
    for (const Block& block : blocks) total += block.frames;
    return total;
  }
  // Compares whole lines, so "dispatch 1 0 0 0" does not count "dispatch 12 0 0 0".
  int count(const std::string& line) const {
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
  }
};

// A log that does not exist gives an empty run, which is how a test can tell that the plug-in's
// entry point was not reached.
ProbeRun parseProbeLog(const fs::path& path) {
  ProbeRun run;
  std::ifstream in(path);
  std::string line;
  // Event lines come before the block they belong to and give frames relative to it, so their
  // messages wait here until the "process" line.
  std::vector<std::pair<int, Message>> pending;  // delta, message
  bool eventsSeen = false;
  // Absolute frame on which the next block starts: the sum of the blocks read so far.
  std::int64_t blockStart = 0;
  while (std::getline(in, line)) {
    run.lines.push_back(line);
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "events") {
      int n = 0;
      words >> n;
      ++run.eventCalls;
      eventsSeen = true;
      // Only the last event call before a block is kept; messages of an earlier one without a
      // block of its own are dropped.
      pending.clear();
      std::string item;
      while (words >> item) {
        int delta = 0;
        unsigned status = 0;
        int d1 = 0;
        int d2 = 0;
        int size = 0;
        // An item "267:90:64:80:32" is delta 267, status 0x90, data 64 and 80, and the event's
        // byteSize. The word "other" matches nothing, so the size stays 0 and clears
        // eventSizesRight below.
        std::sscanf(item.c_str(), "%d:%x:%d:%d:%d", &delta, &status, &d1, &d2, &size);
        if (size != 32) run.eventSizesRight = false;
        pending.push_back({delta, {0, static_cast<int>(status), d1, d2}});
      }
    } else if (kind == "process") {
      Block block;
      words >> block.frames;
      std::string item;
      while (words >> item) {
        std::size_t equals = item.find('=');
        // Cuts "tempo=100" into the name "tempo" and the value "100". The values contain no
        // spaces, so reading word by word is enough.
        block.fields[item.substr(0, equals)] = item.substr(equals + 1);
      }
      // eventsSeen is reset after each block, so one event call cannot serve two blocks.
      if (!eventsSeen) run.eventsBeforeEveryBlock = false;
      eventsSeen = false;
      for (auto& [delta, message] : pending) {
        if (delta < 0 || delta >= block.frames) run.deltasInsideBlocks = false;
        // For a block that starts at frame 333, a delta of 267 is absolute frame 600.
        message.frame = blockStart + delta;
        run.messages.push_back(message);
      }
      pending.clear();
      blockStart += block.frames;
      run.blocks.push_back(block);
    }
  }
  return run;
}

// ---------------------------------------------------------------------------------------------

class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the name it chose over the X characters, so this has to be a writable array
    // and not a pointer to a literal.
    char pattern[] = "/tmp/ombrexa-render-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override {
    // With an error_code, remove_all reports a failure there instead of throwing out of TearDown.
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }

  std::string path(const std::string& name) const { return (dir / name).string(); }

  std::string writeFile(const std::string& name, const std::string& bytes) const {
    // The stream is a temporary that is closed at the end of this statement, so the file is
    // complete before its path is handed to the tool.
    std::ofstream(path(name), std::ios::binary) << bytes;
    return path(name);
  }

  // Runs the tool on a probe plug-in, logging into a fresh file; answers the tool's result and
  // fills `probe` from the log.
  RunResult runProbe(std::vector<std::string> args, ProbeRun& probe,
                     std::vector<std::string> env = {}, const std::string& plugin = RENDER_PROBE) {
    // The probe opens its log for appending, so two runs under one name would be read as one. The
    // counter gives each run of a test its own file.
    fs::path log = dir / ("probe" + std::to_string(++logCount) + ".log");
    env.push_back("PROBE_LOG=" + log.string());
    // The plug-in becomes the first plain argument, so callers leave it out of args.
    args.insert(args.begin(), plugin);
    // Without -o the output is out.wav in the test's folder; a caller's own -o is kept.
    if (std::find(args.begin(), args.end(), "-o") == args.end()) {
      args.push_back("-o");
      args.push_back(path("out.wav"));
    }
    RunResult result = runTool(args, env);
    probe = parseProbeLog(log);
    return result;
  }

  fs::path dir;
  int logCount = 0;
};

// If the file cannot be opened, the result is empty and info.frames stays 0, so a caller notices
// by checking the frame count. The samples are interleaved.
std::vector<float> readWav(const std::string& file, SF_INFO& info) {
  info = SF_INFO{};
  SNDFILE* wav = sf_open(file.c_str(), SFM_READ, &info);
  if (wav == nullptr) return {};
  std::vector<float> samples(static_cast<std::size_t>(info.frames * info.channels));
  sf_readf_float(wav, samples.data(), info.frames);
  sf_close(wav);
  return samples;
}

// A missing field gives NaN, which equals nothing, so an EXPECT_EQ on it fails instead of passing
// by chance.
double field(const Block& block, const std::string& name) {
  auto found = block.fields.find(name);
  return found == block.fields.end() ? std::nan("") : std::strtod(found->second.c_str(), nullptr);
}

// ---------------------------------------------------------------------------------------------

TEST_F(RenderTest, MidiFileMessagesArriveOnTheirFramesBlockByBlock) {
  std::string song = writeFile("song.mid", songFile());
  struct Case {
    std::vector<std::string> args;
    std::int64_t framesPerPulse;
    double tempo;  // what the plug-in is told
  };
  // 100 bpm from the file: 0.6 s / 96 pulses = 300 frames at 48 kHz; --tempo 60 places the
  // pulses by beats instead: 1 s / 96 = 500 frames. The file is named by -m or as the argument
  // after the plug-in, alike.
  const Case cases[] = {{{"-m", song}, 300, 100.0},
                        {{song}, 300, 100.0},
                        {{"-m", song, "--tempo", "60"}, 500, 60.0},
                        {{song, "--tempo", "60"}, 500, 60.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front() + " " + std::to_string(c.tempo));
    std::vector<std::string> args = c.args;
    // Blocks of 333 frames do not line up with pulses of 300 or 500 frames, so messages fall at
    // different places inside their blocks.
    for (const char* option : {"--block", "333", "--tail", "0.5"}) args.push_back(option);
    ProbeRun probe;
    RunResult result = runProbe(args, probe);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");

    std::vector<Message> expected;
    for (const PulseMessage& m : kSongMessages) {
      // Pulse 20 at 300 frames per pulse is frame 6000; at 500 it is frame 10000.
      expected.push_back({m.pulse * c.framesPerPulse, m.status, m.data1, m.data2});
    }
    EXPECT_EQ(probe.messages, expected);
    EXPECT_TRUE(probe.eventSizesRight);
    EXPECT_TRUE(probe.deltasInsideBlocks);

    // The song lasts to its last end of track, then the tail.
    std::int64_t total = kSongPulses * c.framesPerPulse + 24000;
    // The tail of 0.5 s is 24000 frames at 48 kHz, so the totals are 960 * 300 + 24000 = 312000
    // and 960 * 500 + 24000 = 504000.
    EXPECT_EQ(probe.totalFrames(), total);
    ASSERT_FALSE(probe.blocks.empty());
    for (std::size_t i = 0; i + 1 < probe.blocks.size(); ++i) {
      ASSERT_EQ(probe.blocks[i].frames, 333) << "block " << i;
    }
    // The last block is cut to what is left: 312 frames of 312000 and 171 of 504000. The remainder
    // must not be 0 here, so a change of block size or tail has to keep it so.
    EXPECT_EQ(probe.blocks.back().frames, total % 333);
    // Every block has its effProcessEvents, the empty ones too.
    EXPECT_TRUE(probe.eventsBeforeEveryBlock);
    // Together with the check above, equal counts mean exactly one event call per block.
    EXPECT_EQ(probe.eventCalls, static_cast<int>(probe.blocks.size()));
    EXPECT_EQ(field(probe.blocks.front(), "tempo"), c.tempo);
  }
}

TEST_F(RenderTest, TimeInformationFollowsTheTransportMode) {
  struct Case {
    const char* mode;
    bool timeInfo;
    bool playing;
  };
  // "stopped" still answers the time request but with a position that stands still, while "none"
  // answers it with null.
  const Case cases[] = {{"playing", true, true}, {"stopped", true, false}, {"none", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ProbeRun probe;
    RunResult result = runProbe({"--transport", c.mode, "--tempo", "90", "--rate", "44100",
                                 "--block", "256", "--length", "0.05"},
                                probe);
    ASSERT_EQ(result.status, 0) << result.err;
    ASSERT_EQ(probe.totalFrames(), 2205);  // 0.05 s at 44.1 kHz
    ASSERT_EQ(probe.blocks.size(), 9u);    // 8 × 256 + 157
    EXPECT_EQ(probe.blocks.back().frames, 157);

    // First frame of the block being checked, added up from the lengths of the blocks before it.
    double start = 0.0;
    for (const Block& block : probe.blocks) {
      if (!c.timeInfo) {
        EXPECT_EQ(block.fields.at("time"), "none");
        continue;
      }
      int flags = static_cast<int>(field(block, "flags"));
      // A stopped transport stays at position 0 although frames are being rendered.
      double position = c.playing ? start : 0.0;
      EXPECT_EQ(field(block, "pos"), position);
      // Frames to seconds to beats: the second block starts at frame 256, so 256 / 44100 * 1.5 is
      // about 0.0087 beats. The comparison is exact because the log's 17 digits restore a double
      // fully, so even the order of these operations matters.
      EXPECT_EQ(field(block, "ppq"), position / 44100.0 * 90.0 / 60.0);
      EXPECT_EQ(field(block, "tempo"), 90.0);
      EXPECT_EQ(field(block, "srate"), 44100.0);
      // Checks only the two bits the probe asks for; the host may set others as well.
      EXPECT_EQ(flags & (kVstTempoValid | kVstPpqPosValid), kVstTempoValid | kVstPpqPosValid);
      EXPECT_EQ((flags & kVstTransportPlaying) != 0, c.playing);
      start += block.frames;
    }
  }
}

TEST_F(RenderTest, WavFileHoldsEveryOutputFrameByFrame) {
  struct Case {
    int outputs;
    bool replacing;  // else the host has to use the accumulating call
  };
  // One, two and three outputs show that the channel count comes from the plug-in and is not fixed
  // at stereo.
  const Case cases[] = {{2, true}, {3, true}, {1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.outputs << " outputs, replacing " << c.replacing);
    std::vector<std::string> env = {"PROBE_OUTPUTS=" + std::to_string(c.outputs)};
    // The accumulating call adds to what the buffers hold, so the samples are right only if the
    // host clears them before each block.
    if (!c.replacing) env.push_back("PROBE_NO_REPLACING=1");
    ProbeRun probe;
    // 0.1 s is 4410 frames, so the probe's ramp of 1000 frames starts over several times. The last
    // of the 45 blocks has only 10 frames.
    RunResult result =
        runProbe({"--rate", "44100", "--block", "100", "--length", "0.1"}, probe, env);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");

    SF_INFO info;
    std::vector<float> samples = readWav(path("out.wav"), info);
    ASSERT_EQ(info.frames, 4410);
    ASSERT_EQ(info.channels, c.outputs);
    EXPECT_EQ(info.samplerate, 44100);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    // Counted and checked once, so a wrong file gives one failure and not thousands.
    int wrong = 0;
    std::vector<double> peaks(static_cast<std::size_t>(c.outputs), 0.0);
    std::vector<double> squares(static_cast<std::size_t>(c.outputs), 0.0);
    for (int n = 0; n < 4410; ++n) {
      for (int ch = 0; ch < c.outputs; ++ch) {
        // The same float operations in the same order as in the probe's render(), which is what
        // makes the exact comparison possible.
        float expected = static_cast<float>(ch + 1) * 0.001f * static_cast<float>(n % 1000);
        if (samples[static_cast<std::size_t>(n * c.outputs + ch)] != expected) ++wrong;
        // The signal is never negative, so the peak needs no absolute value.
        peaks[ch] = std::max(peaks[ch], static_cast<double>(expected));
        squares[ch] += static_cast<double>(expected) * expected;
      }
    }
    EXPECT_EQ(wrong, 0);

    // The summary's levels are those of the signal written.
    for (int ch = 0; ch < c.outputs; ++ch) {
      char line[128];
      // Levels are relative to 1.0 and may go above it: channel 2 peaks at 1.998, which is +6.01
      // dBFS. The text has to match the tool's line to the last space, including the padding to
      // six characters.
      std::snprintf(line, sizeof line, "channel %d: peak %6.2f dBFS, RMS %6.2f dBFS\n", ch + 1,
                    20.0 * std::log10(peaks[ch]), 20.0 * std::log10(std::sqrt(squares[ch] / 4410)));
      EXPECT_NE(result.out.find(line), std::string::npos) << line << result.out;
    }
    EXPECT_NE(result.out.find("duration: 0.100 s (4410 frames)"), std::string::npos);
    EXPECT_NE(result.out.find("x real time"), std::string::npos);
  }
}

TEST_F(RenderTest, HostTalksToThePlugInInTheUsualOrder) {
  struct Case {
    const char* plugin;
    std::vector<std::string> seed;
    std::string entryLine;
  };
  // The first case also shows that --seed reaches the plug-in as OMBREXA_FIXED_CLOCK; without it
  // the variable is not set and the probe writes "-".
  const Case cases[] = {
      {RENDER_PROBE, {"--seed", "12345"}, "entry version=2400 clock=12345"},
      {RENDER_PROBE_MAIN, {}, "entry version=2400 clock=-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plugin);
    std::vector<std::string> args = {"--program", "3",     "--param", "1=0.25", "--param",  "2=1",
                                     "--rate",    "44100", "--block", "256",    "--length", "0.01"};
    args.insert(args.end(), c.seed.begin(), c.seed.end());
    ProbeRun probe;
    RunResult result = runProbe(args, probe, {}, c.plugin);
    ASSERT_EQ(result.status, 0) << result.err;

    // A dispatch line holds opcode, index, value and opt, so the sample rate stands in the last
    // place and the block size in the third. Requests for the effect's name and vendor are
    // answered by the probe without such a line and may come at any point. The process level is 1
    // while the plug-in opens and 2 in the blocks checked below.
    const std::vector<std::string> start = {
        c.entryLine,
        "dispatch 0 0 0 0",  // effOpen
        "callbacks automate=1 update=1 begin=1 end=1 level=1 vendor=0 unknown=0",
        "dispatch 10 0 0 44100",  // effSetSampleRate
        "dispatch 11 0 256 0",    // effSetBlockSize
        "dispatch 67 0 0 0",      // effBeginSetProgram
        "dispatch 2 0 3 0",       // effSetProgram
        "dispatch 68 0 0 0",      // effEndSetProgram
        "param 1 0.25",
        "param 2 1",
        "dispatch 12 0 1 0",  // resume
        "wantMidi 1",
        "dispatch 71 0 0 0",  // effStartProcess
    };
    const std::vector<std::string> end = {
        "dispatch 72 0 0 0",  // effStopProcess
        "dispatch 12 0 0 0",  // suspend
        "dispatch 1 0 0 0",   // effClose
    };
    // Stops the test on a short log, as the iterator arithmetic below would otherwise leave the
    // vector.
    ASSERT_GE(probe.lines.size(), start.size() + end.size());
    // Compares the head and the tail of the log as whole lists, so an extra call among them fails
    // the test as a missing one does.
    EXPECT_EQ(std::vector<std::string>(probe.lines.begin(),
                                       probe.lines.begin() + static_cast<long>(start.size())),
              start);
    EXPECT_EQ(std::vector<std::string>(probe.lines.end() - static_cast<long>(end.size()),
                                       probe.lines.end()),
              end);
    // 441 frames: one full block and one of 185, both rendered at the real-time level.
    ASSERT_EQ(probe.blocks.size(), 2u);
    EXPECT_EQ(probe.blocks[1].frames, 185);
    for (const Block& block : probe.blocks) {
      EXPECT_EQ(block.fields.at("level"), "2");
      EXPECT_EQ(block.fields.at("rate"), "44100");
      EXPECT_EQ(block.fields.at("block"), "256");
    }
    EXPECT_NE(result.out.find("\"Render Probe\" by \"Tests\""), std::string::npos) << result.out;
  }
}

TEST_F(RenderTest, DemoPhrasePlaysChordsAndMelodyWithinEightVoices) {
  std::int64_t lastMessage[2] = {0, 0};
  const char* tempos[2] = {"120", "240"};
  for (int t = 0; t < 2; ++t) {
    SCOPED_TRACE(tempos[t]);
    ProbeRun probe;
    // No MIDI file is given, so the tool plays its demo phrase.
    RunResult result = runProbe({"--tempo", tempos[t], "--block", "128"}, probe);
    ASSERT_EQ(result.status, 0) << result.err;
    ASSERT_FALSE(probe.messages.empty());
    EXPECT_NE(result.out.find("the built-in demo phrase"), std::string::npos);

    // A count and not a flag, because a key may be struck again while it is still held. Channels
    // are not told apart.
    std::map<int, int> sounding;  // key -> notes held
    int mostSounding = 0;
    int noteOns = 0;
    std::map<std::int64_t, int> onsAtFrame;
    for (const Message& m : probe.messages) {
      // By the MIDI convention a note-on of velocity 0 is a note-off, so it must not count as a
      // new note.
      bool on = (m.status & 0xF0) == 0x90 && m.data2 > 0;
      bool off = (m.status & 0xF0) == 0x80 || ((m.status & 0xF0) == 0x90 && m.data2 == 0);
      ASSERT_TRUE(on || off) << m;
      if (on) {
        ++noteOns;
        ++onsAtFrame[m.frame];
        ++sounding[m.data1];
      } else {
        // The lookup creates a count of 0 for a key not seen before, so a note-off without its
        // note-on fails here.
        ASSERT_GT(sounding[m.data1], 0) << "note-off without note-on " << m;
        --sounding[m.data1];
      }
      // Added up after each message, in the order of arrival. Where a note ends on the frame on
      // which the next begins, the note-off has to come first or both count as held.
      int held = 0;
      for (auto& [key, count] : sounding) held += count;
      mostSounding = std::max(mostSounding, held);
    }
    for (auto& [key, count] : sounding) EXPECT_EQ(count, 0) << "key " << key << " left held";
    int biggestChord = 0;
    // Notes that start on the same frame are taken as one chord.
    for (auto& [frame, count] : onsAtFrame) biggestChord = std::max(biggestChord, count);
    EXPECT_GE(noteOns, 20);
    EXPECT_GE(biggestChord, 4);  // a chord with its bass note, at least
    EXPECT_LE(mostSounding, 8);
    // The demo selects a program for each section; of its programs the probe has only the
    // first (it has four), and the others are skipped without a word.
    int selections = 0;
    for (const std::string& line : probe.lines) {
      // rfind with position 0 tests for a prefix. The space after the 2 keeps out opcodes that
      // merely begin with that digit.
      if (line.rfind("dispatch 2 ", 0) == 0) {
        ++selections;
        EXPECT_EQ(line, "dispatch 2 0 1 0");  // effSetProgram 1
      }
    }
    EXPECT_EQ(selections, 1);
    EXPECT_EQ(result.err, "");
    // The messages are in the order of arrival, so the last one marks the end of the music, from
    // which the tail of 96000 frames is counted.
    lastMessage[t] = probe.messages.back().frame;
    // Some seconds of music, then the default 2 s tail.
    EXPECT_EQ(probe.totalFrames(), lastMessage[t] + 96000);
    // The limits of 4 and 20 seconds hold for the first tempo, 120 bpm; the second is tied to it
    // by the comparison at the end.
    if (t == 0) {
      EXPECT_GE(lastMessage[t], 4 * 48000);
      EXPECT_LE(lastMessage[t], 20 * 48000);
    }
  }
  // Written in beats: twice the tempo, half the time.
  EXPECT_EQ(lastMessage[1] * 2, lastMessage[0]);
}

TEST_F(RenderTest, EveryFailureIsOneLineAndANonZeroExit) {
  std::string song = writeFile("song.mid", songFile());
  std::string text = writeFile("notes.txt", "not a plug-in, not a MIDI file\n");
  // A track chunk that claims more bytes than the file has.
  std::string cut = songFile();
  std::string truncated = writeFile("truncated.mid", cut.substr(0, cut.size() - 12));
  // One event 2^28 - 1 pulses in: days of music at 120 bpm.
  std::string endless =
      writeFile("endless.mid", smfFile(96, {{{0x0FFFFFFF, {0x90, 60, 100}}, {0, kEndOfTrack}}}));
  // Serves below as a plug-in, as a MIDI file and as an output, to show that a folder is refused
  // in each place.
  fs::create_directory(path("folder"));

  // Where the plug-in got as far as its header, it must also have been closed.
  enum class PlugIn { notStarted, closed, notProbe };
  struct Case {
    std::vector<std::string> args;
    std::string message;  // part of the one line
    // notStarted asks for an empty log, closed for one that ends with effClose, and notProbe
    // leaves the log unchecked because those plug-ins are not the probe.
    PlugIn plugIn;
    int status = 0;  // 0: any failure; a bad command line is status 2
  };
  const std::string probe = RENDER_PROBE;
  const std::string out = path("out.wav");
  // The closed cases are those that fail only after the plug-in has been opened: its program and
  // parameter counts are needed, or the output cannot be made. Bad options and MIDI files have to
  // fail before that.
  const Case cases[] = {
      // Plug-in files
      {{"/no/such/plugin.so"},
       "cannot load plug-in /no/such/plugin.so: No such file",
       PlugIn::notProbe},
      {{path("folder")}, "not a regular file", PlugIn::notProbe},
      {{text}, "cannot load plug-in " + text + ": ", PlugIn::notProbe},
      {{RENDER_NO_ENTRY}, "exports neither VSTPluginMain nor main", PlugIn::notProbe},
      {{RENDER_NULL_EFFECT}, "entry point answered no effect (null)", PlugIn::notProbe},
      {{RENDER_BAD_MAGIC}, "magic is 0x50747356, not 'VstP'", PlugIn::notProbe},
      // MIDI files: refused before the plug-in is started
      {{probe, "-m", path("missing.mid")}, "cannot open MIDI file", PlugIn::notStarted},
      {{probe, "-m", path("folder")}, "not a regular file", PlugIn::notStarted},
      {{probe, "-m", text}, "is not a standard MIDI file", PlugIn::notStarted},
      {{probe, "-m", truncated}, "is not a valid MIDI file", PlugIn::notStarted},
      {{probe, "-m", endless}, "more than the limit of 3600 s", PlugIn::notStarted},
      // Output
      // A file where a folder of the output's path would be made
      {{probe, "-o", text + "/out.wav"}, "cannot create the folder " + text + ": ", PlugIn::closed},
      {{probe, "-o", text + "/deeper/out.wav"},
       "cannot create the folder " + text + "/deeper",
       PlugIn::closed},
      {{probe, "-o", path("folder")}, "cannot write", PlugIn::closed},
      {{probe, "-m", song, "-o", song}, "is the same file as the input", PlugIn::notStarted},
      // Requests the plug-in cannot meet
      {{probe, "--program", "4"},
       "program 4 is out of range: the plug-in has 4 programs",
       PlugIn::closed},
      {{probe, "--param", "3=0.5"}, "parameter 3 is out of range", PlugIn::closed},
      // Bad option values
      {{probe, "--rate", "0"}, "bad value \"0\" for --rate", PlugIn::notStarted},
      {{probe, "--rate", "48k"}, "bad value \"48k\" for --rate", PlugIn::notStarted},
      {{probe, "--block", "0"}, "for --block", PlugIn::notStarted},
      {{probe, "--block=16385"}, "bad value \"16385\" for --block", PlugIn::notStarted},
      {{probe, "--tempo", "nan"}, "for --tempo", PlugIn::notStarted},
      {{probe, "--tempo", "0"}, "for --tempo", PlugIn::notStarted},
      {{probe, "--transport", "paused"}, "expected playing, stopped or none", PlugIn::notStarted},
      {{probe, "--length", "-1"}, "for --length", PlugIn::notStarted},
      {{probe, "--length", "3601"}, "for --length", PlugIn::notStarted},
      {{probe, "--tail", "inf"}, "for --tail", PlugIn::notStarted},
      {{probe, "--program", "-1"}, "for --program", PlugIn::notStarted},
      {{probe, "--param", "1"}, "for --param", PlugIn::notStarted},
      {{probe, "--param", "1=1.5"}, "for --param", PlugIn::notStarted},
      {{probe, "--seed", "-5"}, "for --seed", PlugIn::notStarted},
      {{probe, "-o", out, "--rate"}, "option --rate needs a value", PlugIn::notStarted},
      {{probe, "--loud"}, "unknown option --loud", PlugIn::notStarted},
      // Arguments: PLUGIN [MIDI_FILE], each may come by its option instead
      {{"-p", probe, probe}, "more than one plug-in given", PlugIn::notStarted, 2},
      {{"-p", probe, "-p", probe}, "more than one plug-in given", PlugIn::notStarted, 2},
      {{probe, song, "-m", song}, "more than one MIDI file given", PlugIn::notStarted, 2},
      {{probe, song, song}, "too many arguments: \"" + song + "\"", PlugIn::notStarted, 2},
      {{probe, ""}, "the MIDI file name is empty", PlugIn::notStarted, 2},
      {{}, "no plug-in given", PlugIn::notStarted, 2},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& arg : c.args) joined += arg + " ";
    SCOPED_TRACE(joined);
    fs::path log = dir / "failure.log";
    // The probe appends to its log, so the lines of an earlier case would count for this one.
    fs::remove(log);
    std::vector<std::string> args = c.args;
    // Adds an output unless the case has its own, so that a missing -o is not what makes the tool
    // fail.
    if (std::find(args.begin(), args.end(), "-o") == args.end()) {
      args.push_back("-o");
      args.push_back(out);
    }
    RunResult result = runTool(args, {"PROBE_LOG=" + log.string()});
    // Kept apart from the status, because a crash would be a non-zero result too and must not pass
    // as a reported failure.
    ASSERT_TRUE(result.exited) << "killed by a signal";
    EXPECT_NE(result.status, 0);
    if (c.status != 0) {
      EXPECT_EQ(result.status, c.status);
    }
    EXPECT_EQ(result.out, "");
    // Exactly one line break: the message may neither be missing nor run to a second line.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_TRUE(result.err.starts_with("ombrexa-render: ")) << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;

    ProbeRun run = parseProbeLog(log);
    if (c.plugIn == PlugIn::notStarted) {
      // The probe logs a line as soon as its entry point is called, so an empty log means that not
      // even this happened.
      EXPECT_TRUE(run.lines.empty());
    }
    if (c.plugIn == PlugIn::closed) {
      EXPECT_EQ(run.count("dispatch 0 0 0 0"), 1);
      EXPECT_EQ(run.count("dispatch 1 0 0 0"), 1);
      // effClose has to be the last call, since the probe frees itself in it.
      EXPECT_EQ(run.lines.back(), "dispatch 1 0 0 0");
    }
  }
}

TEST_F(RenderTest, MakesTheOutputsMissingFolders) {
  // Absolute and relative to the working folder, one level and several.
  fs::create_directory(path("work"));
  struct Case {
    std::string output;
    fs::path written;
  };
  const Case cases[] = {
      {path("new/out.wav"), dir / "new/out.wav"},
      {path("a/b/c/out.wav"), dir / "a/b/c/out.wav"},
      {"x/y/out.wav", dir / "work/x/y/out.wav"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    // The last argument is the working folder of the child, against which the relative output path
    // is resolved.
    ombrexa::testing::RunResult result =
        ombrexa::testing::runProgram(RENDER_TOOL, {RENDER_PROBE, "-o", c.output, "--length", "0.1"},
                                     {"PROBE_LOG=" + path("probe.log")}, (dir / "work").string());
    ASSERT_EQ(result.status, 0) << result.err;
    SF_INFO info;
    // Only info is of interest: 0.1 s at the default 48 kHz is 4800 frames, while a file in the
    // wrong place leaves 0.
    readWav(c.written.string(), info);
    EXPECT_EQ(info.frames, 4800);
  }
}

TEST_F(RenderTest, ShowsProgressOnATerminalOnly) {
  fs::path log = dir / "probe.log";
  std::vector<std::string> args = {RENDER_TOOL,     RENDER_PROBE, "-o",
                                   path("out.wav"), "--length",   "1"};
  // The arguments and the environment are built before the fork, so the child has nothing to
  // allocate before execve. argv and envp point into args and env, which must stay unchanged until
  // then.
  std::vector<std::string> env = childEnvironment({"PROBE_LOG=" + log.string()});
  std::vector<char*> argv = pointers(args);
  std::vector<char*> envp = pointers(env);
  int terminal = -1;
  // Gives the child a pseudo-terminal as its standard input, output and error, so the tool finds
  // itself on a terminal. Both output streams arrive mixed in `seen`.
  pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0);
  if (child == 0) {
    execve(argv[0], argv.data(), envp.data());
    // Reached only if execve failed. _exit ends the copy of the test program at once, without
    // running its exit handlers or flushing its buffers a second time.
    _exit(127);
  }
  std::string seen;
  char buffer[4096];
  for (;;) {
    // Read to the end before waitpid: a child blocked on a full terminal buffer would never exit.
    ssize_t got = read(terminal, buffer, sizeof buffer);
    if (got <= 0) break;  // EIO once the child has gone
    seen.append(buffer, static_cast<std::size_t>(got));
  }
  close(terminal);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The carriage return takes the cursor back to the start of the line, so each update overwrites
  // the one before.
  EXPECT_NE(seen.find("\rrendering "), std::string::npos) << seen;
  EXPECT_NE(seen.find("\r\033[K"), std::string::npos);  // the line is cleared at the end

  // Through a pipe there is no progress line: a successful render leaves stderr empty.
  RunResult piped = runTool({RENDER_PROBE, "-o", path("out.wav"), "--length", "1"});
  ASSERT_EQ(piped.status, 0);
  EXPECT_EQ(piped.err, "");
}

#ifdef OMBREXA_PLUGIN
TEST_F(RenderTest, RendersThroughTheRealInstrument) {
  std::string song = writeFile("song.mid", songFile());
  struct Case {
    std::vector<std::string> args;
    std::int64_t frames;
    int rate;
  };
  // The frame counts follow from the lengths: 18 s * 48000 = 864000 and 6.25 s * 44100 = 275625.
  // The second case also runs with an odd block size and a host that gives no time information.
  const Case cases[] = {
      // The demo phrase ends on beat 32 (16 s at 120 bpm), then the 2 s tail.
      {{"--seed", "1"}, 864000, 48000},
      // The song lasts 960 pulses at 100 bpm = 6 s, and 0.25 s of tail.
      {{"-m", song, "--rate", "44100", "--block", "77", "--transport", "none", "--tail", "0.25"},
       275625,
       44100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frames);
    // Here the output is always given, as these runs go through runTool and not through runProbe,
    // which would add it.
    std::vector<std::string> args = {OMBREXA_PLUGIN, "-o", path("real.wav")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult result = runTool(args);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");

    SF_INFO info;
    std::vector<float> samples = readWav(path("real.wav"), info);
    ASSERT_EQ(info.channels, 2);
    ASSERT_EQ(info.frames, c.frames);
    EXPECT_EQ(info.samplerate, c.rate);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    // The instrument's sound cannot be recomputed as the probe's can, so the samples are only
    // checked to be neither NaN nor infinite.
    EXPECT_TRUE(
        std::all_of(samples.begin(), samples.end(), [](float s) { return std::isfinite(s); }));
  }
}
#endif

}  // namespace
