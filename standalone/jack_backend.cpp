// The JACK client "Ombrexa I": out_1, out_2 and midi_in, all in one client so that the MIDI of
// a cycle reaches the instrument at its frame, in the same cycle that renders it.
#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/transport.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "standalone/audio_backend.h"
#include "standalone/identity.h"

namespace ombrexa::standalone {

namespace {

// libjack reports every failed attempt on stderr in lines of its own; the application says
// once, itself, what went wrong.
void quiet(const char* /*message*/) {}

// The name appears only in messages. libjack reads the same variable by itself when a client opens
// without naming a server, so the text matches the server that was tried.
std::string serverName() {
  const char* name = std::getenv("JACK_DEFAULT_SERVER");
  return name != nullptr && name[0] != '\0' ? name : "default";
}

// Calls run in the order open, start, destruction. JACK's own thread enters process between
// activation and deactivation. Only the two atomics cross between that thread and the main loop,
// and messages belongs to process alone.
class JackBackend final : public AudioBackend {
 public:
  // The request is copied, but the player is held by reference and has to outlive this object. No
  // server is contacted until open.
  JackBackend(Player& owner, const BackendRequest& asked) : player(owner), request(asked) {}
  ~JackBackend() override {
    if (client != nullptr) {
      // Deactivating stops the process callback before the members it uses are destroyed. Once the
      // server has shut the client down there is nothing left to deactivate, but the handle still
      // has to be closed.
      if (!serverGone.load()) jack_deactivate(client);
      jack_client_close(client);
    }
  }

  bool open(std::string& error) {
    // These handlers are global to libjack, so they are set before the first attempt to connect,
    // which is the one that would print.
    jack_set_error_function(quiet);
    jack_set_info_function(quiet);
    jack_status_t status{};
    // JackNoStartServer makes the call fail when no server runs instead of launching one. JACK may
    // alter the client name if it is already taken, which is why later code asks for it with
    // jack_get_client_name.
    client = jack_client_open(kClientName, JackNoStartServer, &status);
    if (client == nullptr) {
      error = "no JACK server answers (tried the server \"" + serverName() +
              "\"); start one with `jackd -d alsa` (or qjackctl, or PipeWire's JACK), or "
              "choose --api pulse or --api alsa";
      return false;
    }
    left = jack_port_register(client, "out_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    right = jack_port_register(client, "out_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    midi = jack_port_register(client, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    if (left == nullptr || right == nullptr || midi == nullptr) {
      error = "the JACK server refused the ports out_1, out_2 and midi_in";
      // The client is already open here. The destructor closes it when openJack drops the object.
      return false;
    }
    rate = static_cast<int>(jack_get_sample_rate(client));
    if (request.audio.bufferFrames > 0 &&
        jack_get_buffer_size(client) != static_cast<jack_nframes_t>(request.audio.bufferFrames)) {
      // Asks the server; it keeps its own size when it cannot.
      jack_set_buffer_size(client, static_cast<jack_nframes_t>(request.audio.bufferFrames));
    }
    if (request.audio.sampleRate > 0 && request.audio.sampleRate != rate) {
      std::fprintf(stderr,
                   "ombrexa: the JACK server runs at %d Hz; --rate %d is for the other APIs\n",
                   rate, request.audio.sampleRate);
    }
    // JACK wants its callbacks registered before the client is activated, so this belongs here and
    // not after jack_activate in start.
    jack_set_process_callback(client, processEntry, this);
    jack_set_xrun_callback(client, xrunEntry, this);
    jack_on_shutdown(client, shutdownEntry, this);
    // No callback runs until start, so the rate changes while nothing renders. The caller can then
    // load a sound that is timed at this rate.
    player.instrument().setSampleRate(static_cast<float>(rate));
    return true;
  }

  AudioSettings settings() const override {
    AudioSettings opened;
    opened.api = "jack";
    opened.sampleRate = rate;
    // The buffer size is asked of the server on each call, so it shows a size changed since open,
    // while the rate is the one read in open.
    opened.bufferFrames = client != nullptr ? static_cast<int>(jack_get_buffer_size(client)) : 0;
    return opened;
  }

  std::string description() const override {
    AudioSettings opened = settings();
    return "JACK server \"" + serverName() + "\", client \"" + jack_get_client_name(client) +
           "\", " + std::to_string(opened.sampleRate) + " Hz, " +
           std::to_string(opened.bufferFrames) + " frames";
  }

  // Only a failed activation returns false. Missing playback ports or an unmatched MIDI name give
  // a line on stderr and the client keeps running unconnected.
  bool start(std::string& error) override {
    // Activation comes first because JACK connects only the ports of an active client.
    if (jack_activate(client) != 0) {
      error = "the JACK server would not start the client";
      return false;
    }
    // A named MIDI input is still connected when automatic connections are off, so both conditions
    // must hold to stop here.
    if (!request.connect && request.midiInput.empty()) return true;
    const std::string self = jack_get_client_name(client);
    if (request.connect) {
      // From JACK's side a sound card's playback channels are input ports, hence JackPortIsInput.
      const char** playback = jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE,
                                             JackPortIsPhysical | JackPortIsInput);
      const char* outs[] = {"out_1", "out_2"};
      // The list ends with a null pointer. With a single playback port the loop stops at i = 1 and
      // only out_1 is connected.
      for (int i = 0; i < 2 && playback != nullptr && playback[i] != nullptr; ++i) {
        jack_connect(client, (self + ":" + outs[i]).c_str(), playback[i]);
      }
      if (playback == nullptr || playback[0] == nullptr) {
        std::fprintf(stderr, "ombrexa: the JACK server has no playback ports to connect to\n");
      }
      jack_free(playback);
    }
    // MIDI: the port named on the command line, else every hardware MIDI input.
    const char* pattern = request.midiInput.empty() ? nullptr : request.midiInput.c_str();
    // With a name given, the physical flag is dropped so that ports of other programs, such as a
    // sequencer, can match too. Each port that matches is connected.
    unsigned long flags = JackPortIsOutput | (pattern == nullptr ? JackPortIsPhysical : 0);
    if (pattern != nullptr || request.connect) {
      const char** sources = jack_get_ports(client, pattern, JACK_DEFAULT_MIDI_TYPE, flags);
      int connected = 0;
      for (int i = 0; sources != nullptr && sources[i] != nullptr; ++i) {
        connected += jack_connect(client, sources[i], (self + ":midi_in").c_str()) == 0 ? 1 : 0;
      }
      jack_free(sources);
      if (pattern != nullptr && connected == 0) {
        std::fprintf(stderr, "ombrexa: no JACK MIDI output matches \"%s\"\n", pattern);
      }
    }
    return true;
  }

  bool lost() const override { return serverGone.load(); }
  long xruns() const override { return xrunCount.load(); }

 private:
  // JACK takes a plain function pointer, so the object travels as the void argument. A nonzero
  // return would tell JACK that the client failed.
  static int processEntry(jack_nframes_t frames, void* self) {
    static_cast<JackBackend*>(self)->process(frames);
    return 0;
  }
  static int xrunEntry(void* self) {
    static_cast<JackBackend*>(self)->xrunCount.fetch_add(1);
    return 0;
  }
  // Just a flag is set here. The main loop sees it through lost() and destroys the backend on its
  // own thread, outside JACK's callback.
  static void shutdownEntry(void* self) { static_cast<JackBackend*>(self)->serverGone.store(true); }

  // Audio thread.
  void process(jack_nframes_t frames) {
    // Port buffers are valid only for the current cycle, so they are fetched anew each time and
    // not kept.
    auto* out1 = static_cast<float*>(jack_port_get_buffer(left, frames));
    auto* out2 = static_cast<float*>(jack_port_get_buffer(right, frames));
    void* input = jack_port_get_buffer(midi, frames);
    int count = 0;
    const jack_nframes_t events = input != nullptr ? jack_midi_get_event_count(input) : 0;
    // count advances only for accepted events, so skipped ones use no slot in messages. Events
    // beyond kMaxBlockMessages in one cycle are dropped.
    for (jack_nframes_t i = 0; i < events && count < Player::kMaxBlockMessages; ++i) {
      jack_midi_event_t event{};
      if (jack_midi_event_get(&event, input, i) != 0) continue;
      // Short channel messages only; system exclusive and real-time bytes play nothing.
      if (event.size < 1 || event.size > 3 || event.buffer[0] < 0x80 || event.buffer[0] >= 0xf0) {
        continue;
      }
      MidiMessage& message = messages[static_cast<std::size_t>(count++)];
      message.status = event.buffer[0];
      // Missing data bytes become 0 and present ones are kept within 0..127. A program change C0
      // 05 gives status 0xC0, data1 5, data2 0.
      message.data1 = event.size > 1 ? event.buffer[1] & 0x7f : 0;
      message.data2 = event.size > 2 ? event.buffer[2] & 0x7f : 0;
      // JACK gives the time as a frame offset from the start of this cycle.
      message.deltaFrames = static_cast<std::int32_t>(event.time);
    }
    if (request.followJackTransport) {
      jack_position_t position{};
      const jack_transport_state_t state = jack_transport_query(client, &position);
      HostTime time;
      time.known = true;
      // The position carries a tempo only when some client supplies bars and beats. Otherwise the
      // player's own tempo stands in.
      time.tempo =
          (position.valid & JackPositionBBT) != 0 ? position.beats_per_minute : player.getTempo();
      time.samplePos = static_cast<double>(position.frame);
      // JackTransportStarting, when the server waits for slow clients, counts as not playing.
      time.playing = state == JackTransportRolling;
      player.process(out1, out2, static_cast<std::int32_t>(frames), messages.data(), count, &time);
    } else {
      player.process(out1, out2, static_cast<std::int32_t>(frames), messages.data(), count);
    }
  }

  Player& player;
  BackendRequest request;
  jack_client_t* client = nullptr;
  jack_port_t* left = nullptr;
  jack_port_t* right = nullptr;
  jack_port_t* midi = nullptr;
  int rate = 0;
  // A member of fixed size, so that the audio thread allocates nothing.
  std::array<MidiMessage, Player::kMaxBlockMessages> messages{};
  std::atomic<long> xrunCount{0};
  std::atomic<bool> serverGone{false};
};

}  // namespace

std::unique_ptr<AudioBackend> openJack(Player& player, const BackendRequest& request,
                                       std::string& error) {
  auto backend = std::make_unique<JackBackend>(player, request);
  if (!backend->open(error)) return nullptr;
  return backend;
}

// The listing client is never activated, so it needs no callbacks or ports of its own.
void listJack(std::FILE* out) {
  jack_set_error_function(quiet);
  jack_set_info_function(quiet);
  jack_status_t status{};
  jack_client_t* client = jack_client_open("ombrexa-list", JackNoStartServer, &status);
  if (client == nullptr) {
    std::fprintf(out, "jack: no server answers (tried \"%s\")\n", serverName().c_str());
    return;
  }
  std::fprintf(out, "jack: server \"%s\", %u Hz, %u frames\n", serverName().c_str(),
               jack_get_sample_rate(client), jack_get_buffer_size(client));
  struct Kind {
    const char* type;
    unsigned long flags;
    const char* what;
  };
  // JackPortIsPhysical is left out, so the ports of other programs are listed along with the
  // hardware's.
  for (const Kind& kind : {Kind{JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, "audio playback"},
                           Kind{JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, "MIDI input"}}) {
    const char** ports = jack_get_ports(client, nullptr, kind.type, kind.flags);
    for (int i = 0; ports != nullptr && ports[i] != nullptr; ++i) {
      std::fprintf(out, "  %s port: %s\n", kind.what, ports[i]);
    }
    jack_free(ports);
  }
  jack_client_close(client);
}

}  // namespace ombrexa::standalone
