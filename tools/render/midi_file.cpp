// Standard MIDI files through libsmf, which reads them in a child process of its own.
#include <fcntl.h>
#include <poll.h>
// smf.h includes glib.h inside extern "C", which breaks GLib's C++ templates; included first,
// glib.h is already there when smf.h asks for it.
#include <glib.h>
#include <smf.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>  // program_invocation_short_name too
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "tools/render/midi_events.h"

namespace ombrexa::render {

namespace {

// A MIDI file larger than this is not a song but a mistake (the biggest real ones are a few MB).
constexpr off_t kMaxMidiFileBytes = 64 * 1024 * 1024;
// Times beyond this are clamped before they become frame counts; the caller's length limit
// then refuses the render with a clear message instead of overflowing.
constexpr double kMaxEventSeconds = 1.0e7;

// libsmf reports through GLib's log. Its criticals mean the file is broken, even where it goes
// on to answer a partial song; its warnings on files it copes with are not worth a line.
struct SmfLog {
  std::string firstCritical;
};

void collectSmfLog(const gchar* /*domain*/, GLogLevelFlags level, const gchar* message,
                   gpointer data) {
  auto* log = static_cast<SmfLog*>(data);
  bool serious = (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) != 0;
  if (serious && log->firstCritical.empty() && message != nullptr) {
    log->firstCritical = message;
    std::replace(log->firstCritical.begin(), log->firstCritical.end(), '\n', ' ');
  }
}

class SmfLogCapture {
 public:
  explicit SmfLogCapture(SmfLog& log) { previous = g_log_set_default_handler(collectSmfLog, &log); }
  ~SmfLogCapture() { g_log_set_default_handler(previous, nullptr); }
  SmfLogCapture(const SmfLogCapture&) = delete;
  SmfLogCapture& operator=(const SmfLogCapture&) = delete;

 private:
  GLogFunc previous = nullptr;
};

bool readWholeFile(const std::string& path, std::vector<unsigned char>& bytes, std::string& error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot open MIDI file " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat info {};
  bool ok = ::fstat(fd, &info) == 0;
  if (!ok || !S_ISREG(info.st_mode)) {
    error = "cannot read MIDI file " + path + ": not a regular file";
    ::close(fd);
    return false;
  }
  if (info.st_size > kMaxMidiFileBytes) {
    error = "MIDI file " + path + " is larger than 64 MB";
    ::close(fd);
    return false;
  }
  bytes.resize(static_cast<std::size_t>(info.st_size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      error = "cannot read MIDI file " + path + ": " +
              (got < 0 ? std::strerror(errno) : "the file shrank while reading");
      ::close(fd);
      return false;
    }
    done += static_cast<std::size_t>(got);
  }
  ::close(fd);
  return true;
}

// Status bytes 0x80..0xEF carry a channel; program change and channel pressure have one data
// byte, the others two.
int channelMessageLength(unsigned char status) {
  if (status < 0x80 || status >= 0xF0) return 0;
  unsigned char kind = status & 0xF0;
  return (kind == 0xC0 || kind == 0xD0) ? 2 : 3;
}

std::int64_t secondsToFrame(double seconds, int sampleRate) {
  if (!(seconds > 0.0)) return 0;
  seconds = std::min(seconds, kMaxEventSeconds);
  return static_cast<std::int64_t>(std::llround(seconds * sampleRate));
}

// Runs in the child process (see loadMidiFile): libsmf's own parse of the bytes.
bool parseWithLibsmf(const std::vector<unsigned char>& bytes, int sampleRate,
                     std::optional<double> tempo, MidiSequence& sequence, std::string& error) {
  SmfLog log;
  std::unique_ptr<smf_t, decltype(&smf_delete)> smf(nullptr, smf_delete);
  {
    SmfLogCapture capture(log);
    smf.reset(smf_load_from_memory(bytes.data(), static_cast<int>(bytes.size())));
  }
  if (smf == nullptr || !log.firstCritical.empty()) {
    error = log.firstCritical.empty() ? "libsmf refused it" : log.firstCritical;
    return false;
  }

  // Beats need pulses per quarter note; SMPTE-timed files keep their own clock.
  bool byBeats = tempo.has_value() && smf->ppqn > 0;
  auto frameOf = [&](int pulses, double seconds) {
    if (byBeats) {
      double beats = static_cast<double>(pulses) / smf->ppqn;
      return secondsToFrame(beats * 60.0 / *tempo, sampleRate);
    }
    return secondsToFrame(seconds, sampleRate);
  };

  sequence = MidiSequence{};
  if (smf_tempo_t* first = smf_get_tempo_by_pulses(smf.get(), 0);
      first != nullptr && first->microseconds_per_quarter_note > 0) {
    sequence.tempo = 60.0e6 / first->microseconds_per_quarter_note;
  }

  smf_rewind(smf.get());
  while (smf_event_t* event = smf_get_next_event(smf.get())) {
    if (event->midi_buffer == nullptr || event->midi_buffer_length <= 0) continue;
    int length = channelMessageLength(event->midi_buffer[0]);
    if (length == 0 || event->midi_buffer_length < length) continue;
    TimedMessage message;
    message.frame = frameOf(event->time_pulses, event->time_seconds);
    for (int i = 0; i < length; ++i) message.bytes[i] = event->midi_buffer[i];
    sequence.messages.push_back(message);
  }
  // Tracks are merged in time order already; this only guards rounding at equal times.
  std::stable_sort(sequence.messages.begin(), sequence.messages.end(),
                   [](const TimedMessage& a, const TimedMessage& b) { return a.frame < b.frame; });

  // The end-of-track time may leave room after the last note; it belongs to the song.
  sequence.lengthFrames =
      frameOf(smf_get_length_pulses(smf.get()), smf_get_length_seconds(smf.get()));
  if (!sequence.messages.empty()) {
    sequence.lengthFrames = std::max(sequence.lengthFrames, sequence.messages.back().frame);
  }
  return true;
}

// What the child sends back: a header, then the messages, or a header and the error text.
struct ParseReport {
  std::uint8_t ok = 0;
  std::uint8_t hasTempo = 0;
  double tempo = 0.0;
  std::int64_t lengthFrames = 0;
  std::uint64_t count = 0;  // messages, or bytes of error text
};

bool writeAll(int fd, const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t done = ::write(fd, bytes, size);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    bytes += done;
    size -= static_cast<std::size_t>(done);
  }
  return true;
}

[[noreturn]] void runParseChild(const std::vector<unsigned char>& bytes, int sampleRate,
                                std::optional<double> tempo, int dataFd, int messageFd) {
  ::dup2(messageFd, STDERR_FILENO);  // an assertion's text arrives here
  MidiSequence sequence;
  std::string error;
  ParseReport report;
  report.ok = parseWithLibsmf(bytes, sampleRate, tempo, sequence, error) ? 1 : 0;
  bool sent = false;
  if (report.ok != 0) {
    report.hasTempo = sequence.tempo.has_value() ? 1 : 0;
    report.tempo = sequence.tempo.value_or(0.0);
    report.lengthFrames = sequence.lengthFrames;
    report.count = sequence.messages.size();
    sent =
        writeAll(dataFd, &report, sizeof report) &&
        writeAll(dataFd, sequence.messages.data(), sequence.messages.size() * sizeof(TimedMessage));
  } else {
    report.count = error.size();
    sent = writeAll(dataFd, &report, sizeof report) && writeAll(dataFd, error.data(), error.size());
  }
  // No exit handlers and no leak report: the parent only wants the bytes.
  ::_exit(sent ? 0 : 1);
}

// Reads both pipes to their ends, so that neither side can block the other.
void drain(int dataFd, int messageFd, std::string& data, std::string& messages) {
  pollfd fds[2] = {{dataFd, POLLIN, 0}, {messageFd, POLLIN, 0}};
  std::string* sinks[2] = {&data, &messages};
  int open = 2;
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[65536];
      ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else {
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

// The C library prefixes an assertion's text with the program's name, which the caller's message
// already carries.
std::string firstLine(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  std::string prefix = std::string(program_invocation_short_name) + ": ";
  if (line.starts_with(prefix)) line.erase(0, prefix.size());
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

}  // namespace

bool loadMidiFile(const std::string& path, int sampleRate, std::optional<double> tempo,
                  MidiSequence& sequence, std::string& error) {
  std::vector<unsigned char> bytes;
  if (!readWholeFile(path, bytes, error)) return false;
  if (bytes.size() < 14 || std::memcmp(bytes.data(), "MThd", 4) != 0) {
    error = path + " is not a standard MIDI file (no MThd header)";
    return false;
  }

  // libsmf stops the process with a failed assertion on many malformed files, so it reads the
  // file in a child process of its own; a child that dies means the file is broken.
  int dataPipe[2];
  int messagePipe[2];
  if (::pipe2(dataPipe, O_CLOEXEC) != 0) {
    error = std::string("cannot read MIDI file: ") + std::strerror(errno);
    return false;
  }
  if (::pipe2(messagePipe, O_CLOEXEC) != 0) {
    error = std::string("cannot read MIDI file: ") + std::strerror(errno);
    ::close(dataPipe[0]);
    ::close(dataPipe[1]);
    return false;
  }
  std::fflush(nullptr);
  pid_t child = ::fork();
  if (child == 0) {
    ::close(dataPipe[0]);
    ::close(messagePipe[0]);
    runParseChild(bytes, sampleRate, tempo, dataPipe[1], messagePipe[1]);
  }
  ::close(dataPipe[1]);
  ::close(messagePipe[1]);
  std::string data;
  std::string messages;
  if (child > 0) drain(dataPipe[0], messagePipe[0], data, messages);
  ::close(dataPipe[0]);
  ::close(messagePipe[0]);
  if (child < 0) {
    error = std::string("cannot read MIDI file: ") + std::strerror(errno);
    return false;
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }

  ParseReport report;
  bool complete = WIFEXITED(status) && WEXITSTATUS(status) == 0 && data.size() >= sizeof report;
  if (complete) {
    std::memcpy(&report, data.data(), sizeof report);
    std::uint64_t itemSize = report.ok != 0 ? sizeof(TimedMessage) : 1;
    complete = (data.size() - sizeof report) / itemSize == report.count &&
               (data.size() - sizeof report) % itemSize == 0;
  }
  if (!complete) {
    std::string reason = firstLine(messages);
    if (reason.empty() && WIFSIGNALED(status)) {
      reason = "the MIDI reader stopped on signal " + std::to_string(WTERMSIG(status));
    }
    error = path + " is not a valid MIDI file" + (reason.empty() ? "" : ": " + reason);
    return false;
  }
  if (report.ok == 0) {
    error = path + " is not a valid MIDI file: " + data.substr(sizeof report);
    return false;
  }
  sequence = MidiSequence{};
  if (report.hasTempo != 0) sequence.tempo = report.tempo;
  sequence.lengthFrames = report.lengthFrames;
  sequence.messages.resize(report.count);
  std::memcpy(sequence.messages.data(), data.data() + sizeof report,
              report.count * sizeof(TimedMessage));
  return true;
}

}  // namespace ombrexa::render
