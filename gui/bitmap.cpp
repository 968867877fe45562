#include "gui/bitmap.h"

#include <cairo.h>
#include <png.h>

#include <cstring>
#include <utility>
#include <vector>

#include "platform/resources.h"

namespace ombrexa {

namespace {

// Far above any image of ours (the largest is a 57 x 7168 film strip); a corrupt header that
// claims more is refused rather than allocated.
constexpr png_uint_32 kMaxSide = 16384;
constexpr std::size_t kMaxPixels = std::size_t{1} << 26;

std::uint8_t premultiply(std::uint8_t channel, std::uint8_t alpha) {
  return static_cast<std::uint8_t>((channel * alpha + 127) / 255);
}

}  // namespace

CBitmap::CBitmap(std::span<const std::uint8_t> png) {
  if (png.empty()) return;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, png.data(), png.size()) == 0) return;
  if (image.width == 0 || image.height == 0 || image.width > kMaxSide || image.height > kMaxSide ||
      std::size_t{image.width} * std::size_t{image.height} > kMaxPixels) {
    png_image_free(&image);
    return;
  }
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> rgba;
  try {
    rgba.resize(PNG_IMAGE_SIZE(image));
  } catch (...) {
    png_image_free(&image);
    return;
  }
  if (png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr) == 0) return;

  const auto w = static_cast<int>(image.width);
  const auto h = static_cast<int>(image.height);
  cairo_surface_t* made = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  if (cairo_surface_status(made) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(made);
    return;
  }
  cairo_surface_flush(made);
  unsigned char* data = cairo_image_surface_get_data(made);
  const int stride = cairo_image_surface_get_stride(made);
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    const std::uint8_t* in = rgba.data() + static_cast<std::size_t>(y) * 4 * image.width;
    for (int x = 0; x < w; ++x, in += 4) {
      const std::uint8_t a = in[3];
      row[x] = (std::uint32_t{a} << 24) | (std::uint32_t{premultiply(in[0], a)} << 16) |
               (std::uint32_t{premultiply(in[1], a)} << 8) | premultiply(in[2], a);
    }
  }
  cairo_surface_mark_dirty(made);
  surface = made;
  width = w;
  height = h;
}

CBitmap CBitmap::fromResource(std::int32_t id) {
  return CBitmap(platform::findResource("PNG", id));
}

CBitmap::~CBitmap() {
  if (surface != nullptr) cairo_surface_destroy(surface);
}

CBitmap::CBitmap(CBitmap&& other) noexcept
    : surface(std::exchange(other.surface, nullptr)),
      width(std::exchange(other.width, 0)),
      height(std::exchange(other.height, 0)) {}

CBitmap& CBitmap::operator=(CBitmap&& other) noexcept {
  if (this != &other) {
    if (surface != nullptr) cairo_surface_destroy(surface);
    surface = std::exchange(other.surface, nullptr);
    width = std::exchange(other.width, 0);
    height = std::exchange(other.height, 0);
  }
  return *this;
}

CColor CBitmap::getPixel(std::int32_t x, std::int32_t y) const {
  return readSurfacePixel(surface, x, y);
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
