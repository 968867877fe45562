// A push button: shows its pressed frame and reports 1 while held, and reports 0 on release.
#pragma once

#include "gui/control.h"

namespace ombrexa {

class CKickButton : public CControl {
 public:
  // image: two frames of frameHeight pixels (released on top, pressed below), not owned.
  CKickButton(const CRect& rect, CControlListener* controlListener, std::int32_t controlTag,
              std::int32_t frameHeight, const CBitmap* image, CPoint offset = {});

  void draw(CDrawContext& context) override;
  bool onMouseDown(const CMouseEvent& event) override;
  void onMouseUp(const CMouseEvent& event) override;

 protected:
  std::int32_t visibleState(float v) const override { return v >= 0.5f ? 1 : 0; }

 private:
  std::int32_t frameHeight;
  CPoint offset;
  bool pressed = false;
};

}  // namespace ombrexa
