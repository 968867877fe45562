// ombrexa under a real JACK server that the test starts itself: its client, ports and MIDI
// input, the recording of the demo phrase compared sample by sample with ombrexa-render's file
// of the same phrase at the same rate and block size, the server going away and coming back,
// the state kept between runs, and the one line it prints when there is no server.
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <sndfile.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "standalone/jack_fixture.h"
#include "tools/render/midi_events.h"

namespace ombrexa::testing {
namespace {

// Runs the standalone program as a child process and judges it from outside, by what it prints,
// its exit status, the files it leaves and the sound at its JACK ports. For the sound,
// PhraseSession feeds and records the program from the test process, its two JACK callbacks
// sharing atomics with the test thread. The order is fixed: server, program, session, connect,
// start, wait for done, compare with the render. This value goes to the program as its fixed clock
// and to the render as its seed, so both work from one number.
constexpr const char* kFixedClock = "1000";

// The test's two JACK clients: one plays the phrase into midi_in, one records out_1 and out_2.
// They are two clients so that the graph runs them in order around the instrument within each
// cycle: player, instrument, recorder.
class PhraseSession {
 public:
  // Keeps only a reference to the sequence, so the caller's sequence must outlive the session.
  // Both channels are sized up front, which lets record() copy without allocating on JACK's thread
  // and gives done() its target. When a step fails, ready stays false and the destructor still
  // closes whichever client was opened.
  PhraseSession(const std::string& server, const render::MidiSequence& sequence,
                std::int64_t frames)
      : phrase(sequence),
        left(static_cast<std::size_t>(frames)),
        right(static_cast<std::size_t>(frames)) {
    const auto options = static_cast<jack_options_t>(JackNoStartServer | JackServerName);
    jack_status_t status{};
    player = jack_client_open("ombrexa-test-player", options, &status, server.c_str());
    recorder = jack_client_open("ombrexa-test-recorder", options, &status, server.c_str());
    if (player == nullptr || recorder == nullptr) return;
    midiOut = jack_port_register(player, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    in1 = jack_port_register(recorder, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    in2 = jack_port_register(recorder, "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(player, playEntry, this);
    jack_set_process_callback(recorder, recordEntry, this);
    // The callbacks are set before activation because JACK runs them from then on. Until start(),
    // play() sends nothing and record() keeps nothing.
    ready = midiOut != nullptr && in1 != nullptr && in2 != nullptr && jack_activate(player) == 0 &&
            jack_activate(recorder) == 0;
  }
  // Closing a client ends its callbacks, and that happens before the buffers and atomics they use
  // are destroyed.
  ~PhraseSession() {
    for (jack_client_t* client : {player, recorder}) {
      if (client != nullptr) jack_client_close(client);
    }
  }

  // Needs both clients active, since JACK refuses to connect the ports of an inactive client.
  // These links are what gives the graph its order.
  bool connect() {
    return jack_connect(player, "ombrexa-test-player:midi_out", "Ombrexa I:midi_in") == 0 &&
           jack_connect(recorder, "Ombrexa I:out_1", "ombrexa-test-recorder:in_1") == 0 &&
           jack_connect(recorder, "Ombrexa I:out_2", "ombrexa-test-recorder:in_2") == 0;
  }
  void start() { armed.store(true); }
  // record() raises the count after its copies and returns early once the count is full, so when
  // this holds the test thread can read left, right and cycleFrames with no callback still writing
  // them.
  bool done() const { return recorded.load() >= static_cast<std::int64_t>(left.size()); }

  bool ready = false;
  const render::MidiSequence& phrase;
  std::vector<float> left;
  std::vector<float> right;
  // The phrase frame that the recording's first frame was taken at.
  std::atomic<std::int64_t> recordingStart{-1};
  int cycleFrames = 0;

 private:
  static int playEntry(jack_nframes_t frames, void* self) {
    static_cast<PhraseSession*>(self)->play(frames);
    return 0;
  }
  static int recordEntry(jack_nframes_t frames, void* self) {
    static_cast<PhraseSession*>(self)->record(frames);
    return 0;
  }

  // Places each message at its offset in the current cycle. With cycles of 256, a message at frame
  // 300 waits out the first cycle, as 300 is not below 0 + 256; in the second, at is 256 and the
  // message is written at offset 44.
  void play(jack_nframes_t frames) {
    void* buffer = jack_port_get_buffer(midiOut, frames);
    // Cleared even before start(): JACK does not empty a MIDI output buffer by itself, and stale
    // contents would be sent on.
    jack_midi_clear_buffer(buffer);
    if (!armed.load()) return;
    const auto now = static_cast<std::int64_t>(jack_last_frame_time(player));
    // The first cycle after start() becomes phrase frame 0, so the phrase begins on a cycle
    // boundary.
    if (phraseStart.load() < 0) phraseStart.store(now);
    const std::int64_t at = now - phraseStart.load();
    while (next < phrase.messages.size() && phrase.messages[next].frame < at + frames) {
      const render::TimedMessage& message = phrase.messages[next++];
      // When JACK's clock has jumped over a cycle, a message from the gap lies before this one.
      // Its offset would be negative, so it is passed over; next has already moved on.
      if (message.frame < at) continue;
      jack_midi_event_write(buffer, static_cast<jack_nframes_t>(message.frame - at), message.bytes,
                            3);
    }
  }

  void record(jack_nframes_t frames) {
    // The player runs earlier in the same cycle, so its phraseStart is already set here and the
    // recording can begin at phrase frame 0.
    const std::int64_t start = phraseStart.load();
    if (start < 0 || done()) return;
    cycleFrames = static_cast<int>(frames);
    const std::int64_t at = static_cast<std::int64_t>(jack_last_frame_time(recorder)) - start;
    if (recordingStart.load() < 0) recordingStart.store(at);
    const auto* a = static_cast<const float*>(jack_port_get_buffer(in1, frames));
    const auto* b = static_cast<const float*>(jack_port_get_buffer(in2, frames));
    const std::int64_t have = recorded.load();
    // The last cycle may be cut short: 352800 frames fill 1378 cycles of 256 and leave 32, so only
    // 32 are copied from the next one.
    const std::int64_t take =
        std::min<std::int64_t>(frames, static_cast<std::int64_t>(left.size()) - have);
    std::copy(a, a + take, left.begin() + have);
    std::copy(b, b + take, right.begin() + have);
    recorded.store(have + take);
  }

  jack_client_t* player = nullptr;
  jack_client_t* recorder = nullptr;
  jack_port_t* midiOut = nullptr;
  jack_port_t* in1 = nullptr;
  jack_port_t* in2 = nullptr;
  std::atomic<bool> armed{false};
  std::atomic<std::int64_t> phraseStart{-1};
  std::atomic<std::int64_t> recorded{0};
  std::size_t next = 0;  // the player's thread only
};

// Splits the interleaved samples into one vector per channel: in a stereo file, sample 5 goes to
// channel 1 as its third entry. A file that cannot be opened gives an empty result, which the
// caller's check for two channels catches.
std::vector<std::vector<float>> readWav(const std::string& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return {};
  std::vector<float> frames(static_cast<std::size_t>(info.frames * info.channels));
  sf_readf_float(file, frames.data(), info.frames);
  sf_close(file);
  std::vector<std::vector<float>> channels(static_cast<std::size_t>(info.channels));
  for (std::size_t i = 0; i < frames.size(); ++i) {
    channels[i % channels.size()].push_back(frames[i]);
  }
  return channels;
}

// The shift s at which recorded[r] equals rendered[r - s] for every frame both hold, with
// only silence recorded before; searched over four cycles either way. Empty when none.
std::optional<std::int64_t> findAlignment(const std::vector<float>& recorded,
                                          const std::vector<float>& rendered, int cycle) {
  const auto n = static_cast<std::int64_t>(recorded.size());
  // A positive shift means s extra frames in front of the sound, a negative one that the recording
  // began late: at s = -256, recorded[0] must equal rendered[256]. Shifts are tried upwards and
  // the first match wins. Samples must be equal exactly, and recorded frames that fall past the
  // end of the render are not compared.
  for (std::int64_t s = -4 * cycle; s <= 4 * cycle; ++s) {
    bool same = true;
    for (std::int64_t r = 0; r < n && same; ++r) {
      const std::int64_t i = r - s;
      if (i < 0) {
        same = recorded[static_cast<std::size_t>(r)] == 0.0f;
      } else if (i < static_cast<std::int64_t>(rendered.size())) {
        same = recorded[static_cast<std::size_t>(r)] == rendered[static_cast<std::size_t>(i)];
      }
    }
    if (same) return s;
  }
  return std::nullopt;
}

float peak(const std::vector<float>& x) {
  float p = 0.0f;
  for (float v : x) p = std::max(p, std::fabs(v));
  return p;
}

class OmbrexaUnderJack : public ::testing::TestWithParam<int> {};

// The demo phrase's first four bars at 120 bpm, with the "init" sound, in cycles of the
// parameter's size.
TEST_P(OmbrexaUnderJack, PlaysThePhraseAsTheRenderDoesAndSurvivesTheServer) {
  const int block = GetParam();
  WorkFolder work;
  // The block size is part of the name, so the parameter runs do not share a server.
  const std::string serverBase = "ombrexa-test-jack-" + std::to_string(block);
  JackServer server(serverBase, block, work.file("jackd"));
  ASSERT_TRUE(server.start()) << server.log();

  const std::vector<std::string> env = {"JACK_DEFAULT_SERVER=" + server.name,
                                        "XDG_CONFIG_HOME=" + work.file("config"),
                                        std::string("OMBREXA_FIXED_CLOCK=") + kFixedClock};
  Background ombrexa(OMBREXA_APP, {"--no-gui", "--no-connect", "--program", "0"}, env,
                     work.file("ombrexa"));
  // The ports can be connected only once the program has joined the server, so the test waits for
  // this line, which also confirms the rate and block size in use.
  ASSERT_TRUE(ombrexa.waitFor("ombrexa: playing through JACK server \"" + server.name +
                              "\", client \"Ombrexa I\", 44100 Hz, " + std::to_string(block) +
                              " frames; program 0"))
      << ombrexa.out() << ombrexa.err();

  const std::int64_t frames = 8 * kRate;
  const render::MidiSequence phrase = render::demoPhrase(kRate, 120.0);
  {
    // The enclosing scope closes both test clients before the server is stopped further down.
    PhraseSession session(server.name, phrase, frames);
    ASSERT_TRUE(session.ready) << server.log();
    ASSERT_TRUE(session.connect()) << "the ports out_1, out_2 and midi_in of \"Ombrexa I\"";
    session.start();
    ASSERT_TRUE(waitUntil([&] { return session.done(); })) << server.log();
    EXPECT_EQ(session.cycleFrames, block);

    const std::string wav = work.file("render.wav");
    RunResult rendered =
        runProgram(RENDER_TOOL, {"--rate", std::to_string(kRate), "--block", std::to_string(block),
                                 "--program", "0", "--transport", "stopped", "--length", "8",
                                 "--seed", kFixedClock, "--output", wav, OMBREXA_PLUGIN});
    ASSERT_EQ(rendered.status, 0) << rendered.err;
    std::vector<std::vector<float>> ours = readWav(wav);
    ASSERT_EQ(ours.size(), 2u);
    ASSERT_EQ(ours[0].size(), static_cast<std::size_t>(frames));
    // Two silent signals would match at the first shift tried, so the comparison means something
    // only if the render has sound.
    ASSERT_GT(peak(ours[0]), 0.05f) << "the render is silent";

    const std::vector<float>* recorded[] = {&session.left, &session.right};
    for (int c = 0; c < 2; ++c) {
      SCOPED_TRACE(c == 0 ? "out_1" : "out_2");
      std::optional<std::int64_t> shift = findAlignment(*recorded[c], ours[c], block);
      ASSERT_TRUE(shift.has_value())
          << "no alignment within four cycles; recording started at phrase frame "
          << session.recordingStart.load() << ", peak " << peak(*recorded[c]);
      // The instrument answers within the cycle the MIDI arrives in: whole cycles of latency
      // only, none here since the graph runs player, instrument and recorder in order.
      EXPECT_EQ(*shift % block, 0) << "shift " << *shift;
      // If the recorder's first cycle was phrase frame 256, recorded[0] is rendered[256] and the
      // shift is -256; when it starts in the player's first cycle, both are 0.
      EXPECT_EQ(*shift, -session.recordingStart.load());
      std::printf(
          "      out_%d: %lld frames equal ombrexa-render's at a shift of %lld frames "
          "(%lld cycles)\n",
          c + 1, static_cast<long long>(frames - std::max<std::int64_t>(*shift, 0)),
          static_cast<long long>(*shift), static_cast<long long>(*shift / block));
    }
  }

  // The server goes away: a message, and the instrument carries on with its sound until a
  // server answers again.
  server.stop();
  EXPECT_TRUE(ombrexa.waitFor("the audio output went away; the sound is kept")) << ombrexa.err();
  // The same base name gives the same server name, the one the program was started with. The new
  // log stem keeps the first server's log from being overwritten.
  JackServer again(serverBase, block, work.file("jackd-again"));
  ASSERT_TRUE(again.start()) << again.log();
  EXPECT_TRUE(ombrexa.waitFor("ombrexa: playing again through JACK")) << ombrexa.err();
  // stop() gives -1 for a program killed by the signal, so 0 shows that it handled SIGTERM and
  // exited normally.
  EXPECT_EQ(ombrexa.stop(SIGTERM), 0) << ombrexa.err();
  EXPECT_NE(ombrexa.out().find("state saved in " + work.file("config") + "/ombrexa"),
            std::string::npos)
      << ombrexa.out();
  EXPECT_TRUE(std::filesystem::exists(work.file("config/ombrexa/last-sound.fxp")));
}

INSTANTIATE_TEST_SUITE_P(Cycles, OmbrexaUnderJack, ::testing::Values(256, 64),
                         [](const ::testing::TestParamInfo<int>& cycle) {
                           return std::to_string(cycle.param) + "Frames";
                         });

TEST(OmbrexaState, ProgramSoundAndSettingsComeBackAtTheNextStart) {
  WorkFolder work;
  JackServer server("ombrexa-test-state", 256, work.file("jackd"));
  ASSERT_TRUE(server.start()) << server.log();
  const std::vector<std::string> env = {"JACK_DEFAULT_SERVER=" + server.name,
                                        "XDG_CONFIG_HOME=" + work.file("config"),
                                        "HOME=/nonexistent"};
  // The editor's remembered size lives beside the application's state and is left alone.
  std::filesystem::create_directories(work.file("config/ombrexa"));
  std::ofstream(work.file("config/ombrexa/settings")) << "size=150\n";
  {
    Background first(OMBREXA_APP,
                     {"--no-gui", "--no-connect", "--program", "12", "--channel", "3", "--tempo",
                      "96.5", "--api", "jack"},
                     env, work.file("first"));
    ASSERT_TRUE(first.waitFor("program 12 ")) << first.err();
    EXPECT_EQ(first.stop(SIGINT), 0) << first.err();
  }
  const std::string settings = readText(work.file("config/ombrexa/last-state"));
  EXPECT_NE(settings.find("api=jack\n"), std::string::npos) << settings;
  EXPECT_NE(settings.find("channel=3\n"), std::string::npos) << settings;
  EXPECT_NE(settings.find("tempo=96.5\n"), std::string::npos) << settings;
  EXPECT_EQ(readText(work.file("config/ombrexa/settings")), "size=150\n");

  // No --program this time, so program 12 has to come from the saved state.
  Background second(OMBREXA_APP, {"--no-gui", "--no-connect"}, env, work.file("second"));
  ASSERT_TRUE(second.waitFor("; program 12 \"")) << second.out() << second.err();
  EXPECT_EQ(second.stop(SIGTERM), 0);

  // A damaged saved sound is reported and the instrument starts on "init".
  std::ofstream(work.file("config/ombrexa/last-sound.fxp"), std::ios::trunc) << "garbage";
  Background third(OMBREXA_APP, {"--no-gui", "--no-connect"}, env, work.file("third"));
  ASSERT_TRUE(third.waitFor("; program 0 \"")) << third.out() << third.err();
  EXPECT_NE(third.err().find("the last sound was not restored"), std::string::npos) << third.err();
  EXPECT_EQ(third.stop(SIGTERM), 0);
}

TEST(OmbrexaWithoutServer, SaysInOneLineWhatWasTriedAndHowToStartOne) {
  WorkFolder work;
  // The process id makes the server name one that nobody else is expected to use, and the expected
  // text below gets the same name because both calls run in one process.
  RunResult result = runProgram(
      OMBREXA_APP, {"--no-gui", "--api", "jack"},
      {"JACK_DEFAULT_SERVER=" + uniqueName("ombrexa-nobody"), "XDG_CONFIG_HOME=" + work.path});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "ombrexa: no JACK server answers (tried the server \"" +
                            uniqueName("ombrexa-nobody") +
                            "\"); start one with `jackd -d alsa` (or qjackctl, or PipeWire's "
                            "JACK), or choose --api pulse or --api alsa\n");
  EXPECT_FALSE(std::filesystem::exists(work.file("ombrexa/last-state")));
}

TEST(OmbrexaCommandLine, BadOptionsAreOneLineAndTheVersionIsTheProjects) {
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  // Some values sit just outside their range, such as 17 for 1..16 and 129 for 0..128. The text
  // nan can parse as a number yet is no tempo, and --load comes last on its line, with nothing
  // after it to take as a value.
  const Case cases[] = {
      {{"--rate", "7999"}, "bad value \"7999\" for --rate"},
      {{"--buffer", "8193"}, "bad value \"8193\" for --buffer"},
      {{"--api", "oss"}, "expected jack, pulse or alsa"},
      {{"--channel", "17"}, "a channel in 1..16"},
      {{"--program", "129"}, "a program number in 0..128"},
      {{"--tempo", "nan"}, "beats per minute"},
      {{"--no-gui=1"}, "takes no value"},
      {{"--frobnicate"}, "unknown option --frobnicate"},
      {{"stray"}, "unexpected argument \"stray\""},
      {{"--load"}, "needs a value"},
  };
  for (const Case& bad : cases) {
    RunResult result = runProgram(OMBREXA_APP, bad.args, {"XDG_CONFIG_HOME=/nonexistent"});
    EXPECT_EQ(result.status, 1) << bad.args[0];
    EXPECT_NE(result.err.find(bad.says), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  }
  RunResult version = runProgram(OMBREXA_APP, {"--version"});
  EXPECT_EQ(version.out, std::string("ombrexa ") + OMBREXA_PROJECT_VERSION + "\n");
}

TEST(OmbrexaAlsa, ListsTheSequencersInputs) {
  if (!std::filesystem::exists("/dev/snd/seq")) {
    GTEST_SKIP() << "this machine has no ALSA sequencer (/dev/snd/seq), so the ALSA MIDI path "
                    "cannot be tried here";
  }
  RunResult result = runProgram(OMBREXA_APP, {"--list-devices"}, {"JACK_DEFAULT_SERVER=none"});
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.out.find("ALSA sequencer: "), std::string::npos) << result.out;
  // The check above would also pass on "ALSA sequencer: none"; with the device present, that
  // answer counts as a failure.
  EXPECT_EQ(result.out.find("ALSA sequencer: none"), std::string::npos) << result.out;
}

}  // namespace
}  // namespace ombrexa::testing
