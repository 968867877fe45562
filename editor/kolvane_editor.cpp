#include "editor/kolvane_editor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/safe_math.h"
#include "platform/clock.h"

namespace ombrexa {

namespace {

static_assert(layout::kImageCount == KolvaneEditor::kImageCount);

using layout::ReadOut;

CRect rectOf(const layout::Rect& r) { return {r.left, r.top, r.right, r.bottom}; }

CColor colourOf(const layout::Colour& c) { return {c.red, c.green, c.blue, c.alpha}; }

CFontDesc fontOf(std::int32_t size) {
  switch (size) {
    case 9: return kFontArial9;
    case 10: return kFontArial10;
    case 11: return kFontArial11;
    case 14: return kFontArial14;
    case 18: return kFontArial18;
    default: return kFontArial12;
  }
}

// A parameter value shown by a switch: on from 0.5.
float switchValue(float v) { return v >= 0.5f ? 1.0f : 0.0f; }

// Item trunc(x) of a menu; the menu clamps it into its list, NaN and infinities included.
std::int32_t itemOf(double x) { return truncToInt32(x); }

// The wave display's value: it rounds value x 7 to a frame, so the fraction keeps it on the
// frame trunc(v x 7) of the shape the oscillator plays.
float waveFrameValue(float v) {
  return static_cast<float>((truncToInt32(static_cast<double>(v) * 7.0) + 0.142857) / 7.0);
}

constexpr std::int32_t kStepItems = layout::kStepMenuItems - 1;  // 207: the top step item
constexpr std::int32_t kTopPattern = 127;
// Added to an item number before it becomes a value, so that the value lands inside its item
// and truncation in the receivers gives the item back.
constexpr float kStepFraction = 0.05f;
constexpr float kPatternFraction = 0.07f;

// The value that selects item n of `items` + 1 items. The top item would land just above 1.0
// (207.05 / 207) and a host would read back a parameter outside 0..1; 1.0 selects the same item.
float itemValue(std::int32_t n, float fraction, float items) {
  return std::min(1.0f, (static_cast<float>(n) + fraction) / items);
}

// How the panel shows each per-half parameter: its own control, then the read-outs that depend
// on it, in that order.
enum class Shows : std::uint8_t {
  value,        // its knob or slider takes the value
  onOff,        // its switch, on from 0.5
  levelKnobs,   // the half's level knob on both oscillator pages
  patternMenu,  // the pattern menu, and the step menus after it
  stepMenu,     // its step menu
  waveKnob,     // its knob and the wave display beside it
};

struct ItemView {
  Shows shows = Shows::value;
  std::array<ReadOut, 2> readOuts{ReadOut::none, ReadOut::none};
};

constexpr std::array<ItemView, kHalfParamCount> kItemViews = [] {
  std::array<ItemView, kHalfParamCount> views{};
  const auto set = [&views](std::int32_t k, Shows shows, ReadOut first = ReadOut::none,
                            ReadOut second = ReadOut::none) {
    views[static_cast<std::size_t>(k)] = {shows, {first, second}};
  };
  set(kVcFre, Shows::onOff, ReadOut::frequency);
  set(kVcOct, Shows::value, ReadOut::frequency);
  set(kVcFin, Shows::value, ReadOut::frequency);
  set(kVcLvl, Shows::levelKnobs);
  set(kMoPat, Shows::patternMenu);
  for (std::int32_t k = kMoSt1; k <= kMoSt8; ++k) set(k, Shows::stepMenu);
  set(kMoSpd, Shows::value, ReadOut::patternSpeed);
  set(kMoSnc, Shows::onOff, ReadOut::sync, ReadOut::patternSpeed);
  set(kMoPng, Shows::onOff, ReadOut::pingPong);
  set(kMoRtg, Shows::onOff);
  set(kMfWav, Shows::waveKnob);
  set(kMfSpd, Shows::value, ReadOut::modSpeed);
  set(kMfScl, Shows::value, ReadOut::modDepth);
  set(kMmRat, Shows::value, ReadOut::subRate);
  set(kMmWav, Shows::waveKnob);
  set(kMmScl, Shows::value, ReadOut::subDepth);
  set(kMfSnc, Shows::onOff, ReadOut::modSpeed);
  set(kMfRtg, Shows::onOff);
  set(kMeAct, Shows::onOff);
  set(kFfCut, Shows::value, ReadOut::cutoff);
  set(kFfVel, Shows::value, ReadOut::velocity);
  set(kFmLfo, Shows::value, ReadOut::filterRate);
  set(kFmScl, Shows::value, ReadOut::filterDepth);
  set(kFmRtg, Shows::onOff);
  set(kFmSnc, Shows::onOff, ReadOut::filterRate);
  set(kFeAct, Shows::onOff);
  // Everything else (the envelope items) is a slider showing its value.
  return views;
}();

}  // namespace

KolvaneEditor::KolvaneEditor(EditorConnection& toInstrument)
    : AEffGUIEditor(toInstrument), instrument(toInstrument), images(EditorImages::acquire()) {
  controlsReady = false;
  // The density from what is known now (the host's factor may follow, and on Windows the
  // window's own monitor at open); its images start decoding at once when it is not 100 %.
  density = pickDensity(nullptr);
  updateRect();
  prefetchImages();
}

KolvaneEditor::~KolvaneEditor() {
  if (frame != nullptr) close();
}

const CBitmap& KolvaneEditor::getImage(std::int32_t id) const {
  return (denseImages != nullptr ? *denseImages : *images).get(id);
}

// ---------------------------------------------------------------------------------------------
// Screen density

std::int32_t KolvaneEditor::pickDensity(void* parent) const {
  // The explicit asks first: the environment (a user's or a test's override for this run),
  // then what the user chose in the size menu. Then the guesses: the host knows the monitor
  // its window is on, the screen's setting only the desktop's default.
  if (std::optional<std::int32_t> chosen = environmentUiScale()) return *chosen;
  if (std::optional<std::int32_t> chosen = rememberedUiScale()) return *chosen;
  if (hostDensity) return *hostDensity;
  if (parent != nullptr) return screenUiScale(parent).value_or(0);
  // The screen's setting is asked once per process: every instrument of a project is built at
  // load, and each would open a display connection for the same answer.
  static const std::optional<std::int32_t> screen = screenUiScale(nullptr);
  return screen.value_or(0);
}

void KolvaneEditor::prefetchImages() {
  if (density <= 0 || (denseImages != nullptr && denseImages->getDensity() == density)) return;
  if (prefetch.valid() && prefetchDensity == density) return;
  // A decoding of another density still running ends first (its future waits for it).
  prefetch = {};
  prefetchDensity = density;
  try {
    prefetch = std::async(std::launch::async, [d = density] { return EditorImages::acquire(d); });
  } catch (...) {
    // No thread to be had: the window decodes them when it opens.
    prefetch = {};
  }
}

void KolvaneEditor::takeDenseImages() {
  if (density <= 0) {
    denseImages.reset();
    return;
  }
  if (denseImages != nullptr && denseImages->getDensity() == density) return;
  if (prefetch.valid()) {
    std::shared_ptr<const EditorImages> fetched = prefetch.get();
    if (prefetchDensity == density) {
      denseImages = std::move(fetched);
      return;
    }
  }
  denseImages = EditorImages::acquire(density);
}

void KolvaneEditor::unpackShownBackground() {
  if (!backgroundToUnpack || frame == nullptr || frame->getDrawStats().presents == 0) return;
  backgroundToUnpack = false;
  try {
    backgroundUnpack =
        std::async(std::launch::async, [set = denseImages, id = layout::kBackgroundImages[0]] {
          (void)set->get(id).getSurface();
        });
  } catch (...) {
    // No thread to be had: the first redraw that needs it unpacks it.
  }
}

void KolvaneEditor::updateRect() {
  const double scale = kUiScales[static_cast<std::size_t>(density)];
  const CBitmap& page1 = images->get(layout::kBackgroundImages[0]);
  const std::int32_t width = page1.isEmpty() ? kDefaultWidth : page1.getWidth();
  const std::int32_t height = page1.isEmpty() ? kDefaultHeight : page1.getHeight();
  rect.top = 0;
  rect.left = 0;
  rect.bottom = static_cast<VstInt16>(toDevice(height, scale));
  rect.right = static_cast<VstInt16>(toDevice(width, scale));
}

bool KolvaneEditor::setHostScale(float factor) {
  if (!std::isfinite(factor) || factor < 0.5f || factor > 4.0f) return false;
  hostDensity = nearestUiScale(factor);
  // Only a density that the host's factor decides changes with it.
  if (!environmentUiScale() && !rememberedUiScale()) setDensity(*hostDensity);
  return true;
}

void KolvaneEditor::setDensity(std::int32_t newDensity) {
  if (newDensity < 0 || newDensity >= kUiScaleCount) return;
  if (newDensity == density) return;
  density = newDensity;
  updateRect();
  if (density == 0) denseImages.reset();
  if (frame == nullptr) {
    prefetchImages();
    return;
  }
  // Rebuilt on the page it showed: the controls take the images of the new density.
  const std::int32_t page = currentPage;
  const std::int32_t oscPage = lastOscPage;
  void* parent = systemWindow;
  close();
  open(parent);
  if (page == 1 || (page == 2 && oscPage == 1)) selectOscPage();
  if (page == 2) toggleSetupPage();
  instrument.requestSize(rect.right, rect.bottom);
}

void KolvaneEditor::chooseDensity(std::int32_t newDensity) {
  if (newDensity < 0 || newDensity >= kUiScaleCount) return;
  rememberUiScale(newDensity);
  pendingDensity = newDensity;
}

void KolvaneEditor::applyPendingDensity() {
  if (!pendingDensity) return;
  const std::int32_t next = *pendingDensity;
  pendingDensity.reset();
  setDensity(next);
}

void KolvaneEditor::openSizeMenu(CPoint where) {
  if (frame == nullptr) return;
  if (sizeMenu == nullptr) {
    sizeMenu = std::make_unique<COptionMenu>(CRect{}, &sizeListener, layout::kNoTag);
    for (const double scale : kUiScales) {
      char item[16];
      std::snprintf(item, sizeof item, "%d %%", static_cast<int>(std::lround(scale * 100.0)));
      sizeMenu->addEntry(item);
    }
    sizeMenu->setCheckStyle(true);
    sizeMenu->setFont(kFontArial12);
  }
  // The list opens just below the pointer, moved to stay inside the window.
  sizeMenu->setViewSize({where.x, where.y, where.x + 1, where.y});
  sizeMenu->setCurrent(getDensity());
  frame->openPopup(sizeMenu.get());
}

void KolvaneEditor::SizeMenuListener::valueChanged(CControl* control) {
  if (auto* menu = dynamic_cast<COptionMenu*>(control))
    editor.chooseDensity(menu->getCurrentIndex());
}

CViewContainer* KolvaneEditor::getPage(std::int32_t page) const {
  if (page < 0 || page >= kPageCount) return nullptr;
  return pages[static_cast<std::size_t>(page)];
}

COnOffButton* KolvaneEditor::getSetupSwitch(std::int32_t page) const {
  if (page < 0 || page >= kPageCount) return nullptr;
  return setupSwitch[static_cast<std::size_t>(page)];
}

COnOffButton* KolvaneEditor::getPageSelect(std::int32_t page) const {
  if (page < 0 || page >= 2) return nullptr;
  return pageSelect[static_cast<std::size_t>(page)];
}

CControl* KolvaneEditor::findControl(std::int32_t page, std::int32_t tag) const {
  const CViewContainer* container = getPage(page);
  if (container == nullptr) return nullptr;
  for (std::size_t i = 0; i < container->getNbViews(); ++i) {
    auto* control = dynamic_cast<CControl*>(container->getView(i));
    if (control != nullptr && control->getTag() == tag &&
        dynamic_cast<CMovieBitmap*>(control) == nullptr) {
      return control;
    }
  }
  return nullptr;
}

CMovieBitmap* KolvaneEditor::getWaveDisplay(std::int32_t half, bool subOscillator) const {
  if (half < 0 || half > 1) return nullptr;
  const HalfPanel& panel = halves[static_cast<std::size_t>(half)];
  return subOscillator ? panel.subWave : panel.modWave;
}

CTextLabel* KolvaneEditor::getReadOut(std::int32_t half, ReadOut which) const {
  if (half == 2) return which == ReadOut::version ? versionLabel : nullptr;
  if (half < 0 || half > 1) return nullptr;
  return halves[static_cast<std::size_t>(half)].readOut[static_cast<std::size_t>(which)];
}

bool KolvaneEditor::open(void* parent) {
  // A host that opens twice gets one window, rebuilt.
  if (frame != nullptr) close();
  AEffGUIEditor::open(parent);
#if defined(_WIN32)
  // Windows knows the density of the monitor the host's window is on; it decides unless a
  // stronger source did, and the host is told of the size when it differs from the one it has.
  if (!environmentUiScale() && !rememberedUiScale() && !hostDensity) {
    const std::int32_t onMonitor = pickDensity(parent);
    if (onMonitor != density) {
      density = onMonitor;
      updateRect();
      instrument.requestSize(rect.right, rect.bottom);
    }
  }
#endif
  // The pages are laid out in logical pixels; the frame draws them at the density.
  const CBitmap& page1 = images->get(layout::kBackgroundImages[0]);
  const CRect size{0, 0, page1.isEmpty() ? kDefaultWidth : page1.getWidth(),
                   page1.isEmpty() ? kDefaultHeight : page1.getHeight()};
  auto* newFrame = new CFrame(size, parent, this, getScale());
  // The window and its image are made while the prefetch thread may still be unpacking the
  // density's images (on a first open both are mostly brand-new memory); the controls below
  // are the first to need them.
  takeDenseImages();
  // The first window of a denser set starts from the image the set made holding the first
  // page's background.
  if (denseImages != nullptr) {
    backgroundToUnpack = newFrame->adoptImage(denseImages->takeFirstPageImage(),
                                              &getImage(layout::kBackgroundImages[0]));
  }
  newFrame->setBackgroundMouseHandler([this](const CMouseEvent& event) {
    if ((event.buttons & kRButton) != 0) openSizeMenu(event.where);
  });

  for (std::int32_t page = 0; page < kPageCount; ++page) {
    auto container =
        std::make_unique<CViewContainer>(size, &getImage(layout::kBackgroundImages[page]));
    pages[static_cast<std::size_t>(page)] = container.get();
    hiddenPages[static_cast<std::size_t>(page)] = std::move(container);
  }
  newFrame->addView(std::move(hiddenPages[0]));
  currentPage = 0;
  lastOscPage = 0;

  // In creation order: later controls draw on top of earlier ones.
  for (const layout::Placement& placed : layout::kCreationOrder) createControl(placed);

  // Every control starts from what the instrument holds now. The marks taken first are covered
  // by this; marks that arrive while it runs are kept for the next idle.
  takeChangedParameters();
  frame = newFrame;
  for (std::int32_t index = 0; index < kParamCount; ++index) updateParameter(index);
  driftSwitch->setValue(instrument.getDriftEnabled() ? 1.0f : 0.0f);

  frame->setDirty();
  controlsReady = true;
  return true;
}

void KolvaneEditor::createControl(const layout::Placement& placed) {
  const layout::Control& control = *placed.control;
  const auto page = static_cast<std::size_t>(placed.page);
  const CRect r = rectOf(control.rect);
  const CBitmap* image = control.image != 0 ? &getImage(control.image) : nullptr;
  const std::int32_t tag = placed.tag;
  // A parameter tag names item k of its half; on the oscillator pages the half is the page.
  const bool isParameter = tag >= 0 && tag < kMixModIndex;
  const auto k = static_cast<std::size_t>(isParameter ? ombrexa::itemOf(tag) : 0);
  HalfPanel* panel = placed.page < 2 ? &halves[page] : nullptr;
  CView* view = nullptr;

  switch (control.kind) {
    case layout::Kind::knob: {
      auto* knob = new CAnimKnob(r, this, tag, image, layout::kKnobFrames, control.frameHeight);
      if (control.number == 81 || control.number == 82) {
        levelKnob[static_cast<std::size_t>(halfOf(tag))][page] = knob;
      } else {
        panel->item[k] = knob;
      }
      view = knob;
      break;
    }
    case layout::Kind::slider: {
      // The handle travels from the rectangle's top down by the track's height less its own.
      const CBitmap& track = getImage(layout::kSliderTrackImage);
      const std::int32_t travel =
          (track.isEmpty() ? control.rect.height() : track.getHeight()) - control.frameHeight;
      auto* slider =
          new CVerticalSlider(r, this, tag, control.rect.top, control.rect.top + travel, image,
                              &track, {layout::kSliderHandleOffsetX, layout::kSliderHandleOffsetY});
      slider->setTransparency(true);
      panel->item[k] = slider;
      view = slider;
      break;
    }
    case layout::Kind::onOffSwitch: {
      auto* button = new COnOffButton(r, this, tag, image);
      button->setValue(0.0f);
      if (tag == layout::kTagSetup) {
        setupSwitch[page] = button;
      } else if (tag == layout::kTagPageSelect) {
        pageSelect[page] = button;
      } else if (tag == layout::kTagDrift) {
        driftSwitch = button;
      } else {
        panel->item[k] = button;
      }
      view = button;
      break;
    }
    case layout::Kind::pushButton:
      view = new CKickButton(r, this, tag, control.frameHeight, image);
      break;
    case layout::Kind::menu: {
      COptionMenu* menu = createMenu(control);
      menu->setTag(tag);
      if (control.menu == layout::Menu::stepWave) {
        panel->stepMenu[static_cast<std::size_t>(ombrexa::itemOf(placed.param) - kMoSt1)] = menu;
      } else if (control.menu == layout::Menu::patternPreset) {
        panel->presetMenu = menu;
      } else {
        mixMenu = menu;
      }
      view = menu;
      break;
    }
    case layout::Kind::waveDisplay: {
      auto* display =
          new CMovieBitmap(r, this, tag, layout::kWaveFrames, control.frameHeight, image);
      (k == kMmWav ? panel->subWave : panel->modWave) = display;
      view = display;
      break;
    }
    case layout::Kind::readOut: view = createReadOut(control, placed); break;
  }
  pages[page]->addView(view);
}

COptionMenu* KolvaneEditor::createMenu(const layout::Control& control) {
  auto* menu = new COptionMenu(rectOf(control.rect), this, layout::kNoTag);
  const layout::MenuInfo info = layout::menuInfo(control.menu);
  for (std::int32_t n = 0; n < info.items; ++n) {
    menu->addEntry(layout::menuItemText(control.menu, n).view());
  }
  menu->setNbItemsPerColumn(info.itemsPerColumn);
  menu->setCheckStyle(true);
  menu->setFont(fontOf(control.style.fontSize));
  menu->setFontColor(colourOf(control.style.text));
  menu->setBackColor(colourOf(control.style.background));
  menu->setFrameColor(colourOf(control.style.frame));
  menu->setTransparency(control.style.transparent);
  menu->setHoriAlign(CHoriTxtAlign::kLeftText);
  return menu;
}

CTextLabel* KolvaneEditor::createReadOut(const layout::Control& control,
                                         const layout::Placement& placed) {
  char text[64] = {};
  if (control.readOut == ReadOut::version) {
    std::snprintf(text, sizeof text, layout::kVersionFormat, layout::kProductName,
                  layout::kVersionMajor, layout::kVersionMinor);
  } else if (control.text != nullptr) {
    std::snprintf(text, sizeof text, "%s", control.text);
  }
  auto* label = new CTextLabel(rectOf(control.rect), text);
  label->setFont(fontOf(control.style.fontSize));
  label->setFontColor(colourOf(control.style.text));
  label->setBackColor(colourOf(control.style.background));
  label->setFrameColor(colourOf(control.style.frame));
  label->setTransparency(control.style.transparent);
  label->setHoriAlign(CHoriTxtAlign::kCenterText);
  if (control.readOut == ReadOut::version) {
    versionLabel = label;
  } else {
    halves[static_cast<std::size_t>(placed.page)]
        .readOut[static_cast<std::size_t>(control.readOut)] = label;
  }
  return label;
}

void KolvaneEditor::close() {
  controlsReady = false;
  backgroundToUnpack = false;
  // The thread holds the set, not the editor; it is joined here all the same, so that nothing
  // of a closed window runs on.
  backgroundUnpack = {};
  delete frame;
  frame = nullptr;
  sizeMenu.reset();
  for (auto& hidden : hiddenPages) hidden.reset();
  pages.fill(nullptr);
  setupSwitch.fill(nullptr);
  pageSelect.fill(nullptr);
  halves = {};
  levelKnob = {};
  mixMenu = nullptr;
  driftSwitch = nullptr;
  versionLabel = nullptr;
  AEffGUIEditor::close();
}

void KolvaneEditor::showPage(std::int32_t page) {
  const auto shown = static_cast<std::size_t>(currentPage);
  const auto next = static_cast<std::size_t>(page);
  if (shown == next) return;
  hiddenPages[shown] = frame->removeView(pages[shown]);
  frame->addView(std::move(hiddenPages[next]));
  currentPage = page;
}

void KolvaneEditor::selectOscPage() {
  pageSelect[0]->setValue(0.0f);
  pageSelect[1]->setValue(1.0f);
  if (currentPage == 0) {
    lastOscPage = 1;
    showPage(1);
  } else if (currentPage == 1) {
    lastOscPage = 0;
    showPage(0);
  }
  frame->setDirty();
}

void KolvaneEditor::toggleSetupPage() {
  setupSwitch[0]->setValue(0.0f);
  setupSwitch[1]->setValue(0.0f);
  setupSwitch[2]->setValue(1.0f);
  if (currentPage == 2) {
    showPage(lastOscPage);
  } else {
    lastOscPage = currentPage;
    showPage(2);
  }
  frame->setDirty();
}

// ---------------------------------------------------------------------------------------------
// Commands

void KolvaneEditor::valueChanged(CControl* control) {
  if (control == nullptr || frame == nullptr) return;
  const std::int32_t t = control->getTag();
  const float x = control->getValue();
  const bool pressed = x > 0.0f;
  beginCommand();
  // Push buttons report their press and their release; the commands act on the press.
  if (t == layout::kTagPageSelect) {
    selectOscPage();
  } else if (t == layout::kTagSetup) {
    toggleSetupPage();
  } else if (t >= layout::kTagRandomize1 && t <= layout::kTagRandomizeAll) {
    if (pressed) instrument.requestRandomize(t - 1024);
  } else if (t == layout::kTagMixMode) {
    const auto* menu = static_cast<const COptionMenu*>(control);
    send(kMixModIndex, static_cast<float>(menu->getCurrentIndex()));
  } else if (t == layout::kTagCopy1To2 || t == layout::kTagCopy2To1) {
    if (pressed) requestCopy(t == layout::kTagCopy1To2 ? 0 : 1);
  } else if ((t >= layout::kTagStepArrows1 && t < layout::kTagStepArrows1 + 2 * kStepCount) ||
             (t >= layout::kTagStepArrows2 && t < layout::kTagStepArrows2 + 2 * kStepCount)) {
    if (pressed) stepArrow(t);
  } else if (t >= layout::kTagPresetPrev1 && t <= layout::kTagPresetNext2) {
    if (pressed) presetArrow(t);
  } else if (t == layout::kTagRandomSteps1 || t == layout::kTagRandomSteps2) {
    if (pressed) randomSteps(t - layout::kTagRandomSteps1);
  } else if (t == layout::kTagPresetMenu1 || t == layout::kTagPresetMenu2) {
    const auto* menu = static_cast<const COptionMenu*>(control);
    choosePreset(t - layout::kTagPresetMenu1, menu->getCurrentIndex());
  } else if ((t >= layout::kTagStepMenus1 && t < layout::kTagStepMenus1 + kStepCount) ||
             (t >= layout::kTagStepMenus2 && t < layout::kTagStepMenus2 + kStepCount)) {
    const auto* menu = static_cast<const COptionMenu*>(control);
    const std::int32_t p = t < layout::kTagStepMenus2 ? stepIndex(0, t - layout::kTagStepMenus1)
                                                      : stepIndex(1, t - layout::kTagStepMenus2);
    send(p, itemValue(menu->getCurrentIndex(), kStepFraction, 207.0f));
  } else if (t >= 0 && t <= kMixModIndex && t != paramIndex(0, kMoPat) &&
             t != paramIndex(1, kMoPat)) {
    instrument.setValueFromControl(t, x);
    control->setDirty();
  } else if (t == layout::kTagDrift) {
    instrument.setDriftEnabled(!instrument.getDriftEnabled());
  }
  endCommand();
}

void KolvaneEditor::beginCommand() {
  if (commandDepth++ > 0) return;
  for (std::int32_t i = 0; i < kParamCount; ++i) {
    commandFrom[static_cast<std::size_t>(i)] = instrument.getStoredValue(i);
  }
  commandSent.reset();
}

void KolvaneEditor::send(std::int32_t index, float value) {
  instrument.setValue(index, value);
  commandSent.set(static_cast<std::size_t>(index));
  // A step's cascade may switch the other steps of its half.
  if (index < kMixModIndex && isStep(ombrexa::itemOf(index))) {
    const std::int32_t half = halfOf(index);
    for (std::int32_t s = 0; s < kStepCount; ++s) {
      commandSent.set(static_cast<std::size_t>(stepIndex(half, s)));
    }
  }
}

void KolvaneEditor::endCommand() {
  if (--commandDepth > 0) return;
  // Compared with the value before the command, not before each send: a value a command sets
  // and sets back again is no change. The drift and the host's own changes never go through
  // send, so they are not reported even when they land while a command runs.
  for (std::int32_t i = 0; i < kParamCount; ++i) {
    const auto bit = static_cast<std::size_t>(i);
    if (commandSent.test(bit) && instrument.getStoredValue(i) != commandFrom[bit]) tellHost(i);
  }
  commandSent.reset();
}

void KolvaneEditor::reportRandomized() {
  const std::bitset<kParamCount> randomized = instrument.takeRandomized();
  for (std::int32_t i = 0; i < kParamCount; ++i) {
    if (randomized.test(static_cast<std::size_t>(i))) tellHost(i);
  }
}

void KolvaneEditor::tellHost(std::int32_t index) {
  const float value = instrument.getStoredValue(index);
  if (!std::isfinite(value)) return;
  instrument.tellHost(index, value);
}

void KolvaneEditor::requestCopy(std::int32_t fromHalf) {
  frame->askYesNo(kQuestionCaption, fromHalf == 0 ? kCopy1To2Question : kCopy2To1Question,
                  [this, fromHalf](bool yes) {
                    if (yes) copyHalf(fromHalf);
                  });
}

void KolvaneEditor::copyHalf(std::int32_t fromHalf) {
  const std::int32_t from = paramIndex(fromHalf, 0);
  const std::int32_t to = paramIndex(1 - fromHalf, 0);
  // The answer usually comes in a later click, outside the one that asked.
  beginCommand();
  // The steps are copied as they are: no cascade may turn off the steps after an empty one.
  instrument.setCascadeEnabled(false);
  for (std::int32_t i = 0; i < kHalfParamCount; ++i) {
    send(to + i, instrument.getValue(from + i));
  }
  instrument.setCascadeEnabled(true);
  endCommand();
  if (frame == nullptr || !controlsReady) return;
  // The copied values reach the controls now, so that the speed read-out's text, copied last,
  // is not overwritten afterwards.
  updateChangedParameters();
  const CTextLabel* source = getReadOut(fromHalf, ReadOut::modSpeed);
  if (source != nullptr) setText(1 - fromHalf, ReadOut::modSpeed, source->getText().c_str());
}

void KolvaneEditor::stepArrow(std::int32_t tag) {
  const bool half2 = tag >= layout::kTagStepArrows2;
  const std::int32_t g = tag - (half2 ? layout::kTagStepArrows2 : layout::kTagStepArrows1);
  const std::int32_t p = paramIndex(half2 ? 1 : 0, kMoSt1 + g / 2);
  // Stepped from the item the step menu shows: stepping from the raw product would carry the
  // added fraction along, and after some twenty presses an arrow would skip an item.
  const std::int32_t y = itemOf(static_cast<double>(instrument.getValue(p)) * kStepItems);
  const std::int32_t n = g % 2 == 0 ? std::min(kStepItems, y + 1) : std::max(0, y - 1);
  if (n == y) return;
  send(p, itemValue(n, kStepFraction, 207.0f));
}

void KolvaneEditor::presetArrow(std::int32_t tag) {
  const bool half2 = tag >= layout::kTagPresetPrev2;
  const bool next = tag == layout::kTagPresetNext1 || tag == layout::kTagPresetNext2;
  const std::int32_t p = paramIndex(half2 ? 1 : 0, kMoPat);
  // From the pattern that plays (trunc(value x 127)), for the reason of the step arrows.
  const std::int32_t y = itemOf(static_cast<double>(instrument.getValue(p)) * kTopPattern);
  const std::int32_t n = next ? std::min(kTopPattern, y + 1) : std::max(0, y - 1);
  if (n == y) return;
  send(p, itemValue(n, kPatternFraction, 127.0f));
  reapplySteps(p);
}

void KolvaneEditor::reapplySteps(std::int32_t patternIndex) {
  // The pattern wrote new steps into the oscillators; applying each again runs the cascade and
  // tells the controls.
  for (std::int32_t q = patternIndex + 1; q <= patternIndex + kStepCount; ++q) {
    send(q, instrument.getValue(q));
  }
}

void KolvaneEditor::randomSteps(std::int32_t half) {
  // Seeded with the time in whole seconds: presses within one second give the same steps.
  random.seed(platform::clockSeconds());
  for (std::int32_t s = 0; s < kStepCount; ++s) {
    const int r = random.next();
    send(stepIndex(half, s), static_cast<float>(((r % 207) + 1) / 207.0));
  }
}

void KolvaneEditor::choosePreset(std::int32_t half, std::int32_t item) {
  const std::int32_t p = paramIndex(half, kMoPat);
  send(p, static_cast<float>(patternSetting(item)));
  reapplySteps(p);
}

// ---------------------------------------------------------------------------------------------
// Update path

void KolvaneEditor::setParameter(VstInt32 index, float /*value*/) {
  // Compared unsigned, so negative indices are out of range too.
  if (static_cast<std::uint32_t>(index) >= static_cast<std::uint32_t>(kParamCount)) return;
  const auto i = static_cast<std::uint32_t>(index);
  changed[i / 32].fetch_or(1u << (i % 32), std::memory_order_relaxed);
}

std::bitset<kParamCount> KolvaneEditor::takeChangedParameters() {
  std::bitset<kParamCount> taken;
  for (std::size_t word = 0; word < kChangeWords; ++word) {
    const std::uint32_t bits = changed[word].exchange(0, std::memory_order_relaxed);
    for (std::size_t bit = 0; bit < 32; ++bit) {
      const std::size_t index = word * 32 + bit;
      if (index < taken.size() && (bits & (1u << bit)) != 0) taken.set(index);
    }
  }
  return taken;
}

void KolvaneEditor::updateChangedParameters() {
  if (frame == nullptr || !controlsReady) return;
  const std::bitset<kParamCount> marked = takeChangedParameters();
  if (marked.none()) return;
  for (std::int32_t index = 0; index < kParamCount; ++index) {
    if (marked.test(static_cast<std::size_t>(index))) updateParameter(index);
  }
}

float KolvaneEditor::parameter(std::int32_t half, std::int32_t k) {
  return instrument.getValue(paramIndex(half, k));
}

void KolvaneEditor::updateParameter(std::int32_t index) {
  if (frame == nullptr) return;
  if (static_cast<std::uint32_t>(index) >= static_cast<std::uint32_t>(kParamCount)) return;
  // The value the instrument holds, not the one that was sent: a control shows the instrument.
  const float v = instrument.getValue(index);
  if (index == kMixModIndex) {
    mixMenu->setCurrent(itemOf(static_cast<double>(v)));
    return;
  }
  const std::int32_t h = halfOf(index);
  const std::int32_t k = ombrexa::itemOf(index);
  HalfPanel& panel = halves[static_cast<std::size_t>(h)];
  CControl* own = panel.item[static_cast<std::size_t>(k)];
  const ItemView& view = kItemViews[static_cast<std::size_t>(k)];
  switch (view.shows) {
    case Shows::value: own->setValue(v); break;
    case Shows::onOff: own->setValue(switchValue(v)); break;
    case Shows::levelKnobs:
      for (CAnimKnob* knob : levelKnob[static_cast<std::size_t>(h)]) knob->setValue(v);
      break;
    case Shows::patternMenu:
      panel.presetMenu->setCurrent(itemOf(patternShown(static_cast<double>(v))));
      // A pattern replaces the steps inside the instrument without a notice for each step
      // (a host automating the pattern, the randomizer): the step menus follow it here, or
      // they would show steps that no longer play.
      for (std::int32_t s = 0; s < kStepCount; ++s) updateParameter(stepIndex(h, s));
      break;
    case Shows::stepMenu:
      panel.stepMenu[static_cast<std::size_t>(k - kMoSt1)]->setCurrent(
          itemOf(static_cast<double>(v) * kStepItems));
      break;
    case Shows::waveKnob:
      own->setValue(v);
      (k == kMfWav ? panel.modWave : panel.subWave)->setValue(waveFrameValue(v));
      break;
  }
  for (ReadOut which : view.readOuts) rewrite(h, which, k);
}

void KolvaneEditor::rewrite(std::int32_t h, ReadOut which, std::int32_t k) {
  switch (which) {
    case ReadOut::none:
    case ReadOut::version: break;
    case ReadOut::frequency: writeFrequency(h); break;
    case ReadOut::patternSpeed: writePatternSpeed(h); break;
    case ReadOut::modSpeed: writeModSpeed(h); break;
    case ReadOut::subRate: writeSubRate(h); break;
    case ReadOut::filterRate: writeFilterRate(h); break;
    case ReadOut::pingPong:
    case ReadOut::sync: writeIndicator(h, which, k); break;
    case ReadOut::modDepth:
    case ReadOut::subDepth:
    case ReadOut::cutoff:
    case ReadOut::velocity:
    case ReadOut::filterDepth: writePercent(h, which, k); break;
  }
}

void KolvaneEditor::setText(std::int32_t half, ReadOut which, const char* text) {
  CTextLabel* label = getReadOut(half, which);
  if (label != nullptr) label->setText(text);
}

void KolvaneEditor::writeFrequency(std::int32_t h) {
  const HalfReadings shown = instrument.readHalf(h);
  char text[32];
  if (parameter(h, kVcFre) >= 0.5f) {
    std::snprintf(text, sizeof text, "%05d", truncToInt32(shown.fixedHertz));
  } else {
    std::snprintf(text, sizeof text, "%2d %3d", shown.semitones, shown.cents);
  }
  setText(h, ReadOut::frequency, text);
}

void KolvaneEditor::writePatternSpeed(std::int32_t h) {
  const HalfReadings shown = instrument.readHalf(h);
  char text[32];
  if (parameter(h, kMoSnc) >= 0.5f) {
    std::snprintf(text, sizeof text, "%s", shown.patternDivision);
  } else {
    std::snprintf(text, sizeof text, "%03.0f", shown.patternRate);
  }
  setText(h, ReadOut::patternSpeed, text);
}

void KolvaneEditor::writeModSpeed(std::int32_t h) {
  const HalfReadings shown = instrument.readHalf(h);
  char text[32];
  if (parameter(h, kMfSnc) >= 0.5f) {
    std::snprintf(text, sizeof text, "%s", shown.modDivision);
  } else {
    std::snprintf(text, sizeof text, "%03.2f", shown.modRate);
  }
  setText(h, ReadOut::modSpeed, text);
}

void KolvaneEditor::writeSubRate(std::int32_t h) {
  char text[32];
  std::snprintf(text, sizeof text, "%03.2f", instrument.readHalf(h).subRate);
  setText(h, ReadOut::subRate, text);
}

void KolvaneEditor::writeFilterRate(std::int32_t h) {
  const HalfReadings shown = instrument.readHalf(h);
  char text[32];
  if (parameter(h, kFmSnc) >= 0.5f) {
    std::snprintf(text, sizeof text, "%s", shown.filterDivision);
  } else {
    std::snprintf(text, sizeof text, "%03.2f", shown.filterRate);
  }
  setText(h, ReadOut::filterRate, text);
}

void KolvaneEditor::writePercent(std::int32_t h, ReadOut which, std::int32_t k) {
  // The product is taken in float, then widened for the format.
  const float percent = percentShown(parameter(h, k));
  char text[32];
  std::snprintf(text, sizeof text, "%03.0f", static_cast<double>(percent));
  setText(h, which, text);
}

void KolvaneEditor::writeIndicator(std::int32_t h, ReadOut which, std::int32_t k) {
  CTextLabel* label = getReadOut(h, which);
  if (label == nullptr) return;
  const bool on = parameter(h, k) >= 0.5f;
  // The indicators are transparent, so only the text colour shows: red when on.
  const layout::TextStyle& style = on ? layout::kIndicatorOn : layout::kIndicatorOff;
  label->setBackColor(colourOf(style.background));
  label->setFontColor(colourOf(style.text));
}

}  // namespace ombrexa
