// The control images: knob film strip, lamps, buttons, arrows, tubes, logo, hazard switch,
// slider parts and the wave symbols. Frames are stacked top to bottom, frame 0 first.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "editor/layout.h"
#include "gui/scale.h"
#include "tools/artwork/artwork.h"
#include "tools/artwork/paint.h"

namespace ombrexa::artwork {

namespace {

// The density the images are drawn for now (drawImage sets it): every drawing works in the
// 100 % coordinates of the layout, scaled onto the device pixels of the density.
std::int32_t density = 0;

double scale() { return kUiScales[static_cast<std::size_t>(density)]; }

constexpr double kKnobStart = 0.75 * M_PI;  // same sweep as the scale printed behind the knob
constexpr double kKnobSweep = 1.5 * M_PI;

constexpr Rgb kGreen = {0.45, 0.95, 0.38};
constexpr Rgb kWarmWhite = {1.0, 0.93, 0.80};
constexpr Rgb kCream = {0.96, 0.93, 0.87};
constexpr Rgb kHazard = {1.0, 0.80, 0.10};

void linearFill(cairo_t* cr, double y0, double y1, Rgb top, Rgb bottom, bool preserve = false) {
  cairo_pattern_t* pattern = cairo_pattern_create_linear(0, y0, 0, y1);
  cairo_pattern_add_color_stop_rgb(pattern, 0, top.r, top.g, top.b);
  cairo_pattern_add_color_stop_rgb(pattern, 1, bottom.r, bottom.g, bottom.b);
  cairo_set_source(cr, pattern);
  if (preserve) {
    cairo_fill_preserve(cr);
  } else {
    cairo_fill(cr);
  }
  cairo_pattern_destroy(pattern);
}

// Runs draw once per frame with the origin moved to the frame's top left and drawing clipped
// to it.
template <typename Draw>
cairo_surface_t* strip(std::int32_t id, Draw draw) {
  const layout::ImageInfo& info = *layout::findImage(id);
  // Every frame gets whole device pixels (toDeviceStrip); its drawing is stretched onto them,
  // by at most half a pixel's worth on each axis.
  const std::int32_t width = toDevice(info.width, scale());
  const std::int32_t frameHeight = toDeviceStrip(info.height, info.frames, scale()) / info.frames;
  cairo_surface_t* surface = newSurface(width, frameHeight * info.frames);
  cairo_t* cr = cairo_create(surface);
  for (std::int32_t frame = 0; frame < info.frames; ++frame) {
    cairo_save(cr);
    cairo_translate(cr, 0, frame * frameHeight);
    cairo_rectangle(cr, 0, 0, width, frameHeight);
    cairo_clip(cr);
    cairo_scale(cr, static_cast<double>(width) / info.width,
                static_cast<double>(frameHeight) / info.frameHeight());
    draw(cr, frame, static_cast<double>(info.width), static_cast<double>(info.frameHeight()));
    cairo_restore(cr);
  }
  cairo_destroy(cr);
  return surface;
}

// --- knob ------------------------------------------------------------------------------------

void drawKnob(cairo_t* cr, std::int32_t frame, double w, double h) {
  const double cx = w / 2.0;
  const double cy = h / 2.0;
  const double angle = kKnobStart + kKnobSweep * frame / (layout::kKnobFrames - 1.0);

  cairo_pattern_t* shadow = cairo_pattern_create_radial(cx, cy + 2.5, 12, cx, cy + 2.5, 23);
  cairo_pattern_add_color_stop_rgba(shadow, 0, 0, 0, 0, 0.55);
  cairo_pattern_add_color_stop_rgba(shadow, 1, 0, 0, 0, 0);
  cairo_arc(cr, cx, cy + 2.5, 23, 0, 2 * M_PI);
  cairo_set_source(cr, shadow);
  cairo_fill(cr);
  cairo_pattern_destroy(shadow);

  // The value ring: a dark track over the whole sweep, lit from the minimum to the pointer.
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_line_width(cr, 3.0);
  cairo_arc(cr, cx, cy, 23.0, kKnobStart, kKnobStart + kKnobSweep);
  cairo_set_source_rgb(cr, 0.05, 0.048, 0.052);
  cairo_stroke(cr);
  if (frame > 0) {
    cairo_arc(cr, cx, cy, 23.0, kKnobStart, angle);
    setColour(cr, kAmber);
    cairo_stroke(cr);
  }

  // Skirt with knurling that turns with the knob, so motion is visible at a glance too.
  cairo_arc(cr, cx, cy, 19.0, 0, 2 * M_PI);
  linearFill(cr, cy - 19, cy + 19, {0.33, 0.32, 0.34}, {0.09, 0.088, 0.095}, true);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.8);
  cairo_set_line_width(cr, 1.0);
  cairo_stroke(cr);
  for (int i = 0; i < 30; ++i) {
    const double a = angle + 2 * M_PI * i / 30.0;
    cairo_move_to(cr, cx + 16.2 * std::cos(a), cy + 16.2 * std::sin(a));
    cairo_line_to(cr, cx + 18.4 * std::cos(a), cy + 18.4 * std::sin(a));
  }
  cairo_set_source_rgba(cr, 0, 0, 0, 0.45);
  cairo_set_line_width(cr, 0.9);
  cairo_stroke(cr);

  cairo_arc(cr, cx, cy, 15.0, 0, 2 * M_PI);
  linearFill(cr, cy - 15, cy + 15, {0.40, 0.39, 0.41}, {0.17, 0.165, 0.175}, true);
  cairo_pattern_t* rim = cairo_pattern_create_linear(0, cy - 15, 0, cy + 15);
  cairo_pattern_add_color_stop_rgba(rim, 0, 1, 1, 1, 0.35);
  cairo_pattern_add_color_stop_rgba(rim, 0.5, 1, 1, 1, 0.0);
  cairo_pattern_add_color_stop_rgba(rim, 1, 0, 0, 0, 0.4);
  cairo_set_source(cr, rim);
  cairo_set_line_width(cr, 1.0);
  cairo_stroke(cr);
  cairo_pattern_destroy(rim);

  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_move_to(cr, cx + 4.0 * std::cos(angle), cy + 4.0 * std::sin(angle));
  cairo_line_to(cr, cx + 17.5 * std::cos(angle), cy + 17.5 * std::sin(angle));
  cairo_set_source_rgba(cr, 0, 0, 0, 0.5);
  cairo_set_line_width(cr, 4.2);
  cairo_stroke_preserve(cr);
  setColour(cr, kCream);
  cairo_set_line_width(cr, 2.6);
  cairo_stroke(cr);
}

// --- lamps -----------------------------------------------------------------------------------

void drawBezel(cairo_t* cr, double w, double h, double radius) {
  roundedRect(cr, 1.5, 1.5, w - 3, h - 3, radius);
  linearFill(cr, 1, h - 1, {0.27, 0.265, 0.28}, {0.075, 0.072, 0.08}, true);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.9);
  cairo_set_line_width(cr, 1.0);
  cairo_stroke(cr);
}

// A lens lit from behind: off it is dark glass with a hint of its colour; on it glows.
void drawLens(cairo_t* cr, double x, double y, double w, double h, double radius, Rgb colour,
              bool on) {
  roundedRect(cr, x, y, w, h, radius);
  if (on) {
    cairo_pattern_t* glow =
        cairo_pattern_create_radial(x + w / 2, y + h / 2, 1, x + w / 2, y + h / 2, w / 2);
    const Rgb core = mix(colour, {1, 1, 1}, 0.55);
    cairo_pattern_add_color_stop_rgb(glow, 0, core.r, core.g, core.b);
    cairo_pattern_add_color_stop_rgb(glow, 1, colour.r, colour.g, colour.b);
    cairo_set_source(cr, glow);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(glow);
    setColour(cr, mix(colour, {1, 1, 1}, 0.3), 0.9);
  } else {
    const Rgb dark = mix(colour, {0.02, 0.02, 0.02}, 0.82);
    linearFill(cr, y, y + h, mix(dark, {0.3, 0.3, 0.3}, 0.15), dark, true);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.9);
  }
  cairo_set_line_width(cr, 1.0);
  cairo_stroke(cr);
  // Glass sheen over the upper half.
  roundedRect(cr, x + 2, y + 1.5, w - 4, h * 0.42, radius * 0.7);
  cairo_set_source_rgba(cr, 1, 1, 1, on ? 0.28 : 0.07);
  cairo_fill(cr);
}

cairo_surface_t* lampSwitch(std::int32_t id, Rgb colour) {
  return strip(id, [colour](cairo_t* cr, std::int32_t frame, double w, double h) {
    const bool small = w < 50;
    const double inset = small ? 5 : 7;
    drawBezel(cr, w, h, small ? 4 : 6);
    drawLens(cr, inset, inset, w - 2 * inset, h - 2 * inset, small ? 2 : 3, colour, frame == 1);
  });
}

// The page lamp shows which oscillator page is up: "1" lit in its amber, or "2" in its cyan.
cairo_surface_t* pageLamp() {
  return strip(218, [](cairo_t* cr, std::int32_t frame, double w, double h) {
    drawBezel(cr, w, h, 6);
    const double lensW = (w - 14 - 4) / 2;
    for (int side = 0; side < 2; ++side) {
      const bool lit = side == frame;
      const double x = 7 + side * (lensW + 4);
      drawLens(cr, x, 7, lensW, h - 14, 3, accentOfPage(side), lit);
      cairo_set_source_rgba(cr, 0, 0, 0, lit ? 0.85 : 0.0);
      if (!lit) setColour(cr, accentOfPage(side), 0.35);
      drawText(cr, side == 0 ? "1" : "2", x + lensW / 2, h / 2 + 5, 14, true, Align::centre);
    }
  });
}

cairo_surface_t* hazardSwitch() {
  return strip(225, [](cairo_t* cr, std::int32_t frame, double w, double h) {
    const bool on = frame == 1;
    drawBezel(cr, w, h, 6);
    // Yellow and black stripes round the lens, as on a guarded switch.
    cairo_save(cr);
    roundedRect(cr, 4, 4, w - 8, h - 8, 4);
    cairo_clip(cr);
    cairo_set_source_rgb(cr, 0.05, 0.05, 0.05);
    cairo_paint(cr);
    for (int i = -4; i < 16; ++i) {
      const double x = i * 8.0;
      cairo_move_to(cr, x, h);
      cairo_line_to(cr, x + 4, h);
      cairo_line_to(cr, x + 4 + h, 0);
      cairo_line_to(cr, x + h, 0);
      cairo_close_path(cr);
    }
    setColour(cr, on ? kHazard : mix(kHazard, {0, 0, 0}, 0.45));
    cairo_fill(cr);
    cairo_restore(cr);

    drawLens(cr, 12, 8, w - 24, h - 16, 3, kHazard, on);
    // The warning triangle with its exclamation mark.
    const double cx = w / 2;
    cairo_move_to(cr, cx, 10.5);
    cairo_line_to(cr, cx + 9, h - 10.5);
    cairo_line_to(cr, cx - 9, h - 10.5);
    cairo_close_path(cr);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_source_rgba(cr, 0, 0, 0, on ? 0.9 : 0.6);
    cairo_set_line_width(cr, 1.6);
    cairo_stroke(cr);
    cairo_move_to(cr, cx, 15.5);
    cairo_line_to(cr, cx, h - 16);
    cairo_set_line_width(cr, 1.6);
    cairo_stroke(cr);
    cairo_arc(cr, cx, h - 13.2, 0.9, 0, 2 * M_PI);
    cairo_fill(cr);
  });
}

// --- push buttons ----------------------------------------------------------------------------

// A cap that sinks by a pixel and darkens while pressed.
void drawCap(cairo_t* cr, double w, double h, double radius, bool pressed) {
  roundedRect(cr, 0.5, 0.5, w - 1, h - 1, radius + 1);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.85);
  cairo_fill(cr);
  const double dy = pressed ? 1.0 : 0.0;
  roundedRect(cr, 1.5, 1.5 + dy, w - 3, h - 3.5, radius);
  if (pressed) {
    linearFill(cr, 1, h - 1, {0.16, 0.155, 0.165}, {0.24, 0.235, 0.245}, true);
  } else {
    linearFill(cr, 1, h - 1, {0.42, 0.41, 0.43}, {0.20, 0.195, 0.21}, true);
  }
  cairo_set_source_rgba(cr, 1, 1, 1, pressed ? 0.05 : 0.18);
  cairo_set_line_width(cr, 1.0);
  cairo_stroke(cr);
}

Rgb glyphColour(bool pressed) { return pressed ? kAmber : kCream; }

cairo_surface_t* arrowButton(std::int32_t id) {
  return strip(id, [id](cairo_t* cr, std::int32_t frame, double w, double h) {
    const bool pressed = frame == 1;
    drawCap(cr, w, h, 2.5, pressed);
    const double cx = w / 2;
    const double cy = h / 2 - 0.5 + (pressed ? 1 : 0);
    constexpr double kHalf = 4.5;
    switch (id) {
      case 219:
        cairo_move_to(cr, cx, cy - 3.5);
        cairo_line_to(cr, cx + kHalf, cy + 2.5);
        cairo_line_to(cr, cx - kHalf, cy + 2.5);
        break;
      case 220:
        cairo_move_to(cr, cx, cy + 3.5);
        cairo_line_to(cr, cx + kHalf, cy - 2.5);
        cairo_line_to(cr, cx - kHalf, cy - 2.5);
        break;
      case 221:
        cairo_move_to(cr, cx - 3.5, cy);
        cairo_line_to(cr, cx + 2.5, cy - kHalf);
        cairo_line_to(cr, cx + 2.5, cy + kHalf);
        break;
      default:
        cairo_move_to(cr, cx + 3.5, cy);
        cairo_line_to(cr, cx - 2.5, cy - kHalf);
        cairo_line_to(cr, cx - 2.5, cy + kHalf);
        break;
    }
    cairo_close_path(cr);
    setColour(cr, glyphColour(pressed));
    cairo_fill(cr);
  });
}

// A die showing five: random steps.
cairo_surface_t* randomStepsButton() {
  return strip(213, [](cairo_t* cr, std::int32_t frame, double w, double h) {
    const bool pressed = frame == 1;
    drawCap(cr, w, h, 3, pressed);
    const double cx = w / 2;
    const double cy = h / 2 - 0.5 + (pressed ? 1 : 0);
    roundedRect(cr, cx - 6, cy - 6, 12, 12, 2.5);
    setColour(cr, glyphColour(pressed));
    cairo_set_line_width(cr, 1.2);
    cairo_stroke(cr);
    const double pips[5][2] = {{-3, -3}, {3, -3}, {0, 0}, {-3, 3}, {3, 3}};
    for (const auto& pip : pips) {
      cairo_arc(cr, cx + pip[0], cy + pip[1], 1.1, 0, 2 * M_PI);
      cairo_fill(cr);
    }
  });
}

cairo_surface_t* copyButton(std::int32_t id) {
  return strip(id, [id](cairo_t* cr, std::int32_t frame, double w, double h) {
    const bool pressed = frame == 1;
    drawCap(cr, w, h, 5, pressed);
    const double cy = h / 2 + (pressed ? 1 : 0);
    const char* from = id == 223 ? "1" : "2";
    const char* to = id == 223 ? "2" : "1";
    setColour(cr, glyphColour(pressed));
    drawText(cr, from, w / 2 - 15, cy + 5, 14, true, Align::centre);
    drawText(cr, to, w / 2 + 15, cy + 5, 14, true, Align::centre);
    cairo_move_to(cr, w / 2 - 7, cy);
    cairo_line_to(cr, w / 2 + 4, cy);
    cairo_set_line_width(cr, 1.8);
    cairo_stroke(cr);
    cairo_move_to(cr, w / 2 + 8, cy);
    cairo_line_to(cr, w / 2 + 2, cy - 4);
    cairo_line_to(cr, w / 2 + 2, cy + 4);
    cairo_close_path(cr);
    cairo_fill(cr);
  });
}

// The maker's badge doubles as the randomize-all button; pressed, it lights up.
cairo_surface_t* logoButton() {
  return strip(226, [](cairo_t* cr, std::int32_t frame, double w, double h) {
    const bool pressed = frame == 1;
    roundedRect(cr, 0.5, 0.5, w - 1, h - 1, 7);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.85);
    cairo_fill(cr);
    roundedRect(cr, 2, 2, w - 4, h - 4, 5.5);
    if (pressed) {
      linearFill(cr, 2, h - 2, mix(kAmber, {1, 1, 1}, 0.25), kAmberDeep, true);
    } else {
      linearFill(cr, 2, h - 2, {0.22, 0.215, 0.225}, {0.10, 0.098, 0.105}, true);
    }
    setColour(cr, kAmber, pressed ? 1.0 : 0.8);
    cairo_set_line_width(cr, 1.2);
    cairo_stroke(cr);
    const Rgb ink = pressed ? Rgb{0.08, 0.04, 0.0} : kLabel;
    setColour(cr, ink);
    drawText(cr, "OMBREXA", w / 2, 18, 10, true, Align::centre, 1.2);
    // A wave that morphs from sine into saw: the instrument's idea in one line.
    cairo_move_to(cr, 10, 28);
    for (int i = 0; i <= 50; ++i) {
      const double t = i / 50.0;
      const double phase = std::fmod(t * 3.0, 1.0);
      const double sine = std::sin(2 * M_PI * phase);
      const double saw = 1.0 - 2.0 * phase;
      const double y = sine * (1 - t) + saw * t;
      cairo_line_to(cr, 10 + t * (w - 20), 29 - 5 * y);
    }
    setColour(cr, pressed ? ink : kAmber);
    cairo_set_line_width(cr, 1.4);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
  });
}

// --- tubes -----------------------------------------------------------------------------------

// A page background, drawn once per run and shared by the opaque images that stand on it.
cairo_surface_t* pageSurface(std::int32_t page) {
  static cairo_surface_t* pages[kUiScaleCount][layout::kPageCount] = {};
  cairo_surface_t*& made = pages[density][page];
  if (made == nullptr) {
    const std::int32_t width = toDevice(layout::kWindowWidth, scale());
    const std::int32_t height = toDevice(layout::kWindowHeight, scale());
    made = newSurface(width, height);
    cairo_t* cr = cairo_create(made);
    cairo_scale(cr, static_cast<double>(width) / layout::kWindowWidth,
                static_cast<double>(height) / layout::kWindowHeight);
    drawPage(cr, page);
    cairo_destroy(cr);
  }
  return made;
}

// A glass tube whose digit glows like a filament when pressed. The tubes are opaque, so each
// frame starts from the piece of its page that it covers.
cairo_surface_t* tubeButton(std::int32_t id) {
  const std::int32_t page = id == 227 ? 0 : 1;
  const layout::Control* control = layout::findControl(id == 227 ? 90 : 91);
  return strip(id, [page, control, id](cairo_t* cr, std::int32_t frame, double w, double h) {
    const bool on = frame == 1;
    // The page's pixels under the tube, device pixel on device pixel: the user space here is
    // the frame's, scaled onto the frame's device pixels, which start at the tube's place.
    cairo_matrix_t toFrame;
    cairo_get_matrix(cr, &toFrame);
    cairo_set_source_surface(cr, pageSurface(page), 0, 0);
    cairo_matrix_t toPage;
    cairo_matrix_init(&toPage, toFrame.xx, 0, 0, toFrame.yy, toDevice(control->rect.left, scale()),
                      toDevice(control->rect.top, scale()));
    cairo_pattern_set_matrix(cairo_get_source(cr), &toPage);
    cairo_paint(cr);

    const double left = 7;
    const double right = w - 7;
    const double radius = (right - left) / 2;
    const double bottom = h - 16;
    auto envelope = [&] {
      cairo_new_path(cr);
      cairo_arc(cr, left + radius, 4 + radius, radius, M_PI, 2 * M_PI);
      cairo_line_to(cr, right, bottom);
      cairo_line_to(cr, left, bottom);
      cairo_close_path(cr);
    };
    // Socket and pins.
    roundedRect(cr, left - 2, bottom - 3, right - left + 4, h - bottom, 3);
    linearFill(cr, bottom - 3, h, {0.30, 0.29, 0.30}, {0.07, 0.07, 0.075});
    // The glass, dark inside, warm when lit.
    envelope();
    cairo_pattern_t* glass = cairo_pattern_create_linear(left, 0, right, 0);
    const Rgb inside = on ? Rgb{0.22, 0.09, 0.02} : Rgb{0.06, 0.055, 0.06};
    cairo_pattern_add_color_stop_rgb(glass, 0, inside.r * 0.6, inside.g * 0.6, inside.b * 0.6);
    cairo_pattern_add_color_stop_rgb(glass, 0.5, inside.r, inside.g, inside.b);
    cairo_pattern_add_color_stop_rgb(glass, 1, inside.r * 0.5, inside.g * 0.5, inside.b * 0.5);
    cairo_set_source(cr, glass);
    cairo_fill(cr);
    cairo_pattern_destroy(glass);
    // Anode mesh.
    cairo_save(cr);
    envelope();
    cairo_clip(cr);
    for (double x = left + 3; x < right; x += 3) {
      cairo_move_to(cr, x, 10);
      cairo_line_to(cr, x, bottom);
    }
    cairo_set_source_rgba(cr, 1, 1, 1, on ? 0.08 : 0.05);
    cairo_set_line_width(cr, 0.6);
    cairo_stroke(cr);
    cairo_restore(cr);

    const char* digit = id == 227 ? "1" : "2";
    const double cy = 4 + radius + (bottom - 4 - radius) / 2 + 17;
    if (on) {
      // Glow: the digit stroked wide and faint, then narrower and brighter.
      for (int pass = 0; pass < 4; ++pass) {
        cairo_save(cr);
        cairo_select_font_face(cr, "Liberation Sans", CAIRO_FONT_SLANT_NORMAL,
                               CAIRO_FONT_WEIGHT_BOLD);
        cairo_set_font_size(cr, 50);
        cairo_text_extents_t extents;
        cairo_text_extents(cr, digit, &extents);
        cairo_move_to(cr, w / 2 - extents.x_advance / 2, cy);
        cairo_text_path(cr, digit);
        cairo_set_source_rgba(cr, 1.0, 0.55, 0.15, 0.12 + 0.05 * pass);
        cairo_set_line_width(cr, 10.0 - 2.5 * pass);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_stroke(cr);
        cairo_restore(cr);
      }
      cairo_set_source_rgb(cr, 1.0, 0.80, 0.45);
    } else {
      cairo_set_source_rgb(cr, 0.33, 0.17, 0.08);
    }
    drawText(cr, digit, w / 2, cy, 50, true, Align::centre);

    // Reflections on the glass, then its outline.
    cairo_save(cr);
    envelope();
    cairo_clip(cr);
    cairo_rectangle(cr, left + 4, 8, 4, bottom - 14);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.16);
    cairo_fill(cr);
    cairo_restore(cr);
    envelope();
    cairo_set_source_rgba(cr, 0.8, 0.8, 0.85, 0.45);
    cairo_set_line_width(cr, 1.2);
    cairo_stroke(cr);
  });
}

// --- slider ----------------------------------------------------------------------------------

cairo_surface_t* sliderHandle() {
  return strip(231, [](cairo_t* cr, std::int32_t, double w, double h) {
    roundedRect(cr, 3, 2.5, w - 6, h - 3, 3);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.5);
    cairo_fill(cr);
    roundedRect(cr, 3.5, 1.5, w - 7, h - 4, 3);
    linearFill(cr, 1, h - 2, {0.44, 0.43, 0.45}, {0.14, 0.137, 0.145}, true);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.9);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    for (double y : {6.5, 8.5, 17.5, 19.5}) {
      cairo_move_to(cr, 7, y);
      cairo_line_to(cr, w - 7, y);
    }
    cairo_set_source_rgba(cr, 0, 0, 0, 0.35);
    cairo_stroke(cr);
    cairo_rectangle(cr, 5, h / 2 - 2, w - 10, 2);
    setColour(cr, kCream);
    cairo_fill(cr);
  });
}

// --- wave symbols ----------------------------------------------------------------------------

// One low-frequency-oscillator wave over a cycle, t in [0, 1], answer in [-1, 1].
double waveAt(std::int32_t wave, double t) {
  // A fixed pattern of held levels for the stepped noise.
  constexpr double kNoise[6] = {0.4, -0.8, 0.9, -0.2, 0.6, -0.9};
  switch (wave) {
    case 1: return std::sin(2 * M_PI * t);
    case 2: return -std::sin(2 * M_PI * t);
    case 3: return t < 0.25 ? 4 * t : (t < 0.75 ? 2 - 4 * t : 4 * t - 4);
    case 4: return 2 * t - 1;
    case 5: return 1 - 2 * t;
    case 6: return t < 0.5 ? 1 : -1;
    case 7: return kNoise[std::min(5, static_cast<int>(t * 6))];
    default: return 0;
  }
}

cairo_surface_t* waveSymbols() {
  return strip(251, [](cairo_t* cr, std::int32_t frame, double w, double h) {
    setColour(cr, kLcd);
    cairo_paint(cr);
    const double x0 = 3.5;
    const double x1 = w - 3.5;
    const double mid = h / 2;
    const double amp = 4.5;
    setColour(cr, kLcdInk);
    cairo_set_line_width(cr, 1.3);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    if (frame == 0) {
      // No wave: a flat line with a stroke through it.
      cairo_move_to(cr, x0 + 3, mid);
      cairo_line_to(cr, x1 - 3, mid);
      cairo_stroke(cr);
      cairo_arc(cr, w / 2, mid, 4, 0, 2 * M_PI);
      cairo_move_to(cr, w / 2 + 2.8, mid - 2.8);
      cairo_line_to(cr, w / 2 - 2.8, mid + 2.8);
      cairo_set_line_width(cr, 1.0);
      cairo_stroke(cr);
      return;
    }
    // The discontinuous waves jump straight up and down; the others are sampled finely.
    const bool sharp = frame >= 4;
    const int samples = sharp ? 240 : 60;
    for (int i = 0; i <= samples; ++i) {
      const double t = static_cast<double>(i) / samples;
      const double value = t >= 1.0 && sharp ? waveAt(frame, 0.999999) : waveAt(frame, t);
      const double x = x0 + (x1 - x0) * t;
      const double y = mid - amp * value;
      if (i == 0) {
        cairo_move_to(cr, x, y);
      } else {
        cairo_line_to(cr, x, y);
      }
    }
    cairo_stroke(cr);
  });
}

// Never drawn by the editor (only its frame size counts); the same display cells, numbered.
cairo_surface_t* stepMenuCells() {
  return strip(250, [](cairo_t* cr, std::int32_t frame, double w, double h) {
    setColour(cr, kLcd);
    cairo_paint(cr);
    cairo_rectangle(cr, 0.5, 0.5, w - 1, h - 1);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.4);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    setColour(cr, kLcdInk);
    drawText(cr, std::to_string(frame + 1), w / 2, h / 2 + 3.5, 10, true, Align::centre);
  });
}

cairo_surface_t* pageImage(std::int32_t page) {
  cairo_surface_t* source = pageSurface(page);
  cairo_surface_t* surface =
      newSurface(cairo_image_surface_get_width(source), cairo_image_surface_get_height(source));
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_surface(cr, source, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  return surface;
}

}  // namespace

cairo_surface_t* drawImage(std::int32_t id, std::int32_t imageDensity) {
  if (imageDensity < 0 || imageDensity >= kUiScaleCount) return nullptr;
  density = imageDensity;
  switch (id) {
    case 200: return pageImage(0);
    case 201: return pageImage(1);
    case 202: return pageImage(2);
    case 210: return lampSwitch(id, kGreen);
    case 211:
    case 212:
    case 214:
    case 215:
    case 216: return lampSwitch(id, kAmber);
    case 217: return lampSwitch(id, kWarmWhite);
    case 218: return pageLamp();
    case 213: return randomStepsButton();
    case 219:
    case 220:
    case 221:
    case 222: return arrowButton(id);
    case 223:
    case 224: return copyButton(id);
    case 225: return hazardSwitch();
    case 226: return logoButton();
    case 227:
    case 228: return tubeButton(id);
    case 230:  // cleared to transparent: the page shows through
      return newSurface(toDevice(1, scale()), toDevice(146, scale()));
    case 231: return sliderHandle();
    case 240: return strip(id, drawKnob);
    case 250: return stepMenuCells();
    case 251: return waveSymbols();
    default: return nullptr;
  }
}

}  // namespace ombrexa::artwork
