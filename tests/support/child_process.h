// Running one of our programs as a child process in the tests: its arguments, an environment
// cleaned of anything that steers the probe plug-in or fixes the clock, and everything it wrote
// to standard output and standard error.
#pragma once

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace ombrexa::testing {

struct RunResult {
  bool exited = false;  // false: killed by a signal
  int status = -1;      // the exit status; -1 when killed
  std::string out;
  std::string err;
};

// Our environment without PROBE_* and OMBREXA_FIXED_CLOCK (a test sets those itself where it
// means to), plus `extra`, whose variables replace ours of the same name (getenv would find
// the first of two).
inline std::vector<std::string> childEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text = *entry;
    if (text.starts_with("PROBE_") || text.starts_with("OMBREXA_FIXED_CLOCK=")) continue;
    const std::size_t equals = text.find('=');
    const std::string_view name = text.substr(0, equals == std::string_view::npos ? 0 : equals + 1);
    bool replaced = false;
    for (const std::string& given : extra) {
      replaced = replaced || (!name.empty() && std::string_view(given).starts_with(name));
    }
    if (!replaced) env.emplace_back(text);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// The null-terminated list of pointers that execve takes; `texts` must outlive it.
inline std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> list;
  for (std::string& text : texts) list.push_back(text.data());
  list.push_back(nullptr);
  return list;
}

// Runs `program` with `args` in childEnvironment(extraEnv), in `workingFolder` when one is
// given, and waits for it, reading both of its outputs as they come so that neither pipe fills
// up and stalls it.
inline RunResult runProgram(const std::string& program, std::vector<std::string> args,
                            const std::vector<std::string>& extraEnv = {},
                            const std::string& workingFolder = {}) {
  args.insert(args.begin(), program);
  std::vector<std::string> env = childEnvironment(extraEnv);
  std::vector<char*> argv = pointers(args);
  std::vector<char*> envp = pointers(env);

  int outPipe[2];
  int errPipe[2];
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    dup2(outPipe[1], STDOUT_FILENO);
    dup2(errPipe[1], STDERR_FILENO);
    close(outPipe[0]);
    close(errPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    if (!workingFolder.empty() && chdir(workingFolder.c_str()) != 0) _exit(127);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(outPipe[1]);
  close(errPipe[1]);

  RunResult result;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  waitpid(child, &status, 0);
  result.exited = WIFEXITED(status);
  result.status = result.exited ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace ombrexa::testing
