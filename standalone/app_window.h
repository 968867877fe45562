// The application's window: a strip with the program menu (the 129 programs by number and
// name, previous and next), the own transport and the computer keyboard's key map, above the
// instrument's editor (KolvaneEditor over a CoreConnection). The computer keyboard plays notes
// in it. Everything here runs on the UI thread.
#pragma once

#include <X11/Xlib.h>

#include <array>
#include <memory>
#include <string>

#include "core/core_connection.h"
#include "gui/control.h"
#include "standalone/player.h"

namespace ombrexa {
class CFrame;
class COptionMenu;
class CTextLabel;
class KolvaneEditor;
}  // namespace ombrexa

namespace ombrexa::standalone {

// The strip's layout in logical pixels (times the editor's scale on the screen).
struct StripLayout {
  static constexpr std::int32_t kHeight = 48;
  static constexpr CRect kPrevious{4, 4, 30, 24};
  static constexpr CRect kNext{34, 4, 60, 24};
  static constexpr CRect kProgram{64, 4, 364, 24};
  static constexpr CRect kPlay{372, 4, 432, 24};
  static constexpr CRect kTempoDown{440, 4, 460, 24};
  static constexpr CRect kTempo{462, 4, 542, 24};
  static constexpr CRect kTempoUp{544, 4, 564, 24};
  static constexpr CRect kKeyMap{4, 27, 972, 45};
};

// The strip's program menu: every program by number and name ("012  BAS Bell Sub"), the
// current one checked, in columns of 33. Tests lay out its open list with the same call.
COptionMenu* makeProgramMenu(CControlListener* listener, std::int32_t tag);

class AppWindow final : private CControlListener, private ValueObserver {
 public:
  static constexpr const char* kTitle = "Ombrexa I";

  explicit AppWindow(Player& owner);
  ~AppWindow() override;
  AppWindow(const AppWindow&) = delete;
  AppWindow& operator=(const AppWindow&) = delete;

  // Opens the display, the window, the strip and the editor on `page` (0..2). False with a
  // one-line reason when there is no display.
  bool open(int page, std::string& error);
  // One turn of the window's loop: its events (keys play notes), the program a MIDI input
  // asked for, the idles. False once the user closed the window.
  bool turn();
  // The editor's page, for the saved state.
  int page() const;

 private:
  void valueChanged(CControl* control) override;
  void observeValue(std::int32_t index, float value) override;
  void buildStrip();
  void showProgram();
  void showTransport();
  void selectProgram(int program);
  void handleKey(XKeyEvent& event, bool press);
  void placeWindows();

  Player& player;
  CoreConnection connection;
  std::unique_ptr<KolvaneEditor> editor;
  std::unique_ptr<CFrame> strip;
  COptionMenu* programMenu = nullptr;
  CTextLabel* playLabel = nullptr;
  CTextLabel* tempoLabel = nullptr;
  Display* display = nullptr;
  Window top = 0;
  Window stripHost = 0;   // the strip's frame, as large as the window so its menu list fits
  Window editorHost = 0;  // the editor's parent, below the strip's row
  Atom deleteMessage = 0;
  double scale = 1.0;
  int editorWidth = 0;
  int editorHeight = 0;
  int shownProgram = -1;
  bool shownPlaying = false;
  double shownTempo = 0.0;
  bool stripRaised = false;
  int octave = 5;
  std::array<bool, 128> held{};
};

}  // namespace ombrexa::standalone
