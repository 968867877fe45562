/*
 * Draws shapes, images and text through cairo from logical coordinates. Rectangles, clips and
 * images of matching density are converted to device pixels and drawn under an identity matrix;
 * lines, ellipses, text and other images go through the logical transformation. Colours and font
 * are state of the context, read at each call.
 */
#include "gui/draw_context.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "gui/scale.h"
#include "gui/unit_glyphs.h"

namespace ombrexa {

namespace {

void setColor(cairo_t* cr, CColor c) {
  cairo_set_source_rgba(cr, c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0);
}

// Runs its scope in device pixels (an identity transformation) and puts the logical one back.
class DeviceSpace {
 public:
  // cairo keeps paths and clips in device space, so what is built in this scope stays in place
  // after the logical matrix returns.
  explicit DeviceSpace(cairo_t* context) : cr(context) {
    cairo_get_matrix(cr, &saved);
    cairo_identity_matrix(cr);
  }
  ~DeviceSpace() { cairo_set_matrix(cr, &saved); }
  DeviceSpace(const DeviceSpace&) = delete;
  DeviceSpace& operator=(const DeviceSpace&) = delete;

 private:
  cairo_t* cr;
  cairo_matrix_t saved;
};

void addRectangle(cairo_t* cr, const CRect& r) {
  cairo_rectangle(cr, r.left, r.top, r.getWidth(), r.getHeight());
}

}  // namespace

// Each edge is converted by itself, not the width, so rectangles that share a logical edge share
// the device edge too, with no gap or overlap.
CRect CDrawContext::toDeviceRect(const CRect& rect) const {
  return {toDevice(rect.left, scale), toDevice(rect.top, scale), toDevice(rect.right, scale),
          toDevice(rect.bottom, scale)};
}

void CDrawContext::fillRect(const CRect& rect) {
  if (rect.isEmpty() || fillColor.alpha == 0) return;
  ++operations;
  setColor(cr, fillColor);
  const DeviceSpace device(cr);
  addRectangle(cr, toDeviceRect(rect));
  cairo_fill(cr);
}

void CDrawContext::frameRect(const CRect& rect) {
  if (rect.isEmpty() || frameColor.alpha == 0) return;
  ++operations;
  setColor(cr, frameColor);
  // A whole number of device pixels wide, so that the outline stays sharp at 150 % too.
  const double line = std::max(1.0, std::round(scale));
  const DeviceSpace device(cr);
  const CRect d = toDeviceRect(rect);
  // The width counts in the units in force at the stroke, so it is set and stroked within
  // DeviceSpace. A 2-pixel line at left edge 10 is centred on 11 and covers 10 to 12, inside the
  // rectangle.
  cairo_set_line_width(cr, line);
  // Coordinates half a line in put the line exactly on the pixel rows and columns.
  cairo_rectangle(cr, d.left + line / 2.0, d.top + line / 2.0, d.getWidth() - line,
                  d.getHeight() - line);
  cairo_stroke(cr);
}

void CDrawContext::drawLine(CPoint from, CPoint to, double width) {
  ++operations;
  setColor(cr, frameColor);
  cairo_set_line_width(cr, width);
  // At scale 1 the half pixel centres a line on its pixels: a horizontal line of width 1 at y = 4
  // runs at 4.5 and covers 4 to 5.
  cairo_move_to(cr, from.x + 0.5, from.y + 0.5);
  cairo_line_to(cr, to.x + 0.5, to.y + 0.5);
  cairo_stroke(cr);
}

void CDrawContext::fillEllipse(const CRect& rect) {
  if (rect.isEmpty()) return;
  ++operations;
  setColor(cr, fillColor);
  cairo_save(cr);
  cairo_translate(cr, (rect.left + rect.right) / 2.0, (rect.top + rect.bottom) / 2.0);
  // Turns the unit circle into the ellipse: a 20 x 10 rectangle gives radii 10 and 5. The empty
  // check above matters here, as a zero scale would put the cairo context into an error state.
  cairo_scale(cr, rect.getWidth() / 2.0, rect.getHeight() / 2.0);
  cairo_arc(cr, 0.0, 0.0, 1.0, 0.0, 6.283185307179586);
  // The path is not part of the saved state, so it survives the restore and is filled below.
  cairo_restore(cr);
  cairo_fill(cr);
}

void CDrawContext::drawBitmap(const CBitmap& bitmap, const CRect& dest, CPoint source) {
  // Matched by address, not by content; the same bitmap at another place or with a shifted source
  // is still drawn.
  if (&bitmap == prepainted && dest == prepaintedAt && source.x == 0 && source.y == 0) return;
  // The surface is asked for last, so a bitmap that unpacks on first use is not unpacked for an
  // empty destination.
  cairo_surface_t* pixels = bitmap.isEmpty() || dest.isEmpty() ? nullptr : bitmap.getSurface();
  if (pixels == nullptr) return;
  ++operations;
  // Pixels of the image per logical pixel; an image drawn for this density has about the
  // context's scale (a strip's frames are rounded to whole pixels each).
  const double perX = static_cast<double>(bitmap.getPixelWidth()) / bitmap.getWidth();
  const double perY = static_cast<double>(bitmap.getPixelHeight()) / bitmap.getHeight();
  // Leaves room for rounded sizes: at scale 1.5 a 33-pixel side becomes 50, a density of 1.515,
  // and still matches. A 100 % image differs by 0.5 and is filtered.
  constexpr double kSameDensity = 0.07;
  cairo_save(cr);
  if (std::fabs(perX - scale) < kSameDensity && std::fabs(perY - scale) < kSameDensity) {
    // One image pixel on one device pixel, at whole-pixel places with no filtering: sharp, and
    // frames of a strip never bleed into each other.
    const DeviceSpace device(cr);
    const CRect d = toDeviceRect(dest);
    addRectangle(cr, d);
    cairo_clip(cr);
    const double sourceX = std::round(source.x * perX);
    const double sourceY = std::round(source.y * perY);
    // Shifts the whole image so that the source point lands on the destination's corner: source
    // row 180 at device row 30 puts the image's top at -150. The clip hides the rest.
    cairo_set_source_surface(cr, pixels, d.left - sourceX, d.top - sourceY);
    // The filter belongs to the pattern just made by cairo_set_source_surface, so it must be set
    // after it.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
  } else {
    // An image of another density (one that is missing for this one): scaled to its logical
    // size, filtered.
    addRectangle(cr, dest);
    cairo_clip(cr);
    // Comes before the scaling because the offsets are logical, not image pixels.
    cairo_translate(cr, dest.left - source.x, dest.top - source.y);
    cairo_scale(cr, 1.0 / perX, 1.0 / perY);
    cairo_set_source_surface(cr, pixels, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
  }
  cairo_restore(cr);
}

void CDrawContext::applyFont() {
  cairo_select_font_face(cr, currentFont.name, CAIRO_FONT_SLANT_NORMAL,
                         currentFont.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, currentFont.size);
}

void CDrawContext::drawString(std::string_view text, const CRect& rect, CHoriTxtAlign align) {
  if (text.empty() || fontColor.alpha == 0) return;
  ++operations;
  // cairo's text calls need a terminating null, which a string_view does not promise.
  const std::string owned(text);
  applyFont();
  // Centred text wider than its rectangle spills over evenly: an advance of 70 in a width of 50
  // starts 10 to the left.
  auto left = [&](double advance) {
    if (align == CHoriTxtAlign::kCenterText) return rect.left + (rect.getWidth() - advance) / 2.0;
    if (align == CHoriTxtAlign::kRightText) return rect.right - advance;
    return static_cast<double>(rect.left);
  };
  setColor(cr, fontColor);
  if (!isUnitScale(cr)) {
    // Placed as at 100 %, drawn at the device's resolution.
    UnitGlyphs line = unitGlyphs(cr, owned, 0.0, 0.0);
    const double x = left(line.advance);
    // Centres the line's height, then goes down to the baseline: height 20, ascent 11 and descent
    // 3 put it 3 + 11 = 14 below the top.
    const double y =
        rect.top + (rect.getHeight() - (line.ascent + line.descent)) / 2.0 + line.ascent;
    // Laid out at the origin first, because the place depends on the advance, then moved as a
    // whole.
    for (cairo_glyph_t& glyph : line.glyphs) {
      glyph.x += x;
      glyph.y += y;
    }
    cairo_show_glyphs(cr, line.glyphs.data(), static_cast<int>(line.glyphs.size()));
    cairo_new_path(cr);
    return;
  }
  cairo_font_extents_t font;
  cairo_font_extents(cr, &font);
  cairo_text_extents_t extents;
  cairo_text_extents(cr, owned.c_str(), &extents);
  const double x = left(extents.x_advance);
  const double y = rect.top + (rect.getHeight() - (font.ascent + font.descent)) / 2.0 + font.ascent;
  cairo_move_to(cr, x, y);
  cairo_show_text(cr, owned.c_str());
  // Showing text leaves a current point, from which the arc of a later fillEllipse would draw a
  // joining line.
  cairo_new_path(cr);
}

// Runs each font through drawString on a scratch image at the given scale, so the font work is
// done under the same kind of matrix as real drawing.
void CDrawContext::prepareFonts(std::span<const CFontDesc> fonts, double scale) {
  std::string printable;
  for (char c = ' '; c <= '~'; ++c) printable += c;
  cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 16, 16);
  cairo_t* cr = cairo_create(scratch);
  cairo_scale(cr, scale, scale);
  {
    CDrawContext context(cr, scale);
    // drawString returns early at zero alpha, so the colour is set before the loop.
    context.setFontColor(kBlackCColor);
    for (const CFontDesc& font : fonts) {
      context.setFont(font);
      context.drawString(printable, {0, 0, 8, 8});
    }
  }
  cairo_destroy(cr);
  cairo_surface_destroy(scratch);
}

// Chooses between the two measurements as drawString does, so the width agrees with how the text
// is placed.
double CDrawContext::getStringWidth(std::string_view text) {
  const std::string owned(text);
  applyFont();
  if (!isUnitScale(cr)) return unitGlyphs(cr, owned, 0.0, 0.0).advance;
  cairo_text_extents_t extents;
  cairo_text_extents(cr, owned.c_str(), &extents);
  return extents.x_advance;
}

void CDrawContext::saveClip(const CRect& rect) {
  // Saved before clipping, so that restore() takes the clip away again.
  cairo_save(cr);
  const DeviceSpace device(cr);
  addRectangle(cr, toDeviceRect(rect));
  cairo_clip(cr);
}

// Pops one cairo state, so each call must match an earlier saveClip, the innermost first.
void CDrawContext::restore() { cairo_restore(cr); }

}  // namespace ombrexa
