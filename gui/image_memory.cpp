#include "gui/image_memory.h"

#include <cairo.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

#if !defined(_WIN32)
#include <sys/mman.h>
#endif

namespace ombrexa {

#if !defined(_WIN32)

namespace {

struct Mapping {
  void* address;
  std::size_t bytes;
};

const cairo_user_data_key_t kMappingKey{};

void unmapPixels(void* data) {
  auto* mapping = static_cast<Mapping*>(data);
  munmap(mapping->address, mapping->bytes);
  delete mapping;
}

}  // namespace

cairo_surface_t* createImageSurface(int width, int height) {
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
  const std::uint64_t bytes = std::uint64_t(std::max(stride, 0)) * std::uint64_t(height);
  // Cairo's own limit on either side, checked before anything is mapped.
  constexpr int kLargestSide = 32767;
  if (width <= 0 || height <= 0 || width > kLargestSide || height > kLargestSide || stride <= 0 ||
      bytes < static_cast<std::uint64_t>(kPopulatedImageBytes) ||
      bytes > std::numeric_limits<std::size_t>::max() / 2) {
    // Small (cairo's malloc is as fast), or what cairo cannot make: cairo answers it.
    return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  }
  void* pixels = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pixels == MAP_FAILED) return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  // Before any page is present: small pages, then all of them made present, zeroed, in one go.
  // A kernel without either advice faults the pages in as they are written, as before.
  madvise(pixels, bytes, MADV_NOHUGEPAGE);
#if defined(MADV_POPULATE_WRITE)
  madvise(pixels, bytes, MADV_POPULATE_WRITE);
#endif
  Mapping* mapping = nullptr;
  try {
    mapping = new Mapping{pixels, bytes};
  } catch (...) {
    munmap(pixels, bytes);
    return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  }
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      static_cast<unsigned char*>(pixels), CAIRO_FORMAT_ARGB32, width, height, stride);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_set_user_data(surface, &kMappingKey, mapping, unmapPixels) !=
          CAIRO_STATUS_SUCCESS) {
    // The surface does not own the pixels: they are freed here, and cairo's own image (or its
    // answer of why it cannot make one) takes its place.
    cairo_surface_destroy(surface);
    unmapPixels(mapping);
    return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  }
  return surface;
}

#else

cairo_surface_t* createImageSurface(int width, int height) {
  return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
}

#endif

}  // namespace ombrexa
