// Screen densities in the kit: the written forms of a scale, where the density comes from
// (X resources, the settings file), and a frame that draws at a density: device-sized image,
// logical events and drawing on whole device pixels.
#include <gtest/gtest.h>

#include <cairo.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "gui/draw_context.h"
#include "gui/frame.h"
#include "gui/gui_fixture.h"
#include "gui/scale.h"

namespace ombrexa {
namespace {

TEST(UiScale, DeviceLengthsRoundHalvesUpAndStripsKeepWholeFrames) {
  struct Case {
    std::int32_t logical;
    double scale;
    std::int32_t device;
  };
  // A half goes toward positive infinity, not away from zero: 685 * 1.5 is 1027.5 and gives 1028,
  // while -3 * 1.5 is -4.5 and gives -4.
  for (const Case& c : {Case{976, 1.5, 1464}, Case{685, 1.5, 1028}, Case{685, 2.0, 1370},
                        Case{17, 1.5, 26}, Case{0, 1.5, 0}, Case{-3, 1.5, -4}, Case{57, 1.0, 57}}) {
    EXPECT_EQ(toDevice(c.logical, c.scale), c.device) << c.logical << " at " << c.scale;
  }
  // 2 frames of 17: each 26 device pixels, so frame 1 starts at 26 exactly.
  EXPECT_EQ(toDeviceStrip(34, 2, 1.5), 52);
  // One frame is rounded first, then multiplied by the frame count: 7168 / 128 is 56, which
  // becomes 84. Rounding the whole strip would give 51 for the 34 above and start frame 1 at 25.5.
  EXPECT_EQ(toDeviceStrip(7168, 128, 1.5), 128 * 84);
  EXPECT_EQ(toDeviceStrip(146, 1, 1.5), 219);
}

// The answer is an index into the densities, not the factor: 0 is scale 1, 1 is 1.5 and 2 is 2. An
// empty optional means refused and must stay distinct from index 0.
TEST(UiScale, WrittenScalesAndTheirHarmlessRefusals) {
  struct Case {
    const char* text;
    std::optional<std::int32_t> density;
  };
  // Accepted values go to the nearest density, the smaller on a tie, so 1.75 gives 1.5 and 3 gives
  // 2. Values too far out, exponents, hexadecimal and trailing characters are refused, not clamped
  // or cut short.
  const Case cases[] = {
      {"1", 0},     {"1.5", 1},  {"2", 2},    {" 2 \n", 2}, {"150%", 1}, {"200 %", 2},  {"100", 0},
      {"1.75", 1},  {"1.25", 0}, {"3", 2},    {"", {}},     {"abc", {}}, {"-2", {}},    {"0", {}},
      {"0.2", {}},  {"1e3", {}}, {"inf", {}}, {"nan", {}},  {"0x2", {}}, {"1.5.1", {}}, {"9", {}},
      {"5000", {}}, {".", {}},   {"2x", {}},  {"%", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseUiScale(c.text), c.density) << '"' << c.text << '"';
  }
}

TEST(UiScale, ScreenDotsPerInchAndXResources) {
  EXPECT_EQ(uiScaleOfDpi(96), 0);
  EXPECT_EQ(uiScaleOfDpi(144), 1);
  EXPECT_EQ(uiScaleOfDpi(192), 2);
  EXPECT_EQ(uiScaleOfDpi(120), 0) << "1.25 is as near to 1 as to 1.5: the smaller wins";
  EXPECT_EQ(uiScaleOfDpi(168), 1) << "1.75: halfway again";
  EXPECT_EQ(uiScaleOfDpi(288), 2);
  EXPECT_EQ(uiScaleOfDpi(0), std::nullopt);
  EXPECT_EQ(uiScaleOfDpi(-96), std::nullopt);
  EXPECT_EQ(uiScaleOfDpi(1e9), std::nullopt);

  EXPECT_EQ(uiScaleOfXResources("Xft.antialias:\t1\nXft.dpi:\t192\nXft.hinting:\t1\n"), 2);
  EXPECT_EQ(uiScaleOfXResources("Xft.dpi: 144"), 1);
  EXPECT_EQ(uiScaleOfXResources("Xft.dpi:\t96\nXft.dpi:\t192\n"), 2) << "the last line wins";
  EXPECT_EQ(uiScaleOfXResources("Xft.dpi:\tlots\n"), std::nullopt);
  EXPECT_EQ(uiScaleOfXResources("Xft.dpiX:\t192\n*dpi:\t192\n"), std::nullopt);
  EXPECT_EQ(uiScaleOfXResources(""), std::nullopt);
}

// The settings file under a folder of this test's own.
class UiSettingsTest : public ::testing::Test {
 protected:
  // The process id keeps test programs running side by side out of each other's settings. The
  // folder is removed but not created, so each test starts with no file.
  void SetUp() override {
    folder =
        std::filesystem::temp_directory_path() / ("ombrexa-settings-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
  }
  void TearDown() override { std::filesystem::remove_all(folder); }
  void write(const std::string& text) {
    std::filesystem::create_directories(folder / "ombrexa");
    std::ofstream(folder / "ombrexa" / "settings", std::ios::binary) << text;
  }
  std::filesystem::path folder;
};

TEST_F(UiSettingsTest, AChoiceIsRememberedUnderTheConfigFolder) {
  EXPECT_EQ(uiSettingsPath(), (folder / "ombrexa" / "settings").string());
  EXPECT_EQ(rememberedUiScale(), std::nullopt) << "no file yet";
  for (std::int32_t density = 0; density < kUiScaleCount; ++density) {
    // On the first pass the folder does not exist yet, so remembering a choice has to create it.
    ASSERT_TRUE(rememberUiScale(density));
    EXPECT_EQ(rememberedUiScale(), density);
  }
  EXPECT_FALSE(rememberUiScale(3));
  EXPECT_FALSE(rememberUiScale(-1));
  EXPECT_EQ(rememberedUiScale(), 2) << "a refused choice changes nothing";
}

TEST_F(UiSettingsTest, ADamagedFileIsIgnored) {
  for (const char* text :
       {"ui-scale=banana\n", "garbage", "", "ui-scale=\n", "\x00\x01\xff", "ui-scale=9\n"}) {
    write(text);
    EXPECT_EQ(rememberedUiScale(), std::nullopt) << '"' << text << '"';
  }
  write("# by hand\nui-scale=1.5\r\nother=1\n");
  EXPECT_EQ(rememberedUiScale(), 1);
}

// A relative XDG_CONFIG_HOME counts as unset, and the path falls back to .config under HOME. The
// check needs an absolute HOME, since the expected path is built from it.
TEST_F(UiSettingsTest, WithoutAConfigFolderTheHomeOneIsUsed) {
  ::setenv("XDG_CONFIG_HOME", "relative/not/allowed", 1);
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home == '/') {
    EXPECT_EQ(uiSettingsPath(),
              (std::filesystem::path(home) / ".config/ombrexa/settings").string());
  }
}

// A frame at each density: its image has the device size, events come back in logical pixels
// that hold the device pixel, and a filled rectangle covers exactly its device pixels.
TEST(ScaledFrame, ImageEventsAndRectanglesFollowTheDensity) {
  for (const double scale : kUiScales) {
    SCOPED_TRACE(scale);
    CFrame frame({0, 0, 100, 50}, CFrame::offscreenParent(), nullptr, scale);
    EXPECT_EQ(frame.getDeviceWidth(), toDevice(100, scale));
    EXPECT_EQ(frame.getDeviceHeight(), toDevice(50, scale));
    // At 1.5 logical pixels are unevenly wide: 1 * 1.5 rounds up to 2 and 2 * 1.5 is 3, so pixel 0
    // covers device pixels 0 and 1 while pixel 1 covers device pixel 2 alone.
    for (std::int32_t x = 0; x < frame.getDeviceWidth(); ++x) {
      const CPoint logical = frame.toLogical(x, 0);
      // The device pixel lies inside the logical pixel's device span (within one at 150 %).
      EXPECT_LE(toDevice(logical.x, scale), x + 1);
      EXPECT_GE(toDevice(logical.x + 1, scale), x);
    }
    EXPECT_EQ(frame.toLogical(frame.getDeviceWidth() - 1, 0).x, 99);

    cairo_t* cr = cairo_create(frame.getImage());
    cairo_scale(cr, scale, scale);
    {
      // The inner block ends the context's life before the cairo_t it draws through is destroyed.
      CDrawContext context(cr, scale);
      context.setFillColor(kBlackCColor);
      context.fillRect({0, 0, 100, 50});
      context.setFillColor(kRedCColor);
      // At 1.5 the edges 11 and 23 fall on 16.5 and 34.5. Without snapping to device pixels, cairo
      // would blend red into black there and the colour comparison would fail.
      context.fillRect({11, 7, 23, 19});
    }
    cairo_destroy(cr);
    const CRect device = frame.toDeviceRect({11, 7, 23, 19});
    // Runs from one pixel left of the rectangle to its exclusive right edge, so the neighbour on
    // either side must still be black.
    for (std::int32_t x = device.left - 1; x <= device.right; ++x) {
      const bool inside = x >= device.left && x < device.right;
      const CColor c = readSurfacePixel(frame.getImage(), x, device.top + 1);
      EXPECT_EQ(c, inside ? kRedCColor : kBlackCColor) << "x " << x << ": edges are whole pixels";
    }
  }
}

TEST(ScaledFrame, AScaleThatIsNoPositiveNumberDrawsAtOne) {
  // NAN and INFINITY are float macros; the casts keep the list all double, or its type could not
  // be deduced.
  for (const double scale : {0.0, -2.0, static_cast<double>(NAN), static_cast<double>(INFINITY)}) {
    CFrame frame({0, 0, 100, 50}, CFrame::offscreenParent(), nullptr, scale);
    EXPECT_EQ(frame.getScale(), 1.0) << scale;
    EXPECT_EQ(frame.getDeviceWidth(), 100);
  }
}

}  // namespace
}  // namespace ombrexa
