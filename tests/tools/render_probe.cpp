// A test instrument for ombrexa-render. It writes down everything the host does to it and
// everything the host answers, one line per call, into the file named by PROBE_LOG, and
// renders a signal the test can recompute sample by sample:
//   output c, frame n (counted from the first rendered frame) = (c + 1) * 0.001 * (n % 1000).
// PROBE_OUTPUTS sets its output count (default 2); PROBE_NO_REPLACING leaves processReplacing
// null so that the host has to use the accumulating call. Built with PROBE_MAIN_ONLY, its entry
// point is exported only under the old name "main".
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vst/vst2.h"

namespace {

constexpr VstInt32 kProbePrograms = 4;
constexpr VstInt32 kProbeParams = 3;
constexpr VstInt32 kUnknownHostOpcode = 9999;

struct Probe {
  AEffect effect{};
  audioMasterCallback host = nullptr;
  std::FILE* log = nullptr;
  long long framesRendered = 0;
};

Probe* probeOf(AEffect* effect) { return static_cast<Probe*>(effect->object); }

VstIntPtr ask(Probe* probe, VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
              float opt = 0.0f) {
  return probe->host(&probe->effect, opcode, index, value, nullptr, opt);
}

void logLine(Probe* probe, const std::string& line) {
  if (probe->log == nullptr) return;
  std::fputs(line.c_str(), probe->log);
  std::fputc('\n', probe->log);
  std::fflush(probe->log);
}

std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* pattern, ...) {
  char text[512];
  va_list args;
  va_start(args, pattern);
  std::vsnprintf(text, sizeof text, pattern, args);
  va_end(args);
  return text;
}

void render(AEffect* effect, float** outputs, VstInt32 frames, bool accumulate) {
  Probe* probe = probeOf(effect);
  std::string line = format("process %d level=%lld rate=%lld block=%lld", frames,
                            static_cast<long long>(ask(probe, audioMasterGetCurrentProcessLevel)),
                            static_cast<long long>(ask(probe, audioMasterGetSampleRate)),
                            static_cast<long long>(ask(probe, audioMasterGetBlockSize)));
  auto* time = reinterpret_cast<VstTimeInfo*>(
      ask(probe, audioMasterGetTime, 0, kVstPpqPosValid | kVstTempoValid));
  if (time == nullptr) {
    line += " time=none";
  } else {
    line += format(" pos=%.17g srate=%.17g tempo=%.17g ppq=%.17g flags=%d", time->samplePos,
                   time->sampleRate, time->tempo, time->ppqPos, time->flags);
  }
  logLine(probe, line);

  for (VstInt32 c = 0; c < effect->numOutputs; ++c) {
    for (VstInt32 i = 0; i < frames; ++i) {
      long long n = probe->framesRendered + i;
      float value = static_cast<float>(c + 1) * 0.001f * static_cast<float>(n % 1000);
      outputs[c][i] = accumulate ? outputs[c][i] + value : value;
    }
  }
  probe->framesRendered += frames;
}

void processReplacing(AEffect* effect, float** /*inputs*/, float** outputs, VstInt32 frames) {
  render(effect, outputs, frames, false);
}

void processAccumulating(AEffect* effect, float** /*inputs*/, float** outputs, VstInt32 frames) {
  render(effect, outputs, frames, true);
}

void setParameter(AEffect* effect, VstInt32 index, float value) {
  logLine(probeOf(effect), format("param %d %.9g", index, static_cast<double>(value)));
}

float getParameter(AEffect* /*effect*/, VstInt32 /*index*/) { return 0.0f; }

void logEvents(Probe* probe, const VstEvents* events) {
  std::string line = format("events %d", events->numEvents);
  for (VstInt32 i = 0; i < events->numEvents; ++i) {
    const VstEvent* event = events->events[i];
    if (event->type != kVstMidiType) {
      line += " other";
      continue;
    }
    const auto* midi = reinterpret_cast<const VstMidiEvent*>(event);
    line += format(" %d:%02x:%d:%d:%d", midi->deltaFrames,
                   static_cast<unsigned char>(midi->midiData[0]),
                   static_cast<unsigned char>(midi->midiData[1]),
                   static_cast<unsigned char>(midi->midiData[2]), midi->byteSize);
  }
  logLine(probe, line);
}

VstIntPtr dispatcher(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                     float opt) {
  Probe* probe = probeOf(effect);
  switch (opcode) {
    case effProcessEvents: logEvents(probe, static_cast<const VstEvents*>(ptr)); return 1;
    case effGetEffectName: std::strcpy(static_cast<char*>(ptr), "Render Probe"); return 1;
    case effGetVendorString: std::strcpy(static_cast<char*>(ptr), "Tests"); return 1;
    default: break;
  }
  logLine(probe, format("dispatch %d %d %lld %.9g", opcode, index, static_cast<long long>(value),
                        static_cast<double>(opt)));
  if (opcode == effOpen) {
    logLine(probe, format("callbacks automate=%lld update=%lld begin=%lld end=%lld level=%lld "
                          "vendor=%lld unknown=%lld",
                          static_cast<long long>(ask(probe, audioMasterAutomate, 1, 0, 0.5f)),
                          static_cast<long long>(ask(probe, audioMasterUpdateDisplay)),
                          static_cast<long long>(ask(probe, audioMasterBeginEdit, 1)),
                          static_cast<long long>(ask(probe, audioMasterEndEdit, 1)),
                          static_cast<long long>(ask(probe, audioMasterGetCurrentProcessLevel)),
                          static_cast<long long>(ask(probe, audioMasterGetVendorString)),
                          static_cast<long long>(ask(probe, kUnknownHostOpcode))));
  }
  if (opcode == effMainsChanged && value == 1) {
    logLine(probe,
            format("wantMidi %lld", static_cast<long long>(ask(probe, audioMasterWantMidi, 0, 1))));
  }
  if (opcode == effClose) {
    if (probe->log != nullptr) std::fclose(probe->log);
    delete probe;
  }
  return 0;
}

}  // namespace

#if defined(PROBE_MAIN_ONLY)
// "main" cannot be declared as a C++ function of this type; the assembler name gives the symbol.
extern "C" __attribute__((visibility("default"))) AEffect* probeMain(
    audioMasterCallback host) __asm__("main");
extern "C" AEffect* probeMain(audioMasterCallback host) {
#else
extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback host) {
#endif
  auto* probe = new Probe;
  probe->host = host;
  if (const char* path = std::getenv("PROBE_LOG")) probe->log = std::fopen(path, "a");
  const char* clock = std::getenv("OMBREXA_FIXED_CLOCK");
  logLine(probe,
          format("entry version=%lld clock=%s",
                 static_cast<long long>(host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f)),
                 clock != nullptr ? clock : "-"));

  AEffect& effect = probe->effect;
  effect.magic = kEffectMagic;
  effect.dispatcher = dispatcher;
  effect.process = processAccumulating;
  effect.setParameter = setParameter;
  effect.getParameter = getParameter;
  effect.numPrograms = kProbePrograms;
  effect.numParams = kProbeParams;
  effect.numInputs = 0;
  effect.numOutputs = 2;
  if (const char* outputs = std::getenv("PROBE_OUTPUTS")) effect.numOutputs = std::atoi(outputs);
  effect.flags = effFlagsIsSynth;
  effect.ioRatio = 1.0f;
  effect.object = probe;
  effect.uniqueID = fourCharCode('p', 'r', 'b', 'e');
  effect.version = 1;
  if (std::getenv("PROBE_NO_REPLACING") == nullptr) {
    effect.processReplacing = processReplacing;
    effect.flags |= effFlagsCanReplacing;
  }
  return &effect;
}
