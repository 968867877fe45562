// Screen densities. Views, layouts, hit tests and drags all work in logical pixels (the 100 %
// size); only the frame's image, the window and the images it draws are in device pixels. One
// rule maps a logical length to device pixels everywhere (the frame, the drawing, the artwork
// generator and its tests), so that what the generator draws fits what the editor places.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ombrexa {

// The densities offered, as factors of the logical size; index = density number.
inline constexpr std::array<double, 3> kUiScales = {1.0, 1.5, 2.0};
inline constexpr std::int32_t kUiScaleCount = static_cast<std::int32_t>(kUiScales.size());

// A logical coordinate or length in device pixels: rounded to the nearest, halves up, so that a
// rectangle's device edges are the device positions of its logical edges.
constexpr std::int32_t toDevice(std::int32_t logical, double scale) {
  const double exact = logical * scale;
  const auto whole = static_cast<std::int32_t>(exact);
  const double below = exact < whole ? whole - 1 : whole;  // floor, also for negatives
  return static_cast<std::int32_t>(below) + (exact - below >= 0.5 ? 1 : 0);
}

// The device height of a vertical strip of `frames` frames of `height / frames` logical pixels
// each: every frame gets the device height of one logical frame, so frame n starts at n times
// that, a whole pixel, at every density.
constexpr std::int32_t toDeviceStrip(std::int32_t height, std::int32_t frames, double scale) {
  if (frames <= 1) return toDevice(height, scale);
  return frames * toDevice(height / frames, scale);
}

// The density number of the offered scale nearest to `scale`; ties go to the smaller one. A
// value that is no positive finite number answers nothing.
inline std::optional<std::int32_t> nearestUiScale(double scale) {
  if (!std::isfinite(scale) || scale <= 0.0) return std::nullopt;
  std::int32_t best = 0;
  for (std::int32_t i = 1; i < kUiScaleCount; ++i) {
    if (std::fabs(kUiScales[static_cast<std::size_t>(i)] - scale) + 1e-9 <
        std::fabs(kUiScales[static_cast<std::size_t>(best)] - scale)) {
      best = i;
    }
  }
  return best;
}

// The density number of a written scale: "1", "1.5", "2", also "100", "150", "200" (percent,
// with or without "%"), with blanks around. Anything else, or a number beyond a sensible range
// (below 0.5, above 4 or 400 %), answers nothing.
std::optional<std::int32_t> parseUiScale(std::string_view text);

// The density of a screen of this many dots per inch (96 is 100 %), nearest of the offered.
std::optional<std::int32_t> uiScaleOfDpi(double dpi);
// The density an X resource database (XResourceManagerString) gives with its Xft.dpi line.
std::optional<std::int32_t> uiScaleOfXResources(std::string_view resources);

// Where the editor's density comes from, strongest first (KolvaneEditor combines them).
// OMBREXA_UI_SCALE, when it holds a valid scale.
std::optional<std::int32_t> environmentUiScale();
// The size the user last chose in the editor's size menu, from the settings file; nothing when
// there is no file or it holds no valid choice.
std::optional<std::int32_t> rememberedUiScale();
// UI thread. Writes the choice into the settings file (its folder made when missing); false
// when it cannot be written, which changes nothing else.
bool rememberUiScale(std::int32_t density);
// The settings file: $XDG_CONFIG_HOME/ombrexa/settings (else ~/.config/ombrexa/settings) on
// Linux, %APPDATA%\ombrexa\settings on Windows; empty when no folder is known.
std::string uiSettingsPath();
// UI thread. The density of the screen the system window `parent` is on (null: the default
// screen). Linux: GDK_SCALE, else Xft.dpi; Windows: the window's DPI.
std::optional<std::int32_t> screenUiScale(void* parent);

}  // namespace ombrexa
