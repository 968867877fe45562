// Each kind of control, drawn offscreen and driven by synthesized mouse, wheel and key events.
#include <cmath>
#include <limits>

#include "gui/anim_knob.h"
#include "gui/kick_button.h"
#include "gui/movie_bitmap.h"
#include "gui/on_off_button.h"
#include "gui/option_menu.h"
#include "gui/popup_list.h"
#include "gui/question_view.h"
#include "gui/text_label.h"
#include "gui/vertical_slider.h"
#include "gui_fixture.h"

namespace ombrexa::testing {
namespace {

constexpr std::int32_t kTag = 7;

// ---------------------------------------------------------------------------------------------
// Knob

class KnobTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    strip = CBitmap(makeStrip(57, 56, 128, true, frameColour));
    knob = add(new CAnimKnob(kRect, &listener, kTag, &strip, 128, 56));
  }
  std::int32_t shownFrame() {
    const CColor c = pixel(kRect.center());
    return c.red / 2;
  }

  // 56 wide rather than the film strip's 57, so that the centre falls on a whole pixel and
  // the angles of the circular modes come out exact.
  static constexpr CRect kRect{100, 100, 156, 156};
  CBitmap strip;
  CAnimKnob* knob = nullptr;
};

TEST_F(KnobTest, ShowsTheFrameOfItsValue) {
  struct Case {
    float value;
    std::int32_t frame;
  };
  const Case cases[] = {{0.0f, 0},   {1.0f, 127}, {0.5f, 64},
                        {0.25f, 32}, {0.003f, 0}, {0.004f, 1},
                        {2.0f, 127}, {-1.0f, 0},  {std::numeric_limits<float>::quiet_NaN(), 0}};
  for (const Case& c : cases) {
    knob->setValue(c.value);
    frame->redrawDirty();
    EXPECT_EQ(knob->frameForValue(c.value), c.frame) << c.value;
    EXPECT_EQ(shownFrame(), c.frame) << c.value;
  }
}

TEST_F(KnobTest, RepaintsOnlyWhenTheFrameChanges) {
  knob->setValue(0.5f);
  EXPECT_EQ(frame->redrawDirty(), 1u);
  // 0.5 and 0.502 share frame 64: nothing to draw.
  knob->setValue(0.502f);
  EXPECT_FALSE(knob->isDirty());
  EXPECT_EQ(frame->redrawDirty(), 0u);
  knob->setValue(0.51f);
  EXPECT_TRUE(knob->isDirty());
}

TEST_F(KnobTest, VerticalDragByDefaultWithFineShift) {
  knob->setValue(0.25f);
  drag({128, 130}, {128, 80});  // 50 pixels up of the 200 that span the range
  EXPECT_FLOAT_EQ(knob->getValue(), 0.5f);
  ASSERT_EQ(listener.values.size(), 1u);
  EXPECT_FLOAT_EQ(listener.values.back(), 0.5f);
  EXPECT_EQ(listener.begins, 1);
  EXPECT_EQ(listener.ends, 1);
  EXPECT_EQ(editor.begun, std::vector<std::int32_t>{kTag});
  EXPECT_EQ(editor.ended, std::vector<std::int32_t>{kTag});

  drag({128, 130}, {128, 80}, kShift);  // the same travel, a tenth of the change
  EXPECT_FLOAT_EQ(knob->getValue(), 0.525f);
  drag({128, 130}, {128, 1130});  // far down: stops at the minimum
  EXPECT_FLOAT_EQ(knob->getValue(), 0.0f);
}

TEST_F(KnobTest, CircularModeJumpsToTheClickedAngle) {
  editor.knobMode = kCircularMode;
  knob->setValue(0.0f);
  const CPoint centre = kRect.center();
  press({centre.x, centre.y - 20});  // straight up: the middle of the sweep
  EXPECT_NEAR(knob->getValue(), 0.5f, 1e-6f);
  move({centre.x + 20, centre.y});  // to the right: 225 of the 270 degrees
  EXPECT_NEAR(knob->getValue(), 5.0f / 6.0f, 1e-6f);
  release({centre.x + 20, centre.y});
  EXPECT_EQ(editor.begun.size(), 1u);
  EXPECT_EQ(editor.ended.size(), 1u);
}

TEST_F(KnobTest, RelativeCircularModeTurnsWithoutJumping) {
  editor.knobMode = kRelativeCircularMode;
  knob->setValue(0.2f);
  const CPoint centre = kRect.center();
  press({centre.x, centre.y - 20});
  EXPECT_FLOAT_EQ(knob->getValue(), 0.2f);
  move({centre.x + 20, centre.y});  // a quarter turn clockwise: 90 of 270 degrees
  EXPECT_NEAR(knob->getValue(), 0.2f + 1.0f / 3.0f, 1e-5f);
  release({centre.x + 20, centre.y});
}

TEST_F(KnobTest, WheelStepsAndFineWheel) {
  knob->setValue(0.5f);
  EXPECT_TRUE(wheel(kRect.center(), 1.0f));
  EXPECT_FLOAT_EQ(knob->getValue(), 0.51f);
  EXPECT_TRUE(wheel(kRect.center(), -2.0f));
  EXPECT_FLOAT_EQ(knob->getValue(), 0.49f);
  EXPECT_TRUE(wheel(kRect.center(), 1.0f, kShift));
  EXPECT_FLOAT_EQ(knob->getValue(), 0.491f);
  EXPECT_EQ(listener.values.size(), 3u);
  EXPECT_EQ(editor.begun.size(), 3u);
  EXPECT_EQ(editor.ended.size(), 3u);
  // Beside the knob the wheel belongs to nobody.
  EXPECT_FALSE(wheel({10, 10}, 1.0f));
}

// ---------------------------------------------------------------------------------------------
// Slider

class SliderTest : public GuiTest {
 protected:
  static constexpr CColor kHandle{250, 200, 0, 255};
  static constexpr CRect kRect{200, 100, 242, 246};  // 42 x 146
  void SetUp() override {
    GuiTest::SetUp();
    handle = CBitmap(makeStrip(42, 26, 1, true, [](int) { return kHandle; }));
    track = CBitmap(makeStrip(1, 146, 1, true, [](int) { return CColor{0, 0, 0, 0}; }));
    slider = add(new CVerticalSlider(kRect, &listener, kTag, kRect.top, kRect.top + 146 - 26,
                                     &handle, &track, {0, 2}));
    slider->setTransparency(true);
  }
  CBitmap handle;
  CBitmap track;
  CVerticalSlider* slider = nullptr;
};

TEST_F(SliderTest, ValueZeroAtTheBottomOneAtTheTop) {
  slider->setValue(0.0f);
  frame->redrawDirty();
  EXPECT_EQ(slider->handleTop(0.0f), 220);
  EXPECT_EQ(slider->handleTop(1.0f), 100);
  EXPECT_EQ(slider->handleTop(0.5f), 160);
  // The handle is drawn 2 pixels below its position; the page shows above it.
  EXPECT_EQ(pixel({220, 223}), kHandle);
  EXPECT_EQ(pixel({220, 221}), kPageColour);
  slider->setValue(1.0f);
  frame->redrawDirty();
  EXPECT_EQ(pixel({220, 103}), kHandle);
  EXPECT_EQ(pixel({220, 223}), kPageColour);
}

TEST_F(SliderTest, DragMovesTheHandleAndShiftIsFine) {
  slider->setValue(0.0f);
  frame->redrawDirty();
  drag({220, 230}, {220, 170});  // grabbed on the handle, 60 of 120 pixels up
  EXPECT_FLOAT_EQ(slider->getValue(), 0.5f);
  EXPECT_EQ(listener.begins, 1);
  EXPECT_EQ(listener.ends, 1);
  EXPECT_EQ(editor.begun, std::vector<std::int32_t>{kTag});
  frame->redrawDirty();
  drag({220, 170}, {220, 110}, kShift);
  EXPECT_FLOAT_EQ(slider->getValue(), 0.55f);
}

TEST_F(SliderTest, AClickBesideTheHandleMovesItThere) {
  slider->setValue(0.0f);
  frame->redrawDirty();
  // The handle's middle comes to the click: its top 15 pixels above (13 of height, 2 offset).
  click({220, 125});
  EXPECT_FLOAT_EQ(slider->getValue(), (220.0f - 110.0f) / 120.0f);
  ASSERT_EQ(listener.values.size(), 1u);
  click({220, 101});  // above the travel: the top
  EXPECT_FLOAT_EQ(slider->getValue(), 1.0f);
}

TEST_F(SliderTest, Wheel) {
  slider->setValue(0.5f);
  EXPECT_TRUE(wheel({220, 110}, 3.0f));
  EXPECT_FLOAT_EQ(slider->getValue(), 0.53f);
  EXPECT_TRUE(wheel({220, 110}, -1.0f, kShift));
  EXPECT_FLOAT_EQ(slider->getValue(), 0.529f);
}

// ---------------------------------------------------------------------------------------------
// Switch, push button, wave display, text

class TwoFrameTest : public GuiTest {
 protected:
  static constexpr CColor kOff{0, 90, 0, 255};
  static constexpr CColor kOn{255, 60, 60, 255};
  void SetUp() override {
    GuiTest::SetUp();
    image = CBitmap(makeStrip(64, 36, 2, true, [](int f) { return f == 0 ? kOff : kOn; }));
  }
  CBitmap image;
};

TEST_F(TwoFrameTest, SwitchFlipsOnEachClick) {
  constexpr CRect rect{10, 10, 74, 46};
  auto* button = add(new COnOffButton(rect, &listener, kTag, &image));
  EXPECT_EQ(pixel({40, 30}), kOff);
  click({40, 30});
  EXPECT_EQ(button->getValue(), 1.0f);
  frame->redrawDirty();
  EXPECT_EQ(pixel({40, 30}), kOn);
  click({40, 30});
  EXPECT_EQ(button->getValue(), 0.0f);
  EXPECT_EQ(listener.values, (std::vector<float>{1.0f, 0.0f}));
  EXPECT_EQ(editor.begun.size(), 2u);
  EXPECT_EQ(editor.ended.size(), 2u);
  // Set from outside it shows the value without reporting it.
  button->setValue(0.7f);
  frame->redrawDirty();
  EXPECT_EQ(pixel({40, 30}), kOn);
  EXPECT_EQ(listener.values.size(), 2u);
}

TEST_F(TwoFrameTest, PushButtonReportsOneOnPressAndZeroOnRelease) {
  constexpr CRect rect{10, 10, 74, 46};
  add(new CKickButton(rect, &listener, kTag, 36, &image));
  press({40, 30});
  EXPECT_EQ(listener.values, std::vector<float>{1.0f});
  frame->redrawDirty();
  EXPECT_EQ(pixel({40, 30}), kOn);
  EXPECT_EQ(editor.ended.size(), 0u);  // the gesture lasts while the button is held
  release({200, 200});                 // released anywhere
  EXPECT_EQ(listener.values, (std::vector<float>{1.0f, 0.0f}));
  frame->redrawDirty();
  EXPECT_EQ(pixel({40, 30}), kOff);
  EXPECT_EQ(editor.begun, std::vector<std::int32_t>{kTag});
  EXPECT_EQ(editor.ended, std::vector<std::int32_t>{kTag});
}

TEST_F(GuiTest, WaveDisplayShowsRoundedFrameAndIgnoresTheMouse) {
  CBitmap strip(makeStrip(24, 15, 8, false, frameColour));
  constexpr CRect rect{50, 50, 74, 65};
  auto* display = add(new CMovieBitmap(rect, &listener, kTag, 8, 15, &strip));
  for (int n = 0; n < 8; ++n) {
    // What the editor sets for wave n: the frame comes out as n.
    display->setValue((static_cast<float>(n) + 0.142857f) / 7.0f);
    frame->redrawDirty();
    EXPECT_EQ(pixel({60, 57}), frameColour(n)) << n;
  }
  click({60, 57});
  EXPECT_TRUE(listener.values.empty());
}

TEST_F(GuiTest, TextLabelRedrawsOnlyWhenItsTextOrColourChanges) {
  constexpr CRect rect{20, 20, 120, 40};
  auto* label = add(new CTextLabel(rect, "PONG"));
  label->setFont(kFontArial12);
  label->setBackColor(kBlackCColor);
  label->setFontColor(kWhiteCColor);
  frame->redrawDirty();
  // Opaque: its black background covers the page.
  EXPECT_EQ(pixel({22, 22}), kBlackCColor);
  label->setText("PONG");
  EXPECT_EQ(frame->redrawDirty(), 0u);
  label->setText("SNC");
  EXPECT_EQ(frame->redrawDirty(), 1u);
  label->setFontColor(kWhiteCColor);
  EXPECT_EQ(frame->redrawDirty(), 0u);
  // Transparent: only the text is painted over the page.
  label->setTransparency(true);
  label->setDirty();
  frame->redrawDirty();
  EXPECT_EQ(pixel({22, 22}), kPageColour);
  int textPixels = 0;
  for (int x = rect.left; x < rect.right; ++x) {
    for (int y = rect.top; y < rect.bottom; ++y) textPixels += pixel({x, y}) != kPageColour;
  }
  EXPECT_GT(textPixels, 20);
}

// ---------------------------------------------------------------------------------------------
// Menu

class MenuTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    menu = add(new COptionMenu(kRect, &listener, kTag));
    menu->setFont(kFontArial9);
    menu->setCheckStyle(true);
  }
  void fill(int count, int perColumn) {
    char text[16];
    for (int i = 0; i < count; ++i) {
      std::snprintf(text, sizeof text, "w%03d", i);
      menu->addEntry(text);
    }
    menu->setNbItemsPerColumn(perColumn);
  }
  CPopupList* list() const { return dynamic_cast<CPopupList*>(frame->getModalView()); }

  static constexpr CRect kRect{20, 20, 44, 35};
  COptionMenu* menu = nullptr;
};

TEST_F(MenuTest, OpensInColumnsAndAClickOnAnItemChoosesIt) {
  fill(208, 16);
  menu->setCurrent(3);
  click(kRect.center());
  ASSERT_NE(list(), nullptr);
  EXPECT_EQ(list()->getRows(), 16);
  EXPECT_EQ(list()->getColumns(), 13);
  // The list stays inside the window.
  EXPECT_GE(list()->getViewSize().left, 0);
  EXPECT_LE(list()->getViewSize().right, kFrameRect.right);
  // Item 20 is in the second column, fifth row.
  const CRect item = list()->getItemRect(20);
  EXPECT_EQ(item.left, list()->getItemRect(16).left);
  EXPECT_EQ(item.top, list()->getItemRect(4).top);
  EXPECT_EQ(list()->itemAt(item.center()), 20);
  frame->redrawDirty();
  click(item.center());
  EXPECT_EQ(list(), nullptr);
  EXPECT_EQ(menu->getCurrentIndex(), 20);
  EXPECT_EQ(listener.values, std::vector<float>{20.0f});
  EXPECT_EQ(editor.begun, std::vector<std::int32_t>{kTag});
  EXPECT_EQ(editor.ended, std::vector<std::int32_t>{kTag});
}

TEST_F(MenuTest, EscapeOrAClickOutsideClosesWithoutAChange) {
  fill(10, 16);
  menu->setCurrent(2);
  click(kRect.center());
  ASSERT_NE(list(), nullptr);
  EXPECT_TRUE(key(CVirtualKey::kEscape));
  EXPECT_EQ(list(), nullptr);
  click(kRect.center());
  ASSERT_NE(list(), nullptr);
  click({900, 600});
  EXPECT_EQ(list(), nullptr);
  EXPECT_EQ(menu->getCurrentIndex(), 2);
  EXPECT_TRUE(listener.values.empty());
  EXPECT_TRUE(editor.begun.empty());
  // The click that closed the list reached nothing beneath it, and the list's pixels are gone.
  frame->redrawDirty();
  EXPECT_EQ(pixel({900, 600}), kPageColour);
  EXPECT_EQ(pixel({30, 60}), kPageColour);
}

TEST_F(MenuTest, OneColumnWhenAskedAndTheCurrentItemChecked) {
  menu->addEntry("ADDITIVE (VCO1 + VCO2)");
  menu->addEntry("SUBTRACTIVE (VCO1 - VCO2)");
  menu->addEntry("INV. SUBTRACTIVE (VCO2 - VCO1)");
  menu->addEntry("MULTIPLY (VCO1 * VCO2)");
  menu->setNbItemsPerColumn(0);
  menu->setCurrent(1);
  click(kRect.center());
  ASSERT_NE(list(), nullptr);
  EXPECT_EQ(list()->getColumns(), 1);
  EXPECT_EQ(list()->getRows(), 4);
  frame->redrawDirty();
  // The tick is drawn in the check column of the current item only (item 1 is highlighted, so
  // its tick is white on the highlight; item 2's check column stays plain).
  auto tickPixels = [&](int index, CColor plain) {
    const CRect item = list()->getItemRect(index);
    int count = 0;
    for (int x = item.left; x < item.left + CPopupList::kCheckWidth; ++x) {
      for (int y = item.top; y < item.bottom; ++y) count += pixel({x, y}) != plain;
    }
    return count;
  };
  const CColor highlight = pixel({list()->getItemRect(1).left + 1, list()->getItemRect(1).top});
  const CColor plain = pixel({list()->getItemRect(2).left + 1, list()->getItemRect(2).top});
  EXPECT_GT(tickPixels(1, highlight), 5);
  EXPECT_EQ(tickPixels(2, plain), 0);
  click(list()->getItemRect(3).center());
  EXPECT_EQ(menu->getCurrentIndex(), 3);
}

TEST_F(MenuTest, ValueIsTheItemNumber) {
  fill(5, 16);
  menu->setValue(2.9f);
  EXPECT_EQ(menu->getCurrentIndex(), 2);
  menu->setValue(99.0f);
  EXPECT_EQ(menu->getCurrentIndex(), 4);
  menu->setValue(std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(menu->getCurrentIndex(), 0);
  EXPECT_EQ(menu->getEntry(4), "w004");
  EXPECT_EQ(menu->getEntry(5), "");
}

// ---------------------------------------------------------------------------------------------
// Yes/No question

class QuestionTest : public GuiTest {
 protected:
  void ask() {
    frame->askYesNo("Ombrexa I", "copy OSC1 settings to OSC2?",
                    [this](bool yes) { answers.push_back(yes); });
  }
  CQuestionView* question() const { return dynamic_cast<CQuestionView*>(frame->getModalView()); }
  std::vector<bool> answers;
};

TEST_F(QuestionTest, AnsweredYesAndNoByClicks) {
  ask();
  ASSERT_NE(question(), nullptr);
  EXPECT_EQ(question()->getCaption(), "Ombrexa I");
  EXPECT_EQ(question()->getText(), "copy OSC1 settings to OSC2?");
  EXPECT_TRUE(answers.empty());  // asking does not wait for the answer
  frame->redrawDirty();
  // Drawn inside the window over the page: the page is dimmed, the icon is drawn.
  EXPECT_NE(pixel({2, 2}), kPageColour);
  EXPECT_NE(pixel(question()->getIconRect().center()), pixel({2, 2}));
  click({question()->getBoxRect().left + 5, question()->getBoxRect().top + 40});
  EXPECT_NE(question(), nullptr);  // a click that is no answer changes nothing
  click(question()->getYesRect().center());
  EXPECT_EQ(question(), nullptr);
  ask();
  click(question()->getNoRect().center());
  EXPECT_EQ(answers, (std::vector<bool>{true, false}));
  frame->redrawDirty();
  EXPECT_EQ(pixel({2, 2}), kPageColour);
}

TEST_F(QuestionTest, KeysAnswerAndTheQuestionIsModal) {
  RecordingListener buttonListener;
  CBitmap image(makeStrip(20, 20, 2, false, frameColour));
  auto* button = add(new COnOffButton({0, 0, 20, 20}, &buttonListener, 1, &image));
  ask();
  click({10, 10});
  EXPECT_EQ(button->getValue(), 0.0f);
  EXPECT_TRUE(key(CVirtualKey::kNone, 'x'));  // swallowed, not answered
  EXPECT_TRUE(answers.empty());
  EXPECT_TRUE(key(CVirtualKey::kEscape));
  ask();
  EXPECT_TRUE(key(CVirtualKey::kReturn));
  EXPECT_EQ(answers, (std::vector<bool>{false, true}));
  EXPECT_FALSE(key(CVirtualKey::kEscape));  // nothing open: the key is not used
  EXPECT_TRUE(buttonListener.values.empty());
}

TEST_F(QuestionTest, TheAnswerMayAskTheNextQuestion) {
  frame->askYesNo("first", "one?", [this](bool yes) {
    answers.push_back(yes);
    ask();
  });
  click(question()->getYesRect().center());
  ASSERT_NE(question(), nullptr);
  EXPECT_EQ(question()->getText(), "copy OSC1 settings to OSC2?");
  click(question()->getYesRect().center());
  EXPECT_EQ(answers, (std::vector<bool>{true, true}));
}

}  // namespace
}  // namespace ombrexa::testing
