// The command line of ombrexa-host.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

namespace ombrexa::host {

struct Options {
  std::string plugin;
  std::string screenshot;  // empty: run until the window is closed
  std::string script;      // user actions to play, after which the host exits (script.h)
  int afterMs = 1000;      // how long the editor runs before the screenshot is taken
  int idleMs = 20;         // period of the editor's idle calls
  bool audio = true;       // render on a thread of its own (the sound goes nowhere)
  bool verbose = false;
  bool showHelp = false;     // --help: print the usage and exit
  bool showVersion = false;  // --version: print the version and exit
};

// The options, or nothing after printing what is wrong to standard error.
std::optional<Options> parseOptions(int argc, char** argv);
void printUsage(std::FILE* out);

}  // namespace ombrexa::host
