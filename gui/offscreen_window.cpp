/*
 * Provides a window with no system behind it: polling delivers no events and presenting shows
 * nothing, while the factory hands it out as a PlatformWindow.
 */
#include "gui/platform_window.h"

namespace ombrexa {

namespace {

class OffscreenWindow final : public PlatformWindow {
 public:
  void pollEvents(CFrame& /*frame*/) override {}
  void present(cairo_surface_t* /*image*/, std::span<const CRect> /*areas*/) override {}
  bool isOffscreen() const override { return true; }
};

}  // namespace

std::unique_ptr<PlatformWindow> createOffscreenWindow() {
  return std::make_unique<OffscreenWindow>();
}

}  // namespace ombrexa
