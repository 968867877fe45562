#include "editor/editor_images.h"

#include <mutex>

namespace ombrexa {

namespace {

// The set while any editor holds it. Both are constant-initialized, so they exist before any
// instrument is built; an editor a host leaks past the end of the process only drops its own
// reference, which needs neither of them.
std::mutex sharedLock;
std::weak_ptr<const EditorImages> shared;

const CBitmap kNoImage;

}  // namespace

EditorImages::EditorImages() {
  for (std::size_t i = 0; i < images.size(); ++i) {
    images[i] = CBitmap::fromResource(layout::kDecodeOrder[i]);
  }
}

EditorImages::~EditorImages() = default;

std::shared_ptr<const EditorImages> EditorImages::acquire() {
  const std::lock_guard<std::mutex> guard(sharedLock);
  std::shared_ptr<const EditorImages> set = shared.lock();
  if (set == nullptr) {
    set = std::shared_ptr<const EditorImages>(new EditorImages());
    shared = set;
  }
  return set;
}

long EditorImages::sharedCount() {
  const std::lock_guard<std::mutex> guard(sharedLock);
  return shared.use_count();
}

const CBitmap& EditorImages::get(std::int32_t id) const {
  for (std::size_t i = 0; i < images.size(); ++i) {
    if (layout::kDecodeOrder[i] == id) return images[i];
  }
  return kNoImage;
}

}  // namespace ombrexa
