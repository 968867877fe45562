// An image ready to draw: PNG bytes decoded into a cairo image surface once, or pixels the build
// baked ahead of time used in place; drawn many times, never drawn into. A bitmap that could not
// be made (missing resource, corrupt bytes, no memory) is empty: 0 x 0, and drawing it draws
// nothing.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>

#include "gui/geometry.h"

typedef struct _cairo_surface cairo_surface_t;

namespace ombrexa {

// The resource types of the images the build has decoded ahead of time: the 100 % ones as
// pixels used in place, the denser ones packed (gui/baked_image.h).
inline constexpr const char* kBakedImageType = "ARGB";
inline constexpr const char* kPackedImageType = "ARGBLZ";

class CBitmap {
 public:
  CBitmap() = default;
  // UI thread. Decodes PNG bytes of any colour type and bit depth.
  explicit CBitmap(std::span<const std::uint8_t> png);
  // UI thread, or a thread that makes a set of images for it. The embedded image of this id:
  // its baked pixels (resource type "ARGB", used in place with no decoding) where the build
  // baked them, else its packed pixels (type "ARGBLZ") unpacked, else the resource of type "PNG"
  // decoded.
  static CBitmap fromResource(std::int32_t id);
  // Any thread. An image over baked pixels (gui/baked_image.h) that outlive the bitmap; empty
  // when the bytes are not a whole baked image. Nothing may draw into such a bitmap.
  static CBitmap fromBaked(std::span<const std::uint8_t> baked);
  // Any thread. A packed image (gui/baked_image.h) unpacked into pixels of its own; empty when
  // the bytes are not a whole packed image or its block does not unpack to exactly its pixels.
  static CBitmap fromPacked(std::span<const std::uint8_t> packed);
#if !defined(_WIN32)
  // Any thread. The same image, unpacked only when its pixels are first asked for (drawn): for
  // large images that an editor may never show, such as the pages not shown first. Empty when
  // the bytes are not a whole packed image; a block that turns out not to unpack to exactly
  // its pixels leaves it with no pixels, and it draws nothing. Its pixels may be asked for on
  // several threads at once (the first unpacks, the others wait for it).
  static CBitmap fromPackedWhenFirstDrawn(std::span<const std::uint8_t> packed);
#endif
  ~CBitmap();
  CBitmap(CBitmap&& other) noexcept;
  CBitmap& operator=(CBitmap&& other) noexcept;
  CBitmap(const CBitmap&) = delete;
  CBitmap& operator=(const CBitmap&) = delete;

  // The size the image covers in logical pixels: its pixel size, unless the image was drawn for
  // a denser screen and told its logical size (setLogicalSize).
  std::int32_t getWidth() const { return logicalWidth > 0 ? logicalWidth : width; }
  std::int32_t getHeight() const { return logicalHeight > 0 ? logicalHeight : height; }
  // The size of the pixels themselves.
  std::int32_t getPixelWidth() const { return width; }
  std::int32_t getPixelHeight() const { return height; }
  // UI thread, before the bitmap is shared. An image drawn for a screen density other than 1
  // covers this many logical pixels; drawing maps logical source positions onto its pixels.
  void setLogicalSize(std::int32_t logicalW, std::int32_t logicalH) {
    logicalWidth = std::max(logicalW, 0);
    logicalHeight = std::max(logicalH, 0);
  }
  bool isEmpty() const { return surface == nullptr && pending == nullptr; }
  // Premultiplied ARGB, or null when empty (or when unpacking on first use failed).
  cairo_surface_t* getSurface() const;
  // The straight colour of one pixel; transparent black outside the image.
  CColor getPixel(std::int32_t x, std::int32_t y) const;

 private:
  struct Pending;
  cairo_surface_t* surface = nullptr;
  // Set for an image unpacked on first use; it then holds the pixels, and surface stays null.
  std::shared_ptr<Pending> pending;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t logicalWidth = 0;  // 0: the pixel size
  std::int32_t logicalHeight = 0;
};

#if !defined(_WIN32)
// Any thread. A new image of a packed image's pixels as a frame shows them drawn over its
// opaque black (each pixel's colour kept, its alpha made whole), which is what a frame's first
// paint makes of a background that covers it (CFrame::adoptImage). Null when the bytes are not
// a whole packed image or do not unpack to exactly its pixels.
cairo_surface_t* unpackOverBlack(std::span<const std::uint8_t> packed);
#endif

// The straight colour of one pixel of a premultiplied ARGB image surface; transparent black
// outside it or for a surface of another format.
CColor readSurfacePixel(cairo_surface_t* surface, std::int32_t x, std::int32_t y);

}  // namespace ombrexa
