// Where a frame's image is shown and where its input comes from. The frame always draws into
// its own image; a window shows parts of that image and turns its system's events into the
// frame's mouse and key calls. Each system has its own kind; the offscreen one shows nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "gui/geometry.h"

typedef struct _cairo_surface cairo_surface_t;

namespace ombrexa {

class CFrame;

class PlatformWindow {
 public:
  virtual ~PlatformWindow() = default;
  // UI thread. Hands every pending event to the frame; never waits for one.
  virtual void pollEvents(CFrame& frame) = 0;
  // UI thread. Shows these areas of the frame's image.
  virtual void present(cairo_surface_t* image, std::span<const CRect> areas) = 0;
  virtual bool isOffscreen() const = 0;
  // Requests sent to the window system through this window so far; 0 where there is none.
  virtual std::uint64_t getRequestCount() const { return 0; }
  // UI thread. Where the system asks Yes/No questions itself (the Windows message box), asks
  // this one, waits for the answer and answers true with it in `answer`; false where the frame
  // asks inside its own window.
  virtual bool askYesNo(const std::string& /*caption*/, const std::string& /*text*/,
                        bool& /*answer*/) {
    return false;
  }
};

// UI thread. An image only: tests and page renders draw into it and send it synthesized events.
std::unique_ptr<PlatformWindow> createOffscreenWindow();
// UI thread. A child window of the system window `parent` (an X11 Window id on Linux) at the
// size of `size`, in device pixels. Its events reach the frame in logical pixels
// (CFrame::toLogical). When the system refuses (no display, a parent that does not exist), an
// offscreen window, so that the editor still works and shows nothing.
std::unique_ptr<PlatformWindow> createSystemWindow(void* parent, const CRect& size);

}  // namespace ombrexa
