// ombrexa: the instrument as an application. It opens an audio back end (JACK first), restores
// the last state, opens its window (unless --no-gui), plays until SIGINT or SIGTERM (or "quit" on
// standard input, or the window being closed) and saves the state again. Every failure is one line
// on stderr.
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "core/factory_bank.h"
#include "standalone/app_window.h"
#include "standalone/audio_backend.h"
#include "standalone/options.h"
#include "standalone/player.h"
#include "standalone/presets.h"
#include "tools/font_cache_leaks.h"

#ifndef OMBREXA_VERSION
#error "the build gives the version"
#endif

namespace {

using namespace ombrexa;
using namespace ombrexa::standalone;

// The type a signal handler may write portably. The main loop sets it as well, for "quit" and for
// a closed window, so one flag ends the run.
volatile std::sig_atomic_t stopRequested = 0;

void onSignal(int /*signal*/) { stopRequested = 1; }

void catchSignals() {
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: the wait for standard input returns at once.
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

// Creates each parent in turn, and one that exists already is no error. For "/a/b" it makes "/a"
// at position 2 and "/a/b" at position 4. Starting at 1 skips the leading slash. On failure errno
// still holds mkdir's reason for the caller.
bool makeFolder(const std::string& path) {
  for (std::size_t at = 1; at <= path.size(); ++at) {
    if (at < path.size() && path[at] != '/') continue;
    std::string part = path.substr(0, at);
    if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// Returns the exit status, so that run can print and leave in one statement.
int fail(const std::string& message) {
  std::fprintf(stderr, "ombrexa: %s\n", message.c_str());
  return 1;
}

// The lines standard input may carry in --no-gui mode.
class Console {
 public:
  explicit Console(Player& owner) : player(owner) {}

  // Answers false for "quit".
  bool run(const std::string& line) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    InstrumentCore& core = player.instrument();
    std::string error;
    if (command.empty()) return true;
    if (command == "quit") return false;
    if (command == "play") {
      player.setPlaying(true);
    } else if (command == "stop") {
      player.setPlaying(false);
    } else if (command == "rewind") {
      player.rewind();
    } else if (command == "tempo") {
      double bpm = 0.0;
      if (!(words >> bpm) || bpm < Player::kMinTempo || bpm > Player::kMaxTempo) {
        return say("tempo: give beats per minute in 20..999");
      }
      player.setTempo(bpm);
    } else if (command == "program" || command == "next" || command == "previous") {
      int program = core.getRecord().programNumber;
      // With 129 programs, next after 128 gives 129 % 129 = 0.
      if (command == "next") program = (program + 1) % kProgramCount;
      // Adding kProgramCount first keeps the dividend from going negative: previous from 0 gives
      // 128 % 129 = 128.
      if (command == "previous") program = (program + kProgramCount - 1) % kProgramCount;
      if (command == "program" &&
          (!(words >> program) || program < 0 || program >= kProgramCount)) {
        return say("program: give a number in 0..128");
      }
      core.setProgram(program);
      std::printf("program %d \"%s\"\n", program, core.getProgramName());
    } else if (command == "on" || command == "off") {
      int note = -1;
      int velocity = command == "on" ? 100 : 0;
      if (!(words >> note) || note < 0 || note > 127)
        return say(command + ": give a note in 0..127");
      if (command == "on" && (words >> velocity) && (velocity < 1 || velocity > 127)) {
        return say("on: give a velocity in 1..127");
      }
      // The status has channel bits 0 and the message has frame offset 0. "on 60" queues 0x90, 60,
      // 100, and "off 60" queues 0x80, 60, 0.
      player.queueMessage({static_cast<std::uint8_t>(command == "on" ? 0x90 : 0x80),
                           static_cast<std::uint8_t>(note), static_cast<std::uint8_t>(velocity),
                           0});
    } else if (command == "load" || command == "save") {
      std::string path;
      // Takes the rest of the line after the blanks, so file names with spaces work unquoted.
      std::getline(words >> std::ws, path);
      if (path.empty()) return say(command + ": give a file name");
      bool done = command == "load" ? loadPreset(core, path, error) : savePreset(core, path, error);
      if (!done) return say(error);
      std::printf("%s %s\n", command == "load" ? "loaded" : "saved", path.c_str());
    } else {
      return say(
          "unknown command \"" + command +
          "\" (play, stop, rewind, tempo, program, next, previous, on, off, load, save, quit)");
    }
    // Standard output is buffered when it is a pipe. Flushing lets a program that drives the
    // console see each answer at once.
    std::fflush(stdout);
    return true;
  }

 private:
  // Returns true so that a bad command can end run(line) in one statement without stopping the
  // application.
  bool say(const std::string& message) {
    std::fprintf(stderr, "ombrexa: %s\n", message.c_str());
    return true;
  }
  Player& player;
};

int run(int argc, char** argv) {
  Options options;
  std::string error;
  if (!parseOptions(argc, argv, options, error)) return fail(error);
  if (options.showHelp) {
    std::fputs(usageText().c_str(), stdout);
    return 0;
  }
  if (options.showVersion) {
    std::printf("ombrexa %s\n", OMBREXA_VERSION);
    return 0;
  }
  if (options.listDevices) {
    listDevices(stdout);
    return 0;
  }

  const std::string folder = stateFolder();
  // Beside the editor's own remembered size (settings), which it keeps itself.
  const std::string settingsPath = folder + "/last-state";
  const std::string soundPath = folder + "/last-sound.fxp";
  // Without a state folder the defaults apply and the run goes on. The missing folder is reported
  // only at the end, when saving.
  SavedState state = folder.empty() ? SavedState{} : readState(settingsPath);
  if (options.apiGiven) {
    // Another API's device, rate and buffer do not carry over.
    if (options.audio.api != state.audio.api) state.audio = AudioSettings{};
    state.audio.api = options.audio.api;
  }
  // These come after the reset for a changed API, so values given on the command line survive it
  // and override the saved ones.
  if (options.deviceGiven) state.audio.device = options.audio.device;
  if (options.rateGiven) state.audio.sampleRate = options.audio.sampleRate;
  if (options.bufferGiven) state.audio.bufferFrames = options.audio.bufferFrames;
  if (options.channel != 0) state.channel = options.channel;
  if (options.tempo) state.tempo = *options.tempo;

  // Declared before the backend and the window, which both refer to it, so it is destroyed after
  // them on every return path.
  Player player;
  player.setChannel(state.channel);
  player.setTempo(state.tempo);
  player.setPlaying(options.play);

  BackendRequest request;
  request.audio = state.audio;
  request.midiInput = options.midiInput;
  request.connect = !options.noConnect;
  request.followJackTransport = options.followJackTransport;
  std::unique_ptr<AudioBackend> backend = openBackend(player, request, error);
  if (backend == nullptr) return fail(error);

  // The sound after the sample rate, so that its envelopes are timed at the rate played.
  InstrumentCore& core = player.instrument();
  struct stat saved {};
  // A program given on the command line wins over the last sound. A preset file also replaces the
  // last sound, and since it loads afterwards it overrides a given program too.
  if (options.program) {
    core.setProgram(*options.program);
  } else if (options.presetPath.empty() && !folder.empty() &&
             ::stat(soundPath.c_str(), &saved) == 0) {
    if (!loadPreset(core, soundPath, error)) {
      std::fprintf(stderr, "ombrexa: the last sound was not restored: %s\n", error.c_str());
    }
  }
  // A file the user named must load or the run ends, whereas a last sound that fails to load only
  // gives a warning.
  if (!options.presetPath.empty() && !loadPreset(core, options.presetPath, error)) {
    return fail(error);
  }

  // The window before the audio starts: its editor hears every change from then on.
  std::unique_ptr<AppWindow> window;
  if (!options.noGui) {
    window = std::make_unique<AppWindow>(player);
    if (!window->open(state.page, error)) return fail(error);
  }

  // Until here SIGINT and SIGTERM keep their default action and end the process at once, without
  // saving. From here on they lead to the orderly exit below.
  catchSignals();
  if (!backend->start(error)) return fail(error);
  std::printf("ombrexa: playing through %s; program %d \"%s\"\n", backend->description().c_str(),
              core.getRecord().programNumber, core.getProgramName());
  std::fflush(stdout);

  Console console(player);
  bool readInput = true;
  // Holds an unfinished line between reads. If "pl" arrives and then "ay\nst", the command "play"
  // runs and "st" waits for its newline.
  std::string pending;
  auto retryAt = std::chrono::steady_clock::time_point{};
  while (stopRequested == 0) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    // The timeout paces the loop: 20 ms keeps the window responsive, 100 ms is enough without one.
    // After the end of input no descriptor is passed and the call only sleeps. A signal makes it
    // return -1, and the loop condition then sees the flag.
    int ready = ::poll(&input, readInput ? 1 : 0, window != nullptr ? 20 : 100);
    if (ready > 0 && (input.revents & (POLLIN | POLLHUP)) != 0) {
      char bytes[512];
      ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
      if (n <= 0) {
        readInput = false;  // end of input: run on until a signal
      } else {
        pending.append(bytes, static_cast<std::size_t>(n));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
          std::string line = pending.substr(0, end);
          pending.erase(0, end + 1);
          if (!console.run(line)) stopRequested = 1;
        }
      }
    }
    if (window != nullptr) {
      // turn also applies the program a MIDI input asked for, so the request is taken in the other
      // branch only when there is no window.
      if (!window->turn()) stopRequested = 1;
    } else {
      // Taken here so that the program changes on this thread. Values outside 0..kProgramCount - 1
      // are ignored.
      int program = player.takeProgramRequest();
      if (program >= 0 && program < kProgramCount) core.setProgram(program);
    }

    if (backend != nullptr && backend->lost()) {
      std::fprintf(stderr,
                   "ombrexa: the audio output went away; the sound is kept, trying again every "
                   "2 s (Ctrl+C stops)\n");
      // Only the connection is destroyed. The player and its instrument live on, so the new
      // backend continues with the same sound.
      backend.reset();
      retryAt = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    }
    if (backend == nullptr && std::chrono::steady_clock::now() >= retryAt) {
      // The original request is used again, so with no API named the retry may settle on a
      // different one than before.
      backend = openBackend(player, request, error);
      if (backend != nullptr && backend->start(error)) {
        std::printf("ombrexa: playing again through %s\n", backend->description().c_str());
        std::fflush(stdout);
      } else {
        // Also covers a backend that opened but would not start; it is closed before the next
        // attempt.
        backend.reset();
        retryAt = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      }
    }
  }

  // Read before the backend is destroyed. The count belongs to the current backend, so it does not
  // include those from before a reconnection.
  long xruns = backend != nullptr ? backend->xruns() : 0;
  // If the output is away at exit, the audio settings from the start of the run are saved instead.
  if (backend != nullptr) state.audio = backend->settings();
  // The request's own choices stay what the user chose; what the server decided is not a choice.
  if (state.audio.api == "jack") {
    // If the request left the rate at 0 and the server ran at 48000, 0 is saved and not 48000.
    state.audio.sampleRate = request.audio.sampleRate;
    state.audio.bufferFrames = request.audio.bufferFrames;
  }
  // An API found by trying is not saved as a choice, so the next start tries them in order again.
  if (request.audio.api.empty()) state.audio.api.clear();
  // Audio stops first, then the page is read while the window still exists, and only then is the
  // window closed.
  backend.reset();
  if (window != nullptr) state.page = window->page();
  window.reset();
  // Read back from the player, since the tempo may have changed during the run.
  state.channel = player.getChannel();
  state.tempo = player.getTempo();
  if (folder.empty()) return fail("no HOME or XDG_CONFIG_HOME: the state was not saved");
  if (!makeFolder(folder)) return fail("cannot make " + folder + ": " + std::strerror(errno));
  // The settings are written only once the sound has been saved, and error describes whichever
  // step failed.
  if (!savePreset(core, soundPath, error) || !writeState(settingsPath, state, error)) {
    return fail(error);
  }
  std::printf("ombrexa: stopped (%ld xruns); state saved in %s\n", xruns, folder.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return run(argc, argv); }
