// The Windows kit's image and drawing target, used by the Win32 files of gui/ only. An image is
// a premultiplied 32-bit ARGB pixel buffer (the same layout as the Linux kit's cairo image, so
// pixels read back the same) that a GDI+ bitmap draws into directly; a canvas is a GDI+
// Graphics on one image with a stack of saved clips.
#pragma once

#include <windows.h>
// GDI+ needs min and max from windows.h, which NOMINMAX would hide; keep its own names local.
#include <algorithm>
namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus
#include <gdiplus.h>

#include <cstdint>
#include <memory>
#include <vector>

// The shared kit files create, flush and release images and canvases through the same few
// calls on every system (see compat/cairo.h); on Windows these are the types behind them.
struct _cairo_surface {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint32_t> pixels;  // rows top to bottom, 0xAARRGGBB premultiplied
  std::unique_ptr<Gdiplus::Bitmap> bitmap;
};

struct _cairo {
  _cairo_surface* target = nullptr;
  std::unique_ptr<Gdiplus::Graphics> graphics;
  std::vector<Gdiplus::GraphicsState> saved;
};

namespace ombrexa::win32 {

// UI thread. Starts GDI+ once for the process; false when it cannot start (nothing draws then).
// It is never shut down: the plug-in module stays loaded until the process ends, and GDI+ may
// not be stopped from the loader's lock.
bool startGdiplus();

// UI thread. A transparent image; null when the size is not positive or memory is short.
_cairo_surface* createImage(std::int32_t width, std::int32_t height);

// Shows the area of the image (clipped to it) at the same place in a device context.
void blitImage(const _cairo_surface& image, HDC target, const RECT& area);

}  // namespace ombrexa::win32
