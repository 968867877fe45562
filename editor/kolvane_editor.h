// The instrument's editor: a window of three pages (oscillator half 1, half 2, setup), each a
// full-size container with its background and controls. The images are made when the editor is
// built and shared with every other editor alive (EditorImages); the pages and controls exist
// only while the window is open.
//
// Values travel two ways. A control the user moves sends its parameter to the instrument (or
// runs an editor command); every value the instrument applies comes back as a mark on its
// index, and the next idle, on the UI thread, sets the controls and read-outs of each marked
// index from what the instrument holds.
#pragma once

#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>

#include "core/editor_connection.h"
#include "core/parameters.h"
#include "editor/editor_images.h"
#include "editor/layout.h"
#include "engine/random.h"
#include "gui/aeff_gui_editor.h"
#include "gui/anim_knob.h"
#include "gui/bitmap.h"
#include "gui/control.h"
#include "gui/kick_button.h"
#include "gui/movie_bitmap.h"
#include "gui/on_off_button.h"
#include "gui/option_menu.h"
#include "gui/scale.h"
#include "gui/text_label.h"
#include "gui/vertical_slider.h"
#include "gui/view.h"

namespace ombrexa {

class KolvaneEditor : public AEffGUIEditor, public CControlListener {
 public:
  static constexpr std::int32_t kPageCount = 3;
  static constexpr std::int32_t kImageCount = 27;
  // The window's size when image 200 cannot be read.
  static constexpr std::int32_t kDefaultWidth = 976;
  static constexpr std::int32_t kDefaultHeight = 685;
  static constexpr const char* kCopy1To2Question = "copy OSC1 settings to OSC2?";
  static constexpr const char* kCopy2To1Question = "copy OSC2 settings to OSC1?";
  static constexpr const char* kQuestionCaption = "Ombrexa I";

  // UI thread, over a finished instrument. `connection` is all the editor reads and changes
  // the instrument through; the editor is attached to nothing, and its door owns it (a VST 2.4
  // door hands it to its instrument with setEditor, as the entry point does).
  explicit KolvaneEditor(EditorConnection& connection);
  // The same over an instrument that gives its connection and takes its editor (the VST 2.4
  // instrument Kolvane): attached to it once built, and owned by it from then on.
  template <typename Instrument>
  requires requires(Instrument& owner, KolvaneEditor* editor) {
    owner.getEditorConnection();
    owner.setEditor(editor);
  }
  explicit KolvaneEditor(Instrument& owner) : KolvaneEditor(owner.getEditorConnection()) {
    owner.setEditor(this);
  }
  // UI thread. Closes a window the host left open; the images go with the editor.
  ~KolvaneEditor() override;

  // UI thread. Builds the frame in the parent window, the three pages and all their controls
  // from the instrument's current values, and shows oscillator page 1. Always true.
  bool open(void* parent) override;
  // UI thread. Deletes the frame with the page it shows, and the hidden pages.
  void close() override;
  // UI thread. The host's scale factor (effVendorSpecific 'PreS'); a factor that is no number
  // between 0.5 and 4 is refused. It decides the density unless OMBREXA_UI_SCALE or the user's
  // remembered choice does.
  bool setHostScale(float factor) override;

  // The screen density (gui/scale.h's density number) the editor draws at, chosen when it is
  // built (pickDensity) and changed by the host's factor or the size menu. getRect answers the
  // window's rectangle at it: 976 x 685 times its scale, in device pixels.
  std::int32_t getDensity() const { return density; }
  double getScale() const { return kUiScales[static_cast<std::size_t>(density)]; }
  // UI thread. Draws at another density from now on: an open window is rebuilt at the new size
  // on the page it showed, and the host is asked to resize its window. An index outside the
  // offered densities changes nothing.
  void setDensity(std::int32_t newDensity);
  // UI thread: what the size menu does. Remembers the choice for the user and applies it at
  // the next idle (the menu's own event is still running when it is chosen).
  void chooseDensity(std::int32_t newDensity);
  // The size menu, made by the first right-click on the panel's background of an open window;
  // null before and after the window is closed.
  COptionMenu* getSizeMenu() const { return sizeMenu.get(); }
  // UI thread. Opens the size menu at a logical point of the window, as a right-click on the
  // panel's background does.
  void openSizeMenu(CPoint where);
  // Any thread, the audio thread too: a parameter changed. Only marks the index (no lock, no
  // allocation, no GUI call); the controls follow in the next idle, on the UI thread.
  void setParameter(VstInt32 index, float value) override;
  // UI thread: the user changed a control. Sends its parameter or runs its command.
  void valueChanged(CControl* control) override;

  bool getControlsReady() const { return controlsReady; }
  std::int32_t getCurrentPage() const { return currentPage; }
  std::int32_t getLastOscPage() const { return lastOscPage; }
  // A page while the window is open, null otherwise.
  CViewContainer* getPage(std::int32_t page) const;
  // The decoded image of this id; an empty bitmap for an id not among the 27 or not decoded.
  const CBitmap& getImage(std::int32_t id) const;
  // The page switches of a page while the window is open, null where the page has none.
  COnOffButton* getSetupSwitch(std::int32_t page) const;
  COnOffButton* getPageSelect(std::int32_t page) const;

  // UI thread, window open: the controls the update path and the commands reach. Null when the
  // window is closed or the page has no such control. A tag shared by a knob and a wave display
  // (22, 26, 70, 74) finds the knob; wave displays have their own accessor.
  CControl* findControl(std::int32_t page, std::int32_t tag) const;
  CMovieBitmap* getWaveDisplay(std::int32_t half, bool subOscillator) const;
  // The read-out of half 0 or 1; the version label of the setup page with half 2.
  CTextLabel* getReadOut(std::int32_t half, layout::ReadOut which) const;
  COptionMenu* getMixMenu() const { return mixMenu; }
  COnOffButton* getDriftSwitch() const { return driftSwitch; }

  // UI thread. The indices marked since the last call; marks arriving meanwhile are kept.
  std::bitset<kParamCount> takeChangedParameters();
  // UI thread: what idle does between the window's events and the redraw. Runs the update path
  // for every index marked since the last call; nothing is set (or redrawn) when none was.
  void updateChangedParameters();
  // UI thread, in idle: tells the host of what randomizations completed since the last call
  // changed (the render call carries them out).
  void reportRandomized();

 protected:
  void idleUpdate() override {
    unpackShownBackground();
    applyPendingDensity();
    updateChangedParameters();
    reportRandomized();
  }

 private:
  // The references of one oscillator page (page number = half).
  struct HalfPanel {
    std::array<CControl*, kHalfParamCount> item{};  // the knob, slider or switch of item k
    std::array<COptionMenu*, kStepCount> stepMenu{};
    COptionMenu* presetMenu = nullptr;
    CMovieBitmap* modWave = nullptr;
    CMovieBitmap* subWave = nullptr;
    std::array<CTextLabel*, static_cast<std::size_t>(layout::ReadOut::version) + 1> readOut{};
  };

  // The size menu's choices; apart from the panel's controls and their commands.
  class SizeMenuListener : public CControlListener {
   public:
    explicit SizeMenuListener(KolvaneEditor& owner) : editor(owner) {}
    void valueChanged(CControl* control) override;

   private:
    KolvaneEditor& editor;
  };

  // The density from the strongest source that has one: OMBREXA_UI_SCALE, the user's
  // remembered choice, the host's scale factor, the screen; else 100 %.
  std::int32_t pickDensity(void* parent) const;
  void applyPendingDensity();
  // Starts decoding the images of the current density, unless they are held or on their way.
  void prefetchImages();
  // The images of the current density into denseImages (none at 100 %), waiting for the
  // prefetch when it is of this density.
  void takeDenseImages();
  // The window's rectangle at the current density.
  void updateRect();
  // Once the first paint of a window that started from its set's first page image is shown:
  // the first page's background, which that paint did not need, unpacked on a thread of its
  // own, so that the first redraw of a part of the page finds it made.
  void unpackShownBackground();
  void createControl(const layout::Placement& placed);
  CTextLabel* createReadOut(const layout::Control& control, const layout::Placement& placed);
  COptionMenu* createMenu(const layout::Control& control);
  // The page-switch commands (tags 501 and 500).
  void selectOscPage();
  void toggleSetupPage();
  // Takes the shown page out of the frame (kept, with its controls) and shows another.
  void showPage(std::int32_t page);

  // The update path for one parameter: its controls and the read-outs that depend on it.
  void updateParameter(std::int32_t index);
  // The read-out `which` of half h after a change of its item k.
  void rewrite(std::int32_t h, layout::ReadOut which, std::int32_t k);
  void writeFrequency(std::int32_t half);
  void writePatternSpeed(std::int32_t half);
  void writeModSpeed(std::int32_t half);
  void writeSubRate(std::int32_t half);
  void writeFilterRate(std::int32_t half);
  void writePercent(std::int32_t half, layout::ReadOut which, std::int32_t k);
  void writeIndicator(std::int32_t half, layout::ReadOut which, std::int32_t k);
  void setText(std::int32_t half, layout::ReadOut which, const char* text);
  float parameter(std::int32_t half, std::int32_t k);

  // The commands tell the host of the parameters they changed, each as one edit of its own
  // (begin edit, the value, end edit), once the command has applied them. A command's values
  // go through send; beginCommand and endCommand enclose it and may nest (the copy's question
  // may be answered inside the click that asked it).
  void beginCommand();
  void send(std::int32_t index, float value);
  void endCommand();
  // Begin edit, the value the instrument holds, end edit. A value that is not finite is no
  // sound to record and is not sent.
  void tellHost(std::int32_t index);

  // The commands.
  void requestCopy(std::int32_t fromHalf);
  void copyHalf(std::int32_t fromHalf);
  void stepArrow(std::int32_t tag);
  void presetArrow(std::int32_t tag);
  void randomSteps(std::int32_t half);
  void choosePreset(std::int32_t half, std::int32_t item);
  void reapplySteps(std::int32_t patternIndex);

  EditorConnection& instrument;
  bool controlsReady = false;
  std::int32_t currentPage = 0;
  std::int32_t lastOscPage = 0;
  // The random-steps command's own generator, apart from the instrument's.
  Random random;

  // Shared with every other editor alive in the process; never null. images are the 100 % set
  // (the window's logical size comes from it). denseImages are the set of a denser size, held
  // from when it is first needed until the size changes; a decoding that takes a tenth of a
  // second runs on a thread of its own from construction (prefetch), so that opening the
  // window only waits for what is not done yet.
  std::shared_ptr<const EditorImages> images;
  std::shared_ptr<const EditorImages> denseImages;
  std::future<std::shared_ptr<const EditorImages>> prefetch;
  std::int32_t prefetchDensity = 0;
  // Set from an open whose frame adopted the first page image until the thread is started;
  // the thread is joined when the window closes.
  bool backgroundToUnpack = false;
  std::future<void> backgroundUnpack;
  std::int32_t density = 0;
  std::optional<std::int32_t> hostDensity;
  std::optional<std::int32_t> pendingDensity;
  SizeMenuListener sizeListener{*this};
  std::unique_ptr<COptionMenu> sizeMenu;
  // Index = page number. The frame owns the page it shows; hiddenPages owns the others.
  std::array<CViewContainer*, kPageCount> pages{};
  std::array<std::unique_ptr<CView>, kPageCount> hiddenPages;
  std::array<COnOffButton*, kPageCount> setupSwitch{};
  std::array<COnOffButton*, 2> pageSelect{};
  std::array<HalfPanel, 2> halves{};
  // levelKnob[half][page]: each half's level knob sits on both oscillator pages.
  std::array<std::array<CAnimKnob*, 2>, 2> levelKnob{};
  COptionMenu* mixMenu = nullptr;
  COnOffButton* driftSwitch = nullptr;
  CTextLabel* versionLabel = nullptr;

  // The command being run: how deep the nesting is, every parameter's value before it, and the
  // indices its sends may have changed.
  std::int32_t commandDepth = 0;
  std::array<float, kParamCount> commandFrom{};
  std::bitset<kParamCount> commandSent;

  // One bit per parameter, set by setParameter on any thread and taken by idle.
  static constexpr std::size_t kChangeWords = (kParamCount + 31) / 32;
  std::array<std::atomic<std::uint32_t>, kChangeWords> changed{};
};

}  // namespace ombrexa
