// An offscreen frame with test images made in memory, a listener and an editor that record
// what the controls report, and helpers to click, drag and turn the wheel.
#pragma once

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <memory>
#include <vector>

#include "gui/frame.h"

// Fontconfig keeps the fonts cairo asked for in a process-wide cache that it never frees; the
// leak checker of the sanitizer builds is told so. (Each test program is one source file, so
// this definition appears once per program.)
#ifndef OMBREXA_LSAN_EXTRA
#define OMBREXA_LSAN_EXTRA ""
#endif
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n" OMBREXA_LSAN_EXTRA;
}

namespace ombrexa::testing {

// A PNG in memory of 8-bit RGB (or RGBA) pixels, rows top to bottom with no padding.
inline std::vector<std::uint8_t> encodePng(int width, int height, bool alpha,
                                           const std::vector<std::uint8_t>& pixels) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  EXPECT_NE(png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr), 0);
  std::vector<std::uint8_t> bytes(size);
  EXPECT_NE(png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), 0, nullptr),
            0);
  bytes.resize(size);
  return bytes;
}

// A PNG in memory: a vertical strip of `frames` frames, each filled with colourOf(frame).
template <typename ColourOf>
std::vector<std::uint8_t> makeStrip(int width, int frameHeight, int frames, bool alpha,
                                    ColourOf colourOf) {
  const int channels = alpha ? 4 : 3;
  std::vector<std::uint8_t> pixels(
      static_cast<std::size_t>(width * frameHeight * frames * channels));
  for (int f = 0; f < frames; ++f) {
    const CColor c = colourOf(f);
    for (int y = 0; y < frameHeight; ++y) {
      for (int x = 0; x < width; ++x) {
        std::uint8_t* p =
            &pixels[static_cast<std::size_t>(((f * frameHeight + y) * width + x) * channels)];
        p[0] = c.red;
        p[1] = c.green;
        p[2] = c.blue;
        if (alpha) p[3] = c.alpha;
      }
    }
  }
  return encodePng(width, frameHeight * frames, alpha, pixels);
}

// Frame n of a test strip: a grey level that tells frames apart (n < 128).
inline CColor frameColour(int n) {
  const auto level = static_cast<std::uint8_t>(n * 2);
  return {level, static_cast<std::uint8_t>(255 - level), 40, 255};
}

struct RecordingListener : CControlListener {
  void valueChanged(CControl* control) override { values.push_back(control->getValue()); }
  void controlBeginEdit(CControl*) override { ++begins; }
  void controlEndEdit(CControl*) override { ++ends; }
  std::vector<float> values;
  int begins = 0;
  int ends = 0;
};

struct RecordingEditor : CEditorInterface {
  void beginEdit(std::int32_t tag) override { begun.push_back(tag); }
  void endEdit(std::int32_t tag) override { ended.push_back(tag); }
  std::int32_t getKnobMode() const override { return knobMode; }
  std::vector<std::int32_t> begun;
  std::vector<std::int32_t> ended;
  std::int32_t knobMode = kLinearMode;
};

class GuiTest : public ::testing::Test {
 protected:
  static constexpr CRect kFrameRect{0, 0, 976, 685};
  // The page behind the controls: one flat colour, so that any pixel a control paints shows.
  static constexpr CColor kPageColour{10, 20, 200, 255};

  void SetUp() override {
    page = CBitmap(makeStrip(kFrameRect.getWidth(), kFrameRect.getHeight(), 1, false,
                             [](int) { return kPageColour; }));
    ASSERT_FALSE(page.isEmpty());
    frame = std::make_unique<CFrame>(kFrameRect, nullptr, &editor);
    auto container = std::make_unique<CViewContainer>(kFrameRect, &page);
    content = container.get();
    frame->addView(std::move(container));
    frame->redrawDirty();
  }

  template <typename View>
  View* add(View* view) {
    content->addView(view);
    frame->redrawDirty();
    return view;
  }

  CColor pixel(CPoint p) const { return frame->getPixel(p); }
  void press(CPoint p, std::uint32_t buttons = kLButton) { frame->handleMouseDown({p, buttons}); }
  void move(CPoint p, std::uint32_t buttons = kLButton) { frame->handleMouseMoved({p, buttons}); }
  void release(CPoint p, std::uint32_t buttons = 0) { frame->handleMouseUp({p, buttons}); }
  void click(CPoint p) {
    press(p);
    release(p);
  }
  void drag(CPoint from, CPoint to, std::uint32_t modifiers = 0) {
    press(from, kLButton | modifiers);
    move(to, kLButton | modifiers);
    release(to, modifiers);
  }
  bool wheel(CPoint p, float notches, std::uint32_t modifiers = 0) {
    return frame->handleWheel({p, modifiers}, notches);
  }
  bool key(CVirtualKey k, std::int32_t character = 0) {
    CKeyEvent event;
    event.key = k;
    event.character = character;
    return frame->handleKeyDown(event);
  }

  RecordingEditor editor;
  RecordingListener listener;
  CBitmap page;
  std::unique_ptr<CFrame> frame;
  CViewContainer* content = nullptr;
};

}  // namespace ombrexa::testing
