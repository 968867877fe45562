// The design's palette and the drawing helpers every image of the artwork shares.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <string_view>

#include "editor/layout.h"

namespace ombrexa::artwork {

struct Rgb {
  double r;
  double g;
  double b;
};

// One warm dark design: charcoal panels, amber light. Oscillator 2 carries a cool accent for its
// titles so that a glance tells the two oscillator pages apart.
inline constexpr Rgb kPanelTop = {0.165, 0.160, 0.170};
inline constexpr Rgb kPanelBottom = {0.105, 0.102, 0.110};
inline constexpr Rgb kPlate = {0.190, 0.185, 0.196};
inline constexpr Rgb kPlateEdgeLight = {0.300, 0.292, 0.305};
inline constexpr Rgb kPlateEdgeDark = {0.060, 0.058, 0.062};
inline constexpr Rgb kLabel = {0.835, 0.820, 0.800};
inline constexpr Rgb kAmber = {0.965, 0.640, 0.220};
inline constexpr Rgb kAmberDeep = {0.820, 0.400, 0.060};
inline constexpr Rgb kCyan = {0.380, 0.800, 0.900};
inline constexpr Rgb kLcd = {0.870, 0.690, 0.360};  // the lit display glass behind black text
inline constexpr Rgb kLcdInk = {0.0, 0.0, 0.0};
inline constexpr Rgb kLampWindow = {0.105, 0.040, 0.030};  // indicator windows: black text vanishes

Rgb accentOfPage(std::int32_t page);

void setColour(cairo_t* cr, Rgb c, double alpha = 1.0);
Rgb mix(Rgb a, Rgb b, double t);

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double radius);

enum class Align { left, centre, right };

// Text in Liberation Sans (metric twin of the "Arial" the editor asks for) at a pixel size,
// with extra spacing between letters; y is the baseline. Answers the width drawn.
double drawText(cairo_t* cr, std::string_view text, double x, double y, double size, bool bold,
                Align align, double spacing = 0.0);
double textWidth(cairo_t* cr, std::string_view text, double size, bool bold, double spacing = 0.0);

// A fixed grain over the whole surface, the same on every run (own generator, fixed seed).
void addGrain(cairo_surface_t* surface, std::uint32_t seed, int amplitude);

// An ARGB32 surface cleared to transparent.
cairo_surface_t* newSurface(int width, int height);

}  // namespace ombrexa::artwork
