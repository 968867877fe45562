#include "tools/artwork/icon.h"

#include <cairo-svg.h>

#include <cmath>
#include <cstdio>

#include "tools/artwork/paint.h"

namespace ombrexa::artwork {

namespace {

// The wave of the editor's logo button, a sine that morphs into a saw over three cycles, across
// the middle of a square of side `size`.
void traceMorphingWave(cairo_t* cr, double size) {
  const double left = size * 0.16;
  const double width = size * 0.68;
  const double middle = size * 0.53;
  const double height = size * 0.20;
  constexpr int kPoints = 120;
  for (int i = 0; i <= kPoints; ++i) {
    const double t = i / static_cast<double>(kPoints);
    const double phase = std::fmod(t * 3.0, 1.0);
    const double sine = std::sin(2 * M_PI * phase);
    const double saw = 1.0 - 2.0 * phase;
    const double y = sine * (1 - t) + saw * t;
    if (i == 0) {
      cairo_move_to(cr, left, middle - height * y);
    } else {
      cairo_line_to(cr, left + t * width, middle - height * y);
    }
  }
}

}  // namespace

void drawIcon(cairo_t* cr, double size) {
  // Strokes stay at least a pixel wide in the smallest sizes.
  const double line = std::fmax(1.0, size / 24.0);
  const double border = std::fmax(1.0, size / 48.0);
  const double radius = size * 0.18;
  roundedRect(cr, border / 2, border / 2, size - border, size - border, radius);
  cairo_pattern_t* panel = cairo_pattern_create_linear(0, 0, 0, size);
  cairo_pattern_add_color_stop_rgb(panel, 0, kPanelTop.r, kPanelTop.g, kPanelTop.b);
  cairo_pattern_add_color_stop_rgb(panel, 1, kPanelBottom.r, kPanelBottom.g, kPanelBottom.b);
  cairo_set_source(cr, panel);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(panel);
  setColour(cr, kAmberDeep);
  cairo_set_line_width(cr, border);
  cairo_stroke(cr);

  // A soft glow under the wave, then the wave in amber light.
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  traceMorphingWave(cr, size);
  setColour(cr, kAmber, 0.25);
  cairo_set_line_width(cr, line * 3.2);
  cairo_stroke(cr);
  traceMorphingWave(cr, size);
  setColour(cr, kAmber);
  cairo_set_line_width(cr, line * 1.4);
  cairo_stroke(cr);

  // Oscillator 2's cool accent: a short bar under the wave, as the pages mark their titles.
  roundedRect(cr, size * 0.36, size * 0.80, size * 0.28, line * 1.2, line * 0.6);
  setColour(cr, kCyan, 0.9);
  cairo_fill(cr);
}

cairo_surface_t* drawIconImage(int size) {
  cairo_surface_t* surface = newSurface(size, size);
  cairo_t* cr = cairo_create(surface);
  drawIcon(cr, size);
  cairo_destroy(cr);
  return surface;
}

bool writeIconSvg(const std::string& path, double size) {
  cairo_surface_t* surface = cairo_svg_surface_create(path.c_str(), size, size);
  cairo_t* cr = cairo_create(surface);
  drawIcon(cr, size);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  const bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  if (!ok) std::fprintf(stderr, "ombrexa-artwork: cannot write %s\n", path.c_str());
  return ok;
}

}  // namespace ombrexa::artwork
