/*
 * Keeps a value within its range and passes changes and gestures on to the listener and the
 * editor. setValue only stores and marks dirty, while changeTo also reports; wheelChange shows the
 * full order of beginEdit, changeTo, endEdit.
 */
#include "gui/control.h"

#include <cmath>

#include "gui/frame.h"

namespace ombrexa {

CControl::CControl(const CRect& rect, CControlListener* controlListener, std::int32_t controlTag,
                   const CBitmap* backgroundImage)
    : CView(rect), background(backgroundImage), reportTo(controlListener), tagNumber(controlTag) {}

float CControl::clampValue(float v) const {
  // NaN fails both comparisons below and would otherwise be returned as it is.
  if (std::isnan(v)) return vmin;
  if (v < vmin) return vmin;
  if (v > vmax) return vmax;
  return v;
}

void CControl::setValue(float v) {
  const float next = clampValue(v);
  // Compared before current is overwritten; the new value is stored even when it looks the same.
  if (visibleState(next) != visibleState(current)) setDirty();
  current = next;
}

float CControl::getValueNormalized() const {
  const float range = vmax - vmin;
  // Written as a negation so that a NaN range gives 0 as well.
  if (!(range > 0.0f)) return 0.0f;
  return (current - vmin) / range;
}

std::int32_t CControl::visibleState(float v) const {
  // Any change of value shows; 2^20 steps are finer than any pixel of ours.
  const float range = vmax - vmin;
  if (!(range > 0.0f)) return 0;
  return static_cast<std::int32_t>(std::lround((v - vmin) / range * 1048576.0f));
}

void CControl::valueChanged() {
  if (reportTo != nullptr) reportTo->valueChanged(this);
}

CEditorInterface* CControl::getEditor() const {
  CFrame* frame = getFrame();
  return frame != nullptr ? frame->getEditor() : nullptr;
}

void CControl::beginEdit() {
  if (reportTo != nullptr) reportTo->controlBeginEdit(this);
  editingWith = getEditor();
  if (editingWith != nullptr) editingWith->beginEdit(tagNumber);
}

void CControl::endEdit() {
  if (reportTo != nullptr) reportTo->controlEndEdit(this);
  if (editingWith != nullptr) editingWith->endEdit(tagNumber);
  editingWith = nullptr;
}

void CControl::changeTo(float v) {
  const float before = getValue();
  setValue(v);
  // Compares the stored, clamped value, so pushing further at the maximum reports nothing.
  if (getValue() != before) valueChanged();
}

bool CControl::wheelChange(const CMouseEvent& event, float distance) {
  if (!std::isfinite(distance) || distance == 0.0f) return false;
  // On a 0..1 range a distance of 2 moves 0.02, or 0.002 with Shift.
  float step = kWheelStep * (getMax() - getMin()) * distance;
  if ((event.buttons & kShift) != 0) step /= kFineFactor;
  beginEdit();
  changeTo(getValue() + step);
  endEdit();
  return true;
}

}  // namespace ombrexa
