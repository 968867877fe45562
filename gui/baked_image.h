// The layouts of an image the build has already decoded (gui/tools/bake_image.cpp): a 16-byte
// header, then the premultiplied ARGB32 pixels row after row with no padding, in the byte order
// of the machine that built it (the one it runs on). A cairo image can use such pixels in place,
// so an embedded baked image costs no decoding and no copy.
//
// The denser images would make the plug-in file too large that way, so they are baked packed:
// the same header with another magic, the size of the packed pixels, then the pixels as one LZ4
// block. Unpacking runs at several GB/s (a 200 % page background in about 2 ms, where inflating
// and unfiltering its PNG takes about 45 ms) and gives exactly the baked pixels.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

namespace ombrexa {

struct BakedImageHeader {
  char magic[4];
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t stride;  // bytes per row: width x 4
};
static_assert(sizeof(BakedImageHeader) == 16);

inline constexpr char kBakedImageMagic[4] = {'O', 'B', 'K', '1'};

struct BakedImage {
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t stride;
  const std::uint8_t* pixels;  // 4-byte aligned when the bytes are
};

// Whether a header has this magic and sizes of a whole image: sides within the same limit as a
// PNG's (far above any image of ours), rows of width x 4 bytes.
inline bool isImageHeader(const BakedImageHeader& header, const char (&magic)[4]) {
  return std::memcmp(header.magic, magic, sizeof header.magic) == 0 && header.width > 0 &&
         header.height > 0 && header.width <= 16384 && header.height <= 16384 &&
         header.stride == header.width * 4u;
}

// Any thread. The image inside these bytes, or nothing when they are not a whole baked image
// (wrong magic, sizes that do not add up, misaligned pixels).
inline std::optional<BakedImage> readBakedImage(std::span<const std::uint8_t> bytes) {
  BakedImageHeader header;
  if (bytes.size() < sizeof header) return std::nullopt;
  std::memcpy(&header, bytes.data(), sizeof header);
  if (!isImageHeader(header, kBakedImageMagic)) return std::nullopt;
  const std::uint64_t size = std::uint64_t{header.stride} * header.height;
  if (bytes.size() - sizeof header != size) return std::nullopt;
  const std::uint8_t* pixels = bytes.data() + sizeof header;
  if (reinterpret_cast<std::uintptr_t>(pixels) % alignof(std::uint32_t) != 0) return std::nullopt;
  return BakedImage{header.width, header.height, header.stride, pixels};
}

// The header of a packed image: the baked header with kPackedImageMagic, then how many bytes of
// LZ4 block follow it (all the rest of the resource).
struct PackedImageHeader {
  BakedImageHeader image;
  std::uint32_t packedSize;
  std::uint32_t reserved;  // 0
};
static_assert(sizeof(PackedImageHeader) == 24);

inline constexpr char kPackedImageMagic[4] = {'O', 'B', 'Z', '1'};

struct PackedImage {
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t stride;
  std::span<const std::uint8_t> packed;  // the LZ4 block of stride x height bytes
};

// Any thread. The packed image inside these bytes, or nothing when they are not a whole one
// (wrong magic, sizes beyond the limits or that do not add up). Whether the block itself
// unpacks to exactly stride x height bytes is known only once it is unpacked.
inline std::optional<PackedImage> readPackedImage(std::span<const std::uint8_t> bytes) {
  PackedImageHeader header;
  if (bytes.size() < sizeof header) return std::nullopt;
  std::memcpy(&header, bytes.data(), sizeof header);
  const BakedImageHeader& image = header.image;
  if (!isImageHeader(image, kPackedImageMagic) || header.reserved != 0) return std::nullopt;
  if (header.packedSize == 0 || bytes.size() - sizeof header != header.packedSize) {
    return std::nullopt;
  }
  return PackedImage{image.width, image.height, image.stride, bytes.subspan(sizeof header)};
}

}  // namespace ombrexa
