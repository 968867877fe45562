// A knob drawn from a vertical film strip: the frame shown follows the value, frame 0 at the
// minimum and the last frame at the maximum.
#pragma once

#include "gui/control.h"

namespace ombrexa {

class CAnimKnob : public CControl {
 public:
  // strip: frameCount frames of frameHeight pixels, frame 0 on top; offset is where the
  // control's pixels start inside each frame. Not owned; must outlive the knob.
  CAnimKnob(const CRect& rect, CControlListener* controlListener, std::int32_t controlTag,
            const CBitmap* strip, std::int32_t frameCount, std::int32_t frameHeight,
            CPoint offset = {});

  void draw(CDrawContext& context) override;
  bool onMouseDown(const CMouseEvent& event) override;
  void onMouseMoved(const CMouseEvent& event) override;
  void onMouseUp(const CMouseEvent& event) override;
  bool onWheel(const CMouseEvent& event, float distance) override;

  // The frame a value shows: nearest of frameCount evenly spaced frames.
  std::int32_t frameForValue(float v) const;

  // Pixels of vertical drag for the whole range; Shift divides the speed by kFineFactor.
  static constexpr float kDragRange = 200.0f;
  // The knob sweeps 270 degrees, from lower left through the top to lower right.
  static constexpr double kSweep = 4.71238898038469;

 protected:
  std::int32_t visibleState(float v) const override { return frameForValue(v); }

 private:
  // Angle of the point around the knob's centre, in radians from the start of the sweep.
  double sweepAngle(CPoint where) const;

  const CBitmap* strip;
  std::int32_t frameCount;
  std::int32_t frameHeight;
  CPoint offset;
  bool tracking = false;
  std::int32_t mode = kLinearMode;
  CPoint lastPoint;
  double lastAngle = 0.0;
  float dragValue = 0.0f;
};

}  // namespace ombrexa
