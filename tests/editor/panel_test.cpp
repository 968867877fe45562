// The panel as the window opens: every control of the layout on its page, in creation order,
// of its kind, at its rectangle, with its tag, image, font, colours and first value; the
// menus' items; and the update path that keeps controls and read-outs on what the instrument
// holds, for every parameter, on shown and hidden pages alike.
#include <algorithm>
#include <cstdio>
#include <string>

#include "tests/editor/editor_fixture.h"

namespace ombrexa::testing {
namespace {

using layout::Kind;
using layout::ReadOut;

// Opens the panel offscreen and compares it with the layout tables and with the values the
// instrument reports, so most expectations are computed rather than written out. A change takes
// two steps: set alters the instrument, and the next editor idle, or the next open if the window
// was closed, brings controls, read-outs and pixels into line. Half h keeps its parameters at 48 *
// h + k and shows them on page h, which lets one loop check both halves.
CColor colour(const layout::Colour& c) { return {c.red, c.green, c.blue, c.alpha}; }

// What a control of this kind shows for parameter value v.
float shownFor(const layout::Control& control, float v) {
  switch (control.initial) {
    case layout::Initial::switchValue: return v >= 0.5f ? 1.0f : 0.0f;
    // Truncated, not rounded: 0.5 gives 103.5 and so item 103, while 1.0 gives 207, the last of
    // the 208 entries.
    case layout::Initial::stepItem: return static_cast<float>(static_cast<int>(v * 207.0));
    // 0.3 gives 38.4 and so item 38; 1.0 gives 128, the last of the 129 entries.
    case layout::Initial::presetItem: return static_cast<float>(static_cast<int>(v * 128.0));
    // The value is placed a little above the start of its frame: 0.5 truncates to frame 3 and
    // becomes 3.142857 / 7, about 0.449. At 1.0 the sum would be 7.142857 / 7, above the range,
    // hence the cap.
    case layout::Initial::waveFrame:
      // The display's range ends at 1: frame 7 of the shape 7.
      return std::min(1.0f, static_cast<float>((static_cast<int>(v * 7.0) + 0.142857) / 7.0));
    // This parameter already holds the item number, so it is not scaled: 2.25 selects item 2.
    case layout::Initial::mixItem: return static_cast<float>(static_cast<int>(v));
    default: return v;
  }
}

TEST_F(PanelTest, EveryControlIsOnItsPageInCreationOrderWithItsKindPlaceTagAndImage) {
  openWindow();
  for (std::int32_t page = 0; page < 3; ++page) {
    const auto placements = layout::pageControls(page);
    CViewContainer* container = editor->getPage(page);
    // Fatal, because the loop below uses one index for both lists and would run past the shorter
    // one.
    ASSERT_EQ(container->getNbViews(), placements.size()) << "page " << page;
    for (std::size_t i = 0; i < placements.size(); ++i) {
      const layout::Control& c = *placements[i].control;
      SCOPED_TRACE(std::string(c.name) + " on page " + std::to_string(page));
      CView* view = container->getView(i);
      const layout::Rect& r = c.rect;
      EXPECT_EQ(view->getViewSize(), (CRect{r.left, r.top, r.right, r.bottom}));
      auto* control = dynamic_cast<CControl*>(view);
      ASSERT_NE(control, nullptr);
      EXPECT_EQ(control->getTag(), placements[i].tag);
      // Image id 0 in the layout means the control has no image, so its background must be null.
      const CBitmap* image = c.image != 0 ? &editor->getImage(c.image) : nullptr;
      switch (c.kind) {
        case Kind::knob: ASSERT_NE(dynamic_cast<CAnimKnob*>(view), nullptr); break;
        case Kind::onOffSwitch: ASSERT_NE(dynamic_cast<COnOffButton*>(view), nullptr); break;
        case Kind::pushButton: ASSERT_NE(dynamic_cast<CKickButton*>(view), nullptr); break;
        case Kind::waveDisplay: ASSERT_NE(dynamic_cast<CMovieBitmap*>(view), nullptr); break;
        case Kind::menu: ASSERT_NE(dynamic_cast<COptionMenu*>(view), nullptr); break;
        case Kind::readOut:
          ASSERT_NE(dynamic_cast<CTextLabel*>(view), nullptr);
          // A menu is also a text label, so the cast above alone would accept a menu in a
          // read-out's place.
          EXPECT_EQ(dynamic_cast<COptionMenu*>(view), nullptr);
          break;
        case Kind::slider: {
          auto* slider = dynamic_cast<CVerticalSlider*>(view);
          ASSERT_NE(slider, nullptr);
          // Replaces the image chosen above: a slider's background is the shared track, whatever
          // its layout entry names.
          image = &editor->getImage(layout::kSliderTrackImage);
          EXPECT_TRUE(slider->getTransparency());
          // Travel from the top to top + 146 - 26, drawn 2 pixels lower; value 0 at the bottom.
          EXPECT_EQ(slider->handleTop(1.0f), r.top);
          EXPECT_EQ(slider->handleTop(0.0f), r.top + 120);
          const CRect handle = slider->getHandleRect();
          EXPECT_EQ(handle.getWidth(), 42);
          EXPECT_EQ(handle.getHeight(), 26);
          EXPECT_EQ(handle.top, slider->handleTop(slider->getValue()) + 2);
          break;
        }
      }
      if (c.kind != Kind::readOut) {
        EXPECT_EQ(control->getListener(), editor);
        // Compared by address, so the control must draw from the editor's own bitmap.
        EXPECT_EQ(control->getBackground(), image);
      }
      if (c.kind == Kind::menu || c.kind == Kind::readOut) {
        auto* text = dynamic_cast<CTextLabel*>(view);
        EXPECT_STREQ(text->getFont().name, "Arial");
        EXPECT_EQ(text->getFont().size, c.style.fontSize);
        EXPECT_EQ(text->getFrameColor(), colour(c.style.frame));
        EXPECT_EQ(text->getTransparency(), c.style.transparent);
        EXPECT_EQ(text->getHoriAlign(),
                  c.kind == Kind::menu ? CHoriTxtAlign::kLeftText : CHoriTxtAlign::kCenterText);
        // These two change colour with their state, so the layout's colours do not hold for them;
        // the indicator test checks them in both states.
        if (c.readOut != ReadOut::pingPong && c.readOut != ReadOut::sync) {
          EXPECT_EQ(text->getFontColor(), colour(c.style.text));
          EXPECT_EQ(text->getBackColor(), colour(c.style.background));
        }
      }
    }
  }
}

TEST_F(PanelTest, SharedAndSetupControlsSitWhereTheTablesPutThem) {
  openWindow();
  // Each half's level knob is on both oscillator pages.
  for (std::int32_t page = 0; page < 2; ++page) {
    ASSERT_NE(editor->findControl(page, 3), nullptr);
    ASSERT_NE(editor->findControl(page, 51), nullptr);
    EXPECT_EQ(editor->findControl(page, 3)->getViewSize(), (CRect{785, 494, 842, 550}));
    EXPECT_EQ(editor->findControl(page, 51)->getViewSize(), (CRect{863, 494, 920, 550}));
  }
  // Each copy button exists only on the page of the half it copies from, so a null on the other
  // page is as much a part of the layout as a hit here.
  EXPECT_NE(editor->findControl(0, layout::kTagCopy1To2), nullptr);
  EXPECT_EQ(editor->findControl(1, layout::kTagCopy1To2), nullptr);
  EXPECT_NE(editor->findControl(1, layout::kTagCopy2To1), nullptr);
  EXPECT_NE(editor->findControl(0, layout::kTagRandomize1), nullptr);
  EXPECT_EQ(editor->findControl(0, layout::kTagRandomize2), nullptr);
  EXPECT_NE(editor->findControl(1, layout::kTagRandomize2), nullptr);
  EXPECT_NE(editor->findControl(1, layout::kTagRandomizeAll), nullptr);
  EXPECT_EQ(editor->findControl(2, 3), nullptr);
  // The drift switch: centred on the setup page, 175 pixels above its bottom, one frame high.
  ASSERT_NE(editor->getDriftSwitch(), nullptr);
  // The switch is 64 wide, so its left edge is (976 - 64) / 2 = 456; its top is 685 - 175 = 510,
  // and one frame of 36 ends at 546.
  EXPECT_EQ(editor->getDriftSwitch()->getViewSize(), (CRect{456, 510, 520, 546}));
  EXPECT_EQ(editor->findControl(2, layout::kTagDrift), editor->getDriftSwitch());
  EXPECT_EQ(editor->getMixMenu()->getViewSize(), (CRect{362, 258, 615, 273}));
  EXPECT_EQ(editor->getMixMenu()->getFontColor(), kWhiteCColor);
  EXPECT_EQ(editor->getMixMenu()->getBackColor(), kBlackCColor);
  ASSERT_NE(editor->getReadOut(2, ReadOut::version), nullptr);
  EXPECT_EQ(editor->getReadOut(2, ReadOut::version)->getText(), "Ombrexa I v1.2");
  EXPECT_EQ(editor->getReadOut(2, ReadOut::version)->getFontColor(), kWhiteCColor);
  EXPECT_EQ(readOut(0, ReadOut::pingPong), "PONG");
  EXPECT_EQ(readOut(1, ReadOut::sync), "SNC");
}

TEST_F(PanelTest, MenusListTheirItemsInTheirColumns) {
  openWindow();
  auto* step = dynamic_cast<COptionMenu*>(editor->findControl(0, layout::kTagStepMenus1));
  ASSERT_NE(step, nullptr);
  // Eight named shapes followed by 200 numbered waves, so wave n is entry 8 + n: entry 107 is
  // w099.
  ASSERT_EQ(step->getNbEntries(), 208);
  const char* shapes[] = {"none ", "sine ", "enis ", "tri  ", "sw u ", "sw d ", "puls ", "nois "};
  // The text is compared exactly, including the spaces that pad the short names.
  for (int n = 0; n < 8; ++n) EXPECT_EQ(step->getEntry(n), shapes[n]);
  EXPECT_EQ(step->getEntry(8), "w000");
  EXPECT_EQ(step->getEntry(107), "w099");
  EXPECT_EQ(step->getEntry(207), "w199");
  EXPECT_TRUE(step->getCheckStyle());
  // The real control, clicked: its list opens in 13 columns of 16 items.
  CPopupList* list = openMenu(48);
  ASSERT_NE(list, nullptr);
  // The popup works on the page's menu itself, so a choice in the list reaches the real control.
  EXPECT_EQ(&list->getMenu(), step);
  EXPECT_EQ(list->getRows(), 16);
  // 13 columns of 16 make exactly 208, so no column is left partly filled.
  EXPECT_EQ(list->getColumns(), 13);
  frame()->closeModal();
  editor->idle();

  auto* preset = dynamic_cast<COptionMenu*>(editor->findControl(0, layout::kTagPresetMenu1));
  ASSERT_NE(preset, nullptr);
  ASSERT_EQ(preset->getNbEntries(), 129);
  EXPECT_EQ(preset->getEntry(0), "000");
  EXPECT_EQ(preset->getEntry(64), "064");
  EXPECT_EQ(preset->getEntry(128), "128");
  // At 16 a column, 129 entries fill eight columns and leave a single one in a ninth.
  EXPECT_EQ(preset->getNbItemsPerColumn(), 16);

  COptionMenu* mix = editor->getMixMenu();
  ASSERT_EQ(mix->getNbEntries(), 4);
  // The order is fixed by the parameter: its value, 0 to 3, is used directly as the entry number.
  EXPECT_EQ(mix->getEntry(0), "ADDITIVE (VCO1 + VCO2)");
  EXPECT_EQ(mix->getEntry(1), "SUBTRACTIVE (VCO1 - VCO2)");
  EXPECT_EQ(mix->getEntry(2), "INV. SUBTRACTIVE (VCO2 - VCO1)");
  EXPECT_EQ(mix->getEntry(3), "MULTIPLY (VCO1 * VCO2)");
  EXPECT_EQ(mix->getNbItemsPerColumn(), 0);
}

TEST_F(PanelTest, OpeningShowsWhatTheInstrumentHoldsIncludingChangesMadeWhileClosed) {
  openWindow();
  editor->close();
  // Changed while closed: nothing to change then; the next open shows them.
  set(kMoPat, 0.3f);
  set(kMfWav, 0.5f);
  set(48 + kFfCut, 0.25f);
  set(kVcFre, 1.0f);
  set(kMixModIndex, 3.0f);
  // Drift is switched by a call of its own rather than through a parameter index, so reopening has
  // to read it separately.
  instrument->setDriftEnabled(true);
  openWindow();
  auto* preset = dynamic_cast<COptionMenu*>(editor->findControl(0, layout::kTagPresetMenu1));
  // The pattern itself loads its steps; its menu shows trunc(0.3 x 128).
  EXPECT_EQ(preset->getCurrentIndex(), 38);
  // The second argument picks the display: false for the one kMfWav drives, true for kMmWav's.
  // Here 0.5 x 7 truncates to frame 3.
  EXPECT_EQ(
      editor->getWaveDisplay(0, false)->frameForValue(editor->getWaveDisplay(0, false)->getValue()),
      3);
  EXPECT_EQ(editor->findControl(1, 48 + kFfCut)->getValue(), 0.25f);
  EXPECT_EQ(readOut(1, ReadOut::cutoff), "025");
  EXPECT_EQ(editor->findControl(0, kVcFre)->getValue(), 1.0f);
  EXPECT_EQ(editor->getMixMenu()->getCurrentIndex(), 3);
  EXPECT_EQ(editor->getDriftSwitch()->getValue(), 1.0f);
  // And the drift switch shows its on frame.
  showPage(2);
  const CBitmap& drift = editor->getImage(225);
  // The image stacks its frames vertically, off above on, each 36 high. The centre of the on frame
  // is therefore at y 36 + 18 = 54, compared with the centre of the control on screen.
  EXPECT_EQ(frame()->getPixel({456 + 32, 510 + 18}), drift.getPixel(32, 36 + 18));
}

TEST_F(PanelTest, TheWaveDisplayShowsTheShapeFrameAtOpenAndAfterAnUpdate) {
  set(kMmWav, 0.5f);
  openWindow();
  CMovieBitmap* display = editor->getWaveDisplay(0, true);
  ASSERT_NE(display, nullptr);
  EXPECT_EQ(display->frameForValue(display->getValue()), 3);
  const CBitmap& symbols = editor->getImage(251);
  const CPoint corner{240, 393};
  // Compares the whole 24 x 15 area with one frame of the vertical strip; frame 3 starts at row
  // 45. It reads the frame afresh at each call, so it can be used again after every idle.
  auto shows = [&](int frameNumber) {
    for (int y = 0; y < 15; ++y) {
      for (int x = 0; x < 24; ++x) {
        if (frame()->getPixel({corner.x + x, corner.y + y}) !=
            symbols.getPixel(x, frameNumber * 15 + y)) {
          return false;
        }
      }
    }
    return true;
  };
  EXPECT_TRUE(shows(3));
  set(kMmWav, 1.0f);
  editor->idle();
  EXPECT_EQ(display->frameForValue(display->getValue()), 7);
  EXPECT_TRUE(shows(7));
  set(kMmWav, 0.5f);
  // Going back to an earlier shape shows that the display follows falling values as well as rising
  // ones.
  editor->idle();
  EXPECT_TRUE(shows(3));
}

// Every control with a parameter tag, on every page that holds it, follows that parameter.
TEST_F(PanelTest, EveryControlFollowsItsParameterOnShownAndHiddenPages) {
  openWindow();
  // Neighbouring values differ, so each pass has something to update, and 0.5 sits exactly where a
  // switch turns on.
  const float values[] = {0.75f, 0.25f, 1.0f, 0.0f, 0.5f};
  for (float base : values) {
    for (std::int32_t i = 0; i < kParamCount; ++i) {
      // Steps and patterns move each other; give them values of their own after the pattern.
      set(i, i == kMixModIndex ? base * 3.0f : base);
    }
    editor->idle();
    for (std::int32_t page = 0; page < 3; ++page) {
      for (const layout::Placement& placed : layout::pageControls(page)) {
        // A negative parameter marks a control that no parameter drives, such as a command button.
        if (placed.param < 0) continue;
        // Read back only after all parameters are set: a pattern rewrites its steps, so what the
        // instrument holds can differ from what an earlier set passed in.
        const float v = value(placed.param);
        CControl* control = nullptr;
        // Wave displays are fetched by page and kind instead of by tag; number 57 is the one
        // driven by kMmWav.
        if (placed.control->kind == Kind::waveDisplay) {
          control = editor->getWaveDisplay(page, placed.control->number == 57);
        } else {
          control = editor->findControl(page, placed.tag);
        }
        ASSERT_NE(control, nullptr) << placed.control->name;
        // Exact equality is intended, since both sides derive from the same stored float. For the
        // mix menu a base of 0.75 stores 2.25 and must show item 2.
        EXPECT_EQ(control->getValue(), shownFor(*placed.control, v))
            << placed.control->name << " on page " << page << " at " << base;
      }
    }
  }
}

TEST_F(PanelTest, AnAutomatedPatternShowsItsStepsInTheStepMenus) {
  // The host (or the randomizer) sets only the pattern; its steps replace the old ones inside
  // the instrument, and the step menus must show the steps that now play.
  openWindow();
  for (std::int32_t half = 0; half < 2; ++half) {
    const std::int32_t pattern = 48 * half + kMoPat;
    for (float v : {1.0f, 0.5f, 0.3f}) {
      set(pattern, v);
      editor->idle();
      for (std::int32_t s = 0; s < kStepCount; ++s) {
        // Step menus carry tags 400 + s on page 0 and 410 + s on page 1.
        auto* menu =
            dynamic_cast<COptionMenu*>(editor->findControl(half, (half == 0 ? 400 : 410) + s));
        ASSERT_NE(menu, nullptr);
        // The steps' parameters directly follow their pattern's, hence pattern + 1 + s. The
        // expected entry comes from the value the instrument now holds, so a menu left on the old
        // pattern's step fails.
        EXPECT_EQ(menu->getCurrentIndex(),
                  static_cast<int>(static_cast<double>(value(pattern + 1 + s)) * 207.0))
            << "half " << half << " pattern value " << v << " step " << s;
      }
    }
  }
}

TEST_F(PanelTest, AnIdleWithNothingChangedDrawsNothing) {
  openWindow();
  editor->idle();
  // The counter only accumulates, so an unchanged total later means that no drawing took place in
  // between.
  const std::uint64_t drawn = frame()->getDrawStats().operations;
  // Without this, a counter stuck at zero would pass every equality below.
  ASSERT_GT(drawn, 0u) << "the first idle draws the whole page";
  for (int i = 0; i < 10; ++i) editor->idle();
  EXPECT_EQ(frame()->getDrawStats().operations, drawn);
  // A parameter applied again with the value it holds leaves every control as it was.
  set(kMfSpd, value(kMfSpd));
  set(kMoSnc, value(kMoSnc));
  editor->idle();
  EXPECT_EQ(frame()->getDrawStats().operations, drawn);
  // A change redraws, in the next idle, only the areas it touched.
  const std::uint64_t areas = frame()->getDrawStats().areas;
  set(kMfSpd, 0.9f);
  editor->idle();
  EXPECT_GT(frame()->getDrawStats().operations, drawn);
  // Two separate areas, not one enclosing both, so the pixels between knob and read-out are not
  // redrawn.
  EXPECT_EQ(frame()->getDrawStats().areas, areas + 2) << "the knob and its read-out, no more";
}

// ---------------------------------------------------------------------------------------------
// Read-outs

struct ReadOutCase {
  const char* what;
  // The order matters: some cases set the mode before the value and others after it, so the text
  // must be rebuilt whichever parameter changes last.
  std::vector<std::pair<std::int32_t, float>> settings;  // per-half k, value, in order
  ReadOut readOut;
  std::string expected;
};

// Found by gtest through argument lookup; without it a failing case would be printed as raw bytes.
void PrintTo(const ReadOutCase& c, std::ostream* os) { *os << c.what; }

class ReadOutTest : public PanelTest, public ::testing::WithParamInterface<ReadOutCase> {};

TEST_P(ReadOutTest, ShowsItsTextOnBothHalves) {
  openWindow();
  for (std::int32_t half = 0; half < 2; ++half) {
    for (const auto& [k, v] : GetParam().settings) set(48 * half + k, v);
    editor->idle();
    EXPECT_EQ(readOut(half, GetParam().readOut), GetParam().expected) << "half " << half;
  }
}

// Literal texts pin padding and scale: a depth of 0.07 reads 007, and 1.0 reads 100. For the
// frequency, octave 0.5 and fine 0.5 are the neutral keyboard setting, shown as zeros. In fixed
// mode octave 0.1 reads 01000, and fine 0.5 raises that by a quarter to 01250; that case sets
// kVcFre to 0.5, which already counts as fixed.
INSTANTIATE_TEST_SUITE_P(
    TheCases, ReadOutTest,
    ::testing::Values(
        ReadOutCase{"keyboard",
                    {{kVcFre, 0.0f}, {kVcOct, 0.5f}, {kVcFin, 0.5f}},
                    ReadOut::frequency,
                    " 0   0"},
        ReadOutCase{"keyboard low",
                    {{kVcFre, 0.0f}, {kVcOct, 0.0f}, {kVcFin, 0.0f}},
                    ReadOut::frequency,
                    "-24 -100"},
        ReadOutCase{
            "fixed", {{kVcFre, 1.0f}, {kVcOct, 0.1f}, {kVcFin, 0.0f}}, ReadOut::frequency, "01000"},
        ReadOutCase{"fixed fine",
                    {{kVcOct, 0.1f}, {kVcFin, 0.5f}, {kVcFre, 0.5f}},
                    ReadOut::frequency,
                    "01250"},
        ReadOutCase{"pattern free", {{kMoSnc, 0.0f}, {kMoSpd, 0.5f}}, ReadOut::patternSpeed, "125"},
        ReadOutCase{
            "pattern synced", {{kMoSpd, 0.5f}, {kMoSnc, 1.0f}}, ReadOut::patternSpeed, "1/1"},
        ReadOutCase{"mod free", {{kMfSnc, 0.0f}, {kMfSpd, 0.25f}}, ReadOut::modSpeed, "2.50"},
        ReadOutCase{"mod synced", {{kMfSpd, 0.25f}, {kMfSnc, 1.0f}}, ReadOut::modSpeed, "2/1"},
        ReadOutCase{"sub rate", {{kMmRat, 1.0f}}, ReadOut::subRate, "0.50"},
        ReadOutCase{"mod depth", {{kMfScl, 0.5f}}, ReadOut::modDepth, "050"},
        ReadOutCase{"sub depth", {{kMmScl, 0.07f}}, ReadOut::subDepth, "007"},
        ReadOutCase{"cutoff", {{kFfCut, 1.0f}}, ReadOut::cutoff, "100"},
        ReadOutCase{"cutoff floor", {{kFfCut, 0.0f}}, ReadOut::cutoff, "000"},
        ReadOutCase{"velocity", {{kFfVel, 0.33f}}, ReadOut::velocity, "033"},
        ReadOutCase{"filter depth", {{kFmScl, 0.5f}}, ReadOut::filterDepth, "050"},
        ReadOutCase{
            "filter rate synced", {{kFmLfo, 0.5f}, {kFmSnc, 1.0f}}, ReadOut::filterRate, "1/2"}),
    [](const ::testing::TestParamInfo<ReadOutCase>& test) {
      std::string name = test.param.what;
      // Test names may hold only letters, digits and underscores, so "keyboard low" becomes
      // keyboard_low. The results must also stay unique.
      for (char& c : name) c = c == ' ' ? '_' : c;
      return name;
    });

TEST_F(PanelTest, TheSyncedLabelsAreTheEnginesDivisions) {
  openWindow();
  char label[16];
  set(kMoSpd, 0.5f);
  set(kMoSnc, 1.0f);
  editor->idle();
  instrument->getMorph(0).getDivisionLabel(0.5, label);
  EXPECT_EQ(readOut(0, ReadOut::patternSpeed), label);  // division trunc(0.5 x 8) = 4
  set(kMfSpd, 0.9f);
  set(kMfSnc, 1.0f);
  editor->idle();
  // The float is widened, not written as the double 0.9, so the engine gets the same slightly
  // smaller number the parameter holds and cannot truncate to another division.
  instrument->getModUnit(0).getDivisionLabel(static_cast<double>(0.9f), label);
  EXPECT_EQ(readOut(0, ReadOut::modSpeed), label);
  set(kFmSnc, 0.0f);
  set(kFmLfo, 0.8f);
  editor->idle();
  // The objects take the store's values at the audio thread's next block: an empty one.
  instrument->render(nullptr, nullptr, 0, HostTime{});
  const Lfo& lfo = instrument->getFilter(0).getLfo();
  char rate[32];
  // The read-out is the product of both rates to two decimals, so this format has to stay the same
  // as the one the editor uses.
  std::snprintf(rate, sizeof rate, "%03.2f", lfo.getRateFactor() * lfo.getEffectiveRate());
  EXPECT_EQ(readOut(0, ReadOut::filterRate), rate);
  // Rules out a match in which both sides are merely zero.
  EXPECT_NE(readOut(0, ReadOut::filterRate), "0.00");
  // Switching sync off shows the number again.
  set(kMoSnc, 0.0f);
  editor->idle();
  EXPECT_EQ(readOut(0, ReadOut::patternSpeed), "125");
}

TEST_F(PanelTest, IndicatorsShowRedTextWhenOnAndBlackWhenOff) {
  openWindow();
  struct Indicator {
    std::int32_t k;
    ReadOut readOut;
    std::int32_t number;
  };
  for (const Indicator& ind :
       {Indicator{kMoPng, ReadOut::pingPong, 71}, Indicator{kMoSnc, ReadOut::sync, 72}}) {
    // Fetched once and used for both states: the label is recoloured in place, not replaced.
    CTextLabel* label = editor->getReadOut(0, ind.readOut);
    ASSERT_NE(label, nullptr);
    auto redPixels = [&] {
      const layout::Rect& r = rectOf(ind.number);
      int red = 0;
      for (int y = r.top; y < r.bottom; ++y) {
        for (int x = r.left; x < r.right; ++x) {
          const CColor c = frame()->getPixel({x, y});
          // Adds one for each clearly red pixel; the thresholds leave room for the darker,
          // smoothed edges of the letters.
          red += c.red > 150 && c.green < 90 && c.blue < 90;
        }
      }
      return red;
    };
    set(ind.k, 1.0f);
    editor->idle();
    EXPECT_EQ(label->getFontColor(), kRedCColor);
    EXPECT_EQ(label->getBackColor(), kBlackCColor);
    EXPECT_GT(redPixels(), 0);
    set(ind.k, 0.0f);
    editor->idle();
    EXPECT_EQ(label->getFontColor(), kBlackCColor);
    EXPECT_EQ(label->getBackColor(), kTransparentCColor);
    // Together with the count above zero before it, this shows that the idle repainted the area
    // and left nothing of the red text.
    EXPECT_EQ(redPixels(), 0);
  }
}

}  // namespace
}  // namespace ombrexa::testing
