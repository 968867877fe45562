// Drawing for views: rectangles, lines, bitmaps and text on a cairo context. Views draw only
// through it, so the backends differ only in the surface they hand in.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "gui/bitmap.h"
#include "gui/font.h"
#include "gui/geometry.h"

typedef struct _cairo cairo_t;

namespace ombrexa {

enum class CHoriTxtAlign { kLeftText, kCenterText, kRightText };

class CDrawContext {
 public:
  // UI thread. The context stays owned by the caller and must outlive this object. Views draw
  // in logical pixels; `scale` is the device pixels per logical pixel of the target, whose
  // context the caller has already scaled by it. Rectangles, clips and images are then placed
  // on whole device pixels (the edges of gui/scale.h's toDevice), so that nothing blurs at a
  // fractional density; text and lines are drawn at the device's resolution.
  explicit CDrawContext(cairo_t* context, double deviceScale = 1.0)
      : cr(context), scale(deviceScale) {}
  CDrawContext(const CDrawContext&) = delete;
  CDrawContext& operator=(const CDrawContext&) = delete;

  void setFillColor(CColor color) { fillColor = color; }
  void setFrameColor(CColor color) { frameColor = color; }
  void setFontColor(CColor color) { fontColor = color; }
  void setFont(const CFontDesc& font) { currentFont = font; }

  void fillRect(const CRect& rect);
  // A one-pixel outline just inside the rectangle.
  void frameRect(const CRect& rect);
  void drawLine(CPoint from, CPoint to, double width = 1.0);
  void fillEllipse(const CRect& rect);

  // Draws the part of the bitmap that starts at source (in the bitmap) into dest, clipped to
  // dest: a film strip shows one frame by passing that frame's top as source.y.
  void drawBitmap(const CBitmap& bitmap, const CRect& dest, CPoint source = {});
  // One line of text in the current font and font colour, centred vertically in the rectangle.
  void drawString(std::string_view text, const CRect& rect,
                  CHoriTxtAlign align = CHoriTxtAlign::kCenterText);
  double getStringWidth(std::string_view text);

  // The target holds this bitmap's pixels drawn at `dest` already (a frame's adopted image):
  // drawing the whole bitmap there draws nothing. Null: none.
  void setPrepainted(const CBitmap* bitmap, const CRect& dest) {
    prepainted = bitmap;
    prepaintedAt = dest;
  }

  // Restricts drawing to the rectangle until the matching restore.
  void saveClip(const CRect& rect);
  void restore();

#if !defined(_WIN32)
  // Any thread. Draws the printable ASCII characters in each of these fonts at this density
  // into a scratch image, as drawString draws them: the faces are looked up and the glyphs
  // rendered into cairo's font caches, where the first paint of a window at that density then
  // finds them (a few ms of its first paint otherwise).
  static void prepareFonts(std::span<const CFontDesc> fonts, double scale);
#endif

  cairo_t* getCairo() const { return cr; }
  double getScale() const { return scale; }
  // A logical rectangle's device pixels.
  CRect toDeviceRect(const CRect& rect) const;
  // The drawing operations that reached the surface (fills, outlines, lines, bitmaps, texts):
  // what the frame counts to show that an idle with nothing changed draws nothing.
  std::uint64_t getOperationCount() const { return operations; }

 private:
  void applyFont();

  cairo_t* cr;
  double scale;
  std::uint64_t operations = 0;
  const CBitmap* prepainted = nullptr;
  CRect prepaintedAt;
  CColor fillColor = kWhiteCColor;
  CColor frameColor = kBlackCColor;
  CColor fontColor = kBlackCColor;
  CFontDesc currentFont = kSystemFont;
};

}  // namespace ombrexa
