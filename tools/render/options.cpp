/*
 * Turns the command line into RenderOptions in one pass from left to right, then places the
 * arguments that are not options. parseOptions writes into the caller's struct as it goes, so
 * after a false answer the struct may be half filled and only the error text counts. The help and
 * version switches end the parse early with true, before the check that a plug-in was given, so a
 * caller has to look at showHelp and showVersion before it uses the paths.
 */
#include "tools/render/options.h"

#include <charconv>
#include <cmath>
#include <string_view>

#include "tools/option_word.h"

namespace ombrexa::render {

namespace {

// Whole text must be the number: "12x", "" and " 12" are refused.
template <typename T>
bool parseNumber(std::string_view text, T& out) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, out);
  // Both tests are needed. from_chars stops at the first character that does not fit and calls
  // that success, so "48000.5" read as an int gives 48000 with ptr at the dot; a number too large
  // for T reaches the end but sets ec.
  return ec == std::errc() && ptr == end;
}

// from_chars also reads "inf" and "nan" into a double. A NaN would slip through the callers' range
// checks, since tests such as tempo < kMinTempo are false for it, so both are refused here.
bool parseSeconds(std::string_view text, double& out) {
  return parseNumber(text, out) && std::isfinite(out);
}

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

}  // namespace

// The ranges and defaults are written out by hand, so a changed limit or member default in
// options.h has to be changed here and in the messages of parseOptions too.
std::string usageText() {
  return R"(Usage: ombrexa-render [options] PLUGIN [MIDI_FILE]
Loads the VST 2.4 instrument PLUGIN (a .so file), plays the standard MIDI file MIDI_FILE or
the built-in demo phrase through it and writes the output as a 32-bit float WAV file.

  -p, --plugin FILE      the plug-in to load (instead of the PLUGIN argument)
  -m, --midi FILE        standard MIDI file to play (instead of the MIDI_FILE argument;
                         default: the built-in demo phrase)
  -o, --output FILE      WAV file to write (default: ombrexa-render.wav); missing folders
                         on its path are created
      --program N        select program N before rendering (0 = the first)
      --load FILE        load the preset file FILE (.fxp, one program, or .fxb, a bank,
                         in their chunk forms) after the program, through the plug-in's
                         chunk call; the file must be made for the plug-in's unique ID
      --param I=V        set parameter I to V (0..1) after the program and the preset
                         file; may be repeated
      --rate HZ          sample rate, 8000..384000 (default: 48000)
      --block N          block size in frames, 1..16384 (default: 512)
      --tempo BPM        host tempo, 1..999 (default: the MIDI file's first tempo, else 120);
                         when given, a MIDI file's notes are placed by beats at this tempo
      --transport MODE   playing (default): time info with the position advancing;
                         stopped: time info at position 0, not playing;
                         none: the host offers no time information
      --length SECONDS   render exactly this long (default: the MIDI's length plus the tail)
      --tail SECONDS     silence-to-release time after the last event (default: 2)
      --seed SECONDS     fix the plug-in's clock (sets OMBREXA_FIXED_CLOCK) so that its
                         random choices repeat from one render to the next
  -h, --help             show this text
      --version          show the program's version

On a terminal the progress is shown on stderr. At the end the peak and RMS level of each
channel (dBFS), the duration and the real-time factor are printed.
)";
}

bool parseOptions(int argc, const char* const* argv, RenderOptions& options, std::string& error) {
  std::vector<std::string_view> positional;
  // Set by "--"; from then on every argument is positional, so a file whose name starts with a
  // dash can be given.
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i] != nullptr ? argv[i] : "";
    // A lone "-" and an empty argument are too short to be options and count as positional; an
    // empty one is refused further down.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // Answers at once: arguments after this one are not looked at, but an error in one before it
    // has already ended the parse.
    if (arg == "-h" || arg == "--help") {
      options.showHelp = true;
      return true;
    }
    if (arg == "--version") {
      options.showVersion = true;
      return true;
    }

    const OptionWord option = OptionWord::of(arg);
    const std::string_view name = option.name;
    auto takeValue = [&](std::string_view& value) {
      return option.takeValue(argc, argv, i, value, error);
    };
    auto bad = [&](std::string_view value, std::string_view expected) {
      error = "bad value " + quoted(value) + " for " + std::string(name) + ": expected " +
              std::string(expected);
      return false;
    };

    std::string_view value;
    if (name == "-p" || name == "--plugin") {
      if (!takeValue(value)) return false;
      if (value.empty()) return bad(value, "a file name");
      // An empty path means "not given yet", which is why an empty value is refused just above. A
      // second plug-in is an error, whereas a repeated --output or --load replaces the earlier
      // one.
      if (!options.pluginPath.empty()) {
        error = "more than one plug-in given";
        return false;
      }
      options.pluginPath = value;
    } else if (name == "-m" || name == "--midi") {
      if (!takeValue(value)) return false;
      if (value.empty()) return bad(value, "a file name");
      if (!options.midiPath.empty()) {
        error = "more than one MIDI file given";
        return false;
      }
      options.midiPath = value;
    } else if (name == "-o" || name == "--output") {
      if (!takeValue(value)) return false;
      if (value.empty()) return bad(value, "a file name");
      options.outputPath = value;
    } else if (name == "--program") {
      int program = 0;
      if (!takeValue(value)) return false;
      if (!parseNumber(value, program) || program < 0) {
        return bad(value, "a program number of 0 or more");
      }
      options.program = program;
    } else if (name == "--load") {
      if (!takeValue(value)) return false;
      if (value.empty()) return bad(value, "a file name");
      options.presetPath = value;
    } else if (name == "--param") {
      if (!takeValue(value)) return false;
      std::size_t equals = value.find('=');
      ParameterSetting setting;
      // The npos test has to come first: without it equals + 1 would wrap to 0 and the whole text
      // would be read as the value. "3=0.5" gives index 3 and value 0.5; "3=" and "=0.5" leave an
      // empty half, which parseNumber refuses. The range test is a negated one so that a NaN, for
      // which both comparisons are false, is refused as well.
      if (equals == std::string_view::npos ||
          !parseNumber(value.substr(0, equals), setting.index) || setting.index < 0 ||
          !parseNumber(value.substr(equals + 1), setting.value) ||
          !(setting.value >= 0.0f && setting.value <= 1.0f)) {
        return bad(value, "INDEX=VALUE with an index of 0 or more and a value in 0..1");
      }
      options.parameters.push_back(setting);
    } else if (name == "--rate") {
      if (!takeValue(value)) return false;
      if (!parseNumber(value, options.sampleRate) || options.sampleRate < kMinSampleRate ||
          options.sampleRate > kMaxSampleRate) {
        return bad(value, "a whole number of Hz in 8000..384000");
      }
    } else if (name == "--block") {
      if (!takeValue(value)) return false;
      if (!parseNumber(value, options.blockSize) || options.blockSize < 1 ||
          options.blockSize > kMaxBlockSize) {
        return bad(value, "a whole number of frames in 1..16384");
      }
    } else if (name == "--tempo") {
      double tempo = 0.0;
      if (!takeValue(value)) return false;
      if (!parseSeconds(value, tempo) || tempo < kMinTempo || tempo > kMaxTempo) {
        return bad(value, "beats per minute in 1..999");
      }
      options.tempo = tempo;
    } else if (name == "--transport") {
      if (!takeValue(value)) return false;
      if (value == "playing") {
        options.transport = TransportMode::playing;
      } else if (value == "stopped") {
        options.transport = TransportMode::stopped;
      } else if (value == "none") {
        options.transport = TransportMode::none;
      } else {
        return bad(value, "playing, stopped or none");
      }
    } else if (name == "--length") {
      double seconds = 0.0;
      if (!takeValue(value)) return false;
      if (!parseSeconds(value, seconds) || seconds <= 0.0 || seconds > kMaxSeconds) {
        return bad(value, "seconds, more than 0 and at most 3600");
      }
      options.lengthSeconds = seconds;
    } else if (name == "--tail") {
      if (!takeValue(value)) return false;
      if (!parseSeconds(value, options.tailSeconds) || options.tailSeconds < 0.0 ||
          options.tailSeconds > kMaxSeconds) {
        return bad(value, "seconds in 0..3600");
      }
    } else if (name == "--seed") {
      std::uint32_t seconds = 0;
      if (!takeValue(value)) return false;
      // The unsigned 32-bit type sets the range: from_chars takes no minus sign for it and reports
      // anything above 4294967295 as out of range.
      if (!parseNumber(value, seconds)) return bad(value, "a whole number of seconds");
      options.fixedClock = seconds;
    } else {
      error = "unknown option " + std::string(name) + " (try --help)";
      return false;
    }
  }

  // The first argument that is not an option is the plug-in, the second the MIDI file; each
  // may be given by its option instead, but not both ways.
  if (positional.size() > 2) {
    error =
        "too many arguments: " + quoted(positional[2]) + " after PLUGIN and MIDI_FILE (try --help)";
    return false;
  }
  struct Slot {
    std::string& path;
    const char* what;
    const char* file;
  };
  // The index is the position among the positional arguments, and the references write through to
  // options. Positions do not shift when an option has filled a path: with "-p a.so song.mid" the
  // song lands on the plug-in slot and is refused as a second plug-in.
  const Slot slots[] = {{options.pluginPath, "plug-in", "plug-in file"},
                        {options.midiPath, "MIDI file", "MIDI file"}};
  for (std::size_t i = 0; i < positional.size(); ++i) {
    if (!slots[i].path.empty()) {
      error = std::string("more than one ") + slots[i].what + " given";
      return false;
    }
    if (positional[i].empty()) {
      error = std::string("the ") + slots[i].file + " name is empty";
      return false;
    }
    slots[i].path = positional[i];
  }
  if (options.pluginPath.empty()) {
    error = "no plug-in given (try --help)";
    return false;
  }
  return true;
}

}  // namespace ombrexa::render
