/*
 * Keeps a list of text items and uses the control's value as the index of the current one, so the
 * maximum follows the list as it changes. A left press asks the frame to open a popup for this
 * menu. The user's pick comes back through choose, which wraps the change in an edit and reports
 * it; setCurrent alone does neither.
 */
#include "gui/option_menu.h"

#include <algorithm>
#include <cmath>

#include "gui/frame.h"

namespace ombrexa {

namespace {

// getEntry returns a reference, so its empty answer must be an object that outlives the call.
const std::string kNoEntry;

}  // namespace

COptionMenu::COptionMenu(const CRect& rect, CControlListener* controlListener,
                         std::int32_t controlTag, const CBitmap* backgroundImage)
    : CTextLabel(rect, controlListener, controlTag, backgroundImage) {
  setHoriAlign(CHoriTxtAlign::kLeftText);
  setMax(0.0f);
}

void COptionMenu::addEntry(std::string_view item) {
  entries.emplace_back(item);
  // Indices start at 0, so three entries give a maximum of 2.
  setMax(static_cast<float>(std::max<std::size_t>(entries.size(), 1) - 1));
  setDirty();
}

void COptionMenu::removeAllEntries() {
  entries.clear();
  setMax(0.0f);
  CControl::setValue(0.0f);
  setDirty();
}

const std::string& COptionMenu::getEntry(std::int32_t index) const {
  if (index < 0 || index >= getNbEntries()) return kNoEntry;
  return entries[static_cast<std::size_t>(index)];
}

// An empty list answers -1, which getEntry turns into an empty string, so draw needs no check of
// its own.
std::int32_t COptionMenu::getCurrentIndex() const {
  if (entries.empty()) return -1;
  return std::clamp(static_cast<std::int32_t>(std::lround(getValue())), 0, getNbEntries() - 1);
}

void COptionMenu::setValue(float v) {
  // Menu values are item numbers: a fraction is truncated toward the item below.
  CControl::setValue(std::isfinite(v) ? std::floor(v) : v);
}

void COptionMenu::setCurrent(std::int32_t index) { setValue(static_cast<float>(index)); }

void COptionMenu::choose(std::int32_t index) {
  if (index < 0 || index >= getNbEntries()) return;
  beginEdit();
  setCurrent(index);
  setDirty();
  valueChanged();
  endEdit();
}

void COptionMenu::draw(CDrawContext& context) { drawText(context, getEntry(getCurrentIndex())); }

bool COptionMenu::onMouseDown(const CMouseEvent& event) {
  if ((event.buttons & kLButton) == 0 || entries.empty()) return false;
  if (CFrame* frame = getFrame()) frame->openPopup(this);
  return false;
}

}  // namespace ombrexa
