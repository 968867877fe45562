// A switch: a two-frame image (off on top, on below); a click flips the value between 0 and 1.
#pragma once

#include "gui/control.h"

namespace ombrexa {

class COnOffButton : public CControl {
 public:
  // image: two frames of the rectangle's height, not owned.
  COnOffButton(const CRect& rect, CControlListener* controlListener, std::int32_t controlTag,
               const CBitmap* image);

  void draw(CDrawContext& context) override;
  bool onMouseDown(const CMouseEvent& event) override;

 protected:
  std::int32_t visibleState(float v) const override { return v >= 0.5f ? 1 : 0; }
};

}  // namespace ombrexa
