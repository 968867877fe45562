#include "gui/on_off_button.h"

namespace ombrexa {

COnOffButton::COnOffButton(const CRect& rect, CControlListener* controlListener,
                           std::int32_t controlTag, const CBitmap* image)
    : CControl(rect, controlListener, controlTag, image) {}

void COnOffButton::draw(CDrawContext& context) {
  if (background == nullptr) return;
  context.drawBitmap(*background, size, {0, visibleState(getValue()) * size.getHeight()});
}

bool COnOffButton::onMouseDown(const CMouseEvent& event) {
  if ((event.buttons & kLButton) == 0) return false;
  beginEdit();
  setValue(getValue() >= 0.5f ? getMin() : getMax());
  valueChanged();
  endEdit();
  // The click is complete on the press; the release belongs to nobody.
  return false;
}

}  // namespace ombrexa
