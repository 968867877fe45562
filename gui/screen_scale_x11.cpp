// The density of the X screen: GDK_SCALE when the desktop sets it (an integer factor for all
// toolkits), else the Xft.dpi of the resource database that desktops publish on the root
// window. Asked once per editor before its first window, on a short connection of its own.
#if !defined(_WIN32)

#include <X11/Xlib.h>

#include <cstdlib>

#include "gui/scale.h"

namespace ombrexa {

std::optional<std::int32_t> screenUiScale(void* /*parent*/) {
  if (const char* gdk = std::getenv("GDK_SCALE")) {
    if (std::optional<std::int32_t> scale = parseUiScale(gdk)) return scale;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return std::nullopt;
  std::optional<std::int32_t> scale;
  if (const char* resources = XResourceManagerString(display)) {
    scale = uiScaleOfXResources(resources);
  }
  XCloseDisplay(display);
  return scale;
}

}  // namespace ombrexa

#endif
