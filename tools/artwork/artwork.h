// The drawings of the 27 editor images. Each answers a new ARGB32 surface of the image's full
// size (every frame, stacked top to bottom); the caller writes and destroys it.
#pragma once

#include <cairo.h>

#include <cstdint>

namespace ombrexa::artwork {

// Paints page 0, 1 or 2 onto cr in the window's logical coordinates; cr's target must be an
// image surface of the window's size at some density, with cr scaled onto it (the grain is
// applied to its device pixels directly).
void drawPage(cairo_t* cr, std::int32_t page);

// The image of this id from the editor's image table, drawn for a screen density (gui/scale.h's
// density number) at the device size of that density; nullptr for an unknown id or density.
cairo_surface_t* drawImage(std::int32_t id, std::int32_t density = 0);

}  // namespace ombrexa::artwork
