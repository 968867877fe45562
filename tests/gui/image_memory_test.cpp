#include "gui/image_memory.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace ombrexa {
namespace {

// Below and above the size from which an image gets a populated mapping of its own, and the
// frame of a 200 % editor: each is what cairo's own image of that size is, transparent black,
// writable to its last byte.
TEST(ImageMemory, ImagesOfEverySizeAreCairosOwnTransparentAndWritable) {
  const struct {
    int width;
    int height;
  } kSizes[] = {{1, 1}, {100, 100}, {256, 256}, {257, 256}, {1952, 1370}, {3, 30000}};
  for (const auto& size : kSizes) {
    SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
    cairo_surface_t* image = createImageSurface(size.width, size.height);
    ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_format(image), CAIRO_FORMAT_ARGB32);
    EXPECT_EQ(cairo_image_surface_get_width(image), size.width);
    EXPECT_EQ(cairo_image_surface_get_height(image), size.height);
    const int stride = cairo_image_surface_get_stride(image);
    EXPECT_EQ(stride, cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, size.width));
    unsigned char* data = cairo_image_surface_get_data(image);
    ASSERT_NE(data, nullptr);
    const std::size_t bytes = static_cast<std::size_t>(stride) * size.height;
    std::size_t nonZero = 0;
    for (std::size_t i = 0; i < bytes; ++i) nonZero += data[i] != 0 ? 1 : 0;
    EXPECT_EQ(nonZero, 0u);
    // Drawn into through cairo, all of it.
    cairo_t* cr = cairo_create(image);
    cairo_set_source_rgb(cr, 1.0, 0.0, 0.0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(image);
    const auto* words = reinterpret_cast<const std::uint32_t*>(data);
    EXPECT_EQ(words[0], 0xFFFF0000u);
    EXPECT_EQ(*reinterpret_cast<const std::uint32_t*>(data + bytes - 4), 0xFFFF0000u);
    cairo_surface_destroy(image);
  }
}

// Sizes cairo cannot make give its error surface, not a crash or a mapping.
TEST(ImageMemory, SizesThatCannotBeMadeGiveAnErrorSurface) {
  const struct {
    int width;
    int height;
  } kSizes[] = {{-5, 10}, {10, -5}, {1 << 20, 1 << 20}, {40000, 40000}, {32768, 16}};
  for (const auto& size : kSizes) {
    SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
    cairo_surface_t* image = createImageSurface(size.width, size.height);
    EXPECT_NE(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(image);
  }
}

}  // namespace
}  // namespace ombrexa
