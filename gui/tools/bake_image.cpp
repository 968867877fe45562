// ombrexa-bake-image: decodes one PNG file into the baked layout of gui/baked_image.h, with the
// kit's own decoder, so that the build embeds ready pixels and no instance decodes at run time.
// With --packed the pixels are written as one LZ4 block (the packed layout), compressed as hard
// as LZ4 goes: the build pays for it once, unpacking costs the same at every level.
// Usage: ombrexa-bake-image [--packed] INPUT.png OUTPUT
#include <lz4.h>
#include <lz4hc.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

#include "gui/baked_image.h"
#include "gui/png_pixels.h"

int main(int argc, char** argv) {
  const bool packed = argc == 4 && std::string_view(argv[1]) == "--packed";
  if (argc != 3 && !packed) {
    std::fprintf(stderr, "usage: ombrexa-bake-image [--packed] INPUT.png OUTPUT\n");
    return 2;
  }
  const char* inputPath = argv[argc - 2];
  const char* outputPath = argv[argc - 1];
  std::ifstream input(inputPath, std::ios::binary);
  const std::vector<std::uint8_t> png((std::istreambuf_iterator<char>(input)),
                                      std::istreambuf_iterator<char>());
  ombrexa::PremultipliedPixels decoded;
  if (!input.good() && !input.eof()) {
    std::fprintf(stderr, "%s: cannot be read\n", inputPath);
    return 1;
  }
  if (!ombrexa::decodePremultiplied(png, decoded)) {
    std::fprintf(stderr, "%s: not a PNG image this kit decodes\n", inputPath);
    return 1;
  }
  ombrexa::BakedImageHeader header{};
  std::memcpy(header.magic, packed ? ombrexa::kPackedImageMagic : ombrexa::kBakedImageMagic,
              sizeof header.magic);
  header.width = decoded.width;
  header.height = decoded.height;
  header.stride = decoded.width * 4u;
  const auto* pixels = reinterpret_cast<const char*>(decoded.pixels.data());
  const auto pixelBytes = static_cast<int>(decoded.pixels.size() * sizeof(std::uint32_t));

  std::ofstream output(outputPath, std::ios::binary | std::ios::trunc);
  if (packed) {
    std::vector<char> block(static_cast<std::size_t>(LZ4_compressBound(pixelBytes)));
    const int size = LZ4_compress_HC(pixels, block.data(), pixelBytes,
                                     static_cast<int>(block.size()), LZ4HC_CLEVEL_MAX);
    if (size <= 0) {
      std::fprintf(stderr, "%s: the pixels could not be packed\n", inputPath);
      return 1;
    }
    const ombrexa::PackedImageHeader packedHeader{header, static_cast<std::uint32_t>(size), 0};
    output.write(reinterpret_cast<const char*>(&packedHeader), sizeof packedHeader);
    output.write(block.data(), size);
  } else {
    output.write(reinterpret_cast<const char*>(&header), sizeof header);
    output.write(pixels, pixelBytes);
  }
  output.close();
  if (!output) {
    std::fprintf(stderr, "%s: cannot be written\n", outputPath);
    return 1;
  }
  return 0;
}
