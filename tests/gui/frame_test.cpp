// Decoding images, the dirty-view redraw, and the frame's handling of pages and gestures.
#include <cairo.h>

#include "gui/kick_button.h"
#include "gui/on_off_button.h"
#include "gui_fixture.h"

namespace ombrexa::testing {
namespace {

TEST(Bitmap, DecodesRgbAndRgbaWithStraightColours) {
  const CBitmap rgb(makeStrip(3, 2, 1, false, [](int) { return CColor{200, 100, 50, 255}; }));
  ASSERT_FALSE(rgb.isEmpty());
  EXPECT_EQ(rgb.getWidth(), 3);
  EXPECT_EQ(rgb.getHeight(), 2);
  EXPECT_EQ(rgb.getPixel(2, 1), (CColor{200, 100, 50, 255}));
  const CBitmap rgba(makeStrip(4, 4, 2, true, [](int f) {
    return f == 0 ? CColor{255, 0, 0, 0} : CColor{0, 200, 100, 51};
  }));
  EXPECT_EQ(rgba.getHeight(), 8);
  EXPECT_EQ(rgba.getPixel(0, 0).alpha, 0);
  EXPECT_EQ(rgba.getPixel(1, 5), (CColor{0, 200, 100, 51}));
  EXPECT_EQ(rgba.getPixel(4, 0), (CColor{0, 0, 0, 0}));  // outside
}

TEST(Bitmap, WhatCannotBeDecodedIsAnEmptyBitmap) {
  std::vector<std::uint8_t> good = makeStrip(8, 8, 1, false, frameColour);
  std::vector<std::uint8_t> truncated(good.begin(),
                                      good.begin() + static_cast<long>(good.size() / 2));
  std::vector<std::uint8_t> garbage(200, 0x5A);
  // A header that claims an image of 100000 x 100000 pixels.
  std::vector<std::uint8_t> huge = good;
  huge[16] = 0x00, huge[17] = 0x01, huge[18] = 0x86, huge[19] = 0xA0;
  huge[20] = 0x00, huge[21] = 0x01, huge[22] = 0x86, huge[23] = 0xA0;
  for (const auto& bytes : {std::vector<std::uint8_t>{}, truncated, garbage, huge}) {
    const CBitmap bitmap{std::span<const std::uint8_t>(bytes)};
    EXPECT_TRUE(bitmap.isEmpty());
    EXPECT_EQ(bitmap.getWidth(), 0);
  }
  EXPECT_TRUE(CBitmap::fromResource(9999).isEmpty());
}

TEST_F(GuiTest, AnEmptyBitmapDrawsNothing) {
  static const CBitmap none;
  add(new COnOffButton({10, 10, 50, 50}, &listener, 1, &none));
  frame->setDirty();
  frame->redrawDirty();
  EXPECT_EQ(pixel({20, 20}), kPageColour);
}

TEST_F(GuiTest, IdleWithNothingChangedDrawsNothingAndAChangeRedrawsOnlyItsView) {
  CBitmap image(makeStrip(40, 20, 2, false, frameColour));
  auto* first = add(new COnOffButton({10, 10, 50, 30}, &listener, 1, &image));
  add(new COnOffButton({100, 10, 140, 30}, &listener, 2, &image));
  EXPECT_EQ(frame->redrawDirty(), 0u);

  // Marks painted straight into the frame's image survive a redraw that has nothing to do...
  cairo_surface_t* surface = frame->getImage();
  auto mark = [&](CPoint p) {
    cairo_surface_flush(surface);
    auto* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    reinterpret_cast<std::uint32_t*>(data + p.y * stride)[p.x] = 0xFF123456u;
    cairo_surface_mark_dirty(surface);
  };
  const CColor marked{0x12, 0x34, 0x56, 255};
  mark({20, 20});
  mark({120, 20});
  mark({300, 300});
  frame->idle();
  EXPECT_EQ(pixel({20, 20}), marked);
  EXPECT_EQ(pixel({300, 300}), marked);

  // ...and only the changed view's pixels are drawn again.
  first->setValue(1.0f);
  EXPECT_EQ(frame->redrawDirty(), 1u);
  EXPECT_EQ(pixel({20, 20}), frameColour(1));
  EXPECT_EQ(pixel({120, 20}), marked);
  EXPECT_EQ(pixel({300, 300}), marked);

  // A dirty frame draws everything.
  frame->setDirty();
  frame->redrawDirty();
  EXPECT_EQ(pixel({120, 20}), frameColour(0));
  EXPECT_EQ(pixel({300, 300}), kPageColour);
}

// Moves its page out of the frame when clicked, as a page switch does.
struct PageSwitcher : RecordingListener {
  void valueChanged(CControl* control) override {
    RecordingListener::valueChanged(control);
    parked = frame->removeView(page);
    frame->addView(std::move(other));
  }
  CFrame* frame = nullptr;
  CView* page = nullptr;
  std::unique_ptr<CView> other;
  std::unique_ptr<CView> parked;
};

TEST_F(GuiTest, AGestureThatSwitchesPagesStillEndsWithTheEditor) {
  PageSwitcher switcher;
  switcher.frame = frame.get();
  switcher.page = content;
  switcher.other = std::make_unique<CViewContainer>(kFrameRect);
  CView* otherPage = switcher.other.get();
  CBitmap image(makeStrip(40, 20, 2, false, frameColour));
  auto* button = new COnOffButton({10, 10, 50, 30}, &switcher, 501, &image);
  content->addView(button);
  click({20, 20});
  ASSERT_NE(switcher.parked, nullptr);
  EXPECT_EQ(button->getFrame(), nullptr);  // hidden with its page, kept with its state
  EXPECT_EQ(button->getValue(), 1.0f);
  EXPECT_EQ(editor.begun, std::vector<std::int32_t>{501});
  EXPECT_EQ(editor.ended, std::vector<std::int32_t>{501});
  EXPECT_EQ(frame->getNbViews(), 1u);
  EXPECT_EQ(frame->getView(0), otherPage);
}

TEST_F(GuiTest, WithoutAnEditorControlsStillWork) {
  CFrame bare(kFrameRect, nullptr, nullptr);
  CBitmap image(makeStrip(40, 20, 2, false, frameColour));
  auto* button = new CKickButton({10, 10, 50, 30}, &listener, 4, 20, &image);
  bare.addView(button);
  bare.handleMouseDown({{20, 20}, kLButton});
  bare.handleMouseUp({{20, 20}, 0});
  EXPECT_EQ(listener.values, (std::vector<float>{1.0f, 0.0f}));
  EXPECT_EQ(listener.begins, 1);
  EXPECT_EQ(listener.ends, 1);
}

}  // namespace
}  // namespace ombrexa::testing
