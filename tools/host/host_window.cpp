/*
 * Owns an X11 connection and one fixed-size top-level window, and turns key events into notes.
 * open must succeed before the window is used; after that the owner calls handleEvents repeatedly,
 * which empties the event queue and reports whether to go on. The current octave and the table of
 * held notes carry over from one call to the next. close, which the destructor also runs, gives up
 * the window and then the connection.
 */
#include "tools/host/host_window.h"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "standalone/computer_keys.h"

namespace ombrexa::host {

// The qualified name reaches the function of the outer namespace; unqualified, this one would call
// itself.
int noteForKey(char key, int octave) { return ombrexa::noteForKey(key, octave); }

HostWindow::~HostWindow() { close(); }

bool HostWindow::open(int w, int h, const std::string& title, std::string& error) {
  display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    error = "cannot open the X display (is DISPLAY set?)";
    return false;
  }
  width = w;
  height = h;
  const int screen = DefaultScreen(display);
  window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, static_cast<unsigned>(w),
                               static_cast<unsigned>(h), 0, BlackPixel(display, screen),
                               BlackPixel(display, screen));
  XStoreName(display, window, title.c_str());
  // A window of fixed size: the editor has one size.
  XSizeHints* hints = XAllocSizeHints();
  if (hints != nullptr) {
    hints->flags = PMinSize | PMaxSize;
    hints->min_width = hints->max_width = w;
    hints->min_height = hints->max_height = h;
    XSetWMNormalHints(display, window, hints);
    XFree(hints);
  }
  // With this protocol set, the window manager sends a ClientMessage when the user closes the
  // window, and handleEvents answers it by returning false. Otherwise it would typically cut the
  // whole X connection.
  deleteMessage = XInternAtom(display, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(display, window, &deleteMessage, 1);
  // StructureNotifyMask has to be selected before XMapWindow, or the MapNotify awaited below would
  // not be delivered.
  XSelectInput(display, window, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
  // Without this a held key repeats as release/press pairs, and notes would stutter.
  XkbSetDetectableAutoRepeat(display, True, nullptr);
  XMapWindow(display, window);

  // Wait (a bounded time) until the window is mapped, so the editor opens in a visible parent.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    XEvent event;
    if (XCheckTypedWindowEvent(display, window, MapNotify, &event)) break;
    if (std::chrono::steady_clock::now() > deadline) {
      error = "the window was never mapped";
      // The display and window stay open here; close or the destructor releases them.
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  XSync(display, False);
  return true;
}

void HostWindow::resize(int newWidth, int newHeight) {
  if (display == nullptr || newWidth <= 0 || newHeight <= 0) return;
  width = newWidth;
  height = newHeight;
  XResizeWindow(display, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
  XFlush(display);
}

void HostWindow::close() {
  // A null display marks the closed state, so closing twice, or without a successful open, does
  // nothing.
  if (display == nullptr) return;
  if (window != 0) XDestroyWindow(display, window);
  window = 0;
  XCloseDisplay(display);
  display = nullptr;
}

bool HostWindow::handleEvents(const std::function<void(int, int)>& playNote) {
  bool open = true;
  while (display != nullptr && XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == ClientMessage &&
        static_cast<Atom>(event.xclient.data.l[0]) == deleteMessage) {
      open = false;
      continue;
    }
    if (event.type != KeyPress && event.type != KeyRelease) continue;
    char text[8] = {};
    KeySym symbol = NoSymbol;
    // One byte less than the buffer is offered, so text stays zero-terminated. A key without a
    // character leaves text[0] at zero.
    XLookupString(&event.xkey, text, sizeof text - 1, &symbol, nullptr);
    const bool press = event.type == KeyPress;
    if (press && symbol == XK_Escape) {
      open = false;
      continue;
    }
    if (press && (text[0] == 'z' || text[0] == 'x')) {
      // The octave stays within 0 to 9: z at 0 and x at 9 change nothing.
      octave = text[0] == 'z' ? std::max(octave - 1, 0) : std::min(octave + 1, 9);
      continue;
    }
    const int note = noteForKey(text[0], octave);
    if (note < 0) continue;
    // A key held down keeps sending presses without releases, so held lets only the first one
    // start the note.
    if (press && !held[note]) {
      held[note] = true;
      playNote(note, 100);
    } else if (!press && held[note]) {
      held[note] = false;
      playNote(note, 0);
    }
  }
  return open;
}

}  // namespace ombrexa::host
