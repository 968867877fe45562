/*
 * Runs the instrument's editor in an X11 window of its own, below a strip with program, play and
 * tempo controls. open creates the windows and both views, and turn must then be called again and
 * again, since it reads the events, takes over program requests and lets the views work. Clicks
 * and keys end in the player or in selectProgram. The show methods compare the current state with
 * what was last shown, so they can be called freely.
 */
#include "standalone/app_window.h"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "core/factory_bank.h"
#include "editor/kolvane_editor.h"
#include "gui/frame.h"
#include "gui/option_menu.h"
#include "gui/text_label.h"
#include "standalone/computer_keys.h"

namespace ombrexa::standalone {

namespace {

enum StripTag : std::int32_t {
  kTagPrevious = 1,
  kTagNext,
  kTagProgram,
  kTagPlay,
  kTagTempoDown,
  kTagTempoUp,
};

constexpr CColor kStripBack{28, 30, 34, 255};
constexpr CColor kButtonBack{58, 62, 70, 255};
constexpr CColor kStripText{220, 222, 226, 255};
constexpr CFontDesc kStripFont{"Arial", 12};

// A label that reports a click to its listener.
class StripButton final : public CTextLabel {
 public:
  StripButton(const CRect& rect, std::string_view caption, CControlListener* owner,
              std::int32_t tag)
      : CTextLabel(rect, owner, tag, nullptr), listener(owner) {
    setText(caption);
  }
  bool onMouseDown(const CMouseEvent& /*event*/) override {
    // The report goes out on the press itself. The button has no value to read, so the listener
    // tells it by its tag.
    listener->valueChanged(this);
    return true;
  }

 private:
  CControlListener* listener;
};

// Returns the label in its own type, so the result can be kept as a menu or button. The frame
// takes the fill colour and therefore does not show.
template <typename Label>
Label* styled(Label* label, CColor back) {
  label->setFont(kStripFont);
  label->setFontColor(kStripText);
  label->setBackColor(back);
  label->setFrameColor(back);
  return label;
}

std::string programEntry(int program) {
  char text[48];
  const char* name = InstrumentCore::getFactoryProgramName(program);
  // Program 7 becomes "007", two spaces and its name; a longer text than the buffer holds is cut.
  std::snprintf(text, sizeof text, "%03d  %s", program, name != nullptr ? name : "");
  return text;
}

std::int32_t device(std::int32_t logical, double scale) {
  return static_cast<std::int32_t>(logical * scale + 0.5);
}

}  // namespace

COptionMenu* makeProgramMenu(CControlListener* listener, std::int32_t tag) {
  auto* menu = styled(new COptionMenu(StripLayout::kProgram, listener, tag), kButtonBack);
  // Entries go in by program number, so that a menu index can be used as the program without
  // translation.
  for (int program = 0; program < kProgramCount; ++program) menu->addEntry(programEntry(program));
  menu->setCheckStyle(true);
  menu->setNbItemsPerColumn(33);
  return menu;
}

AppWindow::AppWindow(Player& owner) : player(owner), connection(owner.instrument()) {}

AppWindow::~AppWindow() {
  // The observer goes first, so that the player no longer reports to a window being taken down.
  // The editor and the strip follow while the X windows they were opened in still exist;
  // destroying the top window then removes its children too.
  player.setObserver(nullptr);
  if (editor != nullptr) editor->close();
  editor.reset();
  strip.reset();
  if (display != nullptr) {
    XDestroyWindow(display, top);
    XCloseDisplay(display);
  }
}

// Returns false, with the reason in error, only when there is no display. The editor is created
// before any window because its size and scale determine theirs.
bool AppWindow::open(int page, std::string& error) {
  display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    error = "cannot open the X display (is DISPLAY set?); --no-gui runs without a window";
    return false;
  }
  editor = std::make_unique<KolvaneEditor>(connection);
  ERect* rect = nullptr;
  editor->getRect(&rect);
  editorWidth = rect != nullptr ? rect->right - rect->left : KolvaneEditor::kDefaultWidth;
  editorHeight = rect != nullptr ? rect->bottom - rect->top : KolvaneEditor::kDefaultHeight;
  scale = editor->getScale();
  const int stripHeight = device(StripLayout::kHeight, scale);

  const int screen = DefaultScreen(display);
  top = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0,
                            static_cast<unsigned>(editorWidth),
                            static_cast<unsigned>(editorHeight + stripHeight), 0,
                            BlackPixel(display, screen), BlackPixel(display, screen));
  XStoreName(display, top, kTitle);
  // Without memory for the hint the window merely lacks its class. The casts are needed as the
  // Xlib structure holds plain char pointers, and XFree releases the structure, not the literals.
  XClassHint* classHint = XAllocClassHint();
  if (classHint != nullptr) {
    classHint->res_name = const_cast<char*>("ombrexa");
    classHint->res_class = const_cast<char*>("Ombrexa");
    XSetClassHint(display, top, classHint);
    XFree(classHint);
  }
  // With this protocol set, the window manager asks for closing by a message, which turn
  // recognises, instead of cutting the connection.
  deleteMessage = XInternAtom(display, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(display, top, &deleteMessage, 1);
  const long keys = KeyPressMask | KeyReleaseMask;
  XSelectInput(display, top, keys | StructureNotifyMask | FocusChangeMask);
  // The strip's window spans the whole area, not just the strip, so that the program list has room
  // to open. The editor's window is created after it and so lies above it.
  stripHost = XCreateSimpleWindow(display, top, 0, 0, static_cast<unsigned>(editorWidth),
                                  static_cast<unsigned>(editorHeight + stripHeight), 0, 0, 0);
  editorHost = XCreateSimpleWindow(display, top, 0, stripHeight, static_cast<unsigned>(editorWidth),
                                   static_cast<unsigned>(editorHeight), 0, 0, 0);
  // When a child window has the focus, its key events are not passed on to the top window, so both
  // children ask for them as well.
  XSelectInput(display, stripHost, keys);
  XSelectInput(display, editorHost, keys);
  // A held key would otherwise repeat as release and press pairs, and notes would stutter.
  XkbSetDetectableAutoRepeat(display, True, nullptr);
  XMapWindow(display, stripHost);
  XMapWindow(display, editorHost);
  XMapWindow(display, top);
  // The server must have created the windows before their ids are handed on, since a view using
  // another connection could otherwise name a window that does not exist yet.
  XSync(display, False);

  buildStrip();
  editor->open(reinterpret_cast<void*>(editorHost));
  // The page the last run showed: the editor's own page commands take it there.
  if (page == 1) {
    if (COnOffButton* select = editor->getPageSelect(0)) editor->valueChanged(select);
  } else if (page == 2) {
    if (COnOffButton* setup = editor->getSetupSwitch(0)) editor->valueChanged(setup);
  }
  player.setObserver(this);
  showProgram();
  showTransport();
  XSetInputFocus(display, top, RevertToParent, CurrentTime);
  XSync(display, False);
  return true;
}

// Builds the strip for the current size and scale, both of which must be set before. programMenu,
// playLabel and tempoLabel point into this frame and are valid only as long as it is.
void AppWindow::buildStrip() {
  // The frame's rectangle is in logical pixels.
  const CRect all{0, 0, static_cast<std::int32_t>(editorWidth / scale + 0.5),
                  static_cast<std::int32_t>(editorHeight / scale + 0.5) + StripLayout::kHeight};
  strip = std::make_unique<CFrame>(all, reinterpret_cast<void*>(stripHost), nullptr, scale);
  auto* back = new CTextLabel(all);
  styled(back, kStripBack);
  // Added first, so that the controls are drawn over it.
  strip->addView(back);
  strip->addView(
      styled(new StripButton(StripLayout::kPrevious, "<", this, kTagPrevious), kButtonBack));
  strip->addView(styled(new StripButton(StripLayout::kNext, ">", this, kTagNext), kButtonBack));
  programMenu = styled(new COptionMenu(StripLayout::kProgram, this, kTagProgram), kButtonBack);
  for (int program = 0; program < kProgramCount; ++program)
    programMenu->addEntry(programEntry(program));
  programMenu->setCheckStyle(true);
  programMenu->setNbItemsPerColumn(33);
  strip->addView(programMenu);
  playLabel = styled(new StripButton(StripLayout::kPlay, "play", this, kTagPlay), kButtonBack);
  strip->addView(playLabel);
  strip->addView(
      styled(new StripButton(StripLayout::kTempoDown, "-", this, kTagTempoDown), kButtonBack));
  tempoLabel = styled(new CTextLabel(StripLayout::kTempo), kStripBack);
  strip->addView(tempoLabel);
  strip->addView(
      styled(new StripButton(StripLayout::kTempoUp, "+", this, kTagTempoUp), kButtonBack));
  auto* keyMap = styled(new CTextLabel(StripLayout::kKeyMap, kKeyMapText), kStripBack);
  keyMap->setHoriAlign(CHoriTxtAlign::kLeftText);
  strip->addView(keyMap);
}

int AppWindow::page() const { return editor != nullptr ? editor->getCurrentPage() : 0; }

void AppWindow::observeValue(std::int32_t index, float value) {
  if (editor != nullptr) editor->setParameter(index, value);
}

void AppWindow::selectProgram(int program) {
  // Wraps at both ends. Since % keeps the sign, program -1 first gives -1, and adding the count
  // turns it into the last program; the count itself gives 0.
  connection.selectProgram(((program % kProgramCount) + kProgramCount) % kProgramCount);
  showProgram();
  std::printf("program %d \"%s\"\n", connection.currentProgram(),
              player.instrument().getProgramName());
  // Makes the line appear at once even when the output is a pipe or a file.
  std::fflush(stdout);
}

void AppWindow::valueChanged(CControl* control) {
  const int current = connection.currentProgram();
  switch (control->getTag()) {
    case kTagPrevious: selectProgram(current - 1); break;
    case kTagNext: selectProgram(current + 1); break;
    case kTagProgram: selectProgram(programMenu->getCurrentIndex()); break;
    case kTagPlay: player.setPlaying(!player.isPlaying()); break;
    case kTagTempoDown: player.setTempo(player.getTempo() - 1.0); break;
    case kTagTempoUp: player.setTempo(player.getTempo() + 1.0); break;
    default: break;
  }
  showTransport();
}

void AppWindow::showProgram() {
  const int program = connection.currentProgram();
  // Also reached on each turn, so a program changed elsewhere shows up in the menu, while an
  // unchanged one costs no redraw.
  if (program == shownProgram || programMenu == nullptr) return;
  shownProgram = program;
  programMenu->setCurrent(program);
  programMenu->setDirty();
}

void AppWindow::showTransport() {
  if (playLabel == nullptr) return;
  if (player.isPlaying() != shownPlaying || shownTempo != player.getTempo()) {
    shownPlaying = player.isPlaying();
    shownTempo = player.getTempo();
    playLabel->setText(shownPlaying ? "stop" : "play");
    char text[32];
    std::snprintf(text, sizeof text, "%.1f bpm", shownTempo);
    tempoLabel->setText(text);
  }
}

void AppWindow::handleKey(XKeyEvent& event, bool press) {
  char text[8] = {};
  KeySym symbol = NoSymbol;
  // XLookupString does not end the text with a zero; the cleared buffer and the byte held back do.
  // A key without a character leaves text[0] zero.
  XLookupString(&event, text, sizeof text - 1, &symbol, nullptr);
  if (press) {
    if (symbol == XK_Left || symbol == XK_Right) {
      selectProgram(connection.currentProgram() + (symbol == XK_Left ? -1 : 1));
      return;
    }
    if (symbol == XK_space) {
      player.setPlaying(!player.isPlaying());
      showTransport();
      return;
    }
    if (text[0] == 'z' || text[0] == 'x') {
      octave = text[0] == 'z' ? std::max(octave - 1, 0) : std::min(octave + 1, 9);
      return;
    }
  }
  const int note = noteForKey(text[0], octave);
  if (note < 0) return;
  auto& down = held[static_cast<std::size_t>(note)];
  // A held key repeats as presses without releases, and those stop here, so one press gives one
  // note-on. A release for a note not marked as held sends nothing.
  if (press == down) return;
  down = press;
  player.queueMessage({static_cast<std::uint8_t>(press ? 0x90 : 0x80),
                       static_cast<std::uint8_t>(note), static_cast<std::uint8_t>(press ? 100 : 0),
                       0});
}

// Follows a size change of the editor; when the size is unchanged, it returns before touching a
// window.
void AppWindow::placeWindows() {
  ERect* rect = nullptr;
  editor->getRect(&rect);
  if (rect == nullptr) return;
  const int width = rect->right - rect->left;
  const int height = rect->bottom - rect->top;
  if (width == editorWidth && height == editorHeight) return;
  // The editor changed its density (its size menu): the strip is rebuilt at the new scale.
  editorWidth = width;
  editorHeight = height;
  scale = editor->getScale();
  const int stripHeight = device(StripLayout::kHeight, scale);
  XResizeWindow(display, top, static_cast<unsigned>(width),
                static_cast<unsigned>(height + stripHeight));
  XResizeWindow(display, stripHost, static_cast<unsigned>(width),
                static_cast<unsigned>(height + stripHeight));
  XMoveResizeWindow(display, editorHost, 0, stripHeight, static_cast<unsigned>(width),
                    static_cast<unsigned>(height));
  // The old frame takes its views with it, so the pointers into it are cleared before buildStrip
  // sets new ones.
  strip.reset();
  programMenu = nullptr;
  playLabel = nullptr;
  tempoLabel = nullptr;
  buildStrip();
  // Neither value matches a real state, so the new menu and labels are filled in even though
  // program and tempo have not changed.
  shownProgram = -1;
  shownTempo = 0.0;
  showProgram();
  showTransport();
}

// One pass of the window's work, without waiting for events. A close request makes it return
// false, but the rest of the pass still runs.
bool AppWindow::turn() {
  bool open = true;
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == ClientMessage &&
        static_cast<Atom>(event.xclient.data.l[0]) == deleteMessage) {
      open = false;
    } else if (event.type == KeyPress || event.type == KeyRelease) {
      handleKey(event.xkey, event.type == KeyPress);
    }
  }
  const int asked = player.takeProgramRequest();
  // Requests outside the bank are dropped here, because selectProgram would wrap them round to
  // some other program.
  if (asked >= 0 && asked < kProgramCount) selectProgram(asked);
  showProgram();
  showTransport();
  // The editor works first, so that a size change it makes is followed in the same pass. The strip
  // comes after placeWindows, which may have replaced it.
  editor->idle();
  placeWindows();
  strip->idle();
  // The program list opens in the strip's frame, which lies under the editor: it comes to the
  // front while the list is open.
  const bool listOpen = strip->getModalView() != nullptr;
  // The windows are restacked only when the list opens or closes, not on each pass.
  if (listOpen != stripRaised) {
    stripRaised = listOpen;
    if (listOpen) {
      XRaiseWindow(display, stripHost);
    } else {
      XRaiseWindow(display, editorHost);
    }
    // Nothing later in this pass sends the request, so without the flush the new order would wait
    // for the next one.
    XFlush(display);
  }
  return open;
}

}  // namespace ombrexa::standalone
