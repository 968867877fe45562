// The open list of a menu, drawn over the page inside the window: items in columns, the current
// one checked when the menu asks for it, the one under the pointer highlighted. A click on an
// item chooses it; a click anywhere else or Escape closes the list with nothing changed.
#pragma once

#include "gui/option_menu.h"

namespace ombrexa {

class CFrame;

class CPopupList : public CView {
 public:
  // UI thread. Lays the list out below the menu, moved to stay inside the frame.
  CPopupList(CFrame& frame, COptionMenu& menu);

  void draw(CDrawContext& context) override;
  bool onMouseDown(const CMouseEvent& event) override;
  void onMouseMoved(const CMouseEvent& event) override;
  bool onKey(const CKeyEvent& event);

  std::int32_t getRows() const { return rows; }
  std::int32_t getColumns() const { return columns; }
  // The rectangle of an item in window pixels; empty for an index outside the list.
  CRect getItemRect(std::int32_t index) const;
  // The item under the point, or -1.
  std::int32_t itemAt(CPoint where) const;
  COptionMenu& getMenu() const { return menu; }

  static constexpr std::int32_t kCheckWidth = 14;
  static constexpr std::int32_t kPadding = 6;

 private:
  CFrame& frame;
  COptionMenu& menu;
  std::int32_t rows = 1;
  std::int32_t columns = 1;
  std::int32_t rowHeight = 12;
  std::int32_t columnWidth = 40;
  std::int32_t highlighted = -1;
};

}  // namespace ombrexa
