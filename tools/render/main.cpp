// ombrexa-render: plays a MIDI file or the demo phrase through a VST 2.4 instrument into a WAV
// file. Every failure is one line on stderr and a non-zero exit status.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/output_folder.h"
#include "tools/render/midi_events.h"
#include "tools/render/options.h"
#include "tools/render/plugin_host.h"
#include "tools/render/render_loop.h"
#include "tools/render/wav_writer.h"
#include "tools/version.h"

namespace {

using namespace ombrexa::render;

// Scripts can tell the two apart: 2 means the command line was refused, 1 that something failed
// later.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Newlines become spaces so that a message from a library or a path still makes one line. The
// status is handed back so that callers can report and leave in one statement.
int fail(std::string message, int status = kExitFailure) {
  std::replace(message.begin(), message.end(), '\n', ' ');
  std::fprintf(stderr, "ombrexa-render: %s\n", message.c_str());
  return status;
}

// Writing the WAV over the loaded plug-in or the MIDI file would pull the ground from under
// the render (a truncated library faults as soon as its code is paged in).
bool sameFile(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  // Device and inode are compared, not the text of the paths, so a symbolic or hard link to the
  // input is caught too. If either stat fails, as for an output that does not exist yet, the
  // answer is false.
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Both branches fill at least six characters so that the columns line up: -3.5 becomes " -3.50".
std::string formatDb(double db) {
  if (std::isinf(db)) return "  -inf";
  char text[32];
  std::snprintf(text, sizeof text, "%6.2f", db);
  return text;
}

int run(int argc, char** argv) {
  RenderOptions options;
  std::string error;
  if (!parseOptions(argc, argv, options, error)) return fail(error, kExitUsage);
  if (options.showHelp) {
    std::fputs(usageText().c_str(), stdout);
    return 0;
  }
  if (options.showVersion) {
    ombrexa::tools::printVersion("ombrexa-render");
    return 0;
  }

  // The MIDI file is read before anything is loaded: a bad file costs no plug-in start-up.
  MidiSequence sequence;
  // This value places the demo's notes; with a MIDI file it is replaced below.
  double tempo = options.tempo.value_or(kDefaultTempo);
  if (!options.midiPath.empty()) {
    if (!loadMidiFile(options.midiPath, options.sampleRate, options.tempo, sequence, error)) {
      return fail(error);
    }
    // The host reports a single tempo: the one from the command line, else the file's first, else
    // the default. The notes are already placed, so this does not move them.
    tempo = options.tempo.value_or(sequence.tempo.value_or(kDefaultTempo));
  } else {
    sequence = demoPhrase(options.sampleRate, tempo);
    // A sound chosen on the command line plays the whole demo.
    if (options.program || !options.presetPath.empty() || !options.parameters.empty()) {
      // The demo's first change is at frame 0 and would replace the chosen sound at once. The
      // summary also checks this list before it names the sections.
      sequence.programChanges.clear();
    }
  }

  // A given length replaces both music and tail. Otherwise, at 44100 Hz and 120 beats per minute,
  // the demo's 32 beats are 705600 frames or 16 s, and a 2 s tail makes 18 s.
  double lengthSeconds = options.lengthSeconds.value_or(
      static_cast<double>(sequence.lengthFrames) / options.sampleRate + options.tailSeconds);
  // Checked in seconds, before the length is rounded to a frame count; exactly the limit still
  // passes.
  if (lengthSeconds > kMaxSeconds) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "the render would last %.0f s, more than the limit of 3600 s (cut it with "
                  "--length)",
                  lengthSeconds);
    return fail(text);
  }
  std::int64_t totalFrames =
      options.lengthSeconds
          ? static_cast<std::int64_t>(std::llround(*options.lengthSeconds * options.sampleRate))
          : sequence.lengthFrames +
                static_cast<std::int64_t>(std::llround(options.tailSeconds * options.sampleRate));

  for (const std::string* input : {&options.pluginPath, &options.midiPath, &options.presetPath}) {
    if (!input->empty() && sameFile(options.outputPath, *input)) {
      return fail("the output " + options.outputPath + " is the same file as the input " + *input);
    }
  }

  // Plug-ins seed their random generators while they start, so the clock is fixed before.
  if (options.fixedClock) {
    ::setenv("OMBREXA_FIXED_CLOCK", std::to_string(*options.fixedClock).c_str(), 1);
  }

  PluginHost host;
  if (!host.load(options.pluginPath, error)) return fail(error);
  host.configure(options.sampleRate, options.blockSize, tempo, options.transport);
  // Program, preset, then single parameters: each is applied on top of the one before, so a
  // parameter can adjust a loaded preset.
  if (options.program && !host.selectProgram(*options.program, error)) return fail(error);
  if (!options.presetPath.empty() && !host.loadPreset(options.presetPath, error)) {
    return fail(error);
  }
  for (const ParameterSetting& setting : options.parameters) {
    if (!host.setParameter(setting.index, setting.value, error)) return fail(error);
  }
  std::string name = host.effectName();
  std::string vendor = host.vendorName();
  int channels = host.numOutputs();

  WavWriter wav;
  // The output is touched only now, so a plug-in, program, preset or parameter that fails leaves
  // no new folder or file behind.
  if (!ombrexa::tools::makeFolderOf(options.outputPath, error)) return fail(error);
  if (!wav.open(options.outputPath, channels, options.sampleRate, error)) return fail(error);

  host.resume();
  RenderJob job;
  // The job only points at the sequence, which must outlive the render call.
  job.sequence = &sequence;
  job.totalFrames = totalFrames;
  job.blockSize = options.blockSize;
  job.sampleRate = options.sampleRate;
  job.showProgress = ::isatty(STDERR_FILENO) == 1;
  LevelMeter meter(channels);
  auto started = std::chrono::steady_clock::now();
  bool rendered = renderToFile(host, job, wav, meter, error);
  double wallSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // Suspended before the result is checked, so a failed render also leaves the plug-in suspended.
  host.suspend();
  if (!rendered) return fail(error);
  if (!wav.close(error)) return fail(error);

  double audioSeconds = static_cast<double>(totalFrames) / options.sampleRate;
  std::printf("plug-in:  %s (\"%s\" by \"%s\")\n", options.pluginPath.c_str(), name.c_str(),
              vendor.c_str());
  std::string played = options.midiPath.empty() ? "the built-in demo phrase" : options.midiPath;
  if (!sequence.programChanges.empty()) {
    played += " through";
    for (const DemoSection& section : demoSections()) {
      // The first section is recognised by its program number, which works because the four
      // numbers differ: through 1 "BAS Acid Squelch", 104 "SEQ Hard Sync Run" and so on.
      played += (section.program == demoSections().front().program ? " " : ", ") +
                std::to_string(section.program) + " \"" + section.name + "\"";
    }
  }
  std::printf("played:   %s\n", played.c_str());
  std::printf("output:   %s (%d channels, %d Hz, 32-bit float)\n", options.outputPath.c_str(),
              channels, options.sampleRate);
  for (int c = 0; c < channels; ++c) {
    std::printf("channel %d: peak %s dBFS, RMS %s dBFS\n", c + 1, formatDb(meter.peakDb(c)).c_str(),
                formatDb(meter.rmsDb(c)).c_str());
  }
  std::printf("duration: %.3f s (%lld frames)\n", audioSeconds,
              static_cast<long long>(totalFrames));
  if (wallSeconds > 0.0) {
    std::printf("rendered in %.3f s: %.1fx real time\n", wallSeconds, audioSeconds / wallSeconds);
  }
  // Only a warning: the file is already complete and the exit status stays 0.
  if (meter.nonFiniteSamples() > 0) {
    std::fprintf(stderr,
                 "ombrexa-render: warning: the plug-in wrote %lld samples that are not "
                 "finite numbers\n",
                 static_cast<long long>(meter.nonFiniteSamples()));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return run(argc, argv); }
