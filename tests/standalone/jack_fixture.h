// A JACK server of the test's own (jackd's dummy back end, which runs in real time without a
// sound card, under a server name no other program uses), programs started beside it with
// their outputs in files, and the waits for what they print.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <jack/jack.h>

#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

namespace ombrexa::testing {

// How long a wait goes on before the test gives up on a program that never answers: a guard
// against hanging, far beyond what anything needs, not a measurement.
constexpr auto kPatience = std::chrono::seconds(60);

inline std::string readText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A program running in the background, its standard output and error in files.
class Background {
 public:
  Background() = default;
  Background(const std::string& program, std::vector<std::string> args,
             const std::vector<std::string>& extraEnv, const std::string& logStem)
      : outPath(logStem + ".out"), errPath(logStem + ".err") {
    args.insert(args.begin(), program);
    std::vector<std::string> env = childEnvironment(extraEnv);
    std::vector<char*> argv = pointers(args);
    std::vector<char*> envp = pointers(env);
    pid = fork();
    if (pid == 0) {
      int in = open("/dev/null", O_RDONLY);
      int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || out < 0 || err < 0) _exit(127);
      dup2(in, STDIN_FILENO);
      dup2(out, STDOUT_FILENO);
      dup2(err, STDERR_FILENO);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
  }
  // A program still running is asked to stop and, if it has not within seconds, killed: a
  // JACK server killed outright leaves its entry in the machine's table of servers.
  ~Background() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (waitpid(pid, &status, WNOHANG) != pid) {
      if (std::chrono::steady_clock::now() >= giveUp) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;
  Background(Background&& other) noexcept { *this = std::move(other); }
  Background& operator=(Background&& other) noexcept {
    std::swap(pid, other.pid);
    std::swap(outPath, other.outPath);
    std::swap(errPath, other.errPath);
    return *this;
  }

  bool running() const { return pid > 0; }
  // Whether the program has ended (and is reaped).
  bool ended() {
    if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid) pid = -1;
    return pid <= 0;
  }
  std::string out() const { return readText(outPath); }
  std::string err() const { return readText(errPath); }

  // Waits until `text` appears in the program's output (either stream); false if the program
  // ended first or never printed it.
  bool waitFor(const std::string& text) {
    const auto giveUp = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < giveUp) {
      if (out().find(text) != std::string::npos || err().find(text) != std::string::npos) {
        return true;
      }
      if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return out().find(text) != std::string::npos || err().find(text) != std::string::npos;
      }
      if (pid <= 0) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // Sends the signal and waits for the end; the exit status, or -1 when killed by a signal.
  int stop(int signal = SIGTERM) {
    if (pid <= 0) return exitStatus();
    kill(pid, signal);
    waitpid(pid, &status, 0);
    pid = -1;
    return exitStatus();
  }

 private:
  int exitStatus() const { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

  pid_t pid = -1;
  int status = 0;
  std::string outPath;
  std::string errPath;
};

// Repeats `ready` every 20 ms until it holds; false when it never did.
template <typename Ready>
bool waitUntil(Ready ready) {
  const auto giveUp = std::chrono::steady_clock::now() + kPatience;
  while (!ready()) {
    if (std::chrono::steady_clock::now() >= giveUp) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

constexpr int kRate = 44100;

// libjack reports each failed attempt to reach a server that is still starting; the waits
// below expect those.
inline void quiet(const char* /*message*/) {}
[[maybe_unused]] inline const bool quietJack = [] {
  jack_set_error_function(quiet);
  jack_set_info_function(quiet);
  return true;
}();

inline std::string uniqueName(const char* stem) {
  return std::string(stem) + "-" + std::to_string(getpid());
}

// A folder of the test's own for logs, files and the application's configuration.
struct WorkFolder : TempFolder {
  WorkFolder() : TempFolder("ombrexa-jack") {}
};

class JackServer {
 public:
  // The name is the test's, made the build folder's own (OMBREXA_JACK_TAG): two builds testing
  // at once never meet in one server, and a killed run's entry is taken over by its next run.
  JackServer(const std::string& serverName, int block, const std::string& logStem)
      : name(serverName + "-" + OMBREXA_JACK_TAG), frames(block), stem(logStem) {}

  // Starts the server and waits until a client can join. JACK keeps a table of the servers
  // running on the machine, which holds eight: when other programs fill it, jackd ends at once
  // ("Too many servers already active"), and when another run of the same test holds the name,
  // it says the server is "already active"; either way it is started again once the place is
  // free. The tests use fixed names, so that an entry a killed server left behind is taken
  // over by the next server of that name instead of filling the table.
  bool start() {
    const auto giveUp = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < giveUp) {
      // Synchronous mode: every client of a cycle finishes before the next cycle starts, so a
      // late cycle on a busy machine delays the recording instead of tearing it.
      process = Background("/usr/bin/jackd",
                           {"-n", name, "-S", "-d", "dummy", "-r", std::to_string(kRate), "-p",
                            std::to_string(frames)},
                           {}, stem);
      while (!process.ended()) {
        if (clientCanJoin()) return true;
        if (std::chrono::steady_clock::now() >= giveUp) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      if (log().find("already active") == std::string::npos) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return false;
  }
  void stop() { process.stop(SIGTERM); }
  std::string log() const { return process.out() + process.err(); }

  std::string name;

 private:
  bool clientCanJoin() const {
    jack_status_t status{};
    jack_client_t* probe = jack_client_open(
        "ombrexa-test-probe", static_cast<jack_options_t>(JackNoStartServer | JackServerName),
        &status, name.c_str());
    if (probe == nullptr) return false;
    jack_client_close(probe);
    return true;
  }

  int frames;
  std::string stem;
  Background process;
};

}  // namespace ombrexa::testing
