#include "gui/draw_context.h"

#include <cairo.h>

#include <string>

namespace ombrexa {

namespace {

void setColor(cairo_t* cr, CColor c) {
  cairo_set_source_rgba(cr, c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0);
}

}  // namespace

void CDrawContext::fillRect(const CRect& rect) {
  if (rect.isEmpty() || fillColor.alpha == 0) return;
  ++operations;
  setColor(cr, fillColor);
  cairo_rectangle(cr, rect.left, rect.top, rect.getWidth(), rect.getHeight());
  cairo_fill(cr);
}

void CDrawContext::frameRect(const CRect& rect) {
  if (rect.isEmpty() || frameColor.alpha == 0) return;
  ++operations;
  setColor(cr, frameColor);
  cairo_set_line_width(cr, 1.0);
  // Half-pixel coordinates put the one-pixel line exactly on the pixel row and column.
  cairo_rectangle(cr, rect.left + 0.5, rect.top + 0.5, rect.getWidth() - 1.0,
                  rect.getHeight() - 1.0);
  cairo_stroke(cr);
}

void CDrawContext::drawLine(CPoint from, CPoint to, double width) {
  ++operations;
  setColor(cr, frameColor);
  cairo_set_line_width(cr, width);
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
  cairo_scale(cr, rect.getWidth() / 2.0, rect.getHeight() / 2.0);
  cairo_arc(cr, 0.0, 0.0, 1.0, 0.0, 6.283185307179586);
  cairo_restore(cr);
  cairo_fill(cr);
}

void CDrawContext::drawBitmap(const CBitmap& bitmap, const CRect& dest, CPoint source) {
  if (bitmap.isEmpty() || dest.isEmpty()) return;
  ++operations;
  cairo_save(cr);
  cairo_rectangle(cr, dest.left, dest.top, dest.getWidth(), dest.getHeight());
  cairo_clip(cr);
  cairo_set_source_surface(cr, bitmap.getSurface(), dest.left - source.x, dest.top - source.y);
  // Whole-pixel placement with no filtering: frames of a strip never bleed into each other.
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_paint(cr);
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
  const std::string owned(text);
  applyFont();
  cairo_font_extents_t font;
  cairo_font_extents(cr, &font);
  cairo_text_extents_t extents;
  cairo_text_extents(cr, owned.c_str(), &extents);
  double x = rect.left;
  if (align == CHoriTxtAlign::kCenterText) {
    x = rect.left + (rect.getWidth() - extents.x_advance) / 2.0;
  } else if (align == CHoriTxtAlign::kRightText) {
    x = rect.right - extents.x_advance;
  }
  const double y = rect.top + (rect.getHeight() - (font.ascent + font.descent)) / 2.0 + font.ascent;
  setColor(cr, fontColor);
  cairo_move_to(cr, x, y);
  cairo_show_text(cr, owned.c_str());
  cairo_new_path(cr);
}

double CDrawContext::getStringWidth(std::string_view text) {
  const std::string owned(text);
  applyFont();
  cairo_text_extents_t extents;
  cairo_text_extents(cr, owned.c_str(), &extents);
  return extents.x_advance;
}

void CDrawContext::saveClip(const CRect& rect) {
  cairo_save(cr);
  cairo_rectangle(cr, rect.left, rect.top, rect.getWidth(), rect.getHeight());
  cairo_clip(cr);
}

void CDrawContext::restore() { cairo_restore(cr); }

}  // namespace ombrexa
