// The drawings of the 27 editor images. Each answers a new ARGB32 surface of the image's full
// size (every frame, stacked top to bottom); the caller writes and destroys it.
#pragma once

#include <cairo.h>

#include <cstdint>

namespace ombrexa::artwork {

// Paints page 0, 1 or 2 onto cr, whose target must be a window-sized image surface (the grain
// is applied to it directly).
void drawPage(cairo_t* cr, std::int32_t page);

// The image of this id from the editor's image table; nullptr for an unknown id.
cairo_surface_t* drawImage(std::int32_t id);

}  // namespace ombrexa::artwork
