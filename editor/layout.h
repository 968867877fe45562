// The panel as data: every control of the three editor pages with its place, kind, image, tags,
// initial-state form and text style, the order in which the editor creates them, the menus'
// items, and the 27 images. The editor builds its pages by looping over these tables, and the
// artwork generator prints the section titles and control labels from the same rectangles, so
// a control and its printed label cannot drift apart.
//
// Header only and free of GUI and platform headers: the artwork tool and the tests read it too.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/parameters.h"

namespace ombrexa::layout {

// Left, top, right, bottom in window pixels, origin at the top left; right and bottom exclusive.
struct Rect {
  std::int32_t left;
  std::int32_t top;
  std::int32_t right;
  std::int32_t bottom;

  constexpr std::int32_t width() const { return right - left; }
  constexpr std::int32_t height() const { return bottom - top; }
  constexpr bool overlaps(const Rect& other) const {
    return left < other.right && other.left < right && top < other.bottom && other.top < bottom;
  }
  constexpr bool contains(const Rect& other) const {
    return left <= other.left && top <= other.top && other.right <= right && other.bottom <= bottom;
  }
  constexpr bool operator==(const Rect&) const = default;
};

// ---------------------------------------------------------------------------------------------
// Images

// The PNG colour type numbers (IHDR), so that the writer and the checks agree without png.h.
enum class PngColour : std::uint8_t { rgb = 2, rgba = 6 };

struct ImageInfo {
  std::int32_t id;
  std::int32_t width;
  std::int32_t height;  // whole image; frames are stacked vertically, frame 0 on top
  std::int32_t frames;
  PngColour colour;
  const char* role;

  constexpr std::int32_t frameHeight() const { return height / frames; }
};

inline constexpr std::int32_t kImageCount = 27;

// clang-format off
inline constexpr std::array<ImageInfo, kImageCount> kImages = {{
    {200, 976, 685,    1, PngColour::rgb,  "background of oscillator page 1"},
    {201, 976, 685,    1, PngColour::rgb,  "background of oscillator page 2"},
    {202, 976, 685,    1, PngColour::rgba, "background of the setup page"},
    {210, 64, 72,      2, PngColour::rgba, "envelope-active switch"},
    {211, 64, 72,      2, PngColour::rgba, "fixed-frequency switch"},
    {212, 39, 44,      2, PngColour::rgba, "ping-pong switch"},
    {213, 39, 44,      2, PngColour::rgba, "random-steps push button"},
    {214, 64, 72,      2, PngColour::rgba, "retrigger switch"},
    {215, 39, 44,      2, PngColour::rgba, "small pattern retrigger switch"},
    {216, 64, 72,      2, PngColour::rgba, "tempo-sync switch"},
    {217, 64, 72,      2, PngColour::rgba, "setup switch"},
    {218, 64, 72,      2, PngColour::rgba, "oscillator page select lamp"},
    {219, 22, 34,      2, PngColour::rgba, "up arrow: next step wavetable"},
    {220, 22, 34,      2, PngColour::rgba, "down arrow: previous step wavetable"},
    {221, 22, 34,      2, PngColour::rgba, "left arrow: previous pattern preset"},
    {222, 22, 34,      2, PngColour::rgba, "right arrow: next pattern preset"},
    {223, 64, 72,      2, PngColour::rgba, "copy half 1 to half 2"},
    {224, 64, 72,      2, PngColour::rgba, "copy half 2 to half 1"},
    {225, 64, 72,      2, PngColour::rgba, "drift switch (hazard symbol)"},
    {226, 71, 86,      2, PngColour::rgba, "logo button: randomize the whole patch"},
    {227, 53, 224,     2, PngColour::rgb,  "tube 1: randomize oscillator half 1"},
    {228, 53, 224,     2, PngColour::rgb,  "tube 2: randomize oscillator half 2"},
    {230, 1, 146,      1, PngColour::rgba, "slider track, fully transparent"},
    {231, 42, 26,      1, PngColour::rgba, "slider handle"},
    {240, 57, 7168,  128, PngColour::rgba, "knob film strip"},
    {250, 24, 120,     8, PngColour::rgb,  "step-menu size reference, never drawn"},
    {251, 24, 120,     8, PngColour::rgb,  "low-frequency oscillator wave symbols"},
}};
// clang-format on

// The editor decodes the images once, in this order.
inline constexpr std::array<std::int32_t, kImageCount> kDecodeOrder = {
    200, 201, 202, 211, 240, 230, 231, 219, 220, 221, 222, 250, 251, 212,
    215, 213, 216, 210, 214, 217, 223, 224, 218, 227, 228, 226, 225};

// nullptr for an id that is not one of the 27.
constexpr const ImageInfo* findImage(std::int32_t id) {
  for (const ImageInfo& image : kImages) {
    if (image.id == id) return &image;
  }
  return nullptr;
}

// The images drawn for the denser screens (gui/scale.h's kUiScales 1.5 and 2) are resources of
// their own: the same images, under resources/images-150 and resources/images-200, with the id
// of the 100 % image plus this step times the density number. Their pixel sizes follow
// toDevice and toDeviceStrip of the table's sizes.
inline constexpr std::int32_t kDensityIdStep = 1000;
inline constexpr const char* kDensityFolders[3] = {"images", "images-150", "images-200"};

constexpr std::int32_t densityImageId(std::int32_t id, std::int32_t density) {
  return id + kDensityIdStep * density;
}

inline constexpr std::int32_t kWindowWidth = 976;  // the size of image 200
inline constexpr std::int32_t kWindowHeight = 685;
inline constexpr Rect kWindowRect = {0, 0, kWindowWidth, kWindowHeight};

inline constexpr std::int32_t kBackgroundImages[3] = {200, 201, 202};

inline constexpr std::int32_t kKnobImage = 240;
inline constexpr std::int32_t kKnobFrames = 128;
inline constexpr std::int32_t kSliderHandleImage = 231;
inline constexpr std::int32_t kSliderTrackImage = 230;
inline constexpr std::int32_t kSliderHandleOffsetX = 0;
inline constexpr std::int32_t kSliderHandleOffsetY = 2;
inline constexpr std::int32_t kWaveImage = 251;
inline constexpr std::int32_t kWaveFrames = 8;
inline constexpr std::int32_t kStepMenuSizeImage = 250;

// ---------------------------------------------------------------------------------------------
// Colours and text style

struct Colour {
  std::uint8_t red;
  std::uint8_t green;
  std::uint8_t blue;
  std::uint8_t alpha;
  constexpr bool operator==(const Colour&) const = default;
};

inline constexpr Colour kBlack = {0, 0, 0, 255};
inline constexpr Colour kWhite = {255, 255, 255, 255};
inline constexpr Colour kTransparent = {255, 255, 255, 0};
inline constexpr Colour kRed = {255, 0, 0, 255};

// Every text control uses the "Arial" family; only the size differs.
inline constexpr const char* kFontFamily = "Arial";

struct TextStyle {
  std::int32_t fontSize;  // points of the "Arial" descriptor; 0: the control shows no text
  Colour text;
  Colour background;
  Colour frame;
  bool transparent;  // true: only the text is painted over the page
};

inline constexpr TextStyle kNoText = {0, kWhite, kBlack, kBlack, false};
inline constexpr TextStyle kReadOutStyle = {12, kBlack, kTransparent, kTransparent, true};
inline constexpr TextStyle kLargeReadOutStyle = {18, kBlack, kTransparent, kTransparent, true};
// The indicators start as off; the update path repaints their colours from the parameter.
inline constexpr TextStyle kIndicatorStyle = {9, kBlack, kTransparent, kTransparent, true};
inline constexpr TextStyle kIndicatorOn = {9, kRed, kBlack, kTransparent, true};
inline constexpr TextStyle kIndicatorOff = {9, kBlack, kTransparent, kTransparent, true};
inline constexpr TextStyle kStepMenuStyle = {9, kBlack, kTransparent, kTransparent, true};
inline constexpr TextStyle kPresetMenuStyle = {18, kBlack, kTransparent, kTransparent, true};
inline constexpr TextStyle kMixMenuStyle = {9, kWhite, kBlack, kBlack, false};
inline constexpr TextStyle kVersionStyle = {12, kWhite, kTransparent, kTransparent, true};

// ---------------------------------------------------------------------------------------------
// Menus

enum class Menu : std::uint8_t { none, stepWave, patternPreset, mixMode };

inline constexpr std::int32_t kStepMenuItems = 208;
inline constexpr std::int32_t kPresetMenuItems = 129;
inline constexpr std::int32_t kMixMenuItems = 4;
inline constexpr std::int32_t kItemsPerColumn = 16;

// The first eight step items name the shape choices below the wavetables; the rest are the
// wavetables w000..w199.
inline constexpr const char* kStepShapeFormat = "%-5.5s";
inline constexpr const char* kStepWaveFormat = "w%03i";
inline constexpr std::array<const char*, 8> kStepShapeNames = {"none", "sine", "enis", "tri",
                                                               "sw u", "sw d", "puls", "nois"};
inline constexpr const char* kPresetFormat = "%03.0f";
inline constexpr std::array<const char*, kMixMenuItems> kMixModeNames = {
    "ADDITIVE (VCO1 + VCO2)", "SUBTRACTIVE (VCO1 - VCO2)", "INV. SUBTRACTIVE (VCO2 - VCO1)",
    "MULTIPLY (VCO1 * VCO2)"};

struct MenuInfo {
  std::int32_t items;
  std::int32_t itemsPerColumn;  // 0: one column however many items
};

constexpr MenuInfo menuInfo(Menu menu) {
  switch (menu) {
    case Menu::stepWave: return {kStepMenuItems, kItemsPerColumn};
    case Menu::patternPreset: return {kPresetMenuItems, kItemsPerColumn};
    case Menu::mixMode: return {kMixMenuItems, 0};
    case Menu::none: break;
  }
  return {0, 0};
}

// One item's text, NUL-terminated; long enough for the longest mix-mode name.
struct ItemText {
  char text[32];
  constexpr std::string_view view() const {
    std::size_t length = 0;
    while (text[length] != '\0') ++length;
    return {text, length};
  }
};

namespace detail {
constexpr void appendDigits(ItemText& out, std::size_t& at, std::int32_t value, int digits) {
  for (int d = digits - 1; d >= 0; --d) {
    std::int32_t v = value;
    for (int i = 0; i < d; ++i) v /= 10;
    out.text[at++] = static_cast<char>('0' + v % 10);
  }
}
}  // namespace detail

// Item n of a menu, as the formats above write it; an empty text outside the menu's items.
constexpr ItemText menuItemText(Menu menu, std::int32_t n) {
  ItemText out{};
  std::size_t at = 0;
  if (n < 0 || n >= menuInfo(menu).items) return out;
  switch (menu) {
    case Menu::stepWave:
      if (n < 8) {
        const std::string_view name = kStepShapeNames[static_cast<std::size_t>(n)];
        for (std::size_t i = 0; i < 5; ++i) out.text[at++] = i < name.size() ? name[i] : ' ';
      } else {
        out.text[at++] = 'w';
        detail::appendDigits(out, at, n - 8, 3);
      }
      break;
    case Menu::patternPreset: detail::appendDigits(out, at, n, 3); break;
    case Menu::mixMode:
      for (const char* c = kMixModeNames[static_cast<std::size_t>(n)]; *c != '\0'; ++c) {
        out.text[at++] = *c;
      }
      break;
    case Menu::none: break;
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Controls

enum class Kind : std::uint8_t {
  knob,
  slider,
  onOffSwitch,
  pushButton,
  menu,
  waveDisplay,
  readOut
};

// How the editor gives a control its first value or text when the window opens.
enum class Initial : std::uint8_t {
  none,         // push buttons
  value,        // getParameter(param)
  switchValue,  // 1 when getParameter(param) >= 0.5, else 0
  stepItem,     // item trunc(getParameter(param) * 207)
  presetItem,   // item trunc(getParameter(param) * 128)
  waveFrame,    // (trunc(getParameter(param) * 7) + 0.142857) / 7
  mixItem,      // item trunc(getParameter(param))
  zero,         // value 0 (page switches)
  driftFlag,    // 1 when the instrument's drift is enabled, else 0
  readOutText,  // the text the update path writes for this read-out
  fixedText,    // the text in the table
};

// Which text a read-out carries; the update path writes them.
enum class ReadOut : std::uint8_t {
  none,
  frequency,
  patternSpeed,
  pingPong,  // indicator "PONG", coloured by the ping-pong switch
  sync,      // indicator "SNC", coloured by the pattern-speed sync switch
  modSpeed,
  subRate,
  modDepth,
  subDepth,
  cutoff,
  velocity,
  filterRate,
  filterDepth,
  version,
};

// Where the artwork prints a control's label; none where a neighbour's label or a column
// caption already names it.
enum class LabelAt : std::uint8_t { none, above, below, left, right };

using PageMask = std::uint8_t;
inline constexpr PageMask kOnPage0 = 1;
inline constexpr PageMask kOnPage1 = 2;
inline constexpr PageMask kOnPage2 = 4;
inline constexpr PageMask kOnOscPages = kOnPage0 | kOnPage1;
inline constexpr std::int32_t kPageCount = 3;

inline constexpr std::int32_t kNoTag = -1;
inline constexpr std::int32_t kNoParam = -1;

// Command tags (200 and above); the others are parameter indices.
inline constexpr std::int32_t kTagRandomSteps1 = 200;
inline constexpr std::int32_t kTagRandomSteps2 = 201;
inline constexpr std::int32_t kTagStepArrows1 = 300;  // 300 + 2k up, 301 + 2k down
inline constexpr std::int32_t kTagStepArrows2 = 320;
inline constexpr std::int32_t kTagPresetPrev1 = 360;
inline constexpr std::int32_t kTagPresetNext1 = 361;
inline constexpr std::int32_t kTagPresetPrev2 = 362;
inline constexpr std::int32_t kTagPresetNext2 = 363;
inline constexpr std::int32_t kTagPresetMenu1 = 370;
inline constexpr std::int32_t kTagPresetMenu2 = 371;
inline constexpr std::int32_t kTagStepMenus1 = 400;  // + step
inline constexpr std::int32_t kTagStepMenus2 = 410;
inline constexpr std::int32_t kTagSetup = 500;
inline constexpr std::int32_t kTagPageSelect = 501;
inline constexpr std::int32_t kTagCopy1To2 = 502;
inline constexpr std::int32_t kTagCopy2To1 = 503;
inline constexpr std::int32_t kTagMixMode = 504;
inline constexpr std::int32_t kTagDrift = 505;
inline constexpr std::int32_t kTagRandomize1 = 1025;
inline constexpr std::int32_t kTagRandomize2 = 1026;
inline constexpr std::int32_t kTagRandomizeAll = 1027;

struct Control {
  std::int32_t number;  // the control's number in the panel plan: 1..80 per oscillator, 81..92
  const char* name;     // what it is, for people and for test messages
  const char* label;    // the short text the artwork prints beside it
  LabelAt labelAt;
  Kind kind;
  Rect rect;
  std::int32_t image;        // PNG drawn: the strip, the switch or button, the handle; 0 none
  std::int32_t frameHeight;  // of one frame of that image; 0 without image
  std::int32_t tag[2];       // on page 0 and page 1; a setup-page control uses tag[0]
  std::int32_t param[2];     // the parameter its initial state reads, per half; kNoParam none
  PageMask pages;
  Initial initial;
  TextStyle style;
  Menu menu;
  ReadOut readOut;
  const char* text;  // the fixed text of indicators and the version label; nullptr otherwise

  constexpr bool onPage(std::int32_t page) const {
    return page >= 0 && page < kPageCount && (pages & (1u << page)) != 0;
  }
  constexpr std::int32_t tagOn(std::int32_t page) const { return page == 1 ? tag[1] : tag[0]; }
  constexpr std::int32_t paramOn(std::int32_t page) const {
    return page == 1 ? param[1] : param[0];
  }
};

namespace detail {
constexpr std::int32_t h2(std::int32_t k) { return k + kHalfParamCount; }

constexpr Control knob(std::int32_t number, const char* name, const char* label, LabelAt at,
                       Rect rect, std::int32_t k) {
  return {number,     name,       label,         at,         Kind::knob,  rect,
          kKnobImage, 56,         {k, h2(k)},    {k, h2(k)}, kOnOscPages, Initial::value,
          kNoText,    Menu::none, ReadOut::none, nullptr};
}

constexpr Control onOff(std::int32_t number, const char* name, const char* label, LabelAt at,
                        Rect rect, std::int32_t image, std::int32_t k) {
  const std::int32_t frame = image == 212 || image == 215 ? 22 : 36;
  return {number,  name,       label,         at,         Kind::onOffSwitch, rect,
          image,   frame,      {k, h2(k)},    {k, h2(k)}, kOnOscPages,       Initial::switchValue,
          kNoText, Menu::none, ReadOut::none, nullptr};
}

// The envelope sliders stand 41 pixels apart; j is delay, attack, decay, sustain, release.
constexpr Control slider(std::int32_t number, const char* name, const char* label,
                         std::int32_t left0, std::int32_t top, std::int32_t j, std::int32_t k) {
  const std::int32_t left = left0 + 41 * j;
  return {number,
          name,
          label,
          LabelAt::below,
          Kind::slider,
          Rect{left, top, left + 42, top + 146},
          kSliderHandleImage,
          26,
          {k + j, h2(k + j)},
          {k + j, h2(k + j)},
          kOnOscPages,
          Initial::value,
          kNoText,
          Menu::none,
          ReadOut::none,
          nullptr};
}

constexpr Control push(std::int32_t number, const char* name, const char* label, LabelAt at,
                       Rect rect, std::int32_t image, std::int32_t frame, std::int32_t tag1,
                       std::int32_t tag2, PageMask pages = kOnOscPages) {
  return {number, name,          label,   at,           Kind::pushButton,
          rect,   image,         frame,   {tag1, tag2}, {kNoParam, kNoParam},
          pages,  Initial::none, kNoText, Menu::none,   ReadOut::none,
          nullptr};
}

constexpr Control stepArrow(std::int32_t number, std::int32_t step, bool up) {
  constexpr const char* kUpNames[8] = {"step 1 up", "step 2 up", "step 3 up", "step 4 up",
                                       "step 5 up", "step 6 up", "step 7 up", "step 8 up"};
  constexpr const char* kDownNames[8] = {"step 1 down", "step 2 down", "step 3 down",
                                         "step 4 down", "step 5 down", "step 6 down",
                                         "step 7 down", "step 8 down"};
  constexpr const char* kDigits[8] = {"1", "2", "3", "4", "5", "6", "7", "8"};
  const std::int32_t left = 306 + 26 * step;
  const Rect rect = up ? Rect{left, 78, left + 22, 95} : Rect{left, 193, left + 22, 210};
  const std::int32_t offset = 2 * step + (up ? 0 : 1);
  // The up arrow's label is the step number, printed between it and the step menu; it names
  // the whole column, so the down arrow prints none.
  return push(number, up ? kUpNames[step] : kDownNames[step], kDigits[step],
              up ? LabelAt::below : LabelAt::none, rect, up ? 219 : 220, 17,
              kTagStepArrows1 + offset, kTagStepArrows2 + offset);
}

constexpr Control stepMenu(std::int32_t number, std::int32_t step) {
  constexpr const char* kNames[8] = {"step 1 wavetable", "step 2 wavetable", "step 3 wavetable",
                                     "step 4 wavetable", "step 5 wavetable", "step 6 wavetable",
                                     "step 7 wavetable", "step 8 wavetable"};
  constexpr const char* kDigits[8] = {"1", "2", "3", "4", "5", "6", "7", "8"};
  const std::int32_t left = 305 + 26 * step;
  const std::int32_t p = kMoSt1 + step;
  return {number,
          kNames[step],
          kDigits[step],
          LabelAt::none,
          Kind::menu,
          Rect{left, 123, left + 24, 138},
          0,
          0,
          {kTagStepMenus1 + step, kTagStepMenus2 + step},
          {p, h2(p)},
          kOnOscPages,
          Initial::stepItem,
          kStepMenuStyle,
          Menu::stepWave,
          ReadOut::none,
          nullptr};
}

constexpr Control waveDisplay(std::int32_t number, const char* name, Rect rect, std::int32_t k) {
  return {
      number,     name,       "WAVE",        LabelAt::none, Kind::waveDisplay, rect,
      kWaveImage, 15,         {k, h2(k)},    {k, h2(k)},    kOnOscPages,       Initial::waveFrame,
      kNoText,    Menu::none, ReadOut::none, nullptr};
}

// Read-outs sit in the display windows; the knob or switch beside them carries the label.
constexpr Control readOut(std::int32_t number, const char* name, const char* label, Rect rect,
                          ReadOut which, TextStyle style = kReadOutStyle,
                          const char* text = nullptr) {
  return {number,
          name,
          label,
          LabelAt::none,
          Kind::readOut,
          rect,
          0,
          0,
          {kNoTag, kNoTag},
          {kNoParam, kNoParam},
          kOnOscPages,
          text != nullptr ? Initial::fixedText : Initial::readOutText,
          style,
          Menu::none,
          which,
          text};
}
}  // namespace detail

// The per-oscillator panel: each control once on page 0 with its half-1 tag and once on page 1
// with its half-2 tag, at the same rectangle.
inline constexpr std::int32_t kPanelCount = 80;

// clang-format off
inline constexpr std::array<Control, kPanelCount> kPanel = {{
    detail::onOff(1, "fixed-frequency switch", "FIXED FREQ", LabelAt::below,
                  {56, 125, 120, 161}, 211, kVcFre),
    detail::knob(2, "fine tuning", "FINE", LabelAt::below, {131, 83, 188, 139}, kVcFin),
    detail::knob(3, "octave (coarse frequency in fixed mode)", "OCTAVE", LabelAt::below,
                 {131, 166, 188, 222}, kVcOct),
    detail::knob(4, "pattern speed", "SPEED", LabelAt::above, {568, 115, 625, 171}, kMoSpd),
    detail::knob(5, "modulation-oscillator wave", "WAVE", LabelAt::below, {85, 304, 142, 360},
                 kMfWav),
    detail::knob(6, "modulation-oscillator speed", "SPEED", LabelAt::below,
                 {163, 304, 220, 360}, kMfSpd),
    detail::knob(7, "modulation-oscillator depth", "DEPTH", LabelAt::below,
                 {239, 304, 296, 360}, kMfScl),
    detail::knob(8, "sub-oscillator rate", "RATE", LabelAt::below, {347, 304, 404, 360}, kMmRat),
    detail::knob(9, "sub-oscillator depth", "DEPTH", LabelAt::below, {426, 304, 483, 360},
                 kMmScl),
    detail::knob(10, "sub-oscillator wave", "WAVE", LabelAt::below, {385, 379, 442, 435},
                 kMmWav),
    detail::knob(11, "filter cutoff", "CUTOFF", LabelAt::below, {53, 512, 110, 568}, kFfCut),
    detail::knob(12, "filter velocity sensitivity", "VELOCITY", LabelAt::below,
                 {123, 512, 180, 568}, kFfVel),
    detail::knob(13, "filter-oscillator rate", "LFO RATE", LabelAt::below, {212, 512, 269, 568},
                 kFmLfo),
    detail::knob(14, "filter-oscillator depth", "LFO DEPTH", LabelAt::below,
                 {280, 512, 337, 568}, kFmScl),
    detail::slider(15, "amplitude envelope delay", "DLY", 667, 87, 0, kVeDel),
    detail::slider(16, "amplitude envelope attack", "ATK", 667, 87, 1, kVeDel),
    detail::slider(17, "amplitude envelope decay", "DEC", 667, 87, 2, kVeDel),
    detail::slider(18, "amplitude envelope sustain", "SUS", 667, 87, 3, kVeDel),
    detail::slider(19, "amplitude envelope release", "REL", 667, 87, 4, kVeDel),
    detail::slider(20, "modulation envelope delay", "DLY", 614, 303, 0, kMeDel),
    detail::slider(21, "modulation envelope attack", "ATK", 614, 303, 1, kMeDel),
    detail::slider(22, "modulation envelope decay", "DEC", 614, 303, 2, kMeDel),
    detail::slider(23, "modulation envelope sustain", "SUS", 614, 303, 3, kMeDel),
    detail::slider(24, "modulation envelope release", "REL", 614, 303, 4, kMeDel),
    detail::slider(25, "filter envelope delay", "DLY", 533, 522, 0, kFeDel),
    detail::slider(26, "filter envelope attack", "ATK", 533, 522, 1, kFeDel),
    detail::slider(27, "filter envelope decay", "DEC", 533, 522, 2, kFeDel),
    detail::slider(28, "filter envelope sustain", "SUS", 533, 522, 3, kFeDel),
    detail::slider(29, "filter envelope release", "REL", 533, 522, 4, kFeDel),
    detail::stepArrow(30, 0, true),  detail::stepArrow(31, 0, false),
    detail::stepArrow(32, 1, true),  detail::stepArrow(33, 1, false),
    detail::stepArrow(34, 2, true),  detail::stepArrow(35, 2, false),
    detail::stepArrow(36, 3, true),  detail::stepArrow(37, 3, false),
    detail::stepArrow(38, 4, true),  detail::stepArrow(39, 4, false),
    detail::stepArrow(40, 5, true),  detail::stepArrow(41, 5, false),
    detail::stepArrow(42, 6, true),  detail::stepArrow(43, 6, false),
    detail::stepArrow(44, 7, true),  detail::stepArrow(45, 7, false),
    // One "PRESET" caption spans both preset arrows; it is printed with the left one.
    detail::push(46, "previous pattern preset", "PRESET", LabelAt::below, {241, 79, 263, 96},
                 221, 17, kTagPresetPrev1, kTagPresetPrev2),
    detail::push(47, "next pattern preset", "PRESET", LabelAt::none, {267, 79, 289, 96}, 222, 17,
                 kTagPresetNext1, kTagPresetNext2),
    detail::stepMenu(48, 0), detail::stepMenu(49, 1), detail::stepMenu(50, 2),
    detail::stepMenu(51, 3), detail::stepMenu(52, 4), detail::stepMenu(53, 5),
    detail::stepMenu(54, 6), detail::stepMenu(55, 7),
    detail::waveDisplay(56, "modulation-oscillator wave display", {129, 393, 153, 408}, kMfWav),
    detail::waveDisplay(57, "sub-oscillator wave display", {240, 393, 264, 408}, kMmWav),
    detail::onOff(58, "ping-pong switch", "PING-PONG", LabelAt::below, {234, 108, 273, 130}, 212,
                  kMoPng),
    detail::onOff(59, "pattern retrigger switch", "RETRIG", LabelAt::below, {234, 150, 273, 172},
                  215, kMoRtg),
    detail::push(60, "random steps", "RANDOM", LabelAt::below, {234, 191, 273, 213}, 213, 22,
                 kTagRandomSteps1, kTagRandomSteps2),
    detail::onOff(61, "pattern-speed sync switch", "SYNC", LabelAt::below, {566, 183, 630, 219},
                  216, kMoSnc),
    detail::onOff(62, "modulation-oscillator sync switch", "SYNC", LabelAt::below,
                  {520, 329, 584, 365}, 216, kMfSnc),
    detail::onOff(63, "filter-oscillator sync switch", "LFO SYNC", LabelAt::below,
                  {358, 542, 422, 578}, 216, kFmSnc),
    detail::onOff(64, "modulation-envelope active switch", "ENV ACTIVE", LabelAt::below,
                  {520, 401, 584, 437}, 210, kMeAct),
    detail::onOff(65, "filter-envelope active switch", "ACTIVE", LabelAt::below,
                  {454, 498, 518, 534}, 210, kFeAct),
    detail::onOff(66, "modulation-oscillator retrigger switch", "RETRIG", LabelAt::above,
                  {520, 284, 584, 320}, 214, kMfRtg),
    detail::onOff(67, "filter-oscillator retrigger switch", "LFO RETRIG", LabelAt::above,
                  {358, 498, 422, 534}, 214, kFmRtg),
    {68, "pattern-preset menu", "PRESET", LabelAt::none, Kind::menu, {380, 142, 413, 160}, 0, 0,
     {kTagPresetMenu1, kTagPresetMenu2}, {kMoPat, detail::h2(kMoPat)}, kOnOscPages,
     Initial::presetItem, kPresetMenuStyle, Menu::patternPreset, ReadOut::none, nullptr},
    detail::readOut(69, "frequency read-out", "FREQ", {321, 149, 368, 163}, ReadOut::frequency),
    detail::readOut(70, "pattern-speed read-out", "SPEED", {461, 142, 494, 160},
                    ReadOut::patternSpeed, kLargeReadOutStyle),
    detail::readOut(71, "ping-pong indicator", "PONG", {418, 154, 456, 162}, ReadOut::pingPong,
                    kIndicatorStyle, "PONG"),
    detail::readOut(72, "sync indicator", "SNC", {497, 154, 515, 162}, ReadOut::sync,
                    kIndicatorStyle, "SNC"),
    detail::readOut(73, "modulation-oscillator speed read-out", "SPEED", {149, 415, 196, 430},
                    ReadOut::modSpeed),
    detail::readOut(74, "sub-oscillator rate read-out", "RATE", {242, 415, 289, 430},
                    ReadOut::subRate),
    detail::readOut(75, "modulation-oscillator depth read-out", "DEPTH", {178, 393, 203, 406},
                    ReadOut::modDepth),
    detail::readOut(76, "sub-oscillator depth read-out", "DEPTH", {288, 393, 313, 406},
                    ReadOut::subDepth),
    detail::readOut(77, "cutoff read-out", "CUTOFF", {64, 586, 98, 598}, ReadOut::cutoff),
    detail::readOut(78, "velocity read-out", "VELOCITY", {126, 586, 160, 598},
                    ReadOut::velocity),
    detail::readOut(79, "filter-oscillator rate read-out", "LFO RATE", {220, 586, 254, 598},
                    ReadOut::filterRate),
    detail::readOut(80, "filter-oscillator depth read-out", "LFO DEPTH", {286, 586, 320, 598},
                    ReadOut::filterDepth),
}};
// clang-format on

// The drift switch is centred on the setup page, 175 pixels above its bottom edge, one frame of
// its image high.
inline constexpr Rect kDriftRect = {(kWindowWidth - 64) / 2, kWindowHeight - 175,
                                    (kWindowWidth - 64) / 2 + 64, kWindowHeight - 175 + 36};

inline constexpr const char* kProductName = "Ombrexa I";
inline constexpr std::int32_t kVersionMajor = 1;
inline constexpr std::int32_t kVersionMinor = 2;
inline constexpr const char* kVersionFormat = "%s v%i.%i";
inline constexpr const char* kVersionText = "Ombrexa I v1.2";

// Controls shared by both oscillator pages and those of the setup page; one tag on every page.
inline constexpr std::int32_t kSharedCount = 12;

// clang-format off
inline constexpr std::array<Control, kSharedCount> kShared = {{
    {81, "level of half 1", "LEVEL 1", LabelAt::below, Kind::knob, {785, 494, 842, 550},
     kKnobImage, 56, {kVcLvl, kVcLvl}, {kVcLvl, kVcLvl}, kOnOscPages, Initial::value, kNoText,
     Menu::none, ReadOut::none, nullptr},
    {82, "level of half 2", "LEVEL 2", LabelAt::below, Kind::knob, {863, 494, 920, 550},
     kKnobImage, 56, {detail::h2(kVcLvl), detail::h2(kVcLvl)},
     {detail::h2(kVcLvl), detail::h2(kVcLvl)}, kOnOscPages, Initial::value, kNoText, Menu::none,
     ReadOut::none, nullptr},
    {83, "setup switch", "SETUP", LabelAt::below, Kind::onOffSwitch, {878, 613, 942, 649}, 217,
     36, {kTagSetup, kTagSetup}, {kNoParam, kNoParam}, kOnOscPages | kOnPage2, Initial::zero,
     kNoText, Menu::none, ReadOut::none, nullptr},
    detail::push(84, "copy half 1 to half 2", "COPY", LabelAt::below, {886, 200, 950, 236}, 223,
                 36, kTagCopy1To2, kTagCopy1To2, kOnPage0),
    detail::push(85, "copy half 2 to half 1", "COPY", LabelAt::below, {886, 200, 950, 236}, 224,
                 36, kTagCopy2To1, kTagCopy2To1, kOnPage1),
    {86, "oscillator page select", "OSC 1 / 2", LabelAt::below, Kind::onOffSwitch,
     {784, 613, 848, 649}, 218, 36, {kTagPageSelect, kTagPageSelect}, {kNoParam, kNoParam},
     kOnOscPages, Initial::zero, kNoText, Menu::none, ReadOut::none, nullptr},
    {87, "mix mode", "MIX MODE", LabelAt::above, Kind::menu, {362, 258, 615, 273}, 0, 0,
     {kTagMixMode, kTagMixMode}, {kMixModIndex, kMixModIndex}, kOnPage2, Initial::mixItem,
     kMixMenuStyle, Menu::mixMode, ReadOut::none, nullptr},
    {88, "version label", "VERSION", LabelAt::none, Kind::readOut, {345, 585, 635, 595}, 0, 0,
     {kNoTag, kNoTag}, {kNoParam, kNoParam}, kOnPage2, Initial::fixedText, kVersionStyle,
     Menu::none, ReadOut::version, kVersionText},
    {89, "drift switch", "DRIFT", LabelAt::above, Kind::onOffSwitch, kDriftRect, 225,
     36, {kTagDrift, kTagDrift}, {kNoParam, kNoParam}, kOnPage2, Initial::driftFlag, kNoText,
     Menu::none, ReadOut::none, nullptr},
    detail::push(90, "randomize half 1", "RANDOM", LabelAt::above, {891, 78, 944, 190}, 227, 112,
                 kTagRandomize1, kTagRandomize1, kOnPage0),
    detail::push(91, "randomize half 2", "RANDOM", LabelAt::above, {891, 78, 944, 190}, 228, 112,
                 kTagRandomize2, kTagRandomize2, kOnPage1),
    detail::push(92, "randomize all", "RANDOMIZE ALL", LabelAt::right, {43, 625, 114, 668}, 226,
                 43, kTagRandomizeAll, kTagRandomizeAll, kOnOscPages),
}};
// clang-format on

inline constexpr std::int32_t kControlNumbers = kPanelCount + kSharedCount;

// The control of a plan number 1..92; nullptr outside.
constexpr const Control* findControl(std::int32_t number) {
  if (number >= 1 && number <= kPanelCount) return &kPanel[static_cast<std::size_t>(number - 1)];
  if (number > kPanelCount && number <= kControlNumbers) {
    return &kShared[static_cast<std::size_t>(number - kPanelCount - 1)];
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Creation order

// The order in which open creates the controls, by plan number; each number stands for its
// copies on every page that holds it, lowest page first. Later controls draw on top.
// clang-format off
inline constexpr std::array<std::int32_t, kControlNumbers> kCreationNumbers = {
    1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14,
    81, 82,
    15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29,
    30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47,
    48, 49, 50, 51, 52, 53, 54, 55,
    56, 57,
    58, 59, 60, 61, 62, 63, 64, 65, 66, 67,
    83, 84, 85, 86, 68, 87, 88,
    69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79, 80,
    89, 90, 91, 92};
// clang-format on

// One control on one page, with the tag and parameter it has there.
struct Placement {
  const Control* control;
  std::int32_t page;
  std::int32_t tag;
  std::int32_t param;
};

namespace detail {
constexpr std::int32_t pageCount(PageMask pages) {
  return ((pages & kOnPage0) != 0) + ((pages & kOnPage1) != 0) + ((pages & kOnPage2) != 0);
}

constexpr std::int32_t countPlacements(std::int32_t onlyPage) {
  std::int32_t count = 0;
  for (std::int32_t number : kCreationNumbers) {
    const Control& c = *findControl(number);
    count += onlyPage < 0 ? pageCount(c.pages) : (c.onPage(onlyPage) ? 1 : 0);
  }
  return count;
}

template <std::int32_t kOnlyPage>
constexpr auto makePlacements() {
  std::array<Placement, static_cast<std::size_t>(countPlacements(kOnlyPage))> out{};
  std::size_t at = 0;
  for (std::int32_t number : kCreationNumbers) {
    const Control* c = findControl(number);
    for (std::int32_t page = 0; page < kPageCount; ++page) {
      if (!c->onPage(page) || (kOnlyPage >= 0 && page != kOnlyPage)) continue;
      out[at++] = Placement{c, page, c->tagOn(page), c->paramOn(page)};
    }
  }
  return out;
}
}  // namespace detail

// Every control of every page in creation order: what open iterates.
inline constexpr auto kCreationOrder = detail::makePlacements<-1>();

// The controls of each page in drawing order.
inline constexpr auto kPage0Controls = detail::makePlacements<0>();
inline constexpr auto kPage1Controls = detail::makePlacements<1>();
inline constexpr auto kPage2Controls = detail::makePlacements<2>();

constexpr std::span<const Placement> pageControls(std::int32_t page) {
  switch (page) {
    case 0: return kPage0Controls;
    case 1: return kPage1Controls;
    case 2: return kPage2Controls;
    default: return {};
  }
}

// ---------------------------------------------------------------------------------------------
// What the artwork prints besides the control labels

struct Section {
  Rect box;           // the panel area drawn behind the section's controls
  const char* title;  // printed at the box's top left; nullptr for an untitled area
  PageMask pages;
};

// A display window: a lit glass area behind read-outs, menus and wave symbols, whose text is
// black. The indicators sit on dark lamp windows inside it so that only a lit (red) text shows.
struct Display {
  Rect box;
  PageMask pages;
};

// clang-format off
inline constexpr std::array<Section, 14> kSections = {{
    {{36, 54, 212, 248},    "OSCILLATOR",      kOnOscPages},
    {{222, 54, 644, 248},   "MORPH PATTERN",   kOnOscPages},
    {{654, 54, 880, 260},   "AMP ENVELOPE",    kOnOscPages},
    {{884, 54, 956, 260},   nullptr,           kOnOscPages},
    {{36, 264, 500, 470},   "PITCH MODULATION", kOnOscPages},
    {{508, 264, 598, 470},  nullptr,           kOnOscPages},
    {{604, 264, 956, 470},  "MOD ENVELOPE",    kOnOscPages},
    {{36, 478, 436, 610},   "FILTER",          kOnOscPages},
    {{444, 478, 750, 685 - 4}, "FILTER ENVELOPE", kOnOscPages},
    {{760, 478, 956, 580},  "OUTPUT",          kOnOscPages},
    {{760, 590, 956, 681},  "PAGES",           kOnOscPages},
    {{862, 590, 956, 681},  "PAGE",            kOnPage2},
    {{300, 214, 676, 300},  "VOICE MIX",       kOnPage2},
    {{300, 460, 676, 576},  "PARAMETER DRIFT", kOnPage2},
}};

// Captions inside a section that name a group of its controls.
struct Caption {
  std::int32_t x;      // centre
  std::int32_t y;      // baseline
  const char* text;
  PageMask pages;
};

inline constexpr std::array<Caption, 2> kCaptions = {{
    {190, 290, "MOD OSCILLATOR", kOnOscPages},
    {415, 290, "SUB OSCILLATOR", kOnOscPages},
}};

inline constexpr std::array<Display, 3> kDisplays = {{
    {{300, 117, 522, 168}, kOnOscPages},
    {{122, 388, 320, 434}, kOnOscPages},
    {{56, 582, 330, 602},  kOnOscPages},
}};
// clang-format on

inline constexpr std::array<const char*, kPageCount> kPageTitles = {"OSCILLATOR 1", "OSCILLATOR 2",
                                                                    "SETUP"};

}  // namespace ombrexa::layout
