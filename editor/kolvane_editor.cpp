#include "editor/kolvane_editor.h"

#include <algorithm>

#include "editor/layout.h"
#include "shell/editor_factory.h"

namespace ombrexa {

namespace {

static_assert(layout::kImageCount == KolvaneEditor::kImageCount);

CRect rectOf(const layout::Rect& r) { return {r.left, r.top, r.right, r.bottom}; }

const CBitmap kNoImage;

void makeEditor(Kolvane& instrument) { new KolvaneEditor(instrument); }

}  // namespace

KolvaneEditor::KolvaneEditor(Kolvane& owner) : AEffGUIEditor(&owner), instrument(owner) {
  controlsReady = false;
  for (std::size_t i = 0; i < images.size(); ++i) {
    images[i] = CBitmap::fromResource(layout::kDecodeOrder[i]);
  }
  const CBitmap& page1 = getImage(layout::kBackgroundImages[0]);
  const std::int32_t width = page1.isEmpty() ? kDefaultWidth : page1.getWidth();
  const std::int32_t height = page1.isEmpty() ? kDefaultHeight : page1.getHeight();
  rect.top = 0;
  rect.left = 0;
  rect.bottom = static_cast<VstInt16>(height);
  rect.right = static_cast<VstInt16>(width);
}

KolvaneEditor::~KolvaneEditor() {
  if (frame != nullptr) close();
}

const CBitmap& KolvaneEditor::getImage(std::int32_t id) const {
  for (std::size_t i = 0; i < images.size(); ++i) {
    if (layout::kDecodeOrder[i] == id) return images[i];
  }
  return kNoImage;
}

CViewContainer* KolvaneEditor::getPage(std::int32_t page) const {
  if (page < 0 || page >= kPageCount) return nullptr;
  return pages[static_cast<std::size_t>(page)];
}

COnOffButton* KolvaneEditor::getSetupSwitch(std::int32_t page) const {
  if (page < 0 || page >= kPageCount) return nullptr;
  return setupSwitch[static_cast<std::size_t>(page)];
}

COnOffButton* KolvaneEditor::getPageSelect(std::int32_t page) const {
  if (page < 0 || page >= 2) return nullptr;
  return pageSelect[static_cast<std::size_t>(page)];
}

bool KolvaneEditor::open(void* parent) {
  // A host that opens twice gets one window, rebuilt.
  if (frame != nullptr) close();
  AEffGUIEditor::open(parent);
  const CRect size{0, 0, rect.right, rect.bottom};
  auto* newFrame = new CFrame(size, parent, this);

  for (std::int32_t page = 0; page < kPageCount; ++page) {
    auto container =
        std::make_unique<CViewContainer>(size, &getImage(layout::kBackgroundImages[page]));
    pages[static_cast<std::size_t>(page)] = container.get();
    hiddenPages[static_cast<std::size_t>(page)] = std::move(container);
  }
  newFrame->addView(std::move(hiddenPages[0]));
  currentPage = 0;
  lastOscPage = 0;

  // The controls, in creation order (later ones draw on top). So far the page switches; the
  // panel's knobs, sliders, switches, menus and read-outs join them here.
  createPageSwitches();

  frame = newFrame;
  frame->setDirty();
  controlsReady = true;
  return true;
}

void KolvaneEditor::createPageSwitches() {
  for (const layout::Placement& placed : layout::kCreationOrder) {
    const layout::Control& control = *placed.control;
    if (placed.tag != layout::kTagSetup && placed.tag != layout::kTagPageSelect) continue;
    const auto page = static_cast<std::size_t>(placed.page);
    auto* button =
        new COnOffButton(rectOf(control.rect), this, placed.tag, &getImage(control.image));
    button->setValue(0.0f);
    if (placed.tag == layout::kTagSetup) {
      setupSwitch[page] = button;
    } else {
      pageSelect[page] = button;
    }
    pages[page]->addView(button);
  }
}

void KolvaneEditor::close() {
  controlsReady = false;
  delete frame;
  frame = nullptr;
  for (auto& hidden : hiddenPages) hidden.reset();
  pages.fill(nullptr);
  setupSwitch.fill(nullptr);
  pageSelect.fill(nullptr);
  AEffGUIEditor::close();
}

void KolvaneEditor::showPage(std::int32_t page) {
  const auto shown = static_cast<std::size_t>(currentPage);
  const auto next = static_cast<std::size_t>(page);
  if (shown == next) return;
  hiddenPages[shown] = frame->removeView(pages[shown]);
  frame->addView(std::move(hiddenPages[next]));
  currentPage = page;
}

void KolvaneEditor::selectOscPage() {
  pageSelect[0]->setValue(0.0f);
  pageSelect[1]->setValue(1.0f);
  if (currentPage == 0) {
    lastOscPage = 1;
    showPage(1);
  } else if (currentPage == 1) {
    lastOscPage = 0;
    showPage(0);
  }
  frame->setDirty();
}

void KolvaneEditor::toggleSetupPage() {
  setupSwitch[0]->setValue(0.0f);
  setupSwitch[1]->setValue(0.0f);
  setupSwitch[2]->setValue(1.0f);
  if (currentPage == 2) {
    showPage(lastOscPage);
  } else {
    lastOscPage = currentPage;
    showPage(2);
  }
  frame->setDirty();
}

void KolvaneEditor::valueChanged(CControl* control) {
  if (control == nullptr || frame == nullptr) return;
  switch (control->getTag()) {
    case layout::kTagPageSelect: selectOscPage(); return;
    case layout::kTagSetup: toggleSetupPage(); return;
    // The commands of the panel's other controls are handled here with the panel.
    default: return;
  }
}

void KolvaneEditor::setParameter(VstInt32 index, float /*value*/) {
  // Compared unsigned, so negative indices are out of range too.
  if (static_cast<std::uint32_t>(index) >= static_cast<std::uint32_t>(kParamCount)) return;
  const auto i = static_cast<std::uint32_t>(index);
  changed[i / 32].fetch_or(1u << (i % 32), std::memory_order_relaxed);
}

std::bitset<kParamCount> KolvaneEditor::takeChangedParameters() {
  std::bitset<kParamCount> taken;
  for (std::size_t word = 0; word < kChangeWords; ++word) {
    const std::uint32_t bits = changed[word].exchange(0, std::memory_order_relaxed);
    for (std::size_t bit = 0; bit < 32; ++bit) {
      const std::size_t index = word * 32 + bit;
      if (index < taken.size() && (bits & (1u << bit)) != 0) taken.set(index);
    }
  }
  return taken;
}

void KolvaneEditor::idleUpdate() {
  const std::bitset<kParamCount> marked = takeChangedParameters();
  if (marked.none()) return;
  for (std::int32_t index = 0; index < kParamCount; ++index) {
    if (marked.test(static_cast<std::size_t>(index))) updateParameter(index);
  }
}

void KolvaneEditor::updateParameter(std::int32_t index) {
  if (frame == nullptr || !controlsReady) return;
  if (index < 0 || index >= kParamCount) return;
  // The panel's controls and read-outs of this parameter are set here, read back from the
  // instrument with getParameter; the page switches follow no parameter.
}

void installKolvaneEditor() { setEditorFactory(makeEditor); }

}  // namespace ombrexa
