// Writing a drawn image as an 8-bit PNG of exactly the colour type the editor's table asks for.
#pragma once

#include <cairo.h>

#include <string>

#include "editor/layout.h"

namespace ombrexa::artwork {

// Writes the ARGB32 surface to path as RGB (alpha dropped; the drawing must be opaque) or RGBA
// (straight, not premultiplied, alpha). Answers false and says why on stderr when it cannot.
bool writePng(cairo_surface_t* surface, layout::PngColour colour, const std::string& path);

}  // namespace ombrexa::artwork
