// The Windows build of the kit compiles the files it shares with Linux (the frame, the menu
// list) unchanged; they make and release their images and canvases with the five calls below,
// which on Windows work on the kit's own GDI+ images (gui/win32/image.h). Nothing else of cairo
// exists here: the drawing itself is gui/win32/draw_context.cpp.
#pragma once

typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo cairo_t;

enum cairo_format_t { CAIRO_FORMAT_ARGB32 = 0 };

// An image of this size, transparent; never null (a 1 x 1 image when the size is not positive).
cairo_surface_t* cairo_image_surface_create(cairo_format_t format, int width, int height);
void cairo_surface_destroy(cairo_surface_t* surface);
// Drawing through GDI+ writes the pixel buffer directly; nothing is pending.
void cairo_surface_flush(cairo_surface_t* surface);
// A canvas that draws into the image; null when GDI+ is not running.
cairo_t* cairo_create(cairo_surface_t* target);
void cairo_destroy(cairo_t* canvas);
// The image's size in pixels.
int cairo_image_surface_get_width(cairo_surface_t* surface);
int cairo_image_surface_get_height(cairo_surface_t* surface);
// Scales the canvas's drawing: the frame draws in logical pixels onto a denser image.
void cairo_scale(cairo_t* canvas, double sx, double sy);
