/*
 * Lays out, paints and runs the open list of a menu. The constructor fixes the grid, the cell size
 * and the position once, from the menu's entries and font and the frame's bounds. Items fill the
 * grid column by column; getItemRect maps an index to its cell for painting and repainting, and
 * itemAt maps a point back to an index for the mouse. The entries stay in the menu, which is read
 * again at each use, so the menu must outlive the list.
 */
#include "gui/popup_list.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "gui/frame.h"

namespace ombrexa {

namespace {

constexpr CColor kListBack{245, 245, 240, 255};
constexpr CColor kListText{20, 20, 20, 255};
constexpr CColor kHighlightBack{40, 70, 140, 255};
constexpr CColor kHighlightText{255, 255, 255, 255};
constexpr CColor kRule{190, 190, 185, 255};

}  // namespace

CPopupList::CPopupList(CFrame& owner, COptionMenu& openedMenu)
    : CView({}), frame(owner), menu(openedMenu) {
  // Counting an empty menu as one item keeps rows at 1 or more, and rows is a divisor below and in
  // getItemRect.
  const std::int32_t count = std::max(menu.getNbEntries(), 1);
  const std::int32_t perColumn = menu.getNbItemsPerColumn();
  rows = perColumn > 0 ? std::min(perColumn, count) : count;
  // Rounds up so that a partly filled last column counts: ten items at four per column give (10 +
  // 4 - 1) / 4 = 3 columns.
  columns = (count + rows - 1) / rows;

  // The widest item decides the column width; measured on a scratch surface in the menu font.
  cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  cairo_t* cr = cairo_create(scratch);
  double widest = 0.0;
  {
    // The inner block ends this context's life before the cairo_t it works on is destroyed.
    CDrawContext measure(cr);
    measure.setFont(menu.getFont());
    for (std::int32_t i = 0; i < menu.getNbEntries(); ++i) {
      widest = std::max(widest, measure.getStringWidth(menu.getEntry(i)));
    }
  }
  cairo_destroy(cr);
  cairo_surface_destroy(scratch);

  rowHeight = menu.getFont().size + 5;
  // A widest text of 41.3 pixels gives 14 + 42 + 6 = 62; rounding down would cut into the padding.
  columnWidth = kCheckWidth + static_cast<std::int32_t>(std::ceil(widest)) + kPadding;
  // The 2 extra pixels, here and in the height, are the one-pixel border on both sides.
  const std::int32_t width = columns * columnWidth + 2;
  const std::int32_t height = rows * rowHeight + 2;

  const CRect bounds = frame.getViewSize();
  const CRect anchor = menu.getViewSize();
  std::int32_t left = anchor.left;
  std::int32_t top = anchor.bottom;
  // The left edge is checked last, so a list wider than the frame starts at its left edge and runs
  // over on the right.
  if (left + width > bounds.right) left = bounds.right - width;
  if (left < bounds.left) left = bounds.left;
  // Below the menu is tried first, then above it, then against the frame's bottom edge. In a frame
  // from 0 to 300 with the menu at 100 to 120, a height of 250 gives 120, then -150, and finally
  // 50.
  if (top + height > bounds.bottom) top = anchor.top - height;
  if (top < bounds.top) top = std::max(bounds.top, bounds.bottom - height);
  size = {left, top, left + width, top + height};
  highlighted = menu.getCurrentIndex();
}

CRect CPopupList::getItemRect(std::int32_t index) const {
  if (index < 0 || index >= menu.getNbEntries()) return {};
  const std::int32_t column = index / rows;
  const std::int32_t row = index % rows;
  const std::int32_t left = size.left + 1 + column * columnWidth;
  const std::int32_t top = size.top + 1 + row * rowHeight;
  return {left, top, left + columnWidth, top + rowHeight};
}

// Inverse of getItemRect. The border belongs to no item, and neither do the unused cells of the
// last column: with ten items in rows of 4, column 2 row 3 gives index 11 and so -1.
std::int32_t CPopupList::itemAt(CPoint where) const {
  const CRect inner = size.inset(1, 1);
  if (!inner.pointInside(where)) return -1;
  const std::int32_t column = (where.x - inner.left) / columnWidth;
  const std::int32_t row = (where.y - inner.top) / rowHeight;
  if (row >= rows) return -1;
  const std::int32_t index = column * rows + row;
  return index < menu.getNbEntries() ? index : -1;
}

void CPopupList::draw(CDrawContext& context) {
  context.setFillColor(kListBack);
  context.fillRect(size);
  context.setFrameColor(kListText);
  context.frameRect(size);
  context.setFont(menu.getFont());
  const std::int32_t current = menu.getCurrentIndex();
  for (std::int32_t i = 0; i < menu.getNbEntries(); ++i) {
    const CRect item = getItemRect(i);
    if (i == highlighted) {
      context.setFillColor(kHighlightBack);
      context.fillRect(item);
    }
    const CColor text = i == highlighted ? kHighlightText : kListText;
    if (menu.getCheckStyle() && i == current) {
      // A tick drawn as two strokes: no font need carry the glyph.
      context.setFrameColor(text);
      const std::int32_t mid = (item.top + item.bottom) / 2;
      context.drawLine({item.left + 3, mid}, {item.left + 6, mid + 3}, 1.6);
      context.drawLine({item.left + 6, mid + 3}, {item.left + 11, mid - 4}, 1.6);
    }
    context.setFontColor(text);
    context.drawString(menu.getEntry(i),
                       {item.left + kCheckWidth, item.top, item.right, item.bottom},
                       CHoriTxtAlign::kLeftText);
  }
  // Thin rules between columns keep long lists readable.
  context.setFrameColor(kRule);
  for (std::int32_t c = 1; c < columns; ++c) {
    // The last pixel column before column c begins: with a column width of 62 the first rule is at
    // size.left + 62 and the next items start at size.left + 63.
    const std::int32_t x = size.left + 1 + c * columnWidth - 1;
    context.drawLine({x, size.top + 1}, {x, size.bottom - 2});
  }
}

bool CPopupList::onMouseDown(const CMouseEvent& event) {
  // The index and the menu reference go into locals before the close, so that nothing after it
  // reads this view's members.
  const std::int32_t index = itemAt(event.where);
  COptionMenu& chosenFrom = menu;
  // The list goes first, so that the choice already sees the window without it.
  frame.closeModal();
  if (index >= 0 && (event.buttons & kLButton) != 0) chosenFrom.choose(index);
  return true;
}

void CPopupList::onMouseMoved(const CMouseEvent& event) {
  const std::int32_t index = itemAt(event.where);
  // Off the items the last highlight stays. On a change just the old and the new cell are
  // repainted.
  if (index == highlighted || index < 0) return;
  frame.invalidRect(getItemRect(highlighted));
  frame.invalidRect(getItemRect(index));
  highlighted = index;
}

bool CPopupList::onKey(const CKeyEvent& event) {
  if (event.key == CVirtualKey::kEscape) {
    frame.closeModal();
    return true;
  }
  return false;
}

}  // namespace ombrexa
