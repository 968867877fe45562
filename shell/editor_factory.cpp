#include "shell/editor_factory.h"

#include <atomic>

namespace ombrexa {

namespace {

// Written when the module loads, read by every instrument's constructor, which hosts may run on
// more than one thread.
std::atomic<EditorFactory> installedFactory{nullptr};

}  // namespace

void setEditorFactory(EditorFactory factory) {
  installedFactory.store(factory, std::memory_order_relaxed);
}

EditorFactory getEditorFactory() { return installedFactory.load(std::memory_order_relaxed); }

}  // namespace ombrexa
