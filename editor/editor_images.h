// The editor's 27 images, made once per screen density and shared by every editor alive in the
// process that shows that density: they never change after they are made, so one set serves
// all instruments, and it goes with the last editor that holds it. At 100 % on Linux an image
// is the build's baked pixels used in place; the denser sets on Linux are the build's packed
// pixels unpacked (a few ms for the whole 200 % set), and every set on Windows is decoded from
// its PNGs. On Linux the page backgrounds of a denser set are unpacked when first drawn, and
// the set makes, beside its images, one frame image that already holds the first page's
// background (takeFirstPageImage): the first window of the set at that density starts from it
// instead of filling a new image of its own. The set holds at most that one (10.7 MB at 200 %),
// from when it is made until a window takes it or the set goes. Making a denser set also
// renders the panel's fonts at its density into cairo's caches, for that window's first paint.
// An image missing at a density is the 100 % one, drawn scaled.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "editor/layout.h"
#include "gui/bitmap.h"

namespace ombrexa {

class EditorImages {
 public:
  // UI thread of whichever host thread builds an editor (hosts may build instruments on several
  // threads; a lock per density guards its shared set). Never the audio thread. The set the
  // editors alive share, or a new one, made in the decode order, when none is alive.
  // density: the number of the screen density (gui/scale.h), clamped into the offered ones.
  static std::shared_ptr<const EditorImages> acquire(std::int32_t density = 0);
  // Any thread. How many holders the shared set of a density has now (0 when none is alive).
  static long sharedCount(std::int32_t density = 0);

  // The image of this id; an empty bitmap for an id not among the 27 or not made.
  const CBitmap& get(std::int32_t id) const;
  std::int32_t getDensity() const { return density; }
  // UI thread, opening a window. The frame image holding the first page's background as the
  // frame shows it (CFrame::adoptImage), owned by the caller from now on; null when another
  // window has taken it, or the set has none (100 %, Windows, an image that did not unpack).
  cairo_surface_t* takeFirstPageImage() const { return firstPageImage.exchange(nullptr); }

  EditorImages(const EditorImages&) = delete;
  EditorImages& operator=(const EditorImages&) = delete;
  ~EditorImages();

 private:
  explicit EditorImages(std::int32_t density);
  // On one of the making threads (Linux): job 0 makes the first page image, job 1 renders the
  // panel's fonts at the set's density.
  void prepareFirstPaint(std::size_t job);

  std::int32_t density;
  // In decode order; the first three are the page backgrounds.
  std::array<CBitmap, layout::kImageCount> images;
  mutable std::atomic<cairo_surface_t*> firstPageImage{nullptr};
};

}  // namespace ombrexa
