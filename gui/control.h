// Controls: views with a value in [min, max] and a tag, that report every change to their
// listener and wrap each user gesture in begin/end edit notices.
#pragma once

#include <cstdint>

#include "gui/view.h"

namespace ombrexa {

class CControl;

class CControlListener {
 public:
  virtual ~CControlListener() = default;
  // UI thread: the user changed the control's value.
  virtual void valueChanged(CControl* control) = 0;
  // UI thread: a click with modifiers; answer non-zero when it was handled.
  virtual std::int32_t controlModifierClicked(CControl* /*control*/, std::uint32_t /*buttons*/) {
    return 0;
  }
  // UI thread: a gesture on the control starts and ends.
  virtual void controlBeginEdit(CControl* /*control*/) {}
  virtual void controlEndEdit(CControl* /*control*/) {}
};

// What the kit needs of the editor that owns the frame: the host's edit gestures and knob mode.
class CEditorInterface {
 public:
  virtual ~CEditorInterface() = default;
  // UI thread.
  virtual void beginEdit(std::int32_t tag) = 0;
  virtual void endEdit(std::int32_t tag) = 0;
  // 0 circular, 1 relative circular, 2 linear (vertical drag).
  virtual std::int32_t getKnobMode() const = 0;
};

inline constexpr std::int32_t kCircularMode = 0;
inline constexpr std::int32_t kRelativeCircularMode = 1;
inline constexpr std::int32_t kLinearMode = 2;

class CControl : public CView {
 public:
  CControl(const CRect& rect, CControlListener* controlListener, std::int32_t controlTag,
           const CBitmap* background = nullptr);

  // UI thread. Clamped into [min, max] (NaN gives min); marks the control dirty only when what
  // it shows changes.
  virtual void setValue(float value);
  float getValue() const { return current; }
  void setMin(float minimum) { vmin = minimum; }
  void setMax(float maximum) { vmax = maximum; }
  float getMin() const { return vmin; }
  float getMax() const { return vmax; }
  // The value mapped onto 0..1 of the range.
  float getValueNormalized() const;

  std::int32_t getTag() const { return tagNumber; }
  void setTag(std::int32_t newTag) { tagNumber = newTag; }
  CControlListener* getListener() const { return reportTo; }
  void setBackground(const CBitmap* bitmap) { background = bitmap; }
  const CBitmap* getBackground() const { return background; }

 public:
  // Shift divides a drag's or a wheel notch's speed by this; a notch moves kWheelStep of the
  // range.
  static constexpr float kFineFactor = 10.0f;
  static constexpr float kWheelStep = 0.01f;

 protected:
  // What the control shows for a value; the control is redrawn when this changes.
  virtual std::int32_t visibleState(float v) const;
  // UI thread. Sets the value and reports it when it changed.
  void changeTo(float v);
  // UI thread. One wheel event as a whole edit gesture: kWheelStep of the range per notch,
  // finer with Shift. False for a distance of zero or one that is not finite.
  bool wheelChange(const CMouseEvent& event, float distance);
  // UI thread. Reports to the listener.
  void valueChanged();
  // UI thread. Tell the listener and, through the frame's editor, the host.
  void beginEdit();
  void endEdit();
  CEditorInterface* getEditor() const;
  float clampValue(float v) const;

  const CBitmap* background;

 private:
  CControlListener* reportTo;
  std::int32_t tagNumber;
  float current = 0.0f;
  float vmin = 0.0f;
  float vmax = 1.0f;
  // The editor a gesture began with: the gesture may move the control's page out of the frame
  // (a page switch), and its end must still reach the same editor.
  CEditorInterface* editingWith = nullptr;
};

}  // namespace ombrexa
