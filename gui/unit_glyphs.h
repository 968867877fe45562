// Text laid out as at 100 % and drawn at any density. A font's hinted advances are whole
// device pixels, so the same line set at 24 device pixels is not twice as wide as at 12: a
// caption would end a pixel or two away from where it ends at 100 %. Laying the glyphs out
// with the metrics of the font at one device pixel per logical pixel, and drawing them through
// the scaled context, keeps every letter where it is at 100 % and sharp at the device's
// resolution. The editor's drawing and the artwork generator both set text this way.
#pragma once

#include <cairo.h>

#include <string>
#include <string_view>
#include <vector>

namespace ombrexa {

struct UnitGlyphs {
  std::vector<cairo_glyph_t> glyphs;  // in the context's user space
  double advance = 0.0;
  double ascent = 0.0;
  double descent = 0.0;
};

// True when cr draws one device pixel per user pixel (translations only): text needs no help.
inline bool isUnitScale(cairo_t* cr) {
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  return m.xx == 1.0 && m.yy == 1.0 && m.xy == 0.0 && m.yx == 0.0;
}

// The glyphs of text in cr's current font face and size, starting at x, y (the baseline) in
// user space, with the font's metrics at unit scale.
inline UnitGlyphs unitGlyphs(cairo_t* cr, std::string_view text, double x, double y) {
  UnitGlyphs out;
  cairo_matrix_t fontMatrix;
  cairo_get_font_matrix(cr, &fontMatrix);
  cairo_matrix_t unit;
  cairo_matrix_init_identity(&unit);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_surface_get_font_options(cairo_get_target(cr), options);
  cairo_font_options_t* own = cairo_font_options_create();
  cairo_get_font_options(cr, own);
  cairo_font_options_merge(options, own);
  cairo_font_options_destroy(own);
  cairo_scaled_font_t* font =
      cairo_scaled_font_create(cairo_get_font_face(cr), &fontMatrix, &unit, options);
  cairo_font_options_destroy(options);

  cairo_font_extents_t extents;
  cairo_scaled_font_extents(font, &extents);
  out.ascent = extents.ascent;
  out.descent = extents.descent;
  const std::string owned(text);
  cairo_glyph_t* glyphs = nullptr;
  int count = 0;
  if (cairo_scaled_font_text_to_glyphs(font, x, y, owned.c_str(), static_cast<int>(owned.size()),
                                       &glyphs, &count, nullptr, nullptr,
                                       nullptr) == CAIRO_STATUS_SUCCESS) {
    out.glyphs.assign(glyphs, glyphs + count);
    cairo_text_extents_t size;
    cairo_scaled_font_glyph_extents(font, glyphs, count, &size);
    out.advance = size.x_advance;
  }
  cairo_glyph_free(glyphs);
  cairo_scaled_font_destroy(font);
  return out;
}

}  // namespace ombrexa
