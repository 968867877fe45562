// The editor at every screen density: each page drawn at 150 % and 200 % and scaled down shows
// what the 100 % page shows; every control answers the same logical rectangle at every size;
// the density comes from the strongest source; the size menu a right-click on the panel opens
// resizes the window, tells the host and is remembered; an idle with nothing changed draws
// nothing at 200 % either; editors of one density share its images.
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "editor_fixture.h"
#include "gui/scale.h"

namespace ombrexa::testing {
namespace {

// The straight colours of a frame's whole image.
struct Picture {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<CColor> pixels;
  const CColor& at(std::int32_t x, std::int32_t y) const {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
  }
};

Picture pictureOf(const CFrame& frame) {
  Picture picture;
  picture.width = frame.getDeviceWidth();
  picture.height = frame.getDeviceHeight();
  picture.pixels.reserve(static_cast<std::size_t>(picture.width * picture.height));
  for (std::int32_t y = 0; y < picture.height; ++y) {
    for (std::int32_t x = 0; x < picture.width; ++x) {
      picture.pixels.push_back(readSurfacePixel(frame.getImage(), x, y));
    }
  }
  return picture;
}

// A device picture averaged down to logical pixels: each logical pixel is the mean of the
// device pixels whose centres lie inside it (2 x 2 at 200 %, 1 or 2 a side at 150 %).
Picture scaledDown(const Picture& device, double scale, std::int32_t width, std::int32_t height) {
  Picture out;
  out.width = width;
  out.height = height;
  out.pixels.resize(static_cast<std::size_t>(width * height));
  auto span = [scale](std::int32_t logical) {
    // Device pixels d with logical <= (d + 0.5) / scale < logical + 1.
    const auto first = static_cast<std::int32_t>(std::ceil(logical * scale - 0.5));
    const auto end = static_cast<std::int32_t>(std::ceil((logical + 1) * scale - 0.5));
    return std::pair{first, end};
  };
  for (std::int32_t y = 0; y < height; ++y) {
    const auto [top, bottom] = span(y);
    for (std::int32_t x = 0; x < width; ++x) {
      const auto [left, right] = span(x);
      double sum[3] = {};
      int count = 0;
      for (std::int32_t dy = top; dy < std::min(bottom, device.height); ++dy) {
        for (std::int32_t dx = left; dx < std::min(right, device.width); ++dx) {
          const CColor& c = device.at(dx, dy);
          sum[0] += c.red;
          sum[1] += c.green;
          sum[2] += c.blue;
          ++count;
        }
      }
      CColor& o = out.pixels[static_cast<std::size_t>(y * width + x)];
      if (count == 0) continue;
      o = {static_cast<std::uint8_t>(std::lround(sum[0] / count)),
           static_cast<std::uint8_t>(std::lround(sum[1] / count)),
           static_cast<std::uint8_t>(std::lround(sum[2] / count)), 255};
    }
  }
  return out;
}

// Each pixel the mean of the 3 x 3 around it: the same picture with its finest detail (the
// grain, the shapes of glyphs and thin lines rasterized at another resolution) evened out, and
// everything bigger (a control, a caption, an edge in its place) kept.
Picture blurred(const Picture& in) {
  Picture out = in;
  for (std::int32_t y = 0; y < in.height; ++y) {
    for (std::int32_t x = 0; x < in.width; ++x) {
      int sum[3] = {};
      int count = 0;
      for (std::int32_t dy = std::max(y - 1, 0); dy <= std::min(y + 1, in.height - 1); ++dy) {
        for (std::int32_t dx = std::max(x - 1, 0); dx <= std::min(x + 1, in.width - 1); ++dx) {
          const CColor& c = in.at(dx, dy);
          sum[0] += c.red;
          sum[1] += c.green;
          sum[2] += c.blue;
          ++count;
        }
      }
      out.pixels[static_cast<std::size_t>(y * in.width + x)] = {
          static_cast<std::uint8_t>((sum[0] + count / 2) / count),
          static_cast<std::uint8_t>((sum[1] + count / 2) / count),
          static_cast<std::uint8_t>((sum[2] + count / 2) / count), 255};
    }
  }
  return out;
}

double psnr(const Picture& a, const Picture& b, const CRect& area, CPoint offset);

// The offset of a's pixels, within `reach` each way, that best matches b over the area; the
// smallest such offset where several match as well (a flat area matches everywhere).
CPoint bestOffset(const Picture& a, const Picture& b, const CRect& area, std::int32_t reach) {
  const CRect inner =
      area.inset(reach, reach).intersected({reach, reach, a.width - reach, a.height - reach});
  if (inner.isEmpty()) return {};
  CPoint best;
  double bestScore = psnr(a, b, inner, {});
  for (std::int32_t dy = -reach; dy <= reach; ++dy) {
    for (std::int32_t dx = -reach; dx <= reach; ++dx) {
      const double score = psnr(a, b, inner, {dx, dy});
      const bool nearer = std::abs(dx) + std::abs(dy) < std::abs(best.x) + std::abs(best.y);
      if (score > bestScore + 0.01 || (score >= bestScore - 0.01 && nearer)) {
        best = {dx, dy};
        bestScore = std::max(score, bestScore);
      }
    }
  }
  return best;
}

// Peak signal to noise ratio of the colours, in dB, over a rectangle of b and the same rectangle
// of a moved by offset.
double psnr(const Picture& a, const Picture& b, const CRect& area, CPoint offset) {
  double squares = 0.0;
  std::size_t count = 0;
  for (std::int32_t y = area.top; y < area.bottom; ++y) {
    for (std::int32_t x = area.left; x < area.right; ++x) {
      const CColor& p = a.at(x + offset.x, y + offset.y);
      const CColor& q = b.at(x, y);
      for (const auto& [u, v] :
           {std::pair{p.red, q.red}, std::pair{p.green, q.green}, std::pair{p.blue, q.blue}}) {
        const double d = static_cast<double>(u) - v;
        squares += d * d;
        ++count;
      }
    }
  }
  const double mse = squares / static_cast<double>(count);
  return mse == 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

double psnr(const Picture& a, const Picture& b, const CRect& area) { return psnr(a, b, area, {}); }

class ScaleTest : public PanelTest {
 protected:
  void TearDown() override {
    // The fixture's environment: 100 %, whatever the screen says.
    ::setenv("OMBREXA_UI_SCALE", "1", 1);
  }
  void openAt(std::int32_t density) {
    editor->setDensity(density);
    openWindow();
  }
  CView* viewAt(CPoint logical) const { return frame()->getViewAt(logical); }
};

// The whole page and each control's own rectangle must look alike, compared after a 3 x 3 blur
// of both (gui pixels rasterized at another resolution differ in their finest detail, not in
// their places): the control rectangles are where a misplaced or wrongly sized image shows.
// Measured: whole pages 33.6 to 37.9 dB at 150 %, 39.2 to 40.3 dB at 200 %; every control
// above 22.4 dB (the badge's thin lettering the lowest). A likeness alone would let a control
// two pixels off pass, so each control's pixels must also match best within a pixel of its
// 100 % place.
TEST_F(ScaleTest, EveryPageAtEachDensityScaledDownMatchesTheHundredPercentPage) {
  constexpr CRect kWhole{0, 0, 976, 685};
  constexpr double kPageThreshold = 30.0;
  constexpr double kControlThreshold = 20.0;
  std::vector<Picture> reference;
  openAt(0);
  for (std::int32_t page = 0; page < KolvaneEditor::kPageCount; ++page) {
    showPage(page);
    editor->idle();
    reference.push_back(blurred(pictureOf(*frame())));
  }
  editor->close();
  for (const std::int32_t density : {1, 2}) {
    const double scale = kUiScales[static_cast<std::size_t>(density)];
    SCOPED_TRACE("at " + std::to_string(scale));
    openAt(density);
    ASSERT_EQ(frame()->getDeviceWidth(), toDevice(976, scale));
    ASSERT_EQ(frame()->getDeviceHeight(), toDevice(685, scale));
    for (std::int32_t page = 0; page < KolvaneEditor::kPageCount; ++page) {
      SCOPED_TRACE("page " + std::to_string(page));
      showPage(page);
      editor->idle();
      const Picture down = blurred(scaledDown(pictureOf(*frame()), scale, 976, 685));
      const Picture& hundred = reference[static_cast<std::size_t>(page)];
      EXPECT_GT(psnr(down, hundred, kWhole), kPageThreshold);
      for (const layout::Placement& placed : layout::pageControls(page)) {
        const layout::Rect& r = placed.control->rect;
        const CRect area{r.left, r.top, r.right, r.bottom};
        EXPECT_GT(psnr(down, hundred, area), kControlThreshold) << placed.control->name;
        // Where the control's pixels match best: within a pixel of its 100 % place.
        const CPoint best = bestOffset(down, hundred, area, 2);
        EXPECT_LE(std::abs(best.x), 1) << placed.control->name;
        EXPECT_LE(std::abs(best.y), 1) << placed.control->name;
      }
    }
    editor->close();
  }
}

// Every control is hit, at every density, anywhere inside its rectangle's device pixels (one
// device pixel in from each edge: the rounding of 150 %) and nowhere two device pixels outside.
TEST_F(ScaleTest, EachControlsHitAreaIsTheSameLogicalRectangleAtEverySize) {
  for (std::int32_t density = 0; density < kUiScaleCount; ++density) {
    const double scale = kUiScales[static_cast<std::size_t>(density)];
    SCOPED_TRACE("at " + std::to_string(scale));
    openAt(density);
    for (std::int32_t page = 0; page < KolvaneEditor::kPageCount; ++page) {
      showPage(page);
      // Every control of the layout is a view of the page with the layout's rectangle.
      const CViewContainer* container = editor->getPage(page);
      for (const layout::Placement& placed : layout::pageControls(page)) {
        const layout::Rect& r = placed.control->rect;
        bool found = false;
        for (std::size_t i = 0; i < container->getNbViews(); ++i) {
          found |= container->getView(i)->getViewSize() == CRect{r.left, r.top, r.right, r.bottom};
        }
        EXPECT_TRUE(found) << placed.control->name;
      }
      std::size_t checked = 0;
      std::size_t hits = 0;
      for (std::size_t i = 0; i < container->getNbViews(); ++i) {
        CView* control = container->getView(i);
        if (!control->getMouseEnabled()) continue;
        ++checked;
        const CRect r = control->getViewSize();
        const CRect d = frame()->toDeviceRect(r);
        // The pixels drawn as the control's (its device rectangle, one pixel in for the
        // rounding at 150 %) hit inside its logical rectangle, the pixels two outside miss it;
        // and where no other view lies over it, the control is what the pointer finds there.
        for (const CPoint device :
             {CPoint{d.left + 1, d.top + 1}, CPoint{d.right - 2, d.top + 1},
              CPoint{d.left + 1, d.bottom - 2}, CPoint{d.right - 2, d.bottom - 2}}) {
          const CPoint logical = frame()->toLogical(device.x, device.y);
          EXPECT_TRUE(r.pointInside(logical))
              << "view " << i << " at " << device.x << ", " << device.y;
          if (viewAt(logical) == control) ++hits;
        }
        for (const CPoint device :
             {CPoint{d.left - 2, d.top + 1}, CPoint{d.right + 1, d.top + 1},
              CPoint{d.left + 1, d.top - 2}, CPoint{d.left + 1, d.bottom + 1}}) {
          const CPoint logical = frame()->toLogical(device.x, device.y);
          EXPECT_FALSE(r.pointInside(logical))
              << "view " << i << " at " << device.x << ", " << device.y;
          EXPECT_NE(viewAt(logical), control);
        }
      }
      EXPECT_GE(checked, 3u);
      EXPECT_GT(hits, checked * 2) << "most corners are their control's own";
    }
    editor->close();
  }
}

// A host that records what the editor asks of it.
struct SizeRequests {
  std::vector<std::pair<VstInt32, VstIntPtr>> sizes;
};

SizeRequests& sizeRequests() {
  static SizeRequests requests;
  return requests;
}

VstIntPtr sizingHost(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr value, void*, float) {
  if (opcode == audioMasterVersion) return kVstVersion;
  if (opcode == audioMasterSizeWindow) {
    sizeRequests().sizes.emplace_back(index, value);
    return 1;
  }
  return 0;
}

// Each source of the density under a settings folder of the test's own.
class DensitySourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder =
        std::filesystem::temp_directory_path() / ("ombrexa-density-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    ::unsetenv("OMBREXA_UI_SCALE");
    // No screen to ask: the density comes from the sources under test only.
    ::unsetenv("GDK_SCALE");
    ::unsetenv("DISPLAY");
    sizeRequests() = {};
  }
  void TearDown() override {
    std::filesystem::remove_all(folder);
    ::setenv("OMBREXA_UI_SCALE", "1", 1);
  }
  static std::pair<int, int> rectOf(Kolvane& instrument) {
    ERect* rect = nullptr;
    EXPECT_EQ(instrument.dispatcher(effEditGetRect, 0, 0, &rect, 0.0f), 1);
    if (rect == nullptr) return {};
    return {rect->right - rect->left, rect->bottom - rect->top};
  }
  static KolvaneEditor* editorOf(Kolvane& instrument) {
    return dynamic_cast<KolvaneEditor*>(instrument.getEditor());
  }
  // The instrument's window open offscreen, showing page 1 or 2 (through its switch on page 0).
  static KolvaneEditor* openShowing(Kolvane& instrument, std::int32_t page) {
    KolvaneEditor* editor = editorOf(instrument);
    EXPECT_TRUE(editor->openOffscreen());
    COnOffButton* button = page == 2 ? editor->getSetupSwitch(0) : editor->getPageSelect(0);
    button->onMouseDown({{}, kLButton});
    editor->idle();
    EXPECT_EQ(editor->getCurrentPage(), page);
    return editor;
  }
  std::filesystem::path folder;
};

TEST_F(DensitySourceTest, EnvironmentThenRememberedChoiceThenHostThenScreen) {
  {
    Kolvane instrument(sizingHost);
    new KolvaneEditor(instrument);
    EXPECT_EQ(rectOf(instrument), std::pair(976, 685)) << "no source: 100 %";
  }
  {
    // The host's factor, through effVendorSpecific 'PreS', before the first getRect.
    Kolvane instrument(sizingHost);
    new KolvaneEditor(instrument);
    EXPECT_EQ(instrument.dispatcher(effVendorSpecific, kVendorScaleIndex, 0, nullptr, 2.0f), 1);
    EXPECT_EQ(rectOf(instrument), std::pair(1952, 1370));
  }
  ASSERT_TRUE(rememberUiScale(1));
  {
    Kolvane instrument(sizingHost);
    new KolvaneEditor(instrument);
    instrument.dispatcher(effVendorSpecific, kVendorScaleIndex, 0, nullptr, 2.0f);
    EXPECT_EQ(rectOf(instrument), std::pair(1464, 1028)) << "the remembered choice wins";
  }
  ::setenv("OMBREXA_UI_SCALE", "2", 1);
  {
    Kolvane instrument(sizingHost);
    new KolvaneEditor(instrument);
    instrument.dispatcher(effVendorSpecific, kVendorScaleIndex, 0, nullptr, 1.0f);
    EXPECT_EQ(rectOf(instrument), std::pair(1952, 1370)) << "the environment wins";
  }
  ::setenv("OMBREXA_UI_SCALE", "banana", 1);
  {
    Kolvane instrument(sizingHost);
    new KolvaneEditor(instrument);
    EXPECT_EQ(rectOf(instrument), std::pair(1464, 1028)) << "a bad value is ignored";
  }
}

TEST_F(DensitySourceTest, AbsurdHostFactorsAreRefusedAndChangeNothing) {
  Kolvane instrument(sizingHost);
  new KolvaneEditor(instrument);
  for (const float factor : {0.0f, -2.0f, 0.1f, 100.0f, NAN, INFINITY, -INFINITY}) {
    EXPECT_EQ(instrument.dispatcher(effVendorSpecific, kVendorScaleIndex, 0, nullptr, factor), 0)
        << factor;
  }
  EXPECT_EQ(rectOf(instrument), std::pair(976, 685));
  // Other vendor-specific calls are not scale factors.
  instrument.dispatcher(effVendorSpecific, 1234, 0, nullptr, 2.0f);
  EXPECT_EQ(rectOf(instrument), std::pair(976, 685));
}

// A factor that arrives while the window is open resizes it on the page it shows, and asks the
// host for the new size.
TEST_F(DensitySourceTest, AHostFactorWhileOpenRebuildsTheWindowAndAsksTheHost) {
  Kolvane instrument(sizingHost);
  new KolvaneEditor(instrument);
  KolvaneEditor* editor = openShowing(instrument, 2);
  instrument.dispatcher(effVendorSpecific, kVendorScaleIndex, 0, nullptr, 1.5f);
  ASSERT_NE(editor->getFrame(), nullptr);
  EXPECT_EQ(editor->getFrame()->getDeviceWidth(), 1464);
  EXPECT_EQ(editor->getCurrentPage(), 2);
  EXPECT_EQ(editor->getSetupSwitch(2)->getValue(), 1.0f);
  ASSERT_EQ(sizeRequests().sizes.size(), 1u);
  EXPECT_EQ(sizeRequests().sizes[0], (std::pair<VstInt32, VstIntPtr>(1464, 1028)));
  EXPECT_EQ(rectOf(instrument), std::pair(1464, 1028));
}

// A right-click on the panel's background opens the size menu under the pointer; choosing
// 200 % rebuilds the window at that size on the same page, asks the host for it, and the next
// editor starts at 200 % from the remembered choice.
TEST_F(DensitySourceTest, TheSizeMenuResizesTellsTheHostAndIsRemembered) {
  Kolvane instrument(sizingHost);
  new KolvaneEditor(instrument);
  KolvaneEditor* editor = openShowing(instrument, 1);
  CFrame* frame = editor->getFrame();
  // The header's plain panel, left of the title: no control there.
  const CPoint where{8, 40};
  ASSERT_EQ(frame->getViewAt(where), nullptr);
  frame->handleMouseDown({where, kLButton});
  EXPECT_EQ(frame->getModalView(), nullptr) << "a left click on the panel opens nothing";
  frame->handleMouseDown({where, kRButton});
  auto* list = dynamic_cast<CPopupList*>(frame->getModalView());
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->getViewSize().left, where.x);
  EXPECT_EQ(list->getViewSize().top, where.y);
  ASSERT_EQ(list->getMenu().getNbEntries(), 3);
  EXPECT_EQ(list->getMenu().getEntry(1), "150 %");
  EXPECT_EQ(list->getMenu().getCurrentIndex(), 0);
  const CPoint item = list->getItemRect(2).center();
  frame->handleMouseDown({item, kLButton});
  frame->handleMouseUp({item, 0});
  editor->idle();

  ASSERT_NE(editor->getFrame(), nullptr);
  EXPECT_EQ(editor->getDensity(), 2);
  EXPECT_EQ(editor->getFrame()->getDeviceWidth(), 1952);
  EXPECT_EQ(editor->getFrame()->getDeviceHeight(), 1370);
  EXPECT_EQ(editor->getCurrentPage(), 1);
  EXPECT_EQ(rectOf(instrument), std::pair(1952, 1370));
  ASSERT_EQ(sizeRequests().sizes.size(), 1u);
  EXPECT_EQ(sizeRequests().sizes[0], (std::pair<VstInt32, VstIntPtr>(1952, 1370)));
  EXPECT_EQ(rememberedUiScale(), 2);

  // The menu follows the density too: open again, its rows are as high as before, in logical
  // pixels, so twice as high on the screen.
  editor->getFrame()->handleMouseDown({where, kRButton});
  auto* again = dynamic_cast<CPopupList*>(editor->getFrame()->getModalView());
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->getItemRect(0).getHeight(), kFontArial12.size + 5);
  EXPECT_EQ(again->getMenu().getCurrentIndex(), 2);

  Kolvane next(sizingHost);
  new KolvaneEditor(next);
  EXPECT_EQ(rectOf(next), std::pair(1952, 1370));
}

TEST_F(ScaleTest, AnIdleWithNothingChangedDrawsNothingAt200Percent) {
  openAt(2);
  editor->idle();
  const CFrame::DrawStats before = frame()->getDrawStats();
  for (int i = 0; i < 20; ++i) editor->idle();
  EXPECT_EQ(frame()->getDrawStats().operations, before.operations);
  EXPECT_EQ(frame()->getDrawStats().redraws, before.redraws);
  set(kFfCut, 0.25f);
  editor->idle();
  EXPECT_GT(frame()->getDrawStats().operations, before.operations);
}

TEST_F(ScaleTest, EditorsOfOneDensityShareItsImages) {
  openAt(2);
  ASSERT_EQ(EditorImages::sharedCount(2), 1);
  auto second = std::make_unique<Kolvane>(recordingHost);
  new KolvaneEditor(*second);
  auto* other = dynamic_cast<KolvaneEditor*>(second->getEditor());
  other->setDensity(2);
  ASSERT_TRUE(other->openOffscreen());
  EXPECT_EQ(EditorImages::sharedCount(2), 2);
  EXPECT_EQ(&other->getImage(240), &editor->getImage(240));
  EXPECT_EQ(other->getImage(240).getPixelHeight(), 2 * 7168);
  EXPECT_EQ(other->getImage(240).getHeight(), 7168);
  second.reset();
  editor->close();
  EXPECT_EQ(EditorImages::sharedCount(2), 1) << "the editor keeps its size's images while closed";
  editor->setDensity(0);
  EXPECT_EQ(EditorImages::sharedCount(2), 0) << "the last editor at 200 % releases its images";
  EXPECT_EQ(EditorImages::sharedCount(0), 1) << "the 100 % set stays with the editor";
}

}  // namespace
}  // namespace ombrexa::testing
