// The editor's 27 images, made once and shared by every editor alive in the process: they never
// change after they are made, so one set serves all instruments, and it goes with the last
// editor that holds it. On Linux an image is the build's baked pixels used in place; on Windows
// it is decoded from its PNG.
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
  static std::shared_ptr<const EditorImages> acquire();
  // Any thread. How many holders the shared set has now (0 when none is alive).
  static long sharedCount();

  // The image of this id; an empty bitmap for an id not among the 27 or not made.
  const CBitmap& get(std::int32_t id) const;

  EditorImages(const EditorImages&) = delete;
  EditorImages& operator=(const EditorImages&) = delete;
  ~EditorImages();

 private:
  EditorImages();

  // In decode order; the first three are the page backgrounds.
  std::array<CBitmap, layout::kImageCount> images;
};

}  // namespace ombrexa
