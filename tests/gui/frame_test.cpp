// Decoding images, the dirty-view redraw, a frame that starts from an image holding its page, and
// the frame's handling of pages and gestures.
#include <cairo.h>
#include <lz4.h>

#include <cstring>

#include "gui/baked_image.h"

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

// A packed image (gui/baked_image.h) of premultiplied ARGB words, rows with no padding.
std::vector<std::uint8_t> packImage(std::uint32_t width, std::uint32_t height,
                                    const std::vector<std::uint32_t>& words) {
  PackedImageHeader header{};
  std::memcpy(header.image.magic, kPackedImageMagic, sizeof header.image.magic);
  header.image.width = width;
  header.image.height = height;
  header.image.stride = width * 4;
  const auto size = static_cast<int>(words.size() * 4);
  std::vector<char> block(static_cast<std::size_t>(LZ4_compressBound(size)));
  const int packedSize = LZ4_compress_default(reinterpret_cast<const char*>(words.data()),
                                              block.data(), size, static_cast<int>(block.size()));
  EXPECT_GT(packedSize, 0);
  header.packedSize = static_cast<std::uint32_t>(packedSize);
  std::vector<std::uint8_t> bytes(sizeof header + header.packedSize);
  std::memcpy(bytes.data(), &header, sizeof header);
  std::memcpy(bytes.data() + sizeof header, block.data(), header.packedSize);
  return bytes;
}

// Whether two ARGB images of one size hold the same words.
bool samePixels(cairo_surface_t* a, cairo_surface_t* b) {
  const int width = cairo_image_surface_get_width(a);
  const int height = cairo_image_surface_get_height(a);
  if (width != cairo_image_surface_get_width(b) || height != cairo_image_surface_get_height(b)) {
    return false;
  }
  cairo_surface_flush(a);
  cairo_surface_flush(b);
  for (int y = 0; y < height; ++y) {
    if (std::memcmp(cairo_image_surface_get_data(a) + y * cairo_image_surface_get_stride(a),
                    cairo_image_surface_get_data(b) + y * cairo_image_surface_get_stride(b),
                    static_cast<std::size_t>(width) * 4) != 0) {
      return false;
    }
  }
  return true;
}

// A frame that adopts an image holding its page's background as shown over black paints, first
// and after any change, exactly what a frame that draws everything paints; the first paint then
// draws neither the black nor that background. Backgrounds with translucent pixels show whether
// the black under them is right. A first paint whose page has another background, or an image
// that is not of the frame's size, draws everything as always.
TEST(AdoptedImage, PaintsExactlyWhatAFrameThatDrawsEverythingPaints) {
  constexpr CRect kRect{0, 0, 60, 40};
  constexpr double kScale = 2.0;
  constexpr std::uint32_t kWidth = 120;
  constexpr std::uint32_t kHeight = 80;
  auto background = [](std::uint32_t seed) {
    std::vector<std::uint32_t> words(kWidth * kHeight);
    for (std::uint32_t y = 0; y < kHeight; ++y) {
      for (std::uint32_t x = 0; x < kWidth; ++x) {
        const std::uint32_t a = (x * 7 + y * 3 + seed) % 256;
        const std::uint32_t r = a * ((x * 13 + seed) % 256) / 255;
        const std::uint32_t g = a * ((y * 29) % 256) / 255;
        const std::uint32_t b = a * ((x + y) % 256) / 255;
        words[y * kWidth + x] = a << 24 | r << 16 | g << 8 | b;
      }
    }
    return words;
  };
  const std::vector<std::uint8_t> shown = packImage(kWidth, kHeight, background(0));
  const std::vector<std::uint8_t> other = packImage(kWidth, kHeight, background(90));
  const std::vector<std::uint8_t> small = packImage(kWidth / 2, kHeight, background(0));
  CBitmap shownBackground = CBitmap::fromPackedWhenFirstDrawn(shown);
  CBitmap otherBackground = CBitmap::fromPacked(other);
  // Drawn for the frame's density, as the editor's denser images are; the bitmap that is not
  // covers only a quarter of the frame, drawn scaled.
  const CBitmap unscaledBackground = CBitmap::fromPacked(shown);
  shownBackground.setLogicalSize(kRect.getWidth(), kRect.getHeight());
  otherBackground.setLogicalSize(kRect.getWidth(), kRect.getHeight());
  const CBitmap button(makeStrip(20, 10, 2, true, [](int f) {
    return f == 0 ? CColor{250, 10, 10, 100} : CColor{10, 250, 10, 180};
  }));
  ASSERT_FALSE(shownBackground.isEmpty());
  ASSERT_FALSE(otherBackground.isEmpty());

  struct Case {
    const char* name;
    const CBitmap* pageBackground;  // the page the first paint shows
    const CBitmap* adoptedBackground;
    const std::vector<std::uint8_t>* adopted;
    bool taken;
    std::uint64_t operationsSaved;
  };
  const Case cases[] = {
      {"the page of the adopted background", &shownBackground, &shownBackground, &shown, true, 2},
      {"a page of another background", &otherBackground, &shownBackground, &shown, true, 0},
      {"an image of another size", &shownBackground, &shownBackground, &small, false, 0},
      {"a background of another density", &unscaledBackground, &unscaledBackground, &shown, false,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingListener listener;
    struct Built {
      std::unique_ptr<CFrame> frame;
      COnOffButton* control = nullptr;
    };
    auto build = [&] {
      Built built{std::make_unique<CFrame>(kRect, nullptr, nullptr, kScale)};
      auto page = std::make_unique<CViewContainer>(kRect, c.pageBackground);
      built.control = new COnOffButton({10, 10, 30, 20}, &listener, 1, &button);
      page->addView(built.control);
      built.frame->addView(std::move(page));
      return built;
    };
    Built reference = build();
    Built adopting = build();
    EXPECT_EQ(adopting.frame->adoptImage(unpackOverBlack(*c.adopted), c.adoptedBackground),
              c.taken);
    reference.frame->redrawDirty();
    adopting.frame->redrawDirty();
    EXPECT_TRUE(samePixels(adopting.frame->getImage(), reference.frame->getImage()));
    EXPECT_EQ(adopting.frame->getDrawStats().operations + c.operationsSaved,
              reference.frame->getDrawStats().operations);
    // A part of the page drawn again takes its background from the bitmap.
    for (Built* built : {&reference, &adopting}) {
      built->control->setValue(1.0f);
      built->frame->redrawDirty();
    }
    EXPECT_TRUE(samePixels(adopting.frame->getImage(), reference.frame->getImage()));
  }
}

TEST(AdoptedImage, BytesThatAreNoWholePackedImageGiveNoImage) {
  std::vector<std::uint8_t> bytes = packImage(4, 4, std::vector<std::uint32_t>(16, 0xFF102030u));
  cairo_surface_t* whole = unpackOverBlack(bytes);
  ASSERT_NE(whole, nullptr);
  cairo_surface_destroy(whole);
  bytes.pop_back();
  EXPECT_EQ(unpackOverBlack(bytes), nullptr);
  EXPECT_EQ(unpackOverBlack({}), nullptr);
}

}  // namespace
}  // namespace ombrexa::testing
