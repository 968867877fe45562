/*
 * Draws one of two stacked frames and turns a left press and its release into a single edit, to
 * the maximum and back to the minimum.
 */
#include "gui/kick_button.h"

namespace ombrexa {

CKickButton::CKickButton(const CRect& rect, CControlListener* controlListener,
                         std::int32_t controlTag, std::int32_t height, const CBitmap* image,
                         CPoint imageOffset)
    : CControl(rect, controlListener, controlTag, image),
      frameHeight(height),
      offset(imageOffset) {}

void CKickButton::draw(CDrawContext& context) {
  if (background == nullptr) return;
  context.drawBitmap(*background, size,
                     {offset.x, offset.y + visibleState(getValue()) * frameHeight});
}

bool CKickButton::onMouseDown(const CMouseEvent& event) {
  if ((event.buttons & kLButton) == 0) return false;
  pressed = true;
  beginEdit();
  setValue(getMax());
  valueChanged();
  return true;
}

void CKickButton::onMouseUp(const CMouseEvent& /*event*/) {
  // A release without an accepted press must not end an edit that was not begun.
  if (!pressed) return;
  pressed = false;
  setValue(getMin());
  valueChanged();
  endEdit();
}

}  // namespace ombrexa
