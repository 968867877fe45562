#include "editor/editor_images.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <cairo.h>
#endif

#include "gui/draw_context.h"
#include "gui/scale.h"
#include "platform/resources.h"

namespace ombrexa {

namespace {

// The sets while any editor holds them, one per density. All are constant-initialized, so they
// exist before any instrument is built; an editor a host leaks past the end of the process only
// drops its own reference, which needs none of them.
// One lock per density: a set is made under its density's lock (later holders wait for it),
// and an editor taking the 100 % set never waits for a denser one being made.
std::mutex sharedLock[kUiScaleCount];
std::weak_ptr<const EditorImages> shared[kUiScaleCount];

const CBitmap kNoImage;

#if !defined(_WIN32)
// The fonts the panel's texts are set in, every size the layout names.
constexpr CFontDesc kPanelFonts[] = {kFontArial9,  kFontArial10, kFontArial11,
                                     kFontArial12, kFontArial14, kFontArial18};
#endif

std::int32_t clampDensity(std::int32_t density) {
  return std::clamp(density, std::int32_t{0}, kUiScaleCount - 1);
}

// Whether an image is only unpacked when first drawn: the page backgrounds. Each is 10.7 MB at
// 200 %, and brand-new memory is what a first open spends most on. The first page's is in the
// set's first frame image already, which the first window's first paint starts from; the first
// redraw of a part of a page (or a page switch) unpacks its background once in the set's life
// (a few ms).
bool unpackedWhenFirstDrawn(std::int32_t id) {
#if defined(_WIN32)
  (void)id;
  return false;
#else
  return id == layout::kBackgroundImages[0] || id == layout::kBackgroundImages[1] ||
         id == layout::kBackgroundImages[2];
#endif
}

CBitmap makeDenseImage(std::int32_t denseId, bool whenFirstDrawn) {
#if !defined(_WIN32)
  if (whenFirstDrawn) {
    CBitmap late =
        CBitmap::fromPackedWhenFirstDrawn(platform::findResource(kPackedImageType, denseId));
    if (!late.isEmpty()) return late;
  }
#else
  (void)whenFirstDrawn;
#endif
  return CBitmap::fromResource(denseId);
}

// The image of one id at a density: its own drawing, else the 100 % image (drawn scaled).
CBitmap makeImage(std::int32_t id, std::int32_t density) {
  if (density > 0) {
    CBitmap dense = makeDenseImage(layout::densityImageId(id, density), unpackedWhenFirstDrawn(id));
    if (!dense.isEmpty()) {
      if (const layout::ImageInfo* info = layout::findImage(id)) {
        dense.setLogicalSize(info->width, info->height);
      }
      return dense;
    }
  }
  return CBitmap::fromResource(id);
}

}  // namespace

EditorImages::EditorImages(std::int32_t imageDensity) : density(imageDensity) {
  if (density == 0) {
    // Baked pixels used in place: nothing to decode.
    for (std::size_t i = 0; i < images.size(); ++i) {
      images[i] = makeImage(layout::kDecodeOrder[i], density);
    }
    return;
  }
  // The denser images are unpacked (Linux) or decoded from PNG (Windows). The three page
  // backgrounds and the knob strip hold most of the pixels, so on Linux the images are made on
  // four threads, largest first, each thread taking the next image not yet taken: the four big
  // ones go to four threads and the small ones fill in after. (GDI+, which decodes on Windows,
  // is left to one thread.)
#if defined(_WIN32)
  constexpr std::size_t kWorkers = 1;
#else
  constexpr std::size_t kWorkers = 4;
#endif
  std::array<std::size_t, layout::kImageCount> order{};
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  auto pixels = [](std::size_t i) {
    const layout::ImageInfo* info = layout::findImage(layout::kDecodeOrder[i]);
    return info != nullptr ? info->width * info->height : 0;
  };
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return pixels(a) > pixels(b); });
  // On Linux, where the images are packed, two jobs for the first paint go first: the first
  // page's frame image (job 0, the largest of all) and the panel's fonts at this density (job
  // 1: the faces looked up and the glyphs rendered, which the first paint would do otherwise).
  std::atomic<std::size_t> next{0};
#if defined(_WIN32)
  constexpr std::size_t kFirstPaintJobs = 0;
#else
  constexpr std::size_t kFirstPaintJobs = 2;
#endif
  auto work = [&] {
    for (std::size_t at = next++; at < order.size() + kFirstPaintJobs; at = next++) {
      if (at < kFirstPaintJobs) {
        prepareFirstPaint(at);
        continue;
      }
      const std::size_t i = order[at - kFirstPaintJobs];
      images[i] = makeImage(layout::kDecodeOrder[i], density);
    }
  };
  std::vector<std::thread> workers;
  try {
    for (std::size_t w = 1; w < kWorkers; ++w) workers.emplace_back(work);
  } catch (...) {
    // Fewer threads than asked for: the ones there are, and this one, share the rest.
  }
  work();
  for (std::thread& worker : workers) worker.join();
}

void EditorImages::prepareFirstPaint(std::size_t job) {
#if defined(_WIN32)
  (void)job;
#else
  if (job == 0) {
    const std::int32_t id = layout::densityImageId(layout::kBackgroundImages[0], density);
    firstPageImage.store(unpackOverBlack(platform::findResource(kPackedImageType, id)));
  } else {
    CDrawContext::prepareFonts(kPanelFonts, kUiScales[static_cast<std::size_t>(density)]);
  }
#endif
}

EditorImages::~EditorImages() {
#if !defined(_WIN32)
  if (cairo_surface_t* left = firstPageImage.exchange(nullptr)) cairo_surface_destroy(left);
#endif
}

std::shared_ptr<const EditorImages> EditorImages::acquire(std::int32_t density) {
  const std::int32_t d = clampDensity(density);
  const std::lock_guard<std::mutex> guard(sharedLock[d]);
  std::shared_ptr<const EditorImages> set = shared[d].lock();
  if (set == nullptr) {
    set = std::shared_ptr<const EditorImages>(new EditorImages(d));
    shared[d] = set;
  }
  return set;
}

long EditorImages::sharedCount(std::int32_t density) {
  const std::int32_t d = clampDensity(density);
  const std::lock_guard<std::mutex> guard(sharedLock[d]);
  return shared[d].use_count();
}

const CBitmap& EditorImages::get(std::int32_t id) const {
  for (std::size_t i = 0; i < images.size(); ++i) {
    if (layout::kDecodeOrder[i] == id) return images[i];
  }
  return kNoImage;
}

}  // namespace ombrexa
