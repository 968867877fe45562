/*
 * Connects the C header that a VST host calls to a C++ object. The constructor fills the header
 * with static trampolines; each recovers the object through fromEffect(), checks its arguments and
 * calls a virtual method, and dispatcher() does the same for numbered opcodes. In the other
 * direction, callHost() passes the header back to the host's callback. The header is a member of
 * the object, so the two live and die together: effClose runs close() and then deletes the object,
 * which makes it the last call a host may make.
 */
#include "vst/audio_effect.h"

#include <algorithm>
#include <cstdint>

namespace {

// With a count of zero no index passes, so a plug-in without parameters needs no special case.
bool inRange(VstInt32 index, VstInt32 count) { return index >= 0 && index < count; }

VstIntPtr dispatchTrampoline(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                             void* ptr, float opt) {
  AudioEffect* self = AudioEffect::fromEffect(effect);
  if (self == nullptr) return 0;
  // Virtual, so a derived class sees the opcode first and passes on what it does not handle.
  VstIntPtr answer = self->dispatcher(opcode, index, value, ptr, opt);
  // The object is deleted here, not in dispatcher(), so that overrides have returned before it
  // goes. It must therefore have been created with new.
  if (opcode == effClose) {
    // The host's close ends the plug-in's life; the header must not be used afterwards.
    delete self;
    return 1;
  }
  return answer;
}

void processReplacingTrampoline(AEffect* effect, float** inputs, float** outputs,
                                VstInt32 sampleFrames) {
  AudioEffect* self = AudioEffect::fromEffect(effect);
  // Null inputs are let through, so processReplacing() has to cope with them.
  if (self == nullptr || outputs == nullptr || sampleFrames <= 0) return;
  self->processReplacing(inputs, outputs, sampleFrames);
}

// The deprecated accumulating call: renders in short stretches into a buffer on the stack and
// adds them to the host's outputs, so that nothing is allocated on the audio thread.
void processAccumulatingTrampoline(AEffect* effect, float** inputs, float** outputs,
                                   VstInt32 sampleFrames) {
  constexpr VstInt32 kMaxChannels = 8;
  constexpr VstInt32 kStretch = 128;
  AudioEffect* self = AudioEffect::fromEffect(effect);
  if (self == nullptr || outputs == nullptr || sampleFrames <= 0) return;
  // Keeps the loops below within the rows of scratch, and a negative count from running them at
  // all.
  const VstInt32 channels = std::clamp(effect->numOutputs, 0, kMaxChannels);
  float scratch[kMaxChannels][kStretch];
  float* stretchOutputs[kMaxChannels];
  for (VstInt32 c = 0; c < kMaxChannels; ++c) stretchOutputs[c] = scratch[c];

  for (VstInt32 done = 0; done < sampleFrames; done += kStretch) {
    // The last stretch may be shorter: 300 frames are rendered as 128, 128 and 44.
    const VstInt32 frames = std::min(kStretch, sampleFrames - done);
    float* stretchInputs[kMaxChannels] = {};
    if (inputs != nullptr) {
      for (VstInt32 c = 0; c < std::clamp(effect->numInputs, 0, kMaxChannels); ++c) {
        // Inputs are read in place, so their pointers move on by `done`; the outputs restart at
        // the head of scratch for each stretch, and the offset is applied when they are added.
        stretchInputs[c] = inputs[c] != nullptr ? inputs[c] + done : nullptr;
      }
    }
    // Without this, a channel the plug-in leaves unwritten would add stale stack contents or the
    // previous stretch to the host's audio.
    for (VstInt32 c = 0; c < channels; ++c) std::fill_n(scratch[c], frames, 0.0f);
    self->processReplacing(stretchInputs, stretchOutputs, frames);
    for (VstInt32 c = 0; c < channels; ++c) {
      if (outputs[c] == nullptr) continue;
      for (VstInt32 i = 0; i < frames; ++i) outputs[c][done + i] += scratch[c][i];
    }
  }
}

void setParameterTrampoline(AEffect* effect, VstInt32 index, float value) {
  AudioEffect* self = AudioEffect::fromEffect(effect);
  // Only the index is checked; the value reaches the plug-in as the host sent it, unclamped.
  if (self == nullptr || !inRange(index, effect->numParams)) return;
  self->setParameter(index, value);
}

float getParameterTrampoline(AEffect* effect, VstInt32 index) {
  AudioEffect* self = AudioEffect::fromEffect(effect);
  if (self == nullptr || !inRange(index, effect->numParams)) return 0.0f;
  return self->getParameter(index);
}

// Clears a host text buffer before an operation that may write nothing.
char* clearedText(void* ptr) {
  char* text = static_cast<char*>(ptr);
  text[0] = '\0';
  return text;
}

}  // namespace

AudioEffect::AudioEffect(audioMasterCallback host, VstInt32 programCount, VstInt32 paramCount)
    : audioMaster(host), numPrograms(programCount), numParams(paramCount) {
  // fromEffect() recognises a header by this value, so until it is set the trampolines find no
  // object and do nothing.
  cEffect.magic = kEffectMagic;
  cEffect.dispatcher = dispatchTrampoline;
  cEffect.process = processAccumulatingTrampoline;
  cEffect.setParameter = setParameterTrampoline;
  cEffect.getParameter = getParameterTrampoline;
  cEffect.numPrograms = numPrograms;
  cEffect.numParams = numParams;
  // Starting values for the pins; a derived constructor replaces them with setNumInputs() and
  // setNumOutputs().
  cEffect.numInputs = 1;
  cEffect.numOutputs = 2;
  cEffect.ioRatio = 1.0f;
  // Stored as an AudioEffect pointer, the very type fromEffect() casts back to. A pointer to a
  // derived class could differ in address under multiple inheritance.
  cEffect.object = this;
  cEffect.uniqueID = fourCharCode('N', 'o', 'E', 'f');
  cEffect.version = 1;
  cEffect.processReplacing = processReplacingTrampoline;
  cEffect.processDoubleReplacing = nullptr;  // double precision is not offered
}

// The derived parts of the plug-in are already destroyed here, so an editor's destructor must not
// reach for them through its effect pointer.
AudioEffect::~AudioEffect() { delete editor; }

AudioEffect* AudioEffect::fromEffect(AEffect* effect) {
  if (effect == nullptr || effect->magic != kEffectMagic) return nullptr;
  return static_cast<AudioEffect*>(effect->object);
}

void AudioEffect::setEditor(AEffEditor* newEditor) {
  // Attaching the same editor again must not delete it; passing null deletes the current one and
  // clears the flag.
  if (editor != newEditor) delete editor;
  editor = newEditor;
  setFlag(effFlagsHasEditor, editor != nullptr);
}

void AudioEffect::setFlag(VstInt32 flag, bool state) {
  if (state) {
    cEffect.flags |= flag;
  } else {
    cEffect.flags &= ~flag;
  }
}

VstIntPtr AudioEffect::callHost(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                float opt) {
  if (audioMaster == nullptr) return 0;
  return audioMaster(&cEffect, opcode, index, value, ptr, opt);
}

VstInt32 AudioEffect::getMasterVersion() {
  VstIntPtr version = callHost(audioMasterVersion);
  // The answer may be wider than 32 bits; one that does not fit counts as unknown, 0, and is not
  // cut down to a misleading number.
  return version > 0 && version <= INT32_MAX ? static_cast<VstInt32>(version) : 0;
}

void AudioEffect::setParameterAutomated(VstInt32 index, float value) {
  if (!inRange(index, numParams)) return;
  // Applied before the host is told, so a host that reads the parameter back from within its
  // callback finds the change already made.
  setParameter(index, value);
  sendAutomation(index, value);
}

void AudioEffect::sendAutomation(VstInt32 index, float value) {
  if (!inRange(index, numParams)) return;
  callHost(audioMasterAutomate, index, 0, nullptr, value);
}

VstIntPtr AudioEffect::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                  float opt) {
  switch (opcode) {
    case effOpen: open(); return 0;
    case effClose: close(); return 0;
    case effSetProgram:
      // Numbers outside the bank are the plug-in's to judge; only the width is checked here.
      setProgram(static_cast<VstInt32>(std::clamp<VstIntPtr>(value, INT32_MIN, INT32_MAX)));
      return 0;
    case effGetProgram: return getProgram();
    case effSetProgramName:
      if (ptr != nullptr) setProgramName(static_cast<char*>(ptr));
      return 0;
    case effGetProgramName:
      if (ptr != nullptr) getProgramName(clearedText(ptr));
      return 0;
    case effGetParamLabel:
    case effGetParamDisplay:
    case effGetParamName: {
      if (ptr == nullptr) return 0;
      // Cleared before the index is checked, so a bad index leaves the host an empty string and
      // not whatever its buffer held.
      char* text = clearedText(ptr);
      if (!inRange(index, numParams)) return 0;
      if (opcode == effGetParamLabel) getParameterLabel(index, text);
      if (opcode == effGetParamDisplay) getParameterDisplay(index, text);
      if (opcode == effGetParamName) getParameterName(index, text);
      return 0;
    }
    case effSetSampleRate: setSampleRate(opt); return 0;
    case effSetBlockSize:
      // Clamped before narrowing: a negative size becomes 0, and an oversized one INT32_MAX
      // instead of wrapping.
      setBlockSize(static_cast<VstInt32>(std::clamp<VstIntPtr>(value, 0, INT32_MAX)));
      return 0;
    case effMainsChanged:
      // Any value but zero switches the plug-in on.
      if (value != 0) {
        resume();
      } else {
        suspend();
      }
      return 0;
    case effEditGetRect:
      if (ptr == nullptr || editor == nullptr) return 0;
      return editor->getRect(static_cast<ERect**>(ptr)) ? 1 : 0;
    case effEditOpen:
      // A missing parent window is refused here, before the editor is asked.
      if (ptr == nullptr || editor == nullptr) return 0;
      return editor->open(ptr) ? 1 : 0;
    case effEditClose:
      if (editor == nullptr) return 0;
      editor->close();
      return 0;
    case effEditIdle:
      if (editor != nullptr) editor->idle();
      return 0;
    case effGetChunk:
      if (ptr == nullptr) return 0;
      *static_cast<void**>(ptr) = nullptr;
      // The slot was nulled first, so a plug-in without chunks leaves the host a null pointer and
      // size 0. A nonzero index asks for a single preset.
      return getChunk(static_cast<void**>(ptr), index != 0);
    case effSetChunk:
      // Sizes beyond 32 bits are refused because the cast below would shorten them: 4294967300
      // would arrive as 4.
      if (ptr == nullptr || value <= 0 || value > INT32_MAX) return 0;
      return setChunk(ptr, static_cast<VstInt32>(value), index != 0);
    default: return 0;
  }
}
