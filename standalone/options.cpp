/*
 * Turns the command line into an Options and keeps the settings file that carries values to the
 * next start. parseOptions() walks argv from left to right and stops at the first bad word with a
 * reason in error. readState() and writeState() exchange key=value lines, so a key or format
 * changed in one has to change in the other. Both ways in share parseNumber() and knownApi(),
 * which holds them to the same syntax.
 */
#include "standalone/options.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>

#include "tools/option_word.h"

namespace ombrexa::standalone {

namespace {

// The whole text has to be the number: from_chars stops at the first character it cannot use, so
// "48000Hz" leaves stop short of end and fails. A leading space or plus sign fails too. out may
// already be written when the answer is false, as it is with 48000 here.
template <typename Number>
bool parseNumber(std::string_view text, Number& out) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  auto [stop, failure] = std::from_chars(text.data(), end, out);
  return failure == std::errc{} && stop == end;
}

bool knownApi(std::string_view api) { return api == "jack" || api == "pulse" || api == "alsa"; }

// The options that take no value and only switch something on; null for any other name.
bool* switchOf(Options& options, std::string_view name) {
  // The pointer to member lets one constant table serve any Options object. A new switch needs a
  // bool in Options and a row here; parseOptions() needs no branch for it.
  struct Switch {
    std::string_view name;
    bool Options::*field;
  };
  static constexpr Switch kSwitches[] = {
      {"-h", &Options::showHelp},
      {"--help", &Options::showHelp},
      {"--version", &Options::showVersion},
      {"--list-devices", &Options::listDevices},
      {"--no-gui", &Options::noGui},
      {"--no-connect", &Options::noConnect},
      {"--follow-jack-transport", &Options::followJackTransport},
      {"--play", &Options::play},
  };
  for (const Switch& s : kSwitches) {
    if (s.name == name) return &(options.*s.field);
  }
  return nullptr;
}

}  // namespace

// The ranges quoted in this text repeat kMinSampleRate, kMaxSampleRate, kMaxBufferFrames and the
// literals in parseOptions(), so they have to be edited together.
std::string usageText() {
  return R"(Usage: ombrexa [options]
Ombrexa I, the eight-voice wavetable synthesizer, as an application: the instrument and its
editor in a window of its own, playing to JACK (or PulseAudio, or ALSA) and listening to MIDI
inputs and the computer keyboard.

      --no-gui           no window: a rack instrument, stopped by Ctrl+C, SIGINT or SIGTERM
      --api API          jack, pulse or alsa (default: the last one used, else the first of
                         jack, pulse, alsa that answers)
      --device NAME      the output device (part of its name) for pulse and alsa
      --rate HZ          sample rate, 8000..384000 (JACK: the server's)
      --buffer FRAMES    frames per buffer, 16..8192 (JACK: the server's)
      --list-devices     list the audio APIs, devices and MIDI inputs there are, and exit
      --no-connect       under JACK: leave out_1, out_2 and midi_in unconnected
      --midi PORT        listen to this MIDI input only (part of its name)
      --channel N        play only MIDI channel N, 1..16 (default: every channel)
      --program N        start on factory program N, 0..128
      --load FILE        start with the preset file FILE (.fxp or .fxb)
      --tempo BPM        the own transport's tempo, 20..999 (default: 120)
      --play             start the own transport playing
      --follow-jack-transport
                         take tempo, position and play/stop from JACK's transport
      --version          print the version and exit
  -h, --help             show this text

Without --no-gui, the computer keyboard plays notes in the window (the key map is shown
there). With --no-gui, lines on standard input control it: play, stop, rewind, tempo BPM,
program N, next, previous, on NOTE [VELOCITY], off NOTE, load FILE, save FILE, quit.
The last state (program and sound, editor page, audio settings) is kept in
$XDG_CONFIG_HOME/ombrexa/ (default ~/.config/ombrexa/) and comes back at the next start.
)";
}

// Options are applied as they are met: on false, those before the bad word are already stored, and
// a repeated option keeps its last value. i starts at 1 because argv[0] is the program's name.
bool parseOptions(int argc, const char* const* argv, Options& options, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i] != nullptr ? argv[i] : "";
    const OptionWord option = OptionWord::of(arg);
    const std::string_view name = option.name;
    const std::optional<std::string_view>& inlineValue = option.inlineValue;
    std::string_view value;
    auto takeValue = [&]() { return option.takeValue(argc, argv, i, value, error); };
    auto bad = [&](std::string_view expected) {
      error = "bad value \"" + std::string(value) + "\" for " + std::string(name) + ": expected " +
              std::string(expected);
      return false;
    };
    auto flag = [&](bool& target) {
      if (inlineValue) {
        error = "option " + std::string(name) + " takes no value";
        return false;
      }
      target = true;
      return true;
    };

    if (bool* const switched = switchOf(options, name)) {
      if (!flag(*switched)) return false;
    } else if (name == "--api") {
      if (!takeValue()) return false;
      if (!knownApi(value)) return bad("jack, pulse or alsa");
      options.audio.api = value;
      options.apiGiven = true;
    } else if (name == "--device") {
      if (!takeValue()) return false;
      if (value.empty()) return bad("a device name");
      options.audio.device = value;
      options.deviceGiven = true;
    } else if (name == "--rate") {
      if (!takeValue()) return false;
      // parseNumber() comes first, as the range is tested on the value it has just stored. 7999
      // parses and is still refused, and rateGiven is not set.
      if (!parseNumber(value, options.audio.sampleRate) ||
          options.audio.sampleRate < kMinSampleRate || options.audio.sampleRate > kMaxSampleRate) {
        return bad("a whole number of Hz in 8000..384000");
      }
      options.rateGiven = true;
    } else if (name == "--buffer") {
      if (!takeValue()) return false;
      if (!parseNumber(value, options.audio.bufferFrames) || options.audio.bufferFrames < 16 ||
          options.audio.bufferFrames > kMaxBufferFrames) {
        return bad("a whole number of frames in 16..8192");
      }
      options.bufferGiven = true;
    } else if (name == "--midi") {
      if (!takeValue()) return false;
      if (value.empty()) return bad("a MIDI port name");
      options.midiInput = value;
    } else if (name == "--channel") {
      if (!takeValue()) return false;
      // 0 is refused although it is the default: leaving the option out is how to hear every
      // channel.
      if (!parseNumber(value, options.channel) || options.channel < 1 || options.channel > 16) {
        return bad("a channel in 1..16");
      }
    } else if (name == "--program") {
      // A local takes the number first, so a refused value never reaches options.program.
      int program = 0;
      if (!takeValue()) return false;
      if (!parseNumber(value, program) || program < 0 || program > 128) {
        return bad("a program number in 0..128");
      }
      options.program = program;
    } else if (name == "--load") {
      if (!takeValue()) return false;
      if (value.empty()) return bad("a file name");
      options.presetPath = value;
    } else if (name == "--tempo") {
      double tempo = 0.0;
      if (!takeValue()) return false;
      // from_chars reads "nan" and "inf" as doubles. A NaN answers false to both comparisons and
      // would slip through the range without the isfinite test.
      if (!parseNumber(value, tempo) || !std::isfinite(tempo) || tempo < 20.0 || tempo > 999.0) {
        return bad("beats per minute in 20..999");
      }
      options.tempo = tempo;
    } else if (arg.starts_with("-")) {
      error = "unknown option " + std::string(name) + " (try --help)";
      return false;
    } else {
      error = "unexpected argument \"" + std::string(arg) + "\" (try --help)";
      return false;
    }
  }
  return true;
}

std::string stateFolder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // Only an absolute path counts; a relative one would make the folder depend on where the program
  // was started. An unset, empty or relative value falls through to HOME.
  if (config != nullptr && config[0] == '/') return std::string(config) + "/ombrexa";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.config/ombrexa";
  return {};
}

SavedState readState(const std::string& path) {
  SavedState state;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    // The first equals sign splits the line, so "device=a=b" gives the key "device" and the value
    // "a=b". Both views point into line and hold only until the next getline.
    std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string_view key(line.data(), equals);
    std::string_view value(line.data() + equals + 1, line.size() - equals - 1);
    int number = 0;
    double real = 0.0;
    // Each branch tests key and value together: "page=7" fits none and leaves the field as it was.
    // When a key comes twice, the last valid line wins.
    if (key == "page" && parseNumber(value, number) && number >= 0 && number <= 2) {
      state.page = number;
    } else if (key == "channel" && parseNumber(value, number) && number >= 0 && number <= 16) {
      state.channel = number;
    } else if (key == "tempo" && parseNumber(value, real) && real >= 20.0 && real <= 999.0) {
      state.tempo = real;
    } else if (key == "api" && (value.empty() || knownApi(value))) {
      state.audio.api = value;
    } else if (key == "device") {
      // 0 is let through as "no rate chosen". 100 is neither 0 nor in the range, so that line is
      // skipped.
      state.audio.device = value;
    } else if (key == "rate" && parseNumber(value, number) &&
               (number == 0 || (number >= kMinSampleRate && number <= kMaxSampleRate))) {
      state.audio.sampleRate = number;
    } else if (key == "buffer" && parseNumber(value, number) &&
               (number == 0 || (number >= 16 && number <= kMaxBufferFrames))) {
      state.audio.bufferFrames = number;
    }
  }
  return state;
}

bool writeState(const std::string& path, const SavedState& state, std::string& error) {
  // The new text goes to a second file in the same folder, so a failed write leaves the old
  // settings as they were.
  std::string temporary = path + ".part";
  {
    std::ofstream out(temporary, std::ios::trunc);
    char tempo[32];
    // Seventeen significant digits bring a double back exactly; 120.0 comes out as just "120".
    std::snprintf(tempo, sizeof tempo, "%.17g", state.tempo);
    out << "page=" << state.page << "\nchannel=" << state.channel << "\ntempo=" << tempo
        << "\napi=" << state.audio.api << "\ndevice=" << state.audio.device
        << "\nrate=" << state.audio.sampleRate << "\nbuffer=" << state.audio.bufferFrames << "\n";
    // Pushes the buffered text out now, so that a full disk shows in the stream's state; a failed
    // open shows there too. The end of the block closes the file before the rename.
    out.flush();
    if (!out) {
      error = "cannot write " + path + ": " + std::strerror(errno);
      return false;
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace ombrexa::standalone
