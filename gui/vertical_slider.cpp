/*
 * Maps a value to a handle position and pointer movement back to a value, with larger values
 * higher up, at smaller y. handleTop() and valueForHandleTop() are the two directions of that
 * mapping. A press opens an edit and sets dragTop, moves shift dragTop and derive the value from
 * it, and the release closes the edit.
 */
#include "gui/vertical_slider.h"

#include <algorithm>
#include <cmath>

namespace ombrexa {

// The positions are sorted, so either order may be passed; std::clamp in the drag code needs
// minPos <= maxPos.
CVerticalSlider::CVerticalSlider(const CRect& rect, CControlListener* controlListener,
                                 std::int32_t controlTag, std::int32_t minPosition,
                                 std::int32_t maxPosition, const CBitmap* handleImage,
                                 const CBitmap* track, CPoint offset)
    : CControl(rect, controlListener, controlTag, track),
      minPos(std::min(minPosition, maxPosition)),
      maxPos(std::max(minPosition, maxPosition)),
      handle(handleImage),
      handleOffset(offset) {}

std::int32_t CVerticalSlider::handleTop(float v) const {
  const float range = getMax() - getMin();
  // An empty range counts as 0, which puts the handle at the bottom and avoids a division by zero.
  const float normalized =
      range > 0.0f ? std::clamp((clampValue(v) - getMin()) / range, 0.0f, 1.0f) : 0.0f;
  // With positions 20 to 120 and a normalized value of 0.25, 25 is taken from 120 and the top is
  // 95.
  return maxPos -
         static_cast<std::int32_t>(std::lround(normalized * static_cast<float>(maxPos - minPos)));
}

float CVerticalSlider::valueForHandleTop(double top) const {
  if (maxPos == minPos) return getMin();
  const double clamped = std::clamp(top, static_cast<double>(minPos), static_cast<double>(maxPos));
  // Inverse of handleTop(): with positions 20 to 120, top 95 gives 25 / 100 = 0.25.
  const double normalized = (maxPos - clamped) / (maxPos - minPos);
  return getMin() + static_cast<float>(normalized) * (getMax() - getMin());
}

CRect CVerticalSlider::getHandleRect() const {
  const std::int32_t w = handle != nullptr ? handle->getWidth() : size.getWidth();
  const std::int32_t h = handle != nullptr ? handle->getHeight() : 0;
  const std::int32_t left = size.left + handleOffset.x;
  // The offset is added only for the drawn rectangle; handleTop() and dragTop leave it out.
  const std::int32_t top = handleTop(getValue()) + handleOffset.y;
  return {left, top, left + w, top + h};
}

CRect CVerticalSlider::getDrawExtent() const {
  // The handle offset may carry the handle a few pixels past the rectangle at either end.
  const std::int32_t h = handle != nullptr ? handle->getHeight() : 0;
  const CRect lowest{size.left + handleOffset.x, maxPos + handleOffset.y,
                     size.left + handleOffset.x + (handle ? handle->getWidth() : 0),
                     maxPos + handleOffset.y + h};
  const CRect highest = lowest.offsetBy(0, minPos - maxPos);
  return size.united(lowest).united(highest);
}

void CVerticalSlider::draw(CDrawContext& context) {
  if (!getTransparency() && background != nullptr) context.drawBitmap(*background, size);
  if (handle != nullptr) context.drawBitmap(*handle, getHandleRect());
}

bool CVerticalSlider::onMouseDown(const CMouseEvent& event) {
  if ((event.buttons & kLButton) == 0) return false;
  tracking = true;
  lastY = event.where.y;
  // Comes before changeTo() below, so that a jump to the click belongs to the same edit as the
  // drag.
  beginEdit();
  const CRect handleRect = getHandleRect();
  const double top = handleTop(getValue());
  if (handleRect.pointInside(event.where)) {
    grab = event.where.y - top;
    // No changeTo() here: grabbing the handle leaves the value alone until the pointer moves.
    dragTop = top;
  } else {
    // A click beside the handle brings the handle's middle there, then drags from it.
    const double h = handleRect.getHeight();
    // With a handle 20 high, no offset and a click at y 80, the top becomes 70.
    grab = h / 2.0 + handleOffset.y;
    dragTop =
        std::clamp(event.where.y - grab, static_cast<double>(minPos), static_cast<double>(maxPos));
    changeTo(valueForHandleTop(dragTop));
  }
  return true;
}

void CVerticalSlider::onMouseMoved(const CMouseEvent& event) {
  if (!tracking) return;
  double delta = event.where.y - lastY;
  // Movement is added step by step, so pressing Shift in mid-drag changes the speed without a
  // jump.
  if ((event.buttons & kShift) != 0) delta /= kFineFactor;
  lastY = event.where.y;
  // A double keeps the fractions of slow steps. Clamping drops any overshoot, so the handle
  // follows as soon as the pointer turns back.
  dragTop = std::clamp(dragTop + delta, static_cast<double>(minPos), static_cast<double>(maxPos));
  changeTo(valueForHandleTop(dragTop));
}

void CVerticalSlider::onMouseUp(const CMouseEvent& /*event*/) {
  // Without an accepted press there was no beginEdit(), so endEdit() must not run.
  if (!tracking) return;
  tracking = false;
  endEdit();
}

bool CVerticalSlider::onWheel(const CMouseEvent& event, float distance) {
  return wheelChange(event, distance);
}

}  // namespace ombrexa
