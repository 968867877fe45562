// The editor side of the interface: the dispatcher hands the host's editor calls to the
// instrument's editor object, which the instrument attaches with AudioEffect::setEditor.
#pragma once

#include "vst/vst2.h"

class AudioEffect;

class AEffEditor {
 public:
  explicit AEffEditor(AudioEffect* owner) : effect(owner) {}
  virtual ~AEffEditor() = default;
  AEffEditor(const AEffEditor&) = delete;
  AEffEditor& operator=(const AEffEditor&) = delete;

  // UI thread. Stores a pointer to the editor's own rectangle; false when it has none.
  virtual bool getRect(ERect** rect) {
    *rect = nullptr;
    return false;
  }
  // UI thread. parent is the host's window (an X11 Window id on Linux, an HWND on Windows).
  virtual bool open(void* parent) {
    systemWindow = parent;
    return false;
  }
  // UI thread.
  virtual void close() { systemWindow = nullptr; }
  // UI thread, called regularly by the host while the editor is open. Must never block.
  virtual void idle() {}
  // UI thread. True when the key was used.
  virtual bool onKeyDown(VstKeyCode& /*keyCode*/) { return false; }
  virtual bool onKeyUp(VstKeyCode& /*keyCode*/) { return false; }
  // UI thread. 0 circular, 1 relative circular, 2 linear.
  virtual bool setKnobMode(VstInt32 /*mode*/) { return false; }
  // Whatever thread changed the parameter (the audio thread too): a value changed, so the
  // controls must follow. Must not block; the editor marks the index and redraws in idle.
  virtual void setParameter(VstInt32 /*index*/, float /*value*/) {}
  // UI thread. The host's scale factor for the editor's window (device pixels per logical
  // pixel, 1 = 100 %), sent by hosts through effVendorSpecific; true when the editor took it.
  virtual bool setHostScale(float /*factor*/) { return false; }

  AudioEffect* getEffect() const { return effect; }
  bool isOpen() const { return systemWindow != nullptr; }

 protected:
  AudioEffect* effect;
  void* systemWindow = nullptr;
};
