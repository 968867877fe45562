/*
 * Shows a value as one frame of a vertical strip, picked by the value's place in its range.
 */
#include "gui/movie_bitmap.h"

#include <algorithm>
#include <cmath>

namespace ombrexa {

CMovieBitmap::CMovieBitmap(const CRect& rect, CControlListener* controlListener,
                           std::int32_t controlTag, std::int32_t frames, std::int32_t height,
                           const CBitmap* strip, CPoint imageOffset)
    : CControl(rect, controlListener, controlTag, strip),
      frameCount(std::max(frames, 1)),
      frameHeight(std::max(height, 1)),
      offset(imageOffset) {
  setMouseEnabled(false);
}

std::int32_t CMovieBitmap::frameForValue(float v) const {
  // An empty or reversed range shows frame 0 instead of dividing by zero.
  const float range = getMax() - getMin();
  const float normalized =
      range > 0.0f ? std::clamp((clampValue(v) - getMin()) / range, 0.0f, 1.0f) : 0.0f;
  // Rounds to the nearest frame: with 5 frames, 0.4 of the range gives floor(1.6 + 0.5) = 2.
  const auto frame = static_cast<std::int32_t>(
      std::floor(static_cast<double>(normalized) * (frameCount - 1) + 0.5));
  return std::clamp(frame, 0, frameCount - 1);
}

void CMovieBitmap::draw(CDrawContext& context) {
  if (background == nullptr) return;
  context.drawBitmap(*background, size,
                     {offset.x, offset.y + frameForValue(getValue()) * frameHeight});
}

}  // namespace ombrexa
