#include "gui/win32/image.h"

#include <new>

#include "gui/win32/compat/cairo.h"

namespace ombrexa::win32 {

bool startGdiplus() {
  static const bool started = [] {
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    return Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok;
  }();
  return started;
}

_cairo_surface* createImage(std::int32_t width, std::int32_t height) {
  if (width <= 0 || height <= 0 || !startGdiplus()) return nullptr;
  auto* image = new (std::nothrow) _cairo_surface;
  if (image == nullptr) return nullptr;
  try {
    image->pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0u);
  } catch (const std::bad_alloc&) {
    delete image;
    return nullptr;
  }
  image->width = width;
  image->height = height;
  // The bitmap draws straight into our buffer: what GDI+ paints is what readSurfacePixel and
  // the window see, with no copy.
  image->bitmap.reset(new Gdiplus::Bitmap(width, height, width * 4, PixelFormat32bppPARGB,
                                          reinterpret_cast<BYTE*>(image->pixels.data())));
  if (image->bitmap == nullptr || image->bitmap->GetLastStatus() != Gdiplus::Ok) {
    delete image;
    return nullptr;
  }
  return image;
}

void blitImage(const _cairo_surface& image, HDC target, const RECT& area) {
  const LONG left = std::max<LONG>(area.left, 0);
  const LONG top = std::max<LONG>(area.top, 0);
  const LONG right = std::min<LONG>(area.right, image.width);
  const LONG bottom = std::min<LONG>(area.bottom, image.height);
  if (target == nullptr || left >= right || top >= bottom) return;
  // The rows of the area only, handed over as a DIB of their own: its source rectangle then
  // spans the DIB's full height, and where the system puts a top-down DIB's origin for a
  // partial source rectangle (wine and Windows have differed there) does not matter.
  const LONG rows = bottom - top;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = image.width;
  info.bmiHeader.biHeight = -rows;  // top-down, as the buffer holds them
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  const std::uint32_t* first =
      image.pixels.data() + static_cast<std::size_t>(top) * static_cast<std::size_t>(image.width);
  // The frame paints opaque black under every page, so the premultiplied pixels are the colours.
  StretchDIBits(target, left, top, right - left, rows, left, 0, right - left, rows, first, &info,
                DIB_RGB_COLORS, SRCCOPY);
}

}  // namespace ombrexa::win32

cairo_surface_t* cairo_image_surface_create(cairo_format_t /*format*/, int width, int height) {
  return ombrexa::win32::createImage(std::max(width, 1), std::max(height, 1));
}

void cairo_surface_destroy(cairo_surface_t* surface) { delete surface; }

void cairo_surface_flush(cairo_surface_t* /*surface*/) {}

cairo_t* cairo_create(cairo_surface_t* target) {
  if (target == nullptr || target->bitmap == nullptr) return nullptr;
  auto* canvas = new (std::nothrow) _cairo;
  if (canvas == nullptr) return nullptr;
  canvas->target = target;
  canvas->graphics.reset(Gdiplus::Graphics::FromImage(target->bitmap.get()));
  if (canvas->graphics == nullptr || canvas->graphics->GetLastStatus() != Gdiplus::Ok) {
    delete canvas;
    return nullptr;
  }
  // Whole-number coordinates are pixel corners (as in cairo), shapes are antialiased and text
  // is greyscale-antialiased: the same look as the Linux build.
  canvas->graphics->SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
  canvas->graphics->SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
  canvas->graphics->SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAlias);
  canvas->graphics->SetCompositingMode(Gdiplus::CompositingModeSourceOver);
  return canvas;
}

void cairo_destroy(cairo_t* canvas) { delete canvas; }

int cairo_image_surface_get_width(cairo_surface_t* surface) {
  return surface != nullptr ? surface->width : 0;
}

int cairo_image_surface_get_height(cairo_surface_t* surface) {
  return surface != nullptr ? surface->height : 0;
}

void cairo_scale(cairo_t* canvas, double sx, double sy) {
  if (canvas == nullptr) return;
  canvas->graphics->ScaleTransform(static_cast<Gdiplus::REAL>(sx), static_cast<Gdiplus::REAL>(sy));
}
