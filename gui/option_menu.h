// A menu: shows its current item; a click opens the list of items inside the window (in
// columns), and choosing an item makes it current and reports it. The value is the index of
// the current item.
#pragma once

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "gui/text_label.h"

namespace ombrexa {

class COptionMenu : public CTextLabel {
 public:
  COptionMenu(const CRect& rect, CControlListener* controlListener, std::int32_t controlTag,
              const CBitmap* background = nullptr);

  void draw(CDrawContext& context) override;
  bool onMouseDown(const CMouseEvent& event) override;

  // UI thread.
  void addEntry(std::string_view item);
  void removeAllEntries();
  std::int32_t getNbEntries() const { return static_cast<std::int32_t>(entries.size()); }
  const std::string& getEntry(std::int32_t index) const;
  // Makes an item current (clamped into the list) without reporting it.
  void setCurrent(std::int32_t index);
  std::int32_t getCurrentIndex() const;
  void setValue(float v) override;

  // The current item carries a check mark in the open list.
  void setCheckStyle(bool state) { checkStyle = state; }
  bool getCheckStyle() const { return checkStyle; }
  // Items per column of the open list; 0 puts them all in one column.
  void setNbItemsPerColumn(std::int32_t count) { itemsPerColumn = count < 0 ? 0 : count; }
  std::int32_t getNbItemsPerColumn() const { return itemsPerColumn; }

  // UI thread, from the open list: the user chose an item.
  void choose(std::int32_t index);

 protected:
  std::int32_t visibleState(float v) const override {
    return std::isfinite(v) ? static_cast<std::int32_t>(v) : 0;
  }

 private:
  std::vector<std::string> entries;
  bool checkStyle = false;
  std::int32_t itemsPerColumn = 0;
};

}  // namespace ombrexa
