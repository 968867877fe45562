/*
 * Hosts a VST 2 plug-in in-process without a window. A library is opened once, its entry point can
 * then be called repeatedly, and each effect that passes the header checks is driven through an
 * instance's dispatcher and render calls. The plug-in calls back into one static function, so the
 * position, sample rate, render flag and call counts behind its answers are shared by all
 * instances in the process. An instance must be made ready before it renders, and the position set
 * beforehand is what the plug-in reads during the call.
 */
#include "tools/measure/peer_host.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "tools/render/plugin_file.h"

namespace ombrexa::measure {

namespace {

// The host's side of the capability questions: it sends events and time information.
bool hostCanDo(const char* what) {
  static constexpr const char* kCanDo[] = {"sendVstEvents", "sendVstMidiEvent", "sendVstTimeInfo"};
  if (what == nullptr) return false;
  for (const char* item : kCanDo) {
    if (std::strcmp(what, item) == 0) return true;
  }
  return false;
}

// Copies `text` into a plug-in's buffer of the interface's size for host strings.
void writeText(void* ptr, const char* text) {
  // A longer text is cut to fit, since snprintf counts the terminating zero within the size it is
  // given.
  if (ptr == nullptr) return;
  std::snprintf(static_cast<char*>(ptr), kVstMaxVendorStrLen, "%s", text);
}

// Null means the opcode has no name here, and the summary then prints its number instead.
const char* opcodeName(int opcode) {
  switch (opcode) {
    case audioMasterAutomate: return "automate";
    case audioMasterVersion: return "version";
    case audioMasterCurrentId: return "currentId";
    case audioMasterIdle: return "idle";
    case audioMasterWantMidi: return "wantMidi";
    case audioMasterGetTime: return "getTime";
    case audioMasterProcessEvents: return "processEvents";
    case audioMasterIOChanged: return "ioChanged";
    case audioMasterSizeWindow: return "sizeWindow";
    case audioMasterGetSampleRate: return "getSampleRate";
    case audioMasterGetBlockSize: return "getBlockSize";
    case audioMasterGetCurrentProcessLevel: return "getProcessLevel";
    case audioMasterGetVendorString: return "getVendorString";
    case audioMasterGetProductString: return "getProductString";
    case audioMasterGetVendorVersion: return "getVendorVersion";
    case audioMasterCanDo: return "canDo";
    case audioMasterUpdateDisplay: return "updateDisplay";
    case audioMasterBeginEdit: return "beginEdit";
    case audioMasterEndEdit: return "endEdit";
    default: return nullptr;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// HostCallback

VstIntPtr HostCallback::answer(AEffect* /*effect*/, VstInt32 opcode, VstInt32 /*index*/,
                               VstIntPtr /*value*/, void* ptr, float /*opt*/) {
  // The slot after the last counted opcode collects everything out of range, negative values
  // included, so a plug-in's private opcodes cannot index outside the array.
  ++calls[opcode >= 0 && opcode < kCountedOpcodes ? opcode : kCountedOpcodes];
  switch (opcode) {
    case audioMasterVersion: return kVstVersion;
    case audioMasterAutomate:
    case audioMasterWantMidi:
    case audioMasterUpdateDisplay:
    case audioMasterBeginEdit:
    case audioMasterEndEdit: return 1;
    // The plug-in gets a pointer to the one shared structure, not a copy, and the mask of wanted
    // fields in value is ignored. The next setPosition changes what that pointer shows.
    case audioMasterGetTime: return reinterpret_cast<VstIntPtr>(&timeInfo);
    case audioMasterGetSampleRate: return sampleRate;
    case audioMasterGetBlockSize: return kBlockSize;
    // 2 is the level of the real-time render, 1 that of the user interface.
    case audioMasterGetCurrentProcessLevel: return rendering ? 2 : 1;
    case audioMasterGetVendorString: writeText(ptr, "Ombrexa"); return 1;
    case audioMasterGetProductString: writeText(ptr, "ombrexa-measure"); return 1;
    case audioMasterGetVendorVersion: return 1;
    case audioMasterCanDo: return hostCanDo(static_cast<const char*>(ptr)) ? 1 : 0;
    // Zero is the interface's answer for "not supported". Requests such as sizeWindow and
    // ioChanged land here too, although the summary knows their names.
    default: return 0;
  }
}

void HostCallback::setPosition(std::int64_t frame) {
  const double position = static_cast<double>(frame);
  timeInfo.samplePos = position;
  timeInfo.sampleRate = sampleRate;
  timeInfo.tempo = kTempo;
  // Seconds times quarter notes per second: at frame 44100 and 44100 Hz one second has passed,
  // which gives kTempo / 60 quarter notes.
  timeInfo.ppqPos = position / sampleRate * kTempo / 60.0;
  timeInfo.timeSigNumerator = 4;
  timeInfo.timeSigDenominator = 4;
  timeInfo.flags = kVstTransportPlaying | kVstTempoValid | kVstPpqPosValid | kVstTimeSigValid;
}

void HostCallback::setRendering(bool on) { rendering = on; }

// Lists the opcodes in ascending order with their counts, for example "versionx1 getTimex12". The
// loop includes the extra slot, so out-of-range calls appear last as "other".
std::string HostCallback::callSummary() {
  std::string summary;
  for (int opcode = 0; opcode <= kCountedOpcodes; ++opcode) {
    if (calls[opcode] == 0) continue;
    const char* name = opcode < kCountedOpcodes ? opcodeName(opcode) : "other";
    if (!summary.empty()) summary += ' ';
    summary += name != nullptr ? name : std::to_string(opcode);
    summary += 'x' + std::to_string(calls[opcode]);
  }
  return summary.empty() ? "none" : summary;
}

// ---------------------------------------------------------------------------------------------
// Instance

Instance::~Instance() {
  // Undoes makeReady in reverse: processing stops, then the mains go off, then the effect closes.
  // An instance that was never resumed is only closed. The effect must not be used after effClose,
  // because plug-ins commonly free themselves there.
  if (resumed) {
    dispatch(effStopProcess);
    dispatch(effMainsChanged, 0, 0);
  }
  dispatch(effClose);
}

VstIntPtr Instance::dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                             float opt) {
  return effect->dispatcher(effect, opcode, index, value, ptr, opt);
}

// The sample rate and block size are sent while the mains are still off, because plug-ins size
// buffers and compute coefficients from them when they resume.
void Instance::makeReady() {
  dispatch(effOpen);
  dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(HostCallback::getSampleRate()));
  dispatch(effSetBlockSize, 0, kBlockSize);
  dispatch(effMainsChanged, 0, 1);
  dispatch(effStartProcess);
  resumed = true;
}

bool Instance::selectProgram(int program, std::string& error) {
  return render::selectProgram(*effect, program, error);
}

bool Instance::setParameter(int index, float value, std::string& error) {
  return render::setParameter(*effect, index, value, error);
}

void Instance::sendEvents(VstEvents* events) { dispatch(effProcessEvents, 0, 0, events); }

void Instance::process(float** inputs, float** outputs, int frames) {
  // The flag brackets the render call so that a plug-in asking for the process level meanwhile is
  // told 2, and 1 at other times.
  HostCallback::setRendering(true);
  if (effect->processReplacing != nullptr) {
    effect->processReplacing(effect, inputs, outputs, frames);
  } else {
    // The older process call adds to its outputs where processReplacing overwrites them, so
    // without clearing, each block would pile onto the last.
    for (int c = 0; c < effect->numOutputs; ++c) std::memset(outputs[c], 0, frames * sizeof(float));
    effect->process(effect, inputs, outputs, frames);
  }
  HostCallback::setRendering(false);
}

std::string Instance::text(VstInt32 opcode, VstInt32 index) {
  // Far more room than the interface's limits: some plug-ins write past them.
  std::vector<char> buffer(256, '\0');
  // A plug-in that ignores the opcode leaves the zeroed buffer alone, which gives an empty string.
  dispatch(opcode, index, 0, buffer.data());
  buffer.back() = '\0';
  std::string answer(buffer.data());
  for (char& c : answer) {
    // Callers print these texts between quotes on a single line, so a quote or line break would
    // spoil the output. The cast keeps UTF-8 bytes from 0x80 up, which a signed char would make
    // negative and so below 0x20.
    if (static_cast<unsigned char>(c) < 0x20 || c == '"') c = ' ';
  }
  return answer;
}

// ---------------------------------------------------------------------------------------------
// PluginLibrary

bool PluginLibrary::open(const std::string& file, std::string& error) {
  // Kept for the error messages of callEntry, which has no file name of its own.
  path = file;
  // The handle is dropped on purpose: the file stays loaded until the process ends.
  render::PluginFile opened;
  if (!render::openPluginFile(file, opened, error)) return false;
  entry = opened.entry;
  return true;
}

// Needs a successful open first, since that sets the entry. Each call asks the plug-in for another
// effect, which the caller wraps in an instance. The plug-in may already call the host back from
// inside its entry point, before any instance exists, which works because the callback's state is
// static.
AEffect* PluginLibrary::callEntry(std::string& error) {
  AEffect* effect = entry(&HostCallback::answer);
  if (effect == nullptr) {
    error = path + ": the plug-in's entry point answered no effect (null)";
    return nullptr;
  }
  // Nothing in a header with the wrong magic can be trusted, not even its dispatcher.
  if (effect->magic != kEffectMagic) {
    error = path + ": the effect header's magic is not 'VstP'";
    return nullptr;
  }
  if (effect->dispatcher == nullptr ||
      (effect->processReplacing == nullptr && effect->process == nullptr)) {
    error = path + ": the effect header has no dispatcher or no render call";
    return nullptr;
  }
  if (!render::checkChannelCounts(*effect, path, error)) return nullptr;
  return effect;
}

}  // namespace ombrexa::measure
