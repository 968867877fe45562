/*
 * Loads a plug-in, drives it through its dispatcher and render call, and answers the questions it
 * asks back. load comes first, because the calls that drive the plug-in use the effect header
 * without a null check; configure then sets the rate, block size and time information, and resume
 * and processBlock follow. Callbacks arrive through a plain function that finds the host in
 * activeHost, and answerCallback reads the timeInfo and rendering members that processBlock
 * updates. unload also copes with a load that stopped halfway.
 */
#include "tools/render/plugin_host.h"

#include <dlfcn.h>

#include <cstdio>

#include "fxfile/fx_file.h"
#include "tools/render/plugin_file.h"

namespace ombrexa::render {

namespace {

PluginHost* activeHost = nullptr;

// The callback every plug-in gets. The version is answered even before the host object is
// known, because plug-ins ask for it first thing in their entry point.
VstIntPtr hostCallback(AEffect* /*effect*/, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                       void* ptr, float opt) {
  if (opcode == audioMasterVersion) return kVstVersion;
  if (activeHost == nullptr) return 0;
  return activeHost->answerCallback(opcode, index, value, ptr, opt);
}

std::string hex32(VstInt32 value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
  return text;
}

}  // namespace

PluginHost::~PluginHost() { unload(); }

bool PluginHost::load(const std::string& path, std::string& error) {
  unload();
  PluginFile file;
  if (!openPluginFile(path, file, error)) return false;
  // Stored at once, so that unload can close the library on each failure below.
  library = file.library;

  activeHost = this;
  AEffect* candidate = file.entry(hostCallback);
  if (candidate == nullptr) {
    unload();
    error = path + ": the plug-in's entry point answered no effect (null)";
    return false;
  }
  // Nothing in a header with the wrong magic can be trusted, not even its dispatcher.
  if (candidate->magic != kEffectMagic) {
    // The message is made before unload, because the header may lie in memory that goes away with
    // the library. effect is still null here, so unload sends no effClose and only closes the
    // file.
    error = path + ": the effect header's magic is " + hex32(candidate->magic) +
            ", not 'VstP' (0x56737450)";
    unload();
    return false;
  }
  if (candidate->dispatcher == nullptr) {
    unload();
    error = path + ": the effect header has no dispatcher";
    return false;
  }
  effect = candidate;
  effect->user = this;

  // processBlock falls back on process without a further test, so one of the two must exist.
  if (effect->processReplacing == nullptr && effect->process == nullptr) {
    unload();
    error = path + ": the effect header has no render call";
    return false;
  }

  dispatch(effOpen);
  if (!checkChannelCounts(*effect, path, error)) {
    unload();
    return false;
  }
  return true;
}

// The order matters: suspend and effClose run the plug-in's own code, so dlclose comes after them,
// and activeHost is cleared last because the plug-in may call back while it closes. A second call
// finds null pointers and does nothing.
void PluginHost::unload() {
  if (effect != nullptr) {
    if (resumed) suspend();
    // Closing also covers a header that was never opened: the plug-in deletes itself on it.
    dispatch(effClose);
    effect = nullptr;
  }
  if (library != nullptr) {
    ::dlclose(library);
    library = nullptr;
  }
  if (activeHost == this) activeHost = nullptr;
}

VstIntPtr PluginHost::dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                               float opt) {
  return effect->dispatcher(effect, opcode, index, value, ptr, opt);
}

void PluginHost::configure(int rate, int frames, double tempo, TransportMode mode) {
  sampleRate = rate;
  blockSize = frames;
  transport = mode;
  dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(rate));
  dispatch(effSetBlockSize, 0, frames);

  timeInfo = VstTimeInfo{};
  timeInfo.sampleRate = rate;
  timeInfo.tempo = tempo;
  timeInfo.flags = kVstTempoValid | kVstPpqPosValid;
  if (mode == TransportMode::playing) timeInfo.flags |= kVstTransportPlaying;
}

bool PluginHost::selectProgram(int program, std::string& error) {
  return render::selectProgram(*effect, program, error);
}

bool PluginHost::setParameter(int index, float value, std::string& error) {
  return render::setParameter(*effect, index, value, error);
}

bool PluginHost::loadPreset(const std::string& path, std::string& error) {
  if ((effect->flags & effFlagsProgramChunks) == 0) {
    error = "the plug-in keeps no chunk, so it cannot load " + path;
    return false;
  }
  fxfile::PluginIdentity identity{effect->uniqueID, effect->version, effect->numParams,
                                  effect->numPrograms};
  fxfile::PresetFile file;
  if (!fxfile::readFile(path, identity, file, error)) return false;
  bool isProgram = file.kind == fxfile::FileKind::program;
  // A bank's program number outside the plug-in's range is passed over, and the chunk is still
  // sent.
  if (!isProgram && file.currentProgram >= 0 && file.currentProgram < effect->numPrograms) {
    dispatch(effSetProgram, 0, file.currentProgram);
  }
  VstIntPtr accepted = dispatch(effSetChunk, isProgram ? 1 : 0,
                                static_cast<VstIntPtr>(file.chunk.size()), file.chunk.data());
  if (accepted == 0) {
    error = "the plug-in refused the chunk of " + std::to_string(file.chunk.size()) + " bytes in " +
            path;
    return false;
  }
  return true;
}

void PluginHost::resume() {
  dispatch(effMainsChanged, 0, 1);
  resumed = true;
  dispatch(effStartProcess);
}

// The reverse of resume: processing stops before the mains go off. unload looks at the resumed
// flag to know whether this is still due.
void PluginHost::suspend() {
  dispatch(effStopProcess);
  dispatch(effMainsChanged, 0, 0);
  resumed = false;
}

void PluginHost::processBlock(std::int64_t blockStart, VstEvents* events, float** inputs,
                              float** outputs, int frames) {
  // A stopped transport stands still where it was started, as in a sequencer.
  double position = transport == TransportMode::playing ? static_cast<double>(blockStart) : 0.0;
  timeInfo.samplePos = position;
  // Quarter notes from samples: at 48000 Hz and 120 BPM, position 24000 is 0.5 s and so 1.0.
  // position is a double, so the division keeps its fraction.
  timeInfo.ppqPos = position / sampleRate * timeInfo.tempo / 60.0;

  // Makes answerCallback report the realtime level during both calls. The events go first because
  // their offsets count from the start of the block about to be rendered.
  rendering = true;
  dispatch(effProcessEvents, 0, 0, events);
  if (effect->processReplacing != nullptr) {
    effect->processReplacing(effect, inputs, outputs, frames);
  } else {
    // The old call adds to what is there; the caller hands over cleared buffers.
    effect->process(effect, inputs, outputs, frames);
  }
  rendering = false;
}

std::string PluginHost::askText(VstInt32 opcode) {
  // Far more room than the interface's limits: some plug-ins write past them.
  char text[256] = {};
  dispatch(opcode, 0, 0, text);
  text[sizeof text - 1] = '\0';
  std::string answer(text);
  for (char& c : answer) {
    // Compared as unsigned char, since a byte of 0x80 or more is negative where char is signed and
    // would be blanked like a control character.
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  }
  return answer;
}

std::string PluginHost::effectName() { return askText(effGetEffectName); }
std::string PluginHost::vendorName() { return askText(effGetVendorString); }

VstIntPtr PluginHost::answerCallback(VstInt32 opcode, VstInt32 /*index*/, VstIntPtr /*value*/,
                                     void* /*ptr*/, float /*opt*/) {
  switch (opcode) {
    case audioMasterVersion: return kVstVersion;
    case audioMasterAutomate: ++automations; return 1;
    case audioMasterWantMidi:
    case audioMasterUpdateDisplay:
    case audioMasterBeginEdit:
    case audioMasterEndEdit: return 1;
    case audioMasterGetTime:
      if (transport == TransportMode::none) return 0;
      // The plug-in gets the address of the member itself, so it sees the values processBlock last
      // wrote, and the pointer is good only as long as this host lives.
      return reinterpret_cast<VstIntPtr>(&timeInfo);
    case audioMasterGetSampleRate: return sampleRate;
    case audioMasterGetBlockSize: return blockSize;
    case audioMasterGetCurrentProcessLevel:
      return rendering ? kProcessLevelRealtime : kProcessLevelUser;
    default: return 0;
  }
}

}  // namespace ombrexa::render
