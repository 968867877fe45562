// ombrexa-measure: start-up, memory and render cost of any VST 2.4 plug-in file, measured the
// same way for every plug-in so that ours and a peer can be set side by side. One plug-in per
// run, so that each gets a clean process. Figures are printed one per line as "name value";
// lines starting with '#' say what was measured.
#include <time.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/random.h"
#include "tools/measure/peer_host.h"
#include "tools/version.h"

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define OMBREXA_CALLGRIND_MARKERS 1
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#define RUNNING_ON_VALGRIND 0
#define OMBREXA_CALLGRIND_MARKERS 0
#endif

namespace {

using namespace ombrexa::measure;

constexpr const char* kUsage =
    "usage: ombrexa-measure MODE PLUGIN [options]\n"
    "  instances PLUGIN [--count N]     time and resident memory from entry point to ready,\n"
    "                                   first instance, then N further ones (default 8)\n"
    "  render PLUGIN [--notes N] [--seconds S] [--warmup S] [--repeats R]\n"
    "                                   CPU time of the render call with N held notes\n"
    "                                   (default 8: 48, 51, 54, ... velocity 100), S seconds of\n"
    "                                   audio (default 20) after a warm-up (default 1), R times\n"
    "                                   (default 5), median printed\n"
    "  idle PLUGIN [--blocks N] [--warmup-blocks N]\n"
    "                                   N blocks with no notes (default 200), only the render\n"
    "                                   calls inside callgrind's instrumentation; run it as\n"
    "                                   valgrind --tool=callgrind --instr-atstart=no ...\n"
    "  sweep PLUGIN [--programs N] [--notes N] [--seconds S] [--warmup S] [--repeats R]\n"
    "                                   the render figure for each program 0 .. N-1 (default\n"
    "                                   129), each in a fresh instance, 2 s of audio (default)\n"
    "                                   after 0.5 s of warm-up (default), R times (default 5),\n"
    "                                   the fastest repeat per program; prints the median and\n"
    "                                   worst over\n"
    "                                   the programs and the five slowest\n"
    "      --draw randomizer|uniform    instead of the programs, --patches N patches (default\n"
    "                                   200) of every parameter drawn from --seed S (default\n"
    "                                   1): as the instrument's randomizer draws them (its\n"
    "                                   generator, value / 32768) or uniform in 0 .. 1\n"
    "      --first K                    measure from program or patch K on (the patches\n"
    "                                   before it drawn and left unplayed, so patch K is the\n"
    "                                   one a whole sweep plays): --first 43 --patches 44\n"
    "                                   plays patch 43 alone, e.g. under a profiler\n"
    "  render and idle also take --program P and --param I=V[,I=V...] (repeatable), applied\n"
    "  in that order once the instance is ready. render and sweep take --rate HZ (default\n"
    "  44100); blocks of 512.\n"
    "  -h, --help                       show this text\n"
    "  --version                        show the program's version\n";

constexpr int kFirstNote = 48;
constexpr int kNoteSpacing = 3;
constexpr int kVelocity = 100;

struct Options {
  std::string mode;
  std::string plugin;
  int count = 8;
  int notes = 8;
  double seconds = 20.0;
  double warmup = 1.0;
  int repeats = 5;
  int blocks = 200;
  int warmupBlocks = 8;
  int program = -1;  // none: the plug-in plays what a fresh instance plays
  int programs = 129;
  int patches = 200;
  int first = 0;
  int seed = 1;
  int rate = kSampleRate;
  std::string draw;  // empty: the factory programs
  std::vector<std::pair<int, float>> params;
};

// The options that take one number: the member it sets and the range it must lie in.
struct WholeOption {
  const char* name;
  int Options::*field;
  int low;
  int high;
};
struct NumberOption {
  const char* name;
  double Options::*field;
  double low;
  double high;
};

constexpr WholeOption kWholeOptions[] = {
    {"--count", &Options::count, 0, 256},
    // Notes climb in steps of three from 48; 27 of them end at 126.
    {"--notes", &Options::notes, 0, 27},
    {"--repeats", &Options::repeats, 1, 101},
    {"--blocks", &Options::blocks, 1, 1000000},
    {"--warmup-blocks", &Options::warmupBlocks, 0, 1000000},
    {"--program", &Options::program, 0, 1 << 20},
    {"--programs", &Options::programs, 1, 1 << 20},
    {"--patches", &Options::patches, 1, 100000},
    {"--first", &Options::first, 0, 1 << 20},
    {"--seed", &Options::seed, 0, 1 << 30},
    {"--rate", &Options::rate, 8000, 192000},
};
constexpr NumberOption kNumberOptions[] = {
    {"--seconds", &Options::seconds, 0.001, 3600.0},
    {"--warmup", &Options::warmup, 0.0, 600.0},
};

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "ombrexa-measure: %s\n", message.c_str());
  std::exit(1);
}

int parseInt(const std::string& option, const std::string& text, int low, int high) {
  int value = 0;
  const char* end = text.data() + text.size();
  auto [stop, status] = std::from_chars(text.data(), end, value);
  if (status != std::errc{} || stop != end || value < low || value > high) {
    fail(option + " wants a whole number from " + std::to_string(low) + " to " +
         std::to_string(high) + ", not \"" + text + "\"");
  }
  return value;
}

double parseNumber(const std::string& option, const std::string& text, double low, double high) {
  char* stop = nullptr;
  const double value = std::strtod(text.c_str(), &stop);
  if (text.empty() || *stop != '\0' || !std::isfinite(value) || value < low || value > high) {
    fail(option + " wants a number from " + std::to_string(low) + " to " + std::to_string(high) +
         ", not \"" + text + "\"");
  }
  return value;
}

void parseParams(const std::string& list, Options& options) {
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    const std::string item = list.substr(start, comma - start);
    const std::size_t equals = item.find('=');
    if (equals == std::string::npos) fail("--param wants INDEX=VALUE, not \"" + item + "\"");
    const int index = parseInt("--param's index", item.substr(0, equals), 0, 1 << 20);
    const double value = parseNumber("--param's value", item.substr(equals + 1), 0.0, 1.0);
    options.params.emplace_back(index, static_cast<float>(value));
    start = comma + 1;
  }
}

Options parseOptions(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(kUsage, stdout);
    std::exit(0);
  }
  if (!args.empty() && args[0] == "--version") {
    ombrexa::tools::printVersion("ombrexa-measure");
    std::exit(0);
  }
  if (args.size() < 2) fail("wants a mode and a plug-in file (try --help)");
  Options options;
  options.mode = args[0];
  options.plugin = args[1];
  if (options.mode != "instances" && options.mode != "render" && options.mode != "idle" &&
      options.mode != "sweep") {
    fail("unknown mode \"" + options.mode + "\": instances, render, idle or sweep (try --help)");
  }
  if (options.mode == "sweep") {
    // Two seconds per repeat keep a sweep of all programs near ten seconds of CPU.
    options.seconds = 2.0;
    options.warmup = 0.5;
    options.repeats = 5;
  }
  for (std::size_t i = 2; i < args.size(); ++i) {
    const std::string& option = args[i];
    if (i + 1 >= args.size()) fail(option + " wants a value");
    const std::string& value = args[++i];
    bool known = false;
    for (const WholeOption& entry : kWholeOptions) {
      if (option != entry.name) continue;
      options.*entry.field = parseInt(option, value, entry.low, entry.high);
      known = true;
    }
    for (const NumberOption& entry : kNumberOptions) {
      if (option != entry.name) continue;
      options.*entry.field = parseNumber(option, value, entry.low, entry.high);
      known = true;
    }
    if (option == "--draw") {
      if (value != "randomizer" && value != "uniform") {
        fail("--draw wants randomizer or uniform, not \"" + value + "\"");
      }
      options.draw = value;
      known = true;
    }
    if (option == "--param") {
      parseParams(value, options);
      known = true;
    }
    if (!known) fail("unknown option \"" + option + "\" (try --help)");
  }
  HostCallback::setSampleRate(options.rate);
  return options;
}

// ---------------------------------------------------------------------------------------------
// Clocks and memory

double wallMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) * 1e-6;
}

// CPU time of this thread only: other processes on the machine do not count, and the render
// runs on this thread.
long long threadCpuNs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// The resident set of the whole process, in KiB, as the kernel counts it.
long long residentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atoll(line.c_str() + 6);
  }
  fail("cannot read VmRSS from /proc/self/status");
}

double mib(long long kib) { return static_cast<double>(kib) / 1024.0; }

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

// ---------------------------------------------------------------------------------------------
// Plug-in set-up shared by the modes

std::unique_ptr<Instance> readyInstance(PluginLibrary& library) {
  std::string error;
  AEffect* effect = library.callEntry(error);
  if (effect == nullptr) fail(error);
  auto instance = std::make_unique<Instance>(effect);
  instance->makeReady();
  return instance;
}

void describe(Instance& instance, const Options& options) {
  std::printf("# plugin %s\n", options.plugin.c_str());
  std::printf("# effect \"%s\" vendor \"%s\", %d inputs, %d outputs, %d parameters\n",
              instance.text(effGetEffectName).c_str(), instance.text(effGetVendorString).c_str(),
              instance.numInputs(), instance.numOutputs(), instance.numParams());
}

void applySettings(Instance& instance, const Options& options) {
  std::string error;
  if (options.program >= 0 && !instance.selectProgram(options.program, error)) fail(error);
  for (auto [index, value] : options.params) {
    if (!instance.setParameter(index, value, error)) fail(error);
    std::printf("# param %d \"%s\" = %g\n", index, instance.text(effGetParamName, index).c_str(),
                static_cast<double>(value));
  }
  std::printf("# program \"%s\"\n", instance.text(effGetProgramName).c_str());
}

// The plug-in file opened and one instance made ready, described and set as the options say:
// where the render and idle modes start. `library` must outlive the instance.
std::unique_ptr<Instance> preparedInstance(PluginLibrary& library, const Options& options) {
  std::string error;
  if (!library.open(options.plugin, error)) fail(error);
  std::unique_ptr<Instance> instance = readyInstance(library);
  describe(*instance, options);
  applySettings(*instance, options);
  return instance;
}

// Buffers for every channel; inputs stay silent.
struct Buffers {
  std::vector<std::vector<float>> storage;
  std::vector<float*> inputs;
  std::vector<float*> outputs;

  explicit Buffers(const Instance& instance) {
    storage.assign(static_cast<std::size_t>(instance.numInputs() + instance.numOutputs()),
                   std::vector<float>(kBlockSize, 0.0f));
    for (int c = 0; c < instance.numInputs(); ++c) inputs.push_back(storage[c].data());
    for (int c = 0; c < instance.numOutputs(); ++c) {
      outputs.push_back(storage[instance.numInputs() + c].data());
    }
    inputs.push_back(nullptr);  // never empty, so data() is a real pointer for plug-ins to hold
  }
};

// Loudest absolute sample seen, and how many were not finite: shows that what was timed sounded.
struct Level {
  double peak = 0.0;
  long long nonFinite = 0;

  void scan(const Buffers& buffers) {
    for (const float* channel : buffers.outputs) {
      for (int i = 0; i < kBlockSize; ++i) {
        if (!std::isfinite(channel[i])) {
          ++nonFinite;
        } else {
          peak = std::max(peak, std::fabs(static_cast<double>(channel[i])));
        }
      }
    }
  }
};

void playNotes(Instance& instance, int notes) {
  if (notes == 0) return;
  std::vector<VstMidiEvent> midi(static_cast<std::size_t>(notes));
  // The header declares room for two pointers; hosts allocate as many as they send.
  const std::size_t bytes = sizeof(VstEvents) + sizeof(VstEvent*) * static_cast<std::size_t>(notes);
  std::vector<unsigned char> storage(bytes, 0);
  auto* events = reinterpret_cast<VstEvents*>(storage.data());
  events->numEvents = notes;
  for (int n = 0; n < notes; ++n) {
    VstMidiEvent& event = midi[static_cast<std::size_t>(n)];
    event.type = kVstMidiType;
    event.byteSize = sizeof(VstMidiEvent);
    event.midiData[0] = static_cast<char>(0x90);
    event.midiData[1] = static_cast<char>(kFirstNote + kNoteSpacing * n);
    event.midiData[2] = static_cast<char>(kVelocity);
    events->events[n] = reinterpret_cast<VstEvent*>(&event);
  }
  instance.sendEvents(events);
}

// ---------------------------------------------------------------------------------------------
// Modes

void measureInstances(const Options& options) {
  const long long beforeLoad = residentKiB();
  double start = wallMs();
  PluginLibrary library;
  std::string error;
  if (!library.open(options.plugin, error)) fail(error);
  const double loadMs = wallMs() - start;
  const long long afterLoad = residentKiB();

  std::vector<std::unique_ptr<Instance>> instances;
  start = wallMs();
  instances.push_back(readyInstance(library));
  const double firstMs = wallMs() - start;
  const long long afterFirst = residentKiB();
  describe(*instances.front(), options);

  std::printf("load_ms %.3f\n", loadMs);
  std::printf("load_rss_mib %.3f\n", mib(afterLoad - beforeLoad));
  std::printf("first_ready_ms %.3f\n", firstMs);
  std::printf("first_rss_mib %.3f\n", mib(afterFirst - afterLoad));
  std::printf("first_with_load_rss_mib %.3f\n", mib(afterFirst - beforeLoad));
  std::printf("process_rss_mib %.3f\n", mib(afterFirst));

  std::vector<double> times;
  std::vector<double> growths;
  for (int i = 1; i <= options.count; ++i) {
    const long long before = residentKiB();
    start = wallMs();
    instances.push_back(readyInstance(library));
    times.push_back(wallMs() - start);
    growths.push_back(mib(residentKiB() - before));
    std::printf("further %d ready_ms %.3f rss_mib %.3f\n", i, times.back(), growths.back());
  }
  if (!times.empty()) {
    std::printf("further_ready_ms_median %.3f\n", median(times));
    std::printf("further_ready_ms_max %.3f\n", *std::max_element(times.begin(), times.end()));
    std::printf("further_rss_mib_median %.3f\n", median(growths));
    std::printf("further_rss_mib_max %.3f\n", *std::max_element(growths.begin(), growths.end()));
  }
  std::printf("process_rss_all_mib %.3f\n", mib(residentKiB()));
  instances.clear();
  std::printf("# host calls: %s\n", HostCallback::callSummary().c_str());
}

// Blocks needed for `seconds` of audio, at least one.
long long blocksFor(double seconds) {
  return std::max(
      1LL, static_cast<long long>(std::ceil(seconds * HostCallback::getSampleRate() / kBlockSize)));
}

// What one timed render gave: the median CPU time per sample and real-time factor over the
// repeats, and the level of what was timed.
struct RenderFigures {
  double nsPerSample = 0.0;
  double fastestNsPerSample = 0.0;
  double realtime = 0.0;
  Level level;
};

// Plays the held notes on a prepared instance, warms it up and times the repeats; with `report`
// each repeat and the conditions are printed as the render mode prints them.
RenderFigures timedRender(Instance& instance, const Options& options, bool report) {
  Buffers buffers(instance);

  std::int64_t frame = 0;
  playNotes(instance, options.notes);
  const long long warmupBlocks = options.warmup > 0.0 ? blocksFor(options.warmup) : 0;
  for (long long b = 0; b < warmupBlocks; ++b, frame += kBlockSize) {
    HostCallback::setPosition(frame);
    instance.process(buffers.inputs.data(), buffers.outputs.data(), kBlockSize);
  }

  // What reading the clock twice costs, to judge its share of the per-block figure.
  constexpr int kClockReads = 1000;
  long long clockStart = threadCpuNs();
  for (int i = 0; i < kClockReads; ++i) (void)threadCpuNs();
  const double clockPairNs = 2.0 * static_cast<double>(threadCpuNs() - clockStart) / kClockReads;

  const long long blocks = blocksFor(options.seconds);
  const double frames = static_cast<double>(blocks * kBlockSize);
  const double rate = HostCallback::getSampleRate();
  std::vector<double> perSample;
  std::vector<double> realtime;
  RenderFigures figures;
  for (int r = 1; r <= options.repeats; ++r) {
    Level repeatLevel;
    long long cpuNs = 0;
    for (long long b = 0; b < blocks; ++b, frame += kBlockSize) {
      HostCallback::setPosition(frame);
      const long long before = threadCpuNs();
      instance.process(buffers.inputs.data(), buffers.outputs.data(), kBlockSize);
      cpuNs += threadCpuNs() - before;
      repeatLevel.scan(buffers);
    }
    const double ns = static_cast<double>(std::max(1LL, cpuNs));
    perSample.push_back(ns / frames);
    realtime.push_back(frames / rate / (ns * 1e-9));
    // A peak per repeat shows whether the notes still sound at its end or have died away.
    if (report) {
      std::printf("repeat %d ns_per_sample %.3f realtime %.2f peak %.6f\n", r, perSample.back(),
                  realtime.back(), repeatLevel.peak);
    }
    figures.level.peak = std::max(figures.level.peak, repeatLevel.peak);
    figures.level.nonFinite += repeatLevel.nonFinite;
  }

  // Each timed interval holds about one clock reading's cost besides the render call.
  if (report) {
    std::printf(
        "# %d notes, %lld blocks of %d per repeat (%.3f s of audio at %.0f Hz), warm-up %.3f s, "
        "%d repeats; a pair of thread clock readings costs %.0f ns, at most %.3f ns per "
        "sample of the figures\n",
        options.notes, blocks, kBlockSize, frames / rate, rate,
        static_cast<double>(warmupBlocks * kBlockSize) / rate, options.repeats, clockPairNs,
        clockPairNs / kBlockSize);
  }
  figures.nsPerSample = median(perSample);
  figures.fastestNsPerSample = *std::min_element(perSample.begin(), perSample.end());
  figures.realtime = median(realtime);
  return figures;
}

void measureRender(const Options& options) {
  PluginLibrary library;
  std::unique_ptr<Instance> instance = preparedInstance(library, options);
  const RenderFigures figures = timedRender(*instance, options, true);
  std::printf("ns_per_sample %.3f\n", figures.nsPerSample);
  if (options.notes > 0) {
    std::printf("ns_per_voice_sample %.3f\n", figures.nsPerSample / options.notes);
  }
  std::printf("realtime %.2f\n", figures.realtime);
  std::printf("peak %.6f\n", figures.level.peak);
  std::printf("nonfinite %lld\n", figures.level.nonFinite);
  std::printf("# host calls: %s\n", HostCallback::callSummary().c_str());
}

// Every program in turn, each in an instance of its own (so that no program inherits another's
// walks, phases or tails), timed as the render mode times one.
void measureSweep(const Options& options) {
  if (options.notes == 0) fail("sweep wants at least one note");
  PluginLibrary library;
  std::string error;
  if (!library.open(options.plugin, error)) fail(error);
  struct Program {
    int number;
    std::string name;
    double nsPerVoiceSample;
  };
  std::vector<Program> programs;
  double peak = 0.0;
  long long nonFinite = 0;
  const bool drawn = !options.draw.empty();
  // Both generators are seeded once, so patch k is the same in every run with the seed.
  ombrexa::Random randomizer(static_cast<std::uint32_t>(options.seed));
  std::mt19937 uniformSource(static_cast<std::uint32_t>(options.seed));
  std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
  const int count = drawn ? options.patches : options.programs;
  if (options.first >= count) {
    fail("--first " + std::to_string(options.first) + " leaves nothing of the " +
         std::to_string(count) + (drawn ? " patches" : " programs"));
  }
  for (int p = 0; p < count; ++p) {
    if (p < options.first && !drawn) continue;
    std::unique_ptr<Instance> instance = readyInstance(library);
    if (p == options.first) describe(*instance, options);
    std::string name;
    if (drawn) {
      // Every parameter in index order, as a randomization of the whole patch applies them.
      name = options.draw + " patch";
      for (int index = 0; index < instance->numParams(); ++index) {
        const float value =
            options.draw == "uniform"
                ? uniform(uniformSource)
                : static_cast<float>(static_cast<double>(randomizer.next()) / 32768.0);
        if (!instance->setParameter(index, value, error)) fail(error);
      }
      // A patch before the first is drawn only so that the later ones are those of a whole
      // sweep.
      if (p < options.first) continue;
    } else {
      if (!instance->selectProgram(p, error)) fail(error);
      name = instance->text(effGetProgramName);
    }
    const RenderFigures figures = timedRender(*instance, options, false);
    // The fastest repeat: other work on the machine only ever adds to a repeat's time, and one
    // slow repeat of one program would otherwise make the sweep's worst.
    const double perVoice = figures.fastestNsPerSample / options.notes;
    programs.push_back({p, name, perVoice});
    peak = std::max(peak, figures.level.peak);
    nonFinite += figures.level.nonFinite;
    std::printf("program %d ns_per_voice_sample %.3f peak %.6f name \"%s\"\n", p, perVoice,
                figures.level.peak, name.c_str());
  }
  if (drawn) {
    std::printf("# %d patches drawn %s from seed %d\n", count,
                options.draw == "uniform" ? "uniform in 0 .. 1" : "as the randomizer draws",
                options.seed);
  }
  std::printf(
      "# %d %s, %d notes, %d Hz, %.3f s of audio per repeat after %.3f s of warm-up, "
      "%d repeats, the fastest per program\n",
      count, drawn ? "patches" : "programs", options.notes, HostCallback::getSampleRate(),
      options.seconds, options.warmup, options.repeats);
  std::vector<double> figures;
  for (const Program& program : programs) figures.push_back(program.nsPerVoiceSample);
  std::sort(figures.begin(), figures.end());
  // The 90th percentile by the nearest rank: the figure at or below which 90 % of them lie.
  const auto rank90 =
      static_cast<std::size_t>(std::ceil(0.9 * static_cast<double>(figures.size())));
  const double middle = median(figures);
  std::printf("sweep_best_ns_per_voice_sample %.3f\n", figures.front());
  std::printf("sweep_median_ns_per_voice_sample %.3f\n", middle);
  std::printf("sweep_p90_ns_per_voice_sample %.3f\n", figures[rank90 > 0 ? rank90 - 1 : 0]);
  std::printf("sweep_worst_ns_per_voice_sample %.3f\n", figures.back());
  std::printf("sweep_worst_over_median %.3f\n", middle > 0.0 ? figures.back() / middle : 0.0);
  std::sort(programs.begin(), programs.end(), [](const Program& a, const Program& b) {
    return a.nsPerVoiceSample > b.nsPerVoiceSample;
  });
  for (std::size_t k = 0; k < programs.size() && k < 5; ++k) {
    std::printf("slowest %zu program %d ns_per_voice_sample %.3f name \"%s\"\n", k + 1,
                programs[k].number, programs[k].nsPerVoiceSample, programs[k].name.c_str());
  }
  std::printf("peak %.6f\n", peak);
  std::printf("nonfinite %lld\n", nonFinite);
}

void measureIdle(const Options& options) {
  PluginLibrary library;
  std::unique_ptr<Instance> instance = preparedInstance(library, options);
  Buffers buffers(*instance);
  float** inputs = buffers.inputs.data();
  float** outputs = buffers.outputs.data();

  // The time information stays at frame 0: advancing it would put host work between the calls.
  HostCallback::setPosition(0);
  for (int b = 0; b < options.warmupBlocks; ++b) instance->process(inputs, outputs, kBlockSize);
  // Only these calls are counted; the loop around them adds a few instructions per block.
  CALLGRIND_START_INSTRUMENTATION;
  for (int b = 0; b < options.blocks; ++b) instance->process(inputs, outputs, kBlockSize);
  CALLGRIND_STOP_INSTRUMENTATION;

  Level level;
  level.scan(buffers);
  std::printf("idle_frames %lld\n", static_cast<long long>(options.blocks) * kBlockSize);
  std::printf("callgrind_markers %d\n", OMBREXA_CALLGRIND_MARKERS);
  std::printf("running_on_valgrind %d\n", RUNNING_ON_VALGRIND ? 1 : 0);
  std::printf("peak %.6f\n", level.peak);
  std::printf("nonfinite %lld\n", level.nonFinite);
  std::printf("# host calls: %s\n", HostCallback::callSummary().c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parseOptions(argc, argv);
  if (options.mode == "instances") {
    measureInstances(options);
  } else if (options.mode == "render") {
    measureRender(options);
  } else if (options.mode == "sweep") {
    measureSweep(options);
  } else {
    measureIdle(options);
  }
  return 0;
}
