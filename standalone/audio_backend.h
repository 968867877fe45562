// The audio back ends the application plays through: a JACK client of its own (audio and MIDI
// in one client, MIDI at its frame in the cycle), and RtAudio (PulseAudio, ALSA) with RtMidi
// (the ALSA sequencer) as the fallbacks. Each calls Player::process from its audio callback.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "standalone/options.h"
#include "standalone/player.h"

namespace ombrexa::standalone {

class AudioBackend {
 public:
  virtual ~AudioBackend() = default;
  // What was opened: API, device, rate and buffer, for the start-up line and the saved state.
  virtual AudioSettings settings() const = 0;
  virtual std::string description() const = 0;
  // UI thread, once: starts the audio callback and makes the connections asked for.
  virtual bool start(std::string& error) = 0;
  // Any thread. The server or device went away; the instrument keeps its state.
  virtual bool lost() const = 0;
  // Buffers the output ran short of, as the server or device reports them.
  virtual long xruns() const = 0;
};

struct BackendRequest {
  AudioSettings audio;
  std::string midiInput;
  bool connect = true;
  bool followJackTransport = false;
};

// Opens the back end of `request.audio.api`, or the first of jack, pulse, alsa that answers
// when it is empty. Null on failure with one line naming what was tried and how to start it.
// The player's sample rate is set before the callback starts.
std::unique_ptr<AudioBackend> openBackend(Player& player, const BackendRequest& request,
                                          std::string& error);

std::unique_ptr<AudioBackend> openJack(Player& player, const BackendRequest& request,
                                       std::string& error);
std::unique_ptr<AudioBackend> openRtAudio(Player& player, const BackendRequest& request,
                                          std::string& error);

// --list-devices: the JACK server's ports, RtAudio's devices, the ALSA sequencer's inputs.
void listDevices(std::FILE* out);

}  // namespace ombrexa::standalone
