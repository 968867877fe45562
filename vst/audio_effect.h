// Base class of a VST 2.4 plug-in: owns the effect header the host sees, routes the header's
// function pointers and every dispatcher opcode to virtual operations, and answers the
// neutral value for whatever a plug-in does not override. Every pointer, index and count the
// host passes is checked here before a virtual operation sees it.
#pragma once

#include "vst/aeff_editor.h"
#include "vst/vst2.h"

class AudioEffect {
 public:
  // UI thread.
  AudioEffect(audioMasterCallback host, VstInt32 programCount, VstInt32 paramCount);
  // UI thread, after effClose. Deletes the attached editor last.
  virtual ~AudioEffect();
  AudioEffect(const AudioEffect&) = delete;
  AudioEffect& operator=(const AudioEffect&) = delete;

  // Recovers the object behind a header; null for a null header or a header not ours.
  static AudioEffect* fromEffect(AEffect* effect);

  // Any thread the host uses for the opcode. Pointers and indices are already checked by the
  // time an overridden operation below runs.
  virtual VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                               float opt);

  // UI thread.
  virtual void open() {}
  virtual void close() {}
  virtual void suspend() {}
  virtual void resume() {}
  virtual void setSampleRate(float rate) { sampleRate = rate; }
  virtual void setBlockSize(VstInt32 frames) { blockSize = frames; }

  // Audio thread. outputs is not null and sampleFrames is positive.
  virtual void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) = 0;

  // Any thread. index is in 0..numParams-1.
  virtual void setParameter(VstInt32 /*index*/, float /*value*/) {}
  virtual float getParameter(VstInt32 /*index*/) { return 0.0f; }
  // UI thread: an edit from the plug-in's own editor; the host records it as automation.
  virtual void setParameterAutomated(VstInt32 index, float value);
  // UI thread: tells the host of a value the plug-in has already applied itself, as an edit of
  // its editor (the automation message alone; the value is not applied again). Indices outside
  // the parameters send nothing.
  void sendAutomation(VstInt32 index, float value);

  // UI thread. program may lie outside 0..numPrograms-1.
  virtual VstInt32 getProgram() { return curProgram; }
  virtual void setProgram(VstInt32 program) { curProgram = program; }
  // UI thread. name holds kVstMaxProgNameLen + 1 bytes.
  virtual void setProgramName(char* /*name*/) {}
  virtual void getProgramName(char* name) { name[0] = '\0'; }
  // UI thread. index is in range; text holds kVstMaxParamStrLen + 1 bytes.
  virtual void getParameterLabel(VstInt32 /*index*/, char* label) { label[0] = '\0'; }
  virtual void getParameterDisplay(VstInt32 /*index*/, char* text) { text[0] = '\0'; }
  virtual void getParameterName(VstInt32 /*index*/, char* text) { text[0] = '\0'; }
  // UI thread. The data stays owned by the plug-in; answer its size in bytes.
  virtual VstInt32 getChunk(void** /*data*/, bool /*isPreset*/) { return 0; }
  // UI thread. byteSize is positive.
  virtual VstInt32 setChunk(void* /*data*/, VstInt32 /*byteSize*/, bool /*isPreset*/) { return 0; }

  // Host calls. Each answers 0 when the host gave no callback.
  VstInt32 getMasterVersion();

  AEffect* getAeffect() { return &cEffect; }
  AEffEditor* getEditor() const { return editor; }
  // UI thread, at construction. Takes ownership; sets the has-editor flag.
  void setEditor(AEffEditor* newEditor);
  float getSampleRate() const { return sampleRate; }
  VstInt32 getBlockSize() const { return blockSize; }

  void setUniqueID(VstInt32 id) { cEffect.uniqueID = id; }
  void setNumInputs(VstInt32 count) { cEffect.numInputs = count; }
  void setNumOutputs(VstInt32 count) { cEffect.numOutputs = count; }
  void setInitialDelay(VstInt32 frames) { cEffect.initialDelay = frames; }
  void canProcessReplacing(bool state = true) { setFlag(effFlagsCanReplacing, state); }
  void programsAreChunks(bool state = true) { setFlag(effFlagsProgramChunks, state); }

 protected:
  VstIntPtr callHost(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                     float opt = 0.0f);
  void setFlag(VstInt32 flag, bool state);

  audioMasterCallback audioMaster;
  AEffEditor* editor = nullptr;
  float sampleRate = 44100.0f;
  VstInt32 blockSize = 1024;
  VstInt32 numPrograms;
  VstInt32 numParams;
  VstInt32 curProgram = 0;
  AEffect cEffect{};
};
