// The editor over a real instrument: built last by the instrument, its rectangle before any
// window, open and close, the page switches both ways, the deferred parameter marks, and the
// edit gestures that reach the host.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <thread>
#include <vector>

#include "editor/kolvane_editor.h"
#include "editor/layout.h"
#include "gui/gui_fixture.h"  // also tells the leak checker of fontconfig's process-wide cache
#include "shell/kolvane.h"

namespace ombrexa::testing {
namespace {

// Runs one instrument and its editor without a screen, using the dispatcher, mouse and idle calls
// a host would make, then reads back editor state, frame pixels and logged host callbacks. SetUp
// empties the log and attaches a fresh editor; a test that needs a window calls openWindow first,
// because frame() is null until then. Each click goes in at a control's centre and is followed by
// an idle before the test checks the result.
struct HostLog {
  std::vector<std::pair<VstInt32, VstInt32>> calls;  // opcode, index
};

// The host callback is a plain function pointer and cannot capture the fixture, so the log is one
// static shared by all tests in the process. SetUp must clear it or entries from an earlier test
// would be counted.
HostLog& hostLog() {
  static HostLog log;
  return log;
}

VstIntPtr hostCallback(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr, void*, float) {
  if (opcode == audioMasterVersion) return kVstVersion;
  // Only the gesture opcodes are kept, in arrival order, because the gesture test checks that
  // order. They too are answered with 0, like any opcode except the version query.
  if (opcode == audioMasterBeginEdit || opcode == audioMasterEndEdit ||
      opcode == audioMasterAutomate) {
    hostLog().calls.emplace_back(opcode, index);
  }
  return 0;
}

class EditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hostLog().calls.clear();
    instrument = std::make_unique<Kolvane>(hostCallback);
    // The pointer can be dropped because the editor attaches itself to the instrument, from which
    // the next line fetches it back.
    new KolvaneEditor(*instrument);
    editor = dynamic_cast<KolvaneEditor*>(instrument->getEditor());
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs with a null editor.
    ASSERT_NE(editor, nullptr);
  }

  void openWindow() {
    ASSERT_TRUE(editor->openOffscreen());
    // The first idle draws the page; pixel checks made before it would read a frame not yet
    // painted.
    editor->idle();
  }

  CFrame* frame() const { return editor->getFrame(); }
  // Relies on the frame holding just the page shown, as view 0. The result is null when the window
  // is closed or when view 0 is no container.
  CViewContainer* shownPage() const {
    return frame() != nullptr ? dynamic_cast<CViewContainer*>(frame()->getView(0)) : nullptr;
  }
  // A click on a control of the page shown, followed by the host's idle.
  void clickOn(const layout::Rect& r) {
    // Integer centre of the rectangle: {456, 510, 520, 546} gives 488, 528.
    const CPoint p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    frame()->handleMouseDown({p, kLButton});
    frame()->handleMouseUp({p, 0});
    editor->idle();
  }
  // The page select has the same place on both oscillator pages, so one click helper works from
  // either. The setup page has none.
  void clickPageSelect() { clickOn(layout::findControl(86)->rect); }
  // The setup switch sits at this place on all three pages, so the same click enters the setup
  // page and leaves it.
  void clickSetup() { clickOn(layout::findControl(83)->rect); }

  // The page's background shows at every sampled point outside the page's controls.
  void expectBackgroundOf(std::int32_t page) {
    const CBitmap& background = editor->getImage(layout::kBackgroundImages[page]);
    ASSERT_FALSE(background.isEmpty());
    int compared = 0;
    // On a 976 x 685 window this grid has 19 rows of 24 points, 456 in all, before those on
    // controls are left out.
    for (int y = 3; y < layout::kWindowHeight; y += 37) {
      for (int x = 5; x < layout::kWindowWidth; x += 41) {
        bool onControl = false;
        for (const layout::Placement& placed : layout::pageControls(page)) {
          const layout::Rect& r = placed.control->rect;
          // The margin keeps samples off a control's edge: one spanning x 456 to 520 excludes x
          // from 453 to 522.
          onControl |= x >= r.left - 3 && x < r.right + 3 && y >= r.top - 3 && y < r.bottom + 3;
        }
        const CColor expected = background.getPixel(x, y);
        // A pixel that is not opaque blends with what lies beneath it, so its bitmap colour would
        // not equal the frame's.
        if (onControl || expected.alpha != 255) continue;
        // Fatal on purpose: a wrong page stops at its first differing point instead of reporting
        // hundreds.
        ASSERT_EQ(frame()->getPixel({x, y}), expected)
            << "page " << page << " at " << x << ", " << y;
        ++compared;
      }
    }
    // Guards against passing with nothing compared, for example if control rectangles grew to
    // cover the grid.
    EXPECT_GT(compared, 200);
  }

  std::unique_ptr<Kolvane> instrument;
  // Borrowed: the editor is destroyed with the instrument, so this is valid only while instrument
  // lives.
  KolvaneEditor* editor = nullptr;
};

TEST_F(EditorTest, TheInstrumentBuildsItsEditorAndItsRectangleIsFixedBeforeAnyOpen) {
  EXPECT_NE(instrument->getAeffect()->flags & effFlagsHasEditor, 0);
  ERect* rect = nullptr;
  ASSERT_EQ(instrument->dispatcher(effEditGetRect, 0, 0, &rect, 0.0f), 1);
  ASSERT_NE(rect, nullptr);
  EXPECT_EQ(rect->top, 0);
  EXPECT_EQ(rect->left, 0);
  EXPECT_EQ(rect->bottom, 685);
  EXPECT_EQ(rect->right, 976);
  EXPECT_FALSE(editor->getControlsReady());
  EXPECT_EQ(editor->getFrame(), nullptr);
  EXPECT_FALSE(editor->isOpen());
  for (std::int32_t page = 0; page < 3; ++page) EXPECT_EQ(editor->getPage(page), nullptr);
}

TEST_F(EditorTest, TheImagesAreDecodedAtConstruction) {
  for (const layout::ImageInfo& info : layout::kImages) {
    const CBitmap& image = editor->getImage(info.id);
    EXPECT_EQ(image.getWidth(), info.width) << info.id;
    EXPECT_EQ(image.getHeight(), info.height) << info.id;
  }
  // An id without an image yields an empty bitmap, so callers can take the reference without
  // checking the id first.
  EXPECT_TRUE(editor->getImage(229).isEmpty());
  EXPECT_TRUE(editor->getImage(-1).isEmpty());
}

TEST_F(EditorTest, OpenShowsOscillatorPage1) {
  openWindow();
  EXPECT_TRUE(editor->isOpen());
  EXPECT_TRUE(editor->getControlsReady());
  EXPECT_EQ(editor->getCurrentPage(), 0);
  EXPECT_EQ(editor->getLastOscPage(), 0);
  ASSERT_EQ(frame()->getNbViews(), 1u);
  EXPECT_EQ(shownPage(), editor->getPage(0));
  EXPECT_EQ(frame()->getViewSize(), (CRect{0, 0, 976, 685}));
  for (std::int32_t page = 0; page < 3; ++page) {
    ASSERT_NE(editor->getPage(page), nullptr);
    EXPECT_EQ(editor->getPage(page)->getViewSize(), (CRect{0, 0, 976, 685}));
    // Compared by address: the page must use the editor's own bitmap, not a copy of it.
    EXPECT_EQ(editor->getPage(page)->getBackground(),
              &editor->getImage(layout::kBackgroundImages[page]));
    EXPECT_EQ(editor->getSetupSwitch(page)->getValue(), 0.0f);
  }
  EXPECT_EQ(editor->getPageSelect(0)->getValue(), 0.0f);
  EXPECT_EQ(editor->getPageSelect(1)->getValue(), 0.0f);
  EXPECT_EQ(editor->getPageSelect(2), nullptr);
  expectBackgroundOf(0);
}

TEST_F(EditorTest, PageSelectSwitchesBetweenTheOscillatorPages) {
  openWindow();
  clickPageSelect();
  EXPECT_EQ(editor->getCurrentPage(), 1);
  EXPECT_EQ(editor->getLastOscPage(), 1);
  EXPECT_EQ(shownPage(), editor->getPage(1));
  // The lamp reads off on page 0 and on on page 1, whichever copy was clicked.
  EXPECT_EQ(editor->getPageSelect(0)->getValue(), 0.0f);
  EXPECT_EQ(editor->getPageSelect(1)->getValue(), 1.0f);
  expectBackgroundOf(1);
  clickPageSelect();
  EXPECT_EQ(editor->getCurrentPage(), 0);
  EXPECT_EQ(editor->getLastOscPage(), 0);
  EXPECT_EQ(shownPage(), editor->getPage(0));
  EXPECT_EQ(editor->getPageSelect(0)->getValue(), 0.0f);
  EXPECT_EQ(editor->getPageSelect(1)->getValue(), 1.0f);
  expectBackgroundOf(0);
  // The hidden page is kept with its controls, not rebuilt.
  EXPECT_EQ(editor->getPage(1)->getNbViews(), layout::kPage1Controls.size());
}

TEST_F(EditorTest, SetupTwiceReturnsToTheOscillatorPageItCameFrom) {
  openWindow();
  // Opening shows page 0, so the first round clicks over to page 1; setup then returns to page 1,
  // and the second round clicks back to page 0. Both origins are covered in one window.
  for (std::int32_t from : {1, 0}) {
    if (from != editor->getCurrentPage()) clickPageSelect();
    ASSERT_EQ(editor->getCurrentPage(), from);
    clickSetup();
    EXPECT_EQ(editor->getCurrentPage(), 2);
    EXPECT_EQ(editor->getLastOscPage(), from);
    EXPECT_EQ(shownPage(), editor->getPage(2));
    EXPECT_EQ(editor->getSetupSwitch(0)->getValue(), 0.0f);
    EXPECT_EQ(editor->getSetupSwitch(1)->getValue(), 0.0f);
    EXPECT_EQ(editor->getSetupSwitch(2)->getValue(), 1.0f);
    expectBackgroundOf(2);
    clickSetup();
    EXPECT_EQ(editor->getCurrentPage(), from);
    EXPECT_EQ(shownPage(), editor->getPage(from));
    // Clicked off on the setup page, the switch there is set on again: it reads on only there.
    EXPECT_EQ(editor->getSetupSwitch(2)->getValue(), 1.0f);
    EXPECT_EQ(editor->getSetupSwitch(from)->getValue(), 0.0f);
    expectBackgroundOf(from);
  }
}

TEST_F(EditorTest, ClosingOnTheSetupPageAndOpeningAgainShowsPage1RebuiltEveryTime) {
  for (int round = 0; round < 3; ++round) {
    openWindow();
    EXPECT_EQ(editor->getCurrentPage(), 0);
    for (std::int32_t page = 0; page < 3; ++page) {
      EXPECT_EQ(editor->getPage(page)->getNbViews(), layout::pageControls(page).size());
    }
    EXPECT_EQ(editor->getSetupSwitch(0)->getValue(), 0.0f);
    // Passing through page 1 leaves it as the last oscillator page, so reopening on page 0 shows
    // that closing forgets it.
    clickPageSelect();
    clickSetup();
    ASSERT_EQ(editor->getCurrentPage(), 2);
    instrument->dispatcher(effEditClose, 0, 0, nullptr, 0.0f);
    EXPECT_FALSE(editor->getControlsReady());
    EXPECT_FALSE(editor->isOpen());
    EXPECT_EQ(editor->getFrame(), nullptr);
    for (std::int32_t page = 0; page < 3; ++page) EXPECT_EQ(editor->getPage(page), nullptr);
    // Idle and keys with the window closed do nothing.
    instrument->dispatcher(effEditIdle, 0, 0, nullptr, 0.0f);
  }
  openWindow();
  EXPECT_EQ(editor->getCurrentPage(), 0);
  EXPECT_EQ(editor->getLastOscPage(), 0);
  EXPECT_EQ(editor->getPageSelect(1)->getValue(), 0.0f);
  expectBackgroundOf(0);
}

TEST_F(EditorTest, ParameterChangesOnlyMarkTheirIndices) {
  // Closed: the mark is all that happens; no control exists to change.
  instrument->setParameter(5, 0.25f);
  // Index 96 is marked and 97 is not, so these two calls probe both sides of the upper bound.
  instrument->setParameter(96, 1.0f);
  editor->setParameter(97, 0.0f);
  editor->setParameter(-1, 0.0f);
  editor->setParameter(INT_MAX, 0.0f);
  editor->setParameter(INT_MIN, 0.0f);
  EXPECT_EQ(editor->getFrame(), nullptr);
  const auto marked = editor->takeChangedParameters();
  EXPECT_EQ(marked.count(), 2u);
  EXPECT_TRUE(marked.test(5));
  EXPECT_TRUE(marked.test(96));
  // Taking the marks also clears them, so a second take finds none.
  EXPECT_TRUE(editor->takeChangedParameters().none());

  // Open, the next idle takes the marks.
  openWindow();
  instrument->setParameter(7, 0.5f);
  editor->idle();
  EXPECT_TRUE(editor->takeChangedParameters().none());
  EXPECT_EQ(editor->getSetupSwitch(0)->getValue(), 0.0f);
}

TEST_F(EditorTest, MarksFromAnotherThreadAreNeverLost) {
  std::bitset<kParamCount> seen;
  // Set after the last pass, so the loop below cannot end while marks are still being made.
  std::atomic<bool> done{false};
  std::thread audio([&] {
    for (int pass = 0; pass < 200; ++pass) {
      for (VstInt32 i = 0; i < kParamCount; ++i) editor->setParameter(i, 0.5f);
    }
    done = true;
  });
  while (!done) seen |= editor->takeChangedParameters();
  audio.join();
  // Picks up marks made between the loop's last take and the end of the thread.
  seen |= editor->takeChangedParameters();
  EXPECT_TRUE(seen.all());
}

TEST_F(EditorTest, EditGesturesReachTheHostWithTheTagOfParameterControlsOnly) {
  openWindow();
  // The ping-pong switch of half 1 carries parameter 20: the gesture wraps its automation.
  clickOn(layout::findControl(58)->rect);
  // Exactly three calls: one click must not automate twice or open a second gesture.
  ASSERT_EQ(hostLog().calls.size(), 3u);
  EXPECT_EQ(hostLog().calls[0], (std::pair<VstInt32, VstInt32>{audioMasterBeginEdit, 20}));
  EXPECT_EQ(hostLog().calls[1], (std::pair<VstInt32, VstInt32>{audioMasterAutomate, 20}));
  EXPECT_EQ(hostLog().calls[2], (std::pair<VstInt32, VstInt32>{audioMasterEndEdit, 20}));
  // Page switches carry command tags, which are no parameter of the host's.
  hostLog().calls.clear();
  clickPageSelect();
  clickSetup();
  EXPECT_TRUE(hostLog().calls.empty());
}

TEST_F(EditorTest, KnobModeComesFromTheHost) {
  EXPECT_EQ(editor->getKnobMode(), kLinearMode);
  for (VstIntPtr mode : {0, 1, 2}) {
    instrument->dispatcher(effSetEditKnobMode, 0, mode, nullptr, 0.0f);
    EXPECT_EQ(editor->getKnobMode(), mode);
  }
}

}  // namespace
}  // namespace ombrexa::testing
