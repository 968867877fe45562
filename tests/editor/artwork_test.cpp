// The committed images, read back through the embedded resources exactly as the editor reads
// them, and the panel layout table the editor and the artwork generator share.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "editor/layout.h"
#include "gui/scale.h"
#include "platform/resources.h"

namespace ombrexa {
namespace {

using layout::Control;
using layout::ImageInfo;
using layout::Kind;
using layout::Placement;
using layout::Rect;

struct Decoded {
  bool ok = false;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int bitDepth = 0;
  int colourType = -1;
  int channels = 0;
  std::vector<std::uint8_t> pixels;  // rows top to bottom, as stored, no transforms

  const std::uint8_t* row(std::uint32_t y) const {
    return pixels.data() + static_cast<std::size_t>(y) * width * channels;
  }
};

struct Reader {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
};

void readFromMemory(png_structp png, png_bytep out, png_size_t length) {
  auto* reader = static_cast<Reader*>(png_get_io_ptr(png));
  if (reader->at + length > reader->bytes.size()) png_error(png, "truncated");
  std::memcpy(out, reader->bytes.data() + reader->at, length);
  reader->at += length;
}

Decoded decode(std::span<const std::uint8_t> bytes) {
  Decoded result;
  if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) return result;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  Reader reader{bytes};
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return Decoded{};
  }
  png_set_read_fn(png, &reader, readFromMemory);
  png_read_info(png, info);
  result.width = png_get_image_width(png, info);
  result.height = png_get_image_height(png, info);
  result.bitDepth = png_get_bit_depth(png, info);
  result.colourType = png_get_color_type(png, info);
  result.channels = png_get_channels(png, info);
  if (result.bitDepth == 8 && png_get_interlace_type(png, info) == PNG_INTERLACE_NONE) {
    result.pixels.resize(static_cast<std::size_t>(result.width) * result.height * result.channels);
    std::vector<png_bytep> rows(result.height);
    for (std::uint32_t y = 0; y < result.height; ++y) {
      rows[y] = result.pixels.data() + static_cast<std::size_t>(y) * result.width * result.channels;
    }
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    result.ok = true;
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return result;
}

// The image of this 100 % id drawn for a screen density (its own resource at 150 % and 200 %).
Decoded decodeResource(std::int32_t id, std::int32_t density = 0) {
  return decode(platform::findResource("PNG", layout::densityImageId(id, density)));
}

// Every rule below holds for the images of every density.
constexpr std::int32_t kDensities[] = {0, 1, 2};

std::string densityName(std::int32_t density) {
  return std::to_string(std::lround(kUiScales[static_cast<std::size_t>(density)] * 100)) + " %";
}

// The bytes of one frame of a vertical strip.
std::vector<std::uint8_t> frameBytes(const Decoded& image, const ImageInfo& info, int frame) {
  const std::size_t rowBytes = static_cast<std::size_t>(image.width) * image.channels;
  const std::size_t frameHeight = image.height / static_cast<std::uint32_t>(info.frames);
  const std::size_t start = static_cast<std::size_t>(frame) * frameHeight * rowBytes;
  const std::size_t length = frameHeight * rowBytes;
  return {image.pixels.begin() + static_cast<std::ptrdiff_t>(start),
          image.pixels.begin() + static_cast<std::ptrdiff_t>(start + length)};
}

// Mean luminance of a frame with each pixel weighted by its alpha, as it shows over black.
double frameBrightness(const Decoded& image, const ImageInfo& info, int frame) {
  const std::vector<std::uint8_t> bytes = frameBytes(image, info, frame);
  double sum = 0.0;
  for (std::size_t i = 0; i + 3 < bytes.size(); i += static_cast<std::size_t>(image.channels)) {
    const double alpha = image.channels == 4 ? bytes[i + 3] / 255.0 : 1.0;
    sum += (0.299 * bytes[i] + 0.587 * bytes[i + 1] + 0.114 * bytes[i + 2]) * alpha;
  }
  return sum / (static_cast<double>(bytes.size()) / image.channels);
}

// ---------------------------------------------------------------------------------------------
// Images

// At 150 % and 200 % the sizes are the device sizes of the table's (gui/scale.h), each frame
// of a strip whole device pixels.
TEST(ArtworkImages, EveryImageIsEmbeddedAndDecodesWithItsTableGeometry) {
  for (const std::int32_t density : kDensities) {
    const double scale = kUiScales[static_cast<std::size_t>(density)];
    for (const ImageInfo& info : layout::kImages) {
      SCOPED_TRACE("image " + std::to_string(info.id) + ", " + info.role + " at " +
                   densityName(density));
      const Decoded image = decodeResource(info.id, density);
      ASSERT_TRUE(image.ok);
      EXPECT_EQ(image.width, static_cast<std::uint32_t>(toDevice(info.width, scale)));
      EXPECT_EQ(image.height,
                static_cast<std::uint32_t>(toDeviceStrip(info.height, info.frames, scale)));
      EXPECT_EQ(image.bitDepth, 8);
      EXPECT_EQ(image.colourType, static_cast<int>(info.colour));
      EXPECT_EQ(info.height % info.frames, 0) << "frames must tile the strip exactly";
      EXPECT_EQ(image.height % static_cast<std::uint32_t>(info.frames), 0u);
    }
  }
  EXPECT_TRUE(platform::findResource("PNG", layout::densityImageId(240, 3)).empty());
}

TEST(ArtworkImages, TableHoldsTheTwentySevenIdsInTheirDecodeOrder) {
  std::set<std::int32_t> ids;
  for (const ImageInfo& info : layout::kImages) ids.insert(info.id);
  EXPECT_EQ(ids.size(), layout::kImages.size());
  const std::set<std::int32_t> decoded(layout::kDecodeOrder.begin(), layout::kDecodeOrder.end());
  EXPECT_EQ(decoded, ids);
  EXPECT_EQ(layout::kDecodeOrder.front(), 200);
  EXPECT_EQ(layout::kDecodeOrder.back(), 225);
  EXPECT_EQ(layout::findImage(229), nullptr);

  // The RGB ones are exactly the two oscillator backgrounds, the tubes and images 250 and 251.
  std::set<std::int32_t> rgb;
  for (const ImageInfo& info : layout::kImages) {
    if (info.colour == layout::PngColour::rgb) rgb.insert(info.id);
  }
  EXPECT_EQ(rgb, (std::set<std::int32_t>{200, 201, 227, 228, 250, 251}));
  for (std::int32_t id : layout::kBackgroundImages) {
    EXPECT_EQ(layout::findImage(id)->width, layout::kWindowWidth);
    EXPECT_EQ(layout::findImage(id)->height, layout::kWindowHeight);
  }
}

TEST(ArtworkImages, SliderTrackIsFullyTransparent) {
  for (const std::int32_t density : kDensities) {
    SCOPED_TRACE(densityName(density));
    const Decoded track = decodeResource(layout::kSliderTrackImage, density);
    ASSERT_TRUE(track.ok);
    ASSERT_EQ(track.channels, 4);
    for (std::uint32_t y = 0; y < track.height; ++y) {
      for (std::uint32_t x = 0; x < track.width; ++x) {
        EXPECT_EQ(track.row(y)[x * 4 + 3], 0) << "row " << y;
      }
    }
  }
}

TEST(ArtworkImages, SetupBackgroundIsOpaqueDespiteItsAlphaChannel) {
  for (const std::int32_t density : kDensities) {
    SCOPED_TRACE(densityName(density));
    const Decoded page = decodeResource(202, density);
    ASSERT_TRUE(page.ok);
    ASSERT_EQ(page.channels, 4);
    std::size_t seeThrough = 0;
    for (std::size_t i = 3; i < page.pixels.size(); i += 4) seeThrough += page.pixels[i] != 255;
    EXPECT_EQ(seeThrough, 0u);
  }
}

TEST(ArtworkImages, FramesOfEveryStripDifferFromEachOther) {
  for (const std::int32_t density : kDensities) {
    for (const ImageInfo& info : layout::kImages) {
      if (info.frames < 2) continue;
      SCOPED_TRACE("image " + std::to_string(info.id) + " at " + densityName(density));
      const Decoded image = decodeResource(info.id, density);
      ASSERT_TRUE(image.ok);
      std::set<std::vector<std::uint8_t>> frames;
      for (int frame = 0; frame < info.frames; ++frame) {
        frames.insert(frameBytes(image, info, frame));
      }
      EXPECT_EQ(frames.size(), static_cast<std::size_t>(info.frames));
    }
  }
}

// Frame 1 of a lamp is its lit state: it must be clearly brighter than frame 0. The page
// lamp is left out: it lights "1" in frame 0 and "2" in frame 1, equally bright.
TEST(ArtworkImages, LampsAreBrighterOnThanOff) {
  for (const std::int32_t density : kDensities) {
    for (std::int32_t id : {210, 211, 212, 214, 215, 216, 217, 225}) {
      SCOPED_TRACE("image " + std::to_string(id) + " at " + densityName(density));
      const ImageInfo& info = *layout::findImage(id);
      const Decoded image = decodeResource(id, density);
      ASSERT_TRUE(image.ok);
      EXPECT_GT(frameBrightness(image, info, 1), frameBrightness(image, info, 0) + 15.0);
    }
  }
}

// The knob's lit arc grows from the minimum: the strip gets brighter frame by frame overall,
// so a reversed strip (maximum on top) fails.
TEST(ArtworkImages, KnobStripRunsFromMinimumToMaximum) {
  for (const std::int32_t density : kDensities) {
    SCOPED_TRACE(densityName(density));
    const ImageInfo& info = *layout::findImage(layout::kKnobImage);
    const Decoded knob = decodeResource(layout::kKnobImage, density);
    ASSERT_TRUE(knob.ok);
    EXPECT_EQ(info.frames, layout::kKnobFrames);
    EXPECT_LT(frameBrightness(knob, info, 0) + 5.0, frameBrightness(knob, info, 127));
    EXPECT_LT(frameBrightness(knob, info, 0), frameBrightness(knob, info, 64));
    EXPECT_LT(frameBrightness(knob, info, 64), frameBrightness(knob, info, 127));
  }
}

// Mean absolute difference of the straight colour bytes (alpha included) between an image and a
// denser one averaged down to its size: each pixel against the dense pixels whose centres lie
// in it.
double scaledDownDifference(const Decoded& hundred, const Decoded& dense) {
  const double heightScale = static_cast<double>(dense.height) / hundred.height;
  const double widthScale = static_cast<double>(dense.width) / hundred.width;
  auto first = [](std::uint32_t at, double scale) {
    return static_cast<std::uint32_t>(std::ceil(at * scale - 0.5));
  };
  // Colour and alpha where both have it; colour alone against an image without alpha.
  const auto channels = static_cast<std::uint32_t>(std::min(hundred.channels, dense.channels));
  const auto hundredStep = static_cast<std::uint32_t>(hundred.channels);
  const auto denseStep = static_cast<std::uint32_t>(dense.channels);
  double difference = 0.0;
  for (std::uint32_t y = 0; y < hundred.height; ++y) {
    for (std::uint32_t x = 0; x < hundred.width; ++x) {
      for (std::uint32_t c = 0; c < channels; ++c) {
        double sum = 0.0;
        int count = 0;
        for (std::uint32_t dy = first(y, heightScale);
             dy < std::min(first(y + 1, heightScale), dense.height); ++dy) {
          for (std::uint32_t dx = first(x, widthScale);
               dx < std::min(first(x + 1, widthScale), dense.width); ++dx) {
            sum += dense.row(dy)[dx * denseStep + c];
            ++count;
          }
        }
        if (count > 0) difference += std::fabs(sum / count - hundred.row(y)[x * hundredStep + c]);
      }
    }
  }
  return difference / (static_cast<double>(hundred.width) * hundred.height * channels);
}

// The denser images are the same drawings: each, averaged down to its 100 % size, is close to
// the 100 % image. Measured: at most 7.2 (the badge's thin lettering at 150 %), 10.1 for the
// step-menu cells that are never drawn. It catches an image drawn blank, for another size or
// from the wrong drawing (another page, checked below); how each control stands on its page at
// every density is the editor's scale test.
TEST(ArtworkImages, DenserImagesAreTheHundredPercentDrawingsScaledUp) {
  constexpr double kThreshold = 12.0;
  for (const std::int32_t density : {1, 2}) {
    const double scale = kUiScales[static_cast<std::size_t>(density)];
    for (const ImageInfo& info : layout::kImages) {
      SCOPED_TRACE("image " + std::to_string(info.id) + " at " + densityName(density));
      const Decoded hundred = decodeResource(info.id);
      const Decoded dense = decodeResource(info.id, density);
      ASSERT_TRUE(hundred.ok && dense.ok);
      ASSERT_NEAR(static_cast<double>(dense.height) / hundred.height, scale, 0.06);
      EXPECT_LT(scaledDownDifference(hundred, dense), kThreshold);
    }
    // Another drawing of the same size: the setup page against oscillator page 1's.
    EXPECT_GT(scaledDownDifference(decodeResource(202), decodeResource(200, density)), kThreshold);
  }
}

// ---------------------------------------------------------------------------------------------
// Layout

std::string describe(const Placement& p) {
  return "control " + std::to_string(p.control->number) + " (" + p.control->name + ") on page " +
         std::to_string(p.page);
}

TEST(PanelLayout, ControlRectanglesHaveTheSizeOfTheirImages) {
  for (const Placement& p : layout::kCreationOrder) {
    SCOPED_TRACE(describe(p));
    const Control& c = *p.control;
    switch (c.kind) {
      case Kind::knob:
        EXPECT_EQ(c.image, layout::kKnobImage);
        EXPECT_EQ(c.rect.width(), 57);
        EXPECT_EQ(c.rect.height(), 56);
        EXPECT_EQ(c.frameHeight, layout::findImage(layout::kKnobImage)->frameHeight());
        break;
      case Kind::slider:
        EXPECT_EQ(c.rect.width(), layout::findImage(layout::kSliderHandleImage)->width);
        EXPECT_EQ(c.rect.height(), layout::findImage(layout::kSliderTrackImage)->height);
        EXPECT_EQ(c.rect.width(), 42);
        EXPECT_EQ(c.rect.height(), 146);
        break;
      case Kind::onOffSwitch:
      case Kind::pushButton:
      case Kind::waveDisplay: {
        const ImageInfo* image = layout::findImage(c.image);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->frames, c.kind == Kind::waveDisplay ? layout::kWaveFrames : 2);
        EXPECT_EQ(c.frameHeight, image->frameHeight());
        EXPECT_EQ(c.rect.width(), image->width);
        EXPECT_EQ(c.rect.height(), image->frameHeight());
        break;
      }
      case Kind::menu:
        if (c.menu == layout::Menu::stepWave) {
          const ImageInfo& size = *layout::findImage(layout::kStepMenuSizeImage);
          EXPECT_EQ(c.rect.width(), size.width);
          EXPECT_EQ(c.rect.height(), size.frameHeight());
        }
        EXPECT_EQ(c.image, 0);
        break;
      case Kind::readOut: EXPECT_EQ(c.image, 0); break;
    }
  }
}

bool isCommandTag(std::int32_t tag) {
  return tag == 200 || tag == 201 || (tag >= 300 && tag <= 315) || (tag >= 320 && tag <= 335) ||
         (tag >= 360 && tag <= 363) || tag == 370 || tag == 371 || (tag >= 400 && tag <= 407) ||
         (tag >= 410 && tag <= 417) || (tag >= 500 && tag <= 505) || (tag >= 1025 && tag <= 1027);
}

TEST(PanelLayout, EveryTagIsAParameterOfItsHalfOrAKnownCommand) {
  for (const Placement& p : layout::kCreationOrder) {
    SCOPED_TRACE(describe(p));
    const Control& c = *p.control;
    if (c.kind == Kind::readOut) {
      EXPECT_EQ(p.tag, layout::kNoTag);
      continue;
    }
    if (p.tag >= 0 && p.tag < kMixModIndex) {
      // Parameter controls: the panel's half-2 copy is the half-1 tag plus 48.
      if (c.number <= layout::kPanelCount) {
        EXPECT_EQ(p.tag, c.tag[0] + p.page * kHalfParamCount);
        EXPECT_EQ(halfOf(p.tag), p.page);
      }
      EXPECT_EQ(p.param, p.tag);
    } else {
      EXPECT_TRUE(isCommandTag(p.tag)) << "tag " << p.tag;
    }
  }
}

TEST(PanelLayout, EveryControlIsOnAPageThatExistsAndInsideTheWindow) {
  for (std::int32_t number = 1; number <= layout::kControlNumbers; ++number) {
    const Control* c = layout::findControl(number);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->number, number);
    EXPECT_NE(c->pages, 0) << c->name;
    EXPECT_EQ(c->pages & ~(layout::kOnPage0 | layout::kOnPage1 | layout::kOnPage2), 0) << c->name;
    EXPECT_TRUE(layout::kWindowRect.contains(c->rect)) << c->name;
    EXPECT_GT(c->rect.width(), 0) << c->name;
    EXPECT_GT(c->rect.height(), 0) << c->name;
    ASSERT_NE(c->label, nullptr) << c->name;
    EXPECT_GT(std::strlen(c->label), 0u) << c->name;
  }
  EXPECT_EQ(layout::findControl(0), nullptr);
  EXPECT_EQ(layout::findControl(93), nullptr);
  EXPECT_EQ(layout::pageControls(3).size(), 0u);
}

// Neighbouring envelope sliders stand 41 pixels apart but are 42 wide, so each pair shares one
// pixel column; nothing else on a page overlaps. The copy buttons and the tubes share their
// rectangles, but each stands on one oscillator page only, so they never meet.
bool sharesOnlyASliderEdge(const Control& a, const Control& b) {
  const std::int32_t shared =
      std::min(a.rect.right, b.rect.right) - std::max(a.rect.left, b.rect.left);
  return a.kind == Kind::slider && b.kind == Kind::slider && a.rect.top == b.rect.top &&
         std::abs(a.number - b.number) == 1 && shared == 1;
}

TEST(PanelLayout, NoTwoControlsOfAPageOverlap) {
  int sliderEdges = 0;
  for (std::int32_t page = 0; page < layout::kPageCount; ++page) {
    const std::span<const Placement> controls = layout::pageControls(page);
    for (std::size_t i = 0; i < controls.size(); ++i) {
      for (std::size_t j = i + 1; j < controls.size(); ++j) {
        const Control& a = *controls[i].control;
        const Control& b = *controls[j].control;
        if (!a.rect.overlaps(b.rect)) continue;
        if (sharesOnlyASliderEdge(a, b)) {
          ++sliderEdges;
          continue;
        }
        ADD_FAILURE() << describe(controls[i]) << " overlaps " << describe(controls[j]);
      }
    }
  }
  // Four shared edges in each of the three envelopes, on both oscillator pages.
  EXPECT_EQ(sliderEdges, 4 * 3 * 2);
  EXPECT_EQ(layout::findControl(84)->rect, layout::findControl(85)->rect);
  EXPECT_EQ(layout::findControl(90)->rect, layout::findControl(91)->rect);
}

TEST(PanelLayout, CreationOrderCoversEveryControlOnEveryPageOnce) {
  std::set<std::int32_t> numbers(layout::kCreationNumbers.begin(), layout::kCreationNumbers.end());
  EXPECT_EQ(numbers.size(), static_cast<std::size_t>(layout::kControlNumbers));
  EXPECT_EQ(*numbers.begin(), 1);
  EXPECT_EQ(*numbers.rbegin(), layout::kControlNumbers);

  // 80 panel controls on both oscillator pages, then 2 + 2 + 3 + 1 + 1 + 2 + 1 + 1 + 1 + 1 +
  // 1 + 2 copies of the shared and setup controls.
  EXPECT_EQ(layout::kCreationOrder.size(), 178u);
  EXPECT_EQ(layout::kPage0Controls.size(), 87u);
  EXPECT_EQ(layout::kPage1Controls.size(), 87u);
  EXPECT_EQ(layout::kPage2Controls.size(), 4u);

  // Each panel control's half-1 copy comes immediately before its half-2 copy.
  for (std::size_t i = 0; i < layout::kCreationOrder.size(); ++i) {
    const Placement& p = layout::kCreationOrder[i];
    if (p.control->number > layout::kPanelCount || p.page != 0) continue;
    ASSERT_LT(i + 1, layout::kCreationOrder.size());
    EXPECT_EQ(layout::kCreationOrder[i + 1].control, p.control);
    EXPECT_EQ(layout::kCreationOrder[i + 1].page, 1);
  }

  // A page's table is the creation order restricted to that page.
  for (std::int32_t page = 0; page < layout::kPageCount; ++page) {
    std::vector<const Control*> expected;
    for (const Placement& p : layout::kCreationOrder) {
      if (p.page == page) expected.push_back(p.control);
    }
    std::vector<const Control*> actual;
    for (const Placement& p : layout::pageControls(page)) actual.push_back(p.control);
    EXPECT_EQ(actual, expected) << "page " << page;
  }

  const std::vector<std::int32_t> setupPage = {83, 87, 88, 89};
  std::vector<std::int32_t> onSetup;
  for (const Placement& p : layout::kPage2Controls) onSetup.push_back(p.control->number);
  EXPECT_EQ(onSetup, setupPage);
}

// The rows written as formulas: sliders 41 apart, step arrows and menus 26 apart, their tags.
TEST(PanelLayout, RepeatedRowsExpandAsTheirFormulas) {
  struct Group {
    std::int32_t first;
    std::int32_t left;
    std::int32_t top;
    std::int32_t tag;
  };
  for (const Group& g :
       {Group{15, 667, 87, kVeDel}, Group{20, 614, 303, kMeDel}, Group{25, 533, 522, kFeDel}}) {
    for (std::int32_t j = 0; j < 5; ++j) {
      const Control& c = *layout::findControl(g.first + j);
      EXPECT_EQ(c.rect, (Rect{g.left + 41 * j, g.top, g.left + 41 * j + 42, g.top + 146}))
          << c.name;
      EXPECT_EQ(c.tag[0], g.tag + j) << c.name;
      EXPECT_EQ(c.tag[1], g.tag + j + 48) << c.name;
    }
  }
  for (std::int32_t k = 0; k < 8; ++k) {
    const Control& up = *layout::findControl(30 + 2 * k);
    const Control& down = *layout::findControl(31 + 2 * k);
    const Control& menu = *layout::findControl(48 + k);
    EXPECT_EQ(up.rect, (Rect{306 + 26 * k, 78, 328 + 26 * k, 95}));
    EXPECT_EQ(down.rect, (Rect{306 + 26 * k, 193, 328 + 26 * k, 210}));
    EXPECT_EQ(menu.rect, (Rect{305 + 26 * k, 123, 329 + 26 * k, 138}));
    EXPECT_EQ(up.image, 219);
    EXPECT_EQ(down.image, 220);
    EXPECT_EQ(up.tag[0], 300 + 2 * k);
    EXPECT_EQ(up.tag[1], 320 + 2 * k);
    EXPECT_EQ(down.tag[0], 301 + 2 * k);
    EXPECT_EQ(down.tag[1], 321 + 2 * k);
    EXPECT_EQ(menu.tag[0], 400 + k);
    EXPECT_EQ(menu.tag[1], 410 + k);
    EXPECT_EQ(menu.param[0], 10 + k);
    EXPECT_EQ(menu.param[1], 58 + k);
  }
}

TEST(PanelLayout, DriftSwitchIsCentredOnTheSetupPage) {
  const Control& drift = *layout::findControl(89);
  EXPECT_EQ(drift.rect, (Rect{456, 510, 520, 546}));
  EXPECT_EQ(drift.rect.left, (layout::kWindowWidth - layout::findImage(225)->width) / 2);
  EXPECT_EQ(drift.rect.top, layout::kWindowHeight - 175);
  EXPECT_EQ(drift.tag[0], layout::kTagDrift);
  EXPECT_EQ(drift.initial, layout::Initial::driftFlag);
}

TEST(PanelLayout, MenuItemsAreWrittenWithTheirFormats) {
  char expected[64];
  for (std::int32_t n = 0; n < layout::kStepMenuItems; ++n) {
    if (n < 8) {
      std::snprintf(expected, sizeof expected, layout::kStepShapeFormat,
                    layout::kStepShapeNames[static_cast<std::size_t>(n)]);
    } else {
      std::snprintf(expected, sizeof expected, layout::kStepWaveFormat, n - 8);
    }
    EXPECT_EQ(layout::menuItemText(layout::Menu::stepWave, n).view(), expected) << n;
  }
  for (std::int32_t n = 0; n < layout::kPresetMenuItems; ++n) {
    std::snprintf(expected, sizeof expected, layout::kPresetFormat, static_cast<double>(n));
    EXPECT_EQ(layout::menuItemText(layout::Menu::patternPreset, n).view(), expected) << n;
  }
  EXPECT_EQ(layout::menuItemText(layout::Menu::stepWave, 3).view(), "tri  ");
  EXPECT_EQ(layout::menuItemText(layout::Menu::stepWave, 8).view(), "w000");
  EXPECT_EQ(layout::menuItemText(layout::Menu::stepWave, 207).view(), "w199");
  EXPECT_EQ(layout::menuItemText(layout::Menu::patternPreset, 128).view(), "128");
  EXPECT_EQ(layout::menuItemText(layout::Menu::mixMode, 2).view(),
            "INV. SUBTRACTIVE (VCO2 - VCO1)");
  EXPECT_EQ(layout::menuItemText(layout::Menu::mixMode, 4).view(), "");
  EXPECT_EQ(layout::menuItemText(layout::Menu::stepWave, -1).view(), "");

  // A step menu opens in 13 columns of 16; the mix-mode menu in one column.
  const layout::MenuInfo step = layout::menuInfo(layout::Menu::stepWave);
  EXPECT_EQ((step.items + step.itemsPerColumn - 1) / step.itemsPerColumn, 13);
  EXPECT_EQ(layout::menuInfo(layout::Menu::mixMode).itemsPerColumn, 0);

  std::snprintf(expected, sizeof expected, layout::kVersionFormat, layout::kProductName,
                layout::kVersionMajor, layout::kVersionMinor);
  EXPECT_STREQ(layout::kVersionText, expected);
  EXPECT_STREQ(layout::findControl(88)->text, "Ombrexa I v1.2");
}

}  // namespace
}  // namespace ombrexa
