/*
 * Copies a window's pixels from the X server into a packed RGB buffer and writes that as a PNG
 * with libpng's simplified API. The colour masks of the image decide how each pixel is split, so
 * the code does not depend on one channel order. The target's folder is prepared only after the
 * pixels have been read.
 */
#include "tools/host/screenshot.h"

#include <X11/Xutil.h>
#include <png.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "tools/output_folder.h"

namespace ombrexa::host {

namespace {

// The 8-bit value of one channel of a TrueColor pixel, from its mask.
std::uint8_t channel(unsigned long pixel, unsigned long mask) {
  // Without this the loop below would never find a set bit to stop at.
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1) == 0) ++shift;
  const unsigned long bits = mask >> shift;
  const unsigned long value = (pixel & mask) >> shift;
  // Scales the channel's full range to 0..255. For mask 0xF800 the shift is 11 and bits is 31, so
  // a value of 16 gives 16 * 255 / 31 = 131; an 8-bit channel comes out unchanged.
  return static_cast<std::uint8_t>(value * 255 / bits);
}

}  // namespace

bool writeScreenshot(Display* display, Window window, int width, int height,
                     const std::string& file, std::string& error) {
  // Waits until the server has processed the requests sent on this connection, so their effect is
  // in the picture.
  XSync(display, False);
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (image == nullptr) {
    error = "XGetImage failed";
    return false;
  }
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                                3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      std::uint8_t* out = &rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                static_cast<std::size_t>(x)) *
                               3];
      out[0] = channel(pixel, image->red_mask);
      out[1] = channel(pixel, image->green_mask);
      out[2] = channel(pixel, image->blue_mask);
    }
  }
  XDestroyImage(image);

  if (!tools::makeFolderOf(file, error)) return false;
  png_image png;
  // The simplified API expects a zeroed structure with only the version and image fields set.
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(width);
  png.height = static_cast<png_uint_32>(height);
  png.format = PNG_FORMAT_RGB;
  // A row stride of 0 means rows packed without padding, as rgb is laid out.
  if (png_image_write_to_file(&png, file.c_str(), 0, rgb.data(), 0, nullptr) == 0) {
    error = "cannot write " + file + ": " + png.message;
    return false;
  }
  return true;
}

}  // namespace ombrexa::host
