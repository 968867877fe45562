// The VST 2.x extensions on top of AudioEffect: events, identity, pins, capabilities and the
// host calls an instrument makes (time information, display update, edit gestures).
#pragma once

#include "vst/audio_effect.h"

class AudioEffectX : public AudioEffect {
 public:
  // UI thread.
  AudioEffectX(audioMasterCallback host, VstInt32 programCount, VstInt32 paramCount);

  VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                       float opt) override;

  // UI thread. A synth asks the host for MIDI on every resume.
  void resume() override;

  // Audio thread, before the block's processReplacing. events is not null.
  virtual VstInt32 processEvents(VstEvents* /*events*/) { return 0; }

  // UI thread. index is in range.
  virtual bool canParameterBeAutomated(VstInt32 /*index*/) { return true; }
  virtual bool string2parameter(VstInt32 /*index*/, char* /*text*/) { return false; }
  // UI thread. text holds kVstMaxProgNameLen + 1 bytes; index is not checked here.
  virtual bool getProgramNameIndexed(VstInt32 /*category*/, VstInt32 /*index*/, char* /*text*/) {
    return false;
  }
  // UI thread. properties is not null; index is not negative.
  virtual bool getInputProperties(VstInt32 /*index*/, VstPinProperties* /*properties*/) {
    return false;
  }
  virtual bool getOutputProperties(VstInt32 /*index*/, VstPinProperties* /*properties*/) {
    return false;
  }
  virtual VstPlugCategory getPlugCategory();

  // UI thread. text holds kVstMaxEffectNameLen + 1 (name) or 64 + 1 (vendor, product) bytes.
  virtual bool getEffectName(char* /*name*/) { return false; }
  virtual bool getVendorString(char* /*text*/) { return false; }
  virtual bool getProductString(char* /*text*/) { return false; }
  virtual VstInt32 getVendorVersion() { return 0; }
  virtual VstIntPtr vendorSpecific(VstInt32 /*index*/, VstIntPtr /*value*/, void* /*ptr*/,
                                   float /*opt*/) {
    return 0;
  }
  // UI thread. 1 yes, -1 no, 0 don't know. text is not null.
  virtual VstInt32 canDo(char* /*text*/) { return 0; }
  virtual VstInt32 getGetTailSize() { return 0; }
  virtual VstInt32 getVstVersion() { return kVstVersion; }
  virtual VstInt32 getCurrentMidiProgram() { return -1; }
  virtual VstInt32 getNumMidiInputChannels() { return 0; }
  virtual VstInt32 getNumMidiOutputChannels() { return 0; }

  // Host calls.
  // Audio thread. The host's time information with at least the fields of filter, or null.
  VstTimeInfo* getTimeInfo(VstInt32 filter);
  // UI thread: the host re-reads names, values and programs.
  bool updateDisplay();
  // UI thread: the editor's window has a new size; asks the host to resize its own window.
  // True when the host did.
  bool sizeWindow(VstInt32 width, VstInt32 height);
  // UI thread: an edit gesture of the plug-in's editor on one parameter.
  bool beginEdit(VstInt32 index);
  bool endEdit(VstInt32 index);
  // UI thread (resume): the deprecated request for MIDI that synths still send.
  void wantEvents(VstInt32 filter = 1);

  void isSynth(bool state = true) { setFlag(effFlagsIsSynth, state); }
  void noTail(bool state = true) { setFlag(effFlagsNoSoundInStop, state); }
};
