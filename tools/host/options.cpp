/*
 * Turns the command line into an Options value in one pass from left to right. Each argument is
 * matched against the known options, and those that take a value consume the argument after it;
 * what is left over is the plug-in's path. The first mistake ends the parse with a message on
 * standard error and an empty result, which main turns into exit status 2.
 */
#include "tools/host/options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ombrexa::host {

namespace {

// Accepts a decimal number only when it takes up the whole text: "20" passes, while "20ms" and an
// empty text fail. A number too large for long is clamped by strtol to the type's limit, which
// lies outside the ranges used here and is refused as well. out is written only on success, so a
// default survives a failure.
bool parseCount(const char* text, int low, int high, int& out) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < low || value > high) return false;
  out = static_cast<int>(value);
  return true;
}

}  // namespace

// The defaults and ranges in this text are typed by hand: they repeat the initial values in
// Options and the limits in parseOptions, and have to be changed together with them.
void printUsage(std::FILE* out) {
  std::fputs(
      "usage: ombrexa-host PLUGIN.so [--screenshot FILE.png] [--after MS] [--idle MS]\n"
      "                    [--script FILE] [--no-audio] [--verbose]\n"
      "Opens the plug-in's editor in a window, renders the plug-in on an audio thread (the\n"
      "sound goes nowhere) and plays notes from the computer keyboard:\n"
      "  a w s e d f t g y h u j k  one octave from C (the white keys on a s d f g h j k,\n"
      "                             the black ones on w e t y u)\n"
      "  z, x                       the octave down, up (it starts at middle C, note 60)\n"
      "  Escape                     quit (as does closing the window)\n"
      "Options:\n"
      "  --screenshot FILE.png  write a PNG of the window MS milliseconds after the editor\n"
      "                         opened (see --after), then exit\n"
      "  --after MS             when --screenshot is taken (default 1000)\n"
      "  --idle MS              period of the editor's idle calls, 1..1000 (default 20)\n"
      "  --script FILE          play clicks, drags, screenshots and parameter listings from\n"
      "                         FILE against the window (one action a line: wait MS, click\n"
      "                         X Y, rightclick X Y, drag X1 Y1 X2 Y2, screenshot\n"
      "                         FILE.png, parameters), then exit\n"
      "  --no-audio             no audio thread: the editor alone\n"
      "  --verbose              report the editor's size, every note and, at the end, the\n"
      "                         automation and edit calls and the blocks rendered\n"
      "  -h, --help             show this text\n"
      "      --version          show the program's version\n",
      out);
}

std::optional<Options> parseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // Captures i by reference, so taking a value also moves the loop past it. The next argument is
    // taken as it is, even if it begins with a dash: "--script --verbose" names a file called
    // --verbose.
    auto value = [&](const char* name) -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "ombrexa-host: %s needs a value\n", name);
        return nullptr;
      }
      return argv[++i];
    };
    if (std::strcmp(arg, "--screenshot") == 0 || std::strcmp(arg, "--script") == 0) {
      const char* file = value(arg);
      if (file == nullptr) return std::nullopt;
      (std::strcmp(arg, "--script") == 0 ? options.script : options.screenshot) = file;
    } else if (std::strcmp(arg, "--after") == 0 || std::strcmp(arg, "--idle") == 0) {
      const char* text = value(arg);
      if (text == nullptr) return std::nullopt;
      const bool after = std::strcmp(arg, "--after") == 0;
      // --after may be 0 and goes up to an hour. --idle starts at 1, because a period of 0 would
      // leave the host's loop without a pause.
      if (!parseCount(text, after ? 0 : 1, after ? 3600000 : 1000,
                      after ? options.afterMs : options.idleMs)) {
        std::fprintf(stderr, "ombrexa-host: %s wants milliseconds, not \"%s\"\n", arg, text);
        return std::nullopt;
      }
    } else if (std::strcmp(arg, "--no-audio") == 0) {
      options.audio = false;
    } else if (std::strcmp(arg, "--verbose") == 0) {
      options.verbose = true;
    } else if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
      // Returns at once, so no plug-in is required and later arguments are not looked at. Mistakes
      // before this point are still reported.
      options.showHelp = true;
      return options;
    } else if (std::strcmp(arg, "--version") == 0) {
      options.showVersion = true;
      return options;
    } else if (arg[0] == '-') {
      std::fprintf(stderr, "ombrexa-host: unknown option %s\n", arg);
      return std::nullopt;
    } else if (options.plugin.empty()) {
      options.plugin = arg;
    } else {
      // A second path is refused instead of replacing the first.
      std::fprintf(stderr, "ombrexa-host: one plug-in only (%s)\n", arg);
      return std::nullopt;
    }
  }
  if (options.plugin.empty()) {
    printUsage(stderr);
    return std::nullopt;
  }
  return options;
}

}  // namespace ombrexa::host
