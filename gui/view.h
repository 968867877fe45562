// Views: rectangles of the window that draw themselves and may take mouse gestures, and the
// container that holds them. Every view carries a dirty flag; the frame redraws only the views
// whose flag is set, at the host's next idle.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "gui/bitmap.h"
#include "gui/draw_context.h"
#include "gui/geometry.h"

namespace ombrexa {

class CFrame;
class CViewContainer;

// Mouse buttons and keyboard modifiers held during a mouse or key event.
enum CButton : std::uint32_t {
  kLButton = 1u << 0,
  kMButton = 1u << 1,
  kRButton = 1u << 2,
  kShift = 1u << 3,
  kControl = 1u << 4,
  kAlt = 1u << 5,
};

struct CMouseEvent {
  CPoint where;
  std::uint32_t buttons = kLButton;  // buttons and modifiers
};

enum class CVirtualKey { kNone, kEscape, kReturn, kSpace };

struct CKeyEvent {
  std::int32_t character = 0;  // the character typed, 0 for keys without one
  CVirtualKey key = CVirtualKey::kNone;
  std::uint32_t modifiers = 0;
};

class CView {
 public:
  explicit CView(const CRect& rect) : size(rect) {}
  virtual ~CView() = default;
  CView(const CView&) = delete;
  CView& operator=(const CView&) = delete;

  // UI thread, with the context clipped to what needs redrawing.
  virtual void draw(CDrawContext& /*context*/) {}

  // UI thread. Answer true to take the gesture: the view then gets the moves and the release.
  virtual bool onMouseDown(const CMouseEvent& /*event*/) { return false; }
  virtual void onMouseMoved(const CMouseEvent& /*event*/) {}
  virtual void onMouseUp(const CMouseEvent& /*event*/) {}
  // UI thread. distance: notches, positive away from the user. True when used.
  virtual bool onWheel(const CMouseEvent& /*event*/, float /*distance*/) { return false; }

  const CRect& getViewSize() const { return size; }
  void setViewSize(const CRect& rect);
  // The pixels the view may paint: its rectangle unless it draws beyond it.
  virtual CRect getDrawExtent() const { return size; }

  void setDirty(bool state = true) { dirty = state; }
  bool isDirty() const { return dirty; }
  void setTransparency(bool state) { transparent = state; }
  bool getTransparency() const { return transparent; }
  void setMouseEnabled(bool state) { mouseEnabled = state; }
  bool getMouseEnabled() const { return mouseEnabled; }

  CViewContainer* getParentView() const { return parentView; }
  // The frame this view is shown in, or null while its page is hidden or it has no parent.
  CFrame* getFrame() const;

 protected:
  CRect size;

 private:
  friend class CViewContainer;
  CViewContainer* parentView = nullptr;
  bool dirty = false;
  bool transparent = false;
  bool mouseEnabled = true;
};

// Owns its child views; draws its background, then the children in the order added (later
// ones on top).
class CViewContainer : public CView {
 public:
  // background may be null; it is not owned and must outlive the container.
  CViewContainer(const CRect& rect, const CBitmap* backgroundImage = nullptr);
  ~CViewContainer() override;

  // UI thread. Takes ownership.
  void addView(std::unique_ptr<CView> view);
  void addView(CView* view) { addView(std::unique_ptr<CView>(view)); }
  // UI thread. Hands the view back to the caller, or null when it is not a child.
  std::unique_ptr<CView> removeView(CView* view);
  bool isChild(const CView* view) const;
  std::size_t getNbViews() const { return children.size(); }
  CView* getView(std::size_t index) const;

  void setBackground(const CBitmap* bitmap) { background = bitmap; }
  const CBitmap* getBackground() const { return background; }

  // UI thread. Draws the background and every child whose extent meets the clip rectangle.
  void drawRect(CDrawContext& context, const CRect& clip);
  void draw(CDrawContext& context) override { drawRect(context, size); }

  // The topmost child (searched into containers) under the point that takes mouse events.
  CView* getViewAt(CPoint where) const;
  // Appends the extents of dirty views and clears their flags; a dirty container counts whole.
  void collectDirty(std::vector<CRect>& areas);
  // Clears every dirty flag below this container.
  void clearDirty();

 protected:
  virtual void onChildrenChanged() {}

 private:
  std::vector<std::unique_ptr<CView>> children;
  const CBitmap* background;
};

}  // namespace ombrexa
