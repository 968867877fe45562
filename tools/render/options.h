// The command line of ombrexa-render: what to load, what to play, how to render it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ombrexa::render {

enum class TransportMode { playing, stopped, none };

struct ParameterSetting {
  int index = 0;
  float value = 0.0f;
};

struct RenderOptions {
  std::string pluginPath;
  std::string midiPath;  // empty: the built-in demo phrase
  std::string outputPath = "ombrexa-render.wav";
  std::optional<int> program;
  std::string presetPath;  // a .fxp or .fxb file loaded after the program; empty: none
  int sampleRate = 48000;
  int blockSize = 512;
  std::optional<double> tempo;  // absent: the MIDI file's first tempo, else 120
  TransportMode transport = TransportMode::playing;
  std::optional<double> lengthSeconds;  // absent: the MIDI's length plus the tail
  double tailSeconds = 2.0;
  std::optional<std::uint32_t> fixedClock;
  std::vector<ParameterSetting> parameters;
  bool showHelp = false;
  bool showVersion = false;
};

// Limits that keep a typing slip from asking for hours of audio or absurd buffers.
constexpr int kMinSampleRate = 8000;
constexpr int kMaxSampleRate = 384000;
constexpr int kMaxBlockSize = 16384;
constexpr double kMinTempo = 1.0;
constexpr double kMaxTempo = 999.0;
constexpr double kMaxSeconds = 3600.0;
constexpr double kDefaultTempo = 120.0;

// Fills `options` from argv; on a bad command line answers false with a one-line reason.
bool parseOptions(int argc, const char* const* argv, RenderOptions& options, std::string& error);

// The --help text.
std::string usageText();

}  // namespace ombrexa::render
