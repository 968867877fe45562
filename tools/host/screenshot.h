// A PNG of what a window shows, for tests under a virtual X server.
#pragma once

#include <X11/Xlib.h>

#include <string>

namespace ombrexa::host {

// UI thread. Writes the window's pixels (children included) as an 8-bit RGB PNG; false with a
// message in error.
bool writeScreenshot(Display* display, Window window, int width, int height,
                     const std::string& file, std::string& error);

}  // namespace ombrexa::host
