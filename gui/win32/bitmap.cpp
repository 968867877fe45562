// PNG decoding on Windows: GDI+ reads the bytes from memory; the straight colours it hands back
// are premultiplied here with the same rounding as the Linux build, so both builds hold the
// same pixels.
#include "gui/bitmap.h"

#include <shlwapi.h>

#include <cstring>
#include <optional>
#include <utility>

#include "gui/baked_image.h"
#include "gui/win32/image.h"
#include "platform/resources.h"

namespace ombrexa {

namespace {

// Far above any image of ours (the largest is a 57 x 7168 film strip); a corrupt header that
// claims more is refused rather than allocated.
constexpr UINT kMaxSide = 16384;
constexpr std::size_t kMaxPixels = std::size_t{1} << 26;

std::uint8_t premultiply(std::uint8_t channel, std::uint8_t alpha) {
  return static_cast<std::uint8_t>((channel * alpha + 127) / 255);
}

// Releases a COM stream at the end of its scope.
struct StreamHolder {
  IStream* stream;
  ~StreamHolder() {
    if (stream != nullptr) stream->Release();
  }
};

}  // namespace

CBitmap::CBitmap(std::span<const std::uint8_t> png) {
  if (png.empty() || png.size() > 0xFFFFFFFFu || !win32::startGdiplus()) return;
  StreamHolder holder{SHCreateMemStream(png.data(), static_cast<UINT>(png.size()))};
  if (holder.stream == nullptr) return;
  std::unique_ptr<Gdiplus::Bitmap> decoded(Gdiplus::Bitmap::FromStream(holder.stream));
  if (decoded == nullptr || decoded->GetLastStatus() != Gdiplus::Ok) return;
  // GDI+ reads other formats too; the kit's images are PNG only, as on Linux.
  GUID format{};
  if (decoded->GetRawFormat(&format) != Gdiplus::Ok || format != Gdiplus::ImageFormatPNG) return;
  const UINT w = decoded->GetWidth();
  const UINT h = decoded->GetHeight();
  if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide ||
      std::size_t{w} * std::size_t{h} > kMaxPixels) {
    return;
  }
  Gdiplus::BitmapData locked{};
  const Gdiplus::Rect all(0, 0, static_cast<INT>(w), static_cast<INT>(h));
  if (decoded->LockBits(&all, Gdiplus::ImageLockModeRead, PixelFormat32bppARGB, &locked) !=
      Gdiplus::Ok) {
    return;
  }
  _cairo_surface* made =
      win32::createImage(static_cast<std::int32_t>(w), static_cast<std::int32_t>(h));
  if (made != nullptr) {
    for (UINT y = 0; y < h; ++y) {
      const auto* in = reinterpret_cast<const std::uint32_t*>(
          static_cast<const BYTE*>(locked.Scan0) + static_cast<std::ptrdiff_t>(y) * locked.Stride);
      std::uint32_t* out = made->pixels.data() + static_cast<std::size_t>(y) * w;
      for (UINT x = 0; x < w; ++x) {
        const std::uint32_t p = in[x];
        const auto a = static_cast<std::uint8_t>(p >> 24);
        out[x] = (std::uint32_t{a} << 24) |
                 (std::uint32_t{premultiply(static_cast<std::uint8_t>(p >> 16), a)} << 16) |
                 (std::uint32_t{premultiply(static_cast<std::uint8_t>(p >> 8), a)} << 8) |
                 premultiply(static_cast<std::uint8_t>(p), a);
      }
    }
  }
  decoded->UnlockBits(&locked);
  if (made == nullptr) return;
  surface = made;
  width = made->width;
  height = made->height;
}

CBitmap CBitmap::fromBaked(std::span<const std::uint8_t> baked) {
  CBitmap bitmap;
  const std::optional<BakedImage> image = readBakedImage(baked);
  if (!image) return bitmap;
  // GDI+ draws from a buffer of its own here, so the pixels are copied once.
  _cairo_surface* made = win32::createImage(static_cast<std::int32_t>(image->width),
                                            static_cast<std::int32_t>(image->height));
  if (made == nullptr) return bitmap;
  std::memcpy(made->pixels.data(), image->pixels,
              std::size_t{image->stride} * std::size_t{image->height});
  bitmap.surface = made;
  bitmap.width = made->width;
  bitmap.height = made->height;
  return bitmap;
}

CBitmap CBitmap::fromResource(std::int32_t id) {
  return CBitmap(platform::findResource("PNG", id));
}

CBitmap::~CBitmap() { delete surface; }

// Every image here is made at once: it has no pending pixels.
cairo_surface_t* CBitmap::getSurface() const { return surface; }

CBitmap::CBitmap(CBitmap&& other) noexcept
    : surface(std::exchange(other.surface, nullptr)),
      width(std::exchange(other.width, 0)),
      height(std::exchange(other.height, 0)),
      logicalWidth(std::exchange(other.logicalWidth, 0)),
      logicalHeight(std::exchange(other.logicalHeight, 0)) {}

CBitmap& CBitmap::operator=(CBitmap&& other) noexcept {
  if (this != &other) {
    delete surface;
    surface = std::exchange(other.surface, nullptr);
    width = std::exchange(other.width, 0);
    height = std::exchange(other.height, 0);
    logicalWidth = std::exchange(other.logicalWidth, 0);
    logicalHeight = std::exchange(other.logicalHeight, 0);
  }
  return *this;
}

CColor CBitmap::getPixel(std::int32_t x, std::int32_t y) const {
  return readSurfacePixel(surface, x, y);
}

CColor readSurfacePixel(cairo_surface_t* surface, std::int32_t x, std::int32_t y) {
  if (surface == nullptr || x < 0 || y < 0 || x >= surface->width || y >= surface->height) {
    return {0, 0, 0, 0};
  }
  const std::uint32_t pixel =
      surface->pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(surface->width) +
                      static_cast<std::size_t>(x)];
  const auto a = static_cast<std::uint8_t>(pixel >> 24);
  auto unpremultiply = [a](std::uint32_t channel) {
    if (a == 0) return std::uint8_t{0};
    return static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (channel * 255 + a / 2) / a));
  };
  return {unpremultiply((pixel >> 16) & 0xFF), unpremultiply((pixel >> 8) & 0xFF),
          unpremultiply(pixel & 0xFF), a};
}

}  // namespace ombrexa
