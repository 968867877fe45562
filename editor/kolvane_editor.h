// The instrument's editor: a window of three pages (oscillator half 1, half 2, setup), each a
// full-size container with its background and controls. The images are decoded once, when the
// editor is built; the pages and controls exist only while the window is open.
#pragma once

#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <memory>

#include "gui/aeff_gui_editor.h"
#include "gui/bitmap.h"
#include "gui/control.h"
#include "gui/on_off_button.h"
#include "gui/view.h"
#include "shell/kolvane.h"
#include "shell/parameters.h"

namespace ombrexa {

class KolvaneEditor : public AEffGUIEditor, public CControlListener {
 public:
  static constexpr std::int32_t kPageCount = 3;
  static constexpr std::int32_t kImageCount = 27;
  // The window's size when image 200 cannot be read.
  static constexpr std::int32_t kDefaultWidth = 976;
  static constexpr std::int32_t kDefaultHeight = 685;

  // UI thread, at the end of the instrument's construction. Attaches itself to the instrument.
  explicit KolvaneEditor(Kolvane& instrument);
  // UI thread. Closes a window the host left open; the images go with the editor.
  ~KolvaneEditor() override;

  // UI thread. Builds the frame in the parent window, the three pages and their controls, and
  // shows oscillator page 1. Always true.
  bool open(void* parent) override;
  // UI thread. Deletes the frame with the page it shows, and the hidden pages.
  void close() override;
  // Any thread, the audio thread too: a parameter changed. Only marks the index (no lock, no
  // allocation, no GUI call); the controls follow in the next idle, on the UI thread.
  void setParameter(VstInt32 index, float value) override;
  // UI thread: the user changed a control.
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

  // UI thread. The indices marked since the last call; marks arriving meanwhile are kept.
  std::bitset<kParamCount> takeChangedParameters();

 protected:
  // UI thread, in idle: the controls follow the parameters marked since the last idle.
  void idleUpdate() override;

 private:
  void createPageSwitches();
  // The page-switch commands (tags 501 and 500).
  void selectOscPage();
  void toggleSetupPage();
  // Takes the shown page out of the frame (kept, with its controls) and shows another.
  void showPage(std::int32_t page);
  // The update path for one parameter.
  void updateParameter(std::int32_t index);

  Kolvane& instrument;
  bool controlsReady = false;
  std::int32_t currentPage = 0;
  std::int32_t lastOscPage = 0;

  // In decode order; the first three are the page backgrounds.
  std::array<CBitmap, kImageCount> images;
  // Index = page number. The frame owns the page it shows; hiddenPages owns the others.
  std::array<CViewContainer*, kPageCount> pages{};
  std::array<std::unique_ptr<CView>, kPageCount> hiddenPages;
  std::array<COnOffButton*, kPageCount> setupSwitch{};
  std::array<COnOffButton*, 2> pageSelect{};

  // One bit per parameter, set by setParameter on any thread and taken by idle.
  static constexpr std::size_t kChangeWords = (kParamCount + 31) / 32;
  std::array<std::atomic<std::uint32_t>, kChangeWords> changed{};
};

// Installs the factory through which every instrument built afterwards gets a KolvaneEditor.
void installKolvaneEditor();

}  // namespace ombrexa
