/*
 * Turns mouse gestures into value changes and shows the value as one frame of a strip. A left
 * press starts a gesture and records its mode, point, angle and value; each move works from that
 * record, updates it and passes the result to changeTo. Release ends the edit, and moves or
 * releases outside a gesture do nothing.
 */
#include "gui/anim_knob.h"

#include <algorithm>
#include <cmath>

namespace ombrexa {

namespace {

constexpr double kPi = 3.141592653589793;

}  // namespace

// At least one frame is kept, so frameCount - 1 is never negative and the clamp in frameForValue
// has a valid range.
CAnimKnob::CAnimKnob(const CRect& rect, CControlListener* controlListener, std::int32_t controlTag,
                     const CBitmap* filmStrip, std::int32_t frames, std::int32_t height,
                     CPoint imageOffset)
    : CControl(rect, controlListener, controlTag, filmStrip),
      strip(filmStrip),
      frameCount(std::max(frames, 1)),
      frameHeight(std::max(height, 1)),
      offset(imageOffset) {}

std::int32_t CAnimKnob::frameForValue(float v) const {
  const float range = getMax() - getMin();
  float normalized = range > 0.0f ? (clampValue(v) - getMin()) / range : 0.0f;
  normalized = std::clamp(normalized, 0.0f, 1.0f);
  // Adding 0.5 before the floor rounds to the nearest frame: halfway through the range with 64
  // frames, 31.5 + 0.5 gives frame 32.
  const auto frame = static_cast<std::int32_t>(
      std::floor(static_cast<double>(normalized) * (frameCount - 1) + 0.5));
  return std::clamp(frame, 0, frameCount - 1);
}

void CAnimKnob::draw(CDrawContext& context) {
  if (strip == nullptr) return;
  context.drawBitmap(*strip, size, {offset.x, offset.y + frameForValue(getValue()) * frameHeight});
}

double CAnimKnob::sweepAngle(CPoint where) const {
  const double cx = (size.left + size.right) / 2.0;
  const double cy = (size.top + size.bottom) / 2.0;
  // 0 straight down, growing clockwise (screen y points down): the sweep starts 45 degrees
  // past straight down, at the lower left.
  double angle = std::atan2(-(where.x - cx), where.y - cy);
  if (angle < 0.0) angle += 2.0 * kPi;
  // Straight up is 180 - 45 = 135 degrees, half the sweep. Points in the dead zone come out below
  // 0 or above 270 degrees, so callers clamp.
  return angle - (2.0 * kPi - kSweep) / 2.0;
}

bool CAnimKnob::onMouseDown(const CMouseEvent& event) {
  if ((event.buttons & kLButton) == 0) return false;
  CEditorInterface* editor = getEditor();
  // Read once per gesture, so a changed setting takes effect at the next press.
  mode = editor != nullptr ? editor->getKnobMode() : kLinearMode;
  tracking = true;
  lastPoint = event.where;
  lastAngle = sweepAngle(event.where);
  dragValue = getValue();
  // Opened before the circular jump below, so that change belongs to the edit too.
  beginEdit();
  if (mode == kCircularMode && (event.buttons & kShift) == 0) {
    // Circular: the pointer jumps to where the knob was clicked.
    const double angle = std::clamp(lastAngle, 0.0, kSweep);
    dragValue = getMin() + static_cast<float>(angle / kSweep) * (getMax() - getMin());
    changeTo(dragValue);
  }
  return true;
}

void CAnimKnob::onMouseMoved(const CMouseEvent& event) {
  if (!tracking) return;
  const bool fine = (event.buttons & kShift) != 0;
  const float range = getMax() - getMin();
  if (mode == kLinearMode) {
    // Upwards raises the value: 50 pixels up is 50 / 200, a quarter of the range, or a fortieth
    // with Shift.
    float delta = static_cast<float>(lastPoint.y - event.where.y) / kDragRange * range;
    if (fine) delta /= kFineFactor;
    dragValue = clampValue(dragValue + delta);
  } else {
    const double angle = sweepAngle(event.where);
    double turn = angle - lastAngle;
    // Across the dead zone at the bottom the raw difference jumps by a full turn.
    if (turn > kPi) turn -= 2.0 * kPi;
    // From 310 to -40 degrees the raw difference is -350; adding 360 gives the real turn of 10.
    if (turn < -kPi) turn += 2.0 * kPi;
    if (mode == kCircularMode && !fine) {
      dragValue = getMin() + static_cast<float>(std::clamp(angle, 0.0, kSweep) / kSweep) * range;
    } else {
      float delta = static_cast<float>(turn / kSweep) * range;
      if (fine) delta /= kFineFactor;
      dragValue = clampValue(dragValue + delta);
    }
    // Kept current in circular mode too, so pressing Shift in mid-drag continues from here without
    // a jump.
    lastAngle = angle;
  }
  lastPoint = event.where;
  changeTo(dragValue);
}

void CAnimKnob::onMouseUp(const CMouseEvent& /*event*/) {
  if (!tracking) return;
  tracking = false;
  endEdit();
}

bool CAnimKnob::onWheel(const CMouseEvent& event, float distance) {
  return wheelChange(event, distance);
}

}  // namespace ombrexa
