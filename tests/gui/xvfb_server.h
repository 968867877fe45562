// A private virtual X server for the tests that need a real display: started on a free display
// number, stopped at the end. Tests skip (with the reason) only when Xvfb is not installed.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace ombrexa::testing {

inline std::string findProgram(const char* name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    const std::size_t end = dirs.find(':', start);
    const std::string dir =
        dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return {};
}

class XvfbServer {
 public:
  XvfbServer() = default;
  ~XvfbServer() { stop(); }
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  static std::string program() { return findProgram("Xvfb"); }

  // Starts the server with one screen of this size and depth; false (with the reason) when it
  // could not be started.
  bool start(std::string& error, const char* screen = "1280x1024x24") {
    const std::string xvfb = program();
    if (xvfb.empty()) {
      error = "Xvfb is not installed";
      return false;
    }
    for (int number = 90 + static_cast<int>(getpid() % 400); number < 1000; ++number) {
      const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
      const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
      struct stat info;
      if (stat(lock.c_str(), &info) == 0 || stat(socket.c_str(), &info) == 0) continue;
      // Appended rather than ":" + ...: g++ 12 at -O3 warns falsely (-Wrestrict) on the sum.
      std::string name = ":";
      name += std::to_string(number);
      pid = fork();
      if (pid == 0) {
        execl(xvfb.c_str(), "Xvfb", name.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
              "-noreset", static_cast<char*>(nullptr));
        _exit(127);
      }
      if (pid < 0) {
        error = "fork failed";
        return false;
      }
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (std::chrono::steady_clock::now() < deadline) {
        if (stat(socket.c_str(), &info) == 0) {
          display = name;
          return true;
        }
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
          pid = -1;
          break;  // this number was taken after all: try the next
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      stop();
    }
    error = "Xvfb did not start";
    return false;
  }

  void stop() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      int status = 0;
      waitpid(pid, &status, 0);
    }
    pid = -1;
  }

  const std::string& getDisplay() const { return display; }

 private:
  pid_t pid = -1;
  std::string display;
};

}  // namespace ombrexa::testing
