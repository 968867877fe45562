// A vertical slider: a handle image moving over a track image between two handle positions.
// Value 0 puts the handle at the bottom position, value 1 at the top one.
#pragma once

#include "gui/control.h"

namespace ombrexa {

class CVerticalSlider : public CControl {
 public:
  // minPos and maxPos are handle tops in window pixels, minPos the upper one; handleOffset
  // shifts where the handle is drawn. Bitmaps are not owned.
  CVerticalSlider(const CRect& rect, CControlListener* controlListener, std::int32_t controlTag,
                  std::int32_t minPos, std::int32_t maxPos, const CBitmap* handle,
                  const CBitmap* track, CPoint handleOffset = {});

  void draw(CDrawContext& context) override;
  CRect getDrawExtent() const override;
  bool onMouseDown(const CMouseEvent& event) override;
  void onMouseMoved(const CMouseEvent& event) override;
  void onMouseUp(const CMouseEvent& event) override;
  bool onWheel(const CMouseEvent& event, float distance) override;

  // The handle's top for a value, in window pixels.
  std::int32_t handleTop(float v) const;
  CRect getHandleRect() const;

 protected:
  std::int32_t visibleState(float v) const override { return handleTop(v); }

 private:
  float valueForHandleTop(double top) const;

  std::int32_t minPos;
  std::int32_t maxPos;
  const CBitmap* handle;
  CPoint handleOffset;
  bool tracking = false;
  // Where in the handle it was grabbed, so that it does not jump under the pointer.
  double grab = 0.0;
  double dragTop = 0.0;
  std::int32_t lastY = 0;
};

}  // namespace ombrexa
