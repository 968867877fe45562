// Points, rectangles and colours of the kit, in window pixels with the origin at the top left.
#pragma once

#include <algorithm>
#include <cstdint>

namespace ombrexa {

struct CPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;

  friend bool operator==(const CPoint&, const CPoint&) = default;
};

// Right and bottom are exclusive: a rectangle 0, 0, 57, 56 is 57 x 56 pixels.
struct CRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;

  constexpr std::int32_t getWidth() const { return right - left; }
  constexpr std::int32_t getHeight() const { return bottom - top; }
  // Crossed edges count as empty too, which intersected relies on.
  constexpr bool isEmpty() const { return right <= left || bottom <= top; }
  constexpr bool pointInside(CPoint p) const {
    // Half-open edges give each pixel one owner: x = 57 lies outside 0..57 but inside 57..114.
    return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
  }
  constexpr bool rectOverlap(const CRect& other) const {
    // Strict comparisons mean that rectangles which only touch do not overlap.
    return left < other.right && other.left < right && top < other.bottom && other.top < bottom;
  }
  constexpr CRect intersected(const CRect& other) const {
    // Disjoint rectangles give crossed edges, not zeros: 0..10 with 20..30 yields left 20, right
    // 10, so check isEmpty before using the width.
    return {std::max(left, other.left), std::max(top, other.top), std::min(right, other.right),
            std::min(bottom, other.bottom)};
  }
  constexpr CRect united(const CRect& other) const {
    // An empty operand is skipped, or a default rectangle would stretch the union to the origin.
    if (isEmpty()) return other;
    if (other.isEmpty()) return *this;
    return {std::min(left, other.left), std::min(top, other.top), std::max(right, other.right),
            std::max(bottom, other.bottom)};
  }
  constexpr CRect offsetBy(std::int32_t dx, std::int32_t dy) const {
    return {left + dx, top + dy, right + dx, bottom + dy};
  }
  constexpr CRect inset(std::int32_t dx, std::int32_t dy) const {
    // Negative amounts grow the rectangle; an inset of 6 on a width of 10 gives 6..4, which is
    // empty.
    return {left + dx, top + dy, right - dx, bottom - dy};
  }
  // Integer division drops the half: 0..57 has its centre at 28.
  constexpr CPoint center() const { return {(left + right) / 2, (top + bottom) / 2}; }

  friend bool operator==(const CRect&, const CRect&) = default;
};

// Straight (not premultiplied) red, green, blue and alpha bytes.
struct CColor {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  std::uint8_t alpha = 255;

  friend bool operator==(const CColor&, const CColor&) = default;
};

inline constexpr CColor kBlackCColor{0, 0, 0, 255};
inline constexpr CColor kWhiteCColor{255, 255, 255, 255};
inline constexpr CColor kTransparentCColor{255, 255, 255, 0};
inline constexpr CColor kRedCColor{255, 0, 0, 255};

}  // namespace ombrexa
