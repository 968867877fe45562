// ombrexa-bake-image: decodes one PNG file into the baked layout of gui/baked_image.h, with the
// kit's own decoder, so that the build embeds ready pixels and no instance decodes at run time.
// Usage: ombrexa-bake-image INPUT.png OUTPUT
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "gui/baked_image.h"
#include "gui/png_pixels.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: ombrexa-bake-image INPUT.png OUTPUT\n");
    return 2;
  }
  std::ifstream input(argv[1], std::ios::binary);
  const std::vector<std::uint8_t> png((std::istreambuf_iterator<char>(input)),
                                      std::istreambuf_iterator<char>());
  ombrexa::PremultipliedPixels decoded;
  if (!input.good() && !input.eof()) {
    std::fprintf(stderr, "%s: cannot be read\n", argv[1]);
    return 1;
  }
  if (!ombrexa::decodePremultiplied(png, decoded)) {
    std::fprintf(stderr, "%s: not a PNG image this kit decodes\n", argv[1]);
    return 1;
  }
  ombrexa::BakedImageHeader header{};
  std::memcpy(header.magic, ombrexa::kBakedImageMagic, sizeof header.magic);
  header.width = decoded.width;
  header.height = decoded.height;
  header.stride = decoded.width * 4u;
  std::ofstream output(argv[2], std::ios::binary | std::ios::trunc);
  output.write(reinterpret_cast<const char*>(&header), sizeof header);
  output.write(reinterpret_cast<const char*>(decoded.pixels.data()),
               static_cast<std::streamsize>(decoded.pixels.size() * sizeof(std::uint32_t)));
  output.close();
  if (!output) {
    std::fprintf(stderr, "%s: cannot be written\n", argv[2]);
    return 1;
  }
  return 0;
}
