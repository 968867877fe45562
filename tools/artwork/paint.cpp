/*
 * Basic drawing tools for the artwork: colours, rounded boxes, letter-spaced text, grain and new
 * surfaces. Text goes through two matching steps: textWidth adds up the glyph advances, and
 * drawText uses that width to align the line before it shows the same glyphs with the same
 * advances. Both put the context's font back afterwards, while setColour and roundedRect leave
 * their colour or path on it for the caller to use. addGrain works on the pixels themselves and
 * ignores any transformation.
 */
#include "tools/artwork/paint.h"

#include <cmath>
#include <string>

#include "gui/unit_glyphs.h"

namespace ombrexa::artwork {

Rgb accentOfPage(std::int32_t page) { return page == 1 ? kCyan : kAmber; }

void setColour(cairo_t* cr, Rgb c, double alpha) {
  cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}

// t = 0 gives a and t = 1 gives b; t is not limited to that range.
Rgb mix(Rgb a, Rgb b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double radius) {
  // Limits the radius to half the shorter side, so opposite corners never overlap: a 20 by 6 box
  // with radius 5 gets 3.
  const double r = std::fmin(radius, std::fmin(w, h) / 2.0);
  constexpr double kQuarter = M_PI / 2.0;
  // Without this, the first arc would be joined by a line to a point left over from earlier
  // drawing, such as text.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -kQuarter, 0.0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0.0, kQuarter);
  cairo_arc(cr, x + r, y + h - r, r, kQuarter, 2.0 * kQuarter);
  cairo_arc(cr, x + r, y + r, r, 2.0 * kQuarter, 3.0 * kQuarter);
  cairo_close_path(cr);
}

namespace {

void selectFont(cairo_t* cr, double size, bool bold) {
  cairo_select_font_face(cr, "Liberation Sans", CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
}

// The UTF-8 sequence that starts at text[at].
std::string glyphAt(std::string_view text, std::size_t& at) {
  // The lead byte tells the length, tested from the largest down: 0xC2 gives two bytes. `at` must
  // be inside the text on entry.
  std::size_t length = 1;
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead >= 0xF0) {
    length = 4;
  } else if (lead >= 0xE0) {
    length = 3;
  } else if (lead >= 0xC0) {
    length = 2;
  }
  std::string glyph(text.substr(at, length));
  at += length;
  return glyph;
}

// At a density above 100 % the text is laid out with the font's metrics at 100 %
// (gui/unit_glyphs.h), so that every letter stands where it stands in the 100 % image.
double advance(cairo_t* cr, const std::string& glyph) {
  if (!isUnitScale(cr)) return unitGlyphs(cr, glyph, 0.0, 0.0).advance;
  cairo_text_extents_t extents;
  cairo_text_extents(cr, glyph.c_str(), &extents);
  return extents.x_advance;
}

void showText(cairo_t* cr, const std::string& text, double x, double y) {
  if (!isUnitScale(cr)) {
    const UnitGlyphs line = unitGlyphs(cr, text, x, y);
    cairo_show_glyphs(cr, line.glyphs.data(), static_cast<int>(line.glyphs.size()));
    return;
  }
  cairo_move_to(cr, x, y);
  cairo_show_text(cr, text.c_str());
}

}  // namespace

double textWidth(cairo_t* cr, std::string_view text, double size, bool bold, double spacing) {
  cairo_save(cr);
  selectFont(cr, size, bold);
  double width = 0.0;
  if (spacing == 0.0) {
    width = advance(cr, std::string(text));
  } else {
    // Three glyphs of advance 6 with spacing 1.6 give 22.8, less the last gap 21.2. Empty text
    // skips the subtraction and stays 0.
    for (std::size_t at = 0; at < text.size();) width += advance(cr, glyphAt(text, at)) + spacing;
    if (!text.empty()) width -= spacing;
  }
  cairo_restore(cr);
  return width;
}

double drawText(cairo_t* cr, std::string_view text, double x, double y, double size, bool bold,
                Align align, double spacing) {
  const double width = textWidth(cr, text, size, bold, spacing);
  double left = x;
  if (align == Align::centre) left = x - width / 2.0;
  if (align == Align::right) left = x - width;
  cairo_save(cr);
  selectFont(cr, size, bold);
  // Must branch as textWidth does, or the aligned text would not match its measured width.
  if (spacing == 0.0) {
    showText(cr, std::string(text), left, y);
  } else {
    double at = left;
    for (std::size_t i = 0; i < text.size();) {
      const std::string glyph = glyphAt(text, i);
      showText(cr, glyph, at, y);
      at += advance(cr, glyph) + spacing;
    }
  }
  cairo_restore(cr);
  return width;
}

void addGrain(cairo_surface_t* surface, std::uint32_t seed, int amplitude) {
  // Finishes pending drawing before the pixels are touched; marking the surface dirty at the end
  // tells cairo they changed.
  cairo_surface_flush(surface);
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  std::uint32_t state = seed;
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
    for (int x = 0; x < width; ++x) {
      // Stepped for skipped pixels too, so the noise depends only on the seed and the pixel's
      // position.
      state = state * 1664525u + 1013904223u;
      // Amplitude 3 gives a remainder of 0 to 6, so a delta of -3 to 3.
      const int delta =
          static_cast<int>((state >> 24) % static_cast<std::uint32_t>(2 * amplitude + 1)) -
          amplitude;
      const std::uint32_t argb = row[x];
      const std::uint32_t a = argb >> 24;
      if (a != 255) continue;  // grain only on opaque panel, never on transparent areas
      std::uint32_t out = a << 24;
      // All three channels get the same delta, which changes brightness and not tint, apart from
      // clamping.
      for (int shift = 16; shift >= 0; shift -= 8) {
        int c = static_cast<int>((argb >> shift) & 0xFF) + delta;
        c = c < 0 ? 0 : (c > 255 ? 255 : c);
        out |= static_cast<std::uint32_t>(c) << shift;
      }
      row[x] = out;
    }
  }
  cairo_surface_mark_dirty(surface);
}

cairo_surface_t* newSurface(int width, int height) {
  // Cairo clears the new surface to transparent; the caller owns it.
  return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
}

}  // namespace ombrexa::artwork
