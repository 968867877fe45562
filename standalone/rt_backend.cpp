// The fallbacks: RtAudio on PulseAudio or ALSA for the sound, RtMidi on the ALSA sequencer for
// MIDI (every input, or the one named), whose messages reach the instrument at the start of
// the next buffer.
#include <rtaudio/RtAudio.h>
#include <rtmidi/RtMidi.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <vector>

#include "standalone/audio_backend.h"
#include "standalone/identity.h"

namespace ombrexa::standalone {

void listJack(std::FILE* out);

namespace {

constexpr int kDefaultRate = 48000;
constexpr int kDefaultBuffer = 256;

// alsa-lib and RtMidi write every failed probe (no card, no sequencer) to stderr in lines of
// their own; while a device is looked for, they go nowhere, and the application says itself
// in one line what it found.
class QuietStderr {
 public:
  // Descriptor 2 belongs to the whole process, so other threads lose their stderr too while this
  // object lives; keep its scope short. The flush sends text buffered earlier to the real stderr
  // before the switch.
  QuietStderr() : saved(::dup(STDERR_FILENO)) {
    std::fflush(stderr);
    const int nowhere = ::open("/dev/null", O_WRONLY);
    if (nowhere >= 0) {
      ::dup2(nowhere, STDERR_FILENO);
      ::close(nowhere);
    }
  }
  // Flushed first, so that text still buffered from the quiet time does not turn up on the
  // restored stderr.
  ~QuietStderr() {
    std::fflush(stderr);
    if (saved >= 0) {
      ::dup2(saved, STDERR_FILENO);
      ::close(saved);
    }
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved;
};

// RtAudio's error callback carries no user data; the one stream of the process is found here.
std::atomic<bool> streamFailed{false};

// Warnings pass without effect. Any other error raises streamFailed, which lost() reports until
// the next open() clears it.
void streamError(RtAudioError::Type type, const std::string& text) {
  if (type == RtAudioError::WARNING || type == RtAudioError::DEBUG_WARNING) return;
  std::fprintf(stderr, "ombrexa: audio: %s\n", text.c_str());
  streamFailed.store(true);
}

// Any name but "pulse" means ALSA, even "jack" or an empty one, so openBackend() sorts those out
// beforehand.
RtAudio::Api apiOf(const std::string& name) {
  return name == "pulse" ? RtAudio::LINUX_PULSE : RtAudio::LINUX_ALSA;
}

// Runs on an RtMidi input thread, so the message goes into the player's queue and is not played
// here. Messages over three bytes, such as system exclusive, are dropped. A byte that did not come
// counts as 0: the program change C0 05 gives data1 5 and data2 0.
void midiMessage(double /*stamp*/, std::vector<unsigned char>* bytes, void* user) {
  if (bytes == nullptr || bytes->empty() || bytes->size() > 3) return;
  MidiMessage message;
  message.status = (*bytes)[0];
  message.data1 = bytes->size() > 1 ? (*bytes)[1] & 0x7f : 0;
  message.data2 = bytes->size() > 2 ? (*bytes)[2] & 0x7f : 0;
  static_cast<Player*>(user)->queueMessage(message);
}

void midiError(RtMidiError::Type type, const std::string& text, void* /*user*/) {
  if (type == RtMidiError::WARNING || type == RtMidiError::DEBUG_WARNING) return;
  std::fprintf(stderr, "ombrexa: MIDI: %s\n", text.c_str());
}

class RtBackend final : public AudioBackend {
 public:
  RtBackend(Player& owner, const BackendRequest& asked)
      : player(owner), request(asked), audio(apiOf(asked.audio.api)) {
    audio.showWarnings(false);
  }
  // Stops the callback while the members it uses still exist. An exception leaving a destructor
  // would end the program, so a failure to stop or close is swallowed.
  ~RtBackend() override {
    try {
      if (audio.isStreamRunning()) audio.stopStream();
      if (audio.isStreamOpen()) audio.closeStream();
    } catch (const RtAudioError&) {
    }
  }

  bool open(std::string& error) {
    const char* api = request.audio.api == "pulse" ? "PulseAudio" : "ALSA";
    // Lives to the end of open() and so covers openMidi() too; a MIDI problem is therefore kept in
    // midiWarning until start() can print it.
    QuietStderr quiet;
    unsigned int count = audio.getDeviceCount();
    int chosen = -1;
    for (unsigned int i = 0; i < count; ++i) {
      RtAudio::DeviceInfo info = audio.getDeviceInfo(i);
      if (!info.probed || info.outputChannels < 2) continue;
      // With no name asked, the first usable device is a stopgap that a default one found later
      // replaces: if 0 and 1 are plain and 3 is the default, chosen goes to 0, then 3. With a
      // name, the first device containing it, in the same letter case, ends the loop.
      if (request.audio.device.empty()
              ? info.isDefaultOutput || chosen < 0
              : info.name.find(request.audio.device) != std::string::npos) {
        chosen = static_cast<int>(i);
        deviceName = info.name;
        if (!request.audio.device.empty() || info.isDefaultOutput) break;
      }
    }
    if (chosen < 0) {
      error = request.audio.device.empty()
                  ? std::string("no ") + api + " output device with two channels answers"
                  : std::string("no ") + api + " output device matches \"" + request.audio.device +
                        "\" (see --list-devices)";
      return false;
    }
    rate = request.audio.sampleRate > 0 ? request.audio.sampleRate : kDefaultRate;
    // openStream() may change this to what the device accepts, so bufferFrames is taken from it
    // afterwards and not from the request.
    unsigned int frames = static_cast<unsigned int>(
        request.audio.bufferFrames > 0 ? request.audio.bufferFrames : kDefaultBuffer);
    RtAudio::StreamParameters output;
    output.deviceId = static_cast<unsigned int>(chosen);
    output.nChannels = 2;
    RtAudio::StreamOptions options;
    // Each channel lies in one piece; callback() relies on that to find the right one.
    options.flags = RTAUDIO_NONINTERLEAVED;
    options.streamName = kClientName;
    streamFailed.store(false);
    player.instrument().setSampleRate(static_cast<float>(rate));
    try {
      audio.openStream(&output, nullptr, RTAUDIO_FLOAT32, static_cast<unsigned int>(rate), &frames,
                       callback, this, &options, streamError);
    } catch (const RtAudioError& failure) {
      error = std::string(api) + " would not open \"" + deviceName + "\": " + failure.what();
      return false;
    }
    bufferFrames = static_cast<int>(frames);
    // A failure in here does not fail open(): sound without MIDI input still counts as success.
    openMidi();
    return true;
  }

  // api and device are the words asked for, not the full name matched. After a successful open()
  // the rate and buffer are the ones in use, with a 0 in the request already replaced.
  AudioSettings settings() const override {
    AudioSettings opened;
    opened.api = request.audio.api;
    opened.device = request.audio.device;
    opened.sampleRate = rate;
    opened.bufferFrames = bufferFrames;
    return opened;
  }

  std::string description() const override {
    std::string text = (request.audio.api == "pulse" ? "PulseAudio" : "ALSA") + std::string(" \"") +
                       deviceName + "\", " + std::to_string(rate) + " Hz, " +
                       std::to_string(bufferFrames) + " frames";
    text += ", MIDI: " + (midiNames.empty() ? std::string("none") : midiNames);
    return text;
  }

  bool start(std::string& error) override {
    // Said once the device is open, outside the quiet search for it.
    if (!midiWarning.empty()) std::fprintf(stderr, "ombrexa: %s\n", midiWarning.c_str());
    try {
      audio.startStream();
    } catch (const RtAudioError& failure) {
      error = std::string("the audio stream would not start: ") + failure.what();
      return false;
    }
    return true;
  }

  bool lost() const override { return streamFailed.load(); }
  long xruns() const override { return underflows.load(); }

 private:
  // Every ALSA sequencer input but our own, or the one named; each through an RtMidiIn.
  void openMidi() {
    try {
      RtMidiIn probe(RtMidi::LINUX_ALSA, kClientName);
      unsigned int ports = probe.getPortCount();
      for (unsigned int i = 0; i < ports; ++i) {
        std::string name = probe.getPortName(i);
        // The sequencer's through port is left out unless a name is asked for. Ports bearing our
        // own client name are left out even then.
        if (name.find("Midi Through") != std::string::npos && request.midiInput.empty()) continue;
        if (name.find(kClientName) != std::string::npos) continue;
        if (!request.midiInput.empty() && name.find(request.midiInput) == std::string::npos) {
          continue;
        }
        auto input = std::make_unique<RtMidiIn>(RtMidi::LINUX_ALSA, kClientName);
        // Callbacks and filter are in place before the port opens, so the first message already
        // finds them. The three flags drop system exclusive, timing and active sensing.
        input->setErrorCallback(midiError, nullptr);
        input->setCallback(midiMessage, &player);
        input->ignoreTypes(true, true, true);
        input->openPort(i, "midi_in");
        midiNames += (midiNames.empty() ? "" : ", ") + name;
        inputs.push_back(std::move(input));
      }
      if (!request.midiInput.empty() && inputs.empty()) {
        midiWarning = "no ALSA MIDI input matches \"" + request.midiInput + "\"";
      }
    } catch (const RtMidiError& failure) {
      midiWarning = "no ALSA sequencer for MIDI input: " + failure.getMessage();
    }
  }

  // Audio thread.
  static int callback(void* outputBuffer, void* /*input*/, unsigned int frames, double /*time*/,
                      RtAudioStreamStatus status, void* self) {
    auto* backend = static_cast<RtBackend*>(self);
    if ((status & RTAUDIO_OUTPUT_UNDERFLOW) != 0) backend->underflows.fetch_add(1);
    auto* left = static_cast<float*>(outputBuffer);
    // With 256 frames, left covers floats 0..255 and right 256..511. No events are passed, since
    // MIDI waits in the player's queue, and no external time, so the player's own transport runs.
    backend->player.process(left, left + frames, static_cast<std::int32_t>(frames), nullptr, 0);
    return 0;
  }

  // Used from the audio and MIDI threads through this reference: the player has to outlive the
  // back end.
  Player& player;
  BackendRequest request;
  RtAudio audio;
  std::string deviceName;
  int rate = 0;
  int bufferFrames = 0;
  std::vector<std::unique_ptr<RtMidiIn>> inputs;
  std::string midiNames;
  std::string midiWarning;
  std::atomic<long> underflows{0};
};

}  // namespace

std::unique_ptr<AudioBackend> openRtAudio(Player& player, const BackendRequest& request,
                                          std::string& error) {
  try {
    std::unique_ptr<RtBackend> backend;
    {
      // Constructing RtAudio may already write to stderr, before open() sets up a QuietStderr of
      // its own.
      QuietStderr quiet;
      backend = std::make_unique<RtBackend>(player, request);
    }
    if (!backend->open(error)) return nullptr;
    return backend;
  } catch (const RtAudioError& failure) {
    error = failure.what();
    return nullptr;
  }
}

// A named api is tried alone, with no fallback. Otherwise each one gets a copy of the request with
// the same device, rate and buffer, and the first that opens wins. If none does, the reasons are
// joined in the order tried, as "jack: ...; pulse: ...; alsa: ...".
std::unique_ptr<AudioBackend> openBackend(Player& player, const BackendRequest& request,
                                          std::string& error) {
  if (!request.audio.api.empty()) {
    return request.audio.api == "jack" ? openJack(player, request, error)
                                       : openRtAudio(player, request, error);
  }
  std::string tried;
  for (const char* api : {"jack", "pulse", "alsa"}) {
    BackendRequest attempt = request;
    attempt.audio.api = api;
    std::string reason;
    std::unique_ptr<AudioBackend> backend = attempt.audio.api == "jack"
                                                ? openJack(player, attempt, reason)
                                                : openRtAudio(player, attempt, reason);
    if (backend != nullptr) return backend;
    tried += (tried.empty() ? "" : "; ") + std::string(api) + ": " + reason;
  }
  error = "no audio output: " + tried +
          ". Start a JACK server (`jackd -d alsa`, qjackctl or PipeWire's JACK) or PulseAudio, "
          "or name a device with --api and --device (see --list-devices)";
  return nullptr;
}

// Each API has its own try block, so one that fails costs a line and the rest are still listed.
// out has to be a stream other than stderr, which is silent once listJack() is done.
void listDevices(std::FILE* out) {
  listJack(out);
  QuietStderr quiet;
  for (const char* api : {"pulse", "alsa"}) {
    try {
      RtAudio audio(apiOf(api));
      audio.showWarnings(false);
      unsigned int count = audio.getDeviceCount();
      // This count includes devices that could not be probed, so fewer names than this may follow.
      std::fprintf(out, "%s: %u device%s\n", api, count, count == 1 ? "" : "s");
      for (unsigned int i = 0; i < count; ++i) {
        RtAudio::DeviceInfo info = audio.getDeviceInfo(i);
        if (!info.probed) continue;
        std::fprintf(out, "  \"%s\": %u output channels%s\n", info.name.c_str(),
                     info.outputChannels, info.isDefaultOutput ? " (default)" : "");
      }
    } catch (const RtAudioError& failure) {
      std::fprintf(out, "%s: %s\n", api, failure.what());
    }
  }
  try {
    RtMidiIn probe(RtMidi::LINUX_ALSA, "ombrexa-list");
    unsigned int count = probe.getPortCount();
    std::fprintf(out, "ALSA sequencer: %u MIDI input%s\n", count, count == 1 ? "" : "s");
    for (unsigned int i = 0; i < count; ++i) {
      std::fprintf(out, "  \"%s\"\n", probe.getPortName(i).c_str());
    }
  } catch (const RtMidiError& failure) {
    std::fprintf(out, "ALSA sequencer: none (%s)\n", failure.getMessage().c_str());
  }
}

}  // namespace ombrexa::standalone
