// The editor's 27 images, made once per screen density and shared by every editor alive in the
// process that shows that density: they never change after they are made, so one set serves
// all instruments, and it goes with the last editor that holds it. At 100 % on Linux an image
// is the build's baked pixels used in place; the denser sets on Linux are the build's packed
// pixels unpacked (a few ms for the whole 200 % set), and every set on Windows is decoded from
// its PNGs. On Linux the backgrounds of the two pages not shown first are unpacked when first
// drawn. An image missing at a density is the 100 % one, drawn scaled.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "editor/layout.h"
#include "gui/bitmap.h"

namespace ombrexa {

class EditorImages {
 public:
  // UI thread of whichever host thread builds an editor (hosts may build instruments on several
  // threads; a lock guards the shared set). Never the audio thread. The set the editors alive
  // share, or a new one, made in the decode order, when none is alive.
  // density: the number of the screen density (gui/scale.h), clamped into the offered ones.
  static std::shared_ptr<const EditorImages> acquire(std::int32_t density = 0);
  // Any thread. How many holders the shared set of a density has now (0 when none is alive).
  static long sharedCount(std::int32_t density = 0);

  // The image of this id; an empty bitmap for an id not among the 27 or not made.
  const CBitmap& get(std::int32_t id) const;
  std::int32_t getDensity() const { return density; }

  EditorImages(const EditorImages&) = delete;
  EditorImages& operator=(const EditorImages&) = delete;
  ~EditorImages();

 private:
  explicit EditorImages(std::int32_t density);

  std::int32_t density;
  // In decode order; the first three are the page backgrounds.
  std::array<CBitmap, layout::kImageCount> images;
};

}  // namespace ombrexa
