// A display of one frame of a vertical strip, chosen by the value; the mouse does nothing.
#pragma once

#include "gui/control.h"

namespace ombrexa {

class CMovieBitmap : public CControl {
 public:
  CMovieBitmap(const CRect& rect, CControlListener* controlListener, std::int32_t controlTag,
               std::int32_t frameCount, std::int32_t frameHeight, const CBitmap* strip,
               CPoint offset = {});

  void draw(CDrawContext& context) override;
  // Frame round(normalized value x (frameCount - 1)).
  std::int32_t frameForValue(float v) const;

 protected:
  std::int32_t visibleState(float v) const override { return frameForValue(v); }

 private:
  std::int32_t frameCount;
  std::int32_t frameHeight;
  CPoint offset;
};

}  // namespace ombrexa
