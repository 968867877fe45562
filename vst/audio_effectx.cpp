/*
 * Adds the VST 2.x opcodes on top of the base class. dispatcher() checks the host's arguments,
 * calls the matching virtual method or the attached editor, and hands opcodes it does not know to
 * AudioEffect::dispatcher(). The small methods before it go the other way and wrap callHost(), so
 * they answer false or null when there is no callback. The synth flag in the header drives both
 * the category and the MIDI request, so it has to be set before the host first resumes the
 * plug-in.
 */
#include "vst/audio_effectx.h"

#include <algorithm>
#include <cstdint>

AudioEffectX::AudioEffectX(audioMasterCallback host, VstInt32 programCount, VstInt32 paramCount)
    : AudioEffect(host, programCount, paramCount) {}

// A plug-in that overrides this must call it, or call wantEvents() itself, to keep the request for
// MIDI.
void AudioEffectX::resume() {
  if ((cEffect.flags & effFlagsIsSynth) != 0) wantEvents();
}

VstPlugCategory AudioEffectX::getPlugCategory() {
  return (cEffect.flags & effFlagsIsSynth) != 0 ? kPlugCategSynth : kPlugCategUnknown;
}

// The filter travels in the value argument, and the host answers with an address in integer form;
// 0 becomes a null pointer that callers must test for.
VstTimeInfo* AudioEffectX::getTimeInfo(VstInt32 filter) {
  return reinterpret_cast<VstTimeInfo*>(callHost(audioMasterGetTime, 0, filter));
}

bool AudioEffectX::updateDisplay() { return callHost(audioMasterUpdateDisplay) != 0; }

// Width goes out as index and height as value; an empty size is refused without asking the host.
bool AudioEffectX::sizeWindow(VstInt32 width, VstInt32 height) {
  if (width <= 0 || height <= 0) return false;
  return callHost(audioMasterSizeWindow, width, height) != 0;
}

bool AudioEffectX::beginEdit(VstInt32 index) { return callHost(audioMasterBeginEdit, index) != 0; }

bool AudioEffectX::endEdit(VstInt32 index) { return callHost(audioMasterEndEdit, index) != 0; }

void AudioEffectX::wantEvents(VstInt32 filter) { callHost(audioMasterWantMidi, 0, filter); }

VstIntPtr AudioEffectX::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                   float opt) {
  // Writes through ptr, so it may be called only after the null check of its case. The clearing
  // leaves the host an empty string when the method writes nothing.
  auto text = [ptr] {
    char* t = static_cast<char*>(ptr);
    t[0] = '\0';
    return t;
  };
  switch (opcode) {
    case effProcessEvents:
      if (ptr == nullptr) return 0;
      return processEvents(static_cast<VstEvents*>(ptr));
    case effCanBeAutomated:
      // The range test comes first, so the virtual method never sees an index outside the
      // parameters.
      return index >= 0 && index < numParams && canParameterBeAutomated(index) ? 1 : 0;
    case effString2Parameter:
      if (ptr == nullptr || index < 0 || index >= numParams) return 0;
      return string2parameter(index, static_cast<char*>(ptr)) ? 1 : 0;
    case effGetProgramNameIndexed:
      if (ptr == nullptr) return 0;
      // The category comes in value and the program number in index, the reverse of the method's
      // argument order.
      return getProgramNameIndexed(static_cast<VstInt32>(value), index, text()) ? 1 : 0;
    case effGetInputProperties:
      // There is no upper limit here; an override has to turn down an index beyond its own pins.
      if (ptr == nullptr || index < 0) return 0;
      return getInputProperties(index, static_cast<VstPinProperties*>(ptr)) ? 1 : 0;
    case effGetOutputProperties:
      if (ptr == nullptr || index < 0) return 0;
      return getOutputProperties(index, static_cast<VstPinProperties*>(ptr)) ? 1 : 0;
    case effGetPlugCategory: return getPlugCategory();
    case effGetEffectName:
      if (ptr == nullptr) return 0;
      return getEffectName(text()) ? 1 : 0;
    case effGetVendorString:
      if (ptr == nullptr) return 0;
      return getVendorString(text()) ? 1 : 0;
    case effGetProductString:
      if (ptr == nullptr) return 0;
      return getProductString(text()) ? 1 : 0;
    case effGetVendorVersion: return getVendorVersion();
    case effVendorSpecific:
      // Hosts that know the screen's density tell the editor with index 'PreS' and the factor
      // in opt.
      if (index == kVendorScaleIndex && editor != nullptr && editor->setHostScale(opt)) return 1;
      return vendorSpecific(index, value, ptr, opt);
    case effCanDo:
      if (ptr == nullptr) return 0;
      return canDo(static_cast<char*>(ptr));
    case effGetTailSize: return getGetTailSize();
    case effGetVstVersion: return getVstVersion();
    case effEditKeyDown:
    case effEditKeyUp: {
      if (editor == nullptr) return 0;
      // The key arrives spread over three arguments, the last a float, so 2.0 becomes 2. The
      // struct is a local copy: changes the editor makes to it do not reach the host.
      VstKeyCode key{index, static_cast<unsigned char>(value), static_cast<unsigned char>(opt)};
      bool used = opcode == effEditKeyDown ? editor->onKeyDown(key) : editor->onKeyUp(key);
      return used ? 1 : 0;
    }
    case effSetEditKnobMode:
      if (editor == nullptr) return 0;
      // Clamped to the three known modes before narrowing: 7 becomes 2 and -1 becomes 0.
      return editor->setKnobMode(static_cast<VstInt32>(std::clamp<VstIntPtr>(value, 0, 2))) ? 1 : 0;
    case effGetCurrentMidiProgram: return getCurrentMidiProgram();
    case effSetTotalSampleToProcess: return value;
    case effGetNumMidiInputChannels: return getNumMidiInputChannels();
    case effGetNumMidiOutputChannels: return getNumMidiOutputChannels();
    // The basic opcodes, such as effOpen and effSetProgram, also take this path; those the base
    // class does not know either are answered with 0.
    default:
      // Everything else (MIDI program names, speaker arrangements, bypass, pan law, offline
      // processing, process precision, start/stop, parameter properties...) is not offered.
      return AudioEffect::dispatcher(opcode, index, value, ptr, opt);
  }
}
