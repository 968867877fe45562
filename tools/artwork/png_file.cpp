/*
 * Turns a finished cairo image surface into an 8-bit PNG on disk. The pixels are first repacked
 * from cairo's 32-bit words into a tight byte buffer, as RGB or RGBA, and libpng then writes that
 * buffer row by row. False comes back if the file can't be opened, libpng fails or closing fails.
 */
#include "tools/artwork/png_file.h"

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <vector>

namespace ombrexa::artwork {

namespace {

// cairo keeps colour premultiplied by alpha; PNG wants it straight.
std::uint8_t unpremultiply(std::uint32_t channel, std::uint32_t alpha) {
  if (alpha == 0) return 0;
  // Adding half of alpha rounds to nearest: channel 64 at alpha 128 gives (16320 + 64) / 128 =
  // 128. A channel no larger than its alpha can't exceed 255.
  return static_cast<std::uint8_t>((channel * 255 + alpha / 2) / alpha);
}

}  // namespace

bool writePng(cairo_surface_t* surface, layout::PngColour colour, const std::string& path) {
  // Pending drawing must reach the pixel memory before it is read directly.
  cairo_surface_flush(surface);
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const bool rgba = colour == layout::PngColour::rgba;
  const int channels = rgba ? 4 : 3;

  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height * channels));
  for (int y = 0; y < height; ++y) {
    // Stride counts bytes and may include padding, so rows are stepped by it, not by width.
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
    std::uint8_t* out = pixels.data() + static_cast<std::size_t>(y * width * channels);
    for (int x = 0; x < width; ++x) {
      const std::uint32_t argb = row[x];
      const std::uint32_t a = argb >> 24;
      const std::uint32_t r = (argb >> 16) & 0xFF;
      const std::uint32_t g = (argb >> 8) & 0xFF;
      const std::uint32_t b = argb & 0xFF;
      if (rgba) {
        *out++ = unpremultiply(r, a);
        *out++ = unpremultiply(g, a);
        *out++ = unpremultiply(b, a);
        *out++ = static_cast<std::uint8_t>(a);
      } else {
        *out++ = static_cast<std::uint8_t>(r);
        *out++ = static_cast<std::uint8_t>(g);
        *out++ = static_cast<std::uint8_t>(b);
      }
    }
  }

  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    std::fprintf(stderr, "ombrexa-artwork: cannot write %s\n", path.c_str());
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  // libpng errors in the calls below jump back here, so this branch cleans up for them too. A null
  // png leaves info null, which skips setjmp.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    std::fprintf(stderr, "ombrexa-artwork: libpng failed on %s\n", path.c_str());
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               rgba ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // No time or text chunks: the same drawing gives the same bytes.
  png_set_compression_level(png, 9);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    png_write_row(png, pixels.data() + static_cast<std::size_t>(y * width * channels));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Closing flushes buffered bytes, so a late write error still turns into false.
  return std::fclose(file) == 0;
}

}  // namespace ombrexa::artwork
