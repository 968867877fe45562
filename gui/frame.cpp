/*
 * Keeps one image of the window and repaints only what changed. Dirty views and invalid
 * rectangles, in logical pixels, are gathered by redrawDirty, which draws the view tree over black
 * in each area, then the modal view, and hands the areas to the window in device pixels. Presses
 * go to the modal view when one is open, else to the view under the pointer, which captures the
 * mouse if it accepts. A closed modal waits in a retired list until a later event or redraw, since
 * one of its own methods may still be running.
 */
#include "gui/frame.h"

#include <cairo.h>

#include <cmath>
#include <utility>

#include "gui/option_menu.h"
#include "gui/popup_list.h"
#include "gui/question_view.h"
#include "gui/scale.h"

namespace ombrexa {

namespace {

// Only the address counts: it is a parent value that no real window handle equals.
char offscreenMarker;

// Zero, negative, infinite or NaN scales become 1.0, as toLogical divides by the scale.
double validScale(double scale) { return std::isfinite(scale) && scale > 0.0 ? scale : 1.0; }

cairo_surface_t* newImage(const CRect& rect, double scale) {
  return cairo_image_surface_create(CAIRO_FORMAT_ARGB32,
                                    std::max(toDevice(rect.getWidth(), scale), 1),
                                    std::max(toDevice(rect.getHeight(), scale), 1));
}

// A modal of any other type, or none, leaves the key unhandled.
bool modalKey(CView* modal, const CKeyEvent& event) {
  if (auto* list = dynamic_cast<CPopupList*>(modal)) return list->onKey(event);
  if (auto* question = dynamic_cast<CQuestionView*>(modal)) return question->onKey(event);
  return false;
}

}  // namespace

void* CFrame::offscreenParent() { return &offscreenMarker; }

CFrame::CFrame(const CRect& rect, void* systemParent, CEditorInterface* frameEditor,
               double frameScale)
    : CViewContainer(rect), editor(frameEditor), scale(validScale(frameScale)) {
  image = newImage(rect, scale);
  if (systemParent == nullptr || systemParent == offscreenParent()) {
    window = createOffscreenWindow();
  } else {
    window = createSystemWindow(systemParent, toDeviceRect(rect));
  }
  setDirty();
}

std::int32_t CFrame::getDeviceWidth() const { return cairo_image_surface_get_width(image); }

std::int32_t CFrame::getDeviceHeight() const { return cairo_image_surface_get_height(image); }

// Half a pixel is added to test the device pixel's centre: at scale 1.5, device x 2 gives 2.5 /
// 1.5 = 1.67, so logical 1. The floor keeps positions left of the window negative, where a plain
// cast would turn -0.33 into 0.
CPoint CFrame::toLogical(std::int32_t deviceX, std::int32_t deviceY) const {
  return {static_cast<std::int32_t>(std::floor((deviceX + 0.5) / scale)),
          static_cast<std::int32_t>(std::floor((deviceY + 0.5) / scale))};
}

CRect CFrame::toDeviceRect(const CRect& rect) const {
  return {toDevice(rect.left, scale), toDevice(rect.top, scale), toDevice(rect.right, scale),
          toDevice(rect.bottom, scale)};
}

CFrame::~CFrame() {
  // Modal views were built with a reference to this frame, so they go while its window and image
  // still exist.
  modal.reset();
  retired.clear();
  window.reset();
  cairo_surface_destroy(image);
}

bool CFrame::adoptImage(cairo_surface_t* painted, const CBitmap* itsBackground) {
  if (painted == nullptr) return false;
  // The background must be one the page draws pixel for pixel over the whole frame, and the
  // image its pixels.
  if (itsBackground == nullptr || itsBackground->getPixelWidth() != getDeviceWidth() ||
      itsBackground->getPixelHeight() != getDeviceHeight() ||
      itsBackground->getWidth() != size.getWidth() ||
      itsBackground->getHeight() != size.getHeight() ||
#if !defined(_WIN32)
      // (Windows images are all of one kind: gui/win32/compat/cairo.h.)
      cairo_surface_get_type(painted) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_format(painted) != CAIRO_FORMAT_ARGB32 ||
#endif
      cairo_image_surface_get_width(painted) != getDeviceWidth() ||
      cairo_image_surface_get_height(painted) != getDeviceHeight()) {
    // Ownership passed with the call, so a refused image is released here and the caller must not
    // touch it again.
    cairo_surface_destroy(painted);
    return false;
  }
  cairo_surface_destroy(image);
  image = painted;
  prepainted = itsBackground;
  return true;
}

bool CFrame::startsWith(const CBitmap* bitmap) const {
  // A background of the frame's own would be painted beneath the first view, so the image could
  // not stand in for it.
  if (bitmap == nullptr || getBackground() != nullptr) return false;
  const auto* page = dynamic_cast<const CViewContainer*>(getView(0));
  return page != nullptr && page->getBackground() == bitmap && page->getViewSize() == size;
}

void CFrame::idle() {
  handleEvents();
  redrawDirty();
}

void CFrame::handleEvents() {
  retired.clear();
  if (window != nullptr) window->pollEvents(*this);
}

void CFrame::invalidRect(const CRect& rect) {
  const CRect area = rect.intersected(size);
  if (!area.isEmpty()) invalid.push_back(area);
}

std::size_t CFrame::redrawDirty() {
  retired.clear();
  std::vector<CRect> areas;
  // The adopted image's background counts for the first paint only.
  const CBitmap* painted = std::exchange(prepainted, nullptr);
  if (isDirty()) {
    if (!startsWith(painted)) painted = nullptr;
    // One area covers everything, so the pending rectangles and the modal's own mark are dropped
    // as already served.
    areas.push_back(size);
    clearDirty();
    invalid.clear();
    if (modal != nullptr) modal->setDirty(false);
  } else {
    // A partial redraw has to restore black and background itself, since its areas may hold older
    // drawing.
    painted = nullptr;
    collectDirty(areas);
    areas.insert(areas.end(), invalid.begin(), invalid.end());
    invalid.clear();
    if (modal != nullptr && modal->isDirty()) {
      areas.push_back(modal->getDrawExtent());
      modal->setDirty(false);
    }
  }
  if (areas.empty()) return 0;

  ++stats.redraws;
  stats.areas += areas.size();
  cairo_t* cr = cairo_create(image);
  cairo_scale(cr, scale, scale);
  {
    // The inner scope ends the drawing context before the cairo context it borrows is destroyed.
    CDrawContext context(cr, scale);
    if (painted != nullptr) context.setPrepainted(painted, size);
    for (CRect& area : areas) {
      area = area.intersected(size);
      if (area.isEmpty()) continue;
      // Opaque black under everything: what shows where a page has no background pixels.
      // An adopted image holds it already.
      context.setFillColor(kBlackCColor);
      if (painted == nullptr) context.fillRect(area);
      drawRect(context, area);
      if (modal != nullptr && modal->getDrawExtent().rectOverlap(area)) {
        // Clipped to the area, so the modal does not blend a second time over its pixels outside
        // it.
        context.saveClip(modal->getDrawExtent().intersected(area));
        modal->draw(context);
        context.restore();
      }
    }
    stats.operations += context.getOperationCount();
  }
  cairo_destroy(cr);
  // Cairo must finish pending drawing before the window reads the image's pixels.
  cairo_surface_flush(image);
  if (window != nullptr) {
    ++stats.presents;
    for (CRect& area : areas) area = toDeviceRect(area);
    window->present(image, areas);
  }
  return areas.size();
}

void CFrame::handleMouseDown(const CMouseEvent& event) {
  retired.clear();
  if (modal != nullptr) {
    modal->onMouseDown(event);
    return;
  }
  CView* view = getViewAt(event.where);
  if (view == nullptr) {
    if (backgroundMouse && size.pointInside(event.where)) backgroundMouse(event);
    return;
  }
  // The capture is set even when the view opened a modal during the call; handleMouseUp relies on
  // that to deliver the release.
  if (view->onMouseDown(event)) mouseCapture = view;
}

void CFrame::handleMouseMoved(const CMouseEvent& event) {
  if (modal != nullptr) {
    modal->onMouseMoved(event);
    return;
  }
  if (mouseCapture != nullptr) mouseCapture->onMouseMoved(event);
}

void CFrame::handleMouseUp(const CMouseEvent& event) {
  // Cleared before the call, so the frame is already free of the capture if the handler calls back
  // into it. An open modal does not stop the release, so a view that began a press also sees its
  // end.
  CView* captured = mouseCapture;
  mouseCapture = nullptr;
  if (captured != nullptr) captured->onMouseUp(event);
}

bool CFrame::handleWheel(const CMouseEvent& event, float distance) {
  // The wheel is refused during a drag or under a modal, so no second view changes meanwhile.
  if (modal != nullptr || mouseCapture != nullptr) return false;
  CView* view = getViewAt(event.where);
  return view != nullptr && view->onWheel(event, distance);
}

bool CFrame::handleKeyDown(const CKeyEvent& event) {
  retired.clear();
  if (modal == nullptr) return false;
  return modalKey(modal.get(), event);
}

bool CFrame::handleKeyUp(const CKeyEvent& /*event*/) { return modal != nullptr; }

void CFrame::openPopup(COptionMenu* menu) {
  // A null or empty menu leaves an already open modal in place.
  if (menu == nullptr || menu->getNbEntries() == 0) return;
  closeModal();
  modal = std::make_unique<CPopupList>(*this, *menu);
  modal->setDirty();
}

void CFrame::askYesNo(const std::string& caption, const std::string& text,
                      std::function<void(bool)> done) {
  // Where the system asks the question itself (the Windows message box), the answer is in
  // before this returns.
  bool answer = false;
  if (window != nullptr && window->askYesNo(caption, text, answer)) {
    if (done) done(answer);
    return;
  }
  // Escape makes the open question answer No, so its callback runs before it is replaced;
  // closeModal then does nothing if the question has closed itself.
  if (auto* open = dynamic_cast<CQuestionView*>(modal.get())) {
    CKeyEvent no;
    no.key = CVirtualKey::kEscape;
    open->onKey(no);
  }
  closeModal();
  modal = std::make_unique<CQuestionView>(*this, caption, text, std::move(done));
  modal->setDirty();
}

void CFrame::closeModal() {
  if (modal == nullptr) return;
  // The extent is read before the move, which leaves modal null.
  invalidRect(modal->getDrawExtent());
  retired.push_back(std::move(modal));
}

std::uint64_t CFrame::getWindowRequestCount() const {
  return window != nullptr ? window->getRequestCount() : 0;
}

CColor CFrame::getPixel(CPoint where) const {
  return readSurfacePixel(image, toDevice(where.x, scale), toDevice(where.y, scale));
}

}  // namespace ombrexa
