// The standalone application's icon, for the desktop's icon theme (hicolor): a charcoal tile
// with the amber wave of the editor's logo, a sine that morphs into a saw.
#pragma once

#include <cairo.h>

#include <array>
#include <string>

namespace ombrexa::artwork {

// The sizes of the theme's fixed-size folders (<size>x<size>/apps) the icon is drawn for.
inline constexpr std::array<int, 8> kIconSizes = {16, 22, 24, 32, 48, 64, 128, 256};

// Draws the icon into the square (0, 0, size, size) of cr's user space.
void drawIcon(cairo_t* cr, double size);
// The icon as a new ARGB32 surface of size x size pixels; the caller destroys it.
cairo_surface_t* drawIconImage(int size);
// The icon as an SVG file of the given nominal size (the theme's "scalable" folder); false,
// said on stderr, when it cannot be written.
bool writeIconSvg(const std::string& path, double size);

}  // namespace ombrexa::artwork
