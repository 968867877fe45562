// The editor base of the kit: an AEffEditor that owns a frame while the window is open, hands
// the host's idle, keys and knob mode to it, and passes the controls' edit gestures to the
// instrument's connection as begin/end edit. It needs no plug-in object: a VST 2.4 door
// attaches it to its instrument with AudioEffect::setEditor, another door calls open, idle,
// close and getRect itself.
#pragma once

#include <cstdint>

#include "core/editor_connection.h"
#include "gui/control.h"
#include "gui/frame.h"
#include "vst/aeff_editor.h"

namespace ombrexa {

class AEffGUIEditor : public AEffEditor, public CEditorInterface {
 public:
  // UI thread. The editor of the instrument behind `connection`, attached to nothing yet.
  explicit AEffGUIEditor(EditorConnection& connection);
  ~AEffGUIEditor() override;

  // UI thread. The window rectangle the derived editor set.
  bool getRect(ERect** rect) override;
  // UI thread. Remembers the parent; the derived editor builds its frame.
  bool open(void* parent) override;
  // UI thread. Forgets the frame (the derived editor deletes it first).
  void close() override;
  // UI thread, regularly. Takes the window's events, runs the derived editor's deferred work,
  // and redraws what is dirty; a call made from inside that work does nothing.
  void idle() override;
  // UI thread. Keys the host passes on go to the frame; true when used.
  bool onKeyDown(VstKeyCode& keyCode) override;
  bool onKeyUp(VstKeyCode& keyCode) override;
  // UI thread. The host's wheel, by notches; the kit takes the wheel from its window instead.
  virtual bool onWheel(float /*distance*/) { return false; }
  // UI thread. 0 circular, 1 relative circular, 2 linear.
  bool setKnobMode(VstInt32 mode) override;

  // UI thread: gestures on controls. Only tags that are parameter indices reach the host.
  void beginEdit(std::int32_t tag) override;
  void endEdit(std::int32_t tag) override;
  std::int32_t getKnobMode() const override { return knobMode; }

  // UI thread. Opens into an image instead of a window: tests and renders of the pages.
  bool openOffscreen() { return open(CFrame::offscreenParent()); }
  CFrame* getFrame() const { return frame; }

 protected:
  // UI thread, inside idle between the events and the redraw. The derived editor's work that
  // was deferred from other threads.
  virtual void idleUpdate() {}
  static bool isParameterIndex(std::int32_t tag) { return tag >= 0 && tag < kParamCount; }
  EditorConnection& getConnection() const { return connection; }

  ERect rect{};
  CFrame* frame = nullptr;

 private:
  EditorConnection& connection;
  std::int32_t knobMode = kLinearMode;
  bool inIdle = false;
};

}  // namespace ombrexa
