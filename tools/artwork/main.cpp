// ombrexa-artwork: draws every image of the editor's image table at every screen density and
// writes it as <folder>/<density folder>/<id>.png (images/200.png, images-150/1200.png, ...),
// checking each against the device size of the table's size before it is written.
#include <cairo.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "editor/layout.h"
#include "gui/scale.h"
#include "tools/artwork/artwork.h"
#include "tools/artwork/icon.h"
#include "tools/artwork/png_file.h"
#include "tools/font_cache_leaks.h"
#include "tools/output_folder.h"
#include "tools/version.h"

namespace {

// Printed to stdout with exit code 0 when it is asked for, and to stderr with exit code 2 when the
// command line is wrong.
constexpr const char* kUsage =
    "usage: ombrexa-artwork [FOLDER]\n"
    "       ombrexa-artwork --icons FOLDER\n"
    "Draws every image of the editor at every screen density into FOLDER/images/<id>.png,\n"
    "FOLDER/images-150/ and FOLDER/images-200/ (made when they are missing; default: the\n"
    "resources folder of the source tree, where the committed images live).\n"
    "  --icons FOLDER  draw the application's icon instead, into the icon theme's folders\n"
    "                  FOLDER/hicolor/<size>x<size>/apps/ombrexa.png (sizes 16 to 256) and\n"
    "                  FOLDER/hicolor/scalable/apps/ombrexa.svg (the committed icons live\n"
    "                  in packaging/icons of the source tree)\n"
    "  -h, --help  show this text\n"
    "  --version   show the program's version\n";

// The icon at every fixed size of the hicolor theme, then as SVG.
int writeIcons(const std::filesystem::path& root) {
  using namespace ombrexa;
  const std::filesystem::path theme = root / "hicolor";
  std::string error;
  // The first folder or file that fails ends the run with 1; icons written before it stay on disk.
  for (const int size : artwork::kIconSizes) {
    const std::filesystem::path folder =
        theme / (std::to_string(size) + "x" + std::to_string(size)) / "apps";
    if (!tools::makeFolder(folder, error)) {
      std::fprintf(stderr, "ombrexa-artwork: %s\n", error.c_str());
      return 1;
    }
    cairo_surface_t* surface = artwork::drawIconImage(size);
    // The result is held in a variable so that the surface is destroyed on the failure path too.
    const bool ok =
        artwork::writePng(surface, layout::PngColour::rgba, (folder / "ombrexa.png").string());
    cairo_surface_destroy(surface);
    if (!ok) return 1;
  }
  const std::filesystem::path scalable = theme / "scalable" / "apps";
  if (!tools::makeFolder(scalable, error)) {
    std::fprintf(stderr, "ombrexa-artwork: %s\n", error.c_str());
    return 1;
  }
  if (!artwork::writeIconSvg((scalable / "ombrexa.svg").string(), 256)) return 1;
  std::printf("ombrexa-artwork: wrote %zu icons and one SVG under %s\n", artwork::kIconSizes.size(),
              theme.c_str());
  return 0;
}

}  // namespace

// Exit codes: 0 when all was written or a text was asked for, 1 when a folder, drawing or file
// failed, 2 for a wrong command line.
int main(int argc, char** argv) {
  using namespace ombrexa;
  // Filled only when there is exactly one argument. "--help x" therefore leaves it empty, misses
  // both tests below and ends in the usage error.
  const std::string first = argc == 2 ? argv[1] : "";
  if (first == "-h" || first == "--help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (first == "--version") {
    tools::printVersion("ombrexa-artwork");
    return 0;
  }
  // Has to come before the check on argc > 2, because this option takes a folder of its own. It
  // reads argv[1] directly, since `first` is empty with two arguments.
  if (argc >= 2 && std::string(argv[1]) == "--icons") {
    if (argc != 3 || std::string(argv[2]).empty()) {
      std::fputs(kUsage, stderr);
      return 2;
    }
    return writeIcons(argv[2]);
  }
  // One folder at most, and a name that starts with a dash counts as an unknown option; such a
  // folder can be given as "./-name".
  if (argc > 2 || first.starts_with("-")) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::filesystem::path root = argc == 2 ? argv[1] : OMBREXA_RESOURCES_DIR;
  int written = 0;
  // One index picks the scale, the folder and the image ids, so the tables behind them must list
  // the densities in the same order.
  for (std::int32_t density = 0; density < kUiScaleCount; ++density) {
    const double scale = kUiScales[static_cast<std::size_t>(density)];
    const std::filesystem::path folder = root / layout::kDensityFolders[density];
    std::string error;
    if (!tools::makeFolder(folder, error)) {
      std::fprintf(stderr, "ombrexa-artwork: %s\n", error.c_str());
      return 1;
    }
    for (const layout::ImageInfo& image : layout::kImages) {
      cairo_surface_t* surface = artwork::drawImage(image.id, density);
      // The null test comes first so that the size is read only from a real surface. The height
      // takes the frame count as well, because the surface holds all frames stacked.
      if (surface == nullptr ||
          cairo_image_surface_get_width(surface) != toDevice(image.width, scale) ||
          cairo_image_surface_get_height(surface) !=
              toDeviceStrip(image.height, image.frames, scale)) {
        std::fprintf(stderr, "ombrexa-artwork: image %d drawn at the wrong size at %g\n", image.id,
                     scale);
        if (surface != nullptr) cairo_surface_destroy(surface);
        return 1;
      }
      // Drawing goes by the table's id, but the file is named by the density's own id, as in 200
      // and 1200.
      const std::int32_t id = layout::densityImageId(image.id, density);
      const std::string path = (folder / (std::to_string(id) + ".png")).string();
      const bool ok = artwork::writePng(surface, image.colour, path);
      cairo_surface_destroy(surface);
      if (!ok) return 1;
      ++written;
    }
  }
  std::printf("ombrexa-artwork: wrote %d images under %s\n", written, root.c_str());
  return 0;
}
