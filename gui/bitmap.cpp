#include "gui/bitmap.h"

#include <cairo.h>
#include <lz4.h>
#include <png.h>

#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>

#include "gui/baked_image.h"
#include "gui/png_pixels.h"
#include "platform/resources.h"

namespace ombrexa {

CBitmap::CBitmap(std::span<const std::uint8_t> png) {
  // Decoded straight into the cairo image: no copy of the pixels on the way.
  cairo_surface_t* made = nullptr;
  const bool ok =
      decodePremultipliedInto(png, [&made](std::uint32_t w, std::uint32_t h, std::size_t& stride) {
        made = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(w),
                                          static_cast<int>(h));
        if (cairo_surface_status(made) != CAIRO_STATUS_SUCCESS)
          return static_cast<unsigned char*>(nullptr);
        cairo_surface_flush(made);
        stride = static_cast<std::size_t>(cairo_image_surface_get_stride(made));
        return cairo_image_surface_get_data(made);
      });
  if (!ok) {
    if (made != nullptr) cairo_surface_destroy(made);
    return;
  }
  cairo_surface_mark_dirty(made);
  surface = made;
  width = cairo_image_surface_get_width(made);
  height = cairo_image_surface_get_height(made);
}

CBitmap CBitmap::fromBaked(std::span<const std::uint8_t> baked) {
  CBitmap bitmap;
  const std::optional<BakedImage> image = readBakedImage(baked);
  if (!image) return bitmap;
  // Cairo only reads a source image, so it may point straight into the read-only bytes; the
  // bytes live as long as the module, longer than any surface.
  cairo_surface_t* made = cairo_image_surface_create_for_data(
      const_cast<unsigned char*>(image->pixels), CAIRO_FORMAT_ARGB32,
      static_cast<int>(image->width), static_cast<int>(image->height),
      static_cast<int>(image->stride));
  if (cairo_surface_status(made) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(made);
    return bitmap;
  }
  bitmap.surface = made;
  bitmap.width = static_cast<std::int32_t>(image->width);
  bitmap.height = static_cast<std::int32_t>(image->height);
  return bitmap;
}

namespace {

// The packed image in these bytes when it is one this kit can unpack into a cairo image.
std::optional<PackedImage> unpackable(std::span<const std::uint8_t> packed) {
  const std::optional<PackedImage> image = readPackedImage(packed);
  if (!image || image->packed.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
      cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, static_cast<int>(image->width)) !=
          static_cast<int>(image->stride)) {
    return std::nullopt;
  }
  return image;
}

// A new cairo image holding a packed image's pixels, or null.
cairo_surface_t* unpackSurface(const PackedImage& image) {
  cairo_surface_t* made = cairo_image_surface_create(
      CAIRO_FORMAT_ARGB32, static_cast<int>(image.width), static_cast<int>(image.height));
  if (cairo_surface_status(made) != CAIRO_STATUS_SUCCESS ||
      cairo_image_surface_get_stride(made) != static_cast<int>(image.stride)) {
    cairo_surface_destroy(made);
    return nullptr;
  }
  // Unpacked straight into the cairo image. The safe decoder never reads or writes outside the
  // two buffers, whatever the block holds; a block that makes anything but exactly the image's
  // bytes is refused.
  cairo_surface_flush(made);
  const std::uint64_t expected = std::uint64_t{image.stride} * image.height;
  const int unpacked =
      LZ4_decompress_safe(reinterpret_cast<const char*>(image.packed.data()),
                          reinterpret_cast<char*>(cairo_image_surface_get_data(made)),
                          static_cast<int>(image.packed.size()), static_cast<int>(expected));
  if (unpacked < 0 || static_cast<std::uint64_t>(unpacked) != expected) {
    cairo_surface_destroy(made);
    return nullptr;
  }
  cairo_surface_mark_dirty(made);
  return made;
}

}  // namespace

// The pixels of an image unpacked on first use, made once whichever thread asks first.
struct CBitmap::Pending {
  PackedImage image;
  std::once_flag once;
  cairo_surface_t* surface = nullptr;
  ~Pending() {
    if (surface != nullptr) cairo_surface_destroy(surface);
  }
};

CBitmap CBitmap::fromPacked(std::span<const std::uint8_t> packed) {
  CBitmap bitmap;
  const std::optional<PackedImage> image = unpackable(packed);
  if (!image) return bitmap;
  bitmap.surface = unpackSurface(*image);
  if (bitmap.surface == nullptr) return bitmap;
  bitmap.width = static_cast<std::int32_t>(image->width);
  bitmap.height = static_cast<std::int32_t>(image->height);
  return bitmap;
}

CBitmap CBitmap::fromPackedWhenFirstDrawn(std::span<const std::uint8_t> packed) {
  CBitmap bitmap;
  const std::optional<PackedImage> image = unpackable(packed);
  if (!image) return bitmap;
  try {
    bitmap.pending = std::make_shared<Pending>();
  } catch (...) {
    return bitmap;
  }
  bitmap.pending->image = *image;
  bitmap.width = static_cast<std::int32_t>(image->width);
  bitmap.height = static_cast<std::int32_t>(image->height);
  return bitmap;
}

cairo_surface_t* CBitmap::getSurface() const {
  if (pending == nullptr) return surface;
  Pending& late = *pending;
  std::call_once(late.once, [&late] { late.surface = unpackSurface(late.image); });
  return late.surface;
}

cairo_surface_t* unpackOverBlack(std::span<const std::uint8_t> packed) {
  const std::optional<PackedImage> image = unpackable(packed);
  if (!image) return nullptr;
  cairo_surface_t* made = unpackSurface(*image);
  if (made == nullptr) return nullptr;
  // Premultiplied colour over opaque black is the colour itself at whole alpha, exactly as
  // cairo blends it; rows have no padding (the stride was checked to be width x 4).
  cairo_surface_flush(made);
  auto* words = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(made));
  const std::size_t count = std::size_t{image->width} * image->height;
  for (std::size_t i = 0; i < count; ++i) words[i] |= 0xFF000000u;
  cairo_surface_mark_dirty(made);
  return made;
}

CBitmap CBitmap::fromResource(std::int32_t id) {
  // The build bakes the editor's images; the PNG is the way for any image it did not.
  const std::span<const std::uint8_t> baked = platform::findResource(kBakedImageType, id);
  if (!baked.empty()) {
    CBitmap bitmap = fromBaked(baked);
    if (!bitmap.isEmpty()) return bitmap;
  }
  const std::span<const std::uint8_t> packed = platform::findResource(kPackedImageType, id);
  if (!packed.empty()) {
    CBitmap bitmap = fromPacked(packed);
    if (!bitmap.isEmpty()) return bitmap;
  }
  return CBitmap(platform::findResource("PNG", id));
}

CBitmap::~CBitmap() {
  if (surface != nullptr) cairo_surface_destroy(surface);
}

CBitmap::CBitmap(CBitmap&& other) noexcept
    : surface(std::exchange(other.surface, nullptr)),
      pending(std::move(other.pending)),
      width(std::exchange(other.width, 0)),
      height(std::exchange(other.height, 0)),
      logicalWidth(std::exchange(other.logicalWidth, 0)),
      logicalHeight(std::exchange(other.logicalHeight, 0)) {}

CBitmap& CBitmap::operator=(CBitmap&& other) noexcept {
  if (this != &other) {
    if (surface != nullptr) cairo_surface_destroy(surface);
    surface = std::exchange(other.surface, nullptr);
    pending = std::move(other.pending);
    width = std::exchange(other.width, 0);
    height = std::exchange(other.height, 0);
    logicalWidth = std::exchange(other.logicalWidth, 0);
    logicalHeight = std::exchange(other.logicalHeight, 0);
  }
  return *this;
}

CColor CBitmap::getPixel(std::int32_t x, std::int32_t y) const {
  return readSurfacePixel(getSurface(), x, y);
}

CColor readSurfacePixel(cairo_surface_t* surface, std::int32_t x, std::int32_t y) {
  if (surface == nullptr || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) {
    return {0, 0, 0, 0};
  }
  const cairo_format_t format = cairo_image_surface_get_format(surface);
  if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) return {0, 0, 0, 0};
  if (x < 0 || y < 0 || x >= cairo_image_surface_get_width(surface) ||
      y >= cairo_image_surface_get_height(surface)) {
    return {0, 0, 0, 0};
  }
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const std::uint32_t pixel =
      reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride)[x];
  const auto a =
      format == CAIRO_FORMAT_RGB24 ? std::uint8_t{255} : static_cast<std::uint8_t>(pixel >> 24);
  auto unpremultiply = [a](std::uint32_t channel) {
    if (a == 0) return std::uint8_t{0};
    return static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (channel * 255 + a / 2) / a));
  };
  return {unpremultiply((pixel >> 16) & 0xFF), unpremultiply((pixel >> 8) & 0xFF),
          unpremultiply(pixel & 0xFF), a};
}

}  // namespace ombrexa
