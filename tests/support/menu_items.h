// Where item n of an editor menu's open list lies in the window, asked of the same kit,
// offscreen, with the same fonts the window uses: for tests that click in a real window of the
// built plug-in and cannot ask its editor.
#pragma once

#include <gtest/gtest.h>

#include "editor/kolvane_editor.h"
#include "editor/layout.h"
#include "gui/popup_list.h"
#include "shell/kolvane.h"

namespace ombrexa::testing {

inline VstIntPtr menuGeometryHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
  return opcode == audioMasterVersion ? kVstVersion : 0;
}

// UI thread. The middle of item `item` of the menu of plan number `number` on `page`.
inline CPoint menuItemPoint(std::int32_t page, std::int32_t number, std::int32_t item) {
  Kolvane instrument(menuGeometryHost);
  new KolvaneEditor(instrument);
  auto* editor = dynamic_cast<KolvaneEditor*>(instrument.getEditor());
  EXPECT_TRUE(editor->openOffscreen());
  const layout::Control& control = *layout::findControl(number);
  auto* menu = dynamic_cast<COptionMenu*>(editor->findControl(page, control.tagOn(page)));
  EXPECT_NE(menu, nullptr);
  if (menu == nullptr) return {};
  CPopupList list(*editor->getFrame(), *menu);
  return list.getItemRect(item).center();
}

}  // namespace ombrexa::testing
