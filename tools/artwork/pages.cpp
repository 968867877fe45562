// The three page backgrounds: panel, header, section plates with their titles, the lit display
// windows, the scales behind knobs and sliders, and every control's label, all placed from the
// editor's layout table.
#include <algorithm>
#include <cmath>

#include "editor/layout.h"
#include "tools/artwork/artwork.h"
#include "tools/artwork/paint.h"

namespace ombrexa::artwork {

namespace {

using layout::Rect;

// Sizes and spacings are in the window's logical units; the spacing is extra room between
// neighbouring glyphs, not after the last one.
constexpr double kLabelSize = 8.5;
constexpr double kLabelSpacing = 0.7;
constexpr double kTitleSize = 10.0;
constexpr double kTitleSpacing = 1.6;

// The knob's pointer sweeps 270 degrees from down-left through the top to down-right; the
// image and the scale behind it share these angles (radians, clockwise from +x, y down).
constexpr double kKnobStart = 0.75 * M_PI;
// In degrees the sweep starts at 135, passes 270 (straight up, as y points down) at its middle and
// ends at 405, which is 45, down-right.
constexpr double kKnobSweep = 1.5 * M_PI;

// Paints the whole page opaque. Everything later lies on this, and addGrain needs it, since it
// changes only pixels with full alpha.
void drawPanel(cairo_t* cr) {
  cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, 0, layout::kWindowHeight);
  cairo_pattern_add_color_stop_rgb(gradient, 0, kPanelTop.r, kPanelTop.g, kPanelTop.b);
  cairo_pattern_add_color_stop_rgb(gradient, 1, kPanelBottom.r, kPanelBottom.g, kPanelBottom.b);
  cairo_set_source(cr, gradient);
  cairo_paint(cr);
  // The context holds its own reference to its source, so the pattern can be released as soon as
  // it has been used.
  cairo_pattern_destroy(gradient);
}

void drawScrew(cairo_t* cr, double x, double y) {
  // The bright inner circle sits 1.5 up and left of the centre, which makes the head look lit from
  // the upper left.
  cairo_pattern_t* head = cairo_pattern_create_radial(x - 1.5, y - 1.5, 0.5, x, y, 5.0);
  cairo_pattern_add_color_stop_rgb(head, 0, 0.62, 0.61, 0.60);
  cairo_pattern_add_color_stop_rgb(head, 1, 0.22, 0.22, 0.23);
  cairo_arc(cr, x, y, 5.0, 0, 2 * M_PI);
  cairo_set_source(cr, head);
  // The path is kept after the fill so that the same circle can be stroked as the dark rim.
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(head);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.7);
  cairo_set_line_width(cr, 1.0);
  cairo_stroke(cr);
  cairo_move_to(cr, x - 3.2, y + 1.2);
  cairo_line_to(cr, x + 3.2, y - 1.2);
  cairo_set_source_rgba(cr, 0.08, 0.08, 0.09, 0.9);
  cairo_set_line_width(cr, 1.2);
  cairo_stroke(cr);
}

// The page number indexes the title table, so it must be a valid page. The band covers rows 0 to
// 43 and the lip rows 44 and 45.
void drawHeader(cairo_t* cr, std::int32_t page) {
  cairo_rectangle(cr, 0, 0, layout::kWindowWidth, 44);
  cairo_pattern_t* band = cairo_pattern_create_linear(0, 0, 0, 44);
  cairo_pattern_add_color_stop_rgb(band, 0, 0.085, 0.082, 0.088);
  cairo_pattern_add_color_stop_rgb(band, 1, 0.120, 0.116, 0.124);
  cairo_set_source(cr, band);
  cairo_fill(cr);
  cairo_pattern_destroy(band);
  // A bright lip under the band, as on a folded metal front.
  cairo_rectangle(cr, 0, 44, layout::kWindowWidth, 1);
  setColour(cr, kPlateEdgeLight, 0.9);
  cairo_fill(cr);
  cairo_rectangle(cr, 0, 45, layout::kWindowWidth, 1);
  setColour(cr, kPlateEdgeDark, 0.8);
  cairo_fill(cr);

  setColour(cr, kLabel);
  // drawText answers the width it used, and the numeral and the subtitle are placed from that, so
  // they follow the name if its font, size or spacing changes.
  const double name = drawText(cr, "OMBREXA", 40, 31, 22, true, Align::left, 3.5);
  setColour(cr, kAmber);
  drawText(cr, "I", 40 + name + 9, 31, 22, true, Align::left);
  setColour(cr, kLabel, 0.55);
  drawText(cr, "EIGHT-VOICE MORPHING WAVETABLE SYNTHESIZER", 40 + name + 30, 30, 8.5, true,
           Align::left, 1.6);

  // The title ends at x 936 and grows to the left. The dot's centre is 14 left of the title's
  // start, so its width must be measured with the same size, weight and spacing as the drawn text.
  const Rgb accent = accentOfPage(page);
  setColour(cr, accent);
  drawText(cr, layout::kPageTitles[static_cast<std::size_t>(page)], 936, 30, 15, true, Align::right,
           2.0);
  // A lit dot before the page title, like a power lamp.
  cairo_arc(
      cr,
      936 - textWidth(cr, layout::kPageTitles[static_cast<std::size_t>(page)], 15, true, 2.0) - 14,
      25, 3.5, 0, 2 * M_PI);
  setColour(cr, accent);
  cairo_fill(cr);

  drawScrew(cr, 14, 22);
  drawScrew(cr, layout::kWindowWidth - 14, 22);
  drawScrew(cr, 14, layout::kWindowHeight - 14);
  drawScrew(cr, layout::kWindowWidth - 14, layout::kWindowHeight - 14);
}

void drawPlate(cairo_t* cr, const Rect& box) {
  // The half-unit inset puts the centre of the one-unit outline in the middle of a pixel at 100 %,
  // so the line is sharp and stays inside the box.
  const double x = box.left + 0.5;
  const double y = box.top + 0.5;
  const double w = box.width() - 1.0;
  const double h = box.height() - 1.0;
  roundedRect(cr, x, y, w, h, 7);
  cairo_pattern_t* fill = cairo_pattern_create_linear(0, box.top, 0, box.bottom);
  cairo_pattern_add_color_stop_rgb(fill, 0, kPlate.r + 0.02, kPlate.g + 0.02, kPlate.b + 0.02);
  cairo_pattern_add_color_stop_rgb(fill, 1, kPlate.r - 0.02, kPlate.g - 0.02, kPlate.b - 0.02);
  cairo_set_source(cr, fill);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(fill);
  setColour(cr, kPlateEdgeDark);
  cairo_set_line_width(cr, 1.0);
  cairo_stroke(cr);
  // The light inner edge runs one unit inside the dark one, with the radius reduced by one to stay
  // parallel. It fades from 0.9 at the top to 0.15 at the bottom and uses the line width set
  // above.
  roundedRect(cr, x + 1, y + 1, w - 2, h - 2, 6);
  cairo_pattern_t* edge = cairo_pattern_create_linear(0, box.top, 0, box.bottom);
  cairo_pattern_add_color_stop_rgba(edge, 0, kPlateEdgeLight.r, kPlateEdgeLight.g,
                                    kPlateEdgeLight.b, 0.9);
  cairo_pattern_add_color_stop_rgba(edge, 1, kPlateEdgeLight.r, kPlateEdgeLight.g,
                                    kPlateEdgeLight.b, 0.15);
  cairo_set_source(cr, edge);
  cairo_stroke(cr);
  cairo_pattern_destroy(edge);
}

// Draws the title and then a thin rule in the room left beside it. With a box from 0 to 300 and a
// title 80 wide, the rule starts at 12 + 80 + 8 = 100 and is 300 - 12 - 100 = 188 wide, ending 12
// before the box's right edge.
void drawSectionTitle(cairo_t* cr, const Rect& box, const char* title, Rgb accent) {
  const double baseline = box.top + 15;
  setColour(cr, accent);
  const double width =
      drawText(cr, title, box.left + 12, baseline, kTitleSize, true, Align::left, kTitleSpacing);
  cairo_rectangle(cr, box.left + 12 + width + 8, baseline - 4,
                  box.right - 12 - (box.left + 20 + width), 1);
  setColour(cr, accent, 0.3);
  cairo_fill(cr);
}

// Lit glass with a dark bezel; the fill is flat so that the opaque wave symbols, painted in the
// same colour, sit in it without a seam.
void drawDisplay(cairo_t* cr, const Rect& box) {
  // The bezel lies outside the box, three units on each side, so the lit area keeps exactly the
  // size given in the layout table.
  roundedRect(cr, box.left - 3, box.top - 3, box.width() + 6, box.height() + 6, 5);
  cairo_set_source_rgb(cr, 0.035, 0.034, 0.036);
  cairo_fill(cr);
  roundedRect(cr, box.left - 3.5, box.top - 3.5, box.width() + 7, box.height() + 7, 5.5);
  setColour(cr, kPlateEdgeLight, 0.35);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  cairo_rectangle(cr, box.left, box.top, box.width(), box.height());
  setColour(cr, kLcd);
  cairo_fill(cr);
  // Inner shadow along the top and left edges only, three pixels deep.
  for (int i = 0; i < 3; ++i) {
    // The strength falls from 0.30 through 0.21 to 0.12 with the distance from the edge.
    const double alpha = 0.30 - 0.09 * i;
    cairo_set_source_rgba(cr, 0.15, 0.07, 0.0, alpha);
    cairo_rectangle(cr, box.left, box.top + i, box.width(), 1);
    cairo_fill(cr);
    // The columns start below the three shaded rows; otherwise the top left corner would be
    // darkened twice.
    cairo_rectangle(cr, box.left + i, box.top + 3, 1, box.height() - 3);
    cairo_fill(cr);
  }
}

// The window reaches past the read-out's rectangle by three units at the sides and two at top and
// bottom, which leaves a dark margin around it.
void drawLampWindow(cairo_t* cr, const Rect& r) {
  roundedRect(cr, r.left - 3, r.top - 2, r.width() + 6, r.height() + 4, 2);
  setColour(cr, kLampWindow);
  cairo_fill(cr);
}

// Eleven ticks, 27 degrees apart, around the centre of the rectangle. The first, middle and last
// are longer, wider and brighter; tick 5 stands at 135 + 135 = 270 degrees, straight up.
void drawKnobScale(cairo_t* cr, const Rect& r) {
  const double cx = r.left + r.width() / 2.0;
  const double cy = r.top + r.height() / 2.0;
  for (int i = 0; i <= 10; ++i) {
    const double angle = kKnobStart + kKnobSweep * i / 10.0;
    const bool major = i == 0 || i == 5 || i == 10;
    const double inner = 26.5;
    const double outer = major ? 31.0 : 29.5;
    cairo_move_to(cr, cx + inner * std::cos(angle), cy + inner * std::sin(angle));
    cairo_line_to(cr, cx + outer * std::cos(angle), cy + outer * std::sin(angle));
    setColour(cr, kLabel, major ? 0.85 : 0.45);
    cairo_set_line_width(cr, major ? 1.6 : 1.1);
    // The round cap adds half the line width at both ends of a tick. It stays set on the context
    // for later strokes until drawPage restores the state.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_stroke(cr);
  }
}

// The handle's centre travels from 13 to 133 pixels below the rectangle's top (146 - 26 of
// travel, plus the handle's two-pixel offset split evenly), with 0 at the bottom.
void drawSliderScale(cairo_t* cr, const Rect& r) {
  // The scale spans 120 units, so the ticks are 12 apart. The groove runs six units past the scale
  // at both ends.
  const double cx = r.left + r.width() / 2.0;
  const double top = r.top + 14;
  const double bottom = r.top + 134;
  roundedRect(cr, cx - 2.5, top - 6, 5, bottom - top + 12, 2.5);
  cairo_set_source_rgb(cr, 0.025, 0.024, 0.026);
  cairo_fill(cr);
  cairo_rectangle(cr, cx - 2.5, bottom + 6, 5, 1);
  setColour(cr, kPlateEdgeLight, 0.6);
  cairo_fill(cr);
  for (int i = 0; i <= 10; ++i) {
    // Counted from the bottom upwards. Rounding and adding a half centres the one-unit line on a
    // pixel row at 100 %: with the rectangle's top at 0, ticks 0, 5 and 10 fall at 134.5, 74.5 and
    // 14.5.
    const double y = std::round(bottom - (bottom - top) * i / 10.0) + 0.5;
    const bool major = i % 5 == 0;
    const double length = major ? 7 : 4;
    setColour(cr, kLabel, major ? 0.75 : 0.4);
    cairo_set_line_width(cr, 1);
    cairo_move_to(cr, cx - 9 - length, y);
    cairo_line_to(cr, cx - 9, y);
    cairo_move_to(cr, cx + 9, y);
    cairo_line_to(cr, cx + 9 + length, y);
    cairo_stroke(cr);
  }
}

// A soft recess under switches and buttons, so they sit in the plate rather than on it.
void drawMount(cairo_t* cr, const Rect& r) {
  // One unit wider at each side and 1.5 longer at the bottom, but level with the top, so the shade
  // shows at the sides and below.
  roundedRect(cr, r.left - 1, r.top, r.width() + 2, r.height() + 1.5, 6);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.35);
  cairo_fill(cr);
}

// The rectangle a label names: the control's own, widened over the controls after it that
// share its text and line but print no label of their own (a caption over a pair of buttons).
Rect labelSpan(std::span<const layout::Placement> controls, std::size_t at) {
  // The caller passes only controls that have a label text, which the comparison below relies on.
  const layout::Control& first = *controls[at].control;
  Rect span = first.rect;
  for (std::size_t i = 0; i < controls.size(); ++i) {
    const layout::Control& other = *controls[i].control;
    // A control joins only if it has no printed label, the same kind, the same top and equal text,
    // compared by characters and not by pointer. Buttons at 100 to 120 and 130 to 150 give a span
    // of 100 to 150, so the caption is centred at 125.
    if (i == at || other.labelAt != layout::LabelAt::none || other.kind != first.kind ||
        other.rect.top != first.rect.top || std::string_view(other.label) != first.label) {
      continue;
    }
    span.left = std::min(span.left, other.rect.left);
    span.right = std::max(span.right, other.rect.right);
  }
  return span;
}

// Places the text from the span, not from the control's own rectangle. The heights passed on are
// baselines, which is why a label at the side is set three units below the middle to look centred.
void drawLabel(cairo_t* cr, const layout::Control& control, const Rect& span) {
  const double cx = span.left + span.width() / 2.0;
  const double cy = span.top + span.height() / 2.0;
  // Knob scales reach four pixels past the rectangle; labels above a knob clear them.
  const double aboveGap = control.kind == layout::Kind::knob ? 8 : 4;
  setColour(cr, kLabel);
  switch (control.labelAt) {
    case layout::LabelAt::below:
      drawText(cr, control.label, cx, span.bottom + 9, kLabelSize, true, Align::centre,
               kLabelSpacing);
      break;
    case layout::LabelAt::above:
      drawText(cr, control.label, cx, span.top - aboveGap, kLabelSize, true, Align::centre,
               kLabelSpacing);
      break;
    case layout::LabelAt::right:
      drawText(cr, control.label, span.right + 10, cy + 3, kLabelSize, true, Align::left,
               kLabelSpacing);
      break;
    case layout::LabelAt::left:
      drawText(cr, control.label, span.left - 10, cy + 3, kLabelSize, true, Align::right,
               kLabelSpacing);
      break;
    case layout::LabelAt::none: break;
  }
}

// The envelope's shape as a sketch in the free room right of the modulation envelope's
// sliders: delay, attack, decay, sustain, release.
void drawEnvelopeSketch(cairo_t* cr, Rgb accent) {
  // Left end and height follow the rectangle of control 24, so moving that control moves the
  // sketch. The right end is fixed at 942, so moving it right also narrows the sketch.
  const Rect& release = layout::findControl(24)->rect;
  const double left = release.right + 14;
  const double right = 956 - 14;
  const double w = right - left;
  const double base = release.top + 100;
  // y grows downwards: the peak is 46 above the base line and the sustain level 26 above it.
  const double peak = base - 46;
  const double sustain = base - 26;
  cairo_move_to(cr, left, base);
  cairo_line_to(cr, left + 0.14 * w, base);
  cairo_line_to(cr, left + 0.32 * w, peak);
  // Both control points already lie at the sustain level, so the curve drops steeply at first and
  // arrives level, without a kink before the flat part. The release below does the same towards
  // the base line.
  cairo_curve_to(cr, left + 0.38 * w, sustain, left + 0.45 * w, sustain, left + 0.55 * w, sustain);
  cairo_line_to(cr, left + 0.76 * w, sustain);
  cairo_curve_to(cr, left + 0.84 * w, base, left + 0.9 * w, base, right, base);
  setColour(cr, accent, 0.75);
  cairo_set_line_width(cr, 1.5);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_stroke(cr);
  cairo_move_to(cr, left, base + 0.5);
  cairo_line_to(cr, right, base + 0.5);
  setColour(cr, kLabel, 0.3);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  setColour(cr, kLabel, 0.55);
  const char* stages[5] = {"D", "A", "D", "S", "R"};
  // Each letter stands near the middle of its stage, as a fraction of the width: attack runs from
  // 0.14 to 0.32, so its letter is at 0.23. Change these together with the curve's points.
  const double at[5] = {0.07, 0.23, 0.43, 0.66, 0.88};
  for (int i = 0; i < 5; ++i) {
    drawText(cr, stages[i], left + at[i] * w, base + 12, 7, true, Align::centre);
  }
}

void drawSetupExtras(cairo_t* cr) {
  setColour(cr, kLabel, 0.9);
  // Measured with the same size, weight and spacing as the drawn name. The name is centred on 468,
  // so its right edge is at 468 + width / 2, and the numeral starts 22 after that.
  const double width = textWidth(cr, "OMBREXA", 46, true, 8);
  drawText(cr, "OMBREXA", 488 - 20, 150, 46, true, Align::centre, 8);
  setColour(cr, kAmber);
  drawText(cr, "I", 488 - 20 + width / 2 + 22, 150, 46, true, Align::left);
  setColour(cr, kLabel, 0.55);
  // The escaped bytes are the UTF-8 form of a middle dot; the letter-spaced drawing takes the two
  // bytes as one glyph.
  drawText(cr, "EIGHT VOICES  \xC2\xB7  TWO MORPHING WAVETABLE OSCILLATORS PER VOICE", 488, 178, 9,
           true, Align::centre, 1.5);

  setColour(cr, kLabel, 0.6);
  drawText(cr, "How the two oscillators of every voice are combined.", 488, 292, 9, false,
           Align::centre);
  drawText(cr, "While lit, the sound's parameters wander slowly by chance.", 488, 564, 9, false,
           Align::centre);

  // A few hints on the oscillator pages' commands, in the room between the two sections.
  const char* hints[4] = {
      "The tube of an oscillator page randomizes that oscillator; the OMBREXA badge the whole "
      "patch.",
      "COPY sends every setting of the oscillator shown to the other one, after a question.",
      "The arrows of a pattern step choose its wavetable; the die fills all eight steps by chance.",
      "The lamp beside SETUP switches between the pages of oscillator 1 and oscillator 2."};
  setColour(cr, kAmber, 0.8);
  drawText(cr, "ON THE OSCILLATOR PAGES", 488, 344, 9, true, Align::centre, 1.6);
  setColour(cr, kLabel, 0.6);
  // The baselines are 18 apart: 366, 384, 402 and 420.
  for (int i = 0; i < 4; ++i) {
    drawText(cr, hints[i], 488, 366 + 18 * i, 9.5, false, Align::centre);
  }
}

}  // namespace

// Paints from back to front: metal, grain, captions and displays, the marks behind the controls,
// their labels, then the page's own extras. A later step covers an earlier one, so the order
// matters.
void drawPage(cairo_t* cr, std::int32_t page) {
  // One bit for each page: pages 0, 1 and 2 give 1, 2 and 4. A table entry is drawn on every page
  // whose bit it carries.
  const layout::PageMask mask = static_cast<layout::PageMask>(1u << page);
  const Rgb accent = accentOfPage(page);
  cairo_save(cr);
  drawPanel(cr);
  drawHeader(cr, page);
  for (const layout::Section& section : layout::kSections) {
    if ((section.pages & mask) == 0) continue;
    drawPlate(cr, section.box);
    if (section.title != nullptr) drawSectionTitle(cr, section.box, section.title, accent);
  }
  // Grain on the metal only: the displays stay flat (see drawDisplay).
  addGrain(cairo_get_target(cr), 0x0b5e7a11u + static_cast<std::uint32_t>(page), 3);
  // From here on everything is drawn over the grain and stays free of it, the text and scales as
  // well as the displays.
  for (const layout::Caption& caption : layout::kCaptions) {
    if ((caption.pages & mask) == 0) continue;
    setColour(cr, kLabel, 0.7);
    drawText(cr, caption.text, caption.x, caption.y, 8, true, Align::centre, 1.2);
  }
  for (const layout::Display& display : layout::kDisplays) {
    if ((display.pages & mask) != 0) drawDisplay(cr, display.box);
  }

  const std::span<const layout::Placement> controls = layout::pageControls(page);
  // The marks of all controls come first and the labels in a second pass, so no scale or mount can
  // cover a neighbour's label.
  for (const layout::Placement& placement : controls) {
    const layout::Control& control = *placement.control;
    switch (control.kind) {
      case layout::Kind::knob: drawKnobScale(cr, control.rect); break;
      case layout::Kind::slider: drawSliderScale(cr, control.rect); break;
      case layout::Kind::onOffSwitch:
      case layout::Kind::pushButton:
        // The tubes are opaque and carry their own surround.
        if (control.image != 227 && control.image != 228) drawMount(cr, control.rect);
        break;
      case layout::Kind::readOut:
        // Only these two read-outs are lamps that need a dark window; the others get no mark here.
        if (control.readOut == layout::ReadOut::pingPong ||
            control.readOut == layout::ReadOut::sync) {
          drawLampWindow(cr, control.rect);
        }
        break;
      case layout::Kind::menu:
      case layout::Kind::waveDisplay: break;
    }
  }
  for (std::size_t i = 0; i < controls.size(); ++i) {
    const layout::Control& control = *controls[i].control;
    // A control that prints no label may still take part through labelSpan, by widening the
    // caption of another one.
    if (control.labelAt == layout::LabelAt::none || control.label == nullptr) continue;
    drawLabel(cr, control, labelSpan(controls, i));
  }
  // Page 2 is the setup page; pages 0 and 1 show the oscillators and share the envelope sketch,
  // each in its own accent.
  if (page == 2) {
    drawSetupExtras(cr);
  } else {
    drawEnvelopeSketch(cr, accent);
  }
  // Undoes the colour, line width, cap and join set along the way, so the caller gets its context
  // back as it was.
  cairo_restore(cr);
}

}  // namespace ombrexa::artwork
