// PNG bytes to premultiplied 32-bit ARGB pixels (0xAARRGGBB in native byte order, the layout of
// a cairo ARGB32 image), with one rounding of the premultiplication. The kit's bitmaps decode
// with it at run time, and the build bakes the editor's images with it ahead of time
// (gui/tools/bake_image.cpp), so both give the same pixels.
#pragma once

#include <png.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace ombrexa {

struct PremultipliedPixels {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint32_t> pixels;  // rows top to bottom, no padding
};

namespace png_pixels {

// Far above any image of ours (the largest is a 57 x 7168 film strip); a corrupt header that
// claims more is refused rather than allocated.
inline constexpr png_uint_32 kMaxSide = 16384;
inline constexpr std::size_t kMaxPixels = std::size_t{1} << 26;

inline std::uint32_t premultiply(std::uint32_t channel, std::uint32_t alpha) {
  return (channel * alpha + 127) / 255;
}

}  // namespace png_pixels

// Any thread. Decodes PNG bytes of any colour type and bit depth straight into rows of 32-bit
// pixels that rowsFor(width, height) hands out once the size is known (the first row, and the
// bytes from one row to the next; null to refuse), then premultiplies them in place. False for
// bytes that are no PNG, are corrupt, claim an image beyond the limits above, or were refused.
template <typename RowsFor>
bool decodePremultipliedInto(std::span<const std::uint8_t> png, RowsFor rowsFor) {
  if (png.empty()) return false;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, png.data(), png.size()) == 0) return false;
  if (image.width == 0 || image.height == 0 || image.width > png_pixels::kMaxSide ||
      image.height > png_pixels::kMaxSide ||
      std::size_t{image.width} * std::size_t{image.height} > png_pixels::kMaxPixels) {
    png_image_free(&image);
    return false;
  }
  std::size_t stride = 0;
  std::uint8_t* first = rowsFor(image.width, image.height, stride);
  if (first == nullptr || stride < std::size_t{image.width} * 4 || stride % 4 != 0) {
    png_image_free(&image);
    return false;
  }
  // The byte order that makes each pixel the native 32-bit word 0xAARRGGBB.
  image.format = std::endian::native == std::endian::little ? PNG_FORMAT_BGRA : PNG_FORMAT_ARGB;
  if (png_image_finish_read(&image, nullptr, first, static_cast<png_int_32>(stride), nullptr) ==
      0) {
    return false;
  }
  for (std::uint32_t y = 0; y < image.height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(first + y * stride);
    for (std::uint32_t x = 0; x < image.width; ++x) {
      const std::uint32_t p = row[x];
      const std::uint32_t a = p >> 24;
      if (a == 255) continue;
      row[x] = (a << 24) | (png_pixels::premultiply((p >> 16) & 0xFF, a) << 16) |
               (png_pixels::premultiply((p >> 8) & 0xFF, a) << 8) |
               png_pixels::premultiply(p & 0xFF, a);
    }
  }
  return true;
}

// Any thread. The same into pixels of its own; false (and `out` empty) when decoding fails.
inline bool decodePremultiplied(std::span<const std::uint8_t> png, PremultipliedPixels& out) {
  out = {};
  const bool ok = decodePremultipliedInto(
      png, [&out](std::uint32_t width, std::uint32_t height, std::size_t& stride) {
        try {
          out.pixels.resize(std::size_t{width} * std::size_t{height});
        } catch (...) {
          return static_cast<std::uint8_t*>(nullptr);
        }
        out.width = width;
        out.height = height;
        stride = std::size_t{width} * 4;
        return reinterpret_cast<std::uint8_t*>(out.pixels.data());
      });
  if (!ok) out = {};
  return ok;
}

}  // namespace ombrexa
