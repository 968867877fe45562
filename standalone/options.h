// The command line of ombrexa and the state it keeps between runs.
#pragma once

#include <optional>
#include <string>

namespace ombrexa::standalone {

// Where the sound goes. An empty api tries JACK, then PulseAudio, then ALSA.
struct AudioSettings {
  std::string api;       // "", "jack", "pulse" or "alsa"
  std::string device;    // RtAudio's device name (part of it is enough); unused under JACK
  int sampleRate = 0;    // 0: the server's rate under JACK, 48000 otherwise
  int bufferFrames = 0;  // 0: the server's size under JACK, 256 otherwise
};

struct Options {
  bool showHelp = false;
  bool showVersion = false;
  bool listDevices = false;
  bool noGui = false;
  bool noConnect = false;
  bool followJackTransport = false;
  bool play = false;
  AudioSettings audio;  // what the command line gives; the rest comes from the saved state
  bool apiGiven = false, deviceGiven = false, rateGiven = false, bufferGiven = false;
  std::string midiInput;  // a MIDI port to listen to (part of its name); empty: every one
  int channel = 0;        // 0: every channel
  std::optional<int> program;
  std::string presetPath;  // a .fxp or .fxb file loaded at the start
  std::optional<double> tempo;
};

constexpr int kMinSampleRate = 8000;
constexpr int kMaxSampleRate = 384000;
constexpr int kMaxBufferFrames = 8192;

// Fills `options` from argv; on a bad command line answers false with a one-line reason.
bool parseOptions(int argc, const char* const* argv, Options& options, std::string& error);
std::string usageText();

// What comes back at the next start, beside the instrument's chunk (kept as a .fxp file).
struct SavedState {
  int page = 0;
  int channel = 0;
  double tempo = 120.0;
  AudioSettings audio;
};

// $XDG_CONFIG_HOME/ombrexa, or ~/.config/ombrexa; empty when neither can be told.
std::string stateFolder();
// Reads the settings file; a missing or damaged one leaves the defaults (line by line: a line
// that cannot be read is skipped).
SavedState readState(const std::string& path);
// Written beside the file and renamed over it.
bool writeState(const std::string& path, const SavedState& state, std::string& error);

}  // namespace ombrexa::standalone
