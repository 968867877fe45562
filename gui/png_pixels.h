// PNG bytes to premultiplied 32-bit ARGB pixels (0xAARRGGBB in native byte order, the layout of
// a cairo ARGB32 image), with one rounding of the premultiplication. The kit's bitmaps decode
// with it at run time, and the build bakes the editor's images with it ahead of time
// (gui/tools/bake_image.cpp), so both give the same pixels.
#pragma once

#include <png.h>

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

// Any thread. Decodes PNG bytes of any colour type and bit depth; false (and `out` empty) for
// bytes that are no PNG, are corrupt, or claim an image beyond the limits above.
inline bool decodePremultiplied(std::span<const std::uint8_t> png, PremultipliedPixels& out) {
  out = {};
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
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> rgba;
  try {
    rgba.resize(PNG_IMAGE_SIZE(image));
    out.pixels.resize(std::size_t{image.width} * std::size_t{image.height});
  } catch (...) {
    png_image_free(&image);
    out = {};
    return false;
  }
  if (png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr) == 0) {
    out = {};
    return false;
  }
  const std::uint8_t* in = rgba.data();
  for (std::uint32_t& pixel : out.pixels) {
    const std::uint32_t a = in[3];
    pixel = (a << 24) | (png_pixels::premultiply(in[0], a) << 16) |
            (png_pixels::premultiply(in[1], a) << 8) | png_pixels::premultiply(in[2], a);
    in += 4;
  }
  out.width = image.width;
  out.height = image.height;
  return true;
}

}  // namespace ombrexa
