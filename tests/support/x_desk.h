// A private X server with one mapped top-level window standing for the host's: what the tests
// and benchmarks of real windows open the frame or the editor in. DISPLAY names the server from
// open() to close(). Include after GoogleTest and the GUI kit's headers: Xlib's macros (None,
// Bool, Status) would rewrite them.
#pragma once

#include <cstdlib>
#include <string>

#include "tests/gui/xvfb_server.h"

#include <X11/Xlib.h>

namespace ombrexa::testing {

class XDesk {
 public:
  XDesk() = default;
  ~XDesk() { close(); }
  XDesk(const XDesk&) = delete;
  XDesk& operator=(const XDesk&) = delete;

  // Starts the server (with a screen of XvfbServer's default size, or `screen`: "WxHxDEPTH"),
  // connects to it and maps a window of the given size; false (with the reason) when any of
  // that fails.
  bool open(unsigned width, unsigned height, std::string& error, const char* screen = nullptr) {
    if (!(screen != nullptr ? server.start(error, screen) : server.start(error))) return false;
    setenv("DISPLAY", server.getDisplay().c_str(), 1);
    display = XOpenDisplay(nullptr);
    if (display == nullptr) {
      error = "no connection to Xvfb";
      return false;
    }
    window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, width, height, 0, 0, 0);
    XMapWindow(display, window);
    XSync(display, False);
    return true;
  }

  // Drops the connection (and with it the window) and DISPLAY; the server runs until the object
  // goes.
  void close() {
    if (display != nullptr) XCloseDisplay(display);
    display = nullptr;
    window = 0;
    unsetenv("DISPLAY");
  }

  Display* getDisplay() const { return display; }
  Window getWindow() const { return window; }
  // The window as a plug-in's editor takes its parent.
  void* windowHandle() const { return reinterpret_cast<void*>(window); }

 private:
  XvfbServer server;
  Display* display = nullptr;
  Window window = 0;
};

// How many child windows `window` has (a host window holds the editor's while it is open); 0
// when the server cannot say.
inline unsigned childWindowCount(Display* display, Window window) {
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) return 0;
  if (children != nullptr) XFree(children);
  return count;
}

}  // namespace ombrexa::testing
