// Where the kit's large images get their pixels. A big image is written in full soon after it is
// made (a dense page background unpacked, the frame's image painted), and on Linux the page
// faults of brand-new memory cost more than the writing itself: a 200 % page is 10.7 MB, some
// 2600 pages, each faulted in alone. So a large image's pixels are a private anonymous mapping
// of their own whose pages are all made present in one call before the first write, in small
// pages (huge pages are refused for it: asking the kernel for them can stall an open on
// compaction for a hundred milliseconds). Small images keep cairo's own allocation.
#pragma once

typedef struct _cairo_surface cairo_surface_t;

namespace ombrexa {

// Any thread. A new premultiplied ARGB image, all pixels transparent black, exactly as
// cairo_image_surface_create would make it (same stride); its memory goes with the surface's
// last reference. Like cairo, it answers a surface in an error state when it cannot be made
// (check cairo_surface_status).
cairo_surface_t* createImageSurface(int width, int height);

// Images of at least this many bytes of pixels get a populated mapping of their own.
inline constexpr long kPopulatedImageBytes = 256 * 1024;

}  // namespace ombrexa
