/*
 * Keeps the tree of views: containers own their children, link them back through parentView and
 * pass drawing, hit tests and dirty flags down recursively. Children are painted in list order, so
 * hit tests walk the list backwards to meet the topmost first. A change only sets a flag;
 * collectDirty() later turns the flags into rectangles, and drawRect() paints within such a clip.
 */
#include "gui/view.h"

#include <algorithm>

#include "gui/frame.h"

namespace ombrexa {

void CView::setViewSize(const CRect& rect) {
  size = rect;
  setDirty();
}

CFrame* CView::getFrame() const {
  const CView* view = this;
  while (view->parentView != nullptr) view = view->parentView;
  // The climb ends at the root; in a detached tree that is no CFrame, and the cast gives null.
  return dynamic_cast<CFrame*>(const_cast<CView*>(view));
}

CViewContainer::CViewContainer(const CRect& rect, const CBitmap* backgroundImage)
    : CView(rect), background(backgroundImage) {}

// A vector's own destructor promises no order, hence the explicit loop.
CViewContainer::~CViewContainer() {
  // Children go in reverse order of creation, the way they were stacked.
  while (!children.empty()) children.pop_back();
}

void CViewContainer::addView(std::unique_ptr<CView> view) {
  if (view == nullptr) return;
  view->parentView = this;
  view->setDirty();
  children.push_back(std::move(view));
  onChildrenChanged();
}

std::unique_ptr<CView> CViewContainer::removeView(CView* view) {
  auto found =
      std::find_if(children.begin(), children.end(),
                   [view](const std::unique_ptr<CView>& child) { return child.get() == view; });
  if (found == children.end()) return nullptr;
  // Ownership moves out first, since erase() would otherwise destroy the view.
  std::unique_ptr<CView> released = std::move(*found);
  children.erase(found);
  released->parentView = nullptr;
  onChildrenChanged();
  return released;
}

bool CViewContainer::isChild(const CView* view) const {
  return std::any_of(children.begin(), children.end(),
                     [view](const std::unique_ptr<CView>& child) { return child.get() == view; });
}

CView* CViewContainer::getView(std::size_t index) const {
  return index < children.size() ? children[index].get() : nullptr;
}

void CViewContainer::drawRect(CDrawContext& context, const CRect& clip) {
  const CRect area = clip.intersected(size);
  if (area.isEmpty()) return;
  // Saved only after the early return, so that it stays paired with the restore() at the end.
  context.saveClip(area);
  if (background != nullptr) {
    context.drawBitmap(*background, size);
  }
  for (const auto& child : children) {
    const CRect extent = child->getDrawExtent();
    if (!extent.rectOverlap(area)) continue;
    if (auto* container = dynamic_cast<CViewContainer*>(child.get())) {
      // A nested container narrows the clip to its own rectangle itself; a plain view gets its
      // clip here.
      container->drawRect(context, area);
    } else {
      context.saveClip(extent.intersected(area));
      child->draw(context);
      context.restore();
    }
  }
  context.restore();
}

CView* CViewContainer::getViewAt(CPoint where) const {
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    CView* child = it->get();
    // Tests the view's rectangle, not its draw extent: parts painted outside it take no clicks.
    if (!child->getViewSize().pointInside(where)) continue;
    if (auto* container = dynamic_cast<CViewContainer*>(child)) {
      if (CView* inner = container->getViewAt(where)) return inner;
      // A container is not itself a target; when nothing inside takes the point, views beneath it
      // are tried.
      continue;
    }
    if (child->getMouseEnabled()) return child;
  }
  return nullptr;
}

void CViewContainer::collectDirty(std::vector<CRect>& areas) {
  if (isDirty()) {
    areas.push_back(getDrawExtent());
    // One rectangle stands for the whole subtree, so the flags below go too, or the children would
    // be reported again next time.
    clearDirty();
    return;
  }
  for (const auto& child : children) {
    if (auto* container = dynamic_cast<CViewContainer*>(child.get())) {
      container->collectDirty(areas);
    } else if (child->isDirty()) {
      areas.push_back(child->getDrawExtent());
      child->setDirty(false);
    }
  }
}

void CViewContainer::clearDirty() {
  setDirty(false);
  for (const auto& child : children) {
    if (auto* container = dynamic_cast<CViewContainer*>(child.get())) {
      container->clearDirty();
    } else {
      child->setDirty(false);
    }
  }
}

}  // namespace ombrexa
