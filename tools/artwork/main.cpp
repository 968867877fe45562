// ombrexa-artwork: draws every image of the editor's image table and writes it as
// <folder>/<id>.png, checking each against the table's size before it is written.
#include <cairo.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "editor/layout.h"
#include "tools/artwork/artwork.h"
#include "tools/artwork/png_file.h"
#include "tools/font_cache_leaks.h"
#include "tools/output_folder.h"

namespace {

constexpr const char* kUsage =
    "usage: ombrexa-artwork [FOLDER]\n"
    "Draws every image of the editor into FOLDER/<id>.png (made when it is missing; default:\n"
    "resources/images of the source tree, where the committed images live).\n"
    "  -h, --help  show this text\n";

}  // namespace

int main(int argc, char** argv) {
  using namespace ombrexa;
  const std::string first = argc == 2 ? argv[1] : "";
  if (first == "-h" || first == "--help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc > 2 || first.starts_with("-")) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::filesystem::path folder = argc == 2 ? argv[1] : OMBREXA_IMAGES_DIR;
  std::string error;
  if (!tools::makeFolder(folder, error)) {
    std::fprintf(stderr, "ombrexa-artwork: %s\n", error.c_str());
    return 1;
  }
  int written = 0;
  for (const layout::ImageInfo& image : layout::kImages) {
    cairo_surface_t* surface = artwork::drawImage(image.id);
    if (surface == nullptr || cairo_image_surface_get_width(surface) != image.width ||
        cairo_image_surface_get_height(surface) != image.height) {
      std::fprintf(stderr, "ombrexa-artwork: image %d drawn at the wrong size\n", image.id);
      if (surface != nullptr) cairo_surface_destroy(surface);
      return 1;
    }
    const std::string path = (folder / (std::to_string(image.id) + ".png")).string();
    const bool ok = artwork::writePng(surface, image.colour, path);
    cairo_surface_destroy(surface);
    if (!ok) return 1;
    ++written;
  }
  std::printf("ombrexa-artwork: wrote %d images to %s\n", written, folder.c_str());
  return 0;
}
