// The editor over a real instrument, its window open offscreen, with a host that records what
// the instrument tells it, and helpers that drive the real controls with synthesized mouse
// events: clicks, drags, and choosing an item from a menu's open list.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "editor/kolvane_editor.h"
#include "editor/layout.h"
#include "gui/gui_fixture.h"
#include "gui/popup_list.h"
#include "gui/question_view.h"
#include "shell/kolvane.h"

namespace ombrexa::testing {

struct Automation {
  VstInt32 index;
  float value;
};

// One begin edit, automation or end edit as the host received it (the value only for the
// automation).
struct HostEdit {
  VstInt32 opcode;
  VstInt32 index;
  float value;
  bool operator==(const HostEdit&) const = default;
};

inline void PrintTo(const HostEdit& e, std::ostream* os) {
  *os << (e.opcode == audioMasterBeginEdit ? "begin "
          : e.opcode == audioMasterEndEdit ? "end "
                                           : "automate ")
      << e.index << (e.opcode == audioMasterAutomate ? " " + std::to_string(e.value) : "");
}

struct HostRecord {
  std::vector<Automation> automated;
  int beginEdits = 0;
  int endEdits = 0;
  std::vector<HostEdit> edits;
  std::vector<std::thread::id> editThreads;  // the thread of each of the edits
};

inline HostRecord& hostRecord() {
  static HostRecord record;
  return record;
}

inline VstIntPtr recordingHost(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr, void*,
                               float opt) {
  if (opcode == audioMasterVersion) return kVstVersion;
  if (opcode == audioMasterAutomate) hostRecord().automated.push_back({index, opt});
  if (opcode == audioMasterBeginEdit) ++hostRecord().beginEdits;
  if (opcode == audioMasterEndEdit) ++hostRecord().endEdits;
  if (opcode == audioMasterAutomate || opcode == audioMasterBeginEdit ||
      opcode == audioMasterEndEdit) {
    hostRecord().edits.push_back({opcode, index, opcode == audioMasterAutomate ? opt : 0.0f});
    hostRecord().editThreads.push_back(std::this_thread::get_id());
  }
  return 0;
}

class PanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hostRecord() = {};
    instrument = std::make_unique<Kolvane>(recordingHost);
    new KolvaneEditor(*instrument);
    editor = dynamic_cast<KolvaneEditor*>(instrument->getEditor());
    ASSERT_NE(editor, nullptr);
  }

  void openWindow() {
    ASSERT_TRUE(editor->openOffscreen());
    editor->idle();
  }
  void reopenWindow() {
    editor->close();
    openWindow();
  }

  CFrame* frame() const { return editor->getFrame(); }
  static CPoint middle(const layout::Rect& r) {
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
  static const layout::Rect& rectOf(std::int32_t number) {
    return layout::findControl(number)->rect;
  }

  // Press and release on a control of the page shown, then the host's idle.
  void clickOn(const layout::Rect& r) {
    press(r);
    release(r);
    editor->idle();
  }
  void click(std::int32_t number) { clickOn(rectOf(number)); }
  void press(const layout::Rect& r) { frame()->handleMouseDown({middle(r), kLButton}); }
  void release(const layout::Rect& r) { frame()->handleMouseUp({middle(r), 0}); }
  // A vertical drag from the control's middle, dy pixels down (negative: up).
  void drag(std::int32_t number, std::int32_t dy) {
    const CPoint from = middle(rectOf(number));
    const CPoint to{from.x, from.y + dy};
    frame()->handleMouseDown({from, kLButton});
    frame()->handleMouseMoved({to, kLButton});
    frame()->handleMouseUp({to, 0});
    editor->idle();
  }
  // Opens the menu of this plan number on the page shown; the list, or null.
  CPopupList* openMenu(std::int32_t number) {
    click(number);
    return dynamic_cast<CPopupList*>(frame()->getModalView());
  }
  // Chooses an item from the menu's open list by clicking it.
  void chooseItem(std::int32_t number, std::int32_t item) {
    CPopupList* list = openMenu(number);
    ASSERT_NE(list, nullptr);
    const CRect r = list->getItemRect(item);
    ASSERT_FALSE(r.isEmpty());
    frame()->handleMouseDown({r.center(), kLButton});
    frame()->handleMouseUp({r.center(), 0});
    editor->idle();
  }
  CQuestionView* question() const { return dynamic_cast<CQuestionView*>(frame()->getModalView()); }
  void answer(bool yes) {
    CQuestionView* open = question();
    ASSERT_NE(open, nullptr);
    const CPoint at = (yes ? open->getYesRect() : open->getNoRect()).center();
    frame()->handleMouseDown({at, kLButton});
    frame()->handleMouseUp({at, 0});
    editor->idle();
  }
  void showPage(std::int32_t page) {
    if (page == 2 && editor->getCurrentPage() != 2) click(83);
    if (page < 2 && editor->getCurrentPage() == 2) click(83);
    if (page < 2 && editor->getCurrentPage() != page) click(86);
    ASSERT_EQ(editor->getCurrentPage(), page);
  }

  // The parameter's value as the instrument holds it.
  float value(std::int32_t index) const { return instrument->getParameter(index); }
  void set(std::int32_t index, float v) { instrument->setParameter(index, v); }
  // Every parameter's value as the state chunk holds it, in index order.
  std::vector<float> storedValues() const {
    std::vector<float> values;
    for (std::int32_t i = 0; i < kParamCount; ++i) values.push_back(instrument->getStoredValue(i));
    return values;
  }
  // The indices whose value is no longer the one in `before`.
  std::vector<VstInt32> changedSince(const std::vector<float>& before) const {
    std::vector<VstInt32> changed;
    for (std::int32_t i = 0; i < kParamCount; ++i) {
      if (instrument->getStoredValue(i) != before[static_cast<std::size_t>(i)])
        changed.push_back(i);
    }
    return changed;
  }
  // What the host is told of those indices: one edit each, begin, the value now held, end.
  std::vector<HostEdit> editsOf(const std::vector<VstInt32>& indices) const {
    std::vector<HostEdit> edits;
    for (VstInt32 i : indices) {
      edits.push_back({audioMasterBeginEdit, i, 0.0f});
      edits.push_back({audioMasterAutomate, i, instrument->getStoredValue(i)});
      edits.push_back({audioMasterEndEdit, i, 0.0f});
    }
    return edits;
  }

  std::string readOut(std::int32_t half, layout::ReadOut which) const {
    CTextLabel* label = editor->getReadOut(half, which);
    return label != nullptr ? label->getText() : "<none>";
  }

  std::unique_ptr<Kolvane> instrument;
  KolvaneEditor* editor = nullptr;
};

}  // namespace ombrexa::testing
