// A long run of one host process holding many instances of the built plug-in, loaded through
// its entry point and driven from three threads the way a host drives them:
// - audio: every instance rendered block by block, in blocks of changing size, with notes and
//   controllers at offsets inside the block and a transport that plays, stops and changes tempo;
// - automation: setParameter and getParameter on any instance;
// - user interface: program changes, chunks saved and restored, parameter texts, and editors
//   opened in real X11 windows (a private Xvfb), idled at about 30 Hz and closed.
// Every 10 s the memory is read between two ticks of the user-interface thread, always with the
// same number of editors open. The run fails (exit status 1) on a non-finite sample, left and
// right differing, no sound at all, an editor that did not open or showed no window, a refused
// chunk, or more than 1 MiB of growth of the resident size less the X shared memory over the
// judged end of the run (the last 20 minutes, or the last two thirds of a shorter run). A crash
// ends it by itself.
// It is not a CI test: docs/reliability.md ("Soak") has the command and the figures of a run.
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "realtime/quiet_host.h"
#include "support/lcg.h"
// After the others: Xlib's macros (None, Bool, Status) would rewrite them.
#include "support/x_desk.h"

// In the sanitizer build: fontconfig keeps a process-wide cache it never frees, and cairo's Xlib
// backend loses small records of its image uploads (docs/reliability.md, "Soak", has the
// count); both are the editors' doing. Leaks of the plug-in's own objects still show.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libcairo.so.2\n";
}

namespace ombrexa::testing {
namespace {

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer holds freed memory in its quarantine, so resident memory grows by design.
constexpr bool kJudgeResidentGrowth = false;
#else
constexpr bool kJudgeResidentGrowth = true;
#endif

constexpr double kSampleRate = 48000.0;
constexpr VstInt32 kMaxBlock = 4096;
constexpr auto kSamplePeriod = std::chrono::seconds(10);
constexpr auto kTick = std::chrono::microseconds(33333);  // the editor idle, about 30 Hz
constexpr double kJudgedSecondsAtMost = 20.0 * 60.0;
constexpr std::int64_t kAllowedGrowthKiB = 1024;
constexpr int kMaxHeldNotes = 12;
constexpr int kSavedChunks = 32;
constexpr int kMinOpenTicks = 15;  // an editor stays open at least half a second

struct Options {
  double minutes = 30.0;
  int instances = 16;
  int editors = -1;  // open at any time; half the instances unless given
  std::uint64_t seed = 1;
  std::string plugin = OMBREXA_PLUGIN;
};

// What the threads did, readable from the main thread while they run.
struct Counters {
  std::atomic<std::int64_t> blocks{0};
  std::atomic<std::int64_t> frames{0};  // per instance: every instance renders every block
  std::atomic<std::int64_t> lateBlocks{0};
  std::atomic<std::int64_t> notesOn{0};
  std::atomic<std::int64_t> notesOff{0};
  std::atomic<std::int64_t> controllers{0};
  std::atomic<std::int64_t> transportChanges{0};
  std::atomic<std::int64_t> nonFinite{0};
  std::atomic<std::int64_t> channelsDiffer{0};
  std::atomic<std::int64_t> setParameters{0};
  std::atomic<std::int64_t> getParameters{0};
  std::atomic<std::int64_t> programs{0};
  std::atomic<std::int64_t> chunkSaves{0};
  std::atomic<std::int64_t> chunkRestores{0};
  std::atomic<std::int64_t> texts{0};
  std::atomic<std::int64_t> editorOpens{0};
  std::atomic<std::int64_t> editorCloses{0};
  std::atomic<std::int64_t> editorIdles{0};
  std::atomic<std::int64_t> editorOpenFailures{0};
  std::atomic<std::int64_t> editorWindowsMissing{0};
  std::atomic<std::int64_t> chunkFailures{0};
  // The main thread asks, the user-interface thread answers at the start of its next tick.
  std::atomic<bool> memoryRequested{false};
  std::atomic<std::int64_t> residentAnswer{0};
  std::atomic<std::int64_t> sharedAnswer{0};
  std::atomic<std::int64_t> heapAnswer{0};
  float peak = 0.0f;  // written by the audio thread, read after it ends
};

// Set by SIGINT and SIGTERM: the run ends early but still closes everything, its X server
// included, and prints its figures.
std::atomic<bool> interrupted{false};

extern "C" void onInterrupt(int /*signal*/) { interrupted.store(true); }

template <typename T>
void bump(std::atomic<T>& counter, T by = 1) {
  counter.fetch_add(by, std::memory_order_relaxed);
}

// The loaded plug-in file. It stays loaded until the process ends, so that the leak checker's
// report at exit can still name the plug-in's functions.
class Library {
 public:
  explicit Library(const std::string& path) : handle(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {}

  EntryPoint entry() const {
    return handle != nullptr ? reinterpret_cast<EntryPoint>(dlsym(handle, "VSTPluginMain"))
                             : nullptr;
  }

 private:
  void* handle;
};

// One instance with what each thread keeps about it: the audio thread its time answer and held
// notes, the user-interface thread its editor and the host window the editor goes in.
struct Instance {
  explicit Instance(EntryPoint entry, int number) : channel(number % 16) {
    effect = entry(quietHostCallback);
    if (effect == nullptr) return;
    effect->user = &host;
    dispatch(effOpen);
    dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(kSampleRate));
    dispatch(effSetBlockSize, 0, kMaxBlock);
    dispatch(effMainsChanged, 0, 1);
  }
  ~Instance() {
    if (effect == nullptr) return;
    dispatch(effMainsChanged, 0, 0);
    dispatch(effClose);
  }
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                     float opt = 0.0f) const {
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
  }

  AEffect* effect = nullptr;
  // Audio thread.
  QuietHostState host;
  int channel;
  std::array<std::uint8_t, kMaxHeldNotes> held{};
  int heldCount = 0;
  // User-interface thread.
  Window parent = 0;
  bool editorOpen = false;
  int openTicks = 0;
};

using Instances = std::vector<std::unique_ptr<Instance>>;

// How many of an expected `mean` events happen: its whole part, and one more by chance.
int occurrences(Lcg& random, double mean) {
  const double whole = std::floor(mean);
  return static_cast<int>(whole) + (random.unit() < mean - whole ? 1 : 0);
}

VstInt32 blockSize(Lcg& random) {
  constexpr VstInt32 kCommon[] = {32, 64, 128, 256, 512, 1024, 2048};
  const int pick = random.below(20);
  if (pick < 12) return kCommon[random.below(7)];
  if (pick < 19) return 1 + random.below(kMaxBlock);
  return random.below(4);  // the odd empty or tiny block
}

// The host's transport, shared by all instances and advanced by the audio thread.
struct Transport {
  double samplePos = 0.0;
  double tempo = 120.0;
  bool playing = true;
  bool changed = true;
  std::int64_t framesToChange = 0;

  void fill(VstTimeInfo& time) const {
    time = VstTimeInfo{};
    time.samplePos = samplePos;
    time.sampleRate = kSampleRate;
    time.tempo = tempo;
    time.ppqPos = samplePos / kSampleRate * tempo / 60.0;
    time.barStartPos = std::floor(time.ppqPos / 4.0) * 4.0;
    time.timeSigNumerator = 4;
    time.timeSigDenominator = 4;
    time.flags = kVstTempoValid | kVstPpqPosValid | kVstBarsValid | kVstTimeSigValid;
    if (playing) time.flags |= kVstTransportPlaying;
    if (changed) time.flags |= kVstTransportChanged;
  }
};

// The notes and controllers one instance gets in a block of `frames`. When the transport has
// just stopped the host sends all-notes-off on every channel, as Ardour does.
void queueEvents(Instance& instance, Lcg& random, VstInt32 frames, bool stopped, EventList& events,
                 Counters& counters) {
  events.clear();
  const VstInt32 span = std::max<VstInt32>(frames, 1);
  if (stopped) {
    for (int channel = 0; channel < 16; ++channel) events.midi(0xB0 | channel, 123, 0, 0);
    instance.heldCount = 0;
    bump<std::int64_t>(counters.controllers, 16);
  }
  const double seconds = frames / kSampleRate;
  // Releases: each held note ends after 0.7 s on average.
  for (int i = 0; i < instance.heldCount;) {
    if (random.unit() < seconds / 0.7) {
      const bool asNoteOn = random.below(2) == 0;  // note-on with velocity 0 is a note-off too
      events.midi((asNoteOn ? 0x90 : 0x80) | instance.channel, instance.held[i], 0,
                  random.below(span));
      instance.held[i] = instance.held[--instance.heldCount];
      bump(counters.notesOff);
    } else {
      ++i;
    }
  }
  // New notes, 6 a second on average; when every slot is held the oldest is released first.
  for (int n = occurrences(random, 6.0 * seconds); n > 0 && !events.full(); --n) {
    if (instance.heldCount == kMaxHeldNotes) {
      events.midi(0x80 | instance.channel, instance.held[0], 0, 0);
      instance.held[0] = instance.held[--instance.heldCount];
      bump(counters.notesOff);
    }
    const auto note = static_cast<std::uint8_t>(24 + random.below(73));
    events.midi(0x90 | instance.channel, note, 1 + random.below(127), random.below(span));
    instance.held[instance.heldCount++] = note;
    bump(counters.notesOn);
  }
  // Pitch bend and the modulation wheel, 2 a second.
  for (int n = occurrences(random, 2.0 * seconds); n > 0 && !events.full(); --n) {
    if (random.below(2) == 0) {
      events.midi(0xE0 | instance.channel, random.below(128), random.below(128),
                  random.below(span));
    } else {
      events.midi(0xB0 | instance.channel, 1, random.below(128), random.below(span));
    }
    bump(counters.controllers);
  }
}

// The host's audio thread: one block for every instance in turn, paced to the sample rate
// when it keeps up (a late block is counted and the schedule starts again from now). Nothing in
// the loop allocates: the buffers and the event list are made before it, the counters are
// atomics.
void audioThread(Instances& instances, const std::atomic<bool>& stop, std::uint64_t seed,
                 Counters& counters) {
  Lcg random{seed * 4 + 1};
  auto buffer = std::make_unique<StereoBuffer>();
  EventList events;
  RenderTally tally;
  Transport transport;
  auto next = std::chrono::steady_clock::now();
  while (!stop.load(std::memory_order_relaxed)) {
    const VstInt32 frames = blockSize(random);
    bool stopped = false;
    if (transport.framesToChange <= 0) {
      transport.playing = !transport.playing;
      stopped = !transport.playing;
      if (transport.playing) transport.tempo = 60.0 + random.below(141);
      transport.changed = true;
      transport.framesToChange =
          static_cast<std::int64_t>((2.0 + 18.0 * random.unit()) * kSampleRate);
      bump(counters.transportChanges);
    }
    for (std::unique_ptr<Instance>& instance : instances) {
      transport.fill(instance->host.time);
      queueEvents(*instance, random, frames, stopped, events, counters);
      if (events.size() > 0) {
        instance->dispatch(effProcessEvents, 0, 0, events.events());
      }
      std::fill_n(buffer->left.begin(), frames, std::nanf(""));
      std::fill_n(buffer->right.begin(), frames, std::nanf(""));
      instance->effect->processReplacing(instance->effect, nullptr, buffer->outputs(), frames);
      tally.add(*buffer, frames);
    }
    transport.changed = false;
    transport.framesToChange -= frames;
    if (transport.playing) transport.samplePos += frames;
    bump(counters.blocks);
    bump<std::int64_t>(counters.frames, frames);
    counters.nonFinite.store(tally.nonFinite, std::memory_order_relaxed);
    counters.channelsDiffer.store(tally.channelsDiffer, std::memory_order_relaxed);

    next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(frames / kSampleRate));
    const auto now = std::chrono::steady_clock::now();
    if (next < now) {
      next = now;
      bump(counters.lateBlocks);
    } else {
      std::this_thread::sleep_until(next);
    }
  }
  counters.peak = tally.peak;
}

// Host automation: bursts of 1 to 8 parameter changes, each read back, every millisecond.
void automationThread(const Instances& instances, const std::atomic<bool>& stop, std::uint64_t seed,
                      Counters& counters) {
  Lcg random{seed * 4 + 2};
  const int count = static_cast<int>(instances.size());
  while (!stop.load(std::memory_order_relaxed)) {
    for (int n = 1 + random.below(8); n > 0; --n) {
      AEffect* effect = instances[static_cast<std::size_t>(random.below(count))]->effect;
      const VstInt32 index = random.below(effect->numParams);
      const int kind = random.below(10);
      const float value = kind == 0 ? 0.0f : kind == 1 ? 1.0f : random.unit();
      effect->setParameter(effect, index, value);
      bump(counters.setParameters);
      static_cast<void>(effect->getParameter(effect, index));
      bump(counters.getParameters);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// The process's memory, in KiB. The resident size counts the shared-memory segments too, which
// cairo keeps for sending images to the X server and sizes by what the editors last drew; the
// judged figure leaves them out. The heap in use is the C library's count of what is allocated
// and not freed (all arenas, mapped blocks included), beside the free memory it keeps.
struct Memory {
  std::int64_t resident = -1;
  std::int64_t shared = -1;
  std::int64_t heap = -1;

  std::int64_t judged() const { return resident - shared; }
};

Memory readMemory() {
  Memory memory;
  if (FILE* file = std::fopen("/proc/self/status", "r"); file != nullptr) {
    char line[256];
    while (std::fgets(line, sizeof line, file) != nullptr) {
      long long kib = 0;
      if (std::sscanf(line, "VmRSS: %lld", &kib) == 1) memory.resident = kib;
      if (std::sscanf(line, "RssShmem: %lld", &kib) == 1) memory.shared = kib;
    }
    std::fclose(file);
  }
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
  const struct mallinfo2 info = mallinfo2();
  memory.heap = static_cast<std::int64_t>((info.uordblks + info.hblkhd) / 1024);
#endif
  return memory;
}

void openEditor(Instance& instance, Counters& counters) {
  ERect* rect = nullptr;
  instance.dispatch(effEditGetRect, 0, 0, &rect);
  if (instance.dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(instance.parent)) != 1) {
    bump(counters.editorOpenFailures);
    return;
  }
  instance.editorOpen = true;
  instance.openTicks = 0;
  bump(counters.editorOpens);
}

// Closes the editor, having checked that it showed a real window inside the host's.
void closeEditor(Display* display, Instance& instance, Counters& counters) {
  if (ombrexa::testing::childWindowCount(display, instance.parent) == 0)
    bump(counters.editorWindowsMissing);
  instance.dispatch(effEditClose);
  instance.editorOpen = false;
  bump(counters.editorCloses);
}

// An instance whose editor is open (`open`) or closed, picked at random; null when there is none.
Instance* pickEditor(Instances& instances, Lcg& random, bool open) {
  const int count = static_cast<int>(instances.size());
  const int from = random.below(count);
  for (int i = 0; i < count; ++i) {
    Instance& instance = *instances[static_cast<std::size_t>((from + i) % count)];
    if (instance.editorOpen == open) return &instance;
  }
  return nullptr;
}

// The host's user-interface thread, ticking at about 30 Hz: the open editors' idle, then now and
// then a program change, a chunk saved into the host's store or restored from it (into any
// instance, as a preset moves between tracks), parameter texts, or one editor closed and another
// opened. The same number of editors is open at any time, so that the resident memory sampled
// between two ticks always holds the same number of them.
void interfaceThread(Instances& instances, int openAtOnce, Display* display,
                     const std::atomic<bool>& stop, std::uint64_t seed, Counters& counters) {
  Lcg random{seed * 4 + 3};
  const int count = static_cast<int>(instances.size());
  for (int i = 0; i < count; ++i) {
    Instance& instance = *instances[static_cast<std::size_t>(i)];
    ERect* rect = nullptr;
    instance.dispatch(effEditGetRect, 0, 0, &rect);
    const unsigned width = rect != nullptr ? static_cast<unsigned>(rect->right - rect->left) : 640;
    const unsigned height = rect != nullptr ? static_cast<unsigned>(rect->bottom - rect->top) : 480;
    instance.parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 16 * i, 16 * i,
                                          width, height, 0, 0, 0);
    XMapWindow(display, instance.parent);
  }
  XSync(display, False);
  for (int i = 0; i < openAtOnce; ++i) {
    openEditor(*instances[static_cast<std::size_t>(2 * i % count)], counters);
  }

  std::vector<std::vector<unsigned char>> saved;
  auto next = std::chrono::steady_clock::now();
  while (!stop.load(std::memory_order_relaxed)) {
    if (counters.memoryRequested.load(std::memory_order_acquire)) {
      const Memory memory = readMemory();
      counters.residentAnswer.store(memory.resident, std::memory_order_relaxed);
      counters.sharedAnswer.store(memory.shared, std::memory_order_relaxed);
      counters.heapAnswer.store(memory.heap, std::memory_order_relaxed);
      counters.memoryRequested.store(false, std::memory_order_release);
    }
    for (std::unique_ptr<Instance>& instance : instances) {
      if (!instance->editorOpen) continue;
      instance->dispatch(effEditIdle);
      ++instance->openTicks;
      bump(counters.editorIdles);
    }
    Instance& some = *instances[static_cast<std::size_t>(random.below(count))];
    switch (random.below(12)) {
      case 0:
      case 1:
      case 2:
        some.dispatch(effBeginSetProgram);
        some.dispatch(effSetProgram, 0, random.below(some.effect->numPrograms));
        some.dispatch(effEndSetProgram);
        bump(counters.programs);
        break;
      case 3:
      case 4: {
        void* data = nullptr;
        const VstIntPtr size = some.dispatch(effGetChunk, random.below(2), 0, &data);
        if (size <= 0 || data == nullptr) {
          bump(counters.chunkFailures);
          break;
        }
        const auto* bytes = static_cast<const unsigned char*>(data);
        std::vector<unsigned char> copy(bytes, bytes + size);
        if (static_cast<int>(saved.size()) < kSavedChunks) {
          saved.push_back(std::move(copy));
        } else {
          saved[static_cast<std::size_t>(random.below(kSavedChunks))] = std::move(copy);
        }
        bump(counters.chunkSaves);
        break;
      }
      case 5:
      case 6: {
        if (saved.empty()) break;
        std::vector<unsigned char> copy =
            saved[static_cast<std::size_t>(random.below(static_cast<int>(saved.size())))];
        if (some.dispatch(effSetChunk, random.below(2), static_cast<VstIntPtr>(copy.size()),
                          copy.data()) != 1) {
          bump(counters.chunkFailures);
        }
        bump(counters.chunkRestores);
        break;
      }
      case 7: {
        char text[64];
        const VstInt32 index = random.below(some.effect->numParams);
        some.dispatch(effGetParamName, index, 0, text);
        some.dispatch(effGetParamDisplay, index, 0, text);
        some.dispatch(effGetParamLabel, index, 0, text);
        some.dispatch(effGetProgramName, 0, 0, text);
        bump(counters.texts);
        break;
      }
      case 8: {
        if (random.below(2) != 0) break;  // an editor changes about every 0.8 s
        Instance* closing = pickEditor(instances, random, true);
        if (closing == nullptr || closing->openTicks < kMinOpenTicks) break;
        Instance* opening = pickEditor(instances, random, false);
        closeEditor(display, *closing, counters);
        openEditor(opening != nullptr ? *opening : *closing, counters);
        break;
      }
      default: break;  // a quiet tick
    }
    next += kTick;
    const auto now = std::chrono::steady_clock::now();
    if (next < now) {
      next = now;
    } else {
      std::this_thread::sleep_until(next);
    }
  }
  for (std::unique_ptr<Instance>& instance : instances) {
    if (instance->editorOpen) closeEditor(display, *instance, counters);
    XDestroyWindow(display, instance->parent);
    instance->parent = 0;
  }
  XSync(display, False);
}

long long value(const std::atomic<std::int64_t>& counter) {
  return static_cast<long long>(counter.load(std::memory_order_relaxed));
}

bool parseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--help" || option == "-h") return false;
    if (i + 1 >= argc) {
      std::fprintf(stderr, "stress_soak: %s needs a value\n", option.c_str());
      return false;
    }
    const char* text = argv[++i];
    if (option == "--minutes") {
      options.minutes = std::atof(text);
    } else if (option == "--instances") {
      options.instances = std::atoi(text);
    } else if (option == "--editors") {
      options.editors = std::atoi(text);
    } else if (option == "--seed") {
      options.seed = std::strtoull(text, nullptr, 10);
    } else if (option == "--plugin") {
      options.plugin = text;
    } else {
      std::fprintf(stderr, "stress_soak: unknown option %s\n", option.c_str());
      return false;
    }
  }
  if (!(options.minutes > 0.0) || options.instances < 1) {
    std::fprintf(stderr, "stress_soak: --minutes must be above 0 and --instances at least 1\n");
    return false;
  }
  if (options.editors < 0) options.editors = std::max(1, options.instances / 2);
  options.editors = std::min(options.editors, options.instances);
  return true;
}

int run(const Options& options) {
  const double totalSeconds = options.minutes * 60.0;
  const double judgedSeconds = std::min(kJudgedSecondsAtMost, totalSeconds * 2.0 / 3.0);
  const double warmupSeconds = totalSeconds - judgedSeconds;

  Library library(options.plugin);
  const EntryPoint entry = library.entry();
  if (entry == nullptr) {
    std::fprintf(stderr, "stress_soak: cannot load %s: %s\n", options.plugin.c_str(), dlerror());
    return 2;
  }
  XDesk desk;
  std::string error;
  if (!desk.open(64, 64, error)) {
    std::fprintf(stderr, "stress_soak: no X server: %s\n", error.c_str());
    return 2;
  }
  Instances instances;
  for (int i = 0; i < options.instances; ++i) {
    instances.push_back(std::make_unique<Instance>(entry, i));
    if (instances.back()->effect == nullptr) {
      std::fprintf(stderr, "stress_soak: the entry point made no instance\n");
      return 2;
    }
  }
  std::printf("soak: %d instances of %s (%d editors open), %.1f min, seed %llu, Xvfb on %s\n",
              options.instances, options.plugin.c_str(), options.editors, options.minutes,
              static_cast<unsigned long long>(options.seed), std::getenv("DISPLAY"));
  std::printf("resident growth judged over the last %.0f s (from %.0f s on)%s\n", judgedSeconds,
              warmupSeconds, kJudgeResidentGrowth ? "" : "; not judged in this sanitizer build");

  std::signal(SIGINT, onInterrupt);
  std::signal(SIGTERM, onInterrupt);
  Counters counters;
  std::atomic<bool> stop{false};
  std::thread audio([&] { audioThread(instances, stop, options.seed, counters); });
  std::thread automation([&] { automationThread(instances, stop, options.seed, counters); });
  std::thread interface([&] {
    interfaceThread(instances, options.editors, desk.getDisplay(), stop, options.seed, counters);
  });

  std::printf("%6s %9s %9s %9s %8s %9s %8s %10s %7s %11s %7s %7s %9s\n", "time s", "RSS KiB",
              "shm KiB", "judged", "vs warm", "heap KiB", "blocks", "automation", "programs",
              "chunks s/r", "editors", "idles", "nonfinite");
  const auto start = std::chrono::steady_clock::now();
  const Memory atStart = readMemory();
  Memory atWarmup;
  Memory now = atStart;
  bool warm = false;
  std::int64_t maxGrowth = 0;          // of the judged figure
  std::int64_t maxResidentGrowth = 0;  // of the whole resident size
  for (int sample = 1;; ++sample) {
    const auto due = start + sample * kSamplePeriod;
    while (!interrupted.load() && std::chrono::steady_clock::now() < due) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (interrupted.load()) break;
    const double elapsed =
        static_cast<double>(sample) * std::chrono::duration<double>(kSamplePeriod).count();
    counters.memoryRequested.store(true, std::memory_order_release);
    while (counters.memoryRequested.load(std::memory_order_acquire)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    now.resident = counters.residentAnswer.load(std::memory_order_relaxed);
    now.shared = counters.sharedAnswer.load(std::memory_order_relaxed);
    now.heap = counters.heapAnswer.load(std::memory_order_relaxed);
    if (!warm && elapsed >= warmupSeconds - 1e-6) {
      warm = true;
      atWarmup = now;
    }
    char versus[24] = "warm-up";
    if (warm) {
      maxGrowth = std::max(maxGrowth, now.judged() - atWarmup.judged());
      maxResidentGrowth = std::max(maxResidentGrowth, now.resident - atWarmup.resident);
      std::snprintf(versus, sizeof versus, "%+lld",
                    static_cast<long long>(now.judged() - atWarmup.judged()));
    }
    char chunks[32];
    std::snprintf(chunks, sizeof chunks, "%lld/%lld", value(counters.chunkSaves),
                  value(counters.chunkRestores));
    std::printf("%6.0f %9lld %9lld %9lld %8s %9lld %8lld %10lld %7lld %11s %7lld %7lld %9lld\n",
                elapsed, static_cast<long long>(now.resident), static_cast<long long>(now.shared),
                static_cast<long long>(now.judged()), versus, static_cast<long long>(now.heap),
                value(counters.blocks), value(counters.setParameters), value(counters.programs),
                chunks, value(counters.editorOpens), value(counters.editorIdles),
                value(counters.nonFinite));
    std::fflush(stdout);
    if (elapsed >= totalSeconds - 1e-6) break;
  }
  stop.store(true);
  audio.join();
  automation.join();
  interface.join();
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Every editor is closed again, as before the first one opened: what the heap holds beyond
  // the start is what the run left behind.
  const Memory atClose = readMemory();

  const long long frames = value(counters.frames);
  std::printf("\nfigures\n");
  std::printf("  wall time                          %.0f s\n", wall);
  std::printf("  host blocks                        %lld (%lld behind schedule)\n",
              value(counters.blocks), value(counters.lateBlocks));
  std::printf("  frames per instance                %lld (%.0f s of audio, %.2f x real time)\n",
              frames, static_cast<double>(frames) / kSampleRate,
              static_cast<double>(frames) / kSampleRate / wall);
  std::printf("  instance renders                   %lld\n",
              value(counters.blocks) * static_cast<long long>(instances.size()));
  std::printf("  note-ons / note-offs               %lld / %lld\n", value(counters.notesOn),
              value(counters.notesOff));
  std::printf("  controllers (bend, wheel, stop)    %lld, transport changes %lld\n",
              value(counters.controllers), value(counters.transportChanges));
  std::printf("  automation set / get               %lld / %lld\n", value(counters.setParameters),
              value(counters.getParameters));
  std::printf("  program changes                    %lld\n", value(counters.programs));
  std::printf("  chunk saves / restores             %lld / %lld (%lld refused)\n",
              value(counters.chunkSaves), value(counters.chunkRestores),
              value(counters.chunkFailures));
  std::printf("  parameter text rounds              %lld\n", value(counters.texts));
  std::printf("  editor opens / closes / idles      %lld / %lld / %lld\n",
              value(counters.editorOpens), value(counters.editorCloses),
              value(counters.editorIdles));
  std::printf("  editor opens refused, no window    %lld, %lld\n",
              value(counters.editorOpenFailures), value(counters.editorWindowsMissing));
  std::printf("  non-finite samples                 %lld\n", value(counters.nonFinite));
  std::printf("  frames with left != right          %lld\n", value(counters.channelsDiffer));
  std::printf("  peak                               %.4f\n", static_cast<double>(counters.peak));
  std::printf("  at start / warm-up end / end, KiB:\n");
  std::printf("    resident (VmRSS)                 %lld / %lld / %lld\n",
              static_cast<long long>(atStart.resident), static_cast<long long>(atWarmup.resident),
              static_cast<long long>(now.resident));
  std::printf("    shared memory (RssShmem)         %lld / %lld / %lld\n",
              static_cast<long long>(atStart.shared), static_cast<long long>(atWarmup.shared),
              static_cast<long long>(now.shared));
  std::printf("    judged: resident less shared     %lld / %lld / %lld\n",
              static_cast<long long>(atStart.judged()), static_cast<long long>(atWarmup.judged()),
              static_cast<long long>(now.judged()));
  if (atStart.heap < 0) {
    std::printf("    heap in use                      not counted in this build\n");
  } else {
    std::printf("    heap in use                      %lld / %lld / %lld\n",
                static_cast<long long>(atStart.heap), static_cast<long long>(atWarmup.heap),
                static_cast<long long>(now.heap));
    std::printf(
        "  heap in use with no editor open, at start / after the threads: %lld / %lld KiB "
        "(%+lld)\n",
        static_cast<long long>(atStart.heap), static_cast<long long>(atClose.heap),
        static_cast<long long>(atClose.heap - atStart.heap));
  }
  std::printf(
      "  max growth over the last %.0f s: judged %lld KiB (allowed %lld%s), "
      "whole resident size %lld KiB\n",
      judgedSeconds, static_cast<long long>(maxGrowth), static_cast<long long>(kAllowedGrowthKiB),
      kJudgeResidentGrowth ? "" : ", not judged in this build",
      static_cast<long long>(maxResidentGrowth));

  std::vector<std::string> faults;
  if (interrupted.load()) faults.push_back("interrupted before the end");
  if (value(counters.nonFinite) != 0) faults.push_back("non-finite samples");
  if (value(counters.channelsDiffer) != 0) faults.push_back("left and right differ");
  if (!(counters.peak > 0.0f)) faults.push_back("no sound at all");
  if (value(counters.editorOpenFailures) != 0) faults.push_back("an editor did not open");
  if (value(counters.editorWindowsMissing) != 0) faults.push_back("an editor showed no window");
  if (options.editors > 0 && value(counters.editorOpens) == 0)
    faults.push_back("no editor was opened");
  if (value(counters.chunkFailures) != 0) faults.push_back("a chunk was refused");
  if (kJudgeResidentGrowth && maxGrowth > kAllowedGrowthKiB) {
    faults.push_back("resident memory grew");
  }
  instances.clear();
  desk.close();
  for (const std::string& fault : faults) std::printf("FAULT: %s\n", fault.c_str());
  std::printf("%s\n", faults.empty() ? "soak passed" : "soak failed");
  // Before the leak checker's report at exit, which ends the process without flushing.
  std::fflush(stdout);
  return faults.empty() ? 0 : 1;
}

}  // namespace
}  // namespace ombrexa::testing

int main(int argc, char** argv) {
  ombrexa::testing::Options options;
  if (!ombrexa::testing::parseOptions(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: stress_soak [--minutes N] [--instances N] [--editors N] [--seed N] "
                 "[--plugin PATH]\n"
                 "  defaults: 30 minutes, 16 instances, half of them with the editor open at any "
                 "time, seed 1, the plug-in of this build\n");
    return 2;
  }
  return ombrexa::testing::run(options);
}
